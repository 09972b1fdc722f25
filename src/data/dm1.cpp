#include "dm1.h"

#include "attachments.h"
#include "clearedstore.h"
#include "journalevents.h"

#include "db/database.h"
#include "db/dberror.h"
#include "keptcounts.h"

using db::FieldType;

TDM1* DM1 = nullptr;

db::Table* TDM1::table(const char* name, const char* file, db::DataSource** ds, const char* dsName)
{
    auto* t = new db::Table(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setDatabaseName(QStringLiteral("Doc"));
    t->setTableName(QString::fromLatin1(file));
    *ds = new db::DataSource(this);
    (*ds)->setObjectName(QString::fromLatin1(dsName));
    (*ds)->setDataSet(t);
    return t;
}

TDM1::TDM1(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DM1"));
    // the program's dates, also for what runs without its windows (printing, tools)
    db::setShortDateFormat(QStringLiteral("dd.MM.yyyy"));
    T_in = table("T_in", "Doc_in.db", &DS1, "DS1");
    T_a = table("T_a", "Avtor.DB", &DS2, "DS2");
    T_tip = table("T_tip", "Tip.DB", &DS3, "DS3");
    T_isp = table("T_isp", "Isp_in.DB", &DS4, "DS4");
    T_out = table("T_out", "Doc_out.db", &DS5, "DS5");
    T_cl = table("T_cl", "Client.DB", &DS6, "DS6");
    T_const = table("T_const", "Constant.db", &DS7, "DS7");
    T_rez = table("T_rez", "Rez.db", &DS8, "DS8");
    T_rez1 = table("T_rez1", "Rez2.db", &DS9, "DS9");
    T_in_arx = table("T_in_arx", "Doc_inA.DB", &DS11, "DS11");
    T_outA = table("T_outA", "Doc_outA.db", &DS15, "DS15");
    defineIncomingFields();
    defineOutgoingFields(T_out, &T_outId, true);
    defineOutgoingFields(T_outA, &T_outAId, false);
    defineQueries();

    BM1 = new db::BatchMove(this);
    BM1->setObjectName(QStringLiteral("BM1"));
    BM1->setSource(T_in);
    BM1->setDestination(T_in_arx);
    BM1->setRecordCount(1);
    BM2 = new db::BatchMove(this);
    BM2->setObjectName(QStringLiteral("BM2"));
    BM2->setSource(T_out);
    BM2->setDestination(T_outA);
    BM2->setRecordCount(1);

    for (db::Table* t : tables())
        t->open();
    checkLayout();
    if (!DM1)
        DM1 = this;
}

TDM1::~TDM1()
{
    if (DM1 == this)
        DM1 = nullptr;
}

QList<db::Table*> TDM1::tables() const
{
    return {T_in, T_a, T_tip, T_isp, T_out, T_cl, T_const, T_rez, T_rez1, T_in_arx, T_outA};
}

void TDM1::defineIncomingFields()
{
    struct D {
        db::Field** f;
        const char* name;
        FieldType t;
        int size;
        bool masked;
    };
    const D defs[] = {
        {&T_inNom, "Nom", FieldType::String, 10, false},      {&T_inDate, "Date", FieldType::Date, 0, true},
        {&T_inRegnom, "Regnom", FieldType::String, 10, false}, {&T_inTip, "Tip", FieldType::SmallInt, 0, false},
        {&T_inAvtor, "Avtor", FieldType::SmallInt, 0, false},  {&T_inNazvan, "Nazvan", FieldType::Memo, 0, false},
        {&T_inIsp, "Isp", FieldType::SmallInt, 0, false},      {&T_inFabula, "Fabula", FieldType::Memo, 0, false},
        {&T_inDate_isp, "Date_isp", FieldType::Date, 0, true}, {&T_inKontrol, "Kontrol", FieldType::String, 9, false},
        {&T_inA1_rez, "A1_rez", FieldType::SmallInt, 0, false}, {&T_inA2_rez, "A2_rez", FieldType::SmallInt, 0, false},
        {&T_inRez1, "Rez1", FieldType::Memo, 0, false},        {&T_inRez2, "Rez2", FieldType::Memo, 0, false},
        {&T_inData_isp, "Data_isp", FieldType::Date, 0, true}, {&T_inId, "Id", FieldType::AutoInc, 0, false},
    };
    for (const D& d : defs) {
        const QString n = QString::fromLatin1(d.name);
        *d.f = T_in->addPersistentField({n, d.t, d.size}, QStringLiteral("T_in") + n);
        if (d.masked)
            (*d.f)->setEditMask(kDateMask);
    }
}

void TDM1::defineOutgoingFields(db::Table* t, db::Field** f, bool masked)
{
    struct D {
        const char* name;
        FieldType t;
        int size;
    };
    const D defs[] = {{"Id", FieldType::AutoInc, 0},   {"Nom", FieldType::Float, 0},        {"Date_doc", FieldType::Date, 0},
                      {"Ish_N", FieldType::String, 12}, {"Avtor", FieldType::String, 25},    {"Nazvan", FieldType::Memo, 0},
                      {"Podpis", FieldType::SmallInt, 0}, {"Client", FieldType::Float, 0},   {"Date_otpr", FieldType::Date, 0},
                      {"Resh", FieldType::String, 25},  {"Date_isp", FieldType::Date, 0}};
    int i = 0;
    for (const D& d : defs) {
        const QString n = QString::fromLatin1(d.name);
        f[i] = t->addPersistentField({n, d.t, d.size}, t->objectName() + n);
        if (masked && d.t == FieldType::Date)
            f[i]->setEditMask(kDateMask);
        ++i;
    }
}

// The lists come in the register's order (by its identity), the same on every engine and
// however a server stores the rows after updates.
void TDM1::defineQueries()
{
    auto make = [this](const char* name, const QStringList& sql) {
        auto* q = new db::Query(this);
        q->setObjectName(QString::fromLatin1(name));
        q->setDatabaseName(QStringLiteral("Doc"));
        q->setSql(sql);
        return q;
    };
    Q1 = make("Q1", {QStringLiteral("SELECT Doc_in.Nom, Doc_in.\"Date\", Doc_in.Tip, Doc_in.Avtor, Doc_in.Nazvan, Doc_in.Regnom, Doc_in.Isp, "
                                    "Doc_in.Date_isp, Doc_in.Kontrol, Doc_in.Rez1, Avtor.Id, Avtor.Avtor, Tip.Id, Tip.Tip, Isp_in.Id, Isp_in.Isp"),
                     QStringLiteral("FROM Doc_in Doc_in"),
                     QStringLiteral("   LEFT JOIN Tip Tip"),
                     QStringLiteral("   ON  (Doc_in.Tip = Tip.Id)"),
                     QStringLiteral("   LEFT JOIN Avtor Avtor"),
                     QStringLiteral("   ON  (Doc_in.Avtor = Avtor.Id)"),
                     QStringLiteral("   LEFT JOIN Isp_in Isp_in"),
                     QStringLiteral("   ON  (Doc_in.Isp = Isp_in.Id)"),
                     QStringLiteral("WHERE"),
                     QStringLiteral("    (Doc_in.Kontrol=:'K')"),
                     QStringLiteral("ORDER BY Doc_in.Id")});
    Q2 = make("Q2", {QStringLiteral("SELECT Doc_in.Avtor, Doc_in.Tip, Isp_in.Isp, Tip.Tip, Doc_in.Nom, Doc_in.Regnom, Doc_in.Nazvan, Rez.Rez, "
                                    "Doc_in.Date_isp, Doc_in.Kontrol, Doc_in.Rez1"),
                     QStringLiteral("FROM Doc_in Doc_in"),
                     QStringLiteral("   LEFT JOIN Isp_in Isp_in"),
                     QStringLiteral("   ON  (Doc_in.Isp = Isp_in.Id)"),
                     QStringLiteral("   LEFT JOIN Tip Tip"),
                     QStringLiteral("   ON  (Doc_in.Tip = Tip.Id)"),
                     QStringLiteral("   LEFT JOIN Rez Rez"),
                     QStringLiteral("   ON  (Doc_in.A1_rez = Rez.Id)"),
                     QStringLiteral("   WHERE"),
                     QStringLiteral("    (Doc_in.Date_Isp <=:Date) and"),
                     QStringLiteral("    (Doc_in.Kontrol = 'Контроль')"),
                     QStringLiteral("ORDER BY Doc_in.Id")});
    Q3 = make("Q3", {QStringLiteral("SELECT Avtor.Avtor, Tip.Tip, Isp_in.Isp, Doc_in.Nom, Doc_in.\"Date\", Doc_in.Nazvan, Doc_in.Regnom, "
                                    "Doc_in.Date_isp, Doc_in.Kontrol, Doc_in.Rez1"),
                     QStringLiteral("FROM Doc_in Doc_in"),
                     QStringLiteral("   LEFT JOIN Tip Tip"),
                     QStringLiteral("   ON  (Doc_in.Tip = Tip.Id)"),
                     QStringLiteral("   LEFT JOIN Avtor Avtor"),
                     QStringLiteral("   ON  (Doc_in.Avtor = Avtor.Id)"),
                     QStringLiteral("   LEFT JOIN Isp_in Isp_in"),
                     QStringLiteral("   ON  (Doc_in.Isp = Isp_in.Id)"),
                     QStringLiteral(" WHERE"),
                     QStringLiteral("    (Isp_in.Isp =:I) and"),
                     QStringLiteral("    (Doc_in.Kontrol = 'Контроль')"),
                     QStringLiteral("ORDER BY Doc_in.Id")});
    Q4 = make("Q4", {QStringLiteral("SELECT Isp_in.Isp, Tip.Tip, Avtor.Avtor, Doc_in.Nom, Doc_in.\"Date\", Doc_in.Nazvan, Doc_in.Regnom, "
                                    "Doc_in.Date_isp, Doc_in.Kontrol, Doc_in.Rez1"),
                     QStringLiteral("FROM Doc_in Doc_in"),
                     QStringLiteral("   LEFT JOIN Tip Tip"),
                     QStringLiteral("   ON  (Doc_in.Tip = Tip.Id)"),
                     QStringLiteral("   LEFT JOIN Isp_in Isp_in"),
                     QStringLiteral("   ON  (Doc_in.Isp = Isp_in.Id)"),
                     QStringLiteral("   LEFT JOIN Avtor Avtor"),
                     QStringLiteral("   ON  (Doc_in.Avtor = Avtor.Id)"),
                     QStringLiteral("WHERE"),
                     QStringLiteral("    (Tip.Tip=:T) and"),
                     QStringLiteral("    (Doc_in.Kontrol = 'Контроль')"),
                     QStringLiteral("ORDER BY Doc_in.Id")});
    Q5 = make("Q5", {QStringLiteral("SELECT Rez.Rez, Client.Name, Client.Adres, Doc_out.Nom, Doc_out.Date_doc, Doc_out.Ish_N, Doc_out.Nazvan, "
                                    "Doc_out.Podpis,Doc_out.Avtor, Doc_out.Date_otpr, Doc_out.Date_isp"),
                     QStringLiteral("FROM Doc_out Doc_out"),
                     QStringLiteral("   LEFT JOIN Client Client"),
                     QStringLiteral("   ON  (Doc_out.Client = Client.Id)"),
                     QStringLiteral("   LEFT JOIN Rez Rez"),
                     QStringLiteral("   ON  (Doc_out.Podpis = Rez.Id)"),
                     QStringLiteral("WHERE(Doc_out.Date_otpr>=:opl) and"),
                     QStringLiteral("     (Doc_out.Date_otpr<=:op)"),
                     QStringLiteral("ORDER BY Doc_out.Id")});
}

namespace {
void checkKeptCountsOf(db::Database& d, const QString& module)
{
    db::Connection& c = d.connection();
    for (const db::KeptCount& k : keptcounts::all()) {
        try {
            d.resolveTable(k.target);
        } catch (const db::DbError&) {
            throw db::DbError(QStringLiteral("%1: Table '%2' that keeps a count of table '%3' does not exist in database '%4'")
                                  .arg(module, k.target, k.table, d.alias()));
        }
        const QString counted = d.resolveTable(k.table);
        const QStringList have = c.triggers(counted);
        for (const QString& name : c.sql().keptCountTriggerNames(k))
            if (!have.contains(name, Qt::CaseInsensitive))
                throw db::DbError(QStringLiteral("%1: Trigger '%2' that keeps table '%3' up to date does not exist in database '%4'")
                                      .arg(module, name, k.target, d.alias()));
    }
}
} // namespace

void TDM1::checkKeptCounts(const QString& alias)
{
    std::shared_ptr<db::Database> d;
    try {
        d = db::Database::open(alias);
        d->resolveTable(keptcounts::onControl.table);
        d->resolveTable(keptcounts::executionDates.table);
    } catch (const db::DbError&) {
        return;
    }
    checkKeptCountsOf(*d, QStringLiteral("DM1"));
}

void TDM1::checkLayout()
{
    checkKeptCountsOf(*T_in->database(), objectName());
    // the transfer copies a card field by field in position order
    for (const auto& [reg, archive] : {std::pair{T_in, T_in_arx}, std::pair{T_out, T_outA}}) {
        const QVector<db::FieldDef>& want = reg->physicalFields();
        const QVector<db::FieldDef>& have = archive->physicalFields();
        for (int i = 0; i < qMax(want.size(), have.size()); ++i) {
            const bool same = i < want.size() && i < have.size() && want[i].name.compare(have[i].name, Qt::CaseInsensitive) == 0
                && want[i].type == have[i].type && want[i].size == have[i].size;
            if (!same)
                throw db::DbError(QStringLiteral("%1: Field %2 ('%3') differs from field %2 ('%4') of %5: an archive has the fields of its "
                                                 "register in the same order, with the same types and sizes")
                                      .arg(archive->objectName())
                                      .arg(i + 1)
                                      .arg(i < have.size() ? have[i].name : QString(), i < want.size() ? want[i].name : QString(),
                                           reg->objectName()));
        }
    }
}

namespace {
// Whether the register still holds the card, as committed now.
bool stillStored(db::Table& reg, const db::Row& card)
{
    try {
        const QVector<db::FieldDef>& f = reg.physicalFields();
        for (int i = 0; i < f.size() && i < card.size(); ++i)
            if (f[i].name.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0) {
                db::Database& d = *reg.database();
                db::Connection& c = d.connection();
                auto st = c.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(c.quote(d.resolveTable(reg.tableName())), c.quote(f[i].name)));
                st->bind(0, card[i]);
                return db::readValue(*st).toLongLong() > 0;
            }
    } catch (const db::DbError&) {
    }
    return true;  // unknown: the engine's own message stands
}

// Whether the archive holds the card as it was, field for field, as committed now.
bool archived(db::Table& reg, db::Table& archive, const db::Row& card)
{
    try {
        db::Database& d = *reg.database();
        db::Connection& c = d.connection();
        const QVector<db::FieldDef>& f = reg.physicalFields();
        QStringList same;
        for (int i = 0; i < f.size() && i < card.size(); ++i)
            same << c.sql().nullSafeEqual(c.quote(f[i].name));
        auto st = c.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(c.quote(d.resolveTable(archive.tableName())), same.join(QLatin1String(" AND "))));
        for (int i = 0; i < same.size(); ++i)
            st->bind(i, card[i]);
        return db::readValue(*st).toLongLong() > 0;
    } catch (const db::DbError&) {
    }
    return false;
}

