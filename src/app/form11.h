#pragma once
#include "db/datasource.h"
#include "db/query.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TForm11;
}
class TDM1;

// The launcher: the main window, with the live counts of documents on control and the two
// buttons that open the document windows.
class TForm11 : public QWidget {
    Q_OBJECT
public:
    explicit TForm11(QWidget* parent = nullptr);
    ~TForm11() override;

    Ui::TForm11* ui;
    db::Query* Query1;
    db::Query* Query2;
    db::DataSource* DataSource1;
    db::DataSource* DataSource2;
    // the cards on control that are overdue, due today and this week, from the kept due dates
    db::Query* Query3;
    db::DataSource* DataSource3;

    // The incoming count's tool tip and accessible description: "на контроле N, из них
    // просрочено M, срок сегодня K, на этой неделе L".
    QString dueSummary() const;
    struct DueFigures {
        bool known = false;  // the database keeps its due dates
        qint64 overdue = 0, today = 0, week = 0;
    };
    DueFigures dueFigures() const;
    // At the first start of a day: a notification when cards fall due today or are overdue,
    // or the same line in the count's tool tip where the desktop has no notification service.
    void remindOfTheDay();
    QString reminderLine() const { return m_reminder; }

    // Reads the due figures and sets the count's tip and description: once the launcher is on
    // the screen (the start-up's rest), or at once when they are asked for before.
    void readDueFigures();

    // Ties the counts to the data module's data sources once it exists.
    void resolve(TDM1* dm);

    // The windows the buttons show modally; null until those windows exist.
    std::function<QWidget*()> incomingWindow;
    std::function<QWidget*()> outgoingWindow;

    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void openDueFigures() const;
    void ensureDueFigures() const;
    void updateDueSummary();
    mutable bool m_dueRead = false;
    QString m_reminder;  // the day's reminder, shown in the tool tip when no notification was given
};
