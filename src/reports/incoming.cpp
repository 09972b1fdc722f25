#include "incoming.h"

#include "common.h"
#include "data/dm1.h"
#include "db/dberror.h"
#include "items.h"
#include "report/preview.h"
#include "report/tablesnapshot.h"

#include <QCoreApplication>

using namespace reports::items;
using report::Band;
using report::BandKind;
using report::ReportDef;

namespace reports {

namespace {
const QString T_in = QStringLiteral("T_in"), T_const = QStringLiteral("T_const"), T_tip = QStringLiteral("T_tip"),
              T_a = QStringLiteral("T_a"), T_isp = QStringLiteral("T_isp"), T_rez = QStringLiteral("T_rez"),
              T_rez1 = QStringLiteral("T_rez1");
const QString S(const char* s) { return QString::fromUtf8(s); }

// One copy of the card; the second copy is the same items moved right, under their own names.
QVector<Item> cardCopy(bool second)
{
    const auto n = [second](const char* a, const char* b) { return second ? b : a; };
    QVector<Item> texts = {
        text(n("QRDBText17", "QRDBText16"), T_const, "Vedom", 6.3, 2.1, 6.3, 4.5, arial(6)),
        label(n("QRLabel7", "QRLabel17"), S("Вручена:"), 63.5, 2.1, 12.4, 4.0, arial(8)),
        text(n("QRDBText19", "QRDBText18"), T_const, "Mesto", 6.3, 6.3, 5.8, 5.3, arial(6)),
        sysData(n("QRSysData1", "QRSysData2"), 64.0, 6.3, 14.8, 4.0, arial(8)),
        text(n("QRDBText20", "QRDBText21"), T_const, "Name", 6.3, 10.6, 5.6, 4.5, arial(6)),
        label(n("QRLabel1", "QRLabel4"), S("КАРТОЧКА КОНТРОЛЯ №"), 14.8, 17.2, 53.7, 5.3, bold(12)),
        text(n("QRDBText10", "QRDBText15"), T_in, "Regnom", 69.8, 17.2, 17.5, 5.3, bold(12)),
        label(n("QRLabel10", "QRLabel18"), S("Тип документа:"), 4.2, 25.4, 21.2, 4.0, arial(8)),
        text(n("QRDBText1", "QRDBText12"), T_tip, "Tip", 25.9, 25.4, 4.0, 4.0, arial(8)),
        label(n("QRLabel5", "QRLabel9"), S("Документ № :"), 59.8, 25.4, 19.6, 4.0, arial(8)),
        text(n("QRDBText6", "QRDBText14"), T_in, "Nom", 79.4, 25.4, 5.8, 4.0, arial(8)),
        label(n("QRLabel12", "QRLabel19"), S("Кем издан:"), 4.2, 29.6, 15.1, 4.0, arial(8)),
        text(n("QRDBText5", "QRDBText13"), T_a, "Avtor", 19.6, 29.6, 7.4, 4.0, arial(8)),
        label(n("QRLabel6", "QRLabel14"), S("Дата:"), 59.3, 29.6, 7.9, 4.0, arial(8)),
        text(n("QRDBText2", "QRDBText8"), T_in, "Date", 67.7, 29.6, 6.1, 4.0, arial(8)),
        label(n("QRLabel3", "QRLabel21"), S("Название"), 4.2, 36.0, 13.2, 4.5, arial(8)),
        rich(n("QRDBRichText1", "QRDBRichText4"), T_in, "Nazvan", 4.2, 40.2, 84.9, 17.2, italic(10)),
        label(n("QRLabel13", "QRLabel20"), S("Резолюция 1"), 4.2, 59.3, 17.5, 4.0, italic(8)),
        text(n("QRDBText27", "QRDBText22"), T_rez, "Rez", 23.3, 59.3, 5.6, 4.5, italic(8)),
        rich(n("QRDBRichText2", "QRDBRichText5"), T_in, "Rez1", 4.2, 63.5, 84.9, 19.3, italic(10)),
        label(n("QRLabel2", "QRLabel22"), S("Резолюция 2"), 4.2, 84.7, 17.5, 4.5, italic(8)),
        text(n("QRDBText7", "QRDBText29"), T_rez1, "Rez", 23.3, 84.7, 5.6, 4.5, italic(8)),
        rich(n("QRDBRichText3", "QRDBRichText6"), T_in, "Rez2", 4.2, 91.0, 84.9, 15.1, italic(10)),
        label(n("QRLabel8", "QRLabel15"), S("Срок исполнения"), 4.2, 105.8, 23.3, 4.0, arial(8)),
        text(n("QRDBText3", "QRDBText9"), T_in, "Date_isp", 28.6, 105.8, 12.7, 4.5, bold(8), true),
        text(n("QRDBText30", "QRDBText26"), T_isp, "Isp", 72.0, 110.1, 4.0, 4.5, arial(8)),
        label(n("QRLabel11", "QRLabel16"), S("Подпись исполнителя:"), 4.2, 111.7, 30.7, 4.0, arial(8)),
        label(n("QRLabel25", "QRLabel26"), S("Отметка об исполнении"), 4.2, 118.0, 32.8, 4.5, arial(8)),
        text(n("QRDBText24", "QRDBText25"), T_const, "Otv", 72.0, 122.8, 4.8, 4.5, arial(8)),
        label(n("QRLabel23", "QRLabel24"), S("Делопроизводитель"), 4.2, 123.8, 27.8, 4.5, arial(8)),
    };
    QVector<Item> out;
    // the frame first (its white fill would cover the rest), the rules after the texts they cross
    out << rectangle(n("QRShape2", "QRShape8"), 0.0, 0.0, 93.4, 131.5, 2);
    out << texts;
    out << rule(n("QRShape1", "QRShape12"), 39.8, 4.2, 89.2) << rule(n("QRShape4", "QRShape13"), 63.1, 4.2, 89.2)
        << rule(n("QRShape6", "QRShape14"), 88.5, 4.2, 89.2) << rule(n("QRShape3", "QRShape9"), 114.4, 36.0, 72.2, true)
        << rule(n("QRShape7", "QRShape11"), 120.8, 38.1, 72.2, true) << rule(n("QRShape5", "QRShape10"), 127.1, 36.0, 70.1, true);
    return out;
}
} // namespace

ReportDef incomingCardDefinition() { return twoCopyCard("QuickReport10", cardCopy); }

ReportDef incomingListDefinition(IncomingList which)
{
    const bool reg = which == IncomingList::Register;
    QString ds, typeField = QStringLiteral("Tip"), typeSet, ispField = QStringLiteral("Isp"), ispSet;
    QString line1 = S("С П И С О К"), line2;
    const char* name = "";
    switch (which) {
    case IncomingList::Register:
        name = "QuickReport12";
        ds = T_in;
        typeSet = T_tip;
        ispSet = T_isp;
        line1 = S("ПОЛНЫЙ РЕЕСТР");
        line2 = S("входящих документов");
        break;
    case IncomingList::OnControl:
        name = "QuickReport14";
        ds = typeSet = ispSet = QStringLiteral("Q1");
        typeField = QStringLiteral("Tip_1");
        ispField = QStringLiteral("Isp_1");
        line1 = S("ПОЛНЫЙ РЕЕСТР");
        line2 = S("входящих документов, поставленных на контроль");
        break;
    case IncomingList::Due:
        name = "QuickReport15";
        ds = typeSet = ispSet = QStringLiteral("Q2");
        typeField = QStringLiteral("Tip_1");
        line2 = S("неисполненных входящих документов");
        break;
    case IncomingList::Executor:
        name = "QuickReport16";
        ds = typeSet = ispSet = QStringLiteral("Q3");
        line2 = S("неисполненных входящих документов  по исполнителю");
        break;
    case IncomingList::Type:
        name = "QuickReport1";
        ds = typeSet = ispSet = QStringLiteral("Q4");
        line2 = S("неисполненных входящих документов  по типу");
        break;
    }
    const Font data = arial(reg ? 9 : 10);
    ReportDef d;
    d.name = QString::fromLatin1(name);
    d.orientation = report::Orientation::Landscape;
    d.dataSet = ds;
    Band title{QStringLiteral("QRBand1"), BandKind::Title, 17.7, {
        text("QRDBText8", T_const, "Vedom", 4.2, 2.1, 9.3, 4.0, arial(8)),
        label("QRLabel1", line1, 122.8, 4.2, 38.4, 7.9, bold(12)),
        reg ? sysData("QRSysData2", 251.9, 2.1, 18.0, 4.5, arial(10)) : sysData("QRSysData2", 239.2, 4.2, 18.0, 4.5, arial(10)),
        text("QRDBText2", T_const, "Mesto", 4.2, 6.3, 7.9, 4.5, arial(8)),
        text("QRDBText9", T_const, "Name", 4.2, 10.6, 7.4, 4.0, arial(8)),
        label("QRLabel4", line2, reg ? 120.7 : 93.1, 10.6, 95.2, 5.0, arial(12)),
    }};
    Band header{QStringLiteral("QRBand3"), BandKind::ColumnHeader, reg ? 7.4 : 6.6, {
        reg ? rule("QRShape2", 0.1, 8.5, 286.0) : rule("QRShape2", 0.1, 0.0, 277.5),
        label("QRLabel11", S("№"), reg ? 0.0 : 2.1, 0.3, 4.0, 4.5, arial(10)),
        label("QRLabel2", S("Тип документа"), 8.5, 0.3, 23.5, 4.5, arial(10)),
        label("QRLabel6", S("Название"), 42.3, 0.3, 15.3, 4.5, arial(10)),
        label("QRLabel3", S("Резолюция"), reg ? 114.3 : 135.5, 0.3, 18.0, 4.5, arial(10)),
        label("QRLabel7", S("Рег №"), 192.6, 0.3, 10.6, 4.5, arial(10)),
        label("QRLabel8", S("Исполнитель"), 209.6, 0.3, 20.6, 4.5, arial(10)),
        label("QRLabel9", S("Срок исполнения"), 232.8, 0.3, 27.5, 4.5, arial(10)),
        label("QRLabel10", S("Статус"), 262.5, 0.3, 10.8, 4.5, arial(10)),
        rule("QRShape1", 6.5, 0.0, 277.5),
    }};
    Band detail{QStringLiteral("QRBand2"), BandKind::Detail, reg ? 9.3 : 9.0, {
        text("QRDBText7", ds, "Nom", reg ? 0.0 : 2.1, 0.0, 7.4, 4.5, data),
        text("QRDBText1", typeSet, typeField, reg ? 8.5 : 10.6, 0.0, 8.5, 4.5, data),
        rich("QRDBRichText1", ds, "Nazvan", reg ? 33.9 : 36.0, 0.0, reg ? 74.3 : 78.6, 8.7, arial(8)),
        rich("QRDBRichText2", ds, "Rez1", reg ? 108.0 : 116.4, 0.0, reg ? 82.8 : 76.5, 8.7, arial(8)),
        text("QRDBText6", ds, "Regnom", 194.7, 0.0, 13.0, 4.5, data),
        text("QRDBText3", ispSet, ispField, 209.6, 0.0, 8.5, 4.5, data),
        text("QRDBText4", ds, "Date_isp", 237.1, 0.0, 13.8, 4.5, data),
        text("QRDBText5", ds, "Kontrol", 261.1, 0.0, 11.1, 4.5, data),
        rule("QRShape3", 8.6, 0.0, 277.5),
    }};
    d.bands = {title, header, detail};
    return d;
}

void installPreviewTexts()
{
    report::PreviewWindow::Texts t;
    t.fit = S("Страница целиком");
    t.actual = S("100 %");
    t.width = S("По ширине страницы");
    t.first = S("Первая страница");
    t.prior = S("Предыдущая страница");
    t.next = S("Следующая страница");
    t.last = S("Последняя страница");
    t.setup = S("Настройка принтера");
    t.print = S("Печать");
    t.save = S("Сохранить отчёт");
    t.load = S("Загрузить отчёт");
    t.close = S("Закрыть");
    t.status = S("Страница %1 из %2");
    t.page = S("Страница");
    t.printProgress = S("Печать: страница %1 из %2");
    t.saveProgress = S("Сохранение: страница %1 из %2");
    t.printTitle = S("Печать отчёта");
    t.saveTitle = S("Сохранение отчёта");
    t.cancel = S("Отмена");
    t.pdfFilter = S("Документ PDF (*.pdf)");
    t.pageFilter = S("Страницы отчёта (*.rgp)");
    t.toXlsx = S("В Excel");
    t.toXlsxHint = S("Выгрузить список в книгу Excel");
    t.toCsv = S("В CSV");
    t.toCsvHint = S("Выгрузить список в файл CSV");
    t.exportTitle = S("Выгрузка списка");
    t.exportProgress = S("Выгрузка: строка %1 из %2");
    t.xlsxFilter = S("Книга Excel (*.xlsx)");
    t.csvFilter = S("CSV, разделитель — точка с запятой (*.csv)");
    report::PreviewWindow::setTexts(t);
}

} // namespace reports

