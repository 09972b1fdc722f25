#include "searchwindow.h"

#include "searchreport.h"

#include "data/attachments.h"
#include "db/database.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/field.h"
#include "db/table.h"
#include "report/preview.h"
#include "ui/application.h"
#include "ui/dbgrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace search {

namespace {

// The entries of a reference book, read by a cursor of their own (the shared tables stay where
// the document windows keep them).
QVector<QPair<QVariant, QString>> bookEntries(const QString& alias, const QString& table, const QString& nameField)
{
    db::Table t;
    t.setDatabaseName(alias);
    t.setTableName(table);
    t.open();
    const int id = t.fieldByName(QStringLiteral("Id"))->column(), name = t.fieldByName(nameField)->column();
    QVector<QPair<QVariant, QString>> out;
    QVector<db::Row> rows = t.rowsAfter(nullptr, 256);
    while (!rows.isEmpty()) {
        for (const db::Row& r : rows)
            out.push_back({r.value(id), QString::fromUtf8(r.value(name).toByteArray())});
        const db::Row last = rows.last();
        rows = t.rowsAfter(&last, 256);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.second, b.second) < 0; });
    return out;
}

QDate dateOf(const QLineEdit* box)
{
    return QDate::fromString(box->text(), QStringLiteral("dd.MM.yyyy"));
}

// ё as е and small letters: what a word matches in a text
QString folded(const QString& s)
{
    QString out = s.toLower();
    out.replace(QStringLiteral("ё"), QStringLiteral("е"));
    return out;
}

} // namespace

