// Printing: the page layout rule, the paper list, the background build with
// its skipped files, stop and rebuilds, and the printed PDF.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/vantelo_Main.h"
#include "browser/FolderListModel.h"
#include "browser/FolderListView.h"
#include "settings/catalogue.h"
#include "tools/VanteloPrt.h"
#include "tools/print_preview.h"

using namespace vantelo;
using namespace vantelo::print;

// Makes the struct usable as a test data column: addColumn and QFETCH pass values through Qt's
// meta type system, and the macro has to stand at global scope, outside the namespaces above and
// below.
Q_DECLARE_METATYPE(vantelo::print::PageSetup)
Q_DECLARE_METATYPE(vantelo::print::PageLayout)

namespace {

// Lengths are in tenths of a millimetre, so 2100 x 2970 is A4 and a margin of 150 is 15 mm. The
// one margin is used for the four sides.
PageSetup setupOf(int width, int height, int margin)
{
    return PageSetup{width, height, margin, margin, margin, margin};
}

// Arguments follow the field order of PageLayout: area size, picture position, picture size, then
// the text line's y and the x of the file name and of the page number.
PageLayout layoutOf(int areaW, int areaH, int x, int y, int w, int h, int textY, int nameX, int numberX)
{
    return PageLayout{areaW, areaH, x, y, w, h, textY, nameX, numberX};
}

void writePicture(const QString& path, int width, int height, QColor colour)
{
    // The file format follows from the suffix of the path. A failed QVERIFY in a helper marks the
    // running test as failed but returns from the helper alone, so the caller goes on.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

void writeText(const QString& path, const QByteArray& bytes)
{
    // The bytes reach the disk when the file object closes at the end of the function, so the file
    // is complete once the helper returns.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Pages of a PDF as Qt writes them: one "/Type /Page" object each.
int pdfPageCount(const QByteArray& pdf)
{
    // The character after "/Page" is part of the search because a PDF's page tree node is "/Type
    // /Pages"; a plain search for "/Type /Page" would count it as one more page.
    return int(pdf.count("/Type /Page\n")) + int(pdf.count("/Type /Page\r")) + int(pdf.count("/Type /Page "));
}

// Runs one build from the timer's tick and waits for its end.
void buildPages(TFormVanteloPrn& window)
{
    // Calling the tick directly saves the wait for the rebuild timer. The window counts as
    // building as soon as this returns, so the wait below cannot end before the build has begun.
    // The wait runs the event loop, which lets the build report back to the window.
    window.Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!window.building(), 20000);
}

// Collects the printed numbers in page order, so that one comparison shows a gap, a repeat or a
// wrong order.
QList<int> numbersOf(const TPrintPreview& preview)
{
    QList<int> numbers;
    for (int i = 0; i < preview.pageCount(); ++i)
        numbers << preview.page(i).number;
    return numbers;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The window tests create their own windows; what
// they share is the picture folder, the job list and the options the program remembers from a
// closed window. A test that closes a window with other options must therefore put them back.
class PrintTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, and its folder is deleted with it, so the pictures are
    // there for the tests that use the job list.
    QTemporaryDir m_dir;
    // red.png 1000 x 800, broken.png, green.png 400 x 300, notes.txt, blue.png 300 x 700
    std::vector<QString> m_job;

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Gives a window that is set up and ready to build. The reporter is put in before FormShow so
    // that a message during the set-up is caught too.
    std::unique_ptr<TFormVanteloPrn> makeWindow(std::vector<QString> files)
    {
        auto window = std::make_unique<TFormVanteloPrn>(nullptr, std::move(files));
        // A message from the window becomes a test failure instead of a box waiting for a click.
        // Tests that expect a message replace this reporter first.
        window->messageReporter = [](const QString& message) { QFAIL(qPrintable(message)); };
        window->FormShow();
        return window;
    }

private slots:
    // Runs once before the other slots. The two unreadable files stand between the pictures, not
    // at the end, so that skipping them has to close the gaps in the page numbers.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The Korean texts the tests compare with are those shown while no catalogue is set.
        setCatalogue(nullptr);
        writePicture(path("red.png"), 1000, 800, Qt::red);
        // The length 20 is the 8-byte PNG signature, the 11 characters of text and the literal's
        // closing zero. The file thus starts like a PNG but holds no image data, which tests a
        // failure in decoding and not just an unknown file type.
        writeText(path("broken.png"), QByteArray("\x89PNG\r\n\x1a\n not really", 20));
        writePicture(path("green.png"), 400, 300, Qt::green);
        writeText(path("notes.txt"), "just text\n");
        writePicture(path("blue.png"), 300, 700, Qt::blue);
        for (const char* name : {"red.png", "broken.png", "green.png", "notes.txt", "blue.png"})
            m_job.push_back(path(name));
    }

    // --- the page layout rule ----------------------------------------------

    void layout_data()
    {
        QTest::addColumn<PageSetup>("setup");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("fit");
        QTest::addColumn<PageLayout>("expected");
        // The area counts both edges: 2100 - 150 - 150 + 1 = 1801. A picture is centred in it with
        // whole numbers: x = 150 + (1801 - 1000) / 2 = 550 and y = 150 + (2671 - 800) / 2 = 1085.
        const PageSetup a4 = setupOf(2100, 2970, 150);
        // area 1801 x 2671; texts at 2970 - 150 + 2; a 60-wide number at (2100 - 60) / 2
        QTest::newRow("A4, as it is: 100 x 80 mm, centred")
            << a4 << QSize(1000, 800) << false << layoutOf(1801, 2671, 550, 1085, 1000, 800, 2822, 150, 1020);
        // The width limits: 1801 x 800 / 1000 = 1440.8, cut to 1440, not rounded. The rest of the
        // height is then halved: 150 + (2671 - 1440) / 2 = 765.
        QTest::newRow("A4, fitted: fills the width")
            << a4 << QSize(1000, 800) << true << layoutOf(1801, 2671, 150, 765, 1801, 1440, 2822, 150, 1020);
        QTest::newRow("too large is reduced without fit")
            << a4 << QSize(4000, 3000) << false << layoutOf(1801, 2671, 150, 810, 1801, 1350, 2822, 150, 1020);
        // Here the height limits: 2671 x 1000 / 4000 = 667.75, cut to 667, and x = 150 + (1801 -
        // 667) / 2 = 717.
        QTest::newRow("too high is reduced to the height")
            << a4 << QSize(1000, 4000) << false << layoutOf(1801, 2671, 717, 150, 667, 2671, 2822, 150, 1020);
        QTest::newRow("small and fitted is enlarged")
            << a4 << QSize(100, 50) << true << layoutOf(1801, 2671, 150, 1035, 1801, 900, 2822, 150, 1020);
        // The boundary case: a picture as large as the area is neither reduced nor moved off the
        // margins.
        QTest::newRow("exactly the area stays")
            << a4 << QSize(1801, 2671) << false << layoutOf(1801, 2671, 150, 150, 1801, 2671, 2822, 150, 1020);
        QTest::newRow("A4 landscape")
            << setupOf(2970, 2100, 150) << QSize(1000, 800) << false
            << layoutOf(2671, 1801, 985, 650, 1000, 800, 1952, 150, 1455);
        // 1000 units of picture do not fit into 801, so it is reduced although fitting is off: 801
        // x 800 / 1000 gives 640, and y = 100 + (1301 - 640) / 2 = 430.
        QTest::newRow("custom 100 x 150 mm, margins 10 mm")
            << setupOf(1000, 1500, 100) << QSize(1000, 800) << false
            << layoutOf(801, 1301, 100, 430, 801, 640, 1402, 100, 470);
        // Four different margins show their order: left 300, top 100, right 150, bottom 500. The
        // width is 2100 - 300 - 150 + 1 = 1651, the text hangs on the bottom margin at 2970 - 500
        // + 2 = 2472, and the number is centred on the paper, not on the area.
        QTest::newRow("uneven margins")
            << PageSetup{2100, 2970, 300, 100, 150, 500} << QSize(500, 500) << false
            << layoutOf(1651, 2371, 875, 1035, 500, 500, 2472, 300, 1020);
        // The side margins overlap: 2100 - 1200 - 1200 + 1 = -299. The negative width is kept in
        // the result while the picture becomes 0 x 0, and its x still follows the centring rule:
        // 1200 + (-299) / 2 = 1051, with the half cut towards zero.
        QTest::newRow("margins leave no area: nothing drawn")
            << PageSetup{2100, 2970, 1200, 150, 1200, 150} << QSize(500, 500) << true
            << layoutOf(-299, 2671, 1051, 1485, 0, 0, 2822, 1200, 1020);
    }

    void layout()
    {
        QFETCH(PageSetup, setup);
        QFETCH(QSize, picture);
        QFETCH(bool, fit);
        QFETCH(PageLayout, expected);
        // The 60 stands for the measured width of the page number text. Passing it in keeps the
        // expected numbers independent of the fonts on the machine.
        const PageLayout got = pageLayout(setup, picture.width(), picture.height(), fit, 60);
        QCOMPARE(got.areaWidth, expected.areaWidth);
        QCOMPARE(got.areaHeight, expected.areaHeight);
        QCOMPARE(QSize(got.pictureWidth, got.pictureHeight), QSize(expected.pictureWidth, expected.pictureHeight));
        QCOMPARE(QPoint(got.pictureX, got.pictureY), QPoint(expected.pictureX, expected.pictureY));
        QCOMPARE(got.textY, expected.textY);
        QCOMPARE(got.nameX, expected.nameX);
        QCOMPARE(got.numberX, expected.numberX);
    }

    // The index is the row in kPaperKinds and also the row in the window's paper list, so an entry
    // added or moved in the table shifts the rows after it and shows up here.
    void paperKinds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("first") << 0 << "Letter" << QSize(2159, 2794);
        QTest::newRow("A3") << 7 << "A3" << QSize(2970, 4200);
        QTest::newRow("A4") << 8 << "A4" << QSize(2100, 2970);
        QTest::newRow("Ledger lies wide") << 3 << "Ledger" << QSize(4318, 2794);
        QTest::newRow("EnvDL") << 26 << "EnvDL" << QSize(1100, 2200);
        QTest::newRow("after EnvInvite") << 47 << "LetterExtra" << QSize(2413, 3048);
        QTest::newRow("A2") << 63 << "A2" << QSize(4200, 5940);
        QTest::newRow("last standard") << 65 << "A3ExtraTransverse" << QSize(3220, 4450);
        // The last row has no size of its own and starts with that of A4.
        QTest::newRow("Custom") << 66 << "Custom" << QSize(2100, 2970);
    }