namespace {
using reports::dm;

QHash<QString, QString> constants()
{
    QHash<QString, QString> fixed;
    report::addCurrentRecord(fixed, QStringLiteral("T_const"), *dm().T_const);
    return fixed;
}
} // namespace

TQuickReport10::TQuickReport10(QObject* parent) : report::QuickRep(reports::incomingCardDefinition(), parent) {}

report::ReportData TQuickReport10::prepare()
{
    TDM1& d = dm();
    report::ReportData data;
    data.fixed = constants();
    report::addCurrentRecord(data.fixed, QStringLiteral("T_in"), *d.T_in);
    // the incoming card's drop-downs position their lists, so its names do too
    reports::putNameFor(data, "T_tip", "Tip", d.DS1, "Tip", d.DS3, true);
    reports::putNameFor(data, "T_a", "Avtor", d.DS1, "Avtor", d.DS2, true);
    reports::putNameFor(data, "T_rez", "Rez", d.DS1, "A1_rez", d.DS8, true);
    reports::putNameFor(data, "T_rez1", "Rez", d.DS1, "A2_rez", d.DS9, true);
    reports::putNameFor(data, "T_isp", "Isp", d.DS1, "Isp", d.DS4, true);
    return data;
}

TQuickReport12::TQuickReport12(QObject* parent) : report::QuickRep(reports::incomingListDefinition(reports::IncomingList::Register), parent) {}

