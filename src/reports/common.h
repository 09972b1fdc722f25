#pragma once
// What the program's reports share: the data module they print from, the names of a card's
// own codes, and one report object of each class.
#include <QCoreApplication>
#include <QString>

class TDM1;
namespace db {
class DataSource;
}
namespace report {
struct ReportData;
struct ExportTable;
}

namespace reports {

void installPreviewTexts();

// The open data module; a DbError when there is none.
TDM1& dm();

// The text of `field` of the reference row whose Id the record's `keyField` holds, read through
// the engine's lookup link; empty when no row has the code. A positioning lookup moves the
// list table onto that row, as the card's own drop-downs would; otherwise it stays where it is.
QString nameFor(db::DataSource* record, const QString& keyField, db::DataSource* list, const QString& field, bool positions);

// Puts that text among a card's fixed values, under the reference set and field the card's
// template names: the printed card's own names, whatever row the reference tables stand on.
void putNameFor(report::ReportData& data, const char* set, const char* field, db::DataSource* record, const char* keyField,
                db::DataSource* list, bool positions);

// The columns of `field` (of any data set) are exported as numbers where they hold one: a
// register's numbers sort as numbers in a spreadsheet, and a number such as "12-к" stays a text.
void numbersWherePlain(report::ExportTable& t, const QString& field);

// The one report object of a class, made when first asked for.
template <class R>
R* instance()
{
    static R* r = nullptr;
    if (!r) {
        installPreviewTexts();
        r = new R(QCoreApplication::instance());
    }
    return r;
}

} // namespace reports
