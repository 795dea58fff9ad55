// The preview of the overlay dialogs.
#include "dialogs/layer_preview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "common/bitmap_image.h"
#include "common/translate.h"
#include "imagefiles/stored_picture.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/blend.h"

namespace vantelo {

// Shows a target picture scaled to fit with one overlay blended over it, and ties that view to the
// blend mode, position and alpha controls of a dialog. The layer's place is kept in target pixels,
// so resizing the widget does not move it on the picture. Setters only drop cached images;
// composed() rebuilds what is lacking at the next paint. In the dialog, control changes go into
// the job and restart the refresh timer, and showLayer carries the job's values to the view.
Bitmap scaledBitmap(const Bitmap& bitmap, int width, int height, bool smooth)
{
    if (bitmap.empty() || width <= 0 || height <= 0)
        return {};
    // At an unchanged size a copy is enough; a copy that fails gives an empty bitmap, like the
    // other failures here.
    if (width == bitmap.width() && height == bitmap.height())
        return bitmap.clone().valueOr({});
    auto made = bitmapOf(imageView(bitmap).scaled(width, height, Qt::IgnoreAspectRatio,
                                                  smooth ? Qt::SmoothTransformation : Qt::FastTransformation));
    return made ? std::move(*made) : Bitmap();
}

LayerPreview::LayerPreview(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt then skips erasing the background, which holds because paintEvent fills the whole widget
    // with squares first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LayerPreview::setTarget(Bitmap target, bool smooth)
{
    m_target = std::move(target);
    m_smooth = smooth;
    // Both scaled pieces are dropped by hand because composed() compares sizes only and would keep
    // showing an old picture of equal size.
    m_viewTarget.clear();
    m_viewOverlay.clear();
    invalidate();
}

void LayerPreview::setLayer(Bitmap overlay, int mode, int alpha)
{
    m_overlay = std::move(overlay);
    m_mode = mode;
    m_alpha = alpha;
    m_viewOverlay.clear();
    invalidate();
}

void LayerPreview::clearLayer()
{
    // A drag under way goes on with the layer that replaces this one.
    m_overlay.clear();
    m_viewOverlay.clear();
    // Cleared directly, as setDragFrame(false) would also end the drag.
    m_frame = false;
    invalidate();
}

void LayerPreview::setResultForm(const StoredForm& form)
{
    m_form = form;
    invalidate();
}

void LayerPreview::placeLayer(QPoint targetPixel)
{
    m_place = QPointF(targetPixel);
    invalidate();
}

QPoint LayerPreview::layerPlace() const { return QPoint(int(std::lround(m_place.x())), int(std::lround(m_place.y()))); }

// The frame stays off without a layer, and turning it off ends a drag under way.
void LayerPreview::setDragFrame(bool on)
{
    m_frame = on && hasLayer();
    if (!m_frame)
        m_dragging = false;
    update();
}

double LayerPreview::deviceScale() const
{
    if (m_target.empty() || width() <= 0 || height() <= 0)
        return 1.0;
    // Scaled down to fit, never enlarged beyond the screen's own pixels.
    const double ratio = devicePixelRatioF();
    // For a 400 x 300 widget at ratio 2 and a 1600 x 1200 target this is min(1, 800/1600,
    // 600/1200) = 0.5; scale() then gives 0.25 in widget coordinates.
    return std::min({1.0, width() * ratio / m_target.width(), height() * ratio / m_target.height()});
}

double LayerPreview::scale() const
{
    return deviceScale() / devicePixelRatioF();
}

QSize LayerPreview::deviceViewSize() const
{
    if (m_target.empty())
        return {};
    const double s = deviceScale();
    // Very narrow pictures keep at least one pixel: a height of 1 at scale 0.1 rounds to 0 and is
    // raised to 1.
    return QSize(std::max(1, int(std::lround(m_target.width() * s))), std::max(1, int(std::lround(m_target.height() * s))));
}

QSize LayerPreview::viewSize() const
{
    const QSize device = deviceViewSize();
    const double ratio = devicePixelRatioF();
    return QSize(int(std::lround(device.width() / ratio)), int(std::lround(device.height() / ratio)));
}

QPoint LayerPreview::pictureOrigin() const
{
    const QSize view = viewSize();
    return QPoint((width() - view.width()) / 2, (height() - view.height()) / 2);
}

// Serves both as the hit area of the mouse and as the drag frame, so the two agree.
QRect LayerPreview::layerRect() const
{
    if (!hasLayer() || m_target.empty())
        return {};
    const double s = scale();
    const QPoint origin = pictureOrigin();
    return QRect(origin.x() + int(std::lround(m_place.x() * s)), origin.y() + int(std::lround(m_place.y() * s)),
                 std::max(1, int(std::lround(m_overlay.width() * s))),
                 std::max(1, int(std::lround(m_overlay.height() * s))));
}

// Leaves the scaled target and overlay in place, so a drag only blends again and does not rescale.
void LayerPreview::invalidate()
{
    m_composed = QImage();
    update();
}

QImage LayerPreview::composed()
{
    if (m_target.empty())
        return {};
    if (!m_composed.isNull())
        return m_composed;
    const QSize view = deviceViewSize();
    if (m_viewTarget.width() != view.width() || m_viewTarget.height() != view.height()) {
        m_viewTarget = scaledBitmap(m_target, view.width(), view.height(), m_smooth);
        // The overlay shares the target's scale, so it is made again along with it.
        m_viewOverlay.clear();
    }
    if (m_viewTarget.empty())
        return {};
    // Blending writes into its picture, so it works on a copy and m_viewTarget stays unblended for
    // the next composition.
    Bitmap picture = m_viewTarget.clone().valueOr({});
    if (hasLayer() && !picture.empty()) {
        // The layer in device pixels, from the picture's corner.
        const double s = deviceScale();
        const QRect layer(int(std::lround(m_place.x() * s)), int(std::lround(m_place.y() * s)),
                          std::max(1, int(std::lround(m_overlay.width() * s))),
                          std::max(1, int(std::lround(m_overlay.height() * s))));
        if (m_viewOverlay.width() != layer.width() || m_viewOverlay.height() != layer.height())
            m_viewOverlay = scaledBitmap(m_overlay, layer.width(), layer.height(), m_smooth);
        // The layer is blended pixel by pixel against the target as displayed.
        if (!m_viewOverlay.empty())
            composeOverlayInPlace(m_mode, picture, m_viewOverlay, layer.x(), layer.y(), m_alpha);
    }
    // The blend changes alpha as well: a file without alpha shows the colours alone.
    if (!picture.empty())
        (void)reduceAsStored(picture, m_form);
    m_composed = imageOfBitmap(picture);
    // With the ratio set, an image 800 pixels wide at ratio 2 covers 400 widget units, matching
    // pictureOrigin().
    m_composed.setDevicePixelRatio(devicePixelRatioF());
    return m_composed;
}

void LayerPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Needed because composed() returns its cached image before looking at the view size.
    invalidate();
}

void LayerPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChequer(painter, rect());
    const QImage picture = composed();
    if (picture.isNull())
        return;
    // Cut corners and other transparent pixels let the squares show through.
    painter.drawImage(pictureOrigin(), picture);
    if (m_frame) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // drawRect with a 1-wide pen covers one more pixel than the rectangle's width and height,
        // hence the -1.
        painter.drawRect(layerRect().adjusted(0, 0, -1, -1));
    }
}

