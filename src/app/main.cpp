#include "startup.h"
#include "usage.h"
#include "data/databasecare.h"
#include "ui/application.h"
#include "version/version.h"

#include <QMessageBox>

int main(int argc, char** argv)
{
    if (version::answered(argc, argv, "registron", kProgramUsage))
        return 0;
    ui::Application app(argc, argv);
    DatabaseCare care(QStringLiteral("Doc"));
    // told beside the work, never in its way
    care.onFailure = [](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, ui::applicationTitle(),
                                    QStringLiteral("Резервная копия базы данных не сделана: %1\nРабота продолжается.").arg(message),
                                    QMessageBox::Ok, QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    if (const int rc = startWholeProgram(care))
        return rc;
    // a session's logout ends the program as its close button does, copy at exit included
    closeOnTerminationRequest();
    const int rc = app.exec();
    endProgram();
    care.atExit();
    return rc;
}
