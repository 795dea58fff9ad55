// Tests of the picture viewer window and the slide show: stepping over
// folders, the show's timing rule and its end, layout fitted and at size,
// gamma, wheel and edge scrolling, failed loads and the reduced JPEG decode.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <optional>

#include "browser/FolderListView.h"
#include "browser/ThumViewEx.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "viewer/frmsetupSlideDlg.h"
#include "viewer/gif_view.h"
#include "viewer/viewDlg.h"

using namespace vantelo;

namespace {

// Drives the viewer window over real files in a temporary folder and checks what it shows, how it
// scrolls and how the slide show runs. Pictures writes the files and lists them in a chosen order,
// and the viewer opens on the selected entry. Tests mostly call the timer slots themselves, so a
// delayed showing or a tick happens at a known moment instead of after a wait. The first
// Timer1Timer call on a new viewer only arms it, so a step is shown by a call that comes after
// that one. Callbacks on the viewer stand in for dialogs and keyboard state.
QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

/// One-pixel black and white columns: any averaging kernel turns them grey,
/// a nearest-pixel sample keeps them pure.
QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

/// A folder of pictures and sub-folders shown by a real image list.
struct Pictures {
    // Declared before the list so that it is destroyed after it: the folder is deleted from disk
    // only once the list is gone.
    QTemporaryDir dir;
    TFolderListView list;

    Pictures() { list.resize(400, 300); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // QVERIFY returns only from the function it stands in. A failure here marks the test as failed
    // but the calling test runs on, and the helper has to return void.
    void folder(const QString& name) { QVERIFY(QDir(dir.path()).mkpath(name)); }
    void png(const QString& name, const QImage& image) { QVERIFY(image.save(path(name), "PNG")); }
    void gif(const QString& name, int width, int height)
    {
        auto bitmap = Bitmap::filled(width, height, 0xFF2080C0u);
        QVERIFY(bitmap);
        // The writer takes a byte string, so the path is first turned into the file system's
        // encoding.
        QVERIFY(writeImageFile(QFile::encodeName(path(name)).toStdString(), *bitmap, 513, 8, EncodeOptions{}));
    }
    void jpeg(const QString& name, int width, int height)
    {
        auto bitmap = Bitmap::filled(width, height, 0xFF406080u);
        QVERIFY(bitmap);
        QVERIFY(writeImageFile(QFile::encodeName(path(name)).toStdString(), *bitmap, 90, 24, EncodeOptions{}));
    }
    void bytes(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed, and its content flushed, when it goes out of scope at the end of the
        // helper.
        file.write(content);
    }
    /// Shows the folder; with names, the list is put into exactly that order.
    void open(const QStringList& order = {})
    {
        QVERIFY(list.NavigateTo(QDir::cleanPath(dir.path())));
        if (order.isEmpty())
            return;
        // The nodes are gathered from the list as it stands and put back in one go, because
        // replacing them one by one would shift the indexes that indexOf and NodeAt rely on.
        // Entries not named in the order drop out of the list.
        std::vector<ShellNodePtr> nodes;
        for (const QString& name : order) {
            const int i = indexOf(name);
            QVERIFY2(i >= 0, qPrintable(name));
            nodes.push_back(list.NodeAt(i));
        }
        list.listModel()->setNodes(std::move(nodes));
    }
    // Gives the position among all entries, folders included, or -1 when no entry has that name.
    // The first match wins.
    int indexOf(const QString& name) const
    {
        for (int i = 0; i < list.itemCount(); ++i)
            if (list.NodeAt(i)->DisplayName() == name)
                return i;
        return -1;
    }
    void select(const QString& name) { list.selectItem(indexOf(name)); }
};

/// Shows the window and arms it as the first Timer1 firing does.
void showReady(TfrmViewDlg& viewer)
{
    viewer.show();
    // The window must be on screen first, so that the layout works with its real size.
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.Timer1Timer();
    QVERIFY(viewer.ready());
}

/// One step as the user makes it: the step, then the delayed showing.
void stepAndShow(TfrmViewDlg& viewer, bool forward)
{
    // The viewer must already be armed. On a new one the single Timer1Timer call would only make
    // it ready and leave the old picture up.
    forward ? viewer.nextPicture() : viewer.previousPicture();
    viewer.Timer1Timer();
}

// Sends a wheel turn to the middle of the target. The event is delivered before the function
// returns, so the scroll position can be read right after it.
void sendWheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The pixel delta is left null, so only the angle tells how far to scroll.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once for each row. The class has no fields: every slot builds its own folder and viewer.
class ViewDlgTest : public QObject {
    Q_OBJECT

private slots:
    void openingShowsSelectedAndFirstDelayOnlyArms();
    void steppingSkipsFoldersAndStopsAtTheEnds();
    void keysStepAndClose();
    void layout_data();
    void layout();
    void displayKernel_data();
    void displayKernel();
    void gammaReloadsBrighterAfterTheDelay();
    void wheelScrollsOnlyAtSize();
    void edgeScrolling_data();
    void edgeScrolling();
    void edgeTimerRunsWhileAtSize();
    void gifLayout_data();
    void gifLayout();
    void failedStillKeepsThePicture();
    void failedGifIsReportedAndRestores_data();
    void failedGifIsReportedAndRestores();
    void bigJpegDecodesReducedWithItsRealSize();