void LayerPreview::mousePressEvent(QMouseEvent* event)
{
    const bool onLayer = hasLayer() && layerRect().contains(event->position().toPoint());
    // A drag needs the frame to be shown and the left button; the signal below goes out for every
    // press.
    if (onLayer && m_frame && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_grab = event->position();
    }
    emit mousePressed(onLayer);
}

void LayerPreview::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !hasLayer())
        return;
    const QPointF delta = event->position() - m_grab;
    m_grab = event->position();
    // The place keeps its fractions so that small moves add up exactly: at scale 0.4 two one-unit
    // moves give 2.5 + 2.5 = 5 target pixels, where rounding each would give 6.
    m_place += delta / scale();
    invalidate();
    emit layerDragged(layerPlace());
}

void LayerPreview::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    emit mouseReleased(hasLayer() && layerRect().contains(event->position().toPoint()));
}

TOverlayDialog::TOverlayDialog(QWidget* owner, ConversionJob& job, int refreshMs)
    : TEffectDialog(owner, job, refreshMs)
{
    // Reset before addOverlayRows, which fills the controls from these values.
    job.overlay = OverlayParams{};  // Normal, alpha 127, at 0, 0
    m_preview = new LayerPreview(this);
    m_preview->setObjectName(QStringLiteral("preview"));
}

