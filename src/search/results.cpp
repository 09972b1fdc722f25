#include "results.h"

#include "data/attachments.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/textindex.h"
#include "schema/schema.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace search {

namespace {
constexpr int kFirstRows = 101;  // read at once: what a window shows, and whether there is more
} // namespace

// Counts in a thread of its own, on a connection of its own, one search at a time: a request
// made while one is counted waits in its place, and the newest request replaces any waiting
// one, so a superseded search is never counted (and one being counted stops at its next place).
class Counter {
public:
    struct Job {
        bool active = false;
        QString sql;
        QVector<QVariant> values;
    };
    using Done = std::function<void(int generation, const QVector<qint64>& counts, const QString& error)>;

    Counter(QString alias, QObject* receiver, Done done) : m_alias(std::move(alias)), m_receiver(receiver), m_done(std::move(done))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Counter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_latest = -1;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void request(int generation, QVector<Job> jobs)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = Request{generation, std::move(jobs)};
            m_latest = generation;
        }
        m_wake.notify_all();
    }

private:
    struct Request {
        int generation = 0;
        QVector<Job> jobs;
    };
    void run()
    {
        std::unique_ptr<db::Connection> c;
        for (;;) {
            Request r;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
                if (m_stop)
                    return;
                r = std::move(*m_pending);
                m_pending.reset();
            }
            QVector<qint64> counts;
            QString error;
            try {
                if (!c)
                    c = db::Database::connect(m_alias);
                for (const Job& j : r.jobs) {
                    if (m_latest != r.generation)
                        break;  // a newer search came
                    if (!j.active) {
                        counts << 0;
                        continue;
                    }
                    auto st = c->prepare(j.sql);
                    for (int i = 0; i < j.values.size(); ++i)
                        st->bind(i, j.values[i]);
                    counts << db::readValue(*st).toLongLong();
                }
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
                if (const auto* d = dynamic_cast<const db::DbError*>(&e))
                    error = d->message();
                c.reset();  // opened again for the next search
            }
            if (m_latest != r.generation)
                continue;
            QMetaObject::invokeMethod(
                m_receiver.data(), [done = m_done, g = r.generation, counts, error] { done(g, counts, error); }, Qt::QueuedConnection);
        }
    }

    QString m_alias;
    QPointer<QObject> m_receiver;
    Done m_done;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;
    std::atomic<int> m_latest{0};
    bool m_stop = false;
};

Results::Results(QObject* parent) : db::KeysetDataSet(parent) {}

Results::~Results()
{
    m_counter.reset();  // before the fields and statements go
}

void Results::buildFields()
{
    if (fieldCount() > 0)
        return;
    const QStringList names = columnNames();
    const db::FieldType types[Columns] = {db::FieldType::String, db::FieldType::String, db::FieldType::Date,   db::FieldType::String,
                                          db::FieldType::String, db::FieldType::Memo,   db::FieldType::Date,   db::FieldType::String};
    const int sizes[Columns] = {20, 12, 0, 40, 80, 0, 0, 20};
    for (int i = 0; i < Columns; ++i)
        addField({names[i], types[i], sizes[i]}, i, QStringLiteral("Results") + names[i]);
}

db::Statement& Results::stmt(const QString& sql)
{
    auto it = m_stmts.find(sql);
    if (it == m_stmts.end())
        it = m_stmts.insert(sql, std::shared_ptr<db::Statement>(m_db->connection().prepare(sql)));
    return **it;
}

void Results::doOpen()
{
    m_db = db::Database::open(m_alias);
    buildFields();
    if (!m_searched) {
        m_criteria = Criteria{};
        m_parts = partQueries(m_db->connection().sql(), m_criteria);
    }
    readFirst();
}

void Results::doClose()
{
    m_stmts.clear();
    m_db.reset();
}

void Results::doPost() { throw db::DbError(QStringLiteral("Cannot modify a read-only dataset")); }