SearchWindow::SearchWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Поиск документов"));
    setObjectName(QStringLiteral("SearchWindow"));
    resize(900, 600);
    m_results = new Results(this);
    m_source = new db::DataSource(this);
    m_source->setDataSet(m_results);

    auto* grid = new QGridLayout;
    int row = 0;
    const auto labelled = [&](const QString& text, QWidget* w, int r, int c, int span = 1) {
        auto* l = new QLabel(text, this);
        l->setBuddy(w);
        w->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        grid->addWidget(l, r, c);
        grid->addWidget(w, r, c + 1, 1, span);
    };
    const auto dateBox = [&](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setInputMask(QStringLiteral("99.99.9999;_"));
        e->setMaximumWidth(100);
        return e;
    };
    m_words = new QLineEdit(this);
    m_words->setObjectName(QStringLiteral("Words"));
    m_words->setPlaceholderText(QStringLiteral("слова из названия, содержания, резолюций, решения"));
    labelled(QStringLiteral("&Слова:"), m_words, row, 0, 5);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("Hint"));
    m_hint->setStyleSheet(QStringLiteral("color: #804000"));
    grid->addWidget(m_hint, ++row, 1, 1, 5);
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("Number"));
    labelled(QStringLiteral("&Номер:"), m_number, ++row, 0);
    m_state = new QComboBox(this);
    m_state->setObjectName(QStringLiteral("State"));
    m_state->addItems({QStringLiteral("любое"), QStringLiteral("на контроле"), QStringLiteral("на контроле и просрочено"),
                       QStringLiteral("исполнено")});
    labelled(QStringLiteral("Состо&яние:"), m_state, row, 2, 3);
    m_dateFrom = dateBox("DateFrom");
    m_dateTo = dateBox("DateTo");
    labelled(QStringLiteral("&Дата документа с:"), m_dateFrom, ++row, 0);
    labelled(QStringLiteral("по:"), m_dateTo, row, 2);
    m_dateTo->setAccessibleName(QStringLiteral("Дата документа по"));
    m_dueFrom = dateBox("DueFrom");
    m_dueTo = dateBox("DueTo");
    labelled(QStringLiteral("Срок или &отправка с:"), m_dueFrom, ++row, 0);
    labelled(QStringLiteral("по:"), m_dueTo, row, 2);
    m_dueTo->setAccessibleName(QStringLiteral("Срок или отправка по"));
    const auto book = [&](const char* name) {
        auto* b = new QComboBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumContentsLength(18);
        b->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        b->addItem(QStringLiteral("любой"));
        return b;
    };
    m_type = book("Type");
    m_author = book("Author");
    m_executor = book("Executor");
    m_resolution = book("Resolution");
    m_signer = book("Signer");
    m_addressee = book("Addressee");
    labelled(QStringLiteral("&Тип:"), m_type, ++row, 0);
    labelled(QStringLiteral("&Автор:"), m_author, row, 2, 3);
    labelled(QStringLiteral("&Исполнитель:"), m_executor, ++row, 0);
    labelled(QStringLiteral("&Резолюция:"), m_resolution, row, 2, 3);
    labelled(QStringLiteral("&Подписал:"), m_signer, ++row, 0);
    labelled(QStringLiteral("Адр&есат:"), m_addressee, row, 2, 3);
    auto* where = new QHBoxLayout;
    where->addWidget(new QLabel(QStringLiteral("Где:"), this));
    const char* names[kPlaces] = {"InIncoming", "InIncomingArchive", "InOutgoing", "InOutgoingArchive"};
    const QString titles[kPlaces] = {QStringLiteral("реестр входящих"), QStringLiteral("архив входящих"), QStringLiteral("реестр исходящих"),
                                     QStringLiteral("архив исходящих")};
    for (int i = 0; i < kPlaces; ++i) {
        m_places[i] = new QCheckBox(titles[i], this);
        m_places[i]->setObjectName(QString::fromLatin1(names[i]));
        m_places[i]->setChecked(true);
        where->addWidget(m_places[i]);
    }
    where->addSpacing(12);
    m_withFiles = new QCheckBox(QStringLiteral("с &файлами"), this);
    m_withFiles->setObjectName(QStringLiteral("WithFiles"));
    m_withFiles->setAccessibleName(QStringLiteral("С файлами"));
    m_withFiles->setToolTip(QStringLiteral("Только карточки, к которым приложены файлы"));
    where->addWidget(m_withFiles);
    where->addStretch();
    m_find = new QPushButton(QStringLiteral("На&йти"), this);
    m_print = new QPushButton(QStringLiteral("Пе&чать"), this);
    m_find->setObjectName(QStringLiteral("Find"));
    m_print->setObjectName(QStringLiteral("Print"));
    // the results as a spreadsheet, as the list's preview hands them on
    m_toXlsx = new QPushButton(QStringLiteral("В Excel"), this);
    m_toXlsx->setObjectName(QStringLiteral("ToXlsx"));
    m_toXlsx->setToolTip(QStringLiteral("Выгрузить найденное в книгу Excel"));
    m_toCsv = new QPushButton(QStringLiteral("В CSV"), this);
    m_toCsv->setObjectName(QStringLiteral("ToCsv"));
    m_toCsv->setToolTip(QStringLiteral("Выгрузить найденное в файл CSV"));
    where->addWidget(m_find);
    where->addWidget(m_print);
    where->addWidget(m_toXlsx);
    where->addWidget(m_toCsv);
    grid->addLayout(where, ++row, 0, 1, 6);
    grid->setColumnStretch(5, 1);

    m_grid = new ui::DBGrid(this);
    m_grid->setObjectName(QStringLiteral("Results"));
    m_grid->setAccessibleName(QStringLiteral("Найденные документы"));
    m_grid->setReadOnly(true);
    m_grid->setDataSource(m_source);
    m_grid->addColumn(QStringLiteral("Where"), QStringLiteral("Где"), 110);
    m_grid->addColumn(QStringLiteral("Number"), QStringLiteral("Номер"), 70);
    m_grid->addColumn(QStringLiteral("Date"), QStringLiteral("Дата"), 80);
    m_grid->addColumn(QStringLiteral("Type"), QStringLiteral("Тип"), 90);
    m_grid->addColumn(QStringLiteral("Party"), QStringLiteral("Корреспондент, адресат"), 150);
    m_grid->addColumn(QStringLiteral("Title"), QStringLiteral("Название"), 260);
    m_grid->addColumn(QStringLiteral("Due"), QStringLiteral("Срок"), 80);
    m_grid->addColumn(QStringLiteral("State"), QStringLiteral("Состояние"), 120);
    m_grid->setToolTip(QStringLiteral("Enter или двойной щелчок - карточка"));
    m_grid->installEventFilter(this);
    m_grid->setDrawColumnCellHook([this](QPainter* p, const QRect& r, int column, db::Field* f, const QStyleOptionViewItem& o, bool focused) {
        // the words found, in bold in the title
        if (column != Title || !f)
            return;
        const QString text = f->asString().simplified();
        const QString hay = folded(text);
        QList<QTextLayout::FormatRange> bold;
        for (const QString& w : m_results->criteria().wordList()) {
            const QString needle = folded(w);
            for (int at = hay.indexOf(needle); at >= 0 && !needle.isEmpty(); at = hay.indexOf(needle, at + needle.size())) {
                QTextLayout::FormatRange fr;
                fr.start = at;
                fr.length = int(needle.size());
                fr.format.setFontWeight(QFont::Bold);
                bold << fr;
            }
        }
        if (bold.isEmpty())
            return;
        p->save();
        p->fillRect(r, focused ? o.palette.highlight() : (o.backgroundBrush.style() != Qt::NoBrush ? o.backgroundBrush : o.palette.base()));
        p->setPen(focused ? o.palette.highlightedText().color() : o.palette.text().color());
        p->setClipRect(r);
        QTextLayout layout(text, o.font);
        layout.setFormats(bold);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        layout.draw(p, QPointF(r.left() + 2, r.top() + (r.height() - line.height()) / 2));
        p->restore();
    });

    m_found = new QLabel(this);
    m_found->setObjectName(QStringLiteral("Found"));
    m_found->setAccessibleName(QStringLiteral("Найдено"));

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(m_grid, 1);
    top->addWidget(m_found);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    connect(m_pause, &QTimer::timeout, this, [this] { ui::guarded([this] { searchNow(); }); });
    for (QLineEdit* e : {m_words, m_number, m_dateFrom, m_dateTo, m_dueFrom, m_dueTo}) {
        connect(e, &QLineEdit::textChanged, this, &SearchWindow::changed);
        connect(e, &QLineEdit::returnPressed, this, [this] { ui::guarded([this] { searchNow(); }); });
    }
    for (QComboBox* b : {m_type, m_author, m_executor, m_resolution, m_signer, m_addressee, m_state})
        connect(b, &QComboBox::currentIndexChanged, this, &SearchWindow::changed);
    for (QCheckBox* c : m_places)
        connect(c, &QCheckBox::toggled, this, &SearchWindow::changed);
    connect(m_withFiles, &QCheckBox::toggled, this, &SearchWindow::changed);
    connect(m_find, &QPushButton::clicked, this, [this] { ui::guarded([this] { searchNow(); }); });
    connect(m_print, &QPushButton::clicked, this, [this] { ui::guarded([this] { printResults(); }); });
    connect(m_toXlsx, &QPushButton::clicked, this, [this] { ui::guarded([this] { exportResults(report::ExportFormat::Xlsx); }); });
    connect(m_toCsv, &QPushButton::clicked, this, [this] { ui::guarded([this] { exportResults(report::ExportFormat::Csv); }); });
    connect(m_grid, &ui::DBGrid::doubleClicked, this, [this] { ui::guarded([this] { openCurrent(); }); });
    connect(m_results, &Results::countChanged, this, &SearchWindow::showCount);
    connect(m_results, &Results::countFailed, this,
            [this](const QString& m) { m_found->setText(QStringLiteral("Найденное не сосчитано: %1").arg(m)); });
    setTabOrder(m_words, m_number);
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    ui::guarded([this] {
        reloadBooks();
        if (!m_results->active())
            searchNow();
    });
    m_words->setFocus();
}

