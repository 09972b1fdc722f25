#include "historywindow.h"

#include "journalwindow.h"

#include "db/database.h"
#include "db/table.h"
#include "ui/application.h"
#include "ui/linelist.h"
#include "ui/textview.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTextCursor>
#include <QTextTable>
#include <QVBoxLayout>

namespace history {

namespace {
// a text this long is compared word by word instead of shown whole twice
constexpr int kLongText = 24;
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

void writeDetails(QTextDocument* doc, const Entry& e, const QTimeZone& zone)
{
    if (!doc->isEmpty())
        doc->clear();
    QTextCursor c(doc);
    c.beginEditBlock();  // the views of the document learn of it once, when it is whole
    QTextCharFormat plain, bold;
    bold.setFontWeight(QFont::Bold);
    QTextBlockFormat title;
    title.setBottomMargin(6);
    c.setBlockFormat(title);
    c.insertText(kindCaption(e), bold);
    c.insertText(QStringLiteral(", %1, %2").arg(localText(e.at, zone), e.who), plain);
    const QVector<Change> changes = e.changes();
    if (!changes.isEmpty()) {
        const bool both = e.kind == QLatin1String("update");
        QStringList heads{QStringLiteral("Поле")};
        heads << (both ? QStringList{QStringLiteral("Было"), QStringLiteral("Стало")}
                       : QStringList{e.kind == QLatin1String("insert") ? QStringLiteral("Значение") : QStringLiteral("Было")});
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderBrush(QColor(0x80, 0x80, 0x80));
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(3);
        tf.setHeaderRowCount(1);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QTextTable* t = c.insertTable(int(changes.size()) + 1, int(heads.size()), tf);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        for (int col = 0; col < heads.size(); ++col) {
            QTextCursor h = t->cellAt(0, col).firstCursorPosition();
            h.setBlockFormat(centred);
            h.insertText(heads[col], bold);
        }
        QTextCharFormat went, came;
        went.setBackground(QColor(0xf5, 0xc8, 0xc8));
        went.setFontStrikeOut(true);
        came.setBackground(QColor(0xc8, 0xf0, 0xc8));
        came.setFontUnderline(true);
        const auto write = [&](int row, int col, const QString& text) {
            t->cellAt(row, col).firstCursorPosition().insertText(text.isEmpty() ? QStringLiteral("—") : text, plain);
        };
        for (int i = 0; i < changes.size(); ++i) {
            const Change& ch = changes[i];
            write(i + 1, 0, fieldCaption(e.table, ch.field));
            if (!both) {
                write(i + 1, 1, e.kind == QLatin1String("insert") ? ch.after : ch.before);
                continue;
            }
            if (ch.before.size() < kLongText && ch.after.size() < kLongText) {
                write(i + 1, 1, ch.before);
                write(i + 1, 2, ch.after);
                continue;
            }
            // a long text: what went struck through, what came underlined
            for (int side = 0; side < 2; ++side) {
                QTextCursor cell = t->cellAt(i + 1, 1 + side).firstCursorPosition();
                for (const Piece& p : differencePieces(ch.before, ch.after, side == 1))
                    cell.insertText(p.text, p.changed ? (side == 1 ? came : went) : plain);
            }
        }
    }
    c.endEditBlock();
}

HistoryModel::HistoryModel(db::Connection& c, const QStringList& tables, qint64 rowKey, QObject* parent)
    : QAbstractTableModel(parent), m_reader(c), m_tables(tables), m_rowKey(rowKey)
{
    reload();
}

void HistoryModel::reload()
{
    const QVector<EntryKey> all = m_reader.rowEntries(m_tables, m_rowKey);
    beginResetModel();
    m_zone = QTimeZone::systemTimeZone();
    m_lines.clear();
    m_lines.reserve(all.size());
    QSet<qint64> events;
    for (const EntryKey& e : all) {
        // the rows an event moved (a card out of its register and into the archive) and the
        // event itself are one line
        if ((e.event > 0 && events.contains(e.event)) || events.contains(e.seq))
            continue;
        if (e.event > 0)
            events.insert(e.event);
        m_lines << e.seq;
    }
    m_stretches = QVector<Stretch>((m_lines.size() + kStretch - 1) / kStretch);
    endResetModel();
}

HistoryModel::Stretch& HistoryModel::stretchOf(int row) const
{
    Stretch& s = m_stretches[row / kStretch];
    if (s.entries.isEmpty()) {
        // a read that failed is told once, not at every paint: its lines stay empty
        const int first = row / kStretch * kStretch, n = int(qMin<qsizetype>(kStretch, m_lines.size() - first));
        s.entries.resize(n);
        s.texts.resize(n);
        for (int i = 0; i < n; ++i)
            s.entries[i].seq = m_lines[first + i];
        m_reader.readEntries(m_tables, m_rowKey, s.entries, 0, n - 1);
    }
    return s;
}

const Entry& HistoryModel::entry(int row) const { return stretchOf(row).entries[row % kStretch]; }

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
    QStringList& line = stretchOf(index.row()).texts[index.row() % kStretch];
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
    // a list drawn by one widget: an item view with its header view would cost the window
    // more to make than reading the card's history
    m_events = new ui::LineList(this);
    m_events->setObjectName(QStringLiteral("HistoryEvents"));
    m_events->setModel(m_model);
    m_events->setAccessibleName(QStringLiteral("События"));
    m_events->fitColumnTo(0, QStringLiteral("00.00.0000 00:00:00"));  // a moment as localText() writes it, on one line
    m_events->setColumnWidth(1, 170);
    m_details = new ui::TextView(this);
    m_details->setObjectName(QStringLiteral("HistoryFields"));
    m_details->setAccessibleName(QStringLiteral("Поля события"));
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_events);
    split->addWidget(m_details);
    split->setSizes({220, 260});
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(split);
    resize(720, 520);
    connect(m_events, &ui::LineList::currentRowChanged, this, [this](int row) { showDetails(row); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryWindow::showNewest);
    showNewest();
}

void HistoryWindow::refresh() { m_model->reload(); }

void HistoryWindow::showNewest()
{
    if (m_model->rowCount() > 0)
        m_events->setCurrentRow(0);
    else
        m_details->setPlainText(QStringLiteral("В журнале изменений нет событий этой записи."));
}

void HistoryWindow::showDetails(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // a card moved to the archive shows what it held when it left the register
    ui::guarded([&] { writeDetails(m_details->document(), m_model->entry(row), m_model->zone()); });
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