    void tickRule_data();
    void tickRule();
    void showStepsByTheRuleAndStopsAtTheEnd_data();
    void showStepsByTheRuleAndStopsAtTheEnd();
    void shortIntervalPassesOverAndShowsTheLast();
    void cancelLeavesTheShowOff();
    void f4StopsAndAsksAgain();
    void setUpDialogAsksWithTheLastInterval();
    void setUpDialogControls();
};

// Tells the two versions of b.png apart by the size in the status text. 12x6 must survive the
// overwrite and the arming call, and only the second call may bring 20x20.
void ViewDlgTest::openingShowsSelectedAndFirstDelayOnlyArms()
{
    Pictures p;
    p.png("a.png", solid(10, 8, qRgb(1, 2, 3)));
    p.png("b.png", solid(12, 6, qRgb(4, 5, 6)));
    p.open();
    p.select("b.png");
    TThumView thumbs;
    // Paused beforehand, so the check below shows that opening a viewer does not set the
    // thumbnails running again.
    thumbs.SetPaused(true);

    TfrmViewDlg viewer(nullptr, &p.list, 3, &thumbs);
    QCOMPARE(viewer.current(), p.indexOf("b.png"));
    QCOMPARE(viewer.statusText(), QString("b.png(12x6)"));
    QVERIFY(!viewer.ready());
    QVERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), 10);
    // Opening loads the picture directly, without the delay, so no timer is left running.
    QVERIFY(!viewer.timer1()->isActive() && !viewer.timerCnt()->isActive() && !viewer.timerMouse()->isActive());
    QVERIFY(thumbs.Paused());
    QVERIFY(viewer.windowFlags().testFlag(Qt::FramelessWindowHint));

    // The first firing after opening only arms the flag: a changed file is
    // not read again until the next firing.
    p.png("b.png", solid(20, 20, qRgb(7, 8, 9)));
    viewer.Timer1Timer();
    QVERIFY(viewer.ready());
    QCOMPARE(viewer.statusText(), QString("b.png(12x6)"));
    viewer.Timer1Timer();
    QCOMPARE(viewer.statusText(), QString("b.png(20x20)"));
}

// Indexes count folders too. With f1 and f2 at 0 and 1, a.jpg is 2; sub at 3 is passed over, so
// one step forward lands on b.png at 4.
void ViewDlgTest::steppingSkipsFoldersAndStopsAtTheEnds()
{
    Pictures p;
    p.folder("f1");
    p.folder("f2");
    p.folder("sub");
    p.jpeg("a.jpg", 30, 20);
    p.png("b.png", solid(40, 10, qRgb(9, 9, 9)));
    p.open({"f1", "f2", "a.jpg", "sub", "b.png"});
    p.select("a.jpg");

    TfrmViewDlg viewer(nullptr, &p.list, 3);
    QCOMPARE(viewer.current(), 2);
    QCOMPARE(viewer.statusText(), QString("a.jpg(30x20)"));

    // Nothing before a.jpg but folders: nothing changes, no delayed showing.
    viewer.previousPicture();
    QCOMPARE(viewer.current(), 2);
    QVERIFY(!viewer.timer1()->isActive());

    viewer.nextPicture();
    QCOMPARE(viewer.current(), 4);
    QVERIFY(viewer.timer1()->isActive());
    viewer.Timer1Timer();  // arms
    viewer.Timer1Timer();
    QCOMPARE(viewer.statusText(), QString("b.png(40x10)"));

    // From the last entry a step forward changes nothing and requests no showing.
    viewer.nextPicture();
    QCOMPARE(viewer.current(), 4);
    QVERIFY(!viewer.timer1()->isActive());

    // The viewer was armed above, so the one showing inside the helper is enough.
    stepAndShow(viewer, false);
    QCOMPARE(viewer.current(), 2);
    QCOMPARE(viewer.statusText(), QString("a.jpg(30x20)"));
}

void ViewDlgTest::keysStepAndClose()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.folder("sub");
    p.png("b.png", solid(10, 10, qRgb(2, 2, 2)));
    p.png("c.png", solid(10, 10, qRgb(3, 3, 3)));
    p.open({"a.png", "sub", "b.png", "c.png"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 0);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));

    // From index 0 Page Down passes over the folder at 1 and reaches 2, Space goes on to 3, and
    // Page Up returns to 2.
    QTest::keyClick(&viewer, Qt::Key_PageDown);
    QCOMPARE(viewer.current(), 2);
    QTest::keyClick(&viewer, Qt::Key_Space);
    QCOMPARE(viewer.current(), 3);
    QTest::keyClick(&viewer, Qt::Key_PageUp);
    QCOMPARE(viewer.current(), 2);
    // Steps taken before the first delay has armed the window are shown too.
    QTRY_COMPARE(viewer.statusText(), QString("b.png(10x10)"));

    // The chooser answers at once, so F4 starts the show without the modal dialog that would hold
    // up the test.
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(5); };
    QTest::keyClick(&viewer, Qt::Key_F4);
    QVERIFY(viewer.slideShowOn());
    // Closing also has to end the show and both timers, or they would go on stepping a hidden
    // window.
    QTest::keyClick(&viewer, Qt::Key_Escape);
    QVERIFY(!viewer.isVisible());
    QCOMPARE(viewer.result(), int(QDialog::Rejected));
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive() && !viewer.timer1()->isActive());
}

