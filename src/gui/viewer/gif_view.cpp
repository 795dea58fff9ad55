// The animated-GIF view: frames composed in the core, played with a timer,
// painted scaled to the widget.
#include "viewer/gif_view.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "imagefiles/animation.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {
namespace {

/// Animation files larger than this are not read for viewing.
constexpr std::size_t kMaxViewedGifBytes = std::size_t(256) << 20;
/// Logical screens (and frames) with more pixels than this are not shown: the
/// screen is held twice (composed and as the painted image).
constexpr std::uint64_t kMaxViewedPixels = std::uint64_t(1) << 26;
// Copies a rectangle of the composed screen into the premultiplied image.
// Composed pixels are opaque or the blank 0x00000000, which are premultiplied
// already; anything in between is premultiplied here.
void copyToImage(const Bitmap& screen, QImage& image, const PixelRect& r)
{
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint32_t* in = screen.row(y) + r.left;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y)) + r.left;
        for (int x = 0, n = r.width(); x < n; ++x) {
            const std::uint32_t p = in[x];
            const std::uint32_t alpha = alphaOf(p);
            out[x] = alpha == 0xFF ? p : alpha == 0 ? 0u : qPremultiply(p);
        }
    }
}

}  // namespace

TGifView::TGifView(QWidget* parent) : QWidget(parent)
{
    m_timer.setSingleShot(true);
    // Coarse timers may fire 5 % late, which short frame delays would add up.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TGifView::showNextFrame);
}

TGifView::~TGifView() = default;

Status TGifView::loadFile(const QString& path)
{
    // Everything is made aside first: a file that fails leaves the view as it was.
    auto bytes = readWholeFile(QFile::encodeName(path).toStdString(), kMaxViewedGifBytes);
    if (!bytes)
        return bytes.error();
    const Limits limits{std::min(kMaxViewedPixels, pixelLimit())};
    auto read = readAnimation(bytes.take(), limits);
    if (!read)
        return read.error();
    std::unique_ptr<Animation> animation = read.take();
    auto first = animation->next();
    if (!first)
        return first.error();
    QImage image(animation->width(), animation->height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return Error::outOfMemory();
    copyToImage(animation->canvas(), image, {0, 0, animation->width(), animation->height()});

    m_timer.stop();
    m_loopsLeft = animation->repeats();
    m_animation = std::move(animation);
    m_image = std::move(image);
    m_frame = 0;
    emit frameShown(0);
    update();
    return Status::success();
}

QSize TGifView::logicalSize() const
{
    return m_animation ? QSize(m_animation->width(), m_animation->height()) : QSize(0, 0);
}

int TGifView::frameCount() const { return m_animation ? m_animation->frameCount() : 0; }

void TGifView::start()
{
    // One frame needs no timer; after the last play the view holds the last frame.
    if (frameCount() < 2 || (m_frame == frameCount() - 1 && m_loopsLeft == 0))
        return;
    m_timer.start(frameDelayMs(m_frame));
}

void TGifView::stop() { m_timer.stop(); }

bool TGifView::isPlaying() const { return m_timer.isActive(); }

int TGifView::currentFrame() const { return m_frame; }

QImage TGifView::currentImage() const { return m_image; }

int TGifView::frameDelayMs(int index) const
{
    return m_animation ? m_animation->delayMs(index) : 0;
}

int TGifView::currentDelayMs() const { return m_timer.isActive() ? m_timer.interval() : 0; }

void TGifView::showNextFrame()
{
    if (!m_animation)
        return;
    const int last = frameCount() - 1;
    const bool startOver = m_frame >= last;
    if (startOver) {
        if (m_loopsLeft == 0)
            return;
        if (m_loopsLeft > 0)
            --m_loopsLeft;
        m_animation->reset();
    }
    const int next = startOver ? 0 : m_frame + 1;
    // The next frame's delay runs from now, so composing does not slow the pace.
    if (next < last || m_loopsLeft != 0)
        m_timer.start(frameDelayMs(next));

    auto changed = m_animation->next();
    if (!changed) {
        // A frame the composer cannot draw: hold what is shown.
        m_timer.stop();
        return;
    }
    m_frame = m_animation->frameIndex();
    const PixelRect r = *changed;  // the whole screen for the first frame
    copyToImage(m_animation->canvas(), m_image, r);
    emit frameShown(m_frame);

    // Repaint only what changed, widened for the smooth filter's reach.
    if (r.empty())
        return;
    const double sx = double(width()) / m_image.width(), sy = double(height()) / m_image.height();
    const QRectF area(r.left * sx, r.top * sy, r.width() * sx, r.height() * sy);
    const int margin = int(std::ceil(std::max(sx, sy))) + 1;
    update(area.toAlignedRect().adjusted(-margin, -margin, margin, margin));
}

void TGifView::paintEvent(QPaintEvent* event)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRect target = rect();
    if (target.size() != m_image.size())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

}  // namespace vantelo
