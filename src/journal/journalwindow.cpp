#include "journalwindow.h"

#include "historywindow.h"
#include "report/preview.h"
#include "ui/application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QEvent>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace history {

JournalModel::JournalModel(db::Connection& c, QObject* parent) : QAbstractTableModel(parent), m_c(c) {}

void JournalModel::setFilter(const Filter& f)
{
    beginResetModel();
    m_zone = QTimeZone::systemTimeZone();
    m_filter = f;
    m_rows.clear();
    m_atEnd = false;
    endResetModel();
    fetchMore({});
}

int JournalModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int JournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant JournalModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const QStringList names{QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Таблица"), QStringLiteral("Запись"),
                                   QStringLiteral("Что")};
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return names.value(section);
    return {};
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    const Entry& e = m_rows[index.row()];
    switch (index.column()) {
    case 0: return localText(e.at, m_zone);
    case 1: return e.who;
    case 2: return e.table.isEmpty() ? QString() : tableCaption(e.table);
    case 3: return !e.label.isEmpty() ? e.label : (e.hasRow ? QString::number(e.rowKey) : QString());
    default: return lineOf(e, m_zone).value(2);
    }
}

bool JournalModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !m_atEnd; }

void JournalModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    ui::guarded([&] {
        const QVector<Entry> page = Reader(m_c).page(m_filter, m_rows.isEmpty() ? 0 : m_rows.last().seq, kPage);
        m_atEnd = page.size() < kPage;
        if (page.isEmpty())
            return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
        m_rows << page;
        endInsertRows();
    });
}

namespace {

// A changed field as one line of a cell: "Поле: было → стало" (only what there is on a side
// that an insert or a delete has alone).
QString fieldsText(const Entry& e)
{
    QStringList lines;
    if (e.isEvent()) {
        const QJsonObject d = e.details();
        for (auto it = d.begin(); it != d.end(); ++it) {
            const QJsonValue v = it.value();
            const QString value = v.isObject() ? QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact))
                                               : v.toVariant().toString();
            lines << QStringLiteral("%1: %2").arg(it.key(), value);
        }
        return lines.join(QLatin1Char('\n'));
    }
    for (const Change& c : e.changes()) {
        const QString name = fieldCaption(e.table, c.field);
        if (e.kind == QLatin1String("update"))
            lines << QStringLiteral("%1: %2 → %3").arg(name, c.hadBefore ? c.before : QStringLiteral("—"), c.hasAfter ? c.after : QStringLiteral("—"));
        else
            lines << QStringLiteral("%1: %2").arg(name, e.kind == QLatin1String("insert") ? c.after : c.before);
    }
    return lines.join(QLatin1Char('\n'));
}

// The filter's entries read on from where the last stretch ended (the export reads them in
// order); a stretch asked for elsewhere is reached by reading from the newest again.
class JournalRows final : public report::ExportRows {
public:
    JournalRows(db::Connection& c, Filter f) : m_reader(c), m_filter(std::move(f)), m_zone(QTimeZone::systemTimeZone()) {}
    qint64 count() override { return m_reader.count(m_filter); }
    QVector<report::ExportRow> rows(qint64 first, int n) override
    {
        if (first < m_next)
            m_next = m_before = 0;
        while (m_next < first) {
            const QVector<Entry> skipped = m_reader.page(m_filter, m_before, int(qMin<qint64>(first - m_next, 4096)));
            if (skipped.isEmpty())
                return {};
            m_next += skipped.size();
            m_before = skipped.last().seq;
        }
        QVector<report::ExportRow> out;
        const QVector<Entry> page = m_reader.page(m_filter, m_before, n);
        out.reserve(page.size());
        for (const Entry& e : page) {
            const QStringList line = lineOf(e, m_zone);
            out.push_back({line.value(0), e.who, e.table.isEmpty() ? QString() : tableCaption(e.table),
                           !e.label.isEmpty() ? e.label : (e.hasRow ? QString::number(e.rowKey) : QString()), line.value(2), fieldsText(e)});
        }
        m_next += page.size();
        if (!page.isEmpty())
            m_before = page.last().seq;
        return out;
    }

private:
    Reader m_reader;
    Filter m_filter;
    QTimeZone m_zone;
    qint64 m_next = 0, m_before = 0;  // the position reached, and the entry it is after
};

} // namespace

report::ExportTable journalExport(db::Connection& c, const Filter& f)
{
    report::ExportTable t;
    t.sheet = QStringLiteral("Журнал изменений");
    using report::CellType;
    t.columns = {{QStringLiteral("Когда"), CellType::Text, 19}, {QStringLiteral("Кто"), CellType::Text, 30},
                 {QStringLiteral("Таблица"), CellType::Text, 22}, {QStringLiteral("Запись"), CellType::Text, 10},
                 {QStringLiteral("Что"), CellType::Text, 40}, {QStringLiteral("Поля"), CellType::Text, 60, true}};
    t.rows = std::make_shared<JournalRows>(c, f);
    return t;
}