// The sizes are chosen to exceed the area in both directions, in one or in neither, since
// scrolling and centring are decided for each direction on its own.
void ViewDlgTest::layout_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("fit");

    QTest::newRow("big, fitted") << QSize(2000, 1000) << true;
    QTest::newRow("big, at size") << QSize(2000, 1000) << false;
    QTest::newRow("small, fitted (not enlarged)") << QSize(300, 200) << true;
    QTest::newRow("small, at size") << QSize(300, 200) << false;
    QTest::newRow("wide, fitted") << QSize(1600, 100) << true;
    QTest::newRow("wide, at size") << QSize(1600, 100) << false;
    QTest::newRow("tall, at size") << QSize(100, 1300) << false;
}

// Works out the expected size and place from the window's own measures, because the size of the
// window depends on the screen. The fit box starts ticked, so only the rows at size need a change
// and a second showing.
void ViewDlgTest::layout()
{
    QFETCH(QSize, picture);
    QFETCH(bool, fit);
    Pictures p;
    p.png("pic.png", solid(picture.width(), picture.height(), qRgb(200, 100, 50)));
    p.open();
    p.select("pic.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    if (!fit) {
        viewer.fitBox()->setChecked(false);
        viewer.Timer1Timer();
    }
    QCOMPARE(viewer.statusText(), QString("pic.png(%1x%2)").arg(picture.width()).arg(picture.height()));
    QVERIFY(viewer.shownPictureRect().isValid());
    QVERIFY(!viewer.gifShown());

    const QSize area = viewer.pictureAreaSize();
    // The picture area spans the whole width of the window and is 43 pixels lower than it.
    QCOMPARE(area, QSize(viewer.width(), viewer.height() - 25 - 18));
    QWidget* viewport = viewer.pictureArea()->viewport();
    QSize shown = picture;
    // Fitting only ever reduces: a 300x200 picture in a larger area keeps its size.
    if (fit && (picture.width() > area.width() || picture.height() > area.height())) {
        const PictureSize fitted = fitWithinSize(picture.width(), picture.height(), area.width(), area.height());
        shown = QSize(fitted.width, fitted.height);
    }
    QCOMPARE(viewer.shownPictureRect().size(), shown);
    QCOMPARE(viewer.shownImage().size(), shown);
    // Centred along every direction in which it is smaller than the area,
    // at the start of the other (which scrolls).
    const int x = shown.width() < viewport->width() ? (viewport->width() - shown.width()) / 2 : 0;
    // With a viewport 500 high, a picture 200 high starts at 150 and one 1300 high at 0.
    const int y = shown.height() < viewport->height() ? (viewport->height() - shown.height()) / 2 : 0;
    QCOMPARE(viewer.shownPictureRect().topLeft(), QPoint(x, y));
    QCOMPARE(viewer.pictureArea()->horizontalScrollBar()->maximum() > 0, shown.width() > area.width());
    // Height is compared with the viewport and not with the area, since a horizontal scroll bar
    // takes its room from the viewport.
    QCOMPARE(viewer.pictureArea()->verticalScrollBar()->maximum() > 0, shown.height() > viewport->height());
    // Reducing a picture of a single colour must give back exactly that colour.
    QCOMPARE(viewer.shownImage().pixel(shown.width() / 2, shown.height() / 2), qRgb(200, 100, 50));
}

void ViewDlgTest::displayKernel_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("None samples the nearest pixel") << 0;
    QTest::newRow("Linear") << 1;
    QTest::newRow("Cosine") << 3;
    QTest::newRow("Spline") << 5;
}

// Shows fine stripes reduced and counts the pixels that stayed pure black or white. Picking the
// nearest pixel can only return source colours, while an averaging kernel mixes neighbouring
// columns.
void ViewDlgTest::displayKernel()
{
    QFETCH(int, kind);
    Pictures p;
    p.png("stripes.png", stripes(3000, 40));
    p.open();
    p.select("stripes.png");
    TfrmViewDlg viewer(nullptr, &p.list, kind);
    QCOMPARE(viewer.resampler(), kind);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    const QImage shown = viewer.shownImage();
    // Below half the width each shown pixel stands for more than two source columns, so an
    // averaging kernel has both black and white to mix at every pixel.
    QVERIFY(shown.width() < 3000 / 2);
    int pure = 0;
    for (int x = 0; x < shown.width(); ++x) {
        const int level = qRed(shown.pixel(x, shown.height() / 2));
        // The comparison counts as 0 or 1, so pure ends up as the number of unmixed pixels in the
        // row. Red alone is enough, because black, white and their mixtures have equal channels.
        pure += level == 0 || level == 255;
    }
    if (kind == 0)
        QCOMPARE(pure, shown.width());
    else
        QCOMPARE(pure, 0);
}

