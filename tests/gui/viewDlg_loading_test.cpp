// Tests of the viewer reading pictures: transparency over the black area, the
// gamma bar's delayed reload and failed loads of stills and animations.
#include <QAction>
#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "browser/ThumViewEx.h"
#include "test_images.h"
#include "viewer/gif_view.h"
#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

class ViewDlgLoadingTest : public QObject {
    Q_OBJECT

private slots:
    void transparentPixelsBlendWithTheBlackArea_data();
    void transparentPixelsBlendWithTheBlackArea();
    void gammaReloadsBrighterAfterTheDelay();
    void failedStillKeepsThePicture();
    void failedGifIsReportedAndRestores_data();
    void failedGifIsReportedAndRestores();
    void animatedWebpPlaysStillWebpShows();
    void slowPicturesArriveWithoutBlocking();
};

void ViewDlgLoadingTest::transparentPixelsBlendWithTheBlackArea_data()
{
    // A picture with an opaque, a half-transparent and a transparent third, in
    // a colour that is not black underneath even where it is transparent.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("fit");
    QTest::newRow("at its size") << 90 << true;
    QTest::newRow("scaled down to the window") << 3000 << true;
    QTest::newRow("at its size, fit box off") << 3000 << false;
}

void ViewDlgLoadingTest::transparentPixelsBlendWithTheBlackArea()
{
    QFETCH(int, width);
    QFETCH(bool, fit);
    QImage picture(width, 30, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < width; ++x) {
            const int third = 3 * x / width;
            picture.setPixel(x, y, qRgba(240, 200, 100, third == 0 ? 255 : third == 1 ? 128 : 0));
        }
    Pictures p;
    p.png("alpha.png", picture);
    p.open();
    p.select("alpha.png");
    TfrmViewDlg viewer(nullptr, &p.list, 1);
    viewer.fitBox()->setChecked(fit);
    viewer.ShowImage(viewer.current());
    pictureShown(viewer);
    const QImage shown = viewer.shownImage();
    QVERIFY(!shown.isNull());
    QVERIFY(!shown.hasAlphaChannel());
    const int y = shown.height() / 2;
    auto near = [](QRgb actual, int r, int g, int b) {
        return std::abs(qRed(actual) - r) <= 1 && std::abs(qGreen(actual) - g) <= 1 && std::abs(qBlue(actual) - b) <= 1;
    };
    // Opaque as it is; half-transparent at half its brightness; transparent black.
    const QRgb opaque = shown.pixel(shown.width() / 6, y);
    const QRgb half = shown.pixel(shown.width() / 2, y);
    const QRgb clear = shown.pixel(5 * shown.width() / 6, y);
    QVERIFY2(near(opaque, 240, 200, 100), qPrintable(QString::number(opaque, 16)));
    QVERIFY2(near(half, 120, 100, 50), qPrintable(QString::number(half, 16)));
    QVERIFY2(near(clear, 0, 0, 0), qPrintable(QString::number(clear, 16)));
}

