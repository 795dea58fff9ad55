// The print preview's pages: what a page holds, how it is drawn at any scale,
// and the build that makes the pages on a background thread.
#include "tools/print_build.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <exception>

#include "common/bitmap_image.h"
#include "common/caught_error.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"

namespace vantelo::print {

namespace {

constexpr int kTextHeight = 35;  // 3.5 mm, about 10 points

int scaled(int length, double scale)
{
    return std::max(1, int(std::lround(length * scale)));
}

// The picture of a loaded bitmap at width x height.
QImage pictureAt(const Bitmap& bitmap, int width, int height, int kind)
{
    if (bitmap.width() == width && bitmap.height() == height)
        return imageOfBitmap(bitmap);
    const Result<Bitmap> resized = ResampleTo(bitmap, width, height, kind);
    return resized ? imageOfBitmap(*resized) : QImage();
}

// Loads a file for a picture of width x height as the viewer shows it: a
// decoder may hand back a smaller bitmap that still covers that size.
Result<Decoded> loadFor(const QString& path, int width, int height, bool upright)
{
    LoadOptions options = displayLoadOptions(upright);
    options.wantWidth = width;
    options.wantHeight = height;
    return readImageFile(QFile::encodeName(path).toStdString(), options);
}

}  // namespace

QFont pageFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kTextHeight);
    return font;
}

QImage pagePicture(const PrintPage& page, double scale)
{
    if (page.layout.pictureWidth <= 0 || page.layout.pictureHeight <= 0)
        return {};
    const int width = scaled(page.layout.pictureWidth, scale);
    const int height = scaled(page.layout.pictureHeight, scale);
    Result<Decoded> decoded = loadFor(page.path, width, height, page.upright);
    if (!decoded)
        return {};
    return pictureAt(decoded->bitmap, width, height, page.resampler);
}

void paintPage(QPainter& painter, const PrintPage& page, const QImage& picture)
{
    const PageLayout& l = page.layout;
    if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(l.pictureX, l.pictureY, l.pictureWidth, l.pictureHeight), picture);
    }
    if (page.name.isEmpty() && page.numberText.isEmpty())
        return;
    const QFont font = pageFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The texts' given point is their top left corner.
    const double baseline = l.textY + QFontMetricsF(font).ascent();
    if (!page.name.isEmpty())
        painter.drawText(QPointF(l.nameX, baseline), page.name);
    if (!page.numberText.isEmpty())
        painter.drawText(QPointF(l.numberX, baseline), page.numberText);
}

namespace {

QImage paintedPage(const PrintPage& page, const PageSetup& setup, double scale, const QImage& picture)
{
    QImage image(scaled(setup.pageWidth, scale), scaled(setup.pageHeight, scale), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    paintPage(painter, page, picture);
    return image;
}

}  // namespace

QImage pageImage(const PrintPage& page, const PageSetup& setup, double scale)
{
    return paintedPage(page, setup, scale, pagePicture(page, scale));
}

// ---------------------------------------------------------------------------
// PreviewBuild

PreviewBuild::PreviewBuild(QObject* parent) : QObject(parent) {}

PreviewBuild::~PreviewBuild()
{
    m_stop = true;
    join();
}

void PreviewBuild::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool PreviewBuild::start(std::vector<QString> files, const BuildOptions& options)
{
    if (m_running)
        return false;
    join();  // the last build's thread has ended its work; collect it
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, files = std::move(files), options]() mutable { run(std::move(files), options); });
    return true;
}

template <typename F>
void PreviewBuild::post(F&& f)
{
    // Queued to this object: the call runs on the interface thread, and is
    // dropped if the object is gone by then.
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void PreviewBuild::run(std::vector<QString> files, BuildOptions options)
{
    const int count = int(files.size());
    const PageSetup& setup = options.setup;
    const double thumbScale = double(options.thumbnailWidth) / std::max(1, setup.pageWidth);
    QString error;
    int page = 0;
    try {
        const QFontMetricsF metrics(pageFont());
        for (const QString& path : files) {
            if (m_stop)
                break;
            PrintPage p;
            QImage picture;
            {
                // The thumbnail needs little of the file; its layout needs
                // the file's own size. The file is freed at the end of this block.
                const int want = std::max(1, options.thumbnailWidth);
                const Result<Decoded> decoded = loadFor(path, want, want, options.upright);
                if (!decoded || decoded->bitmap.empty())
                    continue;  // unreadable: no page, no number
                ++page;
                p.path = path;
                p.number = page;
                p.resampler = options.resampler;
                p.upright = options.upright;
                const Bitmap& bitmap = decoded->bitmap;
                const int width = decoded->sourceWidth > 0 ? decoded->sourceWidth : bitmap.width();
                const int height = decoded->sourceHeight > 0 ? decoded->sourceHeight : bitmap.height();
                if (options.pageNumbers)
                    p.numberText = QStringLiteral("- %1 -").arg(page);
                if (options.fileNames)
                    p.name = QFileInfo(path).fileName();
                const int numberWidth = int(std::lround(metrics.horizontalAdvance(p.numberText)));
                p.layout = pageLayout(setup, width, height, options.fit, numberWidth);
                if (p.layout.pictureWidth > 0)
                    picture = pictureAt(bitmap, scaled(p.layout.pictureWidth, thumbScale),
                                        scaled(p.layout.pictureHeight, thumbScale), p.resampler);
            }
            p.thumbnail = paintedPage(p, setup, thumbScale, picture);
            post([this, p = std::move(p)] { emit pageReady(p); });
            if (pageDrawn)
                pageDrawn(page);
            if (m_stop)
                break;
            post([this, page, count] { emit progress(page, count); });
        }
    } catch (...) {
        error = caughtMessage();
    }
    const bool stopped = m_stop;
    post([this, stopped, error] {
        m_running = false;
        emit finished(stopped, error);
    });
}

}  // namespace vantelo::print
