// The image blend, text overlay, matrix filter and rounded-corner dialogs and
// the image picker: their defaults, ranges and presets, the draggable layer,
// the previews against the operations, and each driven to OK through the
// main window to a written file. Offscreen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "app/effect_setup.h"
#include "app/vantelo_Main.h"
#include "browser/FolderListView.h"
#include "browser/ThumViewEx.h"
#include "common/bitmap_image.h"
#include "convert/convdlg.h"
#include "dialogs/ImgSelect.h"
#include "dialogs/blenddlg.h"
#include "dialogs/blendround.h"
#include "dialogs/blendtxtdlg.h"
#include "dialogs/convert_settings.h"
#include "dialogs/layer_preview.h"
#include "dialogs/mFilterDlg.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "settings/catalogue.h"

using namespace vantelo;

// Lets OperationKind be stored in a QVariant, which the test table columns and QFETCH need. It has
// to stand outside every namespace and before the first use.
Q_DECLARE_METATYPE(OperationKind)

namespace {

// Writes a test picture: one colour if fill is given, otherwise a gradient in which red grows with
// x and green with y, so a shifted picture is noticed. Fill 0 means the gradient; a black made
// with qRgb is not 0, since its alpha is 255.
void writePicture(const QString& path, int width, int height, QRgb fill = 0)
{
    // A format without alpha, so the PNG is saved without it too; cornersOpenCut relies on this
    // for its black corners.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, fill ? fill : qRgb(255 * x / width, 255 * y / height, 128));
    QVERIFY(image.save(path));
}

// Shows the dialog and waits until its window is active, so that the layout is done and mouse
// positions taken from its widgets hold.
void showActive(QWidget& dialog)
{
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

// Reads through the program's own loader, so an expected picture made from a file starts from the
// same pixels as the program's result.
Bitmap load(const QString& path)
{
    Bitmap b;
    LoadImageFile(path.toStdString(), b, false);
    return b;
}

// A drag of the layer's frame from its middle by (dx, dy) view pixels.
void dragLayer(LayerPreview* preview, int dx, int dy, const std::function<void()>& pressed = {})
{
    // Taken once before the press, because the frame moves along during the drag and its centre
    // with it.
    const QPoint from = preview->layerRect().center();
    QTest::mousePress(preview, Qt::LeftButton, {}, from);
    // Runs while the button is down and before the first move, the only moment at which a test can
    // see what the press alone did.
    if (pressed)
        pressed();
    // Moves in four parts, as a hand would: for dx = -50 the offsets are -12, -25, -37 and -50.
    // The last move already reaches the end point, so the release adds no distance.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(preview, from + QPoint(dx * step / 4, dy * step / 4));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, from + QPoint(dx, dy));
}

}  // namespace

// Most tests build a dialog directly on a ConversionJob, work its widgets and compare the job and
// the preview with results computed by the same operations. codesOpenTheirDialogs and okRunsTheJob
// go through TFrmMain instead, whose replaceable functions stand in for the dialogs a user would
// answer. The pictures are made once in initTestCase and only read afterwards.
class OverlayDialogsTest : public QObject {
    Q_OBJECT

private:
    // Holds the sample pictures and the cache folder, and is deleted with the test object.
    QTemporaryDir m_root;
    QString m_photo;    // 640 x 480
    QString m_stamp;    // 200 x 100, one colour
    QString m_small;    // 40 x 30, another colour
    QString m_broken;   // not a picture

    // Fills the job with the files and returns it. The format override is switched on
    // deliberately, so that a test can tell whether opening a dialog switches it off.
    ConversionJob& prepare(ConversionJob& job, QStringList files)
    {
        job.files.clear();
        for (const QString& f : files)
            job.files.push_back(f.toStdString());
        job.formatOverride = true;
        job.overrideExtension = ".jpg";
        return job;
    }

private slots:
    // QtTest calls this once before the other tests, which all rely on the pictures written here.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Set before any window or picker is made, so that cache files looked up through this
        // variable go to the temporary folder and not to the user's own cache.
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        m_photo = m_root.filePath(QStringLiteral("photo.png"));
        m_stamp = m_root.filePath(QStringLiteral("stamp.png"));
        m_small = m_root.filePath(QStringLiteral("small.png"));
        m_broken = m_root.filePath(QStringLiteral("broken.png"));
        writePicture(m_photo, 640, 480);
        writePicture(m_stamp, 200, 100, qRgb(250, 20, 30));
        writePicture(m_small, 40, 30, qRgb(10, 200, 40));
        QFile broken(m_broken);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Starts with the true eight-byte PNG signature, so a check of the first bytes accepts it
        // and the failure comes only with the reading of the rest.
        broken.write("\x89PNG\r\n\x1a\n not really");
        broken.close();
        setCatalogue(nullptr);  // Korean texts
    }

    // --- the set-up ---------------------------------------------------------

    void codesOpenTheirDialogs_data()
    {
        QTest::addColumn<OperationKind>("code");
        QTest::addColumn<QString>("action");
        // The class name as the meta-object reports it, namespace included.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("caption");
        QTest::newRow("14 blend") << OperationKind::BlendImage << "BlendImg" << "vantelo::TBlenddialog" << "Blend";
        QTest::newRow("15 text") << OperationKind::BlendText << "BlendTxt" << "vantelo::TBlendtxtdialog"
                                 << "Blend Text";
        QTest::newRow("16 filter") << OperationKind::MatrixFilter << "mtxFilter" << "vantelo::TMTXFilterDlg"
                                   << "행렬 필터";
        QTest::newRow("21 corners") << OperationKind::RoundCorners << "BlendRound" << "vantelo::TFormBlendRound"
                                    << "라운드 모서리";
    }

