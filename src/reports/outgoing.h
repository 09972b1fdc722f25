#pragma once
// The outgoing documents' reports: the card and the register of dispatched documents.
#include "report/quickrep.h"

namespace reports {

report::ReportDef outgoingCardDefinition();      // TQuickReport2
report::ReportDef outgoingRegisterDefinition();  // TQuickReport3

} // namespace reports

// The current outgoing card in two copies, with the addressee, address and signer of its own
// keys (a record in editing prints what its edit buffer holds).
class TQuickReport2 : public report::QuickRep {
    Q_OBJECT
public:
    explicit TQuickReport2(QObject* parent = nullptr);
protected:
    report::ReportData prepare() override;
};

// The documents dispatched within a period: the rows of Q5, which the command has opened.
class TQuickReport3 : public report::QuickRep {
    Q_OBJECT
public:
    explicit TQuickReport3(QObject* parent = nullptr);
protected:
    report::ReportData prepare() override;
    void adjustExport(report::ExportTable& t) override;
};

// The report instances, made once on first use and kept for the run.
TQuickReport2* QuickReport2();
TQuickReport3* QuickReport3();
