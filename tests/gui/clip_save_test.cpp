// Capture and crop window: polling the clipboard, the selection drawn with the
// mouse, unique names, the written pixels and depth, and its failures.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "imagefiles/vanteloImaging.h"
#include "settings/catalogue.h"
#include "tools/clip_save.h"
#include "test_images.h"

using namespace vantelo;

namespace {

// Pixels coded by position, so a misplaced copy tells where it came from.
QImage positional(int width, int height)
{
    // Values repeat every 256 pixels: (300, 10) gets the colour (44, 10, 54), the same as (44,
    // 10). A copy displaced by exactly 256 pixels in x or y would therefore go unnoticed.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

// The event is delivered with sendEvent, so the widget's handler has finished when this returns
// and a test can check the result on the next line. sendEvent takes no ownership, which is why the
// event can live on the stack.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {})
{
    // Qt reports a move with no causing button, while the held buttons still include the left one.
    // On release it is the other way round: the left button caused the event but is no longer
    // held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// A drag over the picture area between two picture points.
void drag(TClipPictureArea* area, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {})
{
    // Both ends are converted before the press, using the scale in force at that moment. Callers
    // can thus give picture pixels even when the picture is shown reduced.
    const QPointF a = area->toArea(from), b = area->toArea(to);
    mouse(area, QEvent::MouseButtonPress, a, modifiers);
    // The moves go from a standstill at the press point through the midpoint to the end, so the
    // handler sees intermediate positions as in a real drag, not one jump.
    mouse(area, QEvent::MouseMove, a, modifiers);
    mouse(area, QEvent::MouseMove, (a + b) / 2, modifiers);
    mouse(area, QEvent::MouseMove, b, modifiers);
    mouse(area, QEvent::MouseButtonRelease, b, modifiers);
}

// Kept on the heap by openWindow because the dialog's reporter holds the address of messages.
// Moving or copying the struct itself would leave that address pointing at the wrong object.
struct Window {
    std::unique_ptr<TClipSave> dialog;
    QStringList messages;
};

// An empty source opens the clipboard capture mode; a path opens the crop mode on that file. The
// format argument 3 leads to formatButtons()[2], labelled PNG, being checked. Nothing is loaded by
// the tests until they call Timer1Timer or let the timer fire.
std::unique_ptr<Window> openWindow(const QString& folder, const QString& source = {}, int jpegQuality = 80)
{
    auto w = std::make_unique<Window>();
    w->dialog = std::make_unique<TClipSave>(nullptr, folder, 3, source);
    w->dialog->setSaveSettings(test::withJpegQuality(jpegQuality));
    // Failure texts are collected in the list instead of being shown, so no message box can block
    // the run.
    w->dialog->messageReporter = [m = &w->messages](const QString& text) { *m << text; };
    w->dialog->show();
    return w;
}

// The PNG header's bit depth and colour type.
std::pair<int, int> pngDepth(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type, then width and height at 4 bytes each. That puts the bit depth at offset 24 and the
    // colour type at 25, so 26 bytes are enough. A shorter or unreadable file gives (-1, -1),
    // which matches no real header.
    const QByteArray head = f.read(26);
    return head.size() < 26 ? std::pair{-1, -1} : std::pair{int(quint8(head[24])), int(quint8(head[25]))};
}

}  // namespace

// The tests call Timer1Timer directly to poll at a chosen moment instead of waiting a second.
// Every test has its own temporary folder, declared before the window so that it outlives it.
class ClipSaveTest : public QObject {
    Q_OBJECT

private slots:
    // The tests compare labels and messages with Korean literals, so no translation catalogue may
    // be in force.
    void initTestCase() { setCatalogue(nullptr); }
    // The clipboard is shared by all tests in the process. This runs before each test and each
    // data row, so a bitmap left by one cannot satisfy the next one's poll.
    void init() { QGuiApplication::clipboard()->clear(); }

    void captureWaitsForABitmap()
    {
        QTemporaryDir dir;
        auto w = openWindow(dir.path());
        TClipSave& d = *w->dialog;
        QCOMPARE(d.windowTitle(), QStringLiteral("클립보드 캡쳐"));
        QVERIFY(d.pollTimer()->isActive());
        QCOMPARE(d.pollTimer()->interval(), 1000);
        QCOMPARE(d.sizeLabel()->text(), QStringLiteral("0000x0000"));
        // Before a picture arrives there is already a 40 x 40 frame, although the size label still
        // shows zeros.
        QCOMPARE(d.selection(), QRect(0, 0, 40, 40));
        QVERIFY(d.formatButtons()[2]->isChecked());
        QCOMPARE(d.formatButtons()[2]->text(), QStringLiteral("PNG"));
        d.Timer1Timer();
        QCOMPARE(d.statusLabel()->text(), QStringLiteral("비트맵없음"));
        QVERIFY(!d.okButton()->isEnabled());
        // A poll that finds no bitmap leaves the timer running; the successful poll below stops
        // it.
        QVERIFY(d.pollTimer()->isActive());

        QGuiApplication::clipboard()->setImage(positional(320, 200));
        d.Timer1Timer();
        QCOMPARE(d.statusLabel()->text(), QString());
        QCOMPARE(d.selection(), QRect(0, 0, 320, 200));
        QCOMPARE(d.sizeLabel()->text(), QStringLiteral("320x200"));
        QVERIFY(!d.pollTimer()->isActive());
        QVERIFY(d.okButton()->isEnabled());
        // "다시" polls again and takes the clipboard's current bitmap.
        QGuiApplication::clipboard()->setImage(positional(50, 30));
        d.againButton()->click();
        QVERIFY(d.pollTimer()->isActive());
        // The click only restarts polling here, so the new size shows up once the 1000 ms timer
        // fires. QTRY_COMPARE runs the event loop meanwhile, which a plain comparison would not
        // do.
        QTRY_COMPARE(d.selection(), QRect(0, 0, 50, 30));  // within the next second
        QVERIFY(!d.pollTimer()->isActive());
    }

    void captureWritesUniqueNames()
    {
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(64, 48));
        // Both rounds save into the same folder. The first takes index 0; the second finds that
        // name in use and must move on to 1 without overwriting.
        for (const char* expected : {"ClipBoard[0].png", "ClipBoard[1].png"}) {
            auto w = openWindow(dir.path());
            w->dialog->Timer1Timer();
            w->dialog->okButton()->click();
            QVERIFY(!w->dialog->isVisible());
            QCOMPARE(w->dialog->savedPath(), dir.filePath(QString::fromLatin1(expected)));
            QVERIFY(w->messages.isEmpty());
        }
        // entryList sorts by name, so the order is fixed, and comparing the whole list also rules
        // out stray extra files.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"ClipBoard[0].png", "ClipBoard[1].png"}));
        const QImage back(dir.filePath(QStringLiteral("ClipBoard[1].png")));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), positional(64, 48));
    }

    // Dragging from picture pixel (10, 10) to (110, 60) selects 100 x 50; BMP
    // writes exactly those pixels.
    void dragSelectsAndOkWritesTheSelection()
    {
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(320, 200));
        auto w = openWindow(dir.path());
        TClipSave& d = *w->dialog;
        d.Timer1Timer();
        drag(d.pictureArea(), QPointF(110, 60), QPointF(10, 10));  // drawn backwards: normalised
        // The selection is 110 - 10 = 100 wide and 60 - 10 = 50 high, so the end point is
        // exclusive: columns 10 to 109 and rows 10 to 59.
        QCOMPARE(d.selection(), QRect(10, 10, 100, 50));
        QCOMPARE(d.sizeLabel()->text(), QStringLiteral("100x50"));
        d.formatButtons()[4]->click();  // BMP
        QCOMPARE(d.chosenExtension(), QStringLiteral(".bmp"));
        d.okButton()->click();
        const QImage back(dir.filePath(QStringLiteral("ClipBoard[0].bmp")));
        QCOMPARE(back.size(), QSize(100, 50));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), positional(320, 200).copy(10, 10, 100, 50));
    }

    void selectionIsClampedOnRelease_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRect>("expected");
        // The picture is 320 x 200. The right edge 400 is cut to 320 and the bottom 260 to 200,
        // leaving 320 - 300 = 20 by 200 - 150 = 50.
        QTest::newRow("past the bottom right") << QPointF(300, 150) << QPointF(400, 260) << QRect(300, 150, 20, 50);
        QTest::newRow("past the top left") << QPointF(30, 20) << QPointF(-50, -40) << QRect(0, 0, 30, 20);
        // Edges are clamped one by one: x 340 and 360 both become 320, giving width 0, while y
        // keeps its 20 rows. The result is an empty rectangle at x 320, not a reset to the whole
        // picture.
        QTest::newRow("wholly outside") << QPointF(340, 10) << QPointF(360, 30) << QRect(320, 10, 0, 20);
        QTest::newRow("inside: kept") << QPointF(5, 6) << QPointF(7, 9) << QRect(5, 6, 2, 3);
    }

    void selectionIsClampedOnRelease()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(QRect, expected);
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(320, 200));
        auto w = openWindow(dir.path());
        w->dialog->Timer1Timer();
        drag(w->dialog->pictureArea(), from, to);
        QCOMPARE(w->dialog->selection(), expected);
        QCOMPARE(w->dialog->sizeLabel()->text(), QStringLiteral("%1x%2").arg(expected.width()).arg(expected.height()));
    }

    void shiftMovesInsteadOfDrawing()
    {
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(320, 200));
        auto w = openWindow(dir.path());
        TClipSave& d = *w->dialog;
        d.Timer1Timer();
        drag(d.pictureArea(), QPointF(10, 10), QPointF(110, 60));
        // The press at (50, 30) lies inside the selection, which spans x 10 to 110 and y 10 to 60.
        // Its size stays the same and its origin becomes (10 + 20, 10 + 10).
        drag(d.pictureArea(), QPointF(50, 30), QPointF(70, 40), Qt::ShiftModifier);  // moves by (20, 10)
        QCOMPARE(d.selection(), QRect(30, 20, 100, 50));
        drag(d.pictureArea(), QPointF(200, 150), QPointF(250, 190), Qt::ShiftModifier);  // outside: nothing
        QCOMPARE(d.selection(), QRect(30, 20, 100, 50));
        // The selection (30, 20, 100, 50) has its corner at (130, 70), where this drag starts
        // without Shift. The top left stays put, so the new size is 160 - 30 = 130 by 90 - 20 =
        // 70.
        drag(d.pictureArea(), QPointF(130, 70), QPointF(160, 90));  // the bottom-right handle resizes
        QCOMPARE(d.selection(), QRect(30, 20, 130, 70));
    }

    void largePictureIsFittedAndCheckerboardBehind()
    {
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(4000, 100));
        auto w = openWindow(dir.path());
        TClipPictureArea* area = w->dialog->pictureArea();
        // Grabbed before the first poll, so the background is visible with no picture over it. The
        // sample points are 16 pixels apart, and one such step in x or y must change the colour.
        const QImage empty = area->grab().toImage();
        // Away from the 40 x 40 frame's lines and handles.
        QCOMPARE(empty.pixel(8, 8), TClipPictureArea::kDarkSquare);
        QCOMPARE(empty.pixel(24, 8), TClipPictureArea::kLightSquare);
        QCOMPARE(empty.pixel(24, 24), TClipPictureArea::kDarkSquare);
        QCOMPARE(empty.pixel(8, 24), TClipPictureArea::kLightSquare);
        w->dialog->Timer1Timer();
        QVERIFY(area->scale() < 1);
        const QImage shown = area->shownPicture();
        // At 4000 x 100 the width is the limiting side, so the reduced picture fills the area's
        // full width.
        QCOMPARE(shown.width(), area->width());
        QCOMPARE(area->pictureRect().size().toSize(), shown.size());
        // Selected in picture pixels whatever the scale.
        QCOMPARE(w->dialog->selection(), QRect(0, 0, 4000, 100));
    }

    void captureLosingItsBitmapWritesNothing()
    {
        QTemporaryDir dir;
        QGuiApplication::clipboard()->setImage(positional(30, 20));
        auto w = openWindow(dir.path());
        w->dialog->Timer1Timer();
        // The poll has already accepted the bitmap and enabled OK. Emptying the clipboard between
        // poll and OK must lead to no file, not to the earlier picture being saved.
        QGuiApplication::clipboard()->clear();
        w->dialog->okButton()->click();
        QVERIFY(w->dialog->savedPath().isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void writeFailureIsShown()
    {
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(gone));
        QGuiApplication::clipboard()->setImage(positional(30, 20));
        auto w = openWindow(gone);
        w->dialog->Timer1Timer();
        // The folder exists while the window opens and polls, and goes away just before OK, so the
        // write is the step that fails.
        QVERIFY(QDir(gone).removeRecursively());
        w->dialog->okButton()->click();
        QCOMPARE(w->messages.size(), 1);
        QVERIFY(w->messages[0].startsWith(QStringLiteral("파일을 저장할 수 없습니다.\n")));
        // Something must follow the fixed first line, so the user gets more than the bare
        // statement that saving failed.
        QVERIFY(w->messages[0].size() > QStringLiteral("파일을 저장할 수 없습니다.\n").size());
        QVERIFY(!w->dialog->isVisible());
    }

    // Crop mode keeps the source's bit depth: an 8-bit indexed PNG stays 8-bit.
    void cropKeepsEightBitDepth()
    {
        QTemporaryDir dir;
        QImage indexed = positional(40, 30).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        QVERIFY(indexed.colorCount() > 2 && indexed.colorCount() <= 256);
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(indexed.save(photo));
        // Checks the source itself first: 8 bits per pixel with colour type 3, a palette. Without
        // this, the same check on the cropped file would not prove that the depth was kept.
        QCOMPARE(pngDepth(photo), std::make_pair(8, 3));
        auto w = openWindow(dir.path(), photo);
        TClipSave& d = *w->dialog;
        QCOMPARE(d.windowTitle(), QStringLiteral("잘라내기"));
        d.Timer1Timer();
        QCOMPARE(d.sourceBitDepth(), 8);
        drag(d.pictureArea(), QPointF(5, 5), QPointF(25, 15));
        d.okButton()->click();
        QCOMPARE(d.savedPath(), dir.filePath(QStringLiteral("photo[0].png")));
        QCOMPARE(pngDepth(d.savedPath()), std::make_pair(8, 3));
        // Both sides are expanded to RGB32, so the comparison is of visible colours and does not
        // depend on palette order. The drag gives 25 - 5 = 20 by 15 - 5 = 10.
        QCOMPARE(QImage(d.savedPath()).convertToFormat(QImage::Format_RGB32),
                 indexed.convertToFormat(QImage::Format_RGB32).copy(5, 5, 20, 10));
    }

    // A tagged photo is cut as the program shows it: upright by default.
    void cropShowsPhotosAsTheProgramDoes()
    {
        QTemporaryDir dir;
        const QString photo = QStringLiteral(VANTELO_FIXTURES "/photo/orient_6.jpg");  // 16 x 32 stored
        for (const bool upright : {true, false}) {
            // Built directly because openWindow has no parameter for the display option. The first
            // poll selects the whole picture, so the selection's size reveals whether the photo
            // was turned.
            TClipSave d(nullptr, dir.path(), 3, photo, PhotoDisplay{upright});
            d.Timer1Timer();
            const QRect all = d.selection();
            QCOMPARE(all.size(), upright ? QSize(32, 16) : QSize(16, 32));
        }
    }

    void cropAsJpegUsesTheQualitySetting()
    {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        QImage noisy(200, 150, QImage::Format_RGB32);
        // Neighbouring pixels differ strongly, which makes the JPEG size depend heavily on
        // quality; a smooth picture could give two sizes too close to tell apart.
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x)
                noisy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
        QVERIFY(noisy.save(photo, "JPG", 95));
        qint64 sizes[2] = {};
        int i = 0;
        for (int quality : {10, 95}) {
            auto w = openWindow(dir.path(), photo, quality);
            w->dialog->Timer1Timer();
            w->dialog->formatButtons()[0]->click();  // JPG
            w->dialog->okButton()->click();
            // The counter serves as both the expected name index and the slot in sizes: quality 10
            // writes photo[0].jpg into slot 0, quality 95 writes photo[1].jpg into slot 1.
            QCOMPARE(w->dialog->savedPath(), dir.filePath(QStringLiteral("photo[%1].jpg").arg(i)));
            sizes[i++] = QFileInfo(w->dialog->savedPath()).size();
        }
        // Quality 10 must come out at less than half the size of quality 95, a margin wide enough
        // not to depend on exact encoder output.
        QVERIFY2(sizes[0] * 2 < sizes[1], qPrintable(QStringLiteral("%1 vs %2").arg(sizes[0]).arg(sizes[1])));
    }

    void cropOfAnUnreadableFileSaysSo()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The PNG signature is intact and the rest is junk, so the failure comes from decoding and
        // not from an unknown file type.
        f.write("\x89PNG\r\n\x1a\nnot really");
        f.close();
        auto w = openWindow(dir.path(), broken);
        w->dialog->Timer1Timer();
        QCOMPARE(w->messages, QStringList{QStringLiteral("이미지 파일을 로드할 수 없습니다.")});
        QVERIFY(!w->dialog->okButton()->isEnabled());
        // Unlike an empty clipboard, a bad file ends the polling, so the message is not repeated
        // every second.
        QVERIFY(!w->dialog->pollTimer()->isActive());
    }

    // From the main window: the crop of the selected file appears in the list.
    void cropFromTheMainWindowShowsTheNewFile()
    {
        QTemporaryDir dir;
        // Set before the main window is created, so that cache files go to the temporary folder.
        // The pictures get a subfolder of their own, which keeps the cache out of the listed
        // folder.
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
        const QString folder = dir.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(positional(30, 20).save(folder + QStringLiteral("/photo.png")));
        TFrmMain window({}, {});
        window.imageList()->setAutoRefresh(false);  // only the command may show it
        // Takes the place of running the dialog modally, which would block the test. It polls and
        // presses OK at once, so the dialog is finished when the runner returns.
        window.dialogRunner = [](QDialog& dialog) {
            if (auto* clip = qobject_cast<TClipSave*>(&dialog)) {
                clip->show();
                clip->Timer1Timer();
                clip->okButton()->click();
            }
        };
        window.openFolder(folder);
        QTRY_COMPARE(window.currentFolder(), folder);
        QCOMPARE(window.imageList()->itemCount(), 1);
        QVERIFY(window.action(QStringLiteral("makeClipImg"))->isEnabled());
        QAction* crop = window.action(QStringLiteral("CropImage"));
        QVERIFY(crop->isEnabled());
        window.imageList()->selectItem(0);
        crop->trigger();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/photo[0].png")));
        // Checked without waiting: automatic refresh is off, so the command itself must have added
        // the new file to the list by the time trigger returns.
        QCOMPARE(window.imageList()->itemCount(), 2);
    }
};

// Creates the QApplication that the widgets and clipboard need, then runs the private slots. The
// moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(ClipSaveTest)
#include "clip_save_test.moc"