// A database made before the search, or whose index an earlier version made otherwise, has no
// whole text index to find words with: the clerk is told what to do, not the engine's words.
void Results::checkTextIndexes(const Criteria& c)
{
    if (m_indexesChecked || c.wordList().isEmpty())
        return;
    db::Connection& conn = (m_db ? m_db : db::Database::open(m_alias))->connection();
    const db::TextIndexSql& sql = conn.sql().textIndexes();
    for (const tools::TableDef& t : tools::schema())
        for (const db::TextIndex& ix : t.textIndexes) {
            auto st = conn.prepare(sql.present(t.name, ix));
            if (db::readValue(*st).toLongLong() != sql.objects(t.name, ix).size())
                throw db::DbError(QStringLiteral("В базе данных нет полного указателя слов для поиска (она создана прежней версией программы). "
                                                 "Постройте его командой «registron-db upgrade ПАПКА_БАЗЫ»"));
        }
    m_indexesChecked = true;
}

void Results::search(const Criteria& c, bool counted)
{
    checkTextIndexes(c);
    // a database made before the files were kept with the cards cannot be asked for them
    if (c.withFiles && !files::available((m_db ? m_db : db::Database::open(m_alias))->connection()))
        throw db::DbError(files::unavailableMessage());
    ++m_generation;
    m_criteria = c;
    m_searched = true;
    m_placeCounts.fill(-1);
    m_total = -1;
    m_stmts.clear();
    if (!active()) {
        open();  // reads the first rows
    } else {
        m_parts = partQueries(m_db->connection().sql(), m_criteria);
        readFirst();
        notify(Event::DataSetChanged);
    }
    if (counted)
        requestCount();
}

void Results::readFirst()
{
    if (m_searched)
        m_parts = partQueries(m_db->connection().sql(), m_criteria);
    const QVector<db::Row> rows = rowsAfter(nullptr, kFirstRows);
    m_seen = rows.size();
    if (rows.size() < kFirstRows) {
        // all of them are here: counted already
        m_total = rows.size();
        for (int i = 0; i < kPlaces; ++i) {
            qint64 n = 0;
            for (const db::Row& r : rows)
                n += int(placeOf(rowId(r))) == i ? 1 : 0;
            m_placeCounts[i] = n;
        }
    }
    m_row = rows.isEmpty() ? db::Row() : rows.first();
    m_bof = true;
    m_eof = rows.isEmpty();
}

void Results::requestCount()
{
    if (m_total >= 0) {
        emit countChanged(m_total);
        return;
    }
    if (!m_counter) {
        m_counter = std::make_unique<Counter>(m_alias, this, [this](int g, const QVector<qint64>& counts, const QString& error) {
            if (g != m_generation)
                return;  // superseded meanwhile
            if (!error.isEmpty()) {
                emit countFailed(error);
                return;
            }
            counted(g, counts);
        });
    }
    QVector<Counter::Job> jobs;
    for (const PartQuery& q : m_parts) {
        Counter::Job j;
        j.active = q.active;
        if (q.active) {
            j.sql = q.count(false);
            j.values = q.countValues();
        }
        jobs << j;
    }
    m_counter->request(m_generation, jobs);
}

void Results::counted(int, const QVector<qint64>& perPlace)
{
    if (perPlace.size() != kPlaces)
        return;
    qint64 total = 0;
    for (int i = 0; i < kPlaces; ++i) {
        m_placeCounts[i] = perPlace[i];
        total += perPlace[i];
    }
    m_total = total;
    if (active())
        notify(Event::DataSetChanged);  // the views take the count
    emit countChanged(m_total);
}

qint64 Results::countNow()
{
    if (!active())
        open();
    qint64 total = 0;
    for (int i = 0; i < kPlaces; ++i)
        total += placeCount(i);
    m_total = total;
    return total;
}

qint64 Results::placeCount(int place)
{
    if (m_placeCounts[place] >= 0)
        return m_placeCounts[place];
    const PartQuery& q = m_parts[place];
    qint64 n = 0;
    if (q.active) {
        db::Statement& st = stmt(q.count(false));
        q.bindCount(st, {});
        n = db::readValue(st).toLongLong();
    }
    m_placeCounts[place] = n;
    return n;
}

qint64 Results::recordCount()
{
    if (!active())
        return 0;
    return m_total >= 0 ? m_total : m_seen;
}

