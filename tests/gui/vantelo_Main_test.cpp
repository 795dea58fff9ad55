// Main window: start-up folder, settings at start and exit, the conversion
// command's job, the menus and the commands, under the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <optional>

#include "app/about_box.h"
#include "app/target_folder_dialog.h"
#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ThumViewEx.h"
#include "common/frmWork.h"
#include "convert/convdlg.h"
#include "settings/catalogue.h"
#include "settings/settings_file.h"
#include "viewer/viewDlg.h"

using namespace vantelo;

namespace {

// Saves a 24x16 single-colour picture. QImage takes the format from the ending of the path, so the
// same helper writes PNG and JPEG files. The size matters to enterOnAPictureOpensTheViewer, which
// expects "(24x16)" in the viewer's label. A failed QVERIFY leaves only this helper: the test is
// marked as failed, but its caller runs on.
void writeImage(const QString& path, QColor colour)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

void writeText(const QString& path, const char* text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Turns a menu into a flat list that can be compared in one go. A separator becomes "-", a submenu
// becomes "[" plus its visible text, and a plain command gives its object name. Commands are
// therefore checked independently of the language, while submenu titles depend on the catalogue in
// force.
QStringList captionsOf(const QList<QAction*>& actions)
{
    QStringList names;
    for (const QAction* a : actions)
        names << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? QStringLiteral("[") + a->text() : a->objectName());
    return names;
}

}  // namespace

// Each test builds its own window and shares only the folders under m_root and the text catalogue,
// both set up in initTestCase. The window's replaceable hooks (dialogRunner, folderChooser,
// conversionRunner, openViewer) stand in for modal dialogs that would otherwise wait for a user. A
// hook runs inside the command that calls it, so a test can look at the window in the middle of an
// operation and compare the captured values once trigger() returns.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Deleted from disk together with this object, so everything placed below it goes at the end
    // of the run.
    QTemporaryDir m_root;
    QString m_pictures;  // a_sub/, b_sub/, img1.png, img2.png, img10.png, notes.txt

    // The window gets a dialogRunner that returns at once, so a command that opens a dialog
    // through it cannot block the test. A test that wants to look at the dialog sets its own
    // runner afterwards. The caller owns the window, and resetting or leaving the scope runs its
    // destructor.
    std::unique_ptr<TFrmMain> makeWindow(const QStringList& args = {}, const std::filesystem::path& ini = {})
    {
        auto window = std::make_unique<TFrmMain>(ini, args);
        window->dialogRunner = [](QDialog&) {};
        return window;
    }

    // Opens the pictures folder and waits until the list shows it.
    void openPictures(TFrmMain& window)
    {
        window.openFolder(m_pictures);
        // Polls while the event loop runs, because opening may finish only after later events. On
        // a timeout only this helper returns, so the calling test goes on with whatever folder is
        // shown.
        QTRY_COMPARE(window.currentFolder(), m_pictures);
    }

    // Finds an item by its exact name, or gives -1 if the list lacks it. Rows shift when files
    // appear or vanish, so look a row up again after each change instead of keeping the number.
    int rowOf(TFrmMain& window, const QString& name)
    {
        TFolderListView* list = window.imageList();
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->NodeAt(i)->name() == name)
                return i;
        return -1;
    }

