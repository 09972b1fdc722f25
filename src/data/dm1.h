#pragma once
#include "db/batchmove.h"
#include "db/datasource.h"
#include "db/query.h"
#include "db/table.h"

#include <QObject>

// The data module: every shared table, data source, stored query and batch move of the
// program. Windows and reports bind to these by name.
class TDM1 : public QObject {
    Q_OBJECT
public:
    // Creates the components and opens the tables; throws db::DbError naming the table or
    // field that cannot be opened.
    explicit TDM1(QObject* parent = nullptr);
    ~TDM1() override;

    static inline const QString kDateMask = QStringLiteral("90\\.90\\.\\2\\000;1;_");
    static inline const QString kOnControl = QStringLiteral("Контроль");
    static inline const QString kExecuted = QStringLiteral("Исполнено");

    db::Table *T_in, *T_a, *T_tip, *T_isp, *T_out, *T_cl, *T_const, *T_rez, *T_rez1, *T_in_arx, *T_outA;
    db::DataSource *DS1, *DS2, *DS3, *DS4, *DS5, *DS6, *DS7, *DS8, *DS9, *DS11, *DS15;
    db::Query *Q1, *Q2, *Q3, *Q4, *Q5;
    db::BatchMove *BM1, *BM2;

    db::Field *T_inNom, *T_inDate, *T_inRegnom, *T_inTip, *T_inAvtor, *T_inNazvan, *T_inIsp, *T_inFabula, *T_inDate_isp,
        *T_inKontrol, *T_inA1_rez, *T_inA2_rez, *T_inRez1, *T_inRez2, *T_inData_isp, *T_inId;
    db::Field *T_outId, *T_outNom, *T_outDate_doc, *T_outIsh_N, *T_outAvtor, *T_outNazvan, *T_outPodpis, *T_outClient,
        *T_outDate_otpr, *T_outResh, *T_outDate_isp;
    db::Field *T_outAId, *T_outANom, *T_outADate_doc, *T_outAIsh_N, *T_outAAvtor, *T_outANazvan, *T_outAPodpis, *T_outAClient,
        *T_outADate_otpr, *T_outAResh, *T_outADate_isp;

    // Refuses, with the message the module would give, a database of the alias whose kept counts
    // or their triggers are missing; a database that cannot be opened at all is left to the
    // components that open it.
    static void checkKeptCounts(const QString& alias);

    // Tables in the order in which they are opened.
    QList<db::Table*> tables() const;

    // Moves the register's current card into its archive and deletes it from the register, in
    // one transaction: on any failure neither happens. A card moved again replaces its copy.
    void transferIncoming() { transfer(*T_in, *T_in_arx, *BM1); }
    void transferOutgoing() { transfer(*T_out, *T_outA, *BM2); }
    // Removes every card of an archive, keeping the table.
    void clearIncomingArchive() { clearArchive(*T_in_arx); }
    void clearOutgoingArchive() { clearArchive(*T_outA); }

    // The pending record check on every table, as at the end of the program; throws when a
    // save is refused (that table stays in editing).
    void saveAllPending();

private:
    db::Table* table(const char* name, const char* file, db::DataSource** ds, const char* dsName);
    void transfer(db::Table& reg, db::Table& archive, db::BatchMove& move);
    void clearArchive(db::Table& archive);
    void defineIncomingFields();
    void defineOutgoingFields(db::Table* t, db::Field** f, bool masked);
    void defineQueries();
    // Refuses a database whose parts the module relies on beyond its tables' fields are missing
    // or differ: the kept counts and their triggers, and archives laid out as their registers.
    void checkLayout();
};

extern TDM1* DM1;