    // Opens each dialog through the main window, once answered with OK and once with Cancel, and
    // checks that getEffect returns that answer.
    void codesOpenTheirDialogs()
    {
        QFETCH(OperationKind, code);
        QFETCH(QString, action);
        QFETCH(QString, shown);
        QFETCH(QString, caption);
        TFrmMain window({}, {});
        // Fixes the answer about the processor, so the result does not depend on the machine the
        // test runs on.
        window.processorHasMMX = [] { return true; };
        QVERIFY(window.action(action)->isEnabled());
        for (const bool ok : {true, false}) {
            ConversionJob job;
            prepare(job, {m_photo});
            QStringList seen;
            // Takes the place of showing the dialog: it notes class and title and clicks a button
            // at once, with no event loop. The cast holds because all four dialogs of the table
            // are TEffectDialogs.
            window.dialogRunner = [&](QDialog& dialog) {
                seen << QString::fromLatin1(dialog.metaObject()->className()) << dialog.windowTitle();
                auto& effect = static_cast<TEffectDialog&>(dialog);
                (ok ? effect.okButton() : effect.cancelButton())->click();
            };
            QCOMPARE(window.getEffect(code, job), ok);
            QCOMPARE(seen, QStringList({shown, caption}));
            // True after prepare, and false here after Cancel as well, so the job is already
            // brought into line when the dialog opens and not only on OK.
            QVERIFY(!job.formatOverride);  // the unchecked box and the job agree
        }
    }

    // --- the image blend ----------------------------------------------------

