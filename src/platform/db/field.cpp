#include "field.h"

#include "dataset.h"
#include "dberror.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace db {

namespace {
QString g_dateFormat = QStringLiteral("yyyy-MM-dd");  // until the program sets its own

// A format made of dd, MM and yyyy with one separator between them is filled in by hand
// from the stored "yyyy-mm-dd": every date box and label formats a date on every record move,
// and the general formatter costs more than reading the row.
struct PlainDateFormat {
    bool plain = false;
    int at[3] = {};  // where the day, the month and the year start in the shown text
    QString pattern; // the format with its separators, the digits to be overwritten

    explicit PlainDateFormat(const QString& f)
    {
        static const QRegularExpression re(QStringLiteral("^(dd|MM|yyyy)([^A-Za-z'])(dd|MM|yyyy)([^A-Za-z'])(dd|MM|yyyy)$"));
        const QRegularExpressionMatch m = re.match(f);
        if (!m.hasMatch())
            return;
        bool seen[3] = {};
        int pos = 0;
        for (int k : {1, 3, 5}) {
            const QString token = m.captured(k);
            const int which = token == QLatin1String("dd") ? 0 : token == QLatin1String("MM") ? 1 : 2;
            if (seen[which])
                return;
            seen[which] = true;
            at[which] = pos;
            pos += int(token.size()) + 1;
        }
        pattern = f;
        plain = true;
    }

    // false when the stored text is not a valid ISO date (the general path decides then)
    bool format(const QByteArray& iso, QString* out) const
    {
        if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-')
            return false;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
            if (iso[i] < '0' || iso[i] > '9')
                return false;
        auto num = [&](int from, int n) {
            int v = 0;
            for (int i = from; i < from + n; ++i)
                v = v * 10 + (iso[i] - '0');
            return v;
        };
        if (!QDate::isValid(num(0, 4), num(5, 2), num(8, 2)))
            return false;
        QString s = pattern;
        QChar* d = s.data();
        for (int i = 0; i < 2; ++i) {
            d[at[0] + i] = QLatin1Char(iso[8 + i]);
            d[at[1] + i] = QLatin1Char(iso[5 + i]);
        }
        for (int i = 0; i < 4; ++i)
            d[at[2] + i] = QLatin1Char(iso[i]);
        *out = s;
        return true;
    }
};

PlainDateFormat& plainDateFormat()
{
    static PlainDateFormat f(g_dateFormat);
    return f;
}

// Reads a typed date in the short date format: days and months of one or two digits, a year
// of four, blanks around each; any other format is read by the general reader.
struct DateReader {
    QRegularExpression re;
    int part[3] = {};  // which of day (0), month (1), year (2) each captured number is
    bool own = false;
    QString format;

    explicit DateReader(const QString& f) : format(f)
    {
        QString pattern = QStringLiteral("^");
        bool seen[3] = {};
        int n = 0;
        for (int pos = 0; pos < f.size();) {
            const QStringView rest = QStringView(f).mid(pos);
            int which = -1, len = 0;
            if (rest.startsWith(QLatin1String("yyyy")))
                which = 2, len = 4;
            else if (rest.startsWith(QLatin1String("dd")) || rest.startsWith(QLatin1String("MM")))
                which = rest[0] == QLatin1Char('d') ? 0 : 1, len = 2;
            else if (rest[0] == QLatin1Char('d') || rest[0] == QLatin1Char('M'))
                which = rest[0] == QLatin1Char('d') ? 0 : 1, len = 1;
            else if (rest[0].isLetter() || rest[0] == QLatin1Char('\''))
                return;  // names, two-digit years, quoted text
            if (which < 0) {
                pattern += QRegularExpression::escape(rest.left(1).toString());
                ++pos;
                continue;
            }
            if (seen[which] || (len == 2 && rest.size() > 2 && rest[2] == rest[0]))
                return;
            if (which != 2 && rest.size() > len && rest[len] == QLatin1Char('y'))
                return;
            seen[which] = true;
            part[n++] = which;
            pattern += which == 2 ? QStringLiteral("\\s*(\\d{4})\\s*") : QStringLiteral("\\s*(\\d{1,2})\\s*");
            pos += len;
        }
        if (n != 3)
            return;
        re.setPattern(pattern + QLatin1Char('$'));
        own = re.isValid();
    }

