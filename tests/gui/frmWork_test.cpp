// Tests of the "Wait" window: the action runs while the window shows, and the
// window goes by itself afterwards, whatever the action ran into.
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

#include "common/frmWork.h"

using namespace vantelo;

namespace {

constexpr int kPatience = 10000;

// exec() with a watchdog that forces the window shut should it never close.
bool execWithWatchdog(TfrmWorker& wait)
{
    bool forced = false;
    QTimer::singleShot(kPatience, &wait, [&] {
        forced = true;
        wait.hide();  // ends the modal loop
    });
    wait.exec();
    return forced;
}

}  // namespace

class FrmWorkTest : public QObject {
    Q_OBJECT

private slots:
    void actionRunsWhileTheWindowShows()
    {
        QWidget owner;
        owner.show();
        TfrmWorker wait(&owner);
        bool visible = false, busy = false, closeRefused = false, calledEarly = true;
        int calls = 0;
        bool rejectedEarly = false;
        wait.action = [&] {
            ++calls;
            visible = wait.isVisible();
            busy = wait.busy();
            closeRefused = !wait.close() && wait.isVisible();
        };
        // Before the action starts the window is up and a close request changes nothing.
        QTimer::singleShot(0, &wait, [&] {
            calledEarly = calls != 0;
            rejectedEarly = !wait.close() && wait.isVisible();
        });
        QVERIFY(!execWithWatchdog(wait));
        QCOMPARE(calls, 1);
        QVERIFY(!calledEarly);
        QVERIFY(rejectedEarly);
        QVERIFY(visible);
        QVERIFY(busy);
        QVERIFY(closeRefused);
        QVERIFY(!wait.busy());
        QVERIFY(!wait.isVisible());

        // The window can be shown again for the next action.
        QVERIFY(!execWithWatchdog(wait));
        QCOMPARE(calls, 2);
    }

    void windowClosesAfterAFailingAction_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("no action") << 0;
        QTest::newRow("std exception") << 1;
        QTest::newRow("other throw") << 2;
        QTest::newRow("quiet action") << 3;
    }

    void windowClosesAfterAFailingAction()
    {
        QFETCH(int, failure);
        TfrmWorker wait;
        bool ran = false;
        if (failure != 0)
            wait.action = [&] {
                ran = true;
                if (failure == 1)
                    throw std::runtime_error("the folder no longer exists");
                if (failure == 2)
                    throw 42;
            };
        QVERIFY(!execWithWatchdog(wait));
        QCOMPARE(ran, failure != 0);
        QVERIFY(!wait.isVisible());
        QVERIFY(!wait.busy());
    }

    void minimisingMinimisesTheProgram()
    {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TfrmWorker wait(&owner);
        bool ownerMinimised = false;
        wait.action = [&] {
            wait.setWindowState(wait.windowState() | Qt::WindowMinimized);
            ownerMinimised = owner.isMinimized();
        };
        QVERIFY(!execWithWatchdog(wait));
        QVERIFY(ownerMinimised);
    }
};

QTEST_MAIN(FrmWorkTest)
#include "frmWork_test.moc"