report::ReportData TQuickReport12::prepare()
{
    TDM1& d = dm();
    d.T_in->checkBrowseMode();  // the walk ends an edit the way every move does
    report::ReportData data;
    data.fixed = constants();
    using L = report::TableSnapshot::Lookup;
    data.rows = std::make_shared<report::TableSnapshot>(
        *d.T_in, QStringLiteral("T_in"),
        QVector<L>{{QStringLiteral("T_tip"), QStringLiteral("Tip"), QStringLiteral("Tip"), d.T_tip, QStringLiteral("Id")},
                   {QStringLiteral("T_isp"), QStringLiteral("Isp"), QStringLiteral("Isp"), d.T_isp, QStringLiteral("Id")}});
    return data;
}

void TQuickReport12::finish() { dm().T_in->last(); }

void TQuickReport12::adjustExport(report::ExportTable& t)
{
    t.sheet = QString::fromUtf8("Реестр входящих");
    reports::numbersWherePlain(t, QStringLiteral("Regnom"));
}

IncomingQueryList::IncomingQueryList(reports::IncomingList which, QObject* parent)
    : report::QuickRep(reports::incomingListDefinition(which), parent), m_which(which), m_query(definition().dataSet)
{
}

void IncomingQueryList::adjustExport(report::ExportTable& t)
{
    switch (m_which) {
    case reports::IncomingList::OnControl:
        t.sheet = QString::fromUtf8("На контроле");
        break;
    case reports::IncomingList::Due:
        t.sheet = QString::fromUtf8("Неисполненные к сроку");
        break;
    case reports::IncomingList::Executor:
        t.sheet = QString::fromUtf8("По исполнителю");
        break;
    default:
        t.sheet = QString::fromUtf8("По типу");
    }
    reports::numbersWherePlain(t, QStringLiteral("Regnom"));
}

report::ReportData IncomingQueryList::prepare()
{
    TDM1& d = dm();
    db::Query* q = d.findChild<db::Query*>(m_query, Qt::FindDirectChildrenOnly);
    if (!q)
        throw db::DbError(QStringLiteral("Query '%1' not found").arg(m_query));
    report::ReportData data;
    data.fixed = constants();
    data.rows = std::make_shared<report::CollectedRows>(*q, m_query);
    return data;
}

using reports::instance;

TQuickReport10* QuickReport10() { return instance<TQuickReport10>(); }
TQuickReport12* QuickReport12() { return instance<TQuickReport12>(); }
TQuickReport14* QuickReport14() { return instance<TQuickReport14>(); }
TQuickReport15* QuickReport15() { return instance<TQuickReport15>(); }
TQuickReport16* QuickReport16() { return instance<TQuickReport16>(); }
TQuickReport1* QuickReport1() { return instance<TQuickReport1>(); }
