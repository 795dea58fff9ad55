// The frame every effect dialog shares, and its preview engine.
#include "dialogs/effect_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include "common/bitmap_image.h"
#include "common/translate.h"
#include "common/window_area.h"
#include "convert/job_runner.h"
#include "dialogs/track_edit.h"
#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"

namespace vantelo {

void paintChequer(QPainter& painter, const QRect& area)
{
    const int side = kChequerSide;
    const int left = area.left() - area.left() % side, top = area.top() - area.top() % side;
    for (int y = top; y <= area.bottom(); y += side)
        for (int x = left; x <= area.right(); x += side)
            painter.fillRect(QRect(x, y, side, side) & area, QColor::fromRgb(kChequer[((x / side) + (y / side)) & 1]));
}

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewArea::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PreviewArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (m_image.isNull())
        return;
    // The picture holds device pixels: drawn at its own ratio, one to one.
    const QSize size = m_image.deviceIndependentSize().toSize();
    const QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
    // Where the result keeps alpha, the squares show through it.
    if (m_image.hasAlphaChannel())
        paintChequer(painter, QRect(at, size) & rect());
    painter.drawImage(at, m_image);
}

TEffectDialog::TEffectDialog(QWidget* owner, ConversionJob& job, int refreshMs) : QDialog(owner), m_job(job)
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        m_refresh.stop();
        refreshTimerFired();
    });
    m_job.formatOverride = false;  // the unchecked box and the job agree
}

TEffectDialog::~TEffectDialog() = default;

QGroupBox* TEffectDialog::makeFormatGroup(const QString& title, const QString& checkCaption, const QString& label,
                                          int entries)
{
    auto* group = new QGroupBox(title, this);
    auto* layout = new QVBoxLayout(group);
    m_formatCheck = new QCheckBox(checkCaption, group);
    m_formatCheck->setObjectName(QStringLiteral("formatCheck"));
    m_formatList = new QComboBox(group);
    m_formatList->setObjectName(QStringLiteral("formatList"));
    int selected = 1;  // "JPG"
    for (std::size_t i = 0; i < EffectFormats.size(); ++i) {
        const OutputFormat& format = EffectFormats[i];
        if (format.classic && entries != kAllClassicEffectFormats && int(i) >= entries)
            continue;
        if (m_job.overrideExtension == format.extension)
            selected = m_formatList->count();
        m_formatList->addItem(QString::fromLatin1(format.caption.data(), qsizetype(format.caption.size())),
                              QString::fromLatin1(format.extension.data(), qsizetype(format.extension.size())));
    }
    m_formatList->setCurrentIndex(selected);
    m_formatList->setEnabled(false);
    m_formatCheck->setChecked(false);
    connect(m_formatCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_job.formatOverride = on;
        m_formatList->setEnabled(on);
        updateResultForm();
        resultFormChanged();
    });
    // The list is connected last: filling and selecting it above changes nothing yet.
    connect(m_formatList, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_formatCheck->isChecked())
            return;  // results keep their own format meanwhile
        updateResultForm();
        resultFormChanged();
    });
    layout->addWidget(m_formatCheck);
    if (!label.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, group));
        row->addWidget(m_formatList, 1);
        layout->addLayout(row);
    } else {
        layout->addWidget(m_formatList);
    }
    return group;
}

QWidget* TEffectDialog::makeButtons()
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_ok = new QPushButton(qtr("확인(&O)"), box);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(qtr("취소(&C)"), box);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter anywhere but in a number edit (which takes it as confirming the
    // value) presses OK; on a focused Cancel it presses Cancel.
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &TEffectDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TEffectDialog::reject);
    layout->addWidget(m_ok);
    layout->addWidget(m_cancel);
    layout->addStretch(1);
    return box;
}

TrackEdit* TEffectDialog::makeBarGroup(QGroupBox*& group, const QString& title, int minimum, int maximum,
                                      int position, double scale, double step, std::function<QString(double)> format,
                                      const QString& editName)
{
    group = new QGroupBox(title, this);
    auto* layout = new QHBoxLayout(group);
    auto* bar = new QSlider(Qt::Horizontal, group);
    bar->setRange(minimum, maximum);
    bar->setValue(position);
    auto* edit = new SpinEdit(group);
    edit->setObjectName(editName);
    layout->addWidget(bar, 1);
    layout->addWidget(edit);
    return new TrackEdit(bar, edit, scale, minimum / scale, maximum / scale, step, std::move(format), &m_refresh, this);
}

QWidget* TEffectDialog::controlsRow(QWidget* parameters, QWidget* format)
{
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(parameters, 3);
    row->addWidget(format, 1);
    row->addWidget(makeButtons());
    return controls;
}

void TEffectDialog::openFrame(QWidget* controls)
{
    m_preview = new PreviewArea(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    layoutFrame(m_preview, controls);
    // In device pixels: at a scale of 2 the preview is as sharp as the screen.
    m_area = m_preview->size() * m_preview->devicePixelRatioF();
    loadPreviewSource();
}

void TEffectDialog::layoutFrame(QWidget* preview, QWidget* controls)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview, 1);
    layout->addWidget(controls, 0);
    // A picture dialog covers the desktop work area, frame included, so its
    // preview is as large as it can be.
    coverWorkArea(this, parentWidget());
    layout->activate();
}

