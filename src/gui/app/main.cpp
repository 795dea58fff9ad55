// Start-up of the desktop program: language, then the main window and the event loop.
#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <filesystem>

#include "app/vantelo_Main.h"
#include "common/translate.h"
#include "settings/catalogue.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantelo"));
    // The desktop entry the window belongs to, and its icon (the theme's
    // when installed, else the one built in).
    QGuiApplication::setDesktopFileName(QStringLiteral("vantelo"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vantelo"), QIcon(QStringLiteral(":/icons/vantelo.png"))));
    const std::filesystem::path exe = vantelo::executablePath();
    vantelo::initTranslation(exe.empty() ? std::filesystem::current_path() : exe.parent_path());
    vantelo::installQtTranslations(
        vantelo::koreanLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
    const std::filesystem::path ini = exe.empty() ? std::filesystem::path() : vantelo::iniPathFor(exe);

    vantelo::TFrmMain window(ini, QApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
