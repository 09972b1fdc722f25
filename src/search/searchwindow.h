#pragma once
// The window "Поиск документов": criteria over the registers and archives, the results in a
// grid read by key, a count once the first rows are shown, and the card of a result brought
// forward in its document window. Not modal: it stays open beside the document windows.
#include "results.h"

#include "report/export.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace db {
class DataSource;
}
namespace ui {
class DBGrid;
}

namespace search {

class SearchWindow : public QWidget {
    Q_OBJECT
public:
    explicit SearchWindow(QWidget* parent = nullptr);
    ~SearchWindow() override;

    // Brings the document window of a card forward on it (set by start-up).
    using Opener = std::function<void(Place place, qint64 card)>;
    void setOpener(Opener o) { m_opener = std::move(o); }
    // How long typing pauses before the search runs again.
    static constexpr int kPauseMs = 300;

    Results* results() const { return m_results; }
    ui::DBGrid* grid() const { return m_grid; }
    QLineEdit* wordsBox() const { return m_words; }
    QLabel* foundLabel() const { return m_found; }
    QLabel* hintLabel() const { return m_hint; }
    // The criteria as the boxes hold them.
    Criteria criteria() const;
    // Runs the search now (as a pause in typing would).
    void searchNow();
    // Brings the current result's card forward.
    void openCurrent();
    // The results as a list in the print preview.
    void printResults();
    // The results shown into a workbook or a CSV file that the save dialog names, with the
    // progress window that can stop it (no file is then left); false when left or stopped.
    bool exportResults(report::ExportFormat format);
    // The reference books' lists read again (when shown).
    void reloadBooks();

    QComboBox* typeBox() const { return m_type; }
    QComboBox* authorBox() const { return m_author; }
    QComboBox* executorBox() const { return m_executor; }
    QComboBox* resolutionBox() const { return m_resolution; }
    QComboBox* signerBox() const { return m_signer; }
    QComboBox* addresseeBox() const { return m_addressee; }
    QComboBox* stateBox() const { return m_state; }
    QLineEdit* numberBox() const { return m_number; }
    QLineEdit* dateFromBox() const { return m_dateFrom; }
    QLineEdit* dateToBox() const { return m_dateTo; }
    QLineEdit* dueFromBox() const { return m_dueFrom; }
    QLineEdit* dueToBox() const { return m_dueTo; }
    QCheckBox* placeBox(Place p) const { return m_places[int(p)]; }
    QCheckBox* withFilesBox() const { return m_withFiles; }
    QPushButton* exportButton(report::ExportFormat f) const { return f == report::ExportFormat::Xlsx ? m_toXlsx : m_toCsv; }

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void changed();
    void showCount(qint64 total);

    Results* m_results;
    db::DataSource* m_source;
    ui::DBGrid* m_grid;
    QLineEdit *m_words, *m_number, *m_dateFrom, *m_dateTo, *m_dueFrom, *m_dueTo;
    QComboBox *m_type, *m_author, *m_executor, *m_resolution, *m_signer, *m_addressee, *m_state;
    QCheckBox* m_places[kPlaces];
    QCheckBox* m_withFiles;
    QLabel *m_found, *m_hint;
    QPushButton *m_find, *m_print, *m_toXlsx, *m_toCsv;
    QTimer* m_pause;
    Opener m_opener;
};

} // namespace search