// Whether the error being handled is a connection that broke: what it was doing may be done.
bool connectionBroke()
{
    try {
        throw;
    } catch (const db::DbError& e) {
        return e.kind() == db::DbError::Kind::ConnectionLost || e.kind() == db::DbError::Kind::Unreachable;
    } catch (...) {
    }
    return false;
}
} // namespace

void TDM1::transfer(db::Table& reg, db::Table& archive, db::BatchMove& move)
{
    reg.checkBrowseMode();
    if (!reg.active() || reg.isEmpty())
        throw db::DbError(QStringLiteral("В реестре нет документа для переноса в архив"));
    archive.close();
    archive.setReadOnly(false);
    const db::Row card = reg.currentRow();
    // What hangs on the register (counts, lookups, views) catches up once, after the commit:
    // nothing reads or waits inside the write transaction.
    struct Quiet {
        db::Table& t;
        explicit Quiet(db::Table& table) : t(table) { t.disableControls(); }
        ~Quiet() { t.enableControls(); }
    };
    try {
        const Quiet quiet(reg);
        try {
            db::Database::Transaction tx(*reg.database());
            // the archive's new row and the register's deleted one belong to this entry; it is
            // written first, so that the journal is waited for before the card is held
            db::Connection& c = reg.database()->connection();
            QVariant id;
            QString label;
            const QVector<db::FieldDef>& f = reg.physicalFields();
            for (int i = 0; i < f.size() && i < card.size(); ++i) {
                if (f[i].name.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0)
                    id = card[i];
                else if (f[i].name.compare(QLatin1String("Regnom"), Qt::CaseInsensitive) == 0
                         || f[i].name.compare(QLatin1String("Ish_N"), Qt::CaseInsensitive) == 0)
                    label = QString::fromUtf8(card[i].toByteArray());
            }
            journalevents::add(c, journalevents::kTransfer, reg.database()->resolveTable(reg.tableName()), id, label,
                               {{QStringLiteral("to"), reg.database()->resolveTable(archive.tableName())}});
            // what is copied is the card as stored, and only when it is what the clerk sees
            reg.currentAsStored(QStringLiteral("it was not moved to the archive"));
            move.execute();
            // the card's files go with it, by reference
            if (const db::Field* id = reg.findField(QStringLiteral("Id")); id && !id->isNull()) {
                db::Database& d = *reg.database();
                files::moveWithCard(d.connection(), d.resolveTable(reg.tableName()), d.resolveTable(archive.tableName()), id->asInteger());
            }
            reg.deleteRecord();
            tx.commit();
        } catch (...) {
            // Rolled back: the card is in the register alone, shown as it is stored now. A card
            // that another clerk moved while this transfer waited for it is told as such, however
            // the engine stopped this one (a key taken in the archive, a row gone).
            const bool gone = !stillStored(reg, card);
            // The connection broke at the commit, its answer lost: the card gone from the
            // register and in the archive as it was is moved, by this transfer or another's.
            const bool moved = gone && connectionBroke() && archived(reg, archive, card);
            try {
                reg.goToRow(card);
                reg.refresh();
            } catch (const db::DbError&) {
            }
            if (!moved) {
                if (gone)
                    throw db::DbError(QStringLiteral("%1: The record was deleted by another user meanwhile; it was not moved to the archive")
                                          .arg(reg.objectName()),
                                      db::DbError::Kind::Conflict);
                throw;
            }
        }
    } catch (...) {
        try {
            archive.open();  // the archive stays visible with what it holds
        } catch (const db::DbError&) {
        }
        throw;
    }
    archive.open();
}

