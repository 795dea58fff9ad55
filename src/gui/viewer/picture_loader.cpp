// The viewer's still pictures made ready on a worker thread.
#include "viewer/picture_loader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <span>

#include "common/bitmap_image.h"
#include "common/caught_error.h"
#include "imagefiles/jpeg_frame_header.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "ops/tone.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {

namespace {

constexpr int kGammaNeutral = 100;
// Results kept: the picture shown, the one prefetched, and one more.
constexpr std::size_t kKept = 3;

// The frame size of a JPEG file from its frame header, without decoding;
// nothing for other files, or when the header is not within the file's first
// megabyte (the picture is then decoded whole).
std::optional<QSize> jpegFrameSize(const QString& path)
{
    constexpr qint64 kHeadBytes = qint64(1) << 20;
    // Only regular files: opening a FIFO would wait for a writer forever.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(kHeadBytes);
    const auto header = readJpegFrameHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size())));
    if (!header || header->width <= 0 || header->height <= 0)
        return std::nullopt;
    return QSize(header->width, header->height);
}

// Draws the picture over the black picture area: each pixel blends with black
// by its alpha. The transparent pixels of a picture the loader marked
// transparent have alpha 0 and come out black; an opaque pixel of the
// transparent colour's RGB is part of the picture. The result is opaque.
void flattenOnBlack(Bitmap& bitmap)
{
    constexpr std::uint32_t kBlack = 0xFF000000u;
    std::uint32_t* p = bitmap.data();
    const std::size_t count = bitmap.pixelCount();
    for (std::size_t i = 0; i < count; ++i)
        p[i] = blendOver(p[i], kBlack);
}

PreparedPicture prepared(const ViewRequest& request)
{
    PreparedPicture out;
    out.request = request;
    const qreal ratio = request.ratio > 0 ? request.ratio : 1.0;
    const int boxWidth = std::max(1, int(std::floor(request.area.width() * ratio)));
    const int boxHeight = std::max(1, int(std::floor(request.area.height() * ratio)));

    // A picture shown at less than half its size is decoded reduced (JPEG DCT
    // scaling), still covering the size it is shown at.
    // Photos show upright (when the settings say so) and in their true colours.
    LoadOptions options = displayLoadOptions(request.upright);
    if (request.fit) {
        if (const std::optional<QSize> frame = jpegFrameSize(request.path);
            frame && (frame->width() > boxWidth || frame->height() > boxHeight)) {
            const PictureSize fitted = fitWithinSize(frame->width(), frame->height(), boxWidth, boxHeight);
            if (2 * fitted.width < frame->width() && 2 * fitted.height < frame->height()) {
                options.wantWidth = fitted.width;
                options.wantHeight = fitted.height;
            }
        }
    }
    auto decoded = readImageFile(QFile::encodeName(request.path).toStdString(), options);
    if (!decoded) {
        out.error = QString::fromStdString(decoded.error().message);
        return out;
    }
    if (decoded->bitmap.empty()) {
        out.error = QStringLiteral("no picture");
        return out;
    }
    Bitmap bitmap = std::move(decoded->bitmap);
    const int sourceWidth = decoded->sourceWidth > 0 ? decoded->sourceWidth : bitmap.width();
    const int sourceHeight = decoded->sourceHeight > 0 ? decoded->sourceHeight : bitmap.height();
    out.decoded = QSize(bitmap.width(), bitmap.height());

    if (request.gamma != kGammaNeutral) {
        const GammaTable table = buildGammaTable(gammaExponent(request.gamma));
        (void)applyGammaTable(table, bitmap, bitmap);
    }
    flattenOnBlack(bitmap);

    // Pictures are never enlarged: only one larger than the area is fitted.
    QSize target(sourceWidth, sourceHeight);
    if (request.fit && (sourceWidth > boxWidth || sourceHeight > boxHeight)) {
        const PictureSize fitted = fitWithinSize(sourceWidth, sourceHeight, boxWidth, boxHeight);
        target = QSize(fitted.width, fitted.height);
    }
    QImage image;
    if (target == QSize(bitmap.width(), bitmap.height())) {
        image = imageOwning(std::move(bitmap), QImage::Format_RGB32);
    } else {
        if (request.resampler != kResampleNone)
            if (auto scaled = ResampleTo(bitmap, target.width(), target.height(), request.resampler))
                image = imageOwning(scaled.take(), QImage::Format_RGB32);
        // None samples the nearest pixel (and stands in when the kernel failed).
        if (image.isNull())
            image = imageOwning(std::move(bitmap), QImage::Format_RGB32)
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (image.isNull()) {
        out.error = QStringLiteral("out of memory");
        return out;
    }
    image.setDevicePixelRatio(ratio);
    out.logical = QSize(int(std::ceil(image.width() / ratio)), int(std::ceil(image.height() / ratio)));
    if (request.fit)
        out.logical = out.logical.boundedTo(request.area);
    out.image = std::move(image);
    out.width = sourceWidth;
    out.height = sourceHeight;
    return out;
}

}  // namespace

PreparedPicture preparePicture(const ViewRequest& request)
{
    try {
        return prepared(request);
    } catch (...) {
        PreparedPicture failed;
        failed.request = request;
        failed.error = caughtMessage();
        return failed;
    }
}

PictureLoader::PictureLoader(std::function<void()> ready) : m_ready(std::move(ready))
{
    m_thread = std::thread([this] { run(); });
}

PictureLoader::~PictureLoader()
{
    stop();
}

void PictureLoader::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_waiting.reset();
        m_prefetch.reset();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PictureLoader::knownLocked(const ViewRequest& request) const
{
    if ((m_making && *m_making == request) || (m_waiting && *m_waiting == request))
        return true;
    return std::any_of(m_done.begin(), m_done.end(), [&](const PreparedPicture& p) { return p.request == request; });
}

void PictureLoader::request(const ViewRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop)
            return;
        m_prefetch.reset();  // a step makes any prefetch of another picture stale
        if (knownLocked(request))
            return;
        m_waiting = request;
    }
    m_changed.notify_all();
}

void PictureLoader::prefetch(const ViewRequest& request)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop || knownLocked(request))
            return;
        m_prefetch = request;
    }
    m_changed.notify_all();
}

std::optional<PreparedPicture> PictureLoader::take(const ViewRequest& request, int waitMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const auto found = [&] {
        return std::find_if(m_done.begin(), m_done.end(), [&](const PreparedPicture& p) { return p.request == request; });
    };
    const auto pending = [&] { return (m_making && *m_making == request) || (m_waiting && *m_waiting == request); };
    if (waitMs > 0)
        m_changed.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return found() != m_done.end() || !pending(); });
    const auto at = found();
    if (at == m_done.end())
        return std::nullopt;
    return *at;  // kept: the same picture may be asked for again (a resize back, a step back)
}

void PictureLoader::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stop || m_waiting || m_prefetch; });
        if (m_stop)
            return;
        m_making = m_waiting ? m_waiting : m_prefetch;
        if (m_waiting)
            m_waiting.reset();
        else
            m_prefetch.reset();
        const ViewRequest making = *m_making;
        guard.unlock();
        PreparedPicture picture = preparePicture(making);
        guard.lock();
        m_making.reset();
        m_done.push_back(std::move(picture));
        while (m_done.size() > kKept)
            m_done.pop_front();
        m_changed.notify_all();
        if (m_ready) {
            guard.unlock();
            m_ready();
            guard.lock();
        }
    }
}

}  // namespace vantelo