private slots:
    // Qt Test runs this once, before the other slots. The tests that write pictures use folders of
    // their own, so the five listed items made here can be counted on throughout.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Thumbnails made while the tests run go into a cache of their own.
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        m_pictures = m_root.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(m_pictures + QStringLiteral("/a_sub")));
        QVERIFY(QDir().mkpath(m_pictures + QStringLiteral("/b_sub")));
        // The numbers are chosen for the sort order: compared character by character, "img10.png"
        // would come before "img2.png", whereas listShowsFoldersThenPictures expects 1, 2, 10. The
        // text file is there to be left out of the list.
        writeImage(m_pictures + QStringLiteral("/img1.png"), Qt::red);
        writeImage(m_pictures + QStringLiteral("/img2.png"), Qt::green);
        writeImage(m_pictures + QStringLiteral("/img10.png"), Qt::blue);
        writeText(m_pictures + QStringLiteral("/notes.txt"), "not a picture");
        setCatalogue(nullptr);  // Korean texts, whatever the machine's locale
    }

    // The rows fix the order of precedence: an argument wins over the remembered folder, which
    // counts only when there is no argument. The remembered folder is passed through without
    // having to exist on the test machine.
    void startFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lastPath");
        QTest::addColumn<QString>("expected");
        const QString pics = m_pictures;
        QTest::newRow("no argument: last folder") << QStringList{} << QStringLiteral("/srv/photos")
                                                  << QStringLiteral("/srv/photos");
        QTest::newRow("no argument, no last folder") << QStringList{} << QString() << QString();
        // A file argument is cut after its last slash, so the result keeps the slash, while a
        // folder argument comes back without one, even if it was typed with one. The comparison is
        // by exact string, so the two forms must not be mixed up.
        QTest::newRow("a file: its folder") << QStringList{pics + QStringLiteral("/img1.png")} << QString()
                                            << pics + QStringLiteral("/");
        QTest::newRow("a folder: that folder itself") << QStringList{pics} << QStringLiteral("/srv")
                                                      << pics;
        QTest::newRow("a folder with a trailing slash") << QStringList{pics + QStringLiteral("/")} << QString()
                                                        << pics;
        // A path that does not exist is handled like a file: "/no/such/place" loses "place" and
        // gives "/no/such/". Whether that folder exists is not checked at this point.
        QTest::newRow("a missing path: its folder part")
            << QStringList{QStringLiteral("/no/such/place")} << QString() << QStringLiteral("/no/such/");
    }

    void startFolder()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lastPath);
        QFETCH(QString, expected);
        QCOMPARE(startFolderFor(args, lastPath), expected);
    }

    void relativeArgumentIsMadeAbsolute()
    {
        // The working directory belongs to the whole process. It is put back before the
        // comparison, because a failing QCOMPARE leaves the function at once and would otherwise
        // strand the later tests in the pictures folder.
        const QString saved = QDir::currentPath();
        QDir::setCurrent(m_pictures);
        const QString folder = startFolderFor({QStringLiteral("img1.png")}, {});
        QDir::setCurrent(saved);
        QCOMPARE(folder, m_pictures + QStringLiteral("/"));
    }

    void startsWithStartValuesAndCreatesNoIniFile()
    {
        // The parent folder "none" is not created either, so the run has to get by without any
        // place for its settings.
        const std::filesystem::path ini = (m_root.filePath(QStringLiteral("none/vantelo.ini"))).toStdString();
        {
            // The inner block destroys the window before the file is looked for, so a write from
            // either close() or the destructor would be noticed.
            auto window = makeWindow({m_pictures}, ini);
            QCOMPARE(window->settings(), startSettings());
            QCOMPARE(window->thumbnails()->Capacity(), 200);
            QVERIFY(window->thumbnails()->UseShellPreview());
            QVERIFY(window->folderTree()->labelsEditable());
            QVERIFY(window->folderTree()->itemsDraggable());
            window->show();
            QTRY_COMPARE(window->currentFolder(), m_pictures);  // the argument opens 200 ms after showing
            window->close();
        }
        QVERIFY(!std::filesystem::exists(ini));
    }

    void loadsClampedSettingsAndWritesLastPathAtExit()
    {
        QTemporaryDir dir;
        const std::filesystem::path ini = dir.filePath(QStringLiteral("vantelo.ini")).toStdString();
        {
            // The stream has its own block so that the text is flushed and the file closed before
            // the window reads it.
            std::ofstream out(ini);
            // SIZEX=10 and MAXIMAGE=5 lie below the lower limits and are raised to 64 and 100.
            // Mind the sense of the two folder keys: FOLDERDRAG=1 gives a tree whose items cannot
            // be dragged, and FOLDERREADONLY=0 gives labels that cannot be edited.
            out << "[CONFIG]\nSIZEX=10\nMAXIMAGE=5\nFOLDERDRAG=1\nFOLDERREADONLY=0\nLASTPATH="
                << m_pictures.toStdString() << "/a_sub\n[OTHER]\nkeep=1\n";
        }
        {
            auto window = makeWindow({}, ini);
            QCOMPARE(window->settings().thumbWidth, 64);
            QCOMPARE(window->thumbnails()->Capacity(), 100);
            QVERIFY(!window->folderTree()->itemsDraggable());
            QVERIFY(!window->folderTree()->labelsEditable());
            window->show();
            // Without arguments the last folder opens.
            QTRY_COMPARE(window->currentFolder(), m_pictures + QStringLiteral("/a_sub"));
            // Moving on to another folder makes the value written at exit differ from the one
            // read. The setting changes in memory straight away, and the file is read back only
            // after the window is gone.
            openPictures(*window);
            QCOMPARE(window->settings().lastPath, m_pictures.toStdString());
            window->close();
        }
        std::ifstream in(ini);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The line break in the search text is essential: without it the old entry, which
        // continues with "/a_sub", would match as well. The next two checks show that a section
        // the program was merely handed survives the rewrite and that [FORMDISP], absent from the
        // input, has been added.
        QVERIFY(text.find("LASTPATH=" + m_pictures.toStdString() + "\n") != std::string::npos);
        QVERIFY(text.find("keep=1") != std::string::npos);
        QVERIFY(text.find("[FORMDISP]") != std::string::npos);
    }

    void placementComesBack()
    {
        QTemporaryDir dir;
        const std::filesystem::path ini = dir.filePath(QStringLiteral("vantelo.ini")).toStdString();
        { std::ofstream(ini) << "[CONFIG]\n"; }
        QRect saved;
        {
            auto window = makeWindow({}, ini);
            window->show();
            window->setGeometry(40, 50, 640, 480);
            // A window system may apply a new geometry late, so the rectangle is remembered only
            // once the size has arrived.
            QTRY_COMPARE(window->geometry().size(), QSize(640, 480));
            saved = window->geometry();
            window->close();
        }
        // The first window has been destroyed by now, so its placement is in the file. The second
        // is compared without being shown, which means the constructor itself must restore the
        // geometry.
        auto window = makeWindow({}, ini);
        QCOMPARE(window->geometry(), saved);
    }

    void staleLastPathLeavesTheTree()
    {
        auto window = makeWindow({});
        openPictures(*window);
        // Nothing creates this folder. The failed open must leave the old folder in place and must
        // not leave a progress window on screen; the worker may not exist at all, so the null test
        // has to come first.
        window->openFolder(m_root.filePath(QStringLiteral("vanished")));
        QCOMPARE(window->currentFolder(), m_pictures);
        QVERIFY(!window->findChild<TfrmWorker*>() || !window->findChild<TfrmWorker*>()->isVisible());
    }

    void listShowsFoldersThenPictures()
    {
        auto window = makeWindow({});
        openPictures(*window);
        TFolderListView* list = window->imageList();
        QStringList names;
        for (int i = 0; i < list->itemCount(); ++i)
            names << list->NodeAt(i)->name();
        // Folders lead, and numbers inside names are compared by value. notes.txt is missing
        // because only folders and pictures are listed.
        QCOMPARE(names, (QStringList{"a_sub", "b_sub", "img1.png", "img2.png", "img10.png"}));
        QCOMPARE(window->findChild<QStatusBar*>()->findChild<QLabel*>()->text(), m_pictures);
        QVERIFY(window->imageList()->ThumbnailMode());
    }

    // The job holds the selected files in list order, folders skipped; the
    // list is locked and rendering paused while it runs; both end afterwards.
    void conversionJobFromTheSelection()
    {
        auto window = makeWindow({});
        openPictures(*window);
        TFolderListView* list = window->imageList();
        list->selectionModel()->clearSelection();
        // Selected out of order and mixed with folders on purpose: img10.png is picked first, yet
        // the job must name img1.png first. Select adds to the selection, so each step keeps the
        // earlier ones.
        for (const char* name : {"img10.png", "a_sub", "img1.png", "b_sub"})
            list->selectionModel()->select(list->listModel()->index(rowOf(*window, name)),
                                           QItemSelectionModel::Select);
        QString chooserStart;
        window->folderChooser = [&](const QString& start) {
            chooserStart = start;
            return m_root.filePath(QStringLiteral("out1/"));
        };
        std::vector<std::string> files;
        std::string target, extension;
        OperationKind operation{};
        bool lockedWhileRunning = false, pausedWhileRunning = false;
        // Takes the place of running the progress dialog. The job is copied out here because the
        // dialog is available only during the call, and the lock and pause flags are read here
        // because both are released again before trigger() returns.
        window->conversionRunner = [&](TConvertDlg& dialog) {
            files = dialog.job().files;
            target = dialog.job().targetFolder;
            extension = dialog.job().overrideExtension;
            operation = dialog.job().operation;
            lockedWhileRunning = window->imageList()->listLocked();
            pausedWhileRunning = window->thumbnails()->Paused();
        };
        window->action(QStringLiteral("ptoPNG"))->trigger();
        QCOMPARE(chooserStart, m_pictures);
        QCOMPARE(files, (std::vector<std::string>{(m_pictures + "/img1.png").toStdString(),
                                                  (m_pictures + "/img10.png").toStdString()}));
        QCOMPARE(target, m_root.filePath(QStringLiteral("out1")).toStdString());  // trailing "/" removed
        QCOMPARE(extension, std::string(".png"));
        QCOMPARE(operation, OperationKind::FormatOnly);
        QVERIFY(lockedWhileRunning);
        QVERIFY(pausedWhileRunning);
        QVERIFY(!window->imageList()->listLocked());
        QVERIFY(!window->thumbnails()->Paused());
    }

    // The results land in the folder shown, before the selected pictures
    // ("b.jpg" sorts before "b.png"), and the folder watcher reads the folder
    // while the run is on: afterwards the same items are selected again, the
    // current one current.
    void conversionSelectsTheSameItemsAgain()
    {
        const QString folder = m_root.filePath(QStringLiteral("reselect"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        // A folder of its own, since the test adds files that would upset the item counts
        // elsewhere. With "sub" the list starts with four items.
        for (const char* name : {"b.png", "d.png", "f.png"})
            writeImage(folder + QLatin1Char('/') + QLatin1String(name), Qt::gray);
        auto window = makeWindow({});
        window->openFolder(folder);
        QTRY_COMPARE(window->currentFolder(), folder);
        TFolderListView* list = window->imageList();
        QTRY_COMPARE(list->itemCount(), 4);
        // Moves the current item as well as changing the selection, so the last call decides which
        // one is current. That is b.png, which is not the last selected row, so a restore that
        // simply made the last row current would be caught.
        const auto select = [&](const char* name, QItemSelectionModel::SelectionFlags how) {
            list->selectionModel()->setCurrentIndex(list->listModel()->index(rowOf(*window, name)), how);
        };
        select("sub", QItemSelectionModel::ClearAndSelect);
        select("f.png", QItemSelectionModel::Select);
        select("b.png", QItemSelectionModel::Select);  // the current item
        window->folderChooser = [&](const QString&) { return folder; };
        window->conversionRunner = [&](TConvertDlg& dialog) {
            for (const std::string& file : dialog.job().files)
                writeImage(QString::fromStdString(file).replace(QStringLiteral(".png"), QStringLiteral(".jpg")),
                           Qt::gray);
            // qWait keeps the event loop running, so the watcher's notifications are delivered
            // while the conversion still counts as running. A plain sleep would hold them back
            // until afterwards.
            QTest::qWait(400);  // long enough for the watcher
        };
        window->action(QStringLiteral("ptoJPG"))->trigger();
        // Two JPEGs join the four items: sub, b.jpg, b.png, d.png, f.jpg, f.png. b.png moves from
        // row 1 to row 2 and f.png from row 3 to row 5, so restoring by row number would select
        // b.jpg and d.png. The selection has to be restored by item.
        QCOMPARE(list->itemCount(), 6);
        QStringList selected;
        for (const int row : list->selectedRows())
            selected << list->NodeAt(row)->name();
        QCOMPARE(selected, (QStringList{"sub", "b.png", "f.png"}));
        QCOMPARE(list->SelectedNode()->name(), QStringLiteral("b.png"));
        QVERIFY(!window->listLocked());
    }

    void cancelledFolderDialogWritesNothing()
    {
        auto window = makeWindow({});
        openPictures(*window);
        TFolderListView* list = window->imageList();
        list->selectItem(rowOf(*window, "img2.png"));
        bool ran = false;
        // An empty answer stands for a cancelled dialog. The command must then stop before the
        // conversion starts and still undo the lock it took on the list.
        window->folderChooser = [](const QString&) { return QString(); };
        window->conversionRunner = [&](TConvertDlg&) { ran = true; };
        window->action(QStringLiteral("ptoJPG"))->trigger();
        QVERIFY(!ran);
        QVERIFY(!window->listLocked());
        list->selectItem(rowOf(*window, "img1.png"));  // the list accepts selection changes again
        QCOMPARE(list->selectedIndex(), rowOf(*window, "img1.png"));
    }

    void nothingSelectedDoesNothing()
    {
        auto window = makeWindow({});
        openPictures(*window);
        window->imageList()->selectionModel()->clearSelection();
        // The chooser records that it was called, which shows that the check for an empty job
        // comes before the question about the target folder.
        bool asked = false;
        window->folderChooser = [&](const QString&) {
            asked = true;
            return QString();
        };
        window->action(QStringLiteral("ptoPNG"))->trigger();
        QVERIFY(!asked);
        // Only folders selected: the job is empty, so no folder dialog either.
        window->imageList()->selectItem(rowOf(*window, "a_sub"));
        window->action(QStringLiteral("ptoPNG"))->trigger();
        QVERIFY(!asked);
    }

    // End to end through the real progress window: the new files appear in
    // the list afterwards.
    void greyscaleConversionIntoTheShownFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        writeImage(folder + QStringLiteral("/photo.png"), QColor(200, 40, 40));
        auto window = makeWindow({});
        window->openFolder(folder);
        QTRY_COMPARE(window->currentFolder(), folder);
        TFolderListView* list = window->imageList();
        QCOMPARE(list->itemCount(), 1);
        list->selectItem(0);
        // Answers with the folder offered, so the result lands beside its source. conversionRunner
        // is left alone here, which makes the real dialog do the work.
        window->folderChooser = [&](const QString& start) { return start; };
        QAction* grey = window->action(QStringLiteral("MakeGrayScale"));
        QVERIFY(grey->isEnabled());
        grey->trigger();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/photo.jpg")));
        const QImage result(folder + QStringLiteral("/photo.jpg"));
        const QRgb pixel = result.pixel(5, 5);
        // Equal channels mean grey, and the source colour (200, 40, 40) is far from that. JPEG
        // stores colour with loss, so neighbouring channels may differ by up to 2.
        QVERIFY(qAbs(qRed(pixel) - qGreen(pixel)) <= 2 && qAbs(qGreen(pixel) - qBlue(pixel)) <= 2);
        // The file is on disk already, but the list may take in the change later, hence the
        // polling. The new photo.jpg sorts ahead of photo.png and takes row 0.
        QTRY_COMPARE(list->itemCount(), 2);
        QCOMPARE(list->NodeAt(1)->name(), QStringLiteral("photo.png"));
        QCOMPARE(list->NodeAt(0)->name(), QStringLiteral("photo.jpg"));
        QVERIFY(!window->listLocked());
    }

    void everyActionIsEnabled()
    {
        auto window = makeWindow({});
        for (const char* name : {"ptoJPG", "ptoPNG", "ptoGIF", "ptoBMP", "ptoTGA", "ptoMNG", "ptoJNG", "ptoDDS",
                                 "ptoJ2K", "ptoTIF", "ptoPSD", "ptoWEBP", "ptoAVIF", "ptoJXL", "MakeGrayScale", "upfolder",
                                 "ReloadTree",
                                 "CallMenu", "optionset", "Babout", "ExitVantelo", "Resizecv", "TurnLeft",
                                 "TurnRight", "FlipHor", "FlipVer", "bmpcolor", "RotateS", "GCorr",
                                 "BlendImg", "BlendTxt", "mtxFilter", "BlendRound",
                                 "CropImage", "makeClipImg", "ExifInfo", "PrnImage"})
            QVERIFY2(window->action(QString::fromLatin1(name))->isEnabled(), name);
        // A set-up without its dialog cancels: no folder dialog, nothing written.
        ConversionJob job;
        QVERIFY(!window->getEffect(OperationKind(6), job));
        // These two succeed although makeWindow's runner accepts no dialog, so they do not depend
        // on a set-up being confirmed.
        QVERIFY(window->getEffect(OperationKind::Greyscale, job));
        QVERIFY(window->getEffect(OperationKind::FormatOnly, job));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("keys");
        // Qt Test stores a plain string literal in a data row as a QString, so it matches the
        // column's type. A type that differs from the column would abort the run.
        QTest::newRow("parent folder") << "upfolder" << QKeySequence(Qt::ALT | Qt::Key_Backspace);
        QTest::newRow("reload") << "ReloadTree" << QKeySequence(Qt::Key_F5);
        QTest::newRow("menu") << "CallMenu" << QKeySequence(Qt::Key_F10);
        QTest::newRow("settings") << "optionset" << QKeySequence(Qt::Key_F12);
        QTest::newRow("about") << "Babout" << QKeySequence(Qt::Key_F1);
    }

    void shortcuts()
    {
        QFETCH(QString, name);
        QFETCH(QKeySequence, keys);
        auto window = makeWindow({});
        QCOMPARE(window->action(name)->shortcut(), keys);
    }

    void menusInTheirOrder()
    {
        auto window = makeWindow({});
        // Order and separators are part of the comparison, so moving a command in a menu means
        // changing the list here too. The first entry must stay the conversion submenu, because
        // the next check reaches it through first().
        QCOMPARE(captionsOf(window->popupMenu()->actions()),
                 (QStringList{"[이미지 변환", "Resizecv", "[회전시키기", "[뒤집기", "RotateS", "bmpcolor", "GCorr",
                              "BlendImg", "BlendTxt", "mtxFilter", "makeClipImg", "ExifInfo", "MakeGrayScale",
                              "CropImage", "BlendRound"}));
        QCOMPARE(captionsOf(window->popupMenu()->actions().first()->menu()->actions()),
                 (QStringList{"ptoJPG", "ptoPNG", "ptoGIF", "ptoBMP", "ptoTGA", "ptoMNG", "ptoJNG", "ptoDDS",
                              "ptoJ2K", "ptoTIF", "ptoPSD", "ptoWEBP", "ptoAVIF", "ptoJXL"}));
        QCOMPARE(captionsOf(window->toolsMenu()->actions()),
                 (QStringList{"BlendImg", "BlendTxt", "bmpcolor", "GCorr", "mtxFilter", "FlipHor", "FlipVer",
                              "RotateS", "Resizecv", "makeClipImg", "ExifInfo", "MakeGrayScale", "CropImage", "-",
                              "PrnImage", "-", "[파일 형식 변환", "-", "optionset", "-", "ExitVantelo"}));
        // The bar holds one menu and one direct command: the second entry is the about action
        // itself, without a submenu. The "&" in the captions marks the access key and is part of
        // the text.
        const QList<QAction*> bar = window->menuBar()->actions();
        QCOMPARE(bar.size(), 2);
        QCOMPARE(bar[0]->text(), QStringLiteral("도구(&T)"));
        QCOMPARE(bar[1]->objectName(), QStringLiteral("Babout"));
        QCOMPARE(window->action(QStringLiteral("TurnLeft"))->text(), QStringLiteral("반시계 90도 회전(&0)"));
        QCOMPARE(window->action(QStringLiteral("ptoTGA"))->text(), QStringLiteral("TG&A"));
    }

    void englishCaptionsFromTheCatalogue()
    {
        const auto mo = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "locale" /
                        "en" / "LC_MESSAGES" / "default.mo";
        if (!std::filesystem::exists(mo))
            QSKIP("the English catalogue is not built beside the test");
        QVERIFY(loadCatalogue(mo));
        // Captions are fetched while the window is being built, so it keeps its English texts
        // after the catalogue is reset. The reset comes before the comparisons because a failing
        // one returns at once and would leave English in force for the tests that expect Korean.
        auto window = makeWindow({});
        setCatalogue(nullptr);
        QCOMPARE(window->action(QStringLiteral("MakeGrayScale"))->text(), QStringLiteral("Greyscale"));
        QCOMPARE(window->toolsMenu()->title(), QStringLiteral("&Tools"));
    }

    void windowRefusesToShrinkBelow300()
    {
        auto window = makeWindow({});
        window->show();
        window->resize(120, 80);
        QCoreApplication::processEvents();
        QVERIFY(window->width() >= 300);
        QVERIFY(window->height() >= 300);
    }

    void menuButtonOpensTheOperationsMenuWithoutSelection()
    {
        auto window = makeWindow({});
        window->show();
        // The button's position on the screen is meaningful only once the window is really there,
        // and the expected menu position is computed from it: directly under the button's lower
        // left corner.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->imageList()->selectedRows().empty());
        window->action(QStringLiteral("CallMenu"))->trigger();
        QTRY_VERIFY(window->popupMenu()->isVisible());
        const QPoint below = window->menuButton()->mapToGlobal(QPoint(0, window->menuButton()->height()));
        QCOMPARE(window->popupMenu()->pos(), below);
        window->popupMenu()->hide();
    }

    void enterOnAFolderOpensItAndOnAPictureTheViewer()
    {
        auto window = makeWindow({});
        openPictures(*window);
        TFolderListView* list = window->imageList();
        list->selectItem(rowOf(*window, "b_sub"));
        window->enterkey();
        // Compared without waiting, so opening a folder by Enter has to be complete when
        // enterkey() returns. The tree must have moved along with the list.
        QCOMPARE(window->currentFolder(), m_pictures + QStringLiteral("/b_sub"));
        window->folderTree()->SelectedNode();
        QCOMPARE(window->folderTree()->SelectedNode()->FileSystemPath(), m_pictures + QStringLiteral("/b_sub"));

        openPictures(*window);
        int viewed = -1;
        bool locked = false;
        // The viewer receives the row in the list, folders included: with a_sub and b_sub in
        // front, img2.png is row 3 and not picture 1. The list has to be locked and rendering
        // paused while it is open.
        window->openViewer = [&](int index) {
            viewed = index;
            locked = window->imageList()->listLocked() && window->thumbnails()->Paused();
        };
        list->selectItem(rowOf(*window, "img2.png"));
        window->enterkey();
        QCOMPARE(viewed, rowOf(*window, "img2.png"));
        QVERIFY(locked);
        QVERIFY(!window->listLocked());
    }

    // Without a replacement the real viewer opens modally on the list.
    void enterOnAPictureOpensTheViewer()
    {
        auto window = makeWindow({});
        openPictures(*window);
        window->imageList()->selectItem(rowOf(*window, "img2.png"));
        QString label;
        bool lockedMeanwhile = false;
        // Queued before enterkey(), because that call blocks in the viewer's modal loop and the
        // timer fires inside it. Escape then closes the viewer so that enterkey() can return. If
        // no viewer had come up, the label would stay empty and the comparison below would fail.
        QTimer::singleShot(0, [&] {
            if (auto* viewer = qobject_cast<TfrmViewDlg*>(QApplication::activeModalWidget())) {
                label = viewer->statusLabel()->text();
                lockedMeanwhile = window->imageList()->listLocked() && window->thumbnails()->Paused();
                QTest::keyClick(viewer, Qt::Key_Escape);
            }
        });
        window->enterkey();
        QCOMPARE(label, QStringLiteral("img2.png(24x16)"));
        QVERIFY(lockedMeanwhile);
        QVERIFY(!window->listLocked());
        QVERIFY(!window->thumbnails()->Paused());
    }

    void parentFolderGoesUp()
    {
        auto window = makeWindow({});
        window->openFolder(m_pictures + QStringLiteral("/a_sub"));
        QTRY_COMPARE(window->currentFolder(), m_pictures + QStringLiteral("/a_sub"));
        window->action(QStringLiteral("upfolder"))->trigger();
        QCOMPARE(window->currentFolder(), m_pictures);
    }

    void reloadShowsAFileMadeMeanwhile()
    {
        QTemporaryDir dir;
        auto window = makeWindow({});
        window->imageList()->setAutoRefresh(false);  // only the command may show it
        window->openFolder(dir.path());
        QTRY_COMPARE(window->currentFolder(), dir.path());
        QCOMPARE(window->imageList()->itemCount(), 0);
        writeImage(dir.filePath(QStringLiteral("new.png")), Qt::yellow);
        window->action(QStringLiteral("ReloadTree"))->trigger();
        QCOMPARE(window->imageList()->itemCount(), 1);
    }

    // A renamed picture gets its thumbnail back without F5, and the caption
    // edit selects the name without its extension.
    void renamedPictureKeepsItsThumbnail()
    {
        QTemporaryDir dir;
        writeImage(dir.filePath(QStringLiteral("before.png")), Qt::magenta);
        auto window = makeWindow({});
        window->show();
        window->openFolder(dir.path());
        QTRY_COMPARE(window->currentFolder(), dir.path());
        TThumView* cache = window->thumbnails();
        // The cache looks entries up by full path and gives a negative number for an unknown one.
        // The old entry must exist first, or the later check would not show that a thumbnail
        // survives renaming.
        QTRY_VERIFY(cache->FindEntry(dir.filePath(QStringLiteral("before.png")).toStdString()) >= 0);

        TFolderListView* list = window->imageList();
        list->selectItem(0);
        list->edit(list->model()->index(0, 0));
        auto* editor = list->findChild<QLineEdit*>();
        QVERIFY(editor);
        QTRY_COMPARE(editor->selectedText(), QStringLiteral("before"));
        // The editor sits below the cell, so the thumbnail stays in view.
        const std::optional<QRect> cell = list->iconRect(0);
        // No rectangle is possible, so this check has to precede the dereference in the next one.
        QVERIFY(cell);
        QVERIFY(!editor->geometry().intersects(*cell));
        editor->setText(QStringLiteral("after.png"));
        // Return commits the edit. The file is renamed first, then the cache has to hold an entry
        // under the new path without a reload command.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("after.png"))));
        QTRY_VERIFY(cache->FindEntry(dir.filePath(QStringLiteral("after.png")).toStdString()) >= 0);
    }

    // The conversion's folder dialog takes a folder typed as a new name: it is
    // made inside the folder shown; an existing folder is taken as it is.
    void folderDialogMakesATypedNewFolder()
    {
        QTemporaryDir dir;
        // The same name twice is intended: the first round creates the folder, the second meets it
        // already there, and both must be accepted with the same path.
        for (const QString& name : {QStringLiteral("made"), QStringLiteral("made")}) {
            TargetFolderDialog dialog(nullptr, QStringLiteral("target"), dir.path());
            dialog.selectFile(dir.filePath(name));
            // Calls the slot by name through the meta-object, which needs no access to it from
            // here. On the same thread the call is direct, so the result can be read on the next
            // line without showing the dialog.
            QMetaObject::invokeMethod(&dialog, "accept");
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.folder(), dir.filePath(name));
            QVERIFY(QFileInfo(dir.filePath(name)).isDir());
        }
    }

    void aboutBoxListsFormats()
    {
        auto window = makeWindow({});
        QString text;
        bool frameless = false;
        // The box is inspected here and never shown. Its text is copied because the dialog may not
        // outlive the call; if another dialog arrived, the cast would give null and the checks
        // below would fail.
        window->dialogRunner = [&](QDialog& dialog) {
            if (auto* box = qobject_cast<TAboutBox*>(&dialog)) {
                text = box->text();
                frameless = box->windowFlags() & Qt::FramelessWindowHint;
            }
        };
        window->action(QStringLiteral("Babout"))->trigger();
        QVERIFY(frameless);
        QVERIFY(text.contains(programVersion()));
        QVERIFY(text.contains(QStringLiteral("BMP, JPG, PNG, TGA, GIF, MNG, JNG, DDS")));
        QVERIFY(text.contains(QStringLiteral("24비트 컬러파일만을 생성합니다. (GIF는 당연 8비트)")));
        QVERIFY(text.contains(QStringLiteral("GIF의 투명은 지원하지 않습니다..")));
        QVERIFY(text.contains(QStringLiteral("JPG")));
    }
};

// Creates the QApplication that the widgets need and runs the slots in the order of their
// declaration. The class has Q_OBJECT in a source file, so the generated .moc has to be included
// after it.
QTEST_MAIN(MainWindowTest)
#include "vantelo_Main_test.moc"
