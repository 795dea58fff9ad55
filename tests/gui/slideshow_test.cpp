// Tests of the slide show: the timing rule, stepping to the end, the set-up
// dialog and its controls.
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <optional>

#include "viewer/frmsetupSlideDlg.h"
#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

// The tests mostly call the tick handler themselves, so long intervals are checked by counting
// calls and not by waiting. One tick is a tenth of a second, as the row of 10 for a second shows.
class SlideShowTest : public QObject {
    Q_OBJECT

private slots:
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

void SlideShowTest::tickRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("firstDueTick");

    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("10: a second") << 10 << 10;
    QTest::newRow("25: 2.5 seconds") << 25 << 25;
    // The expected ticks fit a share of the interval rounded to whole percent: 199 / 200 is 99.5,
    // which rounds to 100, while 198 / 200 is 99. The step comes one tick early here; at 10, tick
    // 9 is only 90.
    QTest::newRow("200: 99.5 rounds to 100") << 200 << 199;
    QTest::newRow("600: 99.5 rounds to 100") << 600 << 597;
    QTest::newRow("1000: 99.5 rounds to 100") << 1000 << 995;
    QTest::newRow("1200: 119.4 seconds") << 1200 << 1194;
}

void SlideShowTest::tickRule()
{
    QFETCH(int, interval);
    QFETCH(int, firstDueTick);
    // Every earlier tick is tried, 0 included, so the first due tick is exact and not just an
    // upper limit.
    for (int tick = 0; tick < firstDueTick; ++tick)
        QVERIFY2(!slideStepDue(tick, interval), qPrintable(QString::number(tick)));
    QVERIFY(slideStepDue(firstDueTick, interval));
    QVERIFY(slideStepDue(firstDueTick + 1, interval));
}

void SlideShowTest::showStepsByTheRuleAndStopsAtTheEnd_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticksPerStep");
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("200") << 200 << 199;
}

void SlideShowTest::showStepsByTheRuleAndStopsAtTheEnd()
{
    QFETCH(int, interval);
    QFETCH(int, ticksPerStep);
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.png("b.png", solid(10, 10, qRgb(2, 2, 2)));
    p.folder("sub");
    p.png("c.png", solid(10, 10, qRgb(3, 3, 3)));
    // The folder is placed after the pictures, so the end of the show has to be found at c.png,
    // index 2, and not at the last row.
    p.open({"a.png", "b.png", "c.png", "sub"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    int proposed = 0;
    // Takes the place of the set-up dialog and notes the interval it is offered, which is 10 for a
    // new viewer.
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
        // One call short of a step: with 10 ticks per step this makes 9 calls, and the picture
        // must not have changed yet.
        for (int tick = 1; tick < ticksPerStep; ++tick)
            viewer.TimerCntTimer();
        QCOMPARE(viewer.current(), picture - 1);
        QCOMPARE(viewer.slideTicks(), ticksPerStep - 1);
        viewer.TimerCntTimer();
        QCOMPARE(viewer.current(), picture);
        // The count starts again at 0 with each step, so every picture gets the full interval.
        QCOMPARE(viewer.slideTicks(), 0);
        // The step only starts this timer; the picture itself is shown later, when the delay is
        // over.
        QVERIFY(viewer.timer1()->isActive());
        // The delayed showing switches the tick timer on again.
        viewer.timerCnt()->stop();
        showNow(viewer);
        QVERIFY(viewer.timerCnt()->isActive());
    }

    // From the last picture (the folder after it does not count) the show ends.
    for (int tick = 0; tick < ticksPerStep; ++tick)
        viewer.TimerCntTimer();
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    QCOMPARE(viewer.current(), 2);
    // The delayed showing switches the ticks on during a show, so it must not do so once the show
    // has ended.
    showNow(viewer);
    QVERIFY(!viewer.timerCnt()->isActive());
}

void SlideShowTest::shortIntervalPassesOverAndShowsTheLast()
{
    Pictures p;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        p.png(name, solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    showReady(viewer);
    QStringList shown;
    // Notes the status text of each painted picture and drops repeats, so repainting the same
    // picture adds nothing.
    connect(&viewer, &TfrmViewDlg::picturePainted, &viewer, [&] {
        if (shown.isEmpty() || shown.last() != viewer.statusText())
            shown << viewer.statusText();
    });
    // At interval 1 each tick is due, so the next step comes before the delayed showing of the
    // last one.
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(1); };
    viewer.toggleSlideShow();
    // Here the real timers run: the macro keeps processing events until the show has ended by
    // itself.
    QTRY_VERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.current(), 3);
    QTRY_COMPARE(viewer.statusText(), QString("d.png(10x10)"));
    // The steps to b.png and c.png are counted but never painted; only the last picture gets time
    // to appear.
    QVERIFY(!shown.contains("b.png(10x10)") && !shown.contains("c.png(10x10)"));
}