    void paperKinds()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QCOMPARE(int(kPaperKinds.size()), 67);
        const PaperKind& kind = kPaperKinds[std::size_t(index)];
        // The name is built from pointer and length, so it does not depend on a closing zero
        // behind the characters.
        QCOMPARE(QString::fromLatin1(kind.name.data(), qsizetype(kind.name.size())), name);
        QCOMPARE(QSize(kind.width, kind.height), size);
    }

    // --- the window ----------------------------------------------------------

    void opensWithItsDefaults()
    {
        // Built by hand because makeWindow would already call FormShow, and the state before it is
        // checked too. This is the first slot to open a window, so the values below are the
        // defaults and not options remembered from an earlier one.
        TFormVanteloPrn window(nullptr, m_job);
        window.messageReporter = [](const QString& message) { QFAIL(qPrintable(message)); };
        QCOMPARE(window.windowTitle(), QStringLiteral("간이 인쇄"));
        // Before the window is set up, option changes start nothing.
        window.landscapeBox()->setChecked(true);
        // Switched back so that the check for an unset landscape box further down still sees the
        // default.
        window.landscapeBox()->setChecked(false);
        QVERIFY(!window.rebuildTimer()->isActive());
        window.FormShow();
        QCOMPARE(window.paperList()->count(), 67);
        QCOMPARE(window.paperList()->currentText(), QStringLiteral("A4"));
        QVERIFY(!window.paperWidthEdit()->isEnabled());
        QCOMPARE(window.paperWidthEdit()->value(), 2100);
        QCOMPARE(window.paperHeightEdit()->value(), 2970);
        for (int side = 0; side < 4; ++side)
            QCOMPARE(window.marginEdit(side)->value(), 150);
        QVERIFY(window.fitBox()->isChecked());
        QVERIFY(!window.landscapeBox()->isChecked());
        QVERIFY(window.pageNumberBox()->isChecked());
        QVERIFY(window.fileNameBox()->isChecked());
        QVERIFY(!window.selectedOnlyBox()->isChecked());
        QVERIFY(window.rebuildTimer()->isActive());
        // The first build comes after a shorter wait of 500 ms; the longer one further down
        // applies to later changes of the options.
        QCOMPARE(window.rebuildTimer()->interval(), 500);
        QCOMPARE(window.progressDialog()->windowTitle(), QStringLiteral("미리보기 만드는 중"));
        QCOMPARE(window.preview()->thumbnailStrip()->width(), 136);
        // The first tick builds; from then on the timer waits 1200 ms.
        QTRY_VERIFY(window.building() || window.preview()->pageCount() == 3);
        // Both conditions are needed: the page count alone could be reached while the build is
        // still finishing, and the end of building alone says nothing about its pages.
        QTRY_VERIFY_WITH_TIMEOUT(!window.building() && window.preview()->pageCount() == 3, 20000);
        QCOMPARE(window.rebuildTimer()->interval(), 1200);
        window.marginEdit(0)->setValue(200);
        QVERIFY(window.rebuildTimer()->isActive());
        QCOMPARE(window.rebuildTimer()->interval(), 1200);
    }

    // Unreadable files get no page and no number; the pages hold their layout.
    void skipsUnreadableFiles()
    {
        auto window = makeWindow(m_job);
        buildPages(*window);
        const TPrintPreview& preview = *window->preview();
        QCOMPARE(preview.pageCount(), 3);
        // Numbers count the pages made, not the files given: green.png is third in the job but
        // gets number 2.
        QCOMPARE(numbersOf(preview), (QList<int>{1, 2, 3}));
        QCOMPARE(preview.page(0).path, path("red.png"));
        QCOMPARE(preview.page(1).path, path("green.png"));
        QCOMPARE(preview.page(2).path, path("blue.png"));
        QCOMPARE(preview.page(1).numberText, QStringLiteral("- 2 -"));
        QCOMPARE(preview.page(2).name, QStringLiteral("blue.png"));
        // Fitted (the default): 1000 x 800 fills the A4 area's width.
        const PageLayout& red = preview.page(0).layout;
        QCOMPARE(QSize(red.pictureWidth, red.pictureHeight), QSize(1801, 1440));
        QCOMPARE(red.textY, 2822);
        // The text width depends on the font, so a range is checked: (2100 - w) / 2 lies between
        // 900 and 1050 for a text wider than 0 and narrower than 300.
        QVERIFY(red.numberX > 900 && red.numberX < 1050);  // centred
        QCOMPARE(preview.currentPage(), 0);
        QCOMPARE(preview.thumbnailStrip()->count(), 3);
        QVERIFY(!preview.page(0).thumbnail.isNull());
        QVERIFY(!window->progressDialog()->isVisible());

        // Without file names and page numbers, and without fitting.
        window->fitBox()->setChecked(false);
        window->fileNameBox()->setChecked(false);
        window->pageNumberBox()->setChecked(false);
        buildPages(*window);
        QCOMPARE(preview.pageCount(), 3);
        QVERIFY(preview.page(0).name.isEmpty());
        QVERIFY(preview.page(0).numberText.isEmpty());
        // With fitting off, one pixel takes one tenth of a millimetre as long as the picture fits
        // the area, so 1000 x 800 keeps its size.
        QCOMPARE(QSize(preview.page(0).layout.pictureWidth, preview.page(0).layout.pictureHeight), QSize(1000, 800));

        // Nothing readable: no pages, no message.
        auto none = makeWindow({path("broken.png"), path("notes.txt"), path("missing.png")});
        buildPages(*none);
        QCOMPARE(none->preview()->pageCount(), 0);
    }

    // A tagged photo is laid out and drawn as the program shows photos:
    // upright by default, as stored when photos are shown as stored.
    void photosArePrintedAsShown()
    {
        // Orientation 6 means a quarter turn for display, so the sides swap: 16 x 32 as stored
        // becomes 32 x 16 upright.
        const QString photo = QStringLiteral(VANTELO_FIXTURES "/photo/orient_6.jpg");  // 16 x 32 stored
        for (const bool upright : {true, false}) {
            TFormVanteloPrn window(nullptr, {photo}, kResampleLinear, PhotoDisplay{upright});
            window.messageReporter = [](const QString& message) { QFAIL(qPrintable(message)); };
            window.FormShow();
            // Fitting would enlarge the small photo to the area; without it the layout shows the
            // photo's own width and height.
            window.fitBox()->setChecked(false);
            buildPages(window);
            QCOMPARE(window.preview()->pageCount(), 1);
            const PageLayout& layout = window.preview()->page(0).layout;
            QCOMPARE(QSize(layout.pictureWidth, layout.pictureHeight), upright ? QSize(32, 16) : QSize(16, 32));
            // The layout alone would not prove that the pixels are turned as well, so the picture
            // drawn at scale 1 must have the same size.
            const QImage picture = pagePicture(window.preview()->page(0), 1.0);
            QCOMPARE(picture.size(), upright ? QSize(32, 16) : QSize(16, 32));
        }
    }

    // The shown page is drawn from its file: the picture's colour at the
    // centre of the area, white paper at the corners.
    void showsThePage()
    {
        auto window = makeWindow(m_job);
        window->resize(900, 700);
        buildPages(*window);
        // Pages count from 0, so this is blue.png. Fitted it is 1144 wide and 2671 high, which
        // covers the centre of the page.
        window->preview()->setCurrentPage(2);
        const QImage page = window->preview()->pageView()->shownPage();
        QVERIFY(!page.isNull());
        QCOMPARE(QColor(page.pixel(page.width() / 2, page.height() / 2)), QColor(Qt::blue));
        // Two pixels in from the corner is still within the 15 mm margin, where nothing is drawn.
        QCOMPARE(QColor(page.pixel(2, 2)), QColor(Qt::white));
        // The page view works in whole pixels, so the proportions of the paper are met only to
        // within a small tolerance.
        QVERIFY(qAbs(double(page.width()) / page.height() - 2100.0 / 2970) < 0.01);
        const QImage thumb = window->preview()->page(2).thumbnail;
        QCOMPARE(QColor(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), QColor(Qt::blue));
    }

    void customPaper()
    {
        auto window = makeWindow(m_job);
        buildPages(*window);
        window->paperList()->setCurrentIndex(0);  // Letter
        QVERIFY(!window->paperWidthEdit()->isEnabled());
        QCOMPARE(window->paperWidthEdit()->value(), 2159);
        QCOMPARE(window->paperHeightEdit()->value(), 2794);
        // Custom unlocks the two size edits, which merely show the size while a standard paper is
        // chosen.
        window->paperList()->setCurrentIndex(kPaperCustom);
        QVERIFY(window->paperWidthEdit()->isEnabled());
        QVERIFY(window->paperHeightEdit()->isEnabled());
        window->paperWidthEdit()->setValue(1000);
        window->paperHeightEdit()->setValue(1500);
        QCOMPARE(window->pageSetup(), (PageSetup{1000, 1500, 150, 150, 150, 150}));
        QVERIFY(window->rebuildTimer()->isActive());
        QCOMPARE(window->rebuildTimer()->interval(), 1200);
        // The timer's tick builds the 100 x 150 mm pages.
        QTRY_VERIFY_WITH_TIMEOUT(!window->rebuildTimer()->isActive() && !window->building(), 20000);
        // The window's pageSetup follows the options at once; the preview's is the one its pages
        // were built with, so it matches only after the build.
        QCOMPARE(window->preview()->pageSetup(), (PageSetup{1000, 1500, 150, 150, 150, 150}));
        QCOMPARE(window->preview()->page(0).layout.textY, 1500 - 150 + 2);
        QCOMPARE(window->preview()->page(0).layout.areaWidth, 701);

        // Landscape shows the page as it lies; editing its width keeps the paper upright.
        window->landscapeBox()->setChecked(true);
        buildPages(*window);
        QCOMPARE(window->paperWidthEdit()->value(), 1500);
        QCOMPARE(window->paperHeightEdit()->value(), 1000);
        // The edits hold the page as it lies, so in landscape the width edit changes the long side
        // of the paper. With landscape off again, the 1600 typed here is the height: 1000 x 1600.
        window->paperWidthEdit()->setValue(1600);
        QCOMPARE(window->pageSetup().pageWidth, 1600);
        window->landscapeBox()->setChecked(false);
        QCOMPARE(window->pageSetup(), (PageSetup{1000, 1600, 150, 150, 150, 150}));

        // Back to a standard paper: the edits are locked again.
        window->paperList()->setCurrentIndex(kPaperA4);
        QVERIFY(!window->paperWidthEdit()->isEnabled());
        QCOMPARE(window->pageSetup().pageWidth, 2100);
    }

    // "중지(&C)" ends the build after the page being drawn; the pages drawn stay.
    void stopKeepsThePagesDrawn()
    {
        QTemporaryDir many;
        std::vector<QString> files;
        for (int i = 0; i < 50; ++i) {
            files.push_back(many.filePath(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'))));
            // Width and hue differ from file to file; the largest hue is 49 x 7 = 343, still below
            // the limit of 360.
            writePicture(files.back(), 40 + i, 30, QColor::fromHsv(i * 7, 200, 200));
        }
        auto window = makeWindow(files);
        // The two semaphores hold the build at a known point: the first tells the test that page 3
        // is drawn, the second keeps the build waiting until the test lets it go on.
        QSemaphore reached, release;
        // Runs outside the test's thread, otherwise the acquire would block the event loop that
        // the test needs. It is set before the tick so that the build has it from its first page.
        window->build().pageDrawn = [&](int page) {
            if (page == 3) {
                reached.release();
                release.acquire();
            }
        };
        window->Timer1Timer();
        QVERIFY(window->building());
        QVERIFY(window->progressDialog()->isVisible());
        // Looks at the semaphore without taking from it, while the event loop keeps running.
        QTRY_VERIFY(reached.available() == 1);
        QPushButton* stop = nullptr;
        for (QPushButton* button : window->progressDialog()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("중지(&C)"))
                stop = button;
        QVERIFY(stop);
        // The click comes while the build is held after page 3, and the release follows it. In the
        // other order the build could draw further pages before it sees the stop, and the count of
        // 3 would depend on timing.
        stop->click();
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(!window->building(), 20000);
        QCOMPARE(window->preview()->pageCount(), 3);
        QCOMPARE(numbersOf(*window->preview()), (QList<int>{1, 2, 3}));
        QVERIFY(!window->progressDialog()->isVisible());

        // The next build runs through.
        window->build().pageDrawn = nullptr;
        buildPages(*window);
        QCOMPARE(window->preview()->pageCount(), 50);
        QCOMPARE(window->progressDialog()->labelText(), QStringLiteral("50/50"));
    }

    void title()
    {
        auto window = makeWindow(m_job);
        buildPages(*window);
        // The name, a space, some text and a digit at the end: the varying part is matched loosely
        // because it differs from run to run.
        const QRegularExpression plain(QStringLiteral("^Vantelo \\S.*\\d$"));
        QVERIFY2(plain.match(window->jobTitle()).hasMatch(), qPrintable(window->jobTitle()));
        QVERIFY(!window->jobTitle().contains(QLatin1Char('(')));
        window->selectedOnlyBox()->setChecked(true);
        // Choosing a row in the strip changes the current page. Row 2 is the third page, so the
        // title ends in (3).
        window->preview()->thumbnailStrip()->setCurrentRow(2);
        QCOMPARE(window->preview()->currentPage(), 2);
        QVERIFY2(window->jobTitle().endsWith(QStringLiteral("(3)")), qPrintable(window->jobTitle()));
        QVERIFY(window->jobTitle().startsWith(QStringLiteral("Vantelo ")));
        // Selected page only changes nothing in the preview.
        QVERIFY(!window->rebuildTimer()->isActive());
    }

    // All pages, or only the page shown; the PDF's name always ends in .pdf
    // and nothing but it is left in the folder.
    void printsToPdf_data()
    {
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("pictures");  // "/Width w" of the pictures in the file
        // A picture's pixel width stands in its PDF dictionary as "/Width n", which tells from the
        // raw bytes which pictures went into the file.
        QTest::newRow("all pages") << false << 3 << QStringList{"/Width 1000", "/Width 400", "/Width 300"};
        QTest::newRow("selected page only") << true << 1 << QStringList{"/Width 300"};
    }

    void printsToPdf()
    {
        QFETCH(bool, selectedOnly);
        QFETCH(int, pages);
        QFETCH(QStringList, pictures);
        QTemporaryDir out;
        auto window = makeWindow(m_job);
        window->pdfOnly = true;
        window->fitBox()->setChecked(false);  // one pixel per 0.1 mm as the pictures are
        buildPages(*window);
        window->selectedOnlyBox()->setChecked(selectedOnly);
        // The last page is selected in both rows: printing all pages must ignore that, printing
        // the selected page must follow it.
        window->preview()->thumbnailStrip()->setCurrentRow(2);
        QString suggested;
        // Stands in for the file dialog. It returns a name without a suffix, so the job.pdf found
        // below shows that the suffix is added by the window.
        window->pdfFileChooser = [&](const QString& s) {
            suggested = s;
            return out.filePath(QStringLiteral("job"));
        };
        window->PrintClick();
        // The suggested file lies in the folder of the pictures being printed.
        QCOMPARE(QFileInfo(suggested).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
        // Hidden files are listed too, so a temporary file left by the writing would make the
        // comparison fail.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"job.pdf"});
        QFile pdf(out.filePath(QStringLiteral("job.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QCOMPARE(pdfPageCount(bytes), pages);
        for (const QString& picture : pictures)
            QVERIFY2(bytes.contains(picture.toLatin1()), qPrintable(picture));
        if (selectedOnly)
            QVERIFY(!bytes.contains("/Width 1000"));

        // Cancelling the file dialog writes nothing.
        window->pdfFileChooser = [](const QString&) { return QString(); };
        window->PrintClick();
        // The one file is job.pdf from the first print; the cancelled one must not add to it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A PDF that cannot be written says so and leaves nothing behind.
    void pdfIntoAMissingFolderFails()
    {
        QTemporaryDir out;
        auto window = makeWindow(m_job);
        window->pdfOnly = true;
        buildPages(*window);
        QStringList messages;
        // Replaced after the build, so that a message from the build still fails the test and the
        // list holds what printing reports.
        window->messageReporter = [&](const QString& message) { messages << message; };
        const QString target = out.filePath(QStringLiteral("gone/job.pdf"));
        window->pdfFileChooser = [&](const QString&) { return target; };
        window->PrintClick();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(target), qPrintable(messages[0]));
        // Folders are listed as well: neither a partial file nor the missing folder itself may
        // have been created.
        QVERIFY(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // Closing the window during a build stops and waits for it.
    void closingDuringABuild()
    {
        QTemporaryDir many;
        std::vector<QString> files;
        for (int i = 0; i < 40; ++i) {
            files.push_back(many.filePath(QStringLiteral("q%1.png").arg(i)));
            writePicture(files.back(), 300, 200, Qt::darkCyan);
        }
        // Written by the build and read by the test, hence atomic. It stands outside the inner
        // block because the callback refers to it until the window is gone.
        std::atomic<int> drawn{0};
        {
            auto window = makeWindow(files);
            window->build().pageDrawn = [&](int page) {
                drawn = page;
                // 40 pages at 20 ms or more take at least 800 ms, which leaves time to destroy the
                // window at the end of the block while pages are still to be drawn.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow build
            };
            window->Timer1Timer();
            QTRY_VERIFY(drawn >= 1);
        }
        const int atClose = drawn;
        // Longer than two of the slowed pages, so a build still running would have raised the
        // counter by now.
        QTest::qWait(50);
        QCOMPARE(int(drawn), atClose);  // nothing ran on after the window
        QVERIFY(atClose < 40);
    }

    // "인쇄" in the menu opens the window with the selected files, folders skipped.
    void mainWindowOpensIt()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        writePicture(folder.filePath(QStringLiteral("a.png")), 20, 10, Qt::red);
        writePicture(folder.filePath(QStringLiteral("b.png")), 20, 10, Qt::green);
        TFrmMain main({}, {});
        std::vector<QString> files;
        int runs = 0;
        // Takes the place of running the dialog, so the test is not held up by a modal window. It
        // counts the calls and copies the file list while the dialog exists.
        main.dialogRunner = [&](QDialog& dialog) {
            ++runs;
            auto* window = qobject_cast<TFormVanteloPrn*>(&dialog);
            QVERIFY(window);
            files = window->files();
        };
        QAction* print = main.action(QStringLiteral("PrnImage"));
        QVERIFY(print && print->isEnabled());
        main.openFolder(folder.path());
        QTRY_COMPARE(main.currentFolder(), folder.path());
        TFolderListView* list = main.imageList();
        // The folder "sub" and the two pictures make three rows; the wait allows for a list that
        // is filled after openFolder returns.
        QTRY_VERIFY(list->listModel()->rowCount() == 3);
        list->selectionModel()->clearSelection();
        print->trigger();
        QCOMPARE(runs, 0);  // nothing selected: no window
        for (int row = 0; row < 3; ++row)
            list->selectionModel()->select(list->listModel()->index(row), QItemSelectionModel::Select);
        print->trigger();
        QCOMPARE(runs, 1);
        // The three rows were selected, folder included, yet two paths arrive, in the order of the
        // list.
        QCOMPARE(files, (std::vector<QString>{folder.filePath(QStringLiteral("a.png")),
                                              folder.filePath(QStringLiteral("b.png"))}));
    }

    // A custom paper: a value being typed survives the rebuild, and
    // "가로로 넓게" lays the paper with its long side across.
    void customPaperAsTyped()
    {
        auto window = makeWindow(m_job);
        buildPages(*window);
        window->paperList()->setCurrentIndex(kPaperCustom);
        auto* text = window->paperWidthEdit()->findChild<QLineEdit*>();
        QVERIFY(text);
        // With the old text selected, the first key replaces it instead of being added to it.
        text->selectAll();
        QTest::keyClicks(text, QStringLiteral("8"));  // not yet a value: below the smallest side
        buildPages(*window);
        // The build reads the options while the edit holds an unfinished entry. If it wrote the
        // size back into the edit here, the "8" would be lost and the next two keys would not make
        // 800.
        QCOMPARE(text->text(), QStringLiteral("8"));
        QTest::keyClicks(text, QStringLiteral("00"));
        QCOMPARE(window->paperWidthEdit()->value(), 800);
        window->paperHeightEdit()->setValue(1500);
        QCOMPARE(window->pageSetup(), (PageSetup{800, 1500, 150, 150, 150, 150}));
        window->landscapeBox()->setChecked(true);
        // Landscape swaps the sides of the paper, 800 x 1500 to 1500 x 800; the margins stay as
        // they are.
        QCOMPARE(window->pageSetup(), (PageSetup{1500, 800, 150, 150, 150, 150}));
        buildPages(*window);
        QCOMPARE(window->preview()->pageSetup(), (PageSetup{1500, 800, 150, 150, 150, 150}));
        QCOMPARE(window->paperWidthEdit()->value(), 1500);  // the edits show the page as it lies
        QCOMPARE(window->paperHeightEdit()->value(), 800);
    }

    // The options of the window last closed come back at the next opening.
    void optionsAreRememberedWhileTheProgramRuns()
    {
        {
            auto window = makeWindow(m_job);
            window->paperList()->setCurrentIndex(0);  // Letter
            window->landscapeBox()->setChecked(true);
            window->fileNameBox()->setChecked(false);
            window->marginEdit(0)->setValue(300);
            // Closing through the button hands the options over to the next window; the end of the
            // block then destroys this one before the second is made.
            window->closeButton()->click();
        }
        auto again = makeWindow(m_job);
        QCOMPARE(again->paperList()->currentText(), QStringLiteral("Letter"));
        QVERIFY(!again->paperWidthEdit()->isEnabled());
        QVERIFY(again->landscapeBox()->isChecked());
        QVERIFY(!again->fileNameBox()->isChecked());
        QVERIFY(again->fitBox()->isChecked());
        // Letter is 2159 x 2794, shown here with its sides swapped. The 300 is still the left
        // margin of the page as it lies, so margins do not turn with the paper.
        QCOMPARE(again->pageSetup(), (PageSetup{2794, 2159, 300, 150, 150, 150}));
        QCOMPARE(again->paperWidthEdit()->value(), 2794);
        // Back to the first opening's options for whatever runs after.
        again->paperList()->setCurrentIndex(kPaperA4);
        again->landscapeBox()->setChecked(false);
        again->fileNameBox()->setChecked(true);
        again->marginEdit(0)->setValue(150);
        // Closing again makes the restored options the remembered ones. An option changed in the
        // first window has to be reset above as well, or it would carry over into later windows.
        again->closeButton()->click();
    }
};

// Supplies main with the application object that the widgets need. The .moc file is included
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(PrintTest)
#include "VanteloPrt_test.moc"
