// An effect dialog's preview is the picture its job writes: for every filter
// preset, every blend mode and the rounded corners with and without 32 bits,
// the preview as the user sees it (over the chequered background where the
// result keeps alpha) equals the job's written file, decoded and scaled the
// same way. Offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "convert/job_runner.h"
#include "dialogs/blenddlg.h"
#include "dialogs/blendround.h"
#include "dialogs/gcorrdlg.h"
#include "dialogs/layer_preview.h"
#include "dialogs/mFilterDlg.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "settings/catalogue.h"
#include "test_images.h"

using namespace vantelo;

namespace {

// Scaling and premultiplying on the way to the screen round by a step or two.
constexpr int kTolerance = 2;

class QuietSink : public JobSink {
public:
    void addmsg(const std::string&, LogKind) override {}
};

// A picture with alpha below 255 in its lower third, so that its file is a 32-bit one.
Bitmap partlyTransparent(int width, int height)
{
    Bitmap b = test::makeGradient(width, height);
    for (int y = height * 2 / 3; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, (b.pixel(x, y) & 0xFFFFFFu) | 0x90000000u);
    return b;
}

// A dark red disc of alpha 200 on a transparent square.
Bitmap disc(int side)
{
    Bitmap b = Bitmap::filled(side, side, 0).take();
    const double r = side / 2.0 - 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x - side / 2.0) * (x - side / 2.0) + (y - side / 2.0) * (y - side / 2.0) <= r * r)
                b.setPixel(x, y, argb(200, 150, 40, 20));
    return b;
}

// The picture as the screen shows it at origin (device pixels) in a widget
// drawn at ratio device pixels per unit: laid over the chequered squares,
// which count from the widget's corner.
QImage seenOverChequer(const Bitmap& picture, QPoint origin, int ratio)
{
    const int side = kChequerSide * ratio;
    QImage out(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t p = picture.pixel(x, y);
            const int a = int(alphaOf(p));
            const QRgb back = kChequer[(((origin.x() + x) / side) + ((origin.y() + y) / side)) & 1];
            const auto over = [&](int c, int b) { return (c * a + b * (255 - a) + 127) / 255; };
            out.setPixel(x, y, qRgb(over(int(redOf(p)), qRed(back)), over(int(greenOf(p)), qGreen(back)),
                                    over(int(blueOf(p)), qBlue(back))));
        }
    }
    return out;
}

// The largest difference of a channel, and where.
QString compareSeen(const QImage& seen, const QImage& expected, int& most)
{
    most = 0;
    QString where;
    if (seen.size() != expected.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(seen.width())
            .arg(seen.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            const QRgb s = seen.pixel(x, y), e = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(s) - qRed(e)), std::abs(qGreen(s) - qGreen(e)),
                                    std::abs(qBlue(s) - qBlue(e))});
            if (d > most) {
                most = d;
                where = QStringLiteral("at %1,%2 seen %3 expected %4")
                            .arg(x)
                            .arg(y)
                            .arg(s, 8, 16, QLatin1Char('0'))
                            .arg(e, 8, 16, QLatin1Char('0'));
            }
        }
    return where;
}

void chooseFormat(TEffectDialog& dialog, const QString& caption)
{
    if (!dialog.formatCheck()->isChecked())
        dialog.formatCheck()->click();
    const int entry = dialog.formatList()->findText(caption);
    QVERIFY(entry >= 0);
    dialog.formatList()->setCurrentIndex(entry);
}

}  // namespace

class PreviewMatchesResultTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_photo;    // an opaque JPEG: its results are saved at 24 bits
    QString m_cutout;   // a PNG with alpha: saved at 32 bits
    QString m_overlay;  // a semi-transparent disc
    QString m_keyed;    // a GIF with a transparent colour

    void prepare(ConversionJob& job, const QString& first)
    {
        job.files = {first.toStdString()};
        job.formatOverride = true;
        job.overrideExtension = ".jpg";
        job.pauses = false;
        job.bindToFirstProcessor = false;
    }

    // OK pressed, then the job run through the core into a folder of its own;
    // the written file decoded.
    Bitmap runJob(TEffectDialog& dialog, OperationKind operation)
    {
        dialog.okButton()->click();
        ConversionJob& job = dialog.job();
        QTemporaryDir target;
        job.targetFolder = target.path().toStdString();
        job.operation = operation;
        QuietSink sink;
        ConversionWorker worker(job, sink);
        TransProc(job, worker);
        if (job.errorCount != 0)
            return {};
        auto back = readImageFile(targetNameFor(job, job.files.front()));
        return back ? std::move(back->bitmap) : Bitmap();
    }

    // The frame's preview area as the user sees it against the result.
    void checkFramePreview(TEffectDialog& dialog, Bitmap result)
    {
        QVERIFY(!result.empty());
        const QSize area = dialog.previewArea();
        if (result.width() > area.width() || result.height() > area.height())
            QVERIFY(FitWithin(result, area.width(), area.height(), dialog.job().workResampler));
        auto* preview = dialog.findChild<PreviewArea*>(QStringLiteral("preview"));
        QVERIFY(preview);
        const QImage image = dialog.shownImage();
        const int ratio = int(image.devicePixelRatio());
        const QSize shown = image.deviceIndependentSize().toSize();
        const QPoint origin((preview->width() - shown.width()) / 2, (preview->height() - shown.height()) / 2);
        const QImage seen = preview->grab(QRect(origin, shown))
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32)
                                .copy(QRect(QPoint(0, 0), image.size()));
        int most = 0;
        const QString where = compareSeen(seen, seenOverChequer(result, origin * ratio, ratio), most);
        QVERIFY2(most <= kTolerance, qPrintable(where));
    }

    // The overlay dialogs' view as the user sees it against the result.
    void checkLayerPreview(LayerPreview* preview, Bitmap result)
    {
        QVERIFY(!result.empty());
        preview->setDragFrame(false);  // the dashed frame is no part of the picture
        const QImage composed = preview->composed();
        if (composed.size() != QSize(result.width(), result.height()))
            result = scaledBitmap(result, composed.width(), composed.height(), true);
        const int ratio = int(composed.devicePixelRatio());
        const QPoint origin = preview->pictureOrigin();
        const QImage seen = preview->grab(QRect(origin, composed.deviceIndependentSize().toSize()))
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32)
                                .copy(QRect(QPoint(0, 0), composed.size()));
        int most = 0;
        const QString where = compareSeen(seen, seenOverChequer(result, origin * ratio, ratio), most);
        QVERIFY2(most <= kTolerance, qPrintable(where));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toUtf8());
        setCatalogue(nullptr);
        m_photo = m_root.filePath(QStringLiteral("photo.jpg"));
        m_cutout = m_root.filePath(QStringLiteral("cutout.png"));
        m_overlay = m_root.filePath(QStringLiteral("disc.png"));
        QVERIFY(writeImageFile(m_photo.toStdString(), test::makeGradient(90, 60), 24, {}));
        QVERIFY(writeImageFile(m_cutout.toStdString(), partlyTransparent(90, 60), 32, {}));
        QVERIFY(writeImageFile(m_overlay.toStdString(), disc(40), 32, {}));
        m_keyed = m_root.filePath(QStringLiteral("keyed.gif"));
        Bitmap keyed = disc(40);
        for (int y = 0; y < keyed.height(); ++y)
            for (int x = 0; x < keyed.width(); ++x)
                if (alphaOf(keyed.pixel(x, y)) != 0)
                    keyed.setPixel(x, y, 0xFF000000u | keyed.pixel(x, y));
        keyed.transparent = true;  // black, the clear pixels' colour
        QVERIFY(writeImageFile(m_keyed.toStdString(), keyed, 8, {}));
        QVERIFY(readImageFile(m_keyed.toStdString())->bitmap.transparent);
        // The sources are what the rows say they are.
        QCOMPARE(readImageFile(m_photo.toStdString())->bitDepth, 24);
        QCOMPARE(readImageFile(m_cutout.toStdString())->bitDepth, 32);
    }

    void filterPreviewIsTheResult_data()
    {
        QTest::addColumn<bool>("cutout");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("kernel");  // typed into the edits ("None" only)
        QTest::addColumn<int>("bias");
        for (bool cutout : {false, true}) {
            const char* source = cutout ? "32-bit" : "24-bit";
            for (int preset = 1; preset < kFilterPresetCount; ++preset)
                QTest::addRow("%s %s", source, kFilterPresets[std::size_t(preset)].name)
                    << cutout << preset << QString() << 0;
            QTest::addRow("%s own kernel, bias 128", source)
                << cutout << 0 << QStringLiteral("0 -1 0 -1 4 -1 0 -1 0 1") << 128;
        }
    }

    void filterPreviewIsTheResult()
    {
        QFETCH(bool, cutout);
        QFETCH(int, preset);
        QFETCH(QString, kernel);
        QFETCH(int, bias);
        ConversionJob job;
        prepare(job, cutout ? m_cutout : m_photo);
        TMTXFilterDlg dialog(nullptr, job);
        dialog.show();
        // Smaller than the picture: the preview is the result fitted.
        dialog.setPreviewArea(QSize(60, 40));
        chooseFormat(dialog, QStringLiteral("PNG"));
        dialog.presetList()->setCurrentIndex(preset);
        const QStringList values = kernel.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < values.size(); ++i)
            dialog.valueEdit(i)->setText(values[i]);
        dialog.biasEdit()->setText(QString::number(bias));
        dialog.refreshTimer().stop();
        dialog.refreshNow();
        QCOMPARE(dialog.resultForm().alpha, cutout);
        checkFramePreview(dialog, runJob(dialog, OperationKind::MatrixFilter));
    }

    void blendPreviewIsTheResult_data()
    {
        QTest::addColumn<bool>("cutout");
        QTest::addColumn<int>("mode");
        for (bool cutout : {false, true})
            for (int mode = 0; mode < int(std::size(kBlendModeNames)); ++mode)
                QTest::addRow("%s %s", cutout ? "32-bit" : "24-bit", kBlendModeNames[mode]) << cutout << mode;
    }

    void blendPreviewIsTheResult()
    {
        QFETCH(bool, cutout);
        QFETCH(int, mode);
        ConversionJob job;
        prepare(job, cutout ? m_cutout : m_photo);
        TBlenddialog dialog(nullptr, job);
        dialog.show();
        dialog.pickImage = [this] { return m_overlay; };
        dialog.imageButton()->click();
        dialog.modeList()->setCurrentIndex(mode);
        dialog.alphaBar()->setValue(200);
        dialog.xEdit()->setValue(30);
        dialog.yEdit()->setValue(25);  // over the cutout's transparent band
        chooseFormat(dialog, QStringLiteral("PNG"));
        dialog.refreshLayers();
        QCOMPARE(dialog.preview()->deviceScale(), 1.0);
        checkLayerPreview(dialog.preview(), runJob(dialog, OperationKind::BlendImage));
    }

    // A picture with a transparent colour keeps it in the formats that hold
    // one (GIF, the palette PNG its 8 bits give); the others flatten it.
    void transparentColourPreviewIsTheResult_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("GIF") << "GIF" << true;
        QTest::newRow("PNG") << "PNG" << true;
        QTest::newRow("BMP") << "BMP" << false;
    }

    void transparentColourPreviewIsTheResult()
    {
        QFETCH(QString, format);
        QFETCH(bool, keyKept);
        ConversionJob job;
        prepare(job, m_keyed);
        TGCorrect dialog(nullptr, job);
        dialog.show();
        chooseFormat(dialog, format);
        dialog.refreshTimer().stop();
        dialog.refreshNow();
        Bitmap result = runJob(dialog, OperationKind::Gamma);
        QVERIFY(!result.empty());
        QCOMPARE(alphaOf(result.pixel(0, 0)) == 0, keyKept);
        checkFramePreview(dialog, std::move(result));
    }

    void cornersPreviewIsTheResult_data()
    {
        QTest::addColumn<bool>("keep32");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("24-bit PNG") << false << "PNG" << false;
        QTest::newRow("32-bit PNG") << true << "PNG" << true;
        QTest::newRow("32-bit TGA") << true << "TGA" << true;
        QTest::newRow("32-bit JPG") << true << "JPG" << false;  // JPEG keeps no alpha at any depth
    }

    void cornersPreviewIsTheResult()
    {
        QFETCH(bool, keep32);
        QFETCH(QString, format);
        QFETCH(bool, alpha);
        ConversionJob job;
        prepare(job, m_photo);
        TFormBlendRound dialog(nullptr, job);
        dialog.show();
        dialog.radiusBar()->setValue(20);
        dialog.borderBar()->setValue(4);
        chooseFormat(dialog, format);
        if (keep32)
            dialog.keep32Check()->click();
        dialog.refreshTimer().stop();
        dialog.refreshPreview();
        QCOMPARE(dialog.resultForm().alpha, alpha);
        Bitmap result = runJob(dialog, OperationKind::RoundCorners);
        if (format == QStringLiteral("JPG")) {
            // The encoder's own loss is no part of the preview: only the corners are compared.
            QVERIFY(!result.empty());
            QCOMPARE(alphaOf(result.pixel(0, 0)), 255u);
            QCOMPARE(dialog.preview()->target().pixel(0, 0), 0xFF000000u);
            return;
        }
        checkLayerPreview(dialog.preview(), std::move(result));
    }
};

QTEST_MAIN(PreviewMatchesResultTest)
#include "preview_matches_result_test.moc"
