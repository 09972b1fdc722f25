#include "documentlist.h"

#include "ui/application.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace control {

namespace {
QString dateText(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }
} // namespace

DocumentList::DocumentList(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Документы"));
    resize(640, 360);
    auto* lay = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    lay->addWidget(m_title);
    m_table = new QTableWidget(this);
    m_table->setColumnCount(6);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Рег №"), QStringLiteral("Дата документа"), QStringLiteral("Исполнить до"),
                                        QStringLiteral("Исполнено"), QStringLiteral("Исполнитель"), QStringLiteral("Где")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->installEventFilter(this);
    m_table->setAccessibleName(QStringLiteral("Список документов"));
    m_table->setToolTip(QStringLiteral("Enter или двойной щелчок - карточка"));
    lay->addWidget(m_table);
    auto* hint = new QLabel(QStringLiteral("Enter или двойной щелчок открывает карточку"), this);
    lay->addWidget(hint);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ui::guarded([&] { open(row); }); });
}

void DocumentList::setDocuments(const QString& title, const QVector<DocumentRow>& rows)
{
    m_rows = rows;
    m_title->setText(QStringLiteral("%1: %2").arg(title).arg(rows.size()));
    setAccessibleDescription(m_title->text());
    m_table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const DocumentRow& r = rows[i];
        const QStringList cells{r.regnom, dateText(r.date), dateText(r.due), dateText(r.done), r.executor,
                                r.archived ? QStringLiteral("архив") : QStringLiteral("реестр")};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    m_table->resizeColumnsToContents();
    if (!rows.isEmpty())
        m_table->setCurrentCell(0, 0);
}

bool DocumentList::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_table && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ui::guarded([this] { open(m_table->currentRow()); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void DocumentList::open(int row)
{
    if (row < 0 || row >= m_rows.size() || !openCard)
        return;
    const DocumentRow r = m_rows[row];
    openCard(r);
    accept();
}

} // namespace control
