// Tests of the conversion progress window with real conversions in a temporary folder.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/convdlg.h"
#include "imagefiles/vanteloImaging.h"
#include "settings/catalogue.h"
#include "test_images.h"
#include "text_format.h"

using namespace vantelo;

namespace {

// The watchdog in runModal() and the waits inside the tests share this limit. The watchdog starts
// before the window opens, so it fires first and can still end a wait that hangs.
constexpr int kPatience = 30000;  // ms; only a broken window takes this long

// Goes through the loaded catalogue, so the expected text follows the language the test has set;
// without a catalogue the Korean key itself comes back.
QString qtr(const char* korean)
{
    return QString::fromStdString(vantelo::tr(korean));
}

// The number is handed over as text because formatText() takes its arguments as strings.
// errorsText(1) gives "오류발생 : 1" without a catalogue.
QString errorsText(int count)
{
    return QString::fromStdString(formatText(vantelo::tr("오류발생 : %d"), {std::to_string(count)}));
}

// Returns the full path, ready to go into job.files. A failed write aborts the whole test program,
// since a missing source would otherwise look like a failed conversion.
std::string writePicture(const test::TempDir& dir, const std::string& name, int width = 24, int height = 16)
{
    const std::string path = dir.file(name);
    const Bitmap picture = test::makeGradient(width, height);
    if (!writeImageFile(path, picture, 24, EncodeOptions{}))
        qFatal("cannot write %s", path.c_str());
    return path;
}

bool exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Runs the window modally. during() runs inside the modal loop once it is up; a
// window still open after kPatience is closed by force (and reported).
struct ModalRun {
    // Neither QDialog::Rejected (0) nor QDialog::Accepted (1), so a run that never returned from
    // exec() cannot pass for a result.
    int result = -1;
    bool forced = false;
};

// The dialog belongs to the caller and outlives the call, so its labels, log and job can still be
// checked afterwards. Callers test forced first: a window closed by the watchdog also yields a
// result.
ModalRun runModal(TConvertDlg& dlg, const std::function<void()>& during = {})
{
    ModalRun run;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The order matters: Button1Click() closes the window only once the worker has ended, before
    // that it just asks for a stop. Hence the request, the wait, and only then the click. This can
    // fire inside a wait of during(), because qWaitFor() keeps processing events.
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&] {
        run.forced = true;
        dlg.worker().requestStop();
        (void)QTest::qWaitFor([&] { return dlg.workerEnded(); }, kPatience);
        dlg.Button1Click();
    });
    watchdog.start(kPatience);
    // A zero timer queued before exec() fires as soon as the modal loop turns. Calling during()
    // directly would run it before the window is up, and calling it after exec() would be too
    // late.
    if (during)
        QTimer::singleShot(0, &dlg, during);
    run.result = dlg.exec();
    watchdog.stop();
    return run;
}

// One log entry as the user sees it; the colour is what tells errors (red) from normal lines
// (black).
struct LogLine {
    QString text;
    QColor colour;
};

// Copies text and colour out of the list items, so the result stays valid when the window later
// drops or rewrites lines.
std::vector<LogLine> logLines(const TConvertDlg& dlg)
{
    std::vector<LogLine> lines;
    for (int i = 0; i < dlg.logList()->count(); ++i)
        lines.push_back({dlg.logList()->item(i)->text(), dlg.logList()->item(i)->foreground().color()});
    return lines;
}

}  // namespace

class ConvDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, so the English catalogue
    // loaded by one row cannot leak into the next test, which expects Korean.
    void cleanup() { setCatalogue(nullptr); }

    void closesByItselfWhenEveryFileSucceeds()
    {
        test::TempDir dir;
        QWidget owner;
        owner.show();
        TConvertDlg dlg(&owner);
        // These four checks describe the window before any run: the designed English texts and a
        // range of 100, all independent of the catalogue. The error label keeps this text until
        // there is something to report.
        QCOMPARE(dlg.captionLabel()->text(), QStringLiteral("Convert to "));
        QCOMPARE(dlg.progressBar()->maximum(), 100);
        QCOMPARE(dlg.progressBar()->value(), 0);
        QCOMPARE(dlg.errorLabel()->text(), QStringLiteral("Errors : "));

        // A reference into the window, not a copy: settings made here are what the run uses, and
        // the results are read back through it after exec().
        ConversionJob& job = dlg.job();
        job.pauses = false;
        job.files = {writePicture(dir, "a.png"), writePicture(dir, "b.png"), writePicture(dir, "c.png")};
        job.targetFolder = dir.file("out");  // created by the run
        job.overrideExtension = ".bmp";
        job.formatOverride = true;

        // Has to be recorded while the loop runs; once exec() has returned the dialog is no longer
        // the active modal widget.
        bool modalOverOwner = false;
        const ModalRun run = runModal(dlg, [&] { modalOverOwner = QApplication::activeModalWidget() == &dlg; });
        QVERIFY(!run.forced);
        QCOMPARE(run.result, int(QDialog::Accepted));
        QVERIFY(modalOverOwner);
        QCOMPARE(dlg.parentWidget(), &owner);
        QVERIFY(!dlg.isVisible());
        QVERIFY(job.allSucceeded);
        // Reading each result back proves that a usable picture was written, not merely that a
        // file with the right name exists.
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            Bitmap result;
            QVERIFY2(LoadImageFile(dir.file(std::string("out/") + name), result, false), name);
            QCOMPARE(result.width(), 24);
        }
        // The applied reports: caption, range, position, log; no error shown.
        QCOMPARE(dlg.captionLabel()->text(), qtr("변환 ") + ".bmp");
        // The range has changed from the initial 100 to the number of files, so position 3 of 3
        // means all done.
        QCOMPARE(dlg.progressBar()->maximum(), 3);
        QCOMPARE(dlg.progressBar()->value(), 3);
        QCOMPARE(dlg.errorLabel()->text(), QStringLiteral("Errors : "));
        const auto lines = logLines(dlg);
        // One line for the file count and one for each of the three files. The count is at index
        // 0, so index 2 is the second file, b.png.
        QCOMPARE(int(lines.size()), 4);
        QCOMPARE(lines[0].text, QString::fromStdString(formatText(vantelo::tr("* 전체 %d 파일"), {"3"})));
        QCOMPARE(lines[2].text, QStringLiteral("- (2/3) b.png "));
        for (const LogLine& line : lines)
            QCOMPARE(line.colour, QColor(0, 0, 0));
    }

    // With no files the run counts as a success, so the window closes as accepted, and the log
    // does not even get the count line.
    void emptyJobClosesByItself()
    {
        TConvertDlg dlg;
        dlg.job().pauses = false;
        const ModalRun run = runModal(dlg);
        QVERIFY(!run.forced);
        QCOMPARE(run.result, int(QDialog::Accepted));
        QCOMPARE(dlg.logList()->count(), 0);
    }

    // The expected texts are literals rather than tr() results, so the rows check the catalogue's
    // content as well as the window.
    void failingFileKeepsWindowOpen_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("expectedLabel");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("korean") << false << QStringLiteral("오류발생 : 1") << QStringLiteral("파일을 읽어들일 수 없습니다.");
        QTest::newRow("english") << true << QStringLiteral("Errors : 1") << QStringLiteral("Cannot read the file.");
    }

    void failingFileKeepsWindowOpen()
    {
        QFETCH(bool, english);
        QFETCH(QString, expectedLabel);
        QFETCH(QString, expectedError);
        QTemporaryDir catalogueDir;
        if (english) {
            // The English catalogue, compiled from the program's own message sources.
#if defined(VANTELO_SOURCE_DIR)
            const QString po = QStringLiteral(VANTELO_SOURCE_DIR "/po/en.po");
#elif defined(VANTELO_FIXTURES)
            const QString po = QStringLiteral(VANTELO_FIXTURES "/../../po/en.po");
#else
            const QString po;
            QSKIP("the message sources are not known to this build");
#endif
            const QString mo = catalogueDir.filePath("default.mo");
            // A program that cannot be started gives a negative result, otherwise this is msgfmt's
            // own exit code. Anything but 0 skips the row, as there is no catalogue to load.
            const int rc = QProcess::execute("msgfmt", {"-o", mo, po});
            if (rc != 0)
                QSKIP("msgfmt is not available");
            QVERIFY(loadCatalogue(mo.toStdString()));
        }
        // Ties the helper to the literal before the run, which also shows that the intended
        // language is in force.
        QCOMPARE(errorsText(1), expectedLabel);

        test::TempDir dir;
        TConvertDlg dlg;
        ConversionJob& job = dlg.job();
        job.pauses = false;
        // The unreadable file sits in the middle on purpose: p5 to p9 come after it and show that
        // one failure does not end the run.
        for (int i = 0; i < 10; ++i) {
            const std::string name = "p" + std::to_string(i) + ".png";
            if (i == 4)
                test::writeFile(dir.file(name), std::string("this is not a picture"));
            else
                writePicture(dir, name);
        }
        for (int i = 0; i < 10; ++i)
            job.files.push_back(dir.file("p" + std::to_string(i) + ".png"));
        job.targetFolder = dir.file("out");
        job.overrideExtension = ".jpg";

        bool openAfterRun = false;
        QString label;
        // After an error the window has to wait for the user, so the test itself must close it, or
        // exec() would run until the watchdog fires.
        const ModalRun run = runModal(dlg, [&] {
            (void)QTest::qWaitFor([&] { return dlg.workerEnded(); }, kPatience);
            QTest::qWait(100);  // a window that closes itself would be gone by now
            // Visibility and label are stored before the click, because the click closes the
            // window.
            openAfterRun = dlg.isVisible();
            label = dlg.errorLabel()->text();
            QTest::mouseClick(dlg.stopButton(), Qt::LeftButton);  // now closes the window
        });
        QVERIFY(!run.forced);
        QVERIFY(openAfterRun);
        QCOMPARE(label, expectedLabel);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(job.errorCount.load(), 1);

        // Picks every line that is not black, so an unexpected line in some other colour would
        // raise the count as well.
        std::vector<LogLine> errors;
        for (const LogLine& line : logLines(dlg))
            if (line.colour != QColor(0, 0, 0))
                errors.push_back(line);
        QCOMPARE(int(errors.size()), 1);
        QCOMPARE(errors[0].text, expectedError);
        QCOMPARE(errors[0].colour, QColor(255, 0, 0));
        // Ten sources less the broken one leave nine results, and no empty or partial p4.jpg may
        // remain.
        const auto results = test::listFolder(dir.file("out"));
        QCOMPARE(int(results.size()), 9);
        QVERIFY(!exists(dir.file("out/p4.jpg")));
    }

    // None of the files is created, so each one fails to read and adds two lines, which fills the
    // log past its limit quickly.
    void logKeepsTheLast500Lines()
    {
        test::TempDir dir;
        TConvertDlg dlg;
        ConversionJob& job = dlg.job();
        job.pauses = false;
        constexpr int kFiles = 300;  // two lines each (name, red error) plus the count: 601 lines
        // The complete log as it would be without a limit: the count at index 0, then for file i
        // its name at 2i-1 and its error at 2i.
        std::vector<LogLine> expected{{QString::fromStdString(formatText(vantelo::tr("* 전체 %d 파일"), {"300"})), Qt::black}};
        for (int i = 1; i <= kFiles; ++i) {
            const std::string name = "missing" + std::to_string(i) + ".png";
            job.files.push_back(dir.file(name));
            expected.push_back({QString::fromStdString("- (" + std::to_string(i) + "/300) " + name + " "), Qt::black});
            expected.push_back({qtr("파일을 읽어들일 수 없습니다."), QColor(255, 0, 0)});
        }
        job.targetFolder = dir.path();
        job.overrideExtension = ".png";

        const ModalRun run = runModal(dlg, [&] {
            (void)QTest::qWaitFor([&] { return dlg.workerEnded(); }, kPatience);
            dlg.Button1Click();
        });
        QVERIFY(!run.forced);
        QCOMPARE(job.errorCount.load(), kFiles);
        QCOMPARE(dlg.errorLabel()->text(), errorsText(kFiles));
        const auto lines = logLines(dlg);
        QCOMPARE(int(lines.size()), TConvertDlg::kMaxLogLines);
        // 601 lines less the 500 kept leaves 101 dropped. Index 101 is 2*51-1, so the first line
        // still shown is the name of file 51.
        const std::size_t dropped = expected.size() - TConvertDlg::kMaxLogLines;  // 101 oldest lines
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].text, expected[dropped + i].text);
            QCOMPARE(lines[i].colour, expected[dropped + i].colour);
        }
    }

    // Works on the log functions alone, without a run, so the position of each line is known
    // exactly.
    void progressLinesAreRewrittenInPlace()
    {
        TConvertDlg dlg;
        dlg.addmsg("first", LogKind::Normal);
        dlg.replaceProgressLine("10%");  // no progress line yet: added, dark green
        dlg.replaceProgressLine("20%");
        // The second call replaced "10%" instead of adding to it: "first" and one progress line
        // are left.
        QCOMPARE(dlg.logList()->count(), 2);
        QCOMPARE(dlg.logList()->item(1)->text(), QStringLiteral("20%"));
        QCOMPARE(dlg.logList()->item(1)->foreground().color(), QColor(0, 128, 0));
        dlg.addmsg("after", LogKind::Error);
        dlg.replaceProgressLine("30%");  // the last line is no progress line: a new one
        QCOMPARE(dlg.logList()->count(), 4);
        QCOMPARE(dlg.logList()->item(2)->text(), QStringLiteral("after"));
        QCOMPARE(dlg.logList()->item(3)->text(), QStringLiteral("30%"));

        // Adds the numbers 0 to 500, one more than fits. The four earlier lines and "0" fall out
        // at the top, which leaves "1" first and "500" last.
        for (int i = 0; i < TConvertDlg::kMaxLogLines + 1; ++i)
            dlg.addmsg(QString::number(i), LogKind::Normal);
        QCOMPARE(dlg.logList()->count(), TConvertDlg::kMaxLogLines);
        QCOMPARE(dlg.logList()->item(0)->text(), QStringLiteral("1"));
        QCOMPARE(dlg.logList()->item(TConvertDlg::kMaxLogLines - 1)->text(), QString::number(TConvertDlg::kMaxLogLines));
    }

    // The value of the progress bar is the measure here: it tells how many files were finished,
    // both to time the stop and to work out which results must exist.
    void stopEndsTheRunAfterTheCurrentFile()
    {
        test::TempDir dir;
        TConvertDlg dlg;
        ConversionJob& job = dlg.job();
        job.pauses = true;  // the run must last long enough to be stopped in its middle
        constexpr int kFiles = 10;
        for (int i = 1; i <= kFiles; ++i)
            job.files.push_back(writePicture(dir, "f" + std::to_string(i) + ".png"));
        job.targetFolder = dir.file("out");
        job.overrideExtension = ".bmp";

        bool closeIgnored = false, minimiseIgnored = false, rangeSet = false, openAfterRun = false;
        int stoppedAt = 0;
        QString label;
        const ModalRun run = runModal(dlg, [&] {
            (void)QTest::qWaitFor([&] { return dlg.progressBar()->value() >= 3; }, kPatience);
            rangeSet = dlg.progressBar()->maximum() == kFiles;
            // The title bar's close and minimise change nothing during a run.
            closeIgnored = !dlg.close() && dlg.isVisible();
            dlg.setWindowState(dlg.windowState() | Qt::WindowMinimized);
            // Gives the window system and the dialog time to handle the state change; checked at
            // once, the window might not have reacted yet.
            QTest::qWait(20);
            minimiseIgnored = !dlg.isMinimized();
            QTest::mouseClick(dlg.stopButton(), Qt::LeftButton);
            (void)QTest::qWaitFor([&] { return dlg.workerEnded(); }, kPatience);
            QTest::qWait(100);
            openAfterRun = dlg.isVisible();
            // Read after the worker has ended and before the closing click, when the number can no
            // longer change.
            stoppedAt = dlg.progressBar()->value();
            label = dlg.errorLabel()->text();
            QTest::mouseClick(dlg.stopButton(), Qt::LeftButton);
        });
        QVERIFY(!run.forced);
        // A stopped run ends as rejected, unlike the failure-free and empty runs above, which are
        // accepted.
        QCOMPARE(run.result, int(QDialog::Rejected));
        QVERIFY(rangeSet);
        QVERIFY(closeIgnored);
        QVERIFY(minimiseIgnored);
        QVERIFY(openAfterRun);
        QVERIFY(!job.allSucceeded);
        QCOMPARE(label, errorsText(0));  // a stop is not an error
        // The upper bound shows that the stop really cut the run short; with all ten files done
        // the test would prove nothing.
        QVERIFY2(stoppedAt >= 3 && stoppedAt < kFiles, qPrintable(QString::number(stoppedAt)));
        // The file in work was finished; the ones after it were never touched.
        for (int i = 1; i <= kFiles; ++i)
            QCOMPARE(exists(dir.file("out/f" + std::to_string(i) + ".bmp")), i <= stoppedAt);
    }

    void closingWaitsForTheWorker()
    {
        test::TempDir dir;
        // Held by pointer so that the test decides when the window is destroyed, while the
        // function is still running.
        auto dlg = std::make_unique<TConvertDlg>();
        ConversionJob& job = dlg->job();
        job.pauses = true;
        for (int i = 1; i <= 5; ++i)
            job.files.push_back(writePicture(dir, "w" + std::to_string(i) + ".png", 200, 150));
        job.targetFolder = dir.path();
        job.overrideExtension = ".png";
        const ModalRun run = runModal(*dlg, [&] {
            (void)QTest::qWaitFor([&] { return dlg->progressBar()->value() >= 1; }, kPatience);
            // Stop twice: the second click while the worker still ends only repeats the request;
            // once it ended, the button closes the window after waiting for it.
            QTest::mouseClick(dlg->stopButton(), Qt::LeftButton);
            (void)QTest::qWaitFor([&] { return !dlg->job().running; }, kPatience);
            // By now running is false, so this click can close the window. Without the wait above
            // it could count as another stop request and leave the window open.
            QTest::mouseClick(dlg->stopButton(), Qt::LeftButton);
        });
        QVERIFY(!run.forced);
        // Must come before the reset below, because job refers to a member of the window.
        QVERIFY(!job.running);
        dlg.reset();  // the job goes with the window; nothing may still use it
    }
};

QTEST_MAIN(ConvDlgTest)
#include "convdlg_test.moc"
