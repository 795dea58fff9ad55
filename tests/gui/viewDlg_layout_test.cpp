// Tests of how the viewer lays a picture out: fitted and at size, the display
// kernel, animations, and the reduced decode of a big JPEG.
#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ops/resample.h"
#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

// Builds a folder of generated pictures for each case, opens the viewer on its list and compares
// what is shown with sizes worked out separately. The slots ending in _data supply the rows for
// the slot of the same name. The pictures have to be opened and one selected before the viewer is
// made, since it receives a pointer to that list; declaring them first also makes them outlive it.
class ViewDlgLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void displayKernel_data();
    void displayKernel();
    void gifLayout_data();
    void gifLayout();
    void bigJpegDecodesReducedWithItsRealSize();
};

void ViewDlgLayoutTest::layout_data()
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

void ViewDlgLayoutTest::layout()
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
        // Unticked only after a fitted display, so the switch has to lay out again a picture that
        // is already showing.
        viewer.fitBox()->setChecked(false);
        showNow(viewer);
    }
    QCOMPARE(viewer.statusText(), QString("pic.png(%1x%2)").arg(picture.width()).arg(picture.height()));
    QVERIFY(viewer.shownPictureRect().isValid());
    QVERIFY(!viewer.gifShown());

    const QSize area = viewer.pictureAreaSize();
    // The area spans the full width, and its height is the window's less 43 pixels.
    QCOMPARE(area, QSize(viewer.width(), viewer.height() - 25 - 18));
    QWidget* viewport = viewer.pictureArea()->viewport();
    QSize shown = picture;
    // Exceeding the area in one direction is enough to shrink the picture, and a smaller one is
    // never enlarged: 300x200 stays as it is even when fitted.
    if (fit && (picture.width() > area.width() || picture.height() > area.height())) {
        const PictureSize fitted = fitWithinSize(picture.width(), picture.height(), area.width(), area.height());
        shown = QSize(fitted.width, fitted.height);
    }
    QCOMPARE(viewer.shownPictureRect().size(), shown);
    QCOMPARE(viewer.shownImage().size(), shown);
    // Centred along every direction in which it is smaller than the area,
    // at the start of the other (which scrolls).
    const int x = shown.width() < viewport->width() ? (viewport->width() - shown.width()) / 2 : 0;
    const int y = shown.height() < viewport->height() ? (viewport->height() - shown.height()) / 2 : 0;
    QCOMPARE(viewer.shownPictureRect().topLeft(), QPoint(x, y));
    QCOMPARE(viewer.pictureArea()->horizontalScrollBar()->maximum() > 0, shown.width() > area.width());
    QCOMPARE(viewer.pictureArea()->verticalScrollBar()->maximum() > 0, shown.height() > viewport->height());
    // The picture has one colour, so scaling must leave the centre pixel exactly as it was.
    QCOMPARE(viewer.shownImage().pixel(shown.width() / 2, shown.height() / 2), qRgb(200, 100, 50));
}

void ViewDlgLayoutTest::displayKernel_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("None samples the nearest pixel") << 0;
    QTest::newRow("Linear") << 1;
    QTest::newRow("Cosine") << 3;
    QTest::newRow("Spline") << 5;
}

void ViewDlgLayoutTest::displayKernel()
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
    // Shrinking by more than half makes each shown column stand for over two source columns, so a
    // filter that averages has neighbours to mix.
    QVERIFY(shown.width() < 3000 / 2);
    int pure = 0;
    for (int x = 0; x < shown.width(); ++x) {
        const int level = qRed(shown.pixel(x, shown.height() / 2));
        // Counts pixels that are still fully dark or fully bright. Kind 0 copies single source
        // pixels, so the whole row must count; the other kinds blend, so none may.
        pure += level == 0 || level == 255;
    }
    if (kind == 0)
        QCOMPARE(pure, shown.width());
    else
        QCOMPARE(pure, 0);
}

void ViewDlgLayoutTest::gifLayout_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("fit");
    QTest::newRow("small, centred") << QSize(30, 20) << true;
    QTest::newRow("small at size, centred") << QSize(30, 20) << false;
    QTest::newRow("big, fitted") << QSize(1600, 1200) << true;
    QTest::newRow("big at size, top left") << QSize(1600, 1200) << false;
}

void ViewDlgLayoutTest::gifLayout()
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
    // An animation is measured against the whole window, and if too big it is fitted into the
    // height less 25, not less 43 as for a still picture. Changing one rule does not change the
    // other.
    const bool fitsWindow = viewer.width() >= picture.width() && viewer.height() >= picture.height();
    if (!fitsWindow && fit) {
        const PictureSize fitted =
            fitWithinSize(picture.width(), picture.height(), viewer.width(), viewer.height() - 25);
        shown = QSize(fitted.width, fitted.height);
    }
    QCOMPARE(viewer.shownPictureRect().size(), shown);
    QWidget* viewport = viewer.pictureArea()->viewport();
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
    // The 10x10 picture must be centred again, which fails if the content keeps the animation's
    // larger size.
    QCOMPARE(viewer.shownPictureRect(),
             QRect((viewport->width() - 10) / 2, (viewport->height() - 10) / 2, 10, 10));
}

void ViewDlgLayoutTest::bigJpegDecodesReducedWithItsRealSize()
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
    // Both sides must reach the fitted size, because a smaller decode would have to be enlarged
    // and would look blurred.
    QVERIFY(viewer.decodedSize().width() >= fitted.width && viewer.decodedSize().height() >= fitted.height);
    // JPEG loss and scaling may shift the value slightly, so blue may lie between 126 and 130.
    QVERIFY(qAbs(qBlue(viewer.shownImage().pixel(fitted.width / 2, fitted.height / 2)) - 0x80) <= 2);

    // At its size the whole picture is decoded.
    viewer.fitBox()->setChecked(false);
    showNow(viewer);
    QCOMPARE(viewer.decodedSize(), QSize(4000, 3000));
    QCOMPARE(viewer.shownImage().size(), QSize(4000, 3000));
    QCOMPARE(viewer.statusText(), QString("big.jpg(4000x3000)"));
}

QTEST_MAIN(ViewDlgLayoutTest)
#include "viewDlg_layout_test.moc"