// Follows one grey pixel of 128 while the gamma bar moves. Unlike the other tests it lets the real
// timer run, because the delay itself is what is checked.
void ViewDlgTest::gammaReloadsBrighterAfterTheDelay()
{
    Pictures p;
    p.png("grey.png", solid(40, 30, qRgb(128, 128, 128)));
    p.open();
    p.select("grey.png");

    {
        // Before the window is ready a move of the bar starts no reload.
        TfrmViewDlg idle(nullptr, &p.list, 3);
        // This viewer is never shown or armed, so it is not ready and the move must be ignored.
        idle.gammaBar()->setValue(150);
        QVERIFY(!idle.timer1()->isActive());
    }

    TfrmViewDlg viewer(nullptr, &p.list, 3);
    QCOMPARE(viewer.gammaBar()->minimum(), 0);
    QCOMPARE(viewer.gammaBar()->maximum(), 199);
    QCOMPARE(viewer.gammaBar()->value(), 100);
    viewer.show();
    QTRY_VERIFY(viewer.ready());
    QCOMPARE(qRed(viewer.shownImage().pixel(5, 5)), 128);

    // Two moves in a row, as when the bar is dragged: the picture has to end up with the later
    // value.
    viewer.gammaBar()->setValue(120);
    viewer.gammaBar()->setValue(150);
    QVERIFY(viewer.timer1()->isActive());
    // No events have been processed since the moves, so the timer cannot have fired yet.
    QCOMPARE(qRed(viewer.shownImage().pixel(5, 5)), 128);  // not before the delay
    QTRY_VERIFY(qRed(viewer.shownImage().pixel(5, 5)) > 170);
    const int brighter = qRed(viewer.shownImage().pixel(5, 5));

    viewer.gammaBar()->setValue(10);
    // Below the middle of the bar the picture gets darker than the file: the grey has to fall
    // under 88.
    QTRY_VERIFY(qRed(viewer.shownImage().pixel(5, 5)) < 128 - 40);
    QVERIFY(brighter > 128);
}

// A notch of 120 scrolls 5 pixels against the sign of the angle, and larger turns scale with it:
// -360 adds 15, taking 5 to 20. Alt sends the same steps sideways.
void ViewDlgTest::wheelScrollsOnlyAtSize()
{
    Pictures p;
    p.png("big.png", solid(2000, 1500, qRgb(10, 20, 30)));
    p.open();
    p.select("big.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    // Unticking the box only requests the new layout. Without the showing on the next line the
    // scroll bars would still have no range.
    viewer.fitBox()->setChecked(false);
    viewer.Timer1Timer();
    QWidget* viewport = viewer.pictureArea()->viewport();
    QVERIFY(viewer.pictureArea()->verticalScrollBar()->maximum() > 100);
    QCOMPARE(viewer.scrollPosition(), QPoint(0, 0));

    sendWheel(viewport, QPoint(0, -120));  // toward the user: down
    QCOMPARE(viewer.scrollPosition(), QPoint(0, 5));
    sendWheel(viewport, QPoint(0, -360));
    QCOMPARE(viewer.scrollPosition(), QPoint(0, 20));
    sendWheel(viewport, QPoint(0, 120));  // away: up
    QCOMPARE(viewer.scrollPosition(), QPoint(0, 15));
    sendWheel(viewport, QPoint(0, -240), Qt::AltModifier);
    QCOMPARE(viewer.scrollPosition(), QPoint(10, 15));
    // With Alt the turn may arrive in the x part of the angle, as Qt does on some platforms. It
    // must count like y: 120 takes the position from 10 back to 5.
    sendWheel(viewport, QPoint(120, 0), Qt::AltModifier);
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 15));
    // Over the scroll bar a notch moves the same 5 pixels as over the picture.
    sendWheel(viewer.pictureArea()->verticalScrollBar(), QPoint(0, -120));
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 20));

    // Fitted, the wheel does nothing (even before the picture is laid out again).
    viewer.fitBox()->setChecked(true);
    // No showing has run since the box was ticked, so the bars still have their range and could
    // move. The box alone must stop the wheel.
    sendWheel(viewport, QPoint(0, -120));
    sendWheel(viewport, QPoint(0, -120), Qt::AltModifier);
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 20));
}

