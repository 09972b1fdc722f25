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
};