void TEffectDialog::setPreviewArea(QSize area)
{
    m_area = area;
    loadPreviewSource();
}

std::string TEffectDialog::firstFile() const { return m_job.files.empty() ? std::string() : m_job.files.front(); }

bool TEffectDialog::loadFirstFile(Bitmap& picture)
{
    const std::string path = firstFile();
    const bool upright = m_job.autoOrient || m_colourOnlyUpright;
    if (path.empty())
        return false;
    Result<Decoded> decoded = readImageFile(path, displayLoadOptions(upright));
    if (!decoded)
        return false;
    picture = std::move(decoded->bitmap);
    m_sourceBitDepth = decoded->bitDepth;
    updateResultForm();
    return true;
}

std::string TEffectDialog::chosenExtension() const
{
    const QString extension = m_formatList ? m_formatList->currentData().toString() : QString();
    return extension.isEmpty() ? std::string(kDefaultEffectExtension) : extension.toStdString();
}

void TEffectDialog::updateResultForm()
{
    // The result's name: the chosen format, else the first file's own (as
    // the job names it from formatOverride); a kind that cannot be written
    // shows the picture as it is.
    const bool chosen = m_formatCheck ? m_formatCheck->isChecked() : m_job.formatOverride;
    const FileKind kind = FileKindFromExtension(chosen ? chosenExtension() : firstFile());
    auto form = storedForm(kind, resultBitDepth(keeps32Bit(), m_sourceBitDepth), m_job.codecSettings);
    m_form = form ? *form : StoredForm{};
}

void TEffectDialog::reduceAsResult(Bitmap& picture) const
{
    if (!picture.empty())
        (void)reduceAsStored(picture, m_form);
}

void TEffectDialog::loadPreviewSource()
{
    m_source.clear();
    Bitmap picture;
    // A first file that cannot be read leaves the preview empty; the dialog works on.
    if (!loadFirstFile(picture))
        return;
    if (!m_mode.fullSizeSource && !reduceToArea(picture))
        return;
    m_source = std::move(picture);
    if (m_mode.worker)
        showPreview(m_source.clone().valueOr({}));  // the effect is too slow for this thread: the next request brings it
    else
        refreshNow();
}

bool TEffectDialog::reduceToArea(Bitmap& picture) const
{
    if (picture.empty() || m_area.width() <= 0 || m_area.height() <= 0)
        return !picture.empty();
    if (picture.width() <= m_area.width() && picture.height() <= m_area.height())
        return true;  // previews are never enlarged
    return bool(FitWithin(picture, m_area.width(), m_area.height(), m_job.workResampler));
}

bool TEffectDialog::applyEffect(Bitmap&) { return true; }

PreviewEffect TEffectDialog::previewEffect()
{
    return [this](const Bitmap& source) {
        Bitmap copy = source.clone().valueOr({});
        if (copy.empty() || !applyEffect(copy))
            return Bitmap();
        return copy;
    };
}

void TEffectDialog::showPreview(Bitmap picture)
{
    // The file holds the full-size picture: it is reduced before it is fitted.
    reduceAsResult(picture);
    if (m_mode.fullSizeSource && !reduceToArea(picture))
        return;
    showPicture(picture);
}

void TEffectDialog::refreshTimerFired() { requestPreview(); }

void TEffectDialog::refreshNow()
{
    if (m_source.empty())
        return;
    // A failure while drawing keeps the previous preview.
    Bitmap made = previewEffect()(m_source);
    if (!made.empty())
        showPreview(std::move(made));
}

void TEffectDialog::requestPreview()
{
    if (!m_mode.worker) {
        refreshNow();
        return;
    }
    if (m_source.empty())
        return;
    // The run gets its own copy: the preview source stays with this thread.
    Bitmap copy = m_source.clone().valueOr({});
    if (copy.empty())
        return;
    if (!m_worker)
        m_worker = std::make_unique<PreviewWorker>(this, [this](Bitmap picture) { showPreview(std::move(picture)); });
    m_worker->request(std::move(copy), previewEffect());
}

void TEffectDialog::showPicture(const Bitmap& picture)
{
    if (picture.empty())
        return;
    // Premultiplied paints fastest; the conversion is also the copy the view keeps.
    QImage shown = imageView(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_preview) {
        shown.setDevicePixelRatio(m_preview->devicePixelRatioF());
        m_preview->setImage(std::move(shown));
    }
    ++m_redraws;
}

QImage TEffectDialog::shownImage() const { return m_preview ? m_preview->image() : QImage(); }

void TEffectDialog::restartRefresh()
{
    m_refresh.stop();
    m_refresh.start();
}

void TEffectDialog::accept()
{
    m_refresh.stop();
    m_job.overrideExtension = chosenExtension();
    QDialog::accept();
}

}  // namespace vantelo
