// EXIF window: the report lines and the thumbnail of camera JPEGs, then the
// photo section (or "no EXIF information" for a PNG without it), nothing for
// unreadable files, and its layout.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "../core/imagefiles/exif_test_builders.h"
#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "settings/catalogue.h"
#include "tools/exif_window.h"

using namespace vantelo;
using namespace vantelo::exiftest;

namespace {

// Builds image files byte by byte in a temporary folder, opens the EXIF window on them and
// compares the window's list, thumbnail and geometry with known values. The files are made once,
// before the first test, and the later tests only read or copy them. The text catalogue is shared
// by the whole process: with none set the window speaks Korean, so a test that loads one has to
// unset it again. The last test goes through the main window's action instead of constructing the
// EXIF window itself.
void writeBytes(const QString& path, const Bytes& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A camera JPEG that decodes: SOI, the metadata segments, then a real picture.
Bytes realCameraJpeg(const std::vector<Bytes>& segments)
{
    // The picture brings its own two-byte SOI marker, which the +2 below drops. The file already
    // starts with FF D8, and the metadata segments have to sit between that marker and the rest of
    // the picture.
    const Bytes picture = makeJpeg(64, 48);
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : segments)
        file.insert(file.end(), s.begin(), s.end());
    file.insert(file.end(), picture.begin() + 2, picture.end());
    return file;
}

QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order they are declared.
class ExifWindowTest : public QObject {
    Q_OBJECT

private:
    // Holds the files shared by the tests and deletes them with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The expected lines in report_data are Korean, which is what the window shows while no
        // catalogue is set.
        setCatalogue(nullptr);
        writeBytes(m_dir.filePath(QStringLiteral("camera.jpg")), realCameraJpeg({app1Exif(cameraTiff(true, true))}));
        // This file has both an Exif segment and a Photoshop resource with a thumbnail. The two
        // camera files differ in thumbnail size, 4x2 against 5x3, so the size alone tells which
        // source the window used.
        writeBytes(m_dir.filePath(QStringLiteral("both.jpg")),
                   realCameraJpeg({app1Exif(cameraTiff(false, true)),
                                   app13({resource(1036, thumbResourceData(photoshopThumb()))})}));
        QImage png(20, 10, QImage::Format_RGB32);
        png.fill(Qt::blue);
        QVERIFY(png.save(m_dir.filePath(QStringLiteral("plain.png"))));
        // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait
        // forever, so a window that tried it would hang the test rather than fail it.
        QVERIFY(::mkfifo(m_dir.filePath(QStringLiteral("pipe.jpg")).toLocal8Bit().constData(), 0600) == 0);
    }

