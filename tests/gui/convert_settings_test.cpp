// Settings dialog: the GIF code repair, the JPEG edit's keys, sizes of at
// least 64, the INI file it writes, and the main window taking the values over.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ThumViewEx.h"
#include "common/translate.h"
#include "dialogs/convert_settings.h"
#include "settings/catalogue.h"
#include "settings/settings_file.h"

using namespace vantelo;

namespace {

// A file that is missing or cannot be opened gives an empty string, so a search in the text then
// fails in the test instead of throwing here.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The dialog as the main window prepares it, shown.
std::unique_ptr<TConvertset> shownDialog(const Settings& settings, const std::filesystem::path& ini = {})
{
    // Path and values go in before show(), as the tests look at the state the user first sees. The
    // dialog is shown without exec(), so a test can drive the controls directly and click OK when
    // it likes. The caller owns it.
    auto dialog = std::make_unique<TConvertset>();
    dialog->setIniPath(ini);
    dialog->setValues(settings);
    dialog->show();
    return dialog;
}

}  // namespace

class ConvertSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // With no catalogue the program's texts stay Korean, which is what the label and title
    // comparisons below expect.
    void initTestCase() { setCatalogue(nullptr); }

    // The code holds the dither in its low byte and the reduction above it. A dither or reduction
    // the dialog does not accept is replaced by its default, 1 and 2, each on its own.
    void gifCodeRepairedWhenShown_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("dither");
        QTest::addColumn<int>("reduction");
        QTest::addColumn<int>("saved");
        // 7 has dither 7 and reduction 0, both replaced: 2 * 256 + 1 = 513.
        QTest::newRow("dither 7, reduction none") << 7 << 1 << 2 << 513;
        QTest::newRow("reduction none shows Windows256") << 0x003 << 3 << 2 << 0x203;
        // Only the dither is replaced. Reduction 7 is valid and stays, so 0x705 becomes 0x701.
        QTest::newRow("dither 5 with quantize") << 0x705 << 1 << 7 << 0x701;
        QTest::newRow("reduction 10") << 0xA04 << 4 << 2 << 0x204;
        // Everything above the low byte counts as the reduction: 0x109 is out of range and becomes
        // 2. Cutting it to one byte would have kept 9.
        QTest::newRow("higher bits") << 0x10902 << 2 << 2 << 0x202;
        QTest::newRow("palette, Burkes: kept") << 0x904 << 4 << 9 << 0x904;
        QTest::newRow("the default") << 513 << 1 << 2 << 513;
    }

    void gifCodeRepairedWhenShown()
    {
        QFETCH(int, stored);
        QFETCH(int, dither);
        QFETCH(int, reduction);
        QFETCH(int, saved);
        // The function is checked by itself first, then the dialog with the same code, so a
        // failure shows which of the two is wrong.
        QCOMPARE(repairedGifCode(stored), saved);
        QTemporaryDir dir;
        const std::filesystem::path ini = dir.filePath(QStringLiteral("v.ini")).toStdString();
        Settings settings = startSettings();
        settings.gifCode = stored;
        auto dialog = shownDialog(settings, ini);
        QCOMPARE(dialog->ditherList()->currentIndex(), dither);
        QCOMPARE(dialog->reductionList()->currentIndex(), reduction);
        dialog->okButton()->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // The repaired code is in the record and in the file although no list was touched: showing
        // the dialog and pressing OK is enough.
        QCOMPARE(dialog->values().gifCode, saved);
        // The line end belongs to the search; without it, 513 would also be found in a longer
        // number.
        QVERIFY(readText(ini).find("GIFDI=" + std::to_string(saved) + "\n") != std::string::npos);
    }

    // Starts from the default 513, which is 0x201. Each list may change only its own byte, so
    // dither 3 gives 0x203, and reduction 8 then gives 0x803 with the dither kept.
    void gifListsEditTheirByte()
    {
        auto dialog = shownDialog(startSettings());
        dialog->ditherList()->setCurrentIndex(3);
        QCOMPARE(dialog->values().gifCode, 0x203);
        dialog->reductionList()->setCurrentIndex(8);
        QCOMPARE(dialog->values().gifCode, 0x803);
    }

    // The bar starts at 80 in every row. The last column is where it must stand after the key, and
    // the edit and the label must show the same number.
    void jpegEditKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("position");
        QTest::newRow("150 Enter clamps") << "150" << int(Qt::Key_Return) << 100;
        QTest::newRow("0 Enter clamps") << "0" << int(Qt::Key_Enter) << 1;
        QTest::newRow("55 Enter") << "55" << int(Qt::Key_Return) << 55;
        QTest::newRow("letters Enter: the bar's position") << "abc" << int(Qt::Key_Return) << 80;
        // Esc drops the typed 42 and goes back to the bar, without closing the dialog.
        QTest::newRow("Esc: the bar's position") << "42" << int(Qt::Key_Escape) << 80;
    }

    void jpegEditKeys()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, position);
        auto dialog = shownDialog(startSettings());
        QCOMPARE(dialog->jpegBar()->value(), 80);
        TQualityEdit* edit = dialog->jpegEdit();
        edit->setFocus();
        // The edit keeps its text in an inner line edit, and only that one can tell what is
        // selected.
        auto* line = edit->findChild<QLineEdit*>();
        // The typed text must replace the old number, not be added to it.
        line->selectAll();
        QTest::keyClicks(edit, typed);
        // The edit takes any text while typing, even "abc" or 150; it is put right only by the key
        // that follows.
        QCOMPARE(edit->text(), typed);
        QTest::keyClick(edit, Qt::Key(key));
        QVERIFY(dialog->isVisible());  // consumed: neither OK nor Cancel
        QCOMPARE(dialog->jpegBar()->value(), position);
        QCOMPARE(edit->text(), QString::number(position));
        // The number is left selected, so that typing again replaces it.
        QCOMPARE(line->selectedText(), QString::number(position));
        QCOMPARE(dialog->values().jpegQuality, position);
        QCOMPARE(dialog->jpegLabel()->text(), QStringLiteral("화질: %1").arg(position));
    }

    // Leaving the field takes the typed number over just as Enter does.
    void jpegEditLeavingMovesTheBar()
    {
        auto dialog = shownDialog(startSettings());
        dialog->activateWindow();
        // Focus changes reach a widget only in the active window, so without this wait the
        // setFocus() calls below might have no effect.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        TQualityEdit* edit = dialog->jpegEdit();
        edit->setFocus();
        edit->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(edit, QStringLiteral("42"));
        // Moving the focus to another field is the step under test; no key ends the input here.
        dialog->widthEdit()->setFocus();
        QCOMPARE(dialog->jpegBar()->value(), 42);
        QCOMPARE(dialog->values().jpegQuality, 42);
        // An arrow steps from the typed number.
        edit->stepBy(1);
        QCOMPARE(dialog->jpegBar()->value(), 43);
    }

    // A stored value above the range is cut as soon as it is shown, in the bar, the edit and the
    // record alike, without an OK.
    void qualityAbove100IsShownAs100()
    {
        Settings settings = startSettings();
        settings.jpegQuality = 250;
        auto dialog = shownDialog(settings);
        QCOMPARE(dialog->jpegBar()->value(), 100);
        QCOMPARE(dialog->jpegEdit()->text(), QStringLiteral("100"));
        QCOMPARE(dialog->values().jpegQuality, 100);
    }

    // One size below the minimum and one above it: 30 is raised to 64, while 200 must pass
    // unchanged. Both the record and the file are checked.
    void smallSizesStoreAs64()
    {
        QTemporaryDir dir;
        const std::filesystem::path ini = dir.filePath(QStringLiteral("v.ini")).toStdString();
        auto dialog = shownDialog(startSettings(), ini);
        dialog->widthEdit()->setValue(30);
        dialog->heightEdit()->setValue(200);
        dialog->okButton()->click();
        QCOMPARE(dialog->values().thumbWidth, 64);
        QCOMPARE(dialog->values().thumbHeight, 200);
        const std::string text = readText(ini);
        QVERIFY(text.find("SIZEX=64\n") != std::string::npos);
        QVERIFY(text.find("SIZEY=200\n") != std::string::npos);
    }

    // The dialog's keys in their order, the rest of the file as it was.
    void okWritesTheKeysInOrderAndKeepsTheRest()
    {
        QTemporaryDir dir;
        const std::filesystem::path ini = dir.filePath(QStringLiteral("v.ini")).toStdString();
        // Holds everything that must survive: a comment, a foreign section, keys of the same
        // section that the dialog does not write, and a section that follows.
        std::ofstream(ini) << "; mine\n[OTHER]\nkeep=1\n[CONFIG]\nLASTPATH=/srv/photos\nFOLDERREADONLY=0\n"
                              "[FORMDISP]\nShowCmd=1\n";
        Settings settings = startSettings();
        // Starts from the defaults and takes over what the file contains, so the record has the
        // stored last folder as well.
        loadSettings(ini, settings);
        auto dialog = shownDialog(settings, ini);
        // The values set from here on differ from the defaults, so that a key left at its default
        // shows up in the list below.
        dialog->pngBar()->setValue(9);
        dialog->viewSamplingList()->setCurrentIndex(4);
        dialog->workSamplingList()->setCurrentIndex(2);
        dialog->tiffList()->setCurrentIndex(3);
        dialog->losslessBox()->setChecked(true);
        dialog->folderDragBox()->setChecked(true);
        dialog->exifOrientBox()->setChecked(false);
        dialog->autoOrientBox()->setChecked(false);
        dialog->backColourBox()->pick(QColor(0x10, 0x20, 0x30));
        dialog->okButton()->click();

        const std::string text = readText(ini);
        // The order of this list is the order expected in the file. BKGCL is the picked colour
        // with blue in the highest byte: 0x302010 = 3153936.
        const char* keys[] = {"JPEGQ=80", "GIFDI=513", "TIFFC=3", "OVERWRITE=1", "SELCL=-16777203",
                              "BKGCL=3153936", "SIZEX=94", "SIZEY=94", "EXIF=1", "EXIFPHOTO=1",
                              "USEEXIMAGE=0", "FILEICON=0", "MAXIMAGE=200", "SAMPLEMODE=4", "SAMPLEMODEW=2",
                              "J2KLOSSLESS=1", "PNGLVL=9", "J2KQUALITY=80", "FOLDERDRAG=1", "EXIFORIENT=0",
                              "AUTOORIENT=0"};
        // The two keys that were there before must still stand together and unchanged. Their
        // position is the starting point for the order check.
        std::size_t at = text.find("LASTPATH=/srv/photos\nFOLDERREADONLY=0\n");
        QVERIFY(at != std::string::npos);
        // Each key is searched as a whole line from the start of the text and must lie behind the
        // one before it, so a missing key, a wrong value and a wrong order all fail, with the key
        // in the message.
        for (const char* key : keys) {
            const std::size_t next = text.find(std::string("\n") + key + "\n");
            QVERIFY2(next != std::string::npos && next > at, key);
            at = next;
        }
        QVERIFY(text.starts_with("; mine\n[OTHER]\nkeep=1\n[CONFIG]\n"));
        QVERIFY(text.find("[FORMDISP]\nShowCmd=1\n") != std::string::npos);
        // Reading the file into fresh defaults must give exactly the dialog's record, which shows
        // that nothing is lost between writing and loading.
        Settings back = startSettings();
        loadSettings(ini, back);
        QCOMPARE(back, dialog->values());
    }

    void firstOkCreatesTheFile()
    {
        QTemporaryDir dir;
        // The folder "sub" does not exist either, so OK has to create it along with the file.
        const std::filesystem::path ini = dir.filePath(QStringLiteral("sub/v.ini")).toStdString();
        auto dialog = shownDialog(startSettings(), ini);
        dialog->okButton()->click();
        QVERIFY(std::filesystem::exists(ini));
        QVERIFY(readText(ini).find("PNGLVL=0\n") != std::string::npos);
        // The dialog writes only its own keys; the last folder is not one of them and must not
        // appear in a new file.
        QVERIFY(readText(ini).find("LASTPATH") == std::string::npos);
    }

    void writeFailureIsSilentAndTheValuesStillApply()
    {
        QTemporaryDir dir;
        // An ordinary file takes the place of a folder. No path below it can be created, so the
        // write fails whatever rights the user has.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        std::ofstream(blocker.toStdString()) << "x";
        const std::filesystem::path ini = (blocker + QStringLiteral("/v.ini")).toStdString();  // under a file
        TFrmMain window(ini, {});
        // The window hands its dialog to this function instead of running it modally, so the test
        // can act as the user. The cast holds because optionset() opens the settings dialog.
        window.dialogRunner = [](QDialog& d) {
            auto& dialog = static_cast<TConvertset&>(d);
            dialog.show();
            dialog.pngBar()->setValue(7);
            dialog.okButton()->click();
        };
        window.optionset();
        // The new level counts for the session although it could not be stored.
        QCOMPARE(window.settings().pngLevel, 7);
        QVERIFY(!std::filesystem::exists(ini));
    }

    // Uses values other than the defaults where it can, so that a control that was never filled in
    // is noticed.
    void controlsShowTheRecord()
    {
        Settings settings = startSettings();
        settings.maxImage = 12345;
        settings.sampleMode = 5;
        settings.fileIcon = true;
        settings.j2kQuality = 0;  // a new user's value: the codec writes 80
        auto dialog = shownDialog(settings);
        QCOMPARE(dialog->maxImageLabel()->text(), QStringLiteral("12345"));
        QCOMPARE(dialog->viewSamplingList()->currentText(), QStringLiteral("Spline"));
        QCOMPARE(dialog->workSamplingList()->currentText(), QStringLiteral("Linear"));
        QVERIFY(dialog->fileIconBox()->isChecked());
        // This box is there but cannot be used, and it stays unchecked.
        QVERIFY(!dialog->saveThumbnailBox()->isEnabled());
        QVERIFY(!dialog->saveThumbnailBox()->isChecked());
        QCOMPARE(dialog->j2kBar()->value(), 80);
        QCOMPARE(dialog->values().j2kQuality, 0);  // unchanged until the bar is moved
        // The designed size, or more where the texts need it: nothing is cut.
        QCOMPARE(dialog->size(),
                 QSize(TConvertset::kWidth, TConvertset::kHeight).expandedTo(dialog->minimumSizeHint()));
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog->ditherList()->itemText(1), QStringLiteral("FloydSteinBerg(기본값)"));
    }

    // The upright check boxes, last of the "기타 설정" group: EXIFORIENT, then
    // AUTOORIENT; both on for a new user.
    void uprightBoxesShowTheSettings()
    {
        Settings settings = startSettings();
        auto dialog = shownDialog(settings);
        QCheckBox* box = dialog->exifOrientBox();
        QCheckBox* converting = dialog->autoOrientBox();
        QVERIFY(box->isChecked());
        QVERIFY(converting->isChecked());
        QCOMPARE(box->text(), QStringLiteral("EXIF 방향대로 사진 세워 보기"));
        QCOMPARE(converting->text(), QStringLiteral("변환할 때 EXIF 방향대로 사진 세우기"));
        // The cast gives null if the box is not placed directly in a group, and the check after it
        // stops the test before the pointer is used.
        auto* group = qobject_cast<QGroupBox*>(box->parentWidget());
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral(" 기타 설정 "));
        QCOMPARE(dialog->folderDragBox()->parentWidget(), group);
        QCOMPARE(converting->parentWidget(), group);
        // Positions are compared within the same parent, which the checks above have made sure of.
        QVERIFY(box->geometry().top() > dialog->folderDragBox()->geometry().top());
        QVERIFY(converting->geometry().top() > box->geometry().top());
        QVERIFY(group->rect().contains(box->geometry()));
        QVERIFY(group->rect().contains(converting->geometry()));
        // values() follows the boxes at once, without OK. Turning off the first must leave the
        // second on, so the two cannot be wired to the same setting.
        box->setChecked(false);
        QVERIFY(!dialog->values().exifOrient);
        QVERIFY(dialog->values().autoOrient);
        converting->setChecked(false);
        QVERIFY(!dialog->values().autoOrient);

        settings.exifOrient = false;
        settings.autoOrient = false;
        // Each dialog is a temporary that lives to the end of the statement. This is the other
        // direction, from the record to the boxes.
        QVERIFY(!shownDialog(settings)->exifOrientBox()->isChecked());
        QVERIFY(!shownDialog(settings)->autoOrientBox()->isChecked());
    }

    // A photo's thumbnail lies upright while EXIFORIENT is on; turned off in
    // the dialog, the cells show it as stored (the desktop cache's upright
    // thumbnail is not used for them).
    void uprightSettingTurnsTheThumbnails()
    {
        QTemporaryDir dir;
        const QString pictures = dir.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(pictures));
        const QString photo = pictures + QStringLiteral("/phone.jpg");
        QVERIFY(QFile::copy(QStringLiteral(VANTELO_FIXTURES "/photo/orient_6.jpg"), photo));
        // Set before the window is created, so that thumbnails are looked up and stored in the
        // temporary folder and not in the user's own cache.
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
        TFrmMain window(dir.filePath(QStringLiteral("v.ini")).toStdString(), {pictures});
        window.resize(800, 600);
        window.show();
        // The folder is opened and the thumbnails are made while events are processed, so these
        // checks are repeated until they hold or time out.
        QTRY_COMPARE(window.currentFolder(), pictures);
        const std::string path = photo.toStdString();
        QTRY_VERIFY(!window.thumbnails()->entryImage(path).isNull());
        // The upright 32x16 picture lies wide in its cell with red at its
        // top-left; stored, it stands tall with green there.
        const QRgb background = window.thumbnails()->BackColour().rgb();
        // Finds the picture within its cell as the smallest rectangle around all pixels that
        // differ from the background. An empty QRect joined with a pixel gives just that pixel, so
        // no special start is needed.
        const auto picture = [background](const QImage& cell) {
            QRect box;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    if (cell.pixel(x, y) != background)
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        // Samples a point a quarter of the way in, well inside the coloured corner, because
        // scaling and JPEG compression blur the colours near the edges.
        const auto topLeftQuadrant = [](const QImage& cell, const QRect& box) {
            return cell.pixel(box.left() + box.width() / 4, box.top() + box.height() / 4);
        };
        QImage cell = window.thumbnails()->entryImage(path);
        QRect box = picture(cell);
        QVERIFY(box.width() > box.height());
        QRgb corner = topLeftQuadrant(cell, box);
        // Limits instead of exact values, since JPEG does not keep pure colours.
        QVERIFY2(qRed(corner) > 200 && qGreen(corner) < 60, "upright: red top-left");

        window.dialogRunner = [](QDialog& d) {
            auto& dialog = static_cast<TConvertset&>(d);
            dialog.show();
            dialog.exifOrientBox()->setChecked(false);
            dialog.okButton()->click();
        };
        // Goes through the menu action, so the path from the command to the new thumbnails is
        // covered as a whole.
        window.action(QStringLiteral("optionset"))->trigger();
        QVERIFY(!window.settings().exifOrient);
        // An image left from before would pass this wait too; the checks for a tall picture and a
        // green corner are what tell the new one from it.
        QTRY_VERIFY(!window.thumbnails()->entryImage(path).isNull());
        cell = window.thumbnails()->entryImage(path);
        box = picture(cell);
        QVERIFY(box.height() > box.width());
        corner = topLeftQuadrant(cell, box);
        QVERIFY2(qGreen(corner) > 200 && qRed(corner) < 60, "as stored: green top-left");
        qunsetenv("XDG_CACHE_HOME");
    }

    // The colour dialog behind the colour boxes speaks Korean with the program.
    void qtDialogsSpeakKorean()
    {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_ko.qm")))
            QSKIP("Qt's Korean translations are not installed (qt6-translations-l10n)");
        const QString english = QStringLiteral("&Basic colors");
        // Without a translator the source text comes back. Checking this first shows that the
        // Korean below comes from installQtTranslations().
        QCOMPARE(QCoreApplication::translate("QColorDialog", "&Basic colors"), english);
        installQtTranslations(true);
        QCOMPARE(QCoreApplication::translate("QColorDialog", "&Basic colors"), QStringLiteral("기본 색상(&B)"));
    }

    // F12 in the main window: Cancel changes nothing, OK writes the file and
    // applies the values, the thumbnails are made anew in the new size.
    void mainWindowTakesTheValuesOver()
    {
        QTemporaryDir dir;
        const QString pictures = dir.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(pictures));
        // Twice as wide as high, so it cannot fill the cell and leaves some background visible for
        // the colour check at the end.
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(pictures + QStringLiteral("/wide.png")));
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
        const std::filesystem::path ini = dir.filePath(QStringLiteral("v.ini")).toStdString();

        TFrmMain window(ini, {pictures});
        window.resize(800, 600);
        window.show();
        QTRY_COMPARE(window.currentFolder(), pictures);
        const std::string wide = (pictures + QStringLiteral("/wide.png")).toStdString();
        QTRY_VERIFY(!window.thumbnails()->entryImage(wide).isNull());
        // 94 is the default thumbnail width, the starting point for the change to 150.
        QCOMPARE(window.thumbnails()->entryImage(wide).width(), 94);

        // Cancel after changes: record, cache and file untouched.
        const Settings before = window.settings();
        window.dialogRunner = [](QDialog& d) {
            auto& dialog = static_cast<TConvertset&>(d);
            dialog.show();
            dialog.pngBar()->setValue(9);
            dialog.widthEdit()->setValue(150);
            dialog.cancelButton()->click();
        };
        window.action(QStringLiteral("optionset"))->trigger();
        QCOMPARE(window.settings(), before);
        // No file existed before, so Cancel must not have created one either.
        QVERIFY(!std::filesystem::exists(ini));
        // The picture still has its entry, the first one, so Cancel did not empty the thumbnail
        // list.
        QCOMPARE(window.thumbnails()->FindEntry(wide), 0);

        window.dialogRunner = [](QDialog& d) {
            auto& dialog = static_cast<TConvertset&>(d);
            dialog.show();
            dialog.pngBar()->setValue(6);
            dialog.widthEdit()->setValue(150);
            dialog.heightEdit()->setValue(120);
            dialog.backColourBox()->pick(QColor(0, 0x80, 0));
            dialog.folderDragBox()->setChecked(true);
            dialog.exifBox()->setChecked(true);
            dialog.okButton()->click();
        };
        window.action(QStringLiteral("optionset"))->trigger();
        QCOMPARE(window.settings().pngLevel, 6);
        QCOMPARE(window.settings().thumbWidth, 150);
        QVERIFY(window.settings().exif);
        // The last folder is not edited in the dialog, so taking over its values must keep the
        // folder the window has open.
        QCOMPARE(window.settings().lastPath, pictures.toStdString());
        QCOMPARE(window.thumbnails()->BackColour(), QColor(0, 0x80, 0));
        QCOMPARE(window.thumbnails()->ThumbWidth(), 150);
        QCOMPARE(window.imageList()->cellSize(), QSize(150, 120));
        // A checked box means that folders can no longer be dragged, so the tree has to report the
        // opposite of the setting.
        QVERIFY(!window.folderTree()->itemsDraggable());
        QVERIFY(std::filesystem::exists(ini));
        // Every cell is made anew, in the new size.
        QTRY_COMPARE(window.thumbnails()->entryImage(wide).width(), 150);
        // A 2:1 picture in a 150x120 cell is at most 75 high, so the corner shows background, and
        // it must already have the new colour.
        QCOMPARE(QColor(window.thumbnails()->entryImage(wide).pixel(0, 0)), QColor(0, 0x80, 0));
        window.close();
    }
};

QTEST_MAIN(ConvertSettingsTest)
#include "convert_settings_test.moc"
