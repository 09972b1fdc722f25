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
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace history {

namespace {
// a text this long is compared word by word instead of shown whole twice
constexpr int kLongText = 24;

QString cell(const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }
} // namespace

QStringList lineOf(const Entry& e)
{
    QString what = kindCaption(e);
    if (e.isEvent() || !e.eventKind.isEmpty()) {
        // an event tells where to
        const QJsonObject d = e.details();
        if (d.contains(QStringLiteral("batch")))
            what += QStringLiteral(" (партия %1)").arg(d.value(QStringLiteral("batch")).toVariant().toLongLong());
    } else if (e.kind == QLatin1String("update")) {
        QStringList fields;
        for (const Change& c : e.changes())
            fields << fieldCaption(e.table, c.field);
        what += QStringLiteral(": ") + fields.join(QStringLiteral(", "));
    }
    if (!e.table.isEmpty() && e.table.compare(QLatin1String("Doc_in"), Qt::CaseInsensitive) != 0
        && e.table.compare(QLatin1String("Doc_out"), Qt::CaseInsensitive) != 0 && e.eventKind.isEmpty())
        what += QStringLiteral(" — ") + tableCaption(e.table);
    return {e.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), e.who, what};
}

QString detailsHtml(const Entry& e)
{
    QString h = QStringLiteral("<p><b>%1</b>, %2, %3</p>").arg(kindCaption(e).toHtmlEscaped(),
                                                              e.at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), e.who.toHtmlEscaped());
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

HistoryWindow::HistoryWindow(db::Connection& c, const QString& table, qint64 rowKey, const QString& label, QWidget* parent)
    : QWidget(parent, Qt::Window), m_c(c), m_tables(cardTables(table)), m_rowKey(rowKey)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    const bool card = m_tables.size() == 2;
    QString what = card ? (m_tables.first() == QLatin1String("Doc_in") ? QStringLiteral("входящего документа рег № %1").arg(label)
                                                                      : QStringLiteral("исходящего документа № %1").arg(label))
                        : QStringLiteral("записи %1 («%2»)").arg(rowKey).arg(tableCaption(table));
    if (card && label.isEmpty())
        what = QStringLiteral("карточки %1").arg(rowKey);
    setWindowTitle(QStringLiteral("История %1").arg(what));
    m_events = new QTableWidget(0, 3, this);
    m_events->setHorizontalHeaderLabels({QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Что")});
    m_events->setAccessibleName(QStringLiteral("События"));
    m_events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_events->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_events->setSelectionMode(QAbstractItemView::SingleSelection);
    m_events->verticalHeader()->hide();
    m_events->horizontalHeader()->setStretchLastSection(true);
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
    connect(m_events, &QTableWidget::currentCellChanged, this, [this](int row) { showDetails(row); });
    refresh();
}

void HistoryWindow::refresh()
{
    const Reader r(m_c);
    const QVector<Entry> all = r.rowHistory(m_tables, m_rowKey);
    m_lines.clear();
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
    m_events->setRowCount(int(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i) {
        const QStringList l = lineOf(m_lines[i]);
        for (int k = 0; k < 3; ++k)
            m_events->setItem(i, k, new QTableWidgetItem(l[k]));
    }
    if (!m_lines.isEmpty())
        m_events->setCurrentCell(0, 0);
    else
        m_details->setHtml(QStringLiteral("<p>В журнале изменений нет событий этой записи.</p>"));
}

void HistoryWindow::showDetails(int row)
{
    if (row < 0 || row >= m_lines.size())
        return;
    const Entry& e = m_lines[row];
    // a card moved to the archive shows what it held when it left the register
    if (e.event > 0 && e.kind == QLatin1String("insert")) {
        m_details->setHtml(detailsHtml(e));
        return;
    }
    m_details->setHtml(detailsHtml(e));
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
