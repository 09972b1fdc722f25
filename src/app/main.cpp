#include "startup.h"
#include "ui/application.h"

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    if (startProgram() != 0)
        return 1;
    const int rc = app.exec();
    endProgram();
    return rc;
}
