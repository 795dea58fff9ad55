// The effect set-up and its dialogs: which dialog a code opens, the format
// box, the debounced preview, the edit and track-bar rules, the resize size
// label, the turned preview's fit, and each dialog driven to OK against the
// converter's options. Offscreen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "app/effect_setup.h"
#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "cli_options.h"
#include "convert/convdlg.h"
#include "dialogs/frmbmpcolor.h"
#include "dialogs/gcorrdlg.h"
#include "dialogs/resizedlg.h"
#include "dialogs/rotatedlg.h"
#include "dialogs/track_edit.h"
#include "dialogs/turnFlipDlg.h"
#include "imagefiles/vanteloImaging.h"
#include "settings/catalogue.h"

using namespace vantelo;

// Drives the effect dialogs and the main window that opens them the way a user would, and compares
// the widgets with the ConversionJob each dialog edits. The job is the shared state: a test
// prepares one and hands it to a dialog by reference, then reads the result back from it. The main
// window's hooks for running dialogs, choosing a folder and running a conversion are replaced by
// lambdas, so no test waits for a person. The later tests go from one dialog's preview to a whole
// command, ending with a file written by the real worker. OperationKind is registered as a
// metatype because the data tables use it as a column type.
Q_DECLARE_METATYPE(OperationKind)

namespace {

// A picture with something to see: a colour gradient and a dark diagonal,
// coded by position so a turn or a flip shows.
void writePhoto(const QString& path, int width, int height)
{
    // The channels use integer division, so at 640 pixels wide red runs from 0 to 255 * 639 / 640
    // = 254. Red tells the column and green the row, which gives each corner its own colour.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 128));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 5));
    painter.drawLine(0, 0, width / 3, height - 1);
    // The painter has to let go of the image before it is saved, or the last strokes might not be
    // in the file.
    painter.end();
    QVERIFY(image.save(path));
}

// Types text into an edit as the user would and ends it with a key.
void typeInto(SpinEdit* edit, const QString& text, Qt::Key key)
{
    // The characters go to the inner line edit, but the closing key goes to the SpinEdit itself,
    // since that is the widget whose handling of Enter and Esc is under test. Selecting all first
    // makes the typed text replace the old value instead of extending it.
    edit->setFocus();
    QLineEdit* line = edit->findChild<QLineEdit*>();
    QVERIFY(line);
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(edit, key);
}

// Focus events reach a widget only in an active window, so tests that type or rely on a change of
// focus call this first. Waiting matters because activation is asynchronous, even offscreen.
void showActive(QWidget& dialog)
{
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

// Finds a bar and edit pair by the object name of its edit, as the data rows give it. The result
// is null when no edit has that name, so callers check it before they touch the bar.
TrackEdit* trackOf(QDialog& dialog, const QString& editName)
{
    for (TrackEdit* t : dialog.findChildren<TrackEdit*>())
        if (t->edit()->objectName() == editName)
            return t;
    return nullptr;
}

}  // namespace

// Each test with a matching _data function runs once per row, and each run builds its own job and
// dialog, so no widget state passes between rows. What they share is the folder and the pictures
// made in initTestCase.
class EffectDialogsTest : public QObject {
    Q_OBJECT

private:
    // Holds the pictures and the cache, and removes them from disk when the test object is
    // destroyed.
    QTemporaryDir m_root;
    QString m_photo;     // 640 x 480
    QString m_wide;      // 1000 x 500
    QString m_broken;    // not a picture

    // Switches the format override on deliberately: a dialog must set it to false when it opens,
    // and formatBoxWritesTheExtension could not notice that if the job began with false. The job
    // is returned so that a caller can set one more field in the same statement.
    ConversionJob& prepare(ConversionJob& job, const QString& first)
    {
        job.files = {first.toStdString()};
        job.formatOverride = true;
        job.overrideExtension = ".jpg";
        return job;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Set before any window exists, so that whatever looks up the cache location through this
        // variable finds the temporary folder and not the user's own cache.
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        m_photo = m_root.filePath(QStringLiteral("photo.png"));
        m_wide = m_root.filePath(QStringLiteral("wide.png"));
        m_broken = m_root.filePath(QStringLiteral("broken.png"));
        writePhoto(m_photo, 640, 480);
        writePhoto(m_wide, 1000, 500);
        QFile broken(m_broken);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A PNG signature followed by plain text: the name and the first bytes say PNG, but there
        // are no chunks to decode, so loading must fail on the content and not on the extension.
        broken.write("\x89PNG\r\n\x1a\n not really");
        broken.close();
        setCatalogue(nullptr);  // Korean texts
    }

    // --- the set-up ---------------------------------------------------------

