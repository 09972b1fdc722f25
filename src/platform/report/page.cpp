#include "page.h"

#include "db/dberror.h"
#include "output.h"

#include <QFile>
#include <QSaveFile>

namespace report {

QStringList Page::texts(const QString& item) const
{
    QStringList out;
    for (const Primitive& p : primitives)
        if (p.kind == Primitive::Text && p.item == item)
            out << p.text;
    return out;
}

const Primitive* Page::find(const QString& item, int nth) const
{
    for (const Primitive& p : primitives)
        if (p.item == item && nth-- == 0)
            return &p;
    return nullptr;
}

static QDataStream& operator<<(QDataStream& s, const Font& f) { return s << f.family << f.pointSize << f.bold << f.italic; }
static QDataStream& operator>>(QDataStream& s, Font& f) { return s >> f.family >> f.pointSize >> f.bold >> f.italic; }

QDataStream& operator<<(QDataStream& s, const Page& p)
{
    s << p.width << p.height << qint32(p.primitives.size());
    for (const Primitive& x : p.primitives)
        s << quint8(x.kind) << x.item << x.rect << x.ascent << x.text << x.font << x.opaque << qint32(x.penWidth) << x.dotted << x.fill;
    return s;
}

namespace {
// The version of the page file being read: files of the first version carry no fill colours.
int& readingVersion()
{
    static int v = 2;
    return v;
}
} // namespace

QDataStream& operator>>(QDataStream& s, Page& p)
{
    qint32 n = 0;
    s >> p.width >> p.height >> n;
    p.primitives.clear();
    for (qint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        Primitive x;
        quint8 kind = 0;
        qint32 pen = 1;
        s >> kind >> x.item >> x.rect >> x.ascent >> x.text >> x.font >> x.opaque >> pen >> x.dotted;
        if (readingVersion() >= 2)
            s >> x.fill;
        if (kind > Primitive::Fill || (kind == Primitive::Fill && readingVersion() < 2)) {
            s.setStatus(QDataStream::ReadCorruptData);
            break;
        }
        x.kind = Primitive::Kind(kind);
        x.penWidth = pen;
        p.primitives.append(x);
    }
    return s;
}

static constexpr quint32 kMagic = 0x52475047;  // "RGPG"
static constexpr quint32 kVersion = 2;  // 2: filled boxes (bars)

namespace {
class PageFileOutput : public PageOutput {
public:
    PageFileOutput(const QString& path, int count, PageAt pageAt) : PageOutput(count, std::move(pageAt)), m_path(path), m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(path, m_file.errorString()));
        m_stream.setDevice(&m_file);
        m_stream.setVersion(QDataStream::Qt_6_0);
        m_stream << kMagic << kVersion << qint32(count);
    }
    ~PageFileOutput() override { discard(); }

protected:
    void write(int, const Page& page) override
    {
        m_stream << page;
        if (m_stream.status() != QDataStream::Ok)
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, m_file.errorString()));
    }
    void complete() override
    {
        if (m_stream.status() != QDataStream::Ok || !m_file.commit())
            throw db::DbError(QStringLiteral("Cannot write '%1': %2").arg(m_path, m_file.errorString()));
    }
    void drop() override
    {
        m_file.cancelWriting();
        m_file.commit();  // removes the temporary file only
    }

private:
    QString m_path;
    QSaveFile m_file;
    QDataStream m_stream;
};
} // namespace

std::unique_ptr<PageOutput> PageOutput::pageFile(const QString& path, int count, PageAt pageAt)
{
    return std::make_unique<PageFileOutput>(path, count, std::move(pageAt));
}

void savePages(const QString& path, int count, const std::function<Page(int)>& pageAt)
{
    runToEnd(*PageOutput::pageFile(path, count, pageAt));
}

QVector<Page> loadPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::DbError(QStringLiteral("Cannot read '%1': %2").arg(path, f.errorString()));
    QDataStream s(&f);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    qint32 n = 0;
    s >> magic >> version >> n;
    if (magic != kMagic || version < 1 || version > kVersion || n < 0)
        throw db::DbError(QStringLiteral("'%1' is not a saved report").arg(path));
    struct Reading {
        explicit Reading(int v) { readingVersion() = v; }
        ~Reading() { readingVersion() = int(kVersion); }
    } reading{int(version)};
    QVector<Page> pages;
    for (qint32 i = 0; i < n; ++i) {
        Page p;
        s >> p;
        if (s.status() != QDataStream::Ok)
            throw db::DbError(QStringLiteral("'%1' is damaged: page %2 cannot be read").arg(path).arg(i + 1));
        pages.append(std::move(p));
    }
    return pages;
}

} // namespace report
