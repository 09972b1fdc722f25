#include "historywindow.h"

#include "journalwindow.h"

#include "db/database.h"
#include "db/table.h"
#include "ui/application.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTreeView>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace history {

namespace {
// a text this long is compared word by word instead of shown whole twice
constexpr int kLongText = 24;

QString cell(const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }
} // namespace

QStringList lineOf(const Entry& e, const QTimeZone& zone)
{
    QString what = kindCaption(e);
    if (e.isEvent() || !e.eventKind.isEmpty()) {
        // an event tells where to
        const QJsonObject d = e.details();
        if (d.contains(QStringLiteral("batch")))
            what += QStringLiteral(" (партия %1)").arg(d.value(QStringLiteral("batch")).toVariant().toLongLong());
    } else if (e.kind == QLatin1String("update")) {
        QStringList fields;
        for (const QString& f : e.changedFields())
            fields << fieldCaption(e.table, f);
        what += QStringLiteral(": ") + fields.join(QStringLiteral(", "));
    }
    if (!e.table.isEmpty() && e.table.compare(QLatin1String("Doc_in"), Qt::CaseInsensitive) != 0
        && e.table.compare(QLatin1String("Doc_out"), Qt::CaseInsensitive) != 0 && e.eventKind.isEmpty())
        what += QStringLiteral(" — ") + tableCaption(e.table);
    return {localText(e.at, zone), e.who, what};
}

QString detailsHtml(const Entry& e, const QTimeZone& zone)
{
    QString h = QStringLiteral("<p><b>%1</b>, %2, %3</p>").arg(kindCaption(e).toHtmlEscaped(), localText(e.at, zone), e.who.toHtmlEscaped());
    const QVector<Change> changes = e.changes();
    if (changes.isEmpty())
        return h;
    const bool both = e.kind == QLatin1String("update");
    h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr><th>Поле</th>");
    h += both ? QStringLiteral("<th>Было</th><th>Стало</th></tr>")
              : (e.kind == QLatin1String("insert") ? QStringLiteral("<th>Значение</th></tr>") : QStringLiteral("<th>Было</th></tr>"));
    for (const Change& c : changes) {
        h += QStringLiteral("<tr><td>%1</td>").arg(fieldCaption(e.table, c.field).toHtmlEscaped());
        if (!both) {
            h += QStringLiteral("<td>%1</td></tr>").arg(cell(e.kind == QLatin1String("insert") ? c.after : c.before));
            continue;
        }
        if (c.before.size() >= kLongText || c.after.size() >= kLongText)
            h += QStringLiteral("<td>%1</td><td>%2</td></tr>").arg(markedDifference(c.before, c.after, false), markedDifference(c.before, c.after, true));
        else
            h += QStringLiteral("<td>%1</td><td>%2</td></tr>").arg(cell(c.before), cell(c.after));
    }
    return h + QStringLiteral("</table>");
}

HistoryModel::HistoryModel(db::Connection& c, const QStringList& tables, qint64 rowKey, QObject* parent)
    : QAbstractTableModel(parent), m_reader(c), m_tables(tables), m_rowKey(rowKey)
{
    reload();
}

void HistoryModel::reload()
{
    const QVector<Entry> all = m_reader.rowHeads(m_tables, m_rowKey);
    beginResetModel();
    m_zone = QTimeZone::systemTimeZone();
    m_lines.clear();
    m_lines.reserve(all.size());
    QSet<qint64> events;
    for (const Entry& e : all) {
        // the rows an event moved (a card out of its register and into the archive) and the
        // event itself are one line
        if ((e.event > 0 && events.contains(e.event)) || events.contains(e.seq))
            continue;
        if (e.event > 0)
            events.insert(e.event);
        m_lines << e;
    }
    m_texts = QVector<QStringList>(m_lines.size());
    m_read = QVector<bool>((m_lines.size() + kStretch - 1) / kStretch, false);
    endResetModel();
}

const Entry& HistoryModel::entry(int row) const
{
    const int stretch = row / kStretch;
    if (!m_read[stretch]) {
        m_read[stretch] = true;  // a read that failed is told once, not at every paint
        m_reader.changesOf(m_tables, m_rowKey, m_lines, stretch * kStretch, stretch * kStretch + kStretch - 1);
    }
    return m_lines[row];
}

int HistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }
int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant HistoryModel::headerData(int section, Qt::Orientation o, int role) const
{
    static const QStringList names{QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Что")};
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return names.value(section);
    return {};
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || index.column() > 2 || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    QStringList& line = m_texts[index.row()];
    if (line.isEmpty()) {
        ui::guarded([&] { line = lineOf(entry(index.row()), m_zone); });
        if (line.isEmpty())
            return {};
    }
    return line.value(index.column());
}

HistoryWindow::HistoryWindow(db::Connection& c, const QString& table, qint64 rowKey, const QString& label, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QStringList tables = cardTables(table);
    const bool card = tables.size() == 2;
    QString what = card ? (tables.first() == QLatin1String("Doc_in") ? QStringLiteral("входящего документа рег № %1").arg(label)
                                                                    : QStringLiteral("исходящего документа № %1").arg(label))
                        : QStringLiteral("записи %1 («%2»)").arg(rowKey).arg(tableCaption(table));
    if (card && label.isEmpty())
        what = QStringLiteral("карточки %1").arg(rowKey);
    setWindowTitle(QStringLiteral("История %1").arg(what));
    m_model = new HistoryModel(c, tables, rowKey, this);
    // a list of lines under one header: a table's second, row header (hidden) would cost the
    // window as much to make as reading the card's history
    m_events = new QTreeView(this);
    m_events->setRootIsDecorated(false);
    m_events->setItemsExpandable(false);
    m_events->setUniformRowHeights(true);
    m_events->setAllColumnsShowFocus(true);
    m_events->header()->setStretchLastSection(true);
    m_events->setModel(m_model);
    m_events->setAccessibleName(QStringLiteral("События"));
    m_events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_events->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_events->setSelectionMode(QAbstractItemView::SingleSelection);
    m_events->setColumnWidth(0, 140);
    m_events->setColumnWidth(1, 170);
    m_details = new QTextBrowser(this);
    m_details->setAccessibleName(QStringLiteral("Поля события"));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_events);
    split->addWidget(m_details);
    split->setSizes({220, 260});
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(split);
    resize(720, 520);
    connect(m_events->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) { showDetails(i.row()); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryWindow::showNewest);
    showNewest();
}

void HistoryWindow::refresh() { m_model->reload(); }

void HistoryWindow::showNewest()
{
    if (m_model->rowCount() > 0)
        m_events->setCurrentIndex(m_model->index(0, 0));
    else
        m_details->setHtml(QStringLiteral("<p>В журнале изменений нет событий этой записи.</p>"));
}

void HistoryWindow::showDetails(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // a card moved to the archive shows what it held when it left the register
    ui::guarded([&] { m_details->setHtml(detailsHtml(m_model->entry(row), m_model->zone())); });
}

void addHistoryCommand(QWidget* window, QMenu* menu, QWidget* cardView, std::function<db::Table*()> current)
{
    auto* a = new QAction(QStringLiteral("История"), window);
    a->setObjectName(QStringLiteral("HistoryCommand"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    a->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(a);
    window->addAction(a);
    if (cardView) {
        cardView->setContextMenuPolicy(Qt::ActionsContextMenu);
        cardView->addAction(a);
    }
    QObject::connect(a, &QAction::triggered, window, [window, current] {
        ui::guarded([&] {
            db::Table* t = current();
            if (!t || !t->active() || t->isEmpty())
                return;
            const db::Field* id = t->fieldByName(QStringLiteral("Id"));
            QString label;
            for (const char* name : {"Regnom", "Ish_N"})
                if (const db::Field* f = t->findField(QLatin1String(name)))
                    label = f->asString();
            const QString table = t->database()->resolveTable(t->tableName());
            auto* w = new HistoryWindow(t->database()->connection(), table, id ? id->asInteger() : 0, label, window);
            w->show();
        });
    });
}

} // namespace history

namespace history {

void addJournalCommand(QWidget* window, QMenu* menu, db::Table* anyTable)
{
    auto* a = menu->addAction(QStringLiteral("Журнал изменений"));
    a->setObjectName(QStringLiteral("JournalCommand"));
    QObject::connect(a, &QAction::triggered, window, [window, anyTable] {
        ui::guarded([&] {
            if (!anyTable || !anyTable->database())
                return;
            auto* w = new JournalWindow(anyTable->database()->connection(), window);
            w->show();
        });
    });
}

} // namespace history