    void codeOpensItsDialog_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<bool>("mmx");
        // An empty class name means that the dialog runner must not be called at all. Two kinds of
        // row use it: codes that need no settings, which answer true, and unknown codes, which
        // answer false.
        QTest::addColumn<QString>("shown");    // class of the dialog run, empty for none
        QTest::addColumn<QString>("caption");  // its caption, or the message box's text
        QTest::addColumn<bool>("answer");      // with the dialog's OK
        QTest::newRow("0 format: none") << OperationKind::FormatOnly << true << QString() << QString() << true;
        QTest::newRow("19 greyscale: none") << OperationKind::Greyscale << true << QString() << QString() << true;
        QTest::newRow("1 resize") << OperationKind::Resize << true << "vantelo::TResizedlg1" << "크기 바꾸기 설정" << true;
        QTest::newRow("2 turn left") << OperationKind::TurnLeft << true << "vantelo::TTurnFlipDlg1"
                                     << "90도 회전 / 뒤집기" << true;
        QTest::newRow("3 turn right") << OperationKind::TurnRight << true << "vantelo::TTurnFlipDlg1"
                                      << "90도 회전 / 뒤집기" << true;
        QTest::newRow("4 flip h") << OperationKind::FlipH << true << "vantelo::TTurnFlipDlg1" << "90도 회전 / 뒤집기"
                                  << true;
        QTest::newRow("5 flip v") << OperationKind::FlipV << true << "vantelo::TTurnFlipDlg1" << "90도 회전 / 뒤집기"
                                  << true;
        QTest::newRow("7 colour") << OperationKind::Colour << true << "vantelo::TbmpColordlg" << "색감 변경" << true;
        QTest::newRow("9 rotate") << OperationKind::Rotate << true << "vantelo::TRotatedlg1" << "부드러운 회전" << true;
        QTest::newRow("12 gamma") << OperationKind::Gamma << true << "vantelo::TGCorrect" << " Gamma Correction" << true;
        QTest::newRow("14 blend") << OperationKind::BlendImage << true << "vantelo::TBlenddialog" << "Blend" << true;
        QTest::newRow("21 corners") << OperationKind::RoundCorners << true << "vantelo::TFormBlendRound" << "라운드 모서리"
                                    << true;
        QTest::newRow("15 text with MMX") << OperationKind::BlendText << true << "vantelo::TBlendtxtdialog" << "Blend Text"
                                         << true;
        // Without MMX the effect is refused: the runner gets a message box in place of the dialog,
        // and getEffect must answer false even though nobody pressed a cancel button.
        QTest::newRow("15 text without MMX") << OperationKind::BlendText << false << "QMessageBox"
                                             << "MMX is NOT Supported." << false;
        QTest::newRow("16 filter without MMX") << OperationKind::MatrixFilter << false << "QMessageBox"
                                               << "MMX is NOT Supported." << false;
        // The cast makes a value outside the named kinds. It must neither open a dialog nor pass
        // as an effect that needs no settings, hence no class and the answer false.
        QTest::newRow("6 unknown code") << OperationKind(6) << true << QString() << QString() << false;
        QTest::newRow("99 unknown code") << OperationKind(99) << true << QString() << QString() << false;
    }

    void codeOpensItsDialog()
    {
        QFETCH(OperationKind, code);
        QFETCH(bool, mmx);
        QFETCH(QString, shown);
        QFETCH(QString, caption);
        QFETCH(bool, answer);
        TFrmMain window({}, {});
        // Replaces the processor check, so both branches can be tested on any machine.
        window.processorHasMMX = [mmx] { return mmx; };
        QStringList seen;
        OperationKind operationShown = OperationKind::FormatOnly;
        ConversionJob job;
        prepare(job, m_photo);
        // Stands in for the modal loop. It notes the class and then the caption or message, in the
        // order the final comparison expects, and presses OK only in effect dialogs; a message box
        // is just recorded.
        window.dialogRunner = [&](QDialog& dialog) {
            seen << QString::fromLatin1(dialog.metaObject()->className());
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                seen << box->text();
            else
                seen << dialog.windowTitle();
            // Read while the dialog is still open and before OK is pressed, so it holds the kind
            // the dialog started with and not one written on acceptance.
            operationShown = job.operation;
            if (auto* effect = qobject_cast<TEffectDialog*>(&dialog))
                effect->okButton()->click();
        };
        QCOMPARE(window.getEffect(code, job), answer);
        QCOMPARE(seen, shown.isEmpty() ? QStringList() : QStringList({shown, caption}));
        // The turn/flip dialog opens on the action's own kind.
        if (shown == QLatin1String("vantelo::TTurnFlipDlg1"))
            QCOMPARE(operationShown, code);
    }

