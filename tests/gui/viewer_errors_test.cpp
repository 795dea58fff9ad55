// The viewer's error box speaks the interface's language: the window's own
// line through the catalogue, then the core's reason.
#include <QCoreApplication>
#include <QTest>

#include "settings/catalogue.h"
#include "viewer/viewDlg.h"
#include "viewer_test_support.h"

using namespace vantelo;
using namespace vantelo::viewer_test;

namespace {

// A GIF whose logical screen (16383 x 16383) is more than the viewer shows,
// with one 1 x 1 frame.
QByteArray hugeScreenGif()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 0xFF, 0x3F, 0xFF, 0x3F, 0x80, 0, 0,  // screen, 2 global colours
        0, 0, 0, 0xFF, 0xFF, 0xFF,                                         // the colours
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                                   // a 1 x 1 frame
        2, 2, 0x44, 0x01, 0,                                               // clear, 0, end
        0x3B};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

class ViewerErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setCatalogue(nullptr); }
    void failedAnimationIsReportedInTheInterfaceLanguage_data();
    void failedAnimationIsReportedInTheInterfaceLanguage();
};

void ViewerErrorsTest::failedAnimationIsReportedInTheInterfaceLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("korean") << false << QStringLiteral("파일을 읽어들일 수 없습니다.");
    QTest::newRow("english") << true << QStringLiteral("Cannot read the file.");
}

void ViewerErrorsTest::failedAnimationIsReportedInTheInterfaceLanguage()
{
    QFETCH(bool, english);
    QFETCH(QString, firstLine);
    if (english) {
        // The catalogue the build compiles beside the executables.
        const Status loaded = loadCatalogue(catalogueFile(QCoreApplication::applicationDirPath().toStdString()));
        QVERIFY2(loaded, loaded ? "" : loaded.error().message.c_str());
    }
    Pictures p;
    p.png("a.png", solid(20, 20, qRgb(5, 5, 5)));
    p.bytes("huge.gif", hugeScreenGif());
    p.open({"a.png", "huge.gif"});
    p.select("a.png");
    TfrmViewDlg viewer(nullptr, &p.list, 3);
    QStringList errors;
    viewer.errorReporter = [&](const QString& message) { errors << message; };
    showNow(viewer);

    stepAndShow(viewer, true);
    QCOMPARE(errors.size(), 1);
    const QStringList lines = errors.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], firstLine);
    QCOMPARE(lines[1], QStringLiteral("screen size 16383x16383 is out of range"));
}

QTEST_MAIN(ViewerErrorsTest)
#include "viewer_errors_test.moc"
