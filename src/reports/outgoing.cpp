#include "outgoing.h"

#include "common.h"
#include "data/dm1.h"
#include "db/dberror.h"
#include "incoming.h"
#include "items.h"

#include <QCoreApplication>

using namespace reports::items;
using report::Band;
using report::BandKind;
using report::ReportDef;

namespace reports {

namespace {
const QString T_out = QStringLiteral("T_out"), T_const = QStringLiteral("T_const"), T_cl = QStringLiteral("T_cl"),
              T_rez = QStringLiteral("T_rez"), Q5 = QStringLiteral("Q5");
QString S(const char* s) { return QString::fromUtf8(s); }

// One copy of the card. The second copy is the same items 95.25 mm further right under their
// own names, with shorter solid rules.
QVector<Item> cardCopy(bool second)
{
    const auto n = [second](const char* a, const char* b) { return second ? b : a; };
    const double ruleTo = second ? 184.4 - 95.25 : 91.3;
    const auto solid = [&](const char* a, const char* b, double at) { return rule(n(a, b), at, 4.2, ruleTo); };
    QVector<Item> out = {
        rectangle(n("QRShape2", "QRShape1"), 0.0, 0.0, 93.4, 131.5, 2),
        text(n("QRDBText10", "QRDBText13"), T_const, "Vedom", 6.3, 2.1, 6.3, 4.5, arial(6)),
        sysData(n("QRSysData1", "QRSysData2"), 59.8, 2.1, 14.8, 4.0, arial(8)),
        text(n("QRDBText17", "QRDBText14"), T_const, "Mesto", 6.3, 6.3, 5.8, 5.3, arial(6)),
        label(n("QRLabel19", "QRLabel21"), S("Дата отправления"), 61.4, 6.3, 25.7, 4.5, arial(8)),
        text(n("QRDBText19", "QRDBText15"), T_const, "Name", 6.3, 10.6, 5.6, 4.5, arial(6)),
        text(n("QRDBText24", "QRDBText21"), T_out, "Date_otpr", 65.6, 10.6, 12.7, 4.5, arial(8)),
        label(n("QRLabel1", "QRLabel4"), S("ИСХОДЯЩИЙ ДОКУМЕНТ №"), 10.6, 17.2, 59.8, 5.3, bold(12)),
        text(n("QRDBText6", "QRDBText12"), T_out, "Ish_N", 72.0, 17.2, 11.9, 5.3, bold(12)),
        label(n("QRLabel3", "QRLabel9"), S("Документ № :"), 59.8, 25.4, 19.6, 4.0, arial(8)),
        text(n("QRDBText5", "QRDBText11"), T_out, "Nom", 79.4, 25.4, 5.8, 4.0, arial(8)),
        label(n("QRLabel5", "QRLabel10"), S("Дата:"), 59.3, 29.6, 7.9, 4.0, arial(8)),
        text(n("QRDBText1", "QRDBText7"), T_out, "Date_doc", 67.7, 29.6, 12.4, 4.0, arial(8)),
        label(n("QRLabel12", "QRLabel18"), S("Содержание"), 4.2, 33.9, 19.8, 4.5, bold(9)),
        solid("QRShape5", "QRShape6", 39.3),
        rich(n("QRDBRichText1", "QRDBRichText4"), T_out, "Nazvan", 4.2, 40.2, 84.9, 21.4, arial(10)),
        label(n("QRLabel7", "QRLabel15"), S("Кому направлен:"), 4.2, 65.1, 26.2, 4.2, bold(9)),
        solid("QRShape7", "QRShape12", 71.0),
        text(n("QRDBText25", "QRDBText22"), T_cl, "Name", 4.2, 71.4, 9.3, 4.5, arial(9)),
        label(n("QRLabel22", "QRLabel2"), S("Адрес:"), 4.2, 80.4, 10.8, 4.5, bold(9)),
        text(n("QRDBText26", "QRDBText3"), T_cl, "Adres", 16.9, 80.4, 8.7, 4.5, arial(9)),
        solid("QRShape8", "QRShape13", 85.9),
        label(n("QRLabel8", "QRLabel16"), S("Кем издан:"), 4.2, 91.0, 16.9, 4.2, bold(9)),
        text(n("QRDBText4", "QRDBText9"), T_out, "Avtor", 23.8, 91.0, 7.1, 4.2, arial(9)),
        solid("QRShape9", "QRShape14", 96.4),
        label(n("QRLabel11", "QRLabel17"), S("Подписано"), 4.2, 99.5, 17.7, 4.2, bold(9)),
        text(n("QRDBText20", "QRDBText16"), T_rez, "Rez", 23.3, 99.5, 5.8, 4.5, arial(9)),
        solid("QRShape10", "QRShape15", 104.9),
        label(n("QRLabel6", "QRLabel14"), S("Дата исполнения"), 4.2, 112.2, 27.3, 4.2, bold(9)),
        text(n("QRDBText2", "QRDBText8"), T_out, "Date_isp", 34.9, 112.2, 14.6, 4.5, bold(10), true),
        solid("QRShape11", "QRShape16", 117.6),
        text(n("QRDBText23", "QRDBText18"), T_const, "Otv", 72.0, 122.8, 4.8, 4.5, arial(9)),
        label(n("QRLabel13", "QRLabel20"), S("Делопроизводитель"), 4.2, 123.8, 31.0, 4.5, arial(9)),
        rule(n("QRShape4", "QRShape3"), 127.1, 36.0, 70.1, true),
    };
    return out;
}
} // namespace

ReportDef outgoingCardDefinition() { return twoCopyCard("QuickReport2", cardCopy); }

ReportDef outgoingRegisterDefinition()
{
    ReportDef d;
    d.name = QStringLiteral("QuickReport3");
    d.orientation = report::Orientation::Landscape;
    d.dataSet = Q5;
    Band title{QStringLiteral("QRBand1"), BandKind::Title, 17.7, {
        text("QRDBText8", T_const, "Vedom", 4.2, 2.1, 9.3, 4.0, arial(8)),
        label("QRLabel1", S("Р Е Е С Т Р"), 122.8, 4.2, 23.0, 7.9, bold(12)),
        sysData("QRSysData2", 239.2, 4.2, 18.0, 4.5, arial(10)),
        text("QRDBText2", T_const, "Mesto", 4.2, 6.3, 7.9, 4.5, arial(8)),
        text("QRDBText9", T_const, "Name", 4.2, 10.6, 7.4, 4.0, arial(8)),
        label("QRLabel4", S("исходящих документов"), 112.2, 10.6, 50.3, 5.3, bold(12)),
    }};
    Band header{QStringLiteral("QRBand3"), BandKind::ColumnHeader, 6.6, {
        rule("QRShape2", 0.1, 0.0, 277.5),
        label("QRLabel11", S("Icx №"), 0.0, 0.3, 9.5, 4.5, arial(10)),  // Latin I, c, x
        label("QRLabel2", S("Отправлен"), 10.6, 0.3, 17.2, 4.5, arial(10)),
        label("QRLabel6", S("Название"), 42.3, 0.3, 15.3, 4.5, arial(10)),
        label("QRLabel5", S("Кто составил"), 112.2, 0.3, 20.9, 4.5, arial(10)),
        label("QRLabel3", S("Кем подписан"), 141.8, 0.3, 22.8, 4.5, arial(10)),
        label("QRLabel8", S("Кому"), 171.4, 0.3, 8.5, 4.5, arial(10)),
        label("QRLabel9", S("Срок исполнения"), 249.8, 0.3, 27.5, 4.5, arial(10)),
        rule("QRShape1", 6.5, 0.0, 277.5),
    }};
    Band detail{QStringLiteral("QRBand2"), BandKind::Detail, 9.0, {
        text("QRDBText7", Q5, "Ish_N", 0.0, 0.0, 7.4, 4.5, arial(8)),
        text("QRDBText1", Q5, "Date_otpr", 12.7, 0.0, 12.7, 4.5, arial(8)),
        rich("QRDBRichText1", Q5, "Nazvan", 29.6, 0.0, 80.7, 8.7, arial(8)),
        text("QRDBText6", Q5, "Avtor", 112.2, 0.0, 7.4, 4.5, arial(8)),
        text("QRDBText5", Q5, "Rez", 143.9, 0.0, 5.3, 4.5, arial(8)),
        text("QRDBText3", Q5, "Name", 171.4, 0.0, 7.4, 4.5, arial(8)),
        text("QRDBText4", Q5, "Date_isp", 260.4, 0.0, 11.4, 4.5, arial(8)),
        rule("QRShape3", 8.6, 0.0, 277.5),
    }};
    d.bands = {title, header, detail};
    return d;
}

} // namespace reports