// The last column is the expected change for one call: 50 pixels along each axis where the cursor
// is at or beyond a limit, 100 with Ctrl.
void ViewDlgTest::edgeScrolling_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("overBarsOrNone");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("scrollLock");
    QTest::addColumn<QPoint>("move");

    QTest::newRow("right end of the top bar") << "top-right" << true << false << false << QPoint(50, -50);
    QTest::newRow("with Ctrl") << "top-right" << true << true << false << QPoint(100, -100);
    QTest::newRow("bottom left corner") << "bottom-left" << true << false << false << QPoint(-50, 50);
    // A cursor exactly on a limit already counts as at the edge.
    QTest::newRow("on the limits themselves") << "limits" << true << false << false << QPoint(-50, -50);
    // Ctrl is set to show that it only doubles a move and starts none.
    QTest::newRow("inside the limits") << "middle" << true << true << false << QPoint(0, 0);
    QTest::newRow("over the picture") << "top-right" << false << false << false << QPoint(0, 0);
    QTest::newRow("Scroll Lock on") << "top-right" << true << true << true << QPoint(0, 0);
}

void ViewDlgTest::edgeScrolling()
{
    QFETCH(QString, where);
    QFETCH(bool, overBarsOrNone);
    QFETCH(bool, ctrl);
    QFETCH(bool, scrollLock);
    QFETCH(QPoint, move);

    Pictures p;
    p.png("big.png", solid(1600, 1400, qRgb(10, 20, 30)));
    p.open();
    p.select("big.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    // Replaces the real state of the Scroll Lock key, so the outcome does not depend on the
    // keyboard.
    viewer.scrollLockProbe = [&] { return scrollLock; };
    showReady(viewer);
    viewer.fitBox()->setChecked(false);
    viewer.Timer1Timer();

    const QRect window = viewer.geometry();
    const QRect limits = viewer.edgeLimits();
    QCOMPARE(limits.left(), window.x() + 16);
    QCOMPARE(limits.top(), window.y() + 16);
    // QRect::right() is x + width - 1. For a window at 0 that is 800 wide the limit is 784 and the
    // last column 799, so the strip on the right is 15 columns beyond the limit.
    QCOMPARE(limits.right(), window.x() + window.width() - 16);
    QCOMPARE(limits.bottom(), window.y() + window.height() - 16);

    QPoint at;
    // Two pixels inside the right border and five below the top lie past both limits, which
    // scrolls right and up: x grows and y falls.
    if (where == "top-right")
        at = QPoint(window.right() - 2, window.top() + 5);
    else if (where == "bottom-left")
        at = QPoint(window.left() + 3, window.bottom() - 3);
    else if (where == "limits")
        at = limits.topLeft();
    else
        at = window.center();

    // Starting at 400 on both bars leaves room for the largest move of 100 toward zero without
    // clamping.
    viewer.pictureArea()->horizontalScrollBar()->setValue(400);
    viewer.pictureArea()->verticalScrollBar()->setValue(400);
    viewer.edgeScroll(at, overBarsOrNone, ctrl);
    QCOMPARE(viewer.scrollPosition(), QPoint(400, 400) + move);
}

// The edge timer must run exactly while the box is unticked. No showing happens between the
// clicks, so it has to follow the box itself and not the layout.
void ViewDlgTest::edgeTimerRunsWhileAtSize()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    QVERIFY(viewer.fitBox()->isChecked());
    QVERIFY(!viewer.timerMouse()->isActive());
    viewer.fitBox()->click();
    QVERIFY(viewer.timerMouse()->isActive());
    QVERIFY(viewer.timer1()->isActive());
    viewer.fitBox()->click();
    QVERIFY(!viewer.timerMouse()->isActive());
}

void ViewDlgTest::gifLayout_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("fit");
    QTest::newRow("small, centred") << QSize(30, 20) << true;
    QTest::newRow("small at size, centred") << QSize(30, 20) << false;
    QTest::newRow("big, fitted") << QSize(1600, 1200) << true;
    QTest::newRow("big at size, top left") << QSize(1600, 1200) << false;
}

