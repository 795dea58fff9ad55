// Every picture dialog and the capture window lie inside the screen's work
// area with room for the window manager's frame, and every control they show
// lies inside them.
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/vantelo_Main.h"
#include "common/window_area.h"
#include "convert/conversion_job.h"
#include "dialogs/effect_dialog.h"
#include "settings/catalogue.h"
#include "tools/clip_save.h"

using namespace vantelo;

namespace {

// Empty when the window, frame allowance included, lies in the work area
// and every visible child inside the window; else what sticks out.
QString outside(QWidget& window)
{
    // Geometry and child visibility are settled only once the window is on screen, so it is shown
    // and awaited first. A timeout comes back as text, which the callers' isEmpty checks turn into
    // a failure.
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QStringLiteral("not shown");
    const QRect area = window.screen()->availableGeometry();
    // geometry() leaves out the window manager's frame, so the allowance is added around it. With
    // a work area starting at 0,0 and 30 pixels allowed on top, a window at y 20 gives a framed
    // top of -10 and is reported.
    const QRect framed = window.geometry().marginsAdded(frameAllowance(&window));
    if (!area.contains(framed))
        return QStringLiteral("window %1,%2 %3x%4").arg(framed.x()).arg(framed.y()).arg(framed.width()).arg(framed.height());
    // The search is recursive, so a nested child's position is relative to its own parent and has
    // to be mapped to the window before comparing.
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        // Hidden controls may hold stale geometry, and a child that is itself a window is not
        // bound by this one's rectangle.
        if (!child->isVisibleTo(&window) || child->isWindow())
            continue;
        const QRect placed(child->mapTo(&window, QPoint(0, 0)), child->size());
        if (!window.rect().contains(placed))
            return QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ') + child->objectName();
    }
    return {};
}

}  // namespace

class WindowAreaTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_photo;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        setCatalogue(nullptr);
        // Set before a test builds a window, so that cache files go to the temporary folder rather
        // than the user's own.
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        m_photo = m_root.filePath(QStringLiteral("photo.png"));
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        QVERIFY(photo.save(m_photo));
    }

    void effectDialogsFitTheWorkArea_data()
    {
        QTest::addColumn<OperationKind>("operation");
        QTest::newRow("turn") << OperationKind::TurnLeft;
        QTest::newRow("colour") << OperationKind::Colour;
        QTest::newRow("rotate") << OperationKind::Rotate;
        QTest::newRow("gamma") << OperationKind::Gamma;
        QTest::newRow("blend") << OperationKind::BlendImage;
        QTest::newRow("corners") << OperationKind::RoundCorners;
        QTest::newRow("text") << OperationKind::BlendText;
        QTest::newRow("filter") << OperationKind::MatrixFilter;
    }

    void effectDialogsFitTheWorkArea()
    {
        QFETCH(OperationKind, operation);
        TFrmMain window({}, {});
        // Fixes the answer so the result does not depend on the machine's processor.
        window.processorHasMMX = [] { return true; };
        ConversionJob job;
        job.files = {m_photo.toStdString()};
        job.formatOverride = true;
        job.overrideExtension = ".jpg";
        // Stays in place if getEffect never calls the runner, so a missing dialog fails the test.
        QString problem = QStringLiteral("no dialog");
        window.dialogRunner = [&](QDialog& dialog) {
            problem = outside(dialog);
            if (auto* effect = qobject_cast<TEffectDialog*>(&dialog))
                effect->cancelButton()->click();
        };
        // The runner measures the dialog during this call, so problem is final once it returns.
        window.getEffect(operation, job);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void captureWindowFitsTheWorkArea()
    {
        TClipSave capture(nullptr, m_root.path(), 0, m_photo);
        const QString problem = outside(capture);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(WindowAreaTest)
#include "window_area_test.moc"
