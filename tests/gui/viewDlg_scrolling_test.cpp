// Tests of scrolling in the viewer: the wheel at size, scrolling at the
// window's edges and the timer that drives it.
#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

// Checks the ways the picture moves when it is shown at its own size: wheel events sent to the
// viewport or a scroll bar, and cursor positions handed to edgeScroll. Both work on the scroll
// bars' values, read back through scrollPosition. Unticking the fit box only requests the new
// layout, so the tests force the delayed showing before they expect anything to scroll. The timer
// behind edge scrolling follows the fit box directly.
class ViewDlgScrollingTest : public QObject {
    Q_OBJECT

private slots:
    void wheelScrollsOnlyAtSize();
    void edgeScrolling_data();
    void edgeScrolling();
    void edgeTimerRunsWhileAtSize();
};

// One wheel notch of 120 moves the picture 5 pixels against the sign of the angle, and larger
// angles scale: -360 gives 15 more, from 5 to 20. With Alt the same steps go sideways.
void ViewDlgScrollingTest::wheelScrollsOnlyAtSize()
{
    Pictures p;
    p.png("big.png", solid(2000, 1500, qRgb(10, 20, 30)));
    p.open();
    p.select("big.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    viewer.fitBox()->setChecked(false);
    showNow(viewer);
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
    // With Alt held the turn may arrive in the x part of the angle, as Qt does on some platforms,
    // so x has to count like y: 120 takes the position from 10 back to 5.
    sendWheel(viewport, QPoint(120, 0), Qt::AltModifier);
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 15));
    // Over the scroll bar itself a notch moves the same 5 pixels.
    sendWheel(viewer.pictureArea()->verticalScrollBar(), QPoint(0, -120));
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 20));

    // Fitted, the wheel does nothing (even before the picture is laid out again).
    viewer.fitBox()->setChecked(true);
    sendWheel(viewport, QPoint(0, -120));
    sendWheel(viewport, QPoint(0, -120), Qt::AltModifier);
    QCOMPARE(viewer.scrollPosition(), QPoint(5, 20));
}

// The last column is the expected change of the scroll position for one call: 50 pixels along each
// axis whose limit is reached, doubled by Ctrl.
void ViewDlgScrollingTest::edgeScrolling_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("overBarsOrNone");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("scrollLock");
    QTest::addColumn<QPoint>("move");

    QTest::newRow("right end of the top bar") << "top-right" << true << false << false << QPoint(50, -50);
    QTest::newRow("with Ctrl") << "top-right" << true << true << false << QPoint(100, -100);
    QTest::newRow("bottom left corner") << "bottom-left" << true << false << false << QPoint(-50, 50);
    QTest::newRow("on the limits themselves") << "limits" << true << false << false << QPoint(-50, -50);
    // Ctrl is set here to show that it only doubles a move and starts none itself.
    QTest::newRow("inside the limits") << "middle" << true << true << false << QPoint(0, 0);
    QTest::newRow("over the picture") << "top-right" << false << false << false << QPoint(0, 0);
    QTest::newRow("Scroll Lock on") << "top-right" << true << true << true << QPoint(0, 0);
}

void ViewDlgScrollingTest::edgeScrolling()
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
    // The probe replaces the keyboard's real Scroll Lock state, so the result does not depend on
    // the machine.
    viewer.scrollLockProbe = [&] { return scrollLock; };
    showReady(viewer);
    viewer.fitBox()->setChecked(false);
    showNow(viewer);

    const QRect window = viewer.geometry();
    const QRect limits = viewer.edgeLimits();
    QCOMPARE(limits.left(), window.x() + 16);
    QCOMPARE(limits.top(), window.y() + 16);
    // QRect::right() is x + width - 1, so for a window at 0 that is 800 wide the limit is 784
    // while the last column is 799.
    QCOMPARE(limits.right(), window.x() + window.width() - 16);
    QCOMPARE(limits.bottom(), window.y() + window.height() - 16);

    QPoint at;
    if (where == "top-right")
        at = QPoint(window.right() - 2, window.top() + 5);
    else if (where == "bottom-left")
        at = QPoint(window.left() + 3, window.bottom() - 3);
    else if (where == "limits")
        at = limits.topLeft();
    else
        at = window.center();

    // Starting at 400 leaves room for a move of 100 toward zero without the bars clamping it.
    viewer.pictureArea()->horizontalScrollBar()->setValue(400);
    viewer.pictureArea()->verticalScrollBar()->setValue(400);
    viewer.edgeScroll(at, overBarsOrNone, ctrl);
    QCOMPARE(viewer.scrollPosition(), QPoint(400, 400) + move);
}

void ViewDlgScrollingTest::edgeTimerRunsWhileAtSize()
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
    // No showing runs between the two clicks, so the timer must follow the box and not the layout.
    viewer.fitBox()->click();
    QVERIFY(!viewer.timerMouse()->isActive());
}

QTEST_MAIN(ViewDlgScrollingTest)
#include "viewDlg_scrolling_test.moc"