void SlideShowTest::cancelLeavesTheShowOff()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.png("b.png", solid(10, 10, qRgb(2, 2, 2)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    // An empty optional is the answer of a cancelled dialog.
    viewer.slideIntervalChooser = [](int) { return std::optional<int>(); };
    viewer.toggleSlideShow();
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());

    // Neither stepping nor the delayed showing nor a resize starts it later.
    viewer.nextPicture();
    showNow(viewer);
    viewer.resize(500, 400);
    showNow(viewer);
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    // Cancelling leaves the interval at its starting value of 10.
    QCOMPARE(viewer.slideInterval(), 10);
}

void SlideShowTest::f4StopsAndAsksAgain()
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
    for (int tick = 0; tick < 10; ++tick)
        viewer.TimerCntTimer();
    QTest::keyClick(&viewer, Qt::Key_F4);
    QVERIFY(!viewer.slideShowOn());
    QVERIFY(!viewer.timerCnt()->isActive());
    // 30 ticks would be enough for a step at interval 25, so an unchanged picture shows that ticks
    // are ignored while the show is off.
    for (int tick = 0; tick < 30; ++tick)
        viewer.TimerCntTimer();
    QCOMPARE(viewer.current(), 0);

    QTest::keyClick(&viewer, Qt::Key_F4);
    // Two questions for three key presses: the second press only stopped the show. The next
    // question proposes 25, the interval last accepted.
    QCOMPARE(proposals, QList<int>({10, 25}));
    // The 10 ticks counted before the stop are not carried over into the new show.
    QCOMPARE(viewer.slideTicks(), 0);
    QVERIFY(viewer.slideShowOn());
}

void SlideShowTest::setUpDialogAsksWithTheLastInterval()
{
    Pictures p;
    p.png("a.png", solid(10, 10, qRgb(1, 1, 1)));
    p.open();
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);

    int seen = 0;
    // Has to be called before the show is toggled, because the dialog is modal and toggleSlideShow
    // returns only after it closes. The timer fires inside the dialog's event loop.
    auto answer = [&](int value, bool accept) {
        // value and accept are copied, since answer has returned by the time this runs. seen is a
        // reference to the test's own variable.
        QTimer::singleShot(0, &viewer, [&, value, accept] {
            auto* dialog = qobject_cast<TSetUpSlideDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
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

    viewer.toggleSlideShow();
    answer(7, false);
    viewer.toggleSlideShow();
    // The dialog opened with the accepted 42. The 7 entered before cancelling is thrown away, as
    // the last check shows.
    QCOMPARE(seen, 42);
    QVERIFY(!viewer.slideShowOn());
    QCOMPARE(viewer.slideInterval(), 42);
}

void SlideShowTest::setUpDialogControls()
{
    TSetUpSlideDlg dialog;
    QSpinBox* spin = dialog.spinBox();
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 1200);
    QVERIFY(dialog.okButton()->isDefault());
    // Values outside 1 to 1200 are brought to the nearest limit: 5000 becomes 1200 and 0 becomes
    // 1.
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
    // Steps from 30 and not from the typed digits, giving 31, and the gauge follows.
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(dialog.interval(), 31);
    QCOMPARE(dialog.gauge()->value(), 31);
    // The other direction: moving the gauge changes the interval and the text in the box.
    dialog.gauge()->setValue(600);
    QCOMPARE(dialog.interval(), 600);
    QCOMPARE(spin->text(), QString("600"));
}

QTEST_MAIN(SlideShowTest)
#include "slideshow_test.moc"
