// The print preview's pages: what a page holds, how it is drawn at any scale,
// and the build that makes the pages on a background thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ops/resample.h"
#include "tools/print_layout.h"

class QPainter;

namespace vantelo::print {

/// One recorded page. It keeps the file's path and the layout, not the
/// picture: the page is drawn again from the file when it is shown or
/// printed, so a job of any length holds only its small thumbnails.
struct PrintPage {
    QString path;
    int number = 0;  ///< 1, 2, 3 over the readable files
    PageLayout layout;
    QString name;        ///< the file name written on the page; empty: none
    QString numberText;  ///< "- n -"; empty: none
    QImage thumbnail;    ///< the whole page, small
    int resampler = kResampleLinear;  ///< the kernel its picture is resampled with
    bool upright = true;  ///< the picture is turned by its orientation tag, as the viewer shows it
};

/// The page texts' font: Arial, 3.5 mm high (in 0.1 mm units).
QFont pageFont();

/// The file's picture at the page's drawn size times scale (device pixels per
/// 0.1 mm): loaded, resampled with the page's kernel, freed. Null when the
/// file cannot be read (any more).
QImage pagePicture(const PrintPage& page, double scale);

/// Draws the page's picture and texts; the painter works in 0.1 mm units and
/// `picture` is pagePicture() at the painter's scale.
void paintPage(QPainter& painter, const PrintPage& page, const QImage& picture);

/// The whole page on white paper at scale device pixels per 0.1 mm.
QImage pageImage(const PrintPage& page, const PageSetup& setup, double scale);

/// What a build puts on its pages.
struct BuildOptions {
    PageSetup setup;
    bool fit = true;
    bool pageNumbers = true;
    bool fileNames = true;
    int thumbnailWidth = 112;  ///< pixels
    int resampler = kResampleLinear;  ///< the work kernel (SAMPLEMODEW)
    bool upright = true;  ///< photos upright by their orientation tag (EXIFORIENT)
};

/// The preview build: one at a time, on its own thread. Each file is loaded,
/// laid out, drawn small and freed before the next; unreadable files are
/// skipped without a page. Results reach the owner as signals on the
/// interface thread, in order.
class PreviewBuild : public QObject {
    Q_OBJECT

public:
    explicit PreviewBuild(QObject* parent = nullptr);
    /// Stops a running build and waits for it.
    ~PreviewBuild() override;

    bool running() const { return m_running; }
    /// Starts a build; false (nothing started) while one runs.
    bool start(std::vector<QString> files, const BuildOptions& options);
    /// Asks the build to end after the page it is drawing.
    void stop() { m_stop = true; }
    /// Waits for the thread to end (the signals still arrive queued).
    void join();

    /// Called on the build thread after each page is handed over (tests).
    std::function<void(int page)> pageDrawn;

signals:
    void pageReady(const vantelo::print::PrintPage& page);
    /// pages drawn so far, number of files
    void progress(int page, int files);
    /// The build ended: stopped by the user, or with an error text.
    void finished(bool stopped, const QString& error);

private:
    void run(std::vector<QString> files, BuildOptions options);
    template <typename F>
    void post(F&& f);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;  // interface thread only
};

}  // namespace vantelo::print
