// Start-up of the desktop program: language, settings and the main window.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <filesystem>

#include "settings/catalogue.h"
#include "settings/settings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto exe = vantelo::executablePath();
    vantelo::initTranslation(exe.empty() ? std::filesystem::current_path() : exe.parent_path(), std::nullopt);

    const std::filesystem::path ini = exe.empty() ? std::filesystem::path() : vantelo::iniPathFor(exe);
    vantelo::Settings settings = vantelo::startSettings();
    if (!ini.empty())
        vantelo::loadSettings(ini, settings);

    // The folder of the argument, else the last folder shown, else home.
    QString folder = QDir::homePath();
    if (argc > 1) {
        const QFileInfo info(QString::fromLocal8Bit(argv[1]));
        folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    } else if (!settings.lastPath.empty()) {
        folder = QString::fromStdString(settings.lastPath);
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantelo"));
    auto* label = new QLabel(folder, &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.statusBar()->showMessage(folder);
    window.resize(900, 600);
    window.show();
    const int status = app.exec();
    // The folder shown goes back into the INI file, but only into one that exists.
    if (!ini.empty())
        vantelo::saveLastPath(ini, folder.toStdString());
    return status;
}
