#pragma once
// The results of a search printed as a list: landscape A4 like the other lists, titled
// "Результаты поиска", the criteria under the title, the page number on every page.
#include "searchquery.h"

#include "report/quickrep.h"

namespace search {

report::ReportDef searchListDefinition();

// The criteria in words, the reference books' codes by their names.
QString describeCriteria(const Criteria& c, const QString& alias = QStringLiteral("Doc"));

class SearchList : public report::QuickRep {
    Q_OBJECT
public:
    explicit SearchList(Criteria c, QString alias = QStringLiteral("Doc"), QObject* parent = nullptr);

protected:
    report::ReportData prepare() override;

private:
    Criteria m_criteria;
    QString m_alias;
};

} // namespace search