void ViewDlgLoadingTest::gammaReloadsBrighterAfterTheDelay()
{
    Pictures p;
    p.png("grey.png", solid(40, 30, qRgb(128, 128, 128)));
    p.open();
    p.select("grey.png");

    {
        // Before the window is ready a move of the bar starts no reload.
        TfrmViewDlg idle(nullptr, &p.list, 3);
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

    viewer.gammaBar()->setValue(120);
    viewer.gammaBar()->setValue(150);
    QVERIFY(viewer.timer1()->isActive());
    QCOMPARE(qRed(viewer.shownImage().pixel(5, 5)), 128);  // not before the delay
    QTRY_VERIFY(qRed(viewer.shownImage().pixel(5, 5)) > 170);
    const int brighter = qRed(viewer.shownImage().pixel(5, 5));

    viewer.gammaBar()->setValue(10);
    QTRY_VERIFY(qRed(viewer.shownImage().pixel(5, 5)) < 128 - 40);
    QVERIFY(brighter > 128);
}

// A picture that takes longer to make than the window waits arrives later:
// meanwhile the previous one stays up and the status line names the new one.
// The next picture in the step direction is made beforehand, so stepping to it
// shows it at once.
void ViewDlgLoadingTest::slowPicturesArriveWithoutBlocking()
{
    Pictures p;
    p.png("a.png", solid(64, 48, qRgb(0, 200, 0)));
    QImage big(6000, 4000, QImage::Format_RGB32);
    big.fill(qRgb(200, 0, 0));
    p.png("b.png", big);
    big.fill(qRgb(0, 0, 200));
    p.png("c.png", big);
    p.open({"a.png", "b.png", "c.png"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);

    // At its own size nothing is made beforehand: b is made after the step.
    viewer.fitBox()->setChecked(false);
    showNow(viewer);
    viewer.nextPicture();
    viewer.Timer1Timer();
    QVERIFY(viewer.pictureAwaited());
    QCOMPARE(viewer.statusText(), QStringLiteral("b.png …"));
    QCOMPARE(viewer.shownImage().pixel(10, 10), qRgb(0, 200, 0));
    QVERIFY(viewer.nextAction()->isEnabled());
    pictureShown(viewer);
    QCOMPARE(viewer.statusText(), QStringLiteral("b.png(6000x4000)"));
    QCOMPARE(viewer.shownImage().pixel(10, 10), qRgb(200, 0, 0));

    // Fitted, c is made while b is shown, and the step to it waits for nothing.
    viewer.fitBox()->setChecked(true);
    showNow(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer.pictureReady(p.path("c.png")), 20000);
    viewer.nextPicture();
    viewer.Timer1Timer();
    QVERIFY(!viewer.pictureAwaited());
    QCOMPARE(viewer.statusText(), QStringLiteral("c.png(6000x4000)"));
    QCOMPARE(viewer.shownImage().pixel(10, 10), qRgb(0, 0, 200));
}

void ViewDlgLoadingTest::failedStillKeepsThePicture()
{
    Pictures p;
    p.png("a.png", solid(64, 48, qRgb(0, 200, 0)));
    p.bytes("b.png", "\x89PNG\r\n\x1a\n this is no picture");
    p.bytes("c.jpg", QByteArray("\xFF\xD8\xFF\xC0\x00\x11", 6));
    p.open({"a.png", "b.png", "c.jpg"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    showNow(viewer);
    const QRect placed = viewer.shownPictureRect();

    for (const QString name : {"b.png", "c.jpg"}) {
        stepAndShow(viewer, true);
        // The name, and why it could not be shown.
        QVERIFY2(viewer.statusText().startsWith(name + "(0x0)  파일을 읽어들일 수 없습니다. "), qPrintable(viewer.statusText()));
        QVERIFY(viewer.statusText().size() > name.size() + 30);
        QCOMPARE(viewer.shownImage().size(), QSize(64, 48));
        QCOMPARE(viewer.shownImage().pixel(10, 10), qRgb(0, 200, 0));
        QCOMPARE(viewer.shownPictureRect(), placed);
        QVERIFY(viewer.nextAction()->isEnabled() && viewer.previousAction()->isEnabled());
    }
}

void ViewDlgLoadingTest::failedGifIsReportedAndRestores_data()
{
    QTest::addColumn<bool>("pausedBefore");
    QTest::newRow("renderer running") << false;
    QTest::newRow("renderer paused") << true;
}

void ViewDlgLoadingTest::failedGifIsReportedAndRestores()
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
    viewer.errorReporter = [&](const QString& message) { errors << message; };
    showNow(viewer);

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

// An animated WebP plays in the animation view, a still one shows as a picture.
void ViewDlgLoadingTest::animatedWebpPlaysStillWebpShows()
{
    Pictures p;
    for (const char* name : {"animated.webp", "opaque_lossless.webp"})
        QVERIFY(QFile::copy(QString::fromStdString(test::fixture(std::string("modern/") + name)), p.path(name)));
    p.open({"animated.webp", "opaque_lossless.webp"});
    p.select("animated.webp");
    TfrmViewDlg viewer(nullptr, &p.list, 0);
    viewer.ShowImage(viewer.current());
    pictureShown(viewer);
    QVERIFY(viewer.gifView()->isVisibleTo(&viewer));
    QCOMPARE(viewer.gifView()->frameCount(), 3);
    QVERIFY(viewer.gifView()->isPlaying());
    QCOMPARE(viewer.statusText(), QString("animated.webp(16x12)"));
    QTRY_VERIFY_WITH_TIMEOUT(viewer.gifView()->currentFrame() == 1, 2000);

    stepAndShow(viewer, true);
    QVERIFY(!viewer.gifView()->isVisibleTo(&viewer));
    QVERIFY(!viewer.gifView()->isPlaying());
    QCOMPARE(viewer.statusText(), QString("opaque_lossless.webp(16x12)"));
    QVERIFY(!viewer.shownImage().isNull());
}

QTEST_MAIN(ViewDlgLoadingTest)
#include "viewDlg_loading_test.moc"