QHBoxLayout* TOverlayDialog::addOverlayRows(QGridLayout* grid, int row)
{
    QWidget* parent = grid->parentWidget();
    m_mode = new QComboBox(parent);
    m_mode->setObjectName(QStringLiteral("modeList"));
    for (const char* name : kBlendModeNames)
        m_mode->addItem(QString::fromLatin1(name));
    m_mode->setCurrentIndex(std::clamp(job().overlay.blendMode, 0, int(std::size(kBlendModeNames)) - 1));
    grid->addWidget(new QLabel(qtr("Blend Type"), parent), row, 0);
    grid->addWidget(m_mode, row, 1);

    m_x = new QSpinBox(parent);
    m_x->setObjectName(QStringLiteral("xEdit"));
    m_y = new QSpinBox(parent);
    m_y->setObjectName(QStringLiteral("yEdit"));
    for (QSpinBox* edit : {m_x, m_y}) {
        // Wide enough for any place on a picture within the pixel limit.
        edit->setRange(-99999, 99999);
        // The width is measured while the wide range is set; the range then shrinks to 0..0, so
        // the edits accept only 0 until they are given a wider one.
        edit->setMinimumWidth(edit->sizeHint().width());
        edit->setRange(0, 0);
        edit->setValue(0);
        edit->setKeyboardTracking(false);  // typing writes the value when it is confirmed
    }
    auto* positionRow = new QHBoxLayout;
    positionRow->addWidget(new QLabel(QStringLiteral("X"), parent));
    // As wide as their longest value needs, not the whole row.
    positionRow->addWidget(m_x);
    positionRow->addWidget(new QLabel(QStringLiteral("Y"), parent));
    positionRow->addWidget(m_y);
    positionRow->addStretch(1);
    grid->addWidget(new QLabel(qtr("Position"), parent), row + 1, 0);
    grid->addLayout(positionRow, row + 1, 1);

    m_alphaBar = new QSlider(Qt::Horizontal, parent);
    m_alphaBar->setObjectName(QStringLiteral("alphaBar"));
    m_alphaBar->setRange(kMinOverlayAlpha, kMaxOverlayAlpha);
    m_alphaBar->setValue(job().overlay.alpha);
    m_alphaEdit = new QSpinBox(parent);
    m_alphaEdit->setObjectName(QStringLiteral("alphaEdit"));
    m_alphaEdit->setRange(kMinOverlayAlpha, kMaxOverlayAlpha);
    m_alphaEdit->setValue(job().overlay.alpha);
    auto* alphaRow = new QHBoxLayout;
    alphaRow->addWidget(m_alphaBar, 1);
    alphaRow->addWidget(m_alphaEdit);
    grid->addWidget(new QLabel(qtr("Alpha"), parent), row + 2, 0);
    grid->addLayout(alphaRow, row + 2, 1);

    // The two connections do not loop, because setValue with an unchanged value emits nothing.
    // Either control therefore ends in one change of the bar, and only the bar writes the job.
    connect(m_alphaBar, &QSlider::valueChanged, m_alphaEdit, &QSpinBox::setValue);
    connect(m_alphaEdit, &QSpinBox::valueChanged, m_alphaBar, &QSlider::setValue);
    connect(m_alphaBar, &QSlider::valueChanged, this, [this](int value) {
        job().overlay.alpha = value;
        restartRefresh();
    });
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when nothing is selected; the job then gets mode 0.
        job().overlay.blendMode = std::max(0, index);
        restartRefresh();
    });
    // Connected after the start values are set, so building the rows does not restart the refresh.
    connect(m_x, &QSpinBox::valueChanged, this, &TOverlayDialog::positionChanged);
    connect(m_y, &QSpinBox::valueChanged, this, &TOverlayDialog::positionChanged);
    return positionRow;
}

void TOverlayDialog::positionChanged()
{
    job().overlay.posX = m_x->value();
    job().overlay.posY = m_y->value();
    // While m_dragging is set, changes of X and Y still reach the job but do not claim the layer's
    // place, so showLayer leaves it where it was dragged.
    if (!m_dragging)
        m_placeFromFields = true;
    restartRefresh();
}

QSize TOverlayDialog::loadTarget()
{
    Bitmap target;
    const std::string first = firstFile();
    // A first file that cannot be read leaves the preview empty.
    if (first.empty() || !loadFirstFile(target) || target.empty())
        return {};
    // Taken before target is moved into the preview.
    const QSize size(target.width(), target.height());
    // loadFirstFile has just worked the form out for this file's depth, so it is read only now.
    m_preview->setResultForm(resultForm());
    m_preview->setTarget(std::move(target), true);
    return size;
}

// Replaces the default timer restart: the view blends and reduces its cached pieces again at the
// next paint.
void TOverlayDialog::resultFormChanged() { m_preview->setResultForm(resultForm()); }

void TOverlayDialog::showLayer(Bitmap overlay)
{
    const QPoint dragged = m_preview->layerPlace();
    m_preview->setLayer(std::move(overlay), job().overlay.blendMode, job().overlay.alpha);
    // The edits win once per change. With X set to 40 the layer goes to 40; if it is then dragged
    // to 55, the next call finds the flag cleared and keeps 55.
    if (m_placeFromFields) {
        m_placeFromFields = false;
        m_preview->placeLayer(QPoint(job().overlay.posX, job().overlay.posY));
    } else {
        m_preview->placeLayer(dragged);
    }
    // Has to follow setLayer, since the frame is refused while there is no layer.
    m_preview->setDragFrame(true);
}

}  // namespace vantelo
