#include "disciplinewindow.h"

#include "chart.h"
#include "disciplinereport.h"
#include "documentlist.h"
#include "duestate.h"
#include "today.h"

#include "db/dberror.h"
#include "ui/application.h"
#include "ui/datepicker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace control {

namespace {
const QString kAlias = QStringLiteral("Doc");
struct TableColumn {
    const char* title;
    std::optional<Part> part;
};
const TableColumn kTableColumns[] = {{"Исполнитель", std::nullopt},         {"Срок в периоде", Part::Due},
                                     {"В срок", Part::OnTime},              {"С опозданием", Part::Late},
                                     {"Ср. дней опоздания", std::nullopt},  {"Просрочено", Part::Overdue},
                                     {"Срок не наступил", Part::Open},      {"Доля в срок", std::nullopt}};
} // namespace

int DisciplineWindow::columnOf(Part p)
{
    for (int i = 0; i < int(std::size(kTableColumns)); ++i)
        if (kTableColumns[i].part == p)
            return i;
    return -1;
}

DisciplineWindow::DisciplineWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Контроль исполнения"));
    resize(1180, 560);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* fromLabel = new QLabel(QStringLiteral("Срок исполнения с"), this);
    const QDate today = control::today();
    m_from = new ui::DatePicker(QDate(today.year(), 1, 1), this);
    m_to = new ui::DatePicker(QDate(today.year(), 12, 31), this);
    auto* toLabel = new QLabel(QStringLiteral("по"), this);
    fromLabel->setBuddy(m_from);
    toLabel->setBuddy(m_to);
    m_from->setAccessibleName(QStringLiteral("Срок исполнения с"));
    m_to->setAccessibleName(QStringLiteral("Срок исполнения по"));
    m_show = new QPushButton(QStringLiteral("Показать"), this);
    m_print = new QPushButton(QStringLiteral("Печать"), this);
    m_print->setToolTip(QStringLiteral("Отчёт «Исполнительская дисциплина»"));
    top->addWidget(fromLabel);
    top->addWidget(m_from);
    top->addWidget(toLabel);
    top->addWidget(m_to);
    top->addWidget(m_show);
    top->addStretch();
    top->addWidget(m_print);
    lay->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_table = new QTableWidget(split);
    m_table->setColumnCount(int(std::size(kTableColumns)));
    QStringList titles;
    for (const TableColumn& c : kTableColumns)
        titles << QString::fromUtf8(c.title);
    m_table->setHorizontalHeaderLabels(titles);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->setAccessibleName(QStringLiteral("Исполнительская дисциплина по исполнителям"));
    m_table->setToolTip(QStringLiteral("Щелчок или Enter на числе - список документов"));
    m_table->installEventFilter(this);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // every executor's bar within reach, however many there are
    auto* scroll = new QScrollArea(split);
    scroll->setWidgetResizable(true);
    m_chart = new DisciplineChart(scroll);
    scroll->setWidget(m_chart);
    split->addWidget(m_table);
    split->addWidget(scroll);
    split->setSizes({800, 360});
    lay->addWidget(split, 1);
    m_state = new QLabel(this);
    lay->addWidget(m_state);
    m_list = new DocumentList(this);
    m_list->openCard = [this](const DocumentRow& r) {
        if (openCard)
            openCard(r);
        accept();
    };

    connect(m_show, &QPushButton::clicked, this, [this] { ui::guarded([this] { reload(); }); });
    connect(m_print, &QPushButton::clicked, this, [this] {
        ui::guarded([this] {
            DisciplineReport* r = disciplineReport();
            r->setPeriod(m_from->date(), m_to->date(), control::today());
            r->preview();
        });
    });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int col) { ui::guarded([&] { cellChosen(row, col); }); });
    connect(m_chart, &DisciplineChart::partClicked, this, [this](int line, Part part) { ui::guarded([&] { listDocuments(line, part); }); });
    connect(&Today::instance(), &Today::changed, this, [this] {
        if (isVisible())
            ui::guarded([this] { reload(); });
    });
}

void DisciplineWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    ui::guarded([this] { reload(); });
}

void DisciplineWindow::reload()
{
    if (m_from->date() > m_to->date())
        throw db::DbError(QStringLiteral("Начало периода (%1) позже его конца (%2)")
                              .arg(m_from->date().toString(QStringLiteral("dd.MM.yyyy")), m_to->date().toString(QStringLiteral("dd.MM.yyyy"))));
    m_d = readDiscipline(kAlias, m_from->date(), m_to->date(), control::today());
    fill();
}

void DisciplineWindow::fill()
{
    const int rows = int(m_d.lines.size()) + (m_d.lines.isEmpty() ? 0 : 1);
    m_table->setRowCount(rows);
    const auto put = [this](int row, const ExecutorLine& l, bool total) {
        const QStringList cells{l.executor,
                                QString::number(l.due),
                                QString::number(l.onTime),
                                QString::number(l.late),
                                averageText(l.averageLate(), l.late),
                                QString::number(l.overdue),
                                QString::number(l.open),
                                shareText(l.onTimeShare())};
        for (int c = 0; c < cells.size(); ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            if (c > 0)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (total) {
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
            }
            if (c == columnOf(Part::Overdue) && l.overdue > 0)
                it->setForeground(QColor(255, 0, 0));
            m_table->setItem(row, c, it);
        }
    };
    for (int i = 0; i < m_d.lines.size(); ++i)
        put(i, m_d.lines[i], false);
    if (!m_d.lines.isEmpty())
        put(int(m_d.lines.size()), m_d.total, true);
    m_table->resizeColumnsToContents();
    m_table->setColumnWidth(0, std::min(m_table->columnWidth(0), 190));  // the figures matter more than whole names
    m_chart->setFigures(m_d);
    m_state->setText(m_d.lines.isEmpty() ? QStringLiteral("Нет документов со сроком исполнения в периоде; по состоянию на %1")
                                               .arg(m_d.today.toString(QStringLiteral("dd.MM.yyyy")))
                                         : QStringLiteral("По состоянию на %1. Щелчок на числе или на части полосы - список документов.")
                                               .arg(m_d.today.toString(QStringLiteral("dd.MM.yyyy"))));
}

bool DisciplineWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_table && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ui::guarded([this] { cellChosen(m_table->currentRow(), m_table->currentColumn()); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void DisciplineWindow::cellChosen(int row, int column)
{
    if (row < 0 || column < 0 || column >= int(std::size(kTableColumns)) || !kTableColumns[column].part)
        return;
    listDocuments(row, *kTableColumns[column].part);
}

void DisciplineWindow::listDocuments(int line, Part part)
{
    const bool total = line == m_d.lines.size();
    if (line < 0 || line > m_d.lines.size() || (total && m_d.lines.isEmpty()))
        return;
    const ExecutorLine& l = total ? m_d.total : m_d.lines[line];
    m_list->setDocuments(QStringLiteral("%1 — %2").arg(l.executor, partTitle(part)), readDocuments(kAlias, m_d, l, total, part));
    ui::showModal(m_list);
}

} // namespace control