    void blendOpensOnDefaults()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        // Values left from an earlier use, all different from the defaults, to show that the
        // constructor overwrites them.
        job.overlay = {5, 9, 30, 40};
        TBlenddialog dialog(nullptr, job);
        QCOMPARE(job.overlay.blendMode, 0);
        QCOMPARE(job.overlay.alpha, 127);
        QCOMPARE(job.overlay.posX, 0);
        QCOMPARE(job.overlay.posY, 0);
        QCOMPARE(dialog.modeList()->currentText(), QStringLiteral("Normal"));
        QCOMPARE(dialog.modeList()->count(), 10);
        QCOMPARE(dialog.alphaBar()->value(), 127);
        QCOMPARE(dialog.alphaEdit()->value(), 127);
        QCOMPARE(dialog.fileLabel()->text(), QStringLiteral("..."));
        // 639 is the last column of the 640 wide photo, so even at the maximum one column of an
        // overlay still lies on it. Without an overlay there is nothing to push out to the left,
        // and the minimum stays 0.
        QCOMPARE(dialog.xEdit()->maximum(), 639);
        QCOMPARE(dialog.yEdit()->maximum(), 479);
        QCOMPARE(dialog.xEdit()->minimum(), 0);
        QVERIFY(!dialog.preview()->hasLayer());
        QCOMPARE(dialog.preview()->target().width(), 640);
        // The alpha pair follows itself both ways and writes the job.
        dialog.alphaEdit()->setValue(200);
        QCOMPARE(dialog.alphaBar()->value(), 200);
        QCOMPARE(job.overlay.alpha, 200);
        dialog.alphaBar()->setValue(17);
        QCOMPARE(dialog.alphaEdit()->value(), 17);
        QCOMPARE(job.overlay.alpha, 17);
        // The position in the list is the blend mode itself; the job needs no translation table.
        dialog.modeList()->setCurrentIndex(7);
        QCOMPARE(job.overlay.blendMode, 7);
    }

    void blendOverlayChoice_data()
    {
        QTest::addColumn<QStringList>("files");     // the job's files before
        QTest::addColumn<QStringList>("picks");     // what the picker answers, in turn
        QTest::addColumn<QStringList>("expected");  // the job's files after
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSize>("overlay");
        const QString p = QStringLiteral("photo.png");
        QTest::newRow("one file, one overlay") << QStringList{p} << QStringList{QStringLiteral("stamp.png")} << QStringList{p, "stamp.png"}
                                               << "stamp.png" << QSize(200, 100);
        QTest::newRow("a second overlay replaces the first")
            << QStringList{p} << QStringList{QStringLiteral("stamp.png"), QStringLiteral("small.png")} << QStringList{p, "small.png"} << "small.png"
            << QSize(40, 30);
        // The overlay always takes the second place in the job's files, so "other.png" gives way
        // and "third.png" stays. Neither of these two exists on the disk; only their names matter
        // here.
        QTest::newRow("two files: the second makes way")
            << QStringList{p, "other.png", "third.png"} << QStringList{QStringLiteral("stamp.png")}
            << QStringList{p, "stamp.png", "third.png"} << "stamp.png" << QSize(200, 100);
        // An empty answer stands for a picker closed without a choice.
        QTest::newRow("nothing picked") << QStringList{p} << QStringList{QString()} << QStringList{p} << "..."
                                        << QSize();
        QTest::newRow("an unreadable pick changes nothing")
            << QStringList{p} << QStringList{QStringLiteral("stamp.png"), "broken.png"} << QStringList{p, "stamp.png"} << "stamp.png"
            << QSize(200, 100);
    }

    void blendOverlayChoice()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, picks);
        QFETCH(QStringList, expected);
        QFETCH(QString, label);
        QFETCH(QSize, overlay);
        // Leaves an empty name empty; joined to the folder it would become the path of the folder
        // and no longer mean "nothing picked".
        const auto full = [this](const QString& name) { return name.isEmpty() ? name : m_root.filePath(name); };
        ConversionJob job;
        QStringList paths;
        for (const QString& f : files)
            paths << full(f);
        prepare(job, paths);
        TBlenddialog dialog(nullptr, job);
        for (const QString& pick : picks) {
            // Replaces the picker dialog with a ready answer. The lambda refers to the loop
            // variable, which is fine because the click uses it within the same turn.
            dialog.pickImage = [&] { return full(pick); };
            dialog.imageButton()->click();
        }
        QStringList after;
        for (const std::string& f : job.files)
            after << QFileInfo(QString::fromStdString(f)).fileName();
        QCOMPARE(after, expected);
        QCOMPARE(dialog.fileLabel()->text(), label);
        // The default QSize() of the "nothing picked" row is invalid and counts as empty.
        if (overlay.isEmpty()) {
            QVERIFY(!dialog.preview()->hasLayer());
            QCOMPARE(dialog.xEdit()->minimum(), 0);
            return;
        }
        // At least one overlay pixel always lies on the first file.
        QCOMPARE(dialog.xEdit()->minimum(), 1 - overlay.width());
        QCOMPARE(dialog.yEdit()->minimum(), 1 - overlay.height());
        QCOMPARE(dialog.xEdit()->maximum(), 639);
        QCOMPARE(dialog.yEdit()->maximum(), 479);
        QVERIFY(dialog.preview()->hasLayer());
        QVERIFY(dialog.preview()->dragFrame());
        QCOMPARE(dialog.preview()->layerPlace(), QPoint(0, 0));
    }

    // Follows one layer through the three ways of placing it: typed values, a drag and the reset
    // button.
    void blendLayerIsDraggedAndReset()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        TBlenddialog dialog(nullptr, job);
        showActive(dialog);
        dialog.pickImage = [&] { return m_stamp; };
        dialog.imageButton()->click();
        LayerPreview* preview = dialog.preview();
        // View pixels per picture pixel. It is at most 1, as the preview shrinks a large picture
        // but does not enlarge a small one.
        const double scale = preview->scale();
        QVERIFY(scale > 0 && scale <= 1);

        // Typed fields place the layer at the next refresh.
        dialog.xEdit()->setValue(100);
        dialog.yEdit()->setValue(50);
        // The job has the typed values at once, but the layer moves only when the refresh timer
        // fires, hence the waiting check.
        QTRY_COMPARE(preview->layerPlace(), QPoint(100, 50));
        QCOMPARE(job.overlay.posX, 100);

        // Dragging writes X and Y as it goes; after the release the next
        // refresh keeps the dragged place.
        // Pressing on the layer drops a refresh still pending.
        dialog.alphaBar()->setValue(100);
        QVERIFY(dialog.refreshTimer().isActive());
        bool stopped = false;
        dragLayer(preview, 60, 40, [&] { stopped = !dialog.refreshTimer().isActive(); });
        QVERIFY(stopped);
        QVERIFY(!dialog.dragging());
        const QPoint dragged = preview->layerPlace();
        // The mouse moves in view pixels, the job counts picture pixels. At a scale of 0.5 a drag
        // of 60 is 120 picture pixels, so X should be near 220, and the allowed error is one view
        // pixel (2) plus 1 for rounding.
        QVERIFY(qAbs(dragged.x() - (100 + 60 / scale)) <= 1.0 / scale + 1);
        QVERIFY(qAbs(dragged.y() - (50 + 40 / scale)) <= 1.0 / scale + 1);
        QCOMPARE(dialog.xEdit()->value(), dragged.x());
        QCOMPARE(dialog.yEdit()->value(), dragged.y());
        // Layer, edit fields and job have to name the same place, since each can be the source of
        // the next change.
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), dragged);
        // The release itself asks for a refresh. Waiting for it to pass shows that it reads the
        // dragged position back and does not return the layer to (100, 50).
        QVERIFY(dialog.refreshTimer().isActive());
        QTRY_VERIFY(!dialog.refreshTimer().isActive());
        QCOMPARE(preview->layerPlace(), dragged);

        // The reset button puts it back at the upper-left corner at once.
        dialog.resetButton()->click();
        // Checked without waiting: unlike typed values, the reset does not leave the layer to the
        // timer.
        QCOMPARE(dialog.xEdit()->value(), 0);
        QCOMPARE(dialog.yEdit()->value(), 0);
        QCOMPARE(preview->layerPlace(), QPoint(0, 0));
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), QPoint(0, 0));
    }

    void blendPreviewUsesTheBlendRule_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("alpha");
        // Five of the modes with the overlay's alpha at nothing, the default and full, which makes
        // 15 rows.
        for (int mode : {0, 1, 3, 7, 9})
            for (int alpha : {0, 127, 255})
                QTest::addRow("%s %d", kBlendModeNames[mode], alpha) << mode << alpha;
    }

    void blendPreviewUsesTheBlendRule()
    {
        QFETCH(int, mode);
        QFETCH(int, alpha);
        // A target small enough to be shown at its size: the view is exact.
        const QString target = m_root.filePath(QStringLiteral("target.png"));
        // At 160 x 120 the scale is 1, so a pixel of the view can be compared directly with one of
        // the computed picture.
        writePicture(target, 160, 120);
        ConversionJob job;
        prepare(job, {target});
        TBlenddialog dialog(nullptr, job);
        QCOMPARE(dialog.preview()->scale(), 1.0);
        dialog.pickImage = [&] { return m_small; };
        dialog.imageButton()->click();
        dialog.modeList()->setCurrentIndex(mode);
        dialog.alphaBar()->setValue(alpha);
        dialog.xEdit()->setValue(30);
        dialog.yEdit()->setValue(20);
        // Called directly, so the picture is up to date without waiting for the timer.
        dialog.refreshLayers();
        // The expected picture comes from ComposeOverlay on the full pictures, so the preview is
        // held to the rule of the operation itself.
        const Bitmap expected =
            std::move(*ComposeOverlay(mode, load(target), load(m_small), 30, 20, alpha));
        const QImage shown = dialog.preview()->composed();
        QCOMPARE(shown.size(), QSize(160, 120));
        // The 40 x 30 layer at (30, 20) covers columns 30 to 69 and rows 20 to 49. The points are
        // its first, an inner and its last pixel, and (0, 0) and (70, 50) just outside its reach.
        for (const QPoint at : {QPoint(0, 0), QPoint(30, 20), QPoint(50, 35), QPoint(69, 49), QPoint(70, 50)})
            QCOMPARE(shown.pixel(at), QRgb(expected.pixel(at.x(), at.y())));
    }

    // --- the text overlay ---------------------------------------------------

    void textOpensOnDefaults()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        // Leftovers from an earlier use; the constructor must replace every one of them with its
        // default.
        job.textOverlay.text = "old";
        job.textOverlay.bold = true;
        job.overlay.alpha = 3;
        job.textAnchor = 4;
        TBlendtxtdialog dialog(nullptr, job);
        QCOMPARE(job.textOverlay.text, std::string("Text"));
        QCOMPARE(job.textOverlay.fontName, std::string("굴림"));
        QCOMPARE(job.textOverlay.fontHeight, 50);
        // The job's colours are 0xRRGGBB, so the outline's 0x000080 is a dark blue.
        QCOMPARE(job.textOverlay.textColour, 0xFFFFFFu);
        QCOMPARE(job.textOverlay.backColour, 0u);
        QCOMPARE(job.textOverlay.outlineColour, 0x000080u);
        QCOMPARE(job.textOverlay.shadowColour, 0x808080u);
        QCOMPARE(job.textOverlay.outlineWidth, 1.0);
        QVERIFY(!job.textOverlay.bold && !job.textOverlay.italic && !job.textOverlay.shadow);
        QCOMPARE(job.overlay.alpha, 127);
        QCOMPARE(job.textAnchor, 0);
        QCOMPARE(dialog.textEdit()->text(), QStringLiteral("Text"));
        QCOMPARE(dialog.sizeEdit()->value(), 50);
        QCOMPARE(dialog.presetList()->currentText(), QStringLiteral("좌측 위"));
        // The dialog opens on a fixed place, and X and Y can be typed only in the free position.
        QVERIFY(!dialog.xEdit()->isEnabled());
        QVERIFY(!dialog.yEdit()->isEnabled());
        QCOMPARE(dialog.outlineEdit()->singleStep(), 0.25);
        // The layer is the rendered text; X runs from -W to the first file's width.
        const Bitmap rendered = std::move(*RenderTextOverlay(job.textOverlay));
        QCOMPARE(dialog.overlaySize(), QSize(rendered.width(), rendered.height()));
        QCOMPARE(dialog.xEdit()->minimum(), -rendered.width());
        QCOMPARE(dialog.yEdit()->minimum(), -rendered.height());
        // One more than the 639 of the image blend: here the text may be moved off the picture
        // altogether, at 640 to the right and at -W to the left.
        QCOMPARE(dialog.xEdit()->maximum(), 640);
        QCOMPARE(dialog.yEdit()->maximum(), 480);
        QVERIFY(dialog.preview()->hasLayer());
        QVERIFY(!dialog.dragging());
        // Colour boxes show the job's colours.
        QCOMPARE(dialog.colourBox(TBlendtxtdialog::OutlineColour)->value() & 0xFFFFFF, 0x800000);
        // The picked colour arrives in the job as red, green, blue again, turned back from the
        // box's order.
        dialog.colourBox(TBlendtxtdialog::TextColour)->pick(QColor(0x12, 0x34, 0x56));
        QCOMPARE(job.textOverlay.textColour, 0x123456u);
        dialog.boldCheck()->click();
        QVERIFY(job.textOverlay.bold);
        dialog.textEdit()->setText(QStringLiteral("Hello"));
        QCOMPARE(job.textOverlay.text, std::string("Hello"));
        dialog.outlineEdit()->setValue(2.5);
        QCOMPARE(job.textOverlay.outlineWidth, 2.5);
    }

    void textPresetsPlaceTheText_data()
    {
        QTest::addColumn<int>("preset");
        // Entry 0 is the free position, which has no place of its own, so the rows start at 1.
        for (int i = 1; i <= 9; ++i)
            QTest::addRow("%d", i) << i;
    }

    void textPresetsPlaceTheText()
    {
        QFETCH(int, preset);
        ConversionJob job;
        prepare(job, {m_photo});
        TBlendtxtdialog dialog(nullptr, job);
        // Kept from before the change of text size, as the preset has to be worked out from this
        // size.
        const QSize W = dialog.overlaySize();
        dialog.presetList()->setCurrentIndex(preset);
        // The same function the program offers for anchors, given the photo's size and the text's
        // size, yields the expected place.
        const OverlayPosition at = TextAnchorPosition(preset, 640, 480, W.width(), W.height());
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), QPoint(at.x, at.y));
        QCOMPARE(dialog.xEdit()->value(), at.x);
        QVERIFY(!dialog.xEdit()->isEnabled());
        // Preset 9 is also checked without the function: the text's lower-right corner meets that
        // of the photo.
        if (preset == 9)
            QCOMPARE(QPoint(at.x, at.y), QPoint(640 - W.width(), 480 - W.height()));
        // Worked out once: a larger text afterwards does not move it.
        dialog.sizeEdit()->setValue(90);
        // The text is drawn anew only at the next refresh, so the new size has to be waited for.
        QTRY_VERIFY(dialog.overlaySize() != W);
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), QPoint(at.x, at.y));
        QCOMPARE(dialog.preview()->layerPlace(), QPoint(at.x, at.y));
        // The free position enables X and Y and moves nothing.
        dialog.presetList()->setCurrentIndex(0);
        QVERIFY(dialog.xEdit()->isEnabled());
        QVERIFY(dialog.yEdit()->isEnabled());
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), QPoint(at.x, at.y));
    }

    void textDragSwitchesToFreePosition()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        TBlendtxtdialog dialog(nullptr, job);
        showActive(dialog);
        // Starting from the middle leaves room to drag both to the left and downwards.
        dialog.presetList()->setCurrentIndex(6);  // "중간"
        // The preset sets the job at once and the layer follows with the refresh; a drag begun
        // earlier would start from the old place.
        QTRY_COMPARE(dialog.preview()->layerPlace(), QPoint(job.overlay.posX, job.overlay.posY));
        const QPoint before = dialog.preview()->layerPlace();
        dragLayer(dialog.preview(), -50, 30);
        QCOMPARE(dialog.presetList()->currentIndex(), 0);
        QVERIFY(dialog.xEdit()->isEnabled());
        // Only the directions are compared, so the preview's scale does not enter; the exact
        // agreement is checked with the job below.
        QVERIFY(dialog.xEdit()->value() < before.x());
        QVERIFY(dialog.yEdit()->value() > before.y());
        QCOMPARE(QPoint(job.overlay.posX, job.overlay.posY), dialog.preview()->layerPlace());
        QVERIFY(!dialog.dragging());
        const QPoint dragged = dialog.preview()->layerPlace();
        QTRY_VERIFY(!dialog.refreshTimer().isActive());
        // The refresh after the release must not work out the old preset again and pull the text
        // back to the middle.
        QCOMPARE(dialog.preview()->layerPlace(), dragged);
    }

    // --- the matrix filter --------------------------------------------------

    void filterOpensOnTheIdentity()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        // Leftovers again, different from the identity's bias 0 and divisor 1.
        job.matrixFilter.bias = 9;
        job.matrixFilter.divisor = 4;
        TMTXFilterDlg dialog(nullptr, job);
        QCOMPARE(dialog.presetList()->currentText(), QStringLiteral("None"));
        QCOMPARE(dialog.presetList()->count(), kFilterPresetCount);
        QStringList shown;
        // Fields 0 to 8 are the 3 x 3 kernel row by row and field 9 is the divisor; the identity
        // is a 1 in the middle divided by 1.
        for (int i = 0; i < 10; ++i)
            shown << dialog.valueEdit(i)->text();
        QCOMPARE(shown, QString("0 0 0 0 1 0 0 0 0 1").split(' '));
        QCOMPARE(dialog.biasEdit()->text(), QStringLiteral("0"));
        QCOMPARE(job.matrixFilter.bias, 0);
        QCOMPARE(job.matrixFilter.divisor, 1);
        QVERIFY(dialog.matrixGroup()->isEnabled());
        // Up to TGA, then the newer formats.
        QCOMPARE(dialog.formatList()->count(), 10);
        QCOMPARE(dialog.formatList()->itemText(6), QStringLiteral("TGA"));
        QCOMPARE(dialog.formatList()->itemText(7), QStringLiteral("WEBP"));
        // The identity previews the first file itself.
        QVERIFY(!dialog.shownImage().isNull());
        Bitmap fitted = load(m_photo);
        const QSize area = dialog.previewArea();
        // Fitted only if too large, as the preview leaves a smaller picture at its size.
        if (fitted.width() > area.width() || fitted.height() > area.height())
            QVERIFY(FitWithin(fitted, area.width(), area.height(), kResampleLinear));
        // Both sides are brought to one format, so the comparison is about pixels and not about
        // how they are stored.
        QCOMPARE(dialog.shownImage().convertToFormat(QImage::Format_ARGB32),
                 imageOfBitmap(fitted).convertToFormat(QImage::Format_ARGB32));
        // The entry after TGA is WebP, not the PSD this dialog leaves out.
        dialog.formatCheck()->click();
        dialog.formatList()->setCurrentIndex(7);
        dialog.okButton()->click();
        QCOMPARE(job.overrideExtension, std::string(".webp"));
    }

    void filterPresetsAndEdits()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        TMTXFilterDlg dialog(nullptr, job);
        // Set before the preset is chosen, to show below that the preset does not touch it. Each
        // edit field writes to the job as soon as its text changes.
        dialog.biasEdit()->setText(QStringLiteral("5"));
        QCOMPARE(job.matrixFilter.bias, 5);
        int sharpen = dialog.presetList()->findText(QStringLiteral("Sharpen"));
        // Rules out both -1, the name not found, and 0, the entry "None".
        QVERIFY(sharpen > 0);
        dialog.presetList()->setCurrentIndex(sharpen);
        QStringList shown;
        for (int i = 0; i < 10; ++i)
            shown << dialog.valueEdit(i)->text();
        // The kernel adds up to 16 - 8 = 8, the same as the divisor, so an even area keeps its
        // brightness: at 100 it gives (1600 - 800) / 8 = 100, and the bias of 5 makes it 105.
        QCOMPARE(shown, QString("-1 -1 -1 -1 16 -1 -1 -1 -1 8").split(' '));
        // The values of a preset are shown but cannot be edited until "None" is chosen.
        QVERIFY(!dialog.matrixGroup()->isEnabled());
        QCOMPARE(job.matrixFilter.kernel[4], 16);
        QCOMPARE(job.matrixFilter.divisor, 8);
        QCOMPARE(job.matrixFilter.bias, 5);  // a preset keeps the bias
        // The preview is the filter on the full-size picture, fitted afterwards.
        QTRY_VERIFY(!dialog.refreshTimer().isActive());
        // Filter first, then fit. The other way round gives a different picture, because the
        // kernel would work on neighbours already averaged by the shrinking.
        Bitmap expected = std::move(*Convolve3x3(load(m_photo), job.matrixFilter.kernel, 8, 5));
        const QSize area = dialog.previewArea();
        if (expected.width() > area.width() || expected.height() > area.height())
            QVERIFY(FitWithin(expected, area.width(), area.height(), kResampleLinear));
        QCOMPARE(dialog.shownImage().convertToFormat(QImage::Format_ARGB32),
                 imageOfBitmap(expected).convertToFormat(QImage::Format_ARGB32));

        // "None" keeps the values shown and makes them editable.
        dialog.presetList()->setCurrentIndex(0);
        QVERIFY(dialog.matrixGroup()->isEnabled());
        QCOMPARE(dialog.valueEdit(4)->text(), QStringLiteral("16"));
        QCOMPARE(job.matrixFilter.kernel[4], 16);
        // Text that is not an integer counts as 0.
        dialog.valueEdit(9)->setText(QStringLiteral("x"));
        QCOMPARE(job.matrixFilter.divisor, 0);
        dialog.valueEdit(0)->setText(QStringLiteral("-3"));
        QCOMPARE(job.matrixFilter.kernel[0], -3);
        // A fraction is not cut down to 1; it is not an integer, so the whole text counts as 0.
        dialog.biasEdit()->setText(QStringLiteral("1.5"));
        QCOMPARE(job.matrixFilter.bias, 0);
        // A divisor of 0 filters as 1: the preview still draws.
        const int before = dialog.redrawCount();
        QTRY_VERIFY(dialog.redrawCount() > before);
    }

    // --- the rounded corners ------------------------------------------------

    void cornersOpenCut()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        // Both values differ from the defaults, radius 10 and every corner cut, which the
        // constructor must restore.
        job.roundCorner.radius = 77;
        job.roundCorner.cutTopLeft = false;
        TFormBlendRound dialog(nullptr, job);
        QCOMPARE(job.roundCorner.radius, 10);
        QVERIFY(job.roundCorner.cutTopLeft);
        QCOMPARE(dialog.radiusLabel()->text(), QStringLiteral("반지름: 10"));
        QCOMPARE(dialog.borderLabel()->text(), QStringLiteral("외곽두께: 0"));
        QCOMPARE(dialog.formatList()->currentText(), QStringLiteral("JPG"));
        // One entry more than in the matrix filter's list, which leaves out PSD.
        QCOMPARE(dialog.formatList()->count(), 11);
        // The preview is the operation on the full-size picture as the result
        // holds it: the 24-bit PNG keeps no alpha, so the cut corners are black.
        const Bitmap& shown = dialog.preview()->target();
        QCOMPARE(QSize(shown.width(), shown.height()), QSize(640, 480));
        QCOMPARE(shown.pixel(0, 0), 0xFF000000u);
        QCOMPARE(shown.pixel(639, 479), 0xFF000000u);
        // The centre is far from the corners and has to be the pixel of the photo unchanged.
        QCOMPARE(shown.pixel(320, 240), load(m_photo).pixel(320, 240));
        QCOMPARE(qAlpha(dialog.preview()->composed().pixel(0, 0)), 255);
        // Saved at 32 bits they are see-through.
        dialog.keep32Check()->click();
        // Draws at once, so the checks need not wait for the timer after the click.
        dialog.refreshPreview();
        QCOMPARE(alphaOf(dialog.preview()->target().pixel(0, 0)), 0u);
        QCOMPARE(qAlpha(dialog.preview()->composed().pixel(0, 0)), 0);
    }

    // Unlike the blend, text and filter dialogs, this one keeps its settings to itself until OK.
    // The test changes them, sees the job unchanged and then confirms.
    void cornersReachTheJobOnlyOnOk()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        TFormBlendRound dialog(nullptr, job);
        dialog.borderBar()->setValue(20);
        dialog.radiusBar()->setValue(40);
        QCOMPARE(dialog.radiusLabel()->text(), QStringLiteral("반지름: 40"));
        dialog.borderColourBox()->pick(QColor(255, 0, 0));
        dialog.cornerColourBox()->pick(QColor(0, 0, 255));
        // The corner boxes start out ticked, so this click leaves the upper-right corner uncut.
        dialog.cornerCheck(TFormBlendRound::TopRight)->click();
        dialog.keep32Check()->click();
        QCOMPARE(job.roundCorner.borderWidth, 0);
        QCOMPARE(job.roundCorner.radius, 10);
        QVERIFY(!job.keep32Bit);
        QTRY_VERIFY(!dialog.refreshTimer().isActive());
        // A red frame 20 pixels wide, its outer corners cut.
        const Bitmap& shown = dialog.preview()->target();
        // The border lies outside the picture: 640 + 2 * 20 = 680 and 480 + 2 * 20 = 520.
        QCOMPARE(QSize(shown.width(), shown.height()), QSize(680, 520));
        // Column 5 is within the left border, columns 0 to 19, and row 260 is half way down, clear
        // of the rounded corners. The mask leaves alpha out of the comparison.
        QCOMPARE(shown.pixel(5, 260) & 0xFFFFFFu, 0xFF0000u);
        QCOMPARE(alphaOf(shown.pixel(0, 0)), 0u);
        dialog.formatCheck()->click();
        dialog.formatList()->setCurrentIndex(dialog.formatList()->findText(QStringLiteral("PNG")));
        dialog.okButton()->click();
        // From here on the job must hold what the widgets showed, the unticked corner and the
        // chosen file format included.
        QCOMPARE(job.roundCorner.borderWidth, 20);
        QCOMPARE(job.roundCorner.radius, 40);
        QCOMPARE(job.roundCorner.borderColour, 0xFF0000u);
        QCOMPARE(job.roundCorner.cornerColour, 0x0000FFu);
        QVERIFY(job.roundCorner.cutTopLeft);
        QVERIFY(!job.roundCorner.cutTopRight);
        QVERIFY(job.keep32Bit);
        QVERIFY(job.formatOverride);
        QCOMPARE(job.overrideExtension, std::string(".png"));
    }

    void cornersNoneCutShowsThePicture()
    {
        ConversionJob job;
        prepare(job, {m_photo});
        TFormBlendRound dialog(nullptr, job);
        // One click on each ticked box unticks all four; with the border still 0 the operation
        // then has nothing to change.
        for (int c = 0; c < 4; ++c)
            dialog.cornerCheck(TFormBlendRound::Corner(c))->click();
        dialog.keep32Check()->click();  // changes nothing in the preview
        dialog.refreshPreview();
        // A greatest difference of 0 means that every pixel equals the photo's.
        QCOMPARE(maxDifference(dialog.preview()->target(), load(m_photo)), 0);
    }

    // --- the image picker ---------------------------------------------------

    void pickerListsPicturesOfTheFolder()
    {
        // Its own folder, so the list holds exactly two pictures, one subfolder and a text file
        // that must not appear.
        QTemporaryDir folder;
        writePicture(folder.filePath(QStringLiteral("a.png")), 50, 40);
        writePicture(folder.filePath(QStringLiteral("b.bmp")), 30, 30);
        QFile text(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not listed");
        text.close();
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        ImagePickerSetup setup;
        setup.folder = folder.path();
        setup.cellSize = QSize(80, 70);
        TSEImgSelect picker(nullptr, setup);
        QCOMPARE(picker.windowTitle(), QStringLiteral("Select Image"));
        QCOMPARE(picker.okButton()->text(), QStringLiteral("확인(&O)"));
        QCOMPARE(picker.closeButton()->text(), QStringLiteral("닫기(&C)"));
        QCOMPARE(picker.thumbnails()->Capacity(), TSEImgSelect::kCapacity);
        QVERIFY(picker.thumbnails()->ShowFileIcon());
        QCOMPARE(picker.imageList()->cellSize(), QSize(80, 70));
        showActive(picker);
        // The start folder comes a while after showing.
        QTRY_COMPARE_WITH_TIMEOUT(picker.pathLabel()->text(), folder.path(), 5000);
        TFolderListView* list = picker.imageList();
        // The list fills after the path is shown, so the count is waited for: three entries
        // without the text file.
        QTRY_COMPARE(list->itemCount(), 3);
        QStringList names;
        for (int i = 0; i < list->itemCount(); ++i)
            names << list->NodeAt(i)->FileSystemPath().section('/', -1);
        // The subfolder comes first, then the pictures by name; the selections below rely on this
        // order.
        QCOMPARE(names, QStringList({"sub", "a.png", "b.bmp"}));
        QCOMPARE(picker.selectedPath(), QString());
        list->selectItem(0);
        QCOMPARE(picker.selectedPath(), QString());  // a folder is no picture
        list->selectItem(1);
        QCOMPARE(picker.selectedPath(), folder.filePath(QStringLiteral("a.png")));
        // The thumbnails are drawn by the cache.
        QTRY_VERIFY(!picker.thumbnails()->entryImage(folder.filePath(QStringLiteral("a.png")).toStdString()).isNull());
        // Another folder empties the cache and shows its path.
        list->NavigateToPath(folder.filePath(QStringLiteral("sub")));
        QTRY_COMPARE(picker.pathLabel()->text(), folder.filePath(QStringLiteral("sub")));
        // The subfolder is empty, so any entry left could only come from the folder before.
        QCOMPARE(picker.thumbnails()->entryCount(), 0);
        picker.closeButton()->click();
        QCOMPARE(picker.result(), int(QDialog::Rejected));
    }

    // --- through the main window to the written file --------------------------

    void okRunsTheJob_data()
    {
        QTest::addColumn<QString>("action");
        // Index into the drivers array and at the same time the case of the checks at the end; a
        // new dialog needs an entry in all three places.
        QTest::addColumn<int>("driver");
        QTest::addColumn<QString>("output");
        QTest::newRow("blend") << "BlendImg" << 0 << "photo.png";
        QTest::newRow("text") << "BlendTxt" << 1 << "photo.png";
        QTest::newRow("filter") << "mtxFilter" << 2 << "photo.png";
        QTest::newRow("corners") << "BlendRound" << 3 << "photo.png";
    }

    // Runs each dialog as a user would: select the photo, trigger the action, set the dialog,
    // confirm, choose a folder and let the conversion run. The written file is then compared with
    // the operation applied directly.
    void okRunsTheJob()
    {
        QFETCH(QString, action);
        QFETCH(int, driver);
        QFETCH(QString, output);
        // What each dialog is set to, and what the written file must then hold.
        const std::function<void(TEffectDialog&)> drivers[] = {
            [this](TEffectDialog& d) {
                auto& b = static_cast<TBlenddialog&>(d);
                b.pickImage = [this] { return m_small; };
                b.imageButton()->click();
                b.xEdit()->setValue(100);
                b.yEdit()->setValue(60);
                // At full alpha in the normal mode the overlay replaces the pixels beneath it.
                b.alphaBar()->setValue(255);
            },
            [](TEffectDialog& d) {
                auto& t = static_cast<TBlendtxtdialog&>(d);
                t.presetList()->setCurrentIndex(9);
                // The text is written with the format chosen by hand; the other three drivers
                // leave the box alone, and their output is a PNG like the source.
                t.formatCheck()->click();
                t.formatList()->setCurrentIndex(2);  // PNG
            },
            [](TEffectDialog& d) {
                auto& f = static_cast<TMTXFilterDlg&>(d);
                f.presetList()->setCurrentIndex(f.presetList()->findText(QStringLiteral("Sharpen")));
            },
            [](TEffectDialog& d) {
                auto& r = static_cast<TFormBlendRound&>(d);
                r.borderBar()->setValue(20);
                r.borderColourBox()->pick(QColor(255, 0, 0));
                // Without the 32 bits the see-through corners could not be found again in the
                // written file.
                r.keep32Check()->click();
            },
        };
        // Source and target are separate folders, so a photo.png found in the target can only be
        // the one written by the job.
        QTemporaryDir source;
        QTemporaryDir target;
        QVERIFY(QFile::copy(m_photo, source.filePath(QStringLiteral("photo.png"))));
        TFrmMain window({}, {});
        window.processorHasMMX = [] { return true; };
        window.openFolder(source.path());
        // The folder is read in the background of the event loop; selecting an entry needs the
        // list to be filled.
        QTRY_COMPARE(window.imageList()->itemCount(), 1);
        window.imageList()->selectItem(0);
        // Called by the main window in place of showing the dialog: the driver for this row sets
        // the values and the OK button ends it.
        window.dialogRunner = [&](QDialog& dialog) {
            showActive(dialog);
            drivers[driver](static_cast<TEffectDialog&>(dialog));
            static_cast<TEffectDialog&>(dialog).okButton()->click();
        };
        // Answers the question for the target folder without opening a dialog.
        window.folderChooser = [&](const QString&) { return target.path(); };
        bool ran = false;
        // exec() returns only when the progress dialog has closed, so trigger() below comes back
        // after the conversion and the file can be checked straight away. The flag shows that the
        // job got this far.
        window.conversionRunner = [&](TConvertDlg& progress) {
            ran = true;
            progress.exec();
        };
        window.action(action)->trigger();
        QVERIFY(ran);
        const QString written = target.filePath(output);
        QVERIFY2(QFileInfo::exists(written), qPrintable(written));
        const Bitmap result = load(written);
        const Bitmap photo = load(m_photo);
        switch (driver) {
        case 0: {  // the overlay at 100, 60, fully opaque
            const Bitmap expected = std::move(*ComposeOverlay(kBlendNormal, photo, load(m_small), 100, 60, 255));
            QCOMPARE(maxDifference(result, expected), 0);
            break;
        }
        case 1: {  // the text in the lower-right corner, nothing else changed
            QCOMPARE(result.pixel(5, 5), photo.pixel(5, 5));
            // Counts changed pixels in the lower-right 140 x 80, that is 11,200 pixels. More than
            // 100 must differ, which asks for visible text without fixing the shapes of a font
            // that may vary between machines.
            int changed = 0;
            for (int y = 400; y < 480; ++y)
                for (int x = 500; x < 640; ++x)
                    changed += result.pixel(x, y) != photo.pixel(x, y);
            QVERIFY(changed > 100);
            break;
        }
        case 2: {
            // The divisor 8 and the bias 0 are given by hand, because the helper returns only the
            // nine kernel values.
            const Bitmap expected = std::move(*Convolve3x3(photo, LoadFilterPresetKernel("Sharpen"), 8, 0));
            QCOMPARE(maxDifference(result, expected), 0);
            break;
        }
        case 3:
            QCOMPARE(QSize(result.width(), result.height()), QSize(680, 520));
            // Compared with alpha this time: the border has to be opaque red in the file.
            QCOMPARE(result.pixel(5, 260), 0xFFFF0000u);
            QCOMPARE(alphaOf(result.pixel(0, 0)), 0u);  // kept at 32 bits
            break;
        }
    }

private:
    // Finds a filter preset by name and returns its kernel. An unknown name gives a kernel of
    // zeros. It is not among the slots, so QtTest does not take it for a test.
    static FilterKernel LoadFilterPresetKernel(const char* name)
    {
        for (int i = 0; i < kFilterPresetCount; ++i)
            if (QLatin1String(kFilterPresets[std::size_t(i)].name) == QLatin1String(name)) {
                FilterKernel k{};
                const auto v = LoadFilterPreset(i);
                // Only the first nine values belong to the kernel; the divisor follows them, in
                // the same order as the dialog's fields.
                std::copy(v.begin(), v.begin() + 9, k.begin());
                return k;
            }
        return {};
    }
};

QTEST_MAIN(OverlayDialogsTest)
#include "overlay_dialogs_test.moc"