    QDate read(const QString& s) const
    {
        if (!own)
            return QDate::fromString(s.trimmed(), format);
        const QRegularExpressionMatch m = re.match(s);
        if (!m.hasMatch())
            return {};
        int v[3] = {};
        for (int i = 0; i < 3; ++i)
            v[part[i]] = m.captured(i + 1).toInt();
        return QDate(v[2], v[1], v[0]);
    }
};

DateReader& dateReader()
{
    static DateReader r(g_dateFormat);
    return r;
}

qsizetype codePoints(const QString& s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++n)
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    return n;
}

// A value quoted in a message: its beginning when it is long (a pasted page, a whole file).
QString quotedShort(const QString& s)
{
    constexpr qsizetype kShown = 30;
    if (codePoints(s) <= kShown + 10)
        return s;
    qsizetype end = 0;
    for (qsizetype n = 0; n < kShown && end < s.size(); ++n)
        end += s[end].isHighSurrogate() && end + 1 < s.size() && s[end + 1].isLowSurrogate() ? 2 : 1;
    return s.left(end) + QChar(0x2026);
}

} // namespace

QString shortDateFormat() { return g_dateFormat; }
void setShortDateFormat(const QString& f)
{
    g_dateFormat = f;
    plainDateFormat() = PlainDateFormat(f);
    dateReader() = DateReader(f);
}

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("String");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Memo: return QStringLiteral("FmtMemo");
    case FieldType::AutoInc: return QStringLiteral("AutoInc");
    case FieldType::Blob: return QStringLiteral("Blob");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

FieldType fieldTypeFromDeclared(const QString& declared, bool autoIncKey, int* size)
{
    const QString d = declared.trimmed().toUpper();
    *size = 0;
    static const QRegularExpression varchar(QStringLiteral("^(VARCHAR|CHARACTER VARYING|CHAR)\\s*\\((\\d+)\\)$"));
    // every table open maps each column's type; only a sized type needs the pattern
    if (d.contains(QLatin1Char('('))) {
        const auto m = varchar.match(d);
        if (m.hasMatch()) {
            *size = m.captured(2).toInt();
            return FieldType::String;
        }
    }
    if (d == QLatin1String("SMALLINT"))
        return FieldType::SmallInt;
    if (d == QLatin1String("INTEGER") || d == QLatin1String("INT") || d == QLatin1String("BIGINT"))
        return autoIncKey ? FieldType::AutoInc : FieldType::Integer;
    if (d == QLatin1String("FLOAT") || d == QLatin1String("DOUBLE PRECISION") || d == QLatin1String("REAL") || d == QLatin1String("DOUBLE"))
        return FieldType::Float;
    if (d == QLatin1String("DATE"))
        return FieldType::Date;
    if (d == QLatin1String("TEXT"))
        return FieldType::Memo;
    if (d == QLatin1String("BLOB") || d == QLatin1String("BYTEA"))
        return FieldType::Blob;
    return FieldType::Unknown;
}

QString declaredTypeOf(FieldType t, int size)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("VARCHAR(%1)").arg(size);
    case FieldType::SmallInt: return QStringLiteral("SMALLINT");
    case FieldType::Integer:
    case FieldType::AutoInc: return QStringLiteral("INTEGER");
    case FieldType::Float: return QStringLiteral("FLOAT");
    case FieldType::Date: return QStringLiteral("DATE");
    case FieldType::Memo: return QStringLiteral("TEXT");
    case FieldType::Blob: return QStringLiteral("BLOB");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("TEXT");
}

Field::Field(DataSet* owner, const FieldDef& def, int column, QString componentName)
    : m_owner(owner), m_def(def), m_column(column), m_name(std::move(componentName))
{
}

int Field::displayWidth() const
{
    switch (m_def.type) {
    case FieldType::String: return m_def.size;
    case FieldType::Date: return 10;
    case FieldType::SmallInt: return 6;
    case FieldType::Integer:
    case FieldType::AutoInc: return 11;
    case FieldType::Float: return 10;
    default: return 10;
    }
}