// Opens on a still picture and steps to the GIF, then back, so both the change to the animation
// view and the return from it are checked. The fit box is set before the window is shown.
void ViewDlgTest::gifLayout()
{
    QFETCH(QSize, picture);
    QFETCH(bool, fit);
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.gif("anim.gif", picture.width(), picture.height());
    p.open({"a.png", "anim.gif"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    viewer.fitBox()->setChecked(fit);
    showReady(viewer);
    stepAndShow(viewer, true);

    QVERIFY(viewer.gifShown());
    QCOMPARE(viewer.statusText(), QString("anim.gif(%1x%2)").arg(picture.width()).arg(picture.height()));
    QSize shown = picture;
    // For an animation the whole window decides whether it fits, not the smaller picture area used
    // for stills.
    const bool fitsWindow = viewer.width() >= picture.width() && viewer.height() >= picture.height();
    if (!fitsWindow && fit) {
        // When reduced, an animation gets the window's height less 25, which is 18 pixels more
        // than a still picture has.
        const PictureSize fitted =
            fitWithinSize(picture.width(), picture.height(), viewer.width(), viewer.height() - 25);
        shown = QSize(fitted.width, fitted.height);
    }
    QCOMPARE(viewer.shownPictureRect().size(), shown);
    QWidget* viewport = viewer.pictureArea()->viewport();
    // Only an animation larger than the window and shown at size starts at the top left. Otherwise
    // it is centred across: 30 wide in a viewport of 800 starts at 385. The limit of 0 covers one
    // wider than the viewport.
    if (!fitsWindow && !fit)
        QCOMPARE(viewer.shownPictureRect().topLeft(), QPoint(0, 0));
    else
        QCOMPARE(viewer.shownPictureRect().x(), std::max(0, (viewport->width() - shown.width()) / 2));

    // Back to a still picture: the animation's view goes.
    stepAndShow(viewer, false);
    QVERIFY(!viewer.gifShown());
    QCOMPARE(viewer.statusText(), QString("a.png(10x10)"));
    // The content shrinks back with it: nothing scrolls, the picture is centred.
    QCOMPARE(viewer.pictureArea()->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(viewer.pictureArea()->verticalScrollBar()->maximum(), 0);
    // For a viewport of 800 by 500 the 10x10 picture lands at 395, 245.
    QCOMPARE(viewer.shownPictureRect(),
             QRect((viewport->width() - 10) / 2, (viewport->height() - 10) / 2, 10, 10));
}

void ViewDlgTest::failedStillKeepsThePicture()
{
    Pictures p;
    p.png("a.png", solid(64, 48, qRgb(0, 200, 0)));
    // The file begins with a PNG signature and goes on with plain text, so it looks like a PNG but
    // cannot be decoded.
    p.bytes("b.png", "\x89PNG\r\n\x1a\n this is no picture");
    // The length is given because the bytes contain a zero, where a plain string would end.
    p.bytes("c.jpg", QByteArray("\xFF\xD8\xFF\xC0\x00\x11", 6));
    p.open({"a.png", "b.png", "c.jpg"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.Timer1Timer();
    const QRect placed = viewer.shownPictureRect();

    for (const QString name : {"b.png", "c.jpg"}) {
        stepAndShow(viewer, true);
        QCOMPARE(viewer.statusText(), name + "(0x0)");
        QCOMPARE(viewer.shownImage().size(), QSize(64, 48));
        QCOMPARE(viewer.shownImage().pixel(10, 10), qRgb(0, 200, 0));
        QCOMPARE(viewer.shownPictureRect(), placed);
        // Both directions have to stay open after a failure, or the user would be stuck on the
        // damaged file.
        QVERIFY(viewer.nextAction()->isEnabled() && viewer.previousAction()->isEnabled());
    }
}

void ViewDlgTest::failedGifIsReportedAndRestores_data()
{
    QTest::addColumn<bool>("pausedBefore");
    QTest::newRow("renderer running") << false;
    QTest::newRow("renderer paused") << true;
}

// A GIF that fails to load must give exactly one message and leave the thumbnail renderer as it
// was. Both starting states are run, since a viewer that simply set it running or paused at the
// end would pass one row only.
void ViewDlgTest::failedGifIsReportedAndRestores()
{
    QFETCH(bool, pausedBefore);
    Pictures p;
    p.png("a.png", solid(20, 20, qRgb(5, 5, 5)));
    p.bytes("bad.gif", "GIF89a\x10\x00\x10\x00 broken");
    p.open({"a.png", "bad.gif"});
    p.select("a.png");
    TThumView thumbs;
    thumbs.SetPaused(pausedBefore);
    TfrmViewDlg viewer(nullptr, &p.list, 3, &thumbs);
    QStringList errors;
    // Collects the messages in a list, so the test can count them.
    viewer.errorReporter = [&](const QString& message) { errors << message; };
    // Arms the viewer, so that the step below really loads the GIF.
    viewer.Timer1Timer();

    stepAndShow(viewer, true);
    QCOMPARE(errors.size(), 1);
    QVERIFY(!errors.first().isEmpty());
    QVERIFY(viewer.nextAction()->isEnabled() && viewer.previousAction()->isEnabled());
    QCOMPARE(thumbs.Paused(), pausedBefore);

    // Stepping back works as before.
    stepAndShow(viewer, false);
    QCOMPARE(viewer.statusText(), QString("a.png(20x20)"));
    QCOMPARE(thumbs.Paused(), pausedBefore);
}

// Checks that a large JPEG is decoded at a reduced size when fitted, while the status text still
// gives the size of the file. The reduced size must lie between what is shown and the full
// 4000x3000.
void ViewDlgTest::bigJpegDecodesReducedWithItsRealSize()
{
    Pictures p;
    p.jpeg("big.jpg", 4000, 3000);
    p.open();
    p.select("big.jpg");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    QCOMPARE(viewer.statusText(), QString("big.jpg(4000x3000)"));

    const QSize area = viewer.pictureAreaSize();
    const PictureSize fitted = fitWithinSize(4000, 3000, area.width(), area.height());
    QCOMPARE(viewer.shownImage().size(), QSize(fitted.width, fitted.height));
    // Decoded smaller than the file, never smaller than what is shown.
    QVERIFY(viewer.decodedSize().width() < 4000);
    QVERIFY(viewer.decodedSize().width() >= fitted.width && viewer.decodedSize().height() >= fitted.height);
    // The file was filled with 0xFF406080, whose lowest byte, 0x80, is the blue. JPEG loses a
    // little accuracy, hence the tolerance of 2.
    QVERIFY(qAbs(qBlue(viewer.shownImage().pixel(fitted.width / 2, fitted.height / 2)) - 0x80) <= 2);

    // At its size the whole picture is decoded.
    viewer.fitBox()->setChecked(false);
    viewer.Timer1Timer();
    QCOMPARE(viewer.decodedSize(), QSize(4000, 3000));
    QCOMPARE(viewer.shownImage().size(), QSize(4000, 3000));
    QCOMPARE(viewer.statusText(), QString("big.jpg(4000x3000)"));
}

// The interval counts tenths of a second. The rows agree with a rule that takes the elapsed share
// in percent, rounds it and calls the step due at 100. For 200 that is tick 199, as 99.5 rounds up
// while 198 gives 99; for 25 tick 24 gives 96, so only 25 will do.
void ViewDlgTest::tickRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("firstDueTick");

    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("10: a second") << 10 << 10;
    QTest::newRow("25: 2.5 seconds") << 25 << 25;
    QTest::newRow("200: 99.5 rounds to 100") << 200 << 199;
    QTest::newRow("600: 99.5 rounds to 100") << 600 << 597;
    QTest::newRow("1000: 99.5 rounds to 100") << 1000 << 995;
    QTest::newRow("1200: 119.4 seconds") << 1200 << 1194;
}

void ViewDlgTest::tickRule()
{
    QFETCH(int, interval);
    QFETCH(int, firstDueTick);
    // Each earlier tick has to be refused, so the step cannot come too soon at any point of the
    // interval.
    for (int tick = 0; tick < firstDueTick; ++tick)
        QVERIFY2(!slideStepDue(tick, interval), qPrintable(QString::number(tick)));
    QVERIFY(slideStepDue(firstDueTick, interval));
    // Once due, the step stays due on the following tick.
    QVERIFY(slideStepDue(firstDueTick + 1, interval));
}

void ViewDlgTest::showStepsByTheRuleAndStopsAtTheEnd_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticksPerStep");
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("200") << 200 << 199;
}

// Feeds the show tick by tick through three pictures. The window is not shown and nothing here
// waits for events, so the real timers add no ticks and the counts are exact.
void ViewDlgTest::showStepsByTheRuleAndStopsAtTheEnd()
{
    QFETCH(int, interval);
    QFETCH(int, ticksPerStep);
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.png("b.png", solid(10, 10, qRgb(2, 2, 2)));
    p.folder("sub");
    p.png("c.png", solid(10, 10, qRgb(3, 3, 3)));
    // The folder is put last so that the end of the show is decided by the last picture and not by
    // the last entry.
    p.open({"a.png", "b.png", "c.png", "sub"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    int proposed = 0;
    // Records the interval offered as the starting value, which is 10 before any show has run, and
    // answers with the one from the row.
    viewer.slideIntervalChooser = [&](int current) {
        proposed = current;
        return std::optional<int>(interval);
    };
    viewer.toggleSlideShow();
    QCOMPARE(proposed, 10);
    QVERIFY(viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), interval);
    QVERIFY(viewer.timerCnt()->isActive());

    for (int picture = 1; picture <= 2; ++picture) {
        // Runs up to one tick before the step. With an interval of 10, nine ticks leave the
        // picture alone and the tenth moves on and sets the count back to 0.
        for (int tick = 1; tick < ticksPerStep; ++tick)
            viewer.TimerCntTimer();
        QCOMPARE(viewer.current(), picture - 1);
        QCOMPARE(viewer.slideTicks(), ticksPerStep - 1);
        viewer.TimerCntTimer();
        QCOMPARE(viewer.current(), picture);
        QCOMPARE(viewer.slideTicks(), 0);
        QVERIFY(viewer.timer1()->isActive());
        // The delayed showing switches the tick timer on again.
        viewer.timerCnt()->stop();
        // In the first round this is the call that arms the viewer, and it has to restart the
        // ticks all the same.
        viewer.Timer1Timer();
        QVERIFY(viewer.timerCnt()->isActive());
    }

    // From the last picture (the folder after it does not count) the show ends.
    for (int tick = 0; tick < ticksPerStep; ++tick)
        viewer.TimerCntTimer();
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    QCOMPARE(viewer.current(), 2);
    // A showing that comes after the end must not bring the ticks back.
    viewer.Timer1Timer();
    QVERIFY(!viewer.timerCnt()->isActive());
}

// At an interval of 1 every tick is a step, so new steps come before the delayed showing of the
// last one. The pictures in between are passed over, and the one the show ends on must still
// appear.
void ViewDlgTest::shortIntervalPassesOverAndShowsTheLast()
{
    Pictures p;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        p.png(name, solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    QStringList shown;
    // Notes the status text at each painting and leaves out repeats, so the list holds the
    // pictures that really reached the screen.
    connect(&viewer, &TfrmViewDlg::picturePainted, &viewer, [&] {
        if (shown.isEmpty() || shown.last() != viewer.statusText())
            shown << viewer.statusText();
    });
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(1); };
    viewer.toggleSlideShow();
    // Here the real timers run, and the wait keeps processing events until the show has stepped
    // through to its end.
    QTRY_VERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.current(), 3);
    QTRY_COMPARE(viewer.statusText(), QString("d.png(10x10)"));
    QVERIFY(!shown.contains("b.png(10x10)") && !shown.contains("c.png(10x10)"));
}

void ViewDlgTest::cancelLeavesTheShowOff()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.png("b.png", solid(10, 10, qRgb(2, 2, 2)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    // An empty optional is the answer for a cancelled dialog.
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(); };
    viewer.toggleSlideShow();
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());

    // Neither stepping nor the delayed showing nor a resize starts it later.
    viewer.nextPicture();
    // The first call arms the viewer and the one after the resize shows the picture, so both kinds
    // of firing are tried.
    viewer.Timer1Timer();
    viewer.resize(500, 400);
    viewer.Timer1Timer();
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    QCOMPARE(viewer.slideInterval(), 10);
}

// F4 switches between starting and stopping. Stopping asks nothing, and the next start offers the
// interval chosen last, which is why three presses leave only the two proposals 10 and 25.
void ViewDlgTest::f4StopsAndAsksAgain()
{
    Pictures p;
    for (const char* name : {"a.png", "b.png", "c.png"})
        p.png(name, solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    QList<int> proposals;
    viewer.slideIntervalChooser = [&](int current) {
        proposals << current;
        return std::optional<int>(25);
    };
    viewer.show();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));

    QTest::keyClick(&viewer, Qt::Key_F4);
    QVERIFY(viewer.slideShowOn());
    // Ten of the 25 ticks pass, so the count is above zero when the show is stopped.
    for (int tick = 0; tick < 10; ++tick)
        viewer.TimerCntTimer();
    QTest::keyClick(&viewer, Qt::Key_F4);
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    // Thirty ticks would be enough for a step at an interval of 25, so an unchanged index shows
    // that ticks are ignored while the show is off.
    for (int tick = 0; tick < 30; ++tick)
        viewer.TimerCntTimer();
    QCOMPARE(viewer.current(), 0);

    QTest::keyClick(&viewer, Qt::Key_F4);
    QCOMPARE(proposals, QList<int>({10, 25}));
    // The ten ticks of the first show must not shorten the first step of the new one.
    QCOMPARE(viewer.slideTicks(), 0);
    QVERIFY(viewer.slideShowOn());
}

// Leaves the chooser unset, so the viewer opens its real dialog, and checks the value it starts
// with and what OK and Cancel do to the stored interval.
void ViewDlgTest::setUpDialogAsksWithTheLastInterval()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);

    int seen = 0;
    auto answer = [&](int value, bool accept) {
        // Must be queued before toggleSlideShow, which does not return while the dialog is open.
        // The timer then fires in the dialog's own event loop. The value and the choice are
        // captured by copy, since answer has returned by then.
        QTimer::singleShot(0, &viewer, [&, value, accept] {
            auto* dialog = qobject_cast<TSetUpSlideDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Read before the new value is set, so it is the interval the dialog opened with.
            seen = dialog->interval();
            dialog->spinBox()->setValue(value);
            accept ? dialog->okButton()->click() : dialog->cancelButton()->click();
        });
    };
    answer(42, true);
    viewer.toggleSlideShow();
    QCOMPARE(seen, 10);
    QVERIFY(viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), 42);

    // This call only stops the show. No dialog opens, so no answer is queued for it.
    viewer.toggleSlideShow();
    // The 7 is entered and then cancelled, so 42 has to remain.
    answer(7, false);
    viewer.toggleSlideShow();
    QCOMPARE(seen, 42);
    QVERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), 42);
}

