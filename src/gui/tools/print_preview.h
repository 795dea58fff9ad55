// The print preview component: the recorded pages with a strip of page
// thumbnails and the page shown, and the printing of a range of them.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "tools/print_build.h"

class QListWidget;
class QPagedPaintDevice;

namespace vantelo::print {

/// The page shown, scaled to fit, on a grey desk.
class TPageView : public QWidget {
    Q_OBJECT

public:
    explicit TPageView(QWidget* parent = nullptr);
    /// Shows a page (none: an empty desk) of the given paper.
    void setPage(std::optional<PrintPage> page, const PageSetup& setup);
    /// The scale the page is drawn at (pixels per 0.1 mm).
    double scale() const;
    /// The page as drawn at the view's size (made when needed).
    QImage shownPage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<PrintPage> m_page;
    PageSetup m_setup;
    QImage m_cache;  // the shown page at m_cacheScale
    double m_cacheScale = 0;
};

/// The recorded pages: a thumbnail strip on the left (136 pixels) and the
/// current page beside it.
class TPrintPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripWidth = 136;
    static constexpr int kThumbnailWidth = 100;

    explicit TPrintPreview(QWidget* parent = nullptr);

    /// Begins a new document on the paper: every page is dropped.
    void beginDocument(const PageSetup& setup);
    /// Records a finished page; the first one becomes the current page.
    void addPage(const PrintPage& page);

    const PageSetup& pageSetup() const { return m_setup; }
    int pageCount() const { return int(m_pages.size()); }
    const PrintPage& page(int index) const { return m_pages[std::size_t(index)]; }
    /// The current page's index (0-based), -1 without pages.
    int currentPage() const { return m_current; }
    void setCurrentPage(int index);

    /// Prints the pages from..to (0-based, inclusive) on a printer or PDF
    /// writer (a printer set to full-page mode), each drawn again from its
    /// file at one pixel per 0.1 mm. An error text, empty on success.
    QString print(QPagedPaintDevice& device, int from, int to) const;

    QListWidget* thumbnailStrip() const { return m_strip; }
    TPageView* pageView() const { return m_view; }

signals:
    void currentPageChanged(int index);

private:
    PageSetup m_setup;
    std::vector<PrintPage> m_pages;
    int m_current = -1;
    QListWidget* m_strip = nullptr;
    TPageView* m_view = nullptr;
};

}  // namespace vantelo::print