bool Field::isNumeric() const
{
    return m_def.type == FieldType::SmallInt || m_def.type == FieldType::Integer || m_def.type == FieldType::Float
        || m_def.type == FieldType::AutoInc;
}

bool Field::isNull() const { return m_owner->rawValue(m_column).isNull(); }
QVariant Field::value() const { return valueOf(m_owner->rawValue(m_column)); }
QString Field::asString() const { return textOf(m_owner->rawValue(m_column)); }

QVariant Field::valueOf(const QVariant& raw) const
{
    if (raw.isNull())
        return {};
    switch (m_def.type) {
    case FieldType::String:
    case FieldType::Memo:
        return raw.typeId() == QMetaType::QByteArray ? QString::fromUtf8(raw.toByteArray()) : raw.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return raw.toInt();
    case FieldType::Float:
        return raw.toDouble();
    case FieldType::Date:
        return QDate::fromString(QString::fromLatin1(raw.toByteArray()), Qt::ISODate);
    case FieldType::Blob:
        return raw.toByteArray();
    case FieldType::Unknown:
        break;
    }
    return raw;
}

QString Field::textOf(const QVariant& raw) const
{
    if (raw.isNull())
        return {};
    if (m_def.type == FieldType::Date && plainDateFormat().plain && raw.typeId() == QMetaType::QByteArray) {
        QString shown;
        if (plainDateFormat().format(raw.toByteArray(), &shown))
            return shown;
    }
    const QVariant v = valueOf(raw);
    switch (m_def.type) {
    case FieldType::Date:
        return v.toDate().toString(g_dateFormat);
    case FieldType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QVariant Field::toRaw(const QVariant& v) const
{
    if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
        return {};
    switch (m_def.type) {
    case FieldType::String: {
        const QString s = v.toString();
        if (s.trimmed().isEmpty())
            return {};  // blanks alone are no value: an empty field is stored as NULL
        // the size counts characters, a character beyond 16 bits once
        if (m_def.size > 0 && s.size() > m_def.size && codePoints(s) > m_def.size)
            throw DbError(QStringLiteral("Value '%1' is too long for field '%2': at most %3 characters")
                              .arg(quotedShort(s), m_def.name)
                              .arg(m_def.size));
        return s.toUtf8();
    }
    case FieldType::Memo:
        return v.toString().toUtf8();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        qlonglong n = 0;
        if (v.typeId() == QMetaType::QString)
            n = v.toString().trimmed().toLongLong(&ok);
        else if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            ok = std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15;
            n = qlonglong(d);
        } else
            n = v.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        const qlonglong lo = m_def.type == FieldType::SmallInt ? -32768 : std::numeric_limits<int>::min();
        const qlonglong hi = m_def.type == FieldType::SmallInt ? 32767 : std::numeric_limits<int>::max();
        if (n < lo || n > hi)
            throw DbError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                              .arg(n)
                              .arg(m_def.name)
                              .arg(lo)
                              .arg(hi));
        return QVariant(n);
    }
    case FieldType::Float: {
        bool ok = false;
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString().trimmed();
            s.replace(QLatin1Char(','), QLatin1Char('.'));
            d = s.toDouble(&ok);
        } else
            d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw DbError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return QVariant(d);
    }
    case FieldType::Date: {
        QDate d;
        if (v.typeId() == QMetaType::QDate)
            d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else {
            const QString s = v.toString().trimmed();
            d = dateReader().read(s);
            if (!d.isValid())
                throw DbError(QStringLiteral("'%1' is not a valid date").arg(s));
        }
        if (!d.isValid() || d.year() < 1 || d.year() > 9999)
            throw DbError(QStringLiteral("'%1' is not a valid date").arg(v.toString()));
        return d.toString(Qt::ISODate).toLatin1();
    }
    case FieldType::Blob:
        return v.toByteArray();
    case FieldType::Unknown:
        break;
    }
    return v;
}

void Field::setValue(const QVariant& v)
{
    if (readOnly())
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(m_def.name));
    m_owner->setFieldRaw(this, toRaw(v));
}

void Field::setAsString(const QString& text) { setValue(QVariant(text)); }

} // namespace db