void ViewDlgTest::setUpDialogControls()
{
    TSetUpSlideDlg dialog;
    QSpinBox* spin = dialog.spinBox();
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 1200);
    QVERIFY(dialog.okButton()->isDefault());
    // Values outside 1 to 1200 are moved to the nearer end: 5000 becomes 1200 and 0 becomes 1.
    dialog.setInterval(5000);
    QCOMPARE(dialog.interval(), 1200);
    dialog.setInterval(0);
    QCOMPARE(dialog.interval(), 1);
    dialog.setInterval(30);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Typing changes nothing; the arrows and the gauge do, and stay in step.
    QLineEdit* text = spin->findChild<QLineEdit*>();
    QVERIFY(text);
    text->setFocus();
    QTest::keyClicks(text, "99");
    QCOMPARE(dialog.interval(), 30);
    // The arrow counts from the 30 still in force and not from the typed digits, giving 31.
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(dialog.interval(), 31);
    QCOMPARE(dialog.gauge()->value(), 31);
    // The link has to work from the gauge to the spin box too, including the text it displays.
    dialog.gauge()->setValue(600);
    QCOMPARE(dialog.interval(), 600);
    QCOMPARE(spin->text(), QString("600"));
}

// Supplies main with the QApplication that widgets need. The moc file is included after it because
// the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(ViewDlgTest)
#include "viewDlg_test.moc"