    void report_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        // An invalid QSize() in this column means that no thumbnail is expected.
        QTest::addColumn<QSize>("thumbnail");
        const QString heading = QString::fromLatin1(TViewexifrm::kHeading);
        QStringList camera{heading};
        for (const std::string& line : kCameraLines)
            camera << QString::fromStdString(line);
        // The photo section follows the parser's lines.
        camera << QStringLiteral("[사진 정보]") << QStringLiteral("촬영 일시: 2021-03-04 05:06:07")
               << QStringLiteral("카메라: ACME Optics Model 7 Pro");
        QTest::newRow("camera JPEG: tags and the EXIF thumbnail") << "camera.jpg" << camera << QSize(4, 2);
        QTest::newRow("Photoshop thumbnail first") << "both.jpg" << camera << QSize(5, 3);
        // A readable picture without EXIF still gets the heading line, while the missing file and
        // the pipe below must leave the list empty, heading included.
        QTest::newRow("PNG without EXIF: the heading and no EXIF")
            << "plain.png" << QStringList{heading, QStringLiteral("EXIF 정보 없음")} << QSize();
        QTest::newRow("missing file: nothing") << "gone.jpg" << QStringList{} << QSize();
        QTest::newRow("a FIFO is not waited on") << "pipe.jpg" << QStringList{} << QSize();
    }

    void report()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QFETCH(QSize, thumbnail);
        TViewexifrm window(nullptr, m_dir.filePath(name));
        // show() returns at once, unlike exec(), so the checks can follow directly.
        window.show();
        QCOMPARE(window.nameLabel()->text(), name);
        QCOMPARE(itemsOf(window.lines()), lines);
        // A null image has size 0x0, whereas a default QSize is -1x-1, so the "no thumbnail" mark
        // is converted before comparing.
        QCOMPARE(window.thumbnail().size(), thumbnail.isValid() ? thumbnail : QSize(0, 0));
        if (thumbnail.isValid()) {
            // The coded thumbnail picture, unswapped: red falls and blue rises from the left.
            const QRgb first = window.thumbnail().pixel(0, 0);
            // JPEG is lossy, so each channel may be off by up to 8 levels. Swapped red and blue
            // channels would show up here.
            QVERIFY(qAbs(qRed(first) - thumbRed(0, 0)) <= 8);
            QVERIFY(qAbs(qBlue(first) - thumbBlue(0, 0)) <= 8);
        }
        window.okButton()->click();
        QVERIFY(!window.isVisible());
    }

    // A camera photo in both languages: the parser's lines, then the photo's
    // in the photographer's words.
    void photoSectionInBothLanguages()
    {
        const QString photo = QStringLiteral(VANTELO_FIXTURES "/photo/camera.jpg");
        const QString heading = QString::fromLatin1(TViewexifrm::kHeading);
        const QStringList korean{QStringLiteral("[사진 정보]"), QStringLiteral("촬영 일시: 2024-05-06 07:08:09"),
                                 QStringLiteral("카메라: Testmaker Pocket 7"), QStringLiteral("노출 시간: 1/250 s"),
                                 QStringLiteral("조리개: f/2.8"), QStringLiteral("ISO: 200"),
                                 QStringLiteral("GPS 위치: 37.50000° N, 127.00000° E")};
        const QStringList english{QStringLiteral("[Photo]"), QStringLiteral("Date taken: 2024-05-06 07:08:09"),
                                  QStringLiteral("Camera: Testmaker Pocket 7"), QStringLiteral("Exposure time: 1/250 s"),
                                  QStringLiteral("Aperture: f/2.8"), QStringLiteral("ISO: 200"),
                                  QStringLiteral("GPS position: 37.50000° N, 127.00000° E")};
        // Korean has to come first: the catalogue loaded in the second pass stays set after the
        // loop.
        for (const bool inEnglish : {false, true}) {
            if (inEnglish) {
                const Status loaded =
                    loadCatalogue(catalogueFile(QCoreApplication::applicationDirPath().toStdString()));
                QVERIFY2(loaded, loaded ? "" : loaded.error().message.c_str());
            }
            TViewexifrm window(nullptr, photo);
            window.show();
            const QStringList items = itemsOf(window.lines());
            QCOMPARE(items.first(), heading);
            // The list needs the heading, at least one parser line and the 7 photo lines, so 9
            // items or more.
            QVERIFY(items.size() > korean.size() + 1);  // the parser's lines first
            // Only the tail is compared. With 20 items, mid(13) gives the last 7.
            QCOMPARE(items.mid(items.size() - korean.size()), inEnglish ? english : korean);
        }
        setCatalogue(nullptr);
        // A PNG without EXIF in English.
        QVERIFY(loadCatalogue(catalogueFile(QCoreApplication::applicationDirPath().toStdString())));
        TViewexifrm window(nullptr, m_dir.filePath(QStringLiteral("plain.png")));
        window.show();
        QCOMPARE(itemsOf(window.lines()).last(), QStringLiteral("No EXIF information"));
        setCatalogue(nullptr);
    }

    // A photo's thumbnail is stored the way the photo is: the window turns it
    // with the photo's orientation while photos are shown upright.
    void thumbnailTurnsWithThePhoto()
    {
        const QString photo = QStringLiteral(VANTELO_FIXTURES "/photo/orient_6_thumb.jpg");
        for (const bool upright : {true, false}) {
            TViewexifrm window(nullptr, photo, PhotoDisplay{upright});
            window.show();
            // The stored thumbnail is 8 wide and 16 high; a quarter turn swaps the sides to 16x8.
            QCOMPARE(window.thumbnail().size(), upright ? QSize(16, 8) : QSize(8, 16));
            // Upright, the red quadrant is at the top-left.
            const QRgb corner = window.thumbnail().pixel(2, 2);
            // This checks both ways: the corner must be red when upright and must not be red when
            // left as stored. Pixel (2, 2) lies well inside its quadrant, away from blurred edges.
            QCOMPARE(qRed(corner) > 200 && qGreen(corner) < 80, upright);
        }
    }

    void listGrowsWithTheWindow()
    {
        TViewexifrm window(nullptr, m_dir.filePath(QStringLiteral("camera.jpg")));
        window.show();
        // The widths read below are the starting point for the comparison, so the window must be
        // laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(TViewexifrm::kWidth, TViewexifrm::kHeight));
        const int listWidth = window.lines()->width();
        const int boxWidth = window.thumbnailBox()->width();
        window.resize(TViewexifrm::kWidth + 200, TViewexifrm::kHeight);
        // The new layout may arrive only with later events, hence the polling. The list must take
        // all 200 extra pixels and the thumbnail box none.
        QTRY_COMPARE(window.lines()->width(), listWidth + 200);
        QCOMPARE(window.thumbnailBox()->width(), boxWidth);
        const QRect box = window.thumbnailBox()->geometry();
        // QRect::right() is the last column inside the box, one less than its edge, so this allows
        // a margin of at most 14 pixels.
        QVERIFY(window.width() - box.right() < 16);  // at the right edge
        // Closed with its button only; minimise and maximise boxes.
        QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    }

    // The action opens the window for a selected file, never for a folder.
    void actionOpensItForTheSelectedFile()
    {
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("sub"))));
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("camera.jpg")), folder.filePath(QStringLiteral("camera.jpg"))));
        // Keeps cache files that follow this variable out of the user's own cache. It stays set
        // for the rest of the process.
        qputenv("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toUtf8());
        TFrmMain window({}, {});
        QStringList shown;
        // Stands in for running a dialog modally: it notes the file name and presses OK itself, so
        // no event loop waits for a user. Other dialogs are ignored.
        window.dialogRunner = [&](QDialog& dialog) {
            if (auto* exif = qobject_cast<TViewexifrm*>(&dialog)) {
                exif->show();
                shown << exif->nameLabel()->text();
                exif->okButton()->click();
            }
        };
        window.openFolder(folder.path());
        QTRY_COMPARE(window.currentFolder(), folder.path());
        QAction* exif = window.action(QStringLiteral("ExifInfo"));
        // The action is enabled even with nothing selected, so the trigger below really reaches
        // its handler.
        QVERIFY(exif->isEnabled());
        exif->trigger();  // nothing selected
        TFolderListView* list = window.imageList();
        // Makes sure that item 0 is the folder, which leaves camera.jpg as item 1.
        QCOMPARE(list->NodeAt(0)->name(), QStringLiteral("sub"));
        list->selectItem(0);
        exif->trigger();  // a folder
        list->selectItem(1);
        exif->trigger();
        // A single entry shows that the two earlier triggers opened no window.
        QCOMPARE(shown, QStringList{QStringLiteral("camera.jpg")});
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(ExifWindowTest)
#include "exif_window_test.moc"