JournalWindow::JournalWindow(db::Connection& c, QWidget* parent) : QWidget(parent, Qt::Window), m_c(c)
{
    setObjectName(QStringLiteral("JournalWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Журнал изменений"));
    auto* filters = new QGridLayout;
    const auto labelled = [&](const QString& text, QWidget* w, int row, int col) {
        auto* l = new QLabel(text, this);
        l->setBuddy(w);
        w->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        filters->addWidget(l, row, col);
        filters->addWidget(w, row, col + 1);
    };
    m_fromOn = new QCheckBox(QStringLiteral("С &даты"), this);
    m_from = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_from->setAccessibleName(QStringLiteral("С даты"));
    m_toOn = new QCheckBox(QStringLiteral("&По дату"), this);
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_to->setAccessibleName(QStringLiteral("По дату"));
    filters->addWidget(m_fromOn, 0, 0);
    filters->addWidget(m_from, 0, 1);
    filters->addWidget(m_toOn, 0, 2);
    filters->addWidget(m_to, 0, 3);
    m_user = new QLineEdit(this);
    labelled(QStringLiteral("&Пользователь:"), m_user, 1, 0);
    m_label = new QLineEdit(this);
    labelled(QStringLiteral("&Номер документа:"), m_label, 1, 2);
    m_table = new QComboBox(this);
    m_table->addItem(QStringLiteral("все"), QString());
    for (const QString& t : journalledTables())
        m_table->addItem(tableCaption(t), t);
    labelled(QStringLiteral("&Таблица:"), m_table, 2, 0);
    m_kind = new QComboBox(this);
    m_kind->addItem(QStringLiteral("все"), QString());
    for (const auto& [k, caption] : kindChoices())
        m_kind->addItem(caption, k);
    labelled(QStringLiteral("&Событие:"), m_kind, 2, 2);
    m_show = new QPushButton(QStringLiteral("Показать"), this);
    m_history = new QPushButton(QStringLiteral("История записи"), this);
    filters->addWidget(m_show, 0, 4);
    filters->addWidget(m_history, 2, 4);
    // the events shown handed on as the lists are
    m_toXlsx = new QPushButton(QStringLiteral("В Excel"), this);
    m_toXlsx->setObjectName(QStringLiteral("toXlsx"));
    m_toXlsx->setToolTip(QStringLiteral("Выгрузить показанные события в книгу Excel"));
    m_toCsv = new QPushButton(QStringLiteral("В CSV"), this);
    m_toCsv->setObjectName(QStringLiteral("toCsv"));
    m_toCsv->setToolTip(QStringLiteral("Выгрузить показанные события в файл CSV"));
    for (QPushButton* b : {m_toXlsx, m_toCsv})
        b->setAccessibleDescription(b->toolTip());
    filters->addWidget(m_toXlsx, 0, 5);
    filters->addWidget(m_toCsv, 1, 5);

    m_model = new JournalModel(c, this);
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    m_grid->setAccessibleName(QStringLiteral("События журнала"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // a line is one line: a moment never wraps, and its column is as wide as one in the font
    m_grid->setWordWrap(false);
    fitMomentColumn();
    m_grid->setColumnWidth(1, 170);
    m_grid->setColumnWidth(2, 120);
    m_grid->setColumnWidth(3, 70);
    m_details = new QTextBrowser(this);
    m_details->setAccessibleName(QStringLiteral("Поля события"));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_grid);
    split->addWidget(m_details);
    split->setSizes({300, 200});
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(filters);
    lay->addWidget(split);
    resize(860, 600);

    connect(m_show, &QPushButton::clicked, this, &JournalWindow::apply);
    connect(m_history, &QPushButton::clicked, this, &JournalWindow::openHistory);
    connect(m_toXlsx, &QPushButton::clicked, this, [this] { exportAsked(report::ExportFormat::Xlsx); });
    connect(m_toCsv, &QPushButton::clicked, this, [this] { exportAsked(report::ExportFormat::Csv); });
    connect(m_user, &QLineEdit::returnPressed, this, &JournalWindow::apply);
    connect(m_label, &QLineEdit::returnPressed, this, &JournalWindow::apply);
    connect(m_grid, &QTableView::doubleClicked, this, &JournalWindow::openHistory);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (!i.isValid())
            return;
        writeDetails(m_details->document(), m_model->entry(i.row()), m_model->zone());
        m_details->verticalScrollBar()->setValue(0);  // each entry's fields from their beginning
    });
    apply();
}

Filter JournalWindow::filter() const
{
    Filter f;
    if (m_fromOn->isChecked())
        f.from = m_from->date();
    if (m_toOn->isChecked())
        f.to = m_to->date();
    f.user = m_user->text();
    f.label = m_label->text();
    if (const QString t = m_table->currentData().toString(); !t.isEmpty())
        f.tables = {t};
    if (const QString k = m_kind->currentData().toString(); !k.isEmpty())
        f.kinds = {k};
    return f;
}

void JournalWindow::apply()
{
    m_details->clear();
    m_model->setFilter(filter());
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
}

bool JournalWindow::exportTo(const QString& path, report::ExportFormat format)
{
    return report::exportWithProgress(this, journalExport(m_c, m_model->filter()), format, path);
}

void JournalWindow::exportAsked(report::ExportFormat format)
{
    ui::guarded([&] { report::exportWithDialog(this, journalExport(m_c, m_model->filter()), format); });
}

void JournalWindow::openHistory()
{
    const QModelIndex i = m_grid->currentIndex();
    if (!i.isValid())
        return;
    const Entry& e = m_model->entry(i.row());
    if (!e.hasRow)
        return;
    // also of a deleted card: its entries stay
    auto* w = new HistoryWindow(m_c, e.table, e.rowKey, e.label, this);
    w->show();
}

void JournalWindow::fitMomentColumn()
{
    // a moment as localText() writes it, with the margins the view's cells keep
    const int margin = m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1;
    const int text = m_grid->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00"));
    m_grid->setColumnWidth(0, text + 2 * margin + 2);
}

void JournalWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange && m_grid)
        fitMomentColumn();
}

} // namespace history