    void cancelOrCloseBoxDropsTheJob_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("cancel button") << false;
        QTest::newRow("close box") << true;
    }

    void cancelOrCloseBoxDropsTheJob()
    {
        QFETCH(bool, closeBox);
        TFrmMain window({}, {});
        ConversionJob job;
        prepare(job, m_photo);
        // The runner shows the dialog and dismisses it at once, by its button or by closing the
        // window. Both ways must make getEffect return false, and the same runner serves the
        // command triggered further down.
        window.dialogRunner = [&](QDialog& dialog) {
            dialog.show();
            if (closeBox)
                dialog.close();
            else
                static_cast<TEffectDialog&>(dialog).cancelButton()->click();
        };
        QVERIFY(!window.getEffect(OperationKind::Gamma, job));

        // Through the command: neither the folder dialog nor the conversion follows.
        window.openFolder(m_root.path());
        // Opening a folder may finish later, so the test polls until the window reports the new
        // folder before it looks through the list.
        QTRY_COMPARE(window.currentFolder(), m_root.path());
        // The entry is looked up by name because the folder holds other files too, and its
        // position depends on the sort order.
        TFolderListView* list = window.imageList();
        for (int i = 0; i < list->itemCount(); ++i)
            if (list->NodeAt(i)->name() == QLatin1String("photo.png"))
                list->selectItem(i);
        bool asked = false;
        bool converted = false;
        // The two flags show how far the command got. The chooser is the first step after the
        // dialog and the conversion the second, so both must still be false after a cancel.
        window.folderChooser = [&](const QString&) {
            asked = true;
            return QString();
        };
        window.conversionRunner = [&](TConvertDlg&) { converted = true; };
        window.action(QStringLiteral("RotateS"))->trigger();
        QVERIFY(!asked);
        QVERIFY(!converted);
    }

    // --- the frame ----------------------------------------------------------

    void formatBoxWritesTheExtension_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<QString>("checkCaption");
        QTest::newRow("resize") << OperationKind::Resize << "선택한 형식으로 변환";
        QTest::newRow("turn") << OperationKind::FlipV << "선택한 형식으로 저장";
        QTest::newRow("rotate") << OperationKind::Rotate << "선택한 형식으로 저장";
        QTest::newRow("colour") << OperationKind::Colour << "선택한 형식으로 변환";
        QTest::newRow("gamma") << OperationKind::Gamma << "선택한 형식으로 저장";
    }

    // Three separate jobs cover the ways out of the format box: checked with a format chosen,
    // checked and then unchecked, and OK with no entry selected. Each block has its own scope, so
    // no dialog outlives it.
    void formatBoxWritesTheExtension()
    {
        QFETCH(OperationKind, code);
        QFETCH(QString, checkCaption);
        {
            ConversionJob job;
            // The operation is set before the dialog is made, because the turn and flip dialog
            // takes its starting kind from the job.
            prepare(job, m_photo).operation = code;
            auto dialog = makeEffectDialog(code, nullptr, job);
            QVERIFY(dialog);
            // Opened: unchecked, the job agrees, the list disabled on "JPG".
            QCOMPARE(dialog->formatCheck()->text(), checkCaption);
            QVERIFY(!dialog->formatCheck()->isChecked());
            // prepare left this true, so false here proves that opening the dialog brought the job
            // in line with the unchecked box.
            QVERIFY(!job.formatOverride);
            QVERIFY(!dialog->formatList()->isEnabled());
            // The count and two positions pin the order of the list, so inserting or moving a
            // format has to be followed by a change here.
            QCOMPARE(dialog->formatList()->count(), 11);
            QCOMPARE(dialog->formatList()->itemText(7), QStringLiteral("PSD"));
            QCOMPARE(dialog->formatList()->itemText(10), QStringLiteral("JXL"));
            QCOMPARE(dialog->formatList()->currentText(), QStringLiteral("JPG"));
            dialog->formatCheck()->click();
            QVERIFY(dialog->formatList()->isEnabled());
            dialog->formatList()->setCurrentText(QStringLiteral("PSD"));
            dialog->okButton()->click();
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QVERIFY(job.formatOverride);
            // The job stores the extension in lower case with its dot, while the list shows the
            // bare upper-case name: "PSD" becomes ".psd".
            QCOMPARE(job.overrideExtension, std::string(".psd"));
        }
        {
            // PNG chosen, then the box unchecked: the sources keep their formats.
            ConversionJob job;
            prepare(job, m_photo).operation = code;
            auto dialog = makeEffectDialog(code, nullptr, job);
            dialog->formatCheck()->click();
            dialog->formatList()->setCurrentText(QStringLiteral("PNG"));
            dialog->formatCheck()->click();
            QVERIFY(!dialog->formatList()->isEnabled());
            dialog->okButton()->click();
            QVERIFY(!job.formatOverride);
        }
        {
            // No entry selected: OK writes ".jpg".
            ConversionJob job;
            prepare(job, m_photo).operation = code;
            // Starts from an extension other than the expected one. With the ".jpg" that prepare
            // sets, the last check would hold even if the dialog wrote nothing.
            job.overrideExtension = ".png";
            auto dialog = makeEffectDialog(code, nullptr, job);
            dialog->formatList()->setCurrentIndex(-1);
            dialog->okButton()->click();
            QCOMPARE(job.overrideExtension, std::string(".jpg"));
        }
    }

    // Many bar moves redraw once, one interval after the last.
    void rapidChangesRedrawOnce_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<QString>("editName");
        QTest::addColumn<int>("interval");
        QTest::newRow("colour 700 ms") << OperationKind::Colour << "colourEdit1" << 700;
        QTest::newRow("gamma 500 ms") << OperationKind::Gamma << "gammaEdit" << 500;
        QTest::newRow("rotate 300 ms") << OperationKind::Rotate << "angleEdit" << 300;
    }

    void rapidChangesRedrawOnce()
    {
        QFETCH(OperationKind, code);
        QFETCH(QString, editName);
        QFETCH(int, interval);
        ConversionJob job;
        prepare(job, m_photo);
        auto dialog = makeEffectDialog(code, nullptr, job);
        QCOMPARE(dialog->refreshTimer().interval(), interval);
        // The opening picture counts as the first redraw, so one further redraw after the moves
        // makes two.
        QCOMPARE(dialog->redrawCount(), 1);  // the picture itself at opening
        const QImage opening = dialog->shownImage();
        QVERIFY(!opening.isNull());
        TrackEdit* track = trackOf(*dialog, editName);
        QVERIFY(track);
        QElapsedTimer clock;
        qint64 longestGap = 0;
        // Forty steps of a twentieth of the interval add up to about two intervals: for colour 40
        // * 35 ms = 1400 ms against 700 ms. A timer that was started once and not restarted by
        // each move would therefore fire during the loop and raise the count too early.
        for (int i = 1; i <= 40; ++i) {
            clock.start();
            // Each step sets a value different from the last one, because a slider emits no change
            // signal when it is set to the value it already has.
            track->bar()->setValue(track->bar()->minimum() + i);
            QTest::qWait(interval / 20);  // each move well within the interval
            longestGap = std::max(longestGap, clock.elapsed());
        }
        // (A machine so loaded that one step took a whole interval proves nothing.)
        if (longestGap >= interval)
            QSKIP("the moves were not rapid on this machine");
        QCOMPARE(dialog->redrawCount(), 1);
        QTest::qWait(interval + 150);
        QTRY_COMPARE(dialog->redrawCount(), 2);
        // A further whole interval with no new redraw shows that the timer fires once per burst
        // and does not keep repeating.
        QTest::qWait(interval);
        QCOMPARE(dialog->redrawCount(), 2);
        QVERIFY(dialog->shownImage() != opening);
    }

    // The bars of percent, gamma and angle hold hundredths, so 12.34 stands at 1234, while the
    // colour bars hold whole numbers. Values out of range move to the nearest limit (500 % becomes
    // 400 %, or 40000), and text that is not a valid number brings back the previous value. An
    // empty typed column means that only the key is sent.
    void editRules_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<QString>("editName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("position");
        const auto R = OperationKind::Resize, C = OperationKind::Colour, G = OperationKind::Gamma,
                   T = OperationKind::Rotate;
        QTest::newRow("resize 12.34") << R << "percentEdit" << "12.34" << int(Qt::Key_Return) << "12.34" << 1234;
        QTest::newRow("resize 0 -> 0.01 %") << R << "percentEdit" << "0" << int(Qt::Key_Return) << "0.01" << 1;
        QTest::newRow("resize 500 -> 400 %") << R << "percentEdit" << "500" << int(Qt::Key_Enter) << "400" << 40000;
        QTest::newRow("resize letters") << R << "percentEdit" << "abc" << int(Qt::Key_Return) << "100" << 10000;
        QTest::newRow("resize Esc restores") << R << "percentEdit" << "77" << int(Qt::Key_Escape) << "100" << 10000;
        QTest::newRow("contrast 2000 -> 1023") << C << "colourEdit0" << "2000" << int(Qt::Key_Return) << "1023" << 1023;
        QTest::newRow("brightness -2000") << C << "colourEdit1" << "-2000" << int(Qt::Key_Return) << "-1023" << -1023;
        QTest::newRow("saturation letters") << C << "colourEdit2" << "grey" << int(Qt::Key_Return) << "0" << 0;
        // A fraction is not rounded in a field of whole numbers: it counts as invalid text, and
        // the contrast stays at 0.
        QTest::newRow("contrast fraction") << C << "colourEdit0" << "12.5" << int(Qt::Key_Return) << "0" << 0;
        QTest::newRow("gamma 0 -> 0.01") << G << "gammaEdit" << "0" << int(Qt::Key_Return) << "0.01" << 1;
        // Gamma is shown with two decimals, so 1.5 reads "1.50", whereas percent and angle drop
        // trailing zeros, as in "400" and "180".
        QTest::newRow("gamma 1.5") << G << "gammaEdit" << "1.5" << int(Qt::Key_Return) << "1.50" << 150;
        QTest::newRow("gamma 9 -> 1.99") << G << "gammaEdit" << "9" << int(Qt::Key_Return) << "1.99" << 199;
        // The opening value is 1.00, and one arrow press moves it by a single bar step of 0.01,
        // from 100 to 101.
        QTest::newRow("gamma arrow up") << G << "gammaEdit" << "" << int(Qt::Key_Up) << "1.01" << 101;
        QTest::newRow("rotate 200 -> 180") << T << "angleEdit" << "200" << int(Qt::Key_Return) << "180" << 18000;
        QTest::newRow("rotate -45.55") << T << "angleEdit" << "-45.55" << int(Qt::Key_Return) << "-45.55" << -4555;
        QTest::newRow("rotate letters") << T << "angleEdit" << "left" << int(Qt::Key_Return) << "0" << 0;
        QTest::newRow("rotate arrow down") << T << "angleEdit" << "" << int(Qt::Key_Down) << "-0.01" << -1;
    }

    void editRules()
    {
        QFETCH(OperationKind, code);
        QFETCH(QString, editName);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, shown);
        QFETCH(int, position);
        ConversionJob job;
        prepare(job, m_photo);
        auto dialog = makeEffectDialog(code, nullptr, job);
        showActive(*dialog);
        TrackEdit* track = trackOf(*dialog, editName);
        QVERIFY(track);
        if (typed.isEmpty()) {
            track->edit()->setFocus();
            QTest::keyClick(track->edit(), Qt::Key(key));
        } else {
            typeInto(track->edit(), typed, Qt::Key(key));
        }
        // The edit and the bar are two views of one value, so both are checked: a clamped number
        // must show in the text as well as in the position.
        QCOMPARE(track->edit()->editText(), shown);
        QCOMPARE(track->bar()->value(), position);
        // Enter and Esc stay with the edit: the dialog is still open.
        QVERIFY(dialog->isVisible());
        // QDialog::Rejected is 0 too, so this value alone cannot tell an untouched dialog from a
        // cancelled one. The visibility check before it makes that difference, and this one rules
        // out acceptance.
        QCOMPARE(dialog->result(), 0);
    }

    // Typing alone changes neither the bar nor the job. The value is taken over when the focus
    // goes to another edit, and is then limited: 1500 becomes 1023 in the bar, the text and the
    // job alike.
    void leavingTheEditConfirmsIt()
    {
        ConversionJob job;
        prepare(job, m_photo);
        TbmpColordlg dialog(nullptr, job);
        showActive(dialog);
        SpinEdit* contrast = dialog.edit(TbmpColordlg::Contrast);
        contrast->setFocus();
        QLineEdit* line = contrast->findChild<QLineEdit*>();
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("1500"));
        QVERIFY(!dialog.refreshTimer().isActive());  // typing does not redraw
        dialog.edit(TbmpColordlg::Saturation)->setFocus();
        QTRY_COMPARE(dialog.bar(TbmpColordlg::Contrast)->value(), 1023);
        QCOMPARE(contrast->editText(), QStringLiteral("1023"));
        QCOMPARE(job.colour.contrast, 1023);
    }

    // --- the dialogs ----------------------------------------------------------

    void resizeSizeLabel_data()
    {
        QTest::addColumn<bool>("byPixels");
        // In hundredths of a percent, the unit of the bar: 5000 is 50 %, which makes 320x240 of
        // the 640x480 photo.
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("keepRatio");
        QTest::addColumn<QString>("label");
        // With the ratio kept, the tighter side decides: 120 / 640 is smaller than 120 / 480, so
        // the width stays 120 and the height becomes 480 * 120 / 640 = 90.
        QTest::newRow("120x120, ratio kept") << true << 0 << 120 << 120 << true << "120x90";
        QTest::newRow("120x120, stretched") << true << 0 << 120 << 120 << false << "120x120";
        QTest::newRow("50 %") << false << 5000 << 0 << 0 << true << "320x240";
        QTest::newRow("150 %, ties to even") << false << 15000 << 0 << 0 << true << "960x720";
        // The box is taller than the picture's shape, so the width is again the limit: 300 / 640
        // of 480 is 225, and the rest of the 600 is not part of the label.
        QTest::newRow("taller target") << true << 0 << 300 << 600 << true << "300x225";
        QTest::newRow("ratios agree") << true << 0 << 320 << 240 << true << "320x240";
    }

    void resizeSizeLabel()
    {
        QFETCH(bool, byPixels);
        QFETCH(int, percent);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, keepRatio);
        QFETCH(QString, label);
        ConversionJob job;
        prepare(job, m_photo);
        TResizedlg1 dialog(nullptr, job);
        QCOMPARE(dialog.size(), QSize(313, 413).expandedTo(dialog.minimumSizeHint()));  // texts never cut
        QCOMPARE(dialog.nameLabel()->text(), QStringLiteral("photo.png"));
        QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("640x480"));
        // The list and the job agree on the kernel.
        QCOMPARE(dialog.resamplerList()->currentIndex(), job.resize.resampler);
        showActive(dialog);
        // The mode is not set through the radio buttons. Giving the focus to a control of one mode
        // must select that mode, so the focus has to come before the value in both branches.
        if (byPixels) {
            typeInto(dialog.widthEdit(), QString::number(width), Qt::Key_Return);
            QVERIFY(dialog.pixelRadio()->isChecked());  // focus chose the mode
            typeInto(dialog.heightEdit(), QString::number(height), Qt::Key_Return);
            // Clicks only when the state differs, so the row's setting is reached by the same path
            // a user takes, whatever the box starts with.
            if (dialog.ratioCheck()->isChecked() != keepRatio)
                dialog.ratioCheck()->click();
        } else {
            dialog.percentBar()->setFocus();
            QVERIFY(dialog.percentRadio()->isChecked());
            dialog.percentBar()->setValue(percent);
        }
        QCOMPARE(job.resize.byPixels, byPixels);
        // The job is up to date at once, but the label may follow only after the refresh delay, so
        // it is polled.
        QTRY_COMPARE(dialog.sizeLabel()->text(), label);
    }

    // An unreadable first file leaves the dialog usable: the name shows "...", the size stays 0x0,
    // and the percentage still goes into the job for the files that follow.
    void resizeWithoutAFirstFile()
    {
        ConversionJob job;
        prepare(job, m_broken);
        TResizedlg1 dialog(nullptr, job);
        QCOMPARE(dialog.nameLabel()->text(), QStringLiteral("..."));
        dialog.percentBar()->setValue(5000);
        QCOMPARE(job.resize.percent, 5000);
        // Waits past the refresh delay, so that the label is checked after a refresh would have
        // run and not merely before it.
        QTest::qWait(TResizedlg1::kRefreshMs + 100);
        QCOMPARE(dialog.sizeLabel()->text(), QStringLiteral("0x0"));
    }

    void blankColourSelectsPixels()
    {
        ConversionJob job;
        prepare(job, m_photo);
        TResizedlg1 dialog(nullptr, job);
        // Answers in place of the colour dialog, which would otherwise block the test. The three
        // channel values differ, so a swapped byte order would show in the result.
        dialog.colourChooser = [](QColor) { return std::optional<QColor>(QColor(0x12, 0x34, 0x56)); };
        QVERIFY(dialog.percentRadio()->isChecked());
        QComboBox* box = dialog.colourBox();
        // Emitted by hand because setting the index from code does not emit activated, which a
        // combo box sends only for a user's choice. A blank colour has a use only with a pixel
        // size, so choosing one must also switch the mode away from percent.
        emit box->activated(9);  // red
        QVERIFY(dialog.pixelRadio()->isChecked());
        QCOMPARE(job.resize.blankColour, 0xFF0000u);
        // The last entry stands for the user's own colour and goes through the chooser. Red sits
        // in the high byte, so 0x12, 0x34, 0x56 is stored as 0x123456.
        box->setCurrentIndex(box->count() - 1);
        emit box->activated(box->count() - 1);  // the user's own colour
        QCOMPARE(job.resize.blankColour, 0x123456u);
    }

    // Colour effects preview a photo upright whenever the program shows
    // photos upright; effects on the picture's geometry preview it the way
    // the job will get it: turned only when the job turns it (AUTOORIENT).
    void previewTurnsAsTheJobWill_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("autoOrient");
        QTest::addColumn<bool>("showUpright");
        // The expected outcome. In the colour and gamma rows it follows showUpright, in the turn
        // and resize rows autoOrient, and several rows set the two differently to prove which one
        // counts.
        QTest::addColumn<bool>("upright");
        QTest::newRow("colour") << "colour" << false << true << true;
        QTest::newRow("colour, photos as stored") << "colour" << false << false << false;
        QTest::newRow("gamma") << "gamma" << false << true << true;
        QTest::newRow("turn, job keeps the pixels") << "turn" << false << true << false;
        QTest::newRow("turn, job turns upright") << "turn" << true << false << true;
        QTest::newRow("resize, job keeps the pixels") << "resize" << false << true << false;
        QTest::newRow("resize, job turns upright") << "resize" << true << true << true;
    }

    void previewTurnsAsTheJobWill()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, autoOrient);
        QFETCH(bool, showUpright);
        QFETCH(bool, upright);
        ConversionJob job;
        prepare(job, QStringLiteral(VANTELO_FIXTURES "/photo/orient_6.jpg")).autoOrient = autoOrient;
        if (dialog == QStringLiteral("turn"))
            job.operation = OperationKind::FlipH;
        // The fixture is stored 16 wide and 32 high and is 32 by 16 once turned upright, so the
        // dimensions alone reveal whether it was turned.
        const QSize expected = upright ? QSize(32, 16) : QSize(16, 32);
        // The resize dialog is checked through its size label, the others through the source of
        // their preview.
        if (dialog == QStringLiteral("resize")) {
            TResizedlg1 resize(nullptr, job);
            QCOMPARE(resize.sizeLabel()->text(), QStringLiteral("%1x%2").arg(expected.width()).arg(expected.height()));
        } else {
            std::unique_ptr<TEffectDialog> effect;
            if (dialog == QStringLiteral("colour"))
                effect = std::make_unique<TbmpColordlg>(nullptr, job, PhotoDisplay{showUpright});
            else if (dialog == QStringLiteral("gamma"))
                effect = std::make_unique<TGCorrect>(nullptr, job, PhotoDisplay{showUpright});
            else
                effect = std::make_unique<TTurnFlipDlg1>(nullptr, job);
            // The area is larger than the picture on both sides, and a small picture is not
            // enlarged, so the source keeps its real dimensions and can be compared directly.
            effect->setPreviewArea(QSize(400, 400));
            QCOMPARE(QSize(effect->previewSource().width(), effect->previewSource().height()), expected);
        }
    }

    void turnedPreviewIsFittedAgain()
    {
        ConversionJob job;
        prepare(job, m_wide).operation = OperationKind::FlipH;
        TTurnFlipDlg1 dialog(nullptr, job);
        dialog.setPreviewArea(QSize(800, 400));
        // The 1000x500 picture is reduced to fit the area: 800 / 1000 and 400 / 500 are both 0.8,
        // which gives 800x400.
        QCOMPARE(dialog.previewSource().width(), 800);
        QCOMPARE(dialog.previewSource().height(), 400);
        QCOMPARE(dialog.shownImage().size(), QSize(800, 400));
        dialog.kindList()->setCurrentIndex(0);  // turn left
        QCOMPARE(job.operation, OperationKind::TurnLeft);
        // Turning the 800x400 source gives 400x800, which is too tall for the area. It is fitted
        // once more by 400 / 800, leaving 200x400.
        QTRY_COMPARE(dialog.shownImage().size(), QSize(200, 400));
        // The source itself is never changed by a preview.
        QCOMPARE(dialog.previewSource().width(), 800);
        // A small picture keeps its size.
        dialog.setPreviewArea(QSize(2000, 2000));
        // In an area this large the source is back at 1000x500, so the turned picture is 500x1000.
        // The comparison does not poll: a new area must redraw at once.
        QCOMPARE(dialog.shownImage().size(), QSize(500, 1000));
    }

    void turnRightPreviewsTurnedAtOnce()
    {
        ConversionJob job;
        prepare(job, m_photo).operation = OperationKind::TurnRight;
        TTurnFlipDlg1 dialog(nullptr, job);
        // The list starts on the job's own kind: index 0 is turn left, 1 turn right and 3 flip
        // vertically. The preview must match it without any change in the list.
        QCOMPARE(dialog.kindList()->currentIndex(), 1);
        dialog.setPreviewArea(QSize(1000, 1000));
        const QImage shown = dialog.shownImage();
        // A left turn would give this size as well, so the pixel check decides the direction. A
        // left turn would bring the source's bright bottom-right corner to the top right, with a
        // grey value near 234, far above the limit of 40.
        QCOMPARE(shown.size(), QSize(480, 640));
        // Clockwise: the source's top-left (dark diagonal start) is now top-right.
        QCOMPARE(qGray(shown.pixel(479, 0)) < 40, true);
        dialog.kindList()->setCurrentIndex(3);
        QCOMPARE(job.operation, OperationKind::FlipV);
    }

    void unreadableFirstFileLeavesThePreviewEmpty_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<QString>("editName");
        QTest::newRow("turn") << OperationKind::TurnLeft << QString();
        QTest::newRow("rotate") << OperationKind::Rotate << "angleEdit";
        QTest::newRow("colour") << OperationKind::Colour << "colourEdit0";
        QTest::newRow("gamma") << OperationKind::Gamma << "gammaEdit";
    }

    // A first file that cannot be read must not block the job: the preview stays empty before and
    // after a change, and OK still accepts the dialog.
    void unreadableFirstFileLeavesThePreviewEmpty()
    {
        QFETCH(OperationKind, code);
        QFETCH(QString, editName);
        ConversionJob job;
        prepare(job, m_broken).operation = code;
        auto dialog = makeEffectDialog(code, nullptr, job);
        QVERIFY(dialog->previewSource().empty());
        QVERIFY(dialog->shownImage().isNull());
        if (TrackEdit* track = trackOf(*dialog, editName))
            track->bar()->setValue(track->bar()->value() + 10);
        // Waits until the delayed redraw would have run, so the second check covers the redraw
        // path and not only the opening.
        QTest::qWait(dialog->refreshTimer().interval() + 100);
        QVERIFY(dialog->shownImage().isNull());
        dialog->okButton()->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    void rotateShowsTheShortestText()
    {
        ConversionJob job;
        prepare(job, m_photo);
        TRotatedlg1 dialog(nullptr, job);
        dialog.bar()->setValue(4550);
        QCOMPARE(dialog.edit()->editText(), QStringLiteral("45.5"));
        // 45.5 has an exact binary form, so the angle can be compared as a double without rounding
        // getting in the way.
        QCOMPARE(double(job.rotate.angle), 45.5);
        dialog.bar()->setValue(-9000);
        QCOMPARE(dialog.edit()->editText(), QStringLiteral("-90"));
        // One redraw for the opening and one for the two bar moves together: both fall within the
        // same refresh interval, so only the last angle, -90, is computed, and a single run is
        // started.
        QTRY_COMPARE(dialog.redrawCount(), 2);
        QCOMPARE(dialog.runsStarted(), 1);
        // Turned by -90 (clockwise): the top-left corner area is black now.
        QCOMPARE(dialog.shownImage().pixel(0, 0) & 0xFFFFFFu, 0u);
    }

    // Closing the dialog while a preview run is still going waits for it and
    // drops its picture.
    void closingWhileRotatingIsSafe()
    {
        for (int i = 0; i < 3; ++i) {
            ConversionJob job;
            prepare(job, m_wide);
            auto dialog = std::make_unique<TRotatedlg1>(nullptr, job);
            dialog->setPreviewArea(QSize(1000, 500));
            // The value differs from the opening 0, so the bar reports a change and a run is
            // scheduled.
            dialog->bar()->setValue(1000 + i);
            // The dialog is destroyed only after a run has started, since before that there would
            // be nothing to wait for. Three rounds give the timing several chances to vary.
            QTRY_COMPARE(dialog->runsStarted(), 1);
            dialog.reset();
        }
        QTest::qWait(50);  // a picture posted by a finished run goes nowhere
    }

    // --- driven to OK, against the converter's options ------------------------

    void okLeavesTheConvertersParameters_data()
    {
        QTest::addColumn<QString>("action");
        // Index into the array of drivers in the test itself, so the order of the rows' numbers
        // and of that array must stay in step.
        QTest::addColumn<int>("driver");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<QString>("output");
        // The target folder already holds a photo.png in this row, so the new file must get the
        // numbered name and leave the existing one alone.
        QTest::newRow("resize pixels") << "Resizecv" << 0
                                       << QStringList{"--resize", "100x50", "--no-keep-ratio", "--resampler",
                                                      "Cosine", "--format", "png"}
                                       << QSize(100, 50) << "photo[0].png";
        // 12.34 % of 640 is 78.98 and of 480 is 59.23, which round to 79x59.
        QTest::newRow("resize percent") << "Resizecv" << 1 << QStringList{"--resize", "12.34%"} << QSize(79, 59)
                                        << "photo.png";
        // The action opens the dialog on turn right, but the kind chosen last wins: a flip keeps
        // the sides, so the output is 640x480 and not 480x640.
        QTest::newRow("turn right, then flip v") << "TurnRight" << 2 << QStringList{"--flip-v"} << QSize(640, 480)
                                                 << "photo.png";
        QTest::newRow("turn left") << "TurnLeft" << 3 << QStringList{"--turn-left", "--format", "bmp"}
                                   << QSize(480, 640) << "photo.bmp";
        QTest::newRow("rotate") << "RotateS" << 4 << QStringList{"--rotate", "45.5"} << QSize(640, 480)
                                << "photo.png";
        // The saturation bar at -255 and the option's 0 must lead to the same parameter, so the
        // two scales have different starting points.
        QTest::newRow("colour") << "bmpcolor" << 5 << QStringList{"--colour", "100,-50,0", "--format", "tga"}
                                << QSize(640, 480) << "photo.tga";
        QTest::newRow("gamma") << "GCorr" << 6 << QStringList{"--gamma", "1.5"} << QSize(640, 480) << "photo.png";
    }

    // Runs a whole command: the action opens the dialog, a driver sets the widgets and OK is
    // pressed, the folder chooser names the target, and the conversion runner compares the job
    // with one built from command-line options. Then the real conversion runs and its output is
    // read back.
    void okLeavesTheConvertersParameters()
    {
        QFETCH(QString, action);
        QFETCH(int, driver);
        QFETCH(QStringList, options);
        QFETCH(QSize, outputSize);
        QFETCH(QString, output);
        const std::function<void(TEffectDialog&)> drivers[] = {
            [](TEffectDialog& d) {
                auto& r = static_cast<TResizedlg1&>(d);
                typeInto(r.widthEdit(), QStringLiteral("100"), Qt::Key_Return);
                typeInto(r.heightEdit(), QStringLiteral("50"), Qt::Key_Return);
                r.ratioCheck()->click();
                r.resamplerList()->setCurrentText(QStringLiteral("Cosine"));
                r.formatCheck()->click();
                r.formatList()->setCurrentText(QStringLiteral("PNG"));
            },
            [](TEffectDialog& d) {
                typeInto(static_cast<TResizedlg1&>(d).percentEdit(), QStringLiteral("12.34"), Qt::Key_Return);
            },
            [](TEffectDialog& d) {
                auto& t = static_cast<TTurnFlipDlg1&>(d);
                // Confirms that the action preselected turn right before the driver changes it, so
                // the row tests a real change of kind.
                QCOMPARE(t.kindList()->currentIndex(), 1);
                t.kindList()->setCurrentIndex(3);
            },
            [](TEffectDialog& d) {
                d.formatCheck()->click();
                d.formatList()->setCurrentText(QStringLiteral("BMP"));
            },
            [](TEffectDialog& d) { static_cast<TRotatedlg1&>(d).bar()->setValue(4550); },
            [](TEffectDialog& d) {
                auto& c = static_cast<TbmpColordlg&>(d);
                typeInto(c.edit(TbmpColordlg::Contrast), QStringLiteral("100"), Qt::Key_Return);
                c.bar(TbmpColordlg::Brightness)->setValue(-50);
                c.bar(TbmpColordlg::Saturation)->setValue(-255);
                c.formatCheck()->click();
                c.formatList()->setCurrentText(QStringLiteral("TGA"));
            },
            // OK right after the move, within the interval: the job already has it.
            [](TEffectDialog& d) { static_cast<TGCorrect&>(d).bar()->setValue(150); },
        };

        QTemporaryDir source;
        QTemporaryDir target;
        QVERIFY(QFile::copy(m_photo, source.filePath(QStringLiteral("photo.png"))));
        // Puts a file of the same name in the way, which is what makes the conversion choose a
        // numbered name.
        if (output.startsWith(QLatin1String("photo[0]")))
            QVERIFY(QFile::copy(m_photo, target.filePath(QStringLiteral("photo.png"))));
        TFrmMain window({}, {});
        window.openFolder(source.path());
        QTRY_COMPARE(window.currentFolder(), source.path());
        QTRY_COMPARE(window.imageList()->itemCount(), 1);
        window.imageList()->selectItem(0);

        // Used only as a sign that the conversion was reached. The job is reached through the
        // progress window, so it must not be read through this pointer after the command has
        // returned.
        ConversionJob* ran = nullptr;
        window.dialogRunner = [&](QDialog& dialog) {
            // The drivers type into edits and depend on focus, so the dialog has to be active
            // before one of them runs.
            showActive(dialog);
            // The casts inside the drivers are unchecked: each row must pair its action with a
            // driver written for the dialog that action opens.
            drivers[driver](static_cast<TEffectDialog&>(dialog));
            static_cast<TEffectDialog&>(dialog).okButton()->click();
        };
        window.folderChooser = [&](const QString&) { return target.path(); };
        ConversionJob fromOptions;
        window.conversionRunner = [&](TConvertDlg& progress) {
            ran = &progress.job();
            // The converter's options for the same set-up give the same parameters.
            std::vector<std::string> args{"-o", target.path().toStdString()};
            for (const QString& o : options)
                args.push_back(o.toStdString());
            args.push_back(source.filePath(QStringLiteral("photo.png")).toStdString());
            const cli::Parsed parsed = cli::parseArguments(args);
            QVERIFY2(parsed.error.empty(), parsed.error.c_str());
            cli::applyOperation(parsed.options, fromOptions);
            const ConversionJob& job = progress.job();
            QCOMPARE(job.operation, fromOptions.operation);
            // The override must be on exactly when the row passes a format; without one, the
            // source keeps its own.
            QCOMPARE(job.formatOverride, !parsed.options.format.empty());
            if (job.formatOverride)
                QCOMPARE(job.overrideExtension, parsed.options.format);
            const ResizeParams& a = job.resize;
            const ResizeParams& b = fromOptions.resize;
            if (job.operation == OperationKind::Resize) {
                QCOMPARE(a.byPixels, b.byPixels);
                // Only the fields of the active mode are compared, because the inactive ones may
                // hold whatever the dialog or the parser left there.
                QCOMPARE(a.byPixels ? a.width : a.percent, b.byPixels ? b.width : b.percent);
                QCOMPARE(a.byPixels ? a.height : 0, b.byPixels ? b.height : 0);
                QCOMPARE(a.keepRatio, b.keepRatio);
                QCOMPARE(a.blankColour, b.blankColour);
                QCOMPARE(a.resampler, b.resampler);
                QCOMPARE(a.gifUseBackground, b.gifUseBackground);
                QCOMPARE(a.gifTransparentBlank, b.gifTransparentBlank);
            }
            // A plain comparison is used because QCOMPARE allows a small tolerance for
            // floating-point values. Angles from the bar and from the option text must be
            // identical, not just close.
            QVERIFY(job.rotate.angle == fromOptions.rotate.angle);  // the very same number
            // Colour and gamma are compared for every operation, so a dialog must also leave the
            // groups it does not edit at the defaults the options give.
            QCOMPARE(job.colour.contrast, fromOptions.colour.contrast);
            QCOMPARE(job.colour.brightness, fromOptions.colour.brightness);
            QCOMPARE(job.colour.saturation, fromOptions.colour.saturation);
            QCOMPARE(job.gamma.gammaPercent, fromOptions.gamma.gammaPercent);
            // Runs after the comparisons, since without it no file would be written. It returns
            // when the progress window closes, which is why the output can be checked right after
            // the trigger.
            progress.exec();  // the real progress window and worker
        };
        window.action(action)->trigger();
        // A failed check inside a lambda leaves only that lambda, so this confirms from outside
        // that the chain got as far as the conversion.
        QVERIFY(ran);
        const QString written = target.filePath(output);
        QVERIFY2(QFileInfo::exists(written), qPrintable(written));
        Bitmap result;
        QVERIFY(LoadImageFile(written.toStdString(), result, false));
        // Decoding the file and measuring it shows that the parameters took effect and did not
        // merely reach the job.
        QCOMPARE(QSize(result.width(), result.height()), outputSize);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EffectDialogsTest)
#include "effect_dialogs_test.moc"
