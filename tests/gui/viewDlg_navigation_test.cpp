// Tests of the viewer window's stepping: opening on the selected picture, the
// first delayed showing that only arms, folders passed over, keys.
#include <QTest>
#include <QTimer>

#include <optional>

#include "browser/ThumViewEx.h"
#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

// Steps the viewer through folders of generated files and checks the current list index, the
// status text and the running timers after each move. A step changes the index at once and starts
// timer1; the new picture's name and size reach the status text only with the delayed showing. The
// first such showing of a new viewer merely makes it ready, so a test must get past it before it
// can expect a new picture. Each test builds its own folder and viewer, so no state passes between
// them.
class ViewDlgNavigationTest : public QObject {
    Q_OBJECT

private slots:
    void openingShowsSelectedAndFirstDelayOnlyArms();
    void steppingSkipsFoldersAndStopsAtTheEnds();
    void keysStepAndClose();
};

void ViewDlgNavigationTest::openingShowsSelectedAndFirstDelayOnlyArms()
{
    // The two versions of b.png differ in size, so the status text tells which one was read: 12x6
    // before the overwrite, 20x20 after it.
    Pictures p;
    p.png("a.png", solid(10, 8, qRgb(1, 2, 3)));
    p.png("b.png", solid(12, 6, qRgb(4, 5, 6)));
    p.open();
    p.select("b.png");
    TThumView thumbs;
    thumbs.SetPaused(true);

    TfrmViewDlg viewer(nullptr, &p.list, 3, &thumbs);
    QCOMPARE(viewer.current(), p.indexOf("b.png"));
    QCOMPARE(viewer.statusText(), QString("b.png(12x6)"));
    // Building the viewer already loads the selected picture, but it is not ready until the first
    // firing.
    QVERIFY(!viewer.ready());
    QVERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), 10);
    QVERIFY(!viewer.timer1()->isActive() && !viewer.timerCnt()->isActive() && !viewer.timerMouse()->isActive());
    QVERIFY(thumbs.Paused());
    QVERIFY(viewer.windowFlags().testFlag(Qt::FramelessWindowHint));

    // The first firing after opening only arms the flag: a changed file is
    // not read again until the next firing.
    p.png("b.png", solid(20, 20, qRgb(7, 8, 9)));
    showNow(viewer);
    QVERIFY(viewer.ready());
    QCOMPARE(viewer.statusText(), QString("b.png(12x6)"));
    showNow(viewer);
    QCOMPARE(viewer.statusText(), QString("b.png(20x20)"));
}

void ViewDlgNavigationTest::steppingSkipsFoldersAndStopsAtTheEnds()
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
    // List indexes count folders too: f1 and f2 take 0 and 1, so a.jpg is 2 and b.png, after sub,
    // is 4.
    QCOMPARE(viewer.current(), 2);
    QCOMPARE(viewer.statusText(), QString("a.jpg(30x20)"));

    // Nothing before a.jpg but folders: nothing changes, no delayed showing.
    viewer.previousPicture();
    QCOMPARE(viewer.current(), 2);
    QVERIFY(!viewer.timer1()->isActive());

    viewer.nextPicture();
    QCOMPARE(viewer.current(), 4);
    QVERIFY(viewer.timer1()->isActive());
    showNow(viewer);  // arms
    showNow(viewer);
    QCOMPARE(viewer.statusText(), QString("b.png(40x10)"));

    viewer.nextPicture();
    QCOMPARE(viewer.current(), 4);
    QVERIFY(!viewer.timer1()->isActive());

    // One showing is enough here, as the viewer was armed above.
    stepAndShow(viewer, false);
    QCOMPARE(viewer.current(), 2);
    QCOMPARE(viewer.statusText(), QString("a.jpg(30x20)"));
}

void ViewDlgNavigationTest::keysStepAndClose()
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

    QTest::keyClick(&viewer, Qt::Key_PageDown);
    QCOMPARE(viewer.current(), 2);
    QTest::keyClick(&viewer, Qt::Key_Space);
    QCOMPARE(viewer.current(), 3);
    QTest::keyClick(&viewer, Qt::Key_PageUp);
    QCOMPARE(viewer.current(), 2);
    // Steps taken before the first delay has armed the window are shown too.
    QTRY_COMPARE(viewer.statusText(), QString("b.png(10x10)"));

    // The chooser answers in place of the modal dialog, which would hold up the test until someone
    // closed it.
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(5); };
    QTest::keyClick(&viewer, Qt::Key_F4);
    QVERIFY(viewer.slideShowOn());
    // Closing must end the show as well, or its ticks would go on stepping a hidden window.
    QTest::keyClick(&viewer, Qt::Key_Escape);
    QVERIFY(!viewer.isVisible());
    QCOMPARE(viewer.result(), int(QDialog::Rejected));
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive() && !viewer.timer1()->isActive());
}

QTEST_MAIN(ViewDlgNavigationTest)
#include "viewDlg_navigation_test.moc"