using reports::dm;

TQuickReport2::TQuickReport2(QObject* parent) : report::QuickRep(reports::outgoingCardDefinition(), parent) {}

report::ReportData TQuickReport2::prepare()
{
    TDM1& d = dm();
    report::ReportData data;
    report::addCurrentRecord(data.fixed, QStringLiteral("T_const"), *d.T_const);
    report::addCurrentRecord(data.fixed, QStringLiteral("T_out"), *d.T_out);
    // the printed card's own addressee and signer; the lists stay where they stand
    reports::putNameFor(data, "T_cl", "Name", d.DS5, "Client", d.DS6, false);
    reports::putNameFor(data, "T_cl", "Adres", d.DS5, "Client", d.DS6, false);
    reports::putNameFor(data, "T_rez", "Rez", d.DS5, "Podpis", d.DS8, false);
    return data;
}

TQuickReport3::TQuickReport3(QObject* parent) : report::QuickRep(reports::outgoingRegisterDefinition(), parent) {}

report::ReportData TQuickReport3::prepare()
{
    TDM1& d = dm();
    report::ReportData data;
    report::addCurrentRecord(data.fixed, QStringLiteral("T_const"), *d.T_const);
    data.rows = std::make_shared<report::CollectedRows>(*d.Q5, QStringLiteral("Q5"));
    return data;
}

void TQuickReport3::adjustExport(report::ExportTable& t)
{
    t.sheet = QString::fromUtf8("Реестр исходящих");
    // the printed heading spells "Исх" in Latin letters; a sheet's heading is searched and
    // filtered by, so it is spelt in Cyrillic
    if (const int c = t.column(QStringLiteral("Q5.Ish_N")); c >= 0)
        t.columns[c].title = QString::fromUtf8("Исх №");
    reports::numbersWherePlain(t, QStringLiteral("Ish_N"));
}

using reports::instance;

TQuickReport2* QuickReport2() { return instance<TQuickReport2>(); }
TQuickReport3* QuickReport3() { return instance<TQuickReport3>(); }