void TDM1::clearArchive(db::Table& archive)
{
    archive.close();
    try {
        // The cards move into the store of cleared archives in one transaction: a clearing by a
        // slip can be undone, a failed one changes nothing, and a card that another copy moves
        // into the archive meanwhile is neither lost nor cleared.
        const std::shared_ptr<db::Database> dbp = db::Database::open(archive.databaseName());
        db::Database::Transaction tx(*dbp);
        const QString real = dbp->resolveTable(archive.tableName());
        // the deleted cards belong to this entry; an empty archive changes nothing and keeps none
        // the batch the entry names is the one the clearing will number
        cleared::lockForClearing(dbp->connection(), real);
        if (db::journal::present(dbp->connection()))
            journalevents::add(dbp->connection(), journalevents::kClear, real, {}, {},
                               {{QStringLiteral("batch"), cleared::nextBatch(dbp->connection())}});
        // an empty archive: nothing changed, and the entry is rolled back with the transaction
        if (cleared::keep(dbp->connection(), real) != 0)
            tx.commit();
    } catch (...) {
        try {
            archive.open();
        } catch (const db::DbError&) {
        }
        throw;
    }
    archive.open();
}

void TDM1::saveAllPending()
{
    for (db::Table* t : tables())
        if (t->active())
            t->checkBrowseMode();
}
