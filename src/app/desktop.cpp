#include "desktop.h"

#include "ui/translations.h"

#include <QGuiApplication>
#include <QIcon>

void joinDesktop()
{
    ui::loadToolkitTranslations();
    // registron.desktop: Wayland matches the window to it by this name, X11 by StartupWMClass
    QGuiApplication::setDesktopFileName(QStringLiteral("registron"));
    // the icon theme knows it once the program is installed; run from the build tree the
    // windows keep the toolkit's default
    const QIcon icon = QIcon::fromTheme(QStringLiteral("registron"));
    if (!icon.isNull())
        QGuiApplication::setWindowIcon(icon);
}
