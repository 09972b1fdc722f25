#pragma once
// The incoming documents' reports: the control card and the five lists.
#include "report/quickrep.h"

namespace reports {

report::ReportDef incomingCardDefinition();  // TQuickReport10
enum class IncomingList { Register, OnControl, Due, Executor, Type };
report::ReportDef incomingListDefinition(IncomingList which);  // 12, 14, 15, 16, 1

// The program's words in the preview window.
void installPreviewTexts();

} // namespace reports

// The current incoming card in two copies, with the reference names of its own keys.
class TQuickReport10 : public report::QuickRep {
    Q_OBJECT
public:
    explicit TQuickReport10(QObject* parent = nullptr);
protected:
    report::ReportData prepare() override;
};

// The full register, in the incoming table's current order; the table stays on its last card.
class TQuickReport12 : public report::QuickRep {
    Q_OBJECT
public:
    explicit TQuickReport12(QObject* parent = nullptr);
protected:
    report::ReportData prepare() override;
    void finish() override;
    void adjustExport(report::ExportTable& t) override;
};

// A list over a stored query that the command has opened.
class IncomingQueryList : public report::QuickRep {
    Q_OBJECT
public:
    IncomingQueryList(reports::IncomingList which, QObject* parent);
protected:
    report::ReportData prepare() override;
    void adjustExport(report::ExportTable& t) override;
private:
    reports::IncomingList m_which;
    QString m_query;
};

class TQuickReport14 : public IncomingQueryList {
    Q_OBJECT
public:
    explicit TQuickReport14(QObject* parent = nullptr) : IncomingQueryList(reports::IncomingList::OnControl, parent) {}
};
class TQuickReport15 : public IncomingQueryList {
    Q_OBJECT
public:
    explicit TQuickReport15(QObject* parent = nullptr) : IncomingQueryList(reports::IncomingList::Due, parent) {}
};
class TQuickReport16 : public IncomingQueryList {
    Q_OBJECT
public:
    explicit TQuickReport16(QObject* parent = nullptr) : IncomingQueryList(reports::IncomingList::Executor, parent) {}
};
class TQuickReport1 : public IncomingQueryList {
    Q_OBJECT
public:
    explicit TQuickReport1(QObject* parent = nullptr) : IncomingQueryList(reports::IncomingList::Type, parent) {}
};

// The report instances, made once on first use and kept for the run.
TQuickReport10* QuickReport10();
TQuickReport12* QuickReport12();
TQuickReport14* QuickReport14();
TQuickReport15* QuickReport15();
TQuickReport16* QuickReport16();
TQuickReport1* QuickReport1();