QVector<db::Row> Results::rowsAfter(const db::Row* from, int count)
{
    QVector<db::Row> out;
    if (!m_db || count <= 0)
        return out;
    int place = 0;
    QVariant bound;
    if (from && !from->isEmpty()) {
        place = int(placeOf(rowId(*from)));
        bound = cardOf(rowId(*from));
    }
    for (; place < kPlaces && out.size() < count; ++place, bound = QVariant()) {
        const PartQuery& q = m_parts[place];
        if (!q.active)
            continue;
        db::Statement& st = stmt(q.page(false, !bound.isNull()));
        q.bindPage(st, bound, count - int(out.size()));
        QVector<db::Row> read;
        db::readRows(st, read);
        for (const db::Row& r : read)
            out << resultRow(Place(place), r);
    }
    return out;
}

QVector<db::Row> Results::rowsBefore(const db::Row* from, int count)
{
    QVector<db::Row> out;
    if (!m_db || count <= 0)
        return out;
    int place = kPlaces - 1;
    QVariant bound;
    if (from && !from->isEmpty()) {
        place = int(placeOf(rowId(*from)));
        bound = cardOf(rowId(*from));
    }
    for (; place >= 0 && out.size() < count; --place, bound = QVariant()) {
        const PartQuery& q = m_parts[place];
        if (!q.active)
            continue;
        db::Statement& st = stmt(q.page(true, !bound.isNull()));
        q.bindPage(st, bound, count - int(out.size()));
        QVector<db::Row> read;
        db::readRows(st, read);
        for (const db::Row& r : read)
            out << resultRow(Place(place), r);
    }
    return out;
}

QVector<db::Row> Results::rowsAt(qint64 offset, int count)
{
    QVector<db::Row> out;
    if (!m_db || count <= 0 || offset < 0)
        return out;
    for (int place = 0; place < kPlaces; ++place) {
        const qint64 n = placeCount(place);
        if (offset >= n) {
            offset -= n;
            continue;
        }
        const PartQuery& q = m_parts[place];
        db::Statement& st = stmt(q.page(false, false, true));
        q.bindPage(st, {}, count, offset);
        QVector<db::Row> read;
        db::readRows(st, read);
        for (const db::Row& r : read)
            out << resultRow(Place(place), r);
        if (out.size() < count && !out.isEmpty()) {
            const db::Row last = out.last();
            out << rowsAfter(&last, count - int(out.size()));
        }
        break;
    }
    return out;
}

qint64 Results::positionOf(const db::Row& row)
{
    if (!m_db || row.isEmpty())
        return 0;
    const int place = int(placeOf(rowId(row)));
    qint64 before = 0;
    for (int i = 0; i < place; ++i)
        before += placeCount(i);
    const PartQuery& q = m_parts[place];
    db::Statement& st = stmt(q.count(true));
    q.bindCount(st, cardOf(rowId(row)));
    return before + db::readValue(st).toLongLong();
}

void Results::moveTo(const db::Row& row, bool bof, bool eof, int distance)
{
    const bool same = rowId(row) == rowId(m_row);
    m_row = row;
    m_bof = bof;
    m_eof = eof;
    if (!same)
        notify(Event::Scrolled, nullptr, distance);
}

void Results::goToRow(const db::Row& row)
{
    if (!active() || row.isEmpty())
        return;
    moveTo(row, false, false, 0);
}

void Results::first()
{
    if (!active())
        return;
    const QVector<db::Row> r = rowsAfter(nullptr, 1);
    if (r.isEmpty()) {
        m_row.clear();
        m_bof = m_eof = true;
        notify(Event::DataSetChanged);
    } else
        moveTo(r.first(), true, false, -1);
}

void Results::last()
{
    if (!active())
        return;
    const QVector<db::Row> r = rowsBefore(nullptr, 1);
    if (r.isEmpty()) {
        m_row.clear();
        m_bof = m_eof = true;
        notify(Event::DataSetChanged);
    } else
        moveTo(r.first(), false, true, 1);
}

void Results::next()
{
    if (!active() || m_row.isEmpty()) {
        m_eof = true;
        return;
    }
    const QVector<db::Row> r = rowsAfter(&m_row, 1);
    if (r.isEmpty())
        m_eof = true;
    else
        moveTo(r.first(), false, false, 1);
}

void Results::prior()
{
    if (!active() || m_row.isEmpty()) {
        m_bof = true;
        return;
    }
    const QVector<db::Row> r = rowsBefore(&m_row, 1);
    if (r.isEmpty())
        m_bof = true;
    else
        moveTo(r.first(), false, false, -1);
}

void Results::refresh()
{
    if (active())
        search(m_criteria);
}

} // namespace search