void SearchWindow::reloadBooks()
{
    const QString alias = m_results->databaseName();
    const auto fill = [&](QComboBox* box, const char* table, const char* field) {
        const QVariant held = box->currentData();
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItem(QStringLiteral("любой"));
        for (const auto& [code, name] : bookEntries(alias, QString::fromLatin1(table), QString::fromLatin1(field)))
            box->addItem(name, code);
        const int i = held.isValid() ? box->findData(held) : 0;
        box->setCurrentIndex(qMax(0, i));
    };
    fill(m_type, "Tip", "Tip");
    fill(m_author, "Avtor", "Avtor");
    fill(m_executor, "Isp_in", "Isp");
    fill(m_resolution, "Rez", "Rez");
    fill(m_signer, "Rez", "Rez");
    fill(m_addressee, "Client", "Name");
    // a database made before the files were kept with the cards has none to ask for
    const bool haveFiles = files::available(db::Database::open(alias)->connection());
    m_withFiles->setEnabled(haveFiles);
    m_withFiles->setToolTip(haveFiles ? QStringLiteral("Только карточки, к которым приложены файлы") : files::unavailableMessage());
    if (!haveFiles)
        m_withFiles->setChecked(false);
}

Criteria SearchWindow::criteria() const
{
    Criteria c;
    c.words = m_words->text();
    c.number = m_number->text().trimmed();
    c.dateFrom = dateOf(m_dateFrom);
    c.dateTo = dateOf(m_dateTo);
    c.dueFrom = dateOf(m_dueFrom);
    c.dueTo = dateOf(m_dueTo);
    const auto code = [](const QComboBox* b) { return b->currentIndex() > 0 ? b->currentData() : QVariant(); };
    c.type = code(m_type);
    c.author = code(m_author);
    c.executor = code(m_executor);
    c.resolutionAuthor = code(m_resolution);
    c.signer = code(m_signer);
    c.addressee = code(m_addressee);
    c.state = State(m_state->currentIndex());
    c.withFiles = m_withFiles->isChecked();
    for (int i = 0; i < kPlaces; ++i)
        c.places[i] = m_places[i]->isChecked();
    return c;
}

void SearchWindow::changed() { m_pause->start(); }

void SearchWindow::searchNow()
{
    m_pause->stop();
    const Criteria c = criteria();
    m_hint->setText(c.onlyShortWords() ? QStringLiteral("Слова короче трёх букв ищутся только среди документов, отобранных другими условиями")
                                       : c.shortWords() ? QStringLiteral("Слова короче трёх букв ищутся среди документов, найденных по другим словам и условиям")
                                                        : QString());
    m_found->setText(QStringLiteral("Найдено: идёт подсчёт…"));
    m_results->search(c);
}

void SearchWindow::showCount(qint64 total) { m_found->setText(QStringLiteral("Найдено: %1").arg(total)); }

void SearchWindow::openCurrent()
{
    if (!m_results->active() || m_results->isEmpty() || !m_opener)
        return;
    m_opener(m_results->currentPlace(), m_results->currentCard());
}

void SearchWindow::printResults()
{
    SearchList list(criteria(), m_results->databaseName());
    list.preview();
}

bool SearchWindow::exportResults(report::ExportFormat format)
{
    // what the grid shows: a search the pause still holds back runs first
    if (m_pause->isActive() || !m_results->active())
        searchNow();
    SearchList list(m_results->criteria(), m_results->databaseName());
    return report::exportWithDialog(this, list.exportTable(), format);
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_grid && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ui::guarded([this] { openCurrent(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace search
