// The print preview component: the recorded pages with a strip of page
// thumbnails and the page shown, and the printing of a range of them.
#include "tools/print_preview.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPagedPaintDevice>

#include <algorithm>

#include "common/translate.h"

namespace vantelo::print {

namespace {
// Pixels kept free on each side of the page; the shadow, offset by 4, needs part of them.
constexpr int kDeskMargin = 12;
}

// ---------------------------------------------------------------------------
// TPageView

TPageView::TPageView(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the widget before painting, so paintEvent must cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

// The cache is dropped on every call because shownPage() compares only the scale and would not
// notice another page or paper of the same size.
void TPageView::setPage(std::optional<PrintPage> page, const PageSetup& setup)
{
    m_page = std::move(page);
    m_setup = setup;
    m_cache = QImage();
    update();
}

double TPageView::scale() const
{
    // The tighter direction decides. A 549 x 915 view of A4 gives 525 / 2100 = 0.25 across and 891
    // / 2970 = 0.3 down, so 0.25 is used. A view narrower than its two margins would give a
    // negative scale, which the floor of 0.01 prevents.
    const double sx = double(width() - 2 * kDeskMargin) / std::max(1, m_setup.pageWidth);
    const double sy = double(height() - 2 * kDeskMargin) / std::max(1, m_setup.pageHeight);
    return std::max(0.01, std::min(sx, sy));
}

QImage TPageView::shownPage()
{
    if (!m_page)
        return {};
    const double s = scale();
    // Drawn again from the file only when the page or the view's size changes.
    if (m_cache.isNull() || m_cacheScale != s) {
        m_cache = pageImage(*m_page, m_setup, s);
        m_cacheScale = s;
    }
    return m_cache;
}

void TPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    const QImage page = shownPage();
    if (page.isNull())
        return;
    const QPoint at((width() - page.width()) / 2, (height() - page.height()) / 2);
    painter.fillRect(QRect(at + QPoint(4, 4), page.size()), QColor(0x40, 0x40, 0x40));
    painter.drawImage(at, page);
    painter.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom lines one past the rectangle's last pixel. The
    // outline therefore lies just outside the picture: a page 100 wide at x = 50 gets lines at 49
    // and 150.
    painter.drawRect(QRect(at, page.size()).adjusted(-1, -1, 0, 0));
}

// ---------------------------------------------------------------------------
// TPrintPreview

TPrintPreview::TPrintPreview(QWidget* parent) : QWidget(parent)
{
    m_strip = new QListWidget(this);
    m_strip->setObjectName(QStringLiteral("PageThumbnails"));
    m_strip->setFixedWidth(kStripWidth);
    m_strip->setViewMode(QListView::IconMode);
    m_strip->setFlow(QListView::TopToBottom);
    m_strip->setWrapping(false);
    m_strip->setMovement(QListView::Static);
    m_strip->setResizeMode(QListView::Adjust);
    m_strip->setSpacing(4);
    m_strip->setIconSize(QSize(kThumbnailWidth, kThumbnailWidth * 3 / 2));
    m_view = new TPageView(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_strip);
    row->addWidget(m_view, 1);
    // Row -1 means the strip has no current item and is ignored. setCurrentPage() also sets the
    // row, so the two call each other; the chain ends because the row then already matches.
    connect(m_strip, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            setCurrentPage(row);
    });
}

void TPrintPreview::beginDocument(const PageSetup& setup)
{
    m_view->setPage(std::nullopt, setup);
    m_setup = setup;
    // Emptied before the strip, so a row change raised while the strip clears finds no page to
    // show.
    m_pages.clear();
    m_current = -1;
    m_strip->clear();
    // Thumbnails keep the paper's proportions, no taller than wide x 1.5.
    const int height = std::min(kThumbnailWidth * 3 / 2,
                                std::max(1, kThumbnailWidth * setup.pageHeight / std::max(1, setup.pageWidth)));
    // A4 gives 100 * 2970 / 2100 = 141, while Legal would give 164 and is held at 150.
    m_strip->setIconSize(QSize(kThumbnailWidth, height));
}

void TPrintPreview::addPage(const PrintPage& page)
{
    // Stored before the strip gets its item, so that the new row already has a page behind it.
    m_pages.push_back(page);
    // The white paper gets a frame, so that it shows on the strip's white.
    QPixmap thumbnail = QPixmap::fromImage(page.thumbnail);
    if (!thumbnail.isNull()) {
        QPainter frame(&thumbnail);
        frame.setPen(QColor(0x80, 0x80, 0x80));
        frame.drawRect(thumbnail.rect().adjusted(0, 0, -1, -1));
    }
    auto* item = new QListWidgetItem(QIcon(thumbnail), QString::number(page.number));
    item->setTextAlignment(Qt::AlignHCenter);
    m_strip->addItem(item);
    // Only the first page after beginDocument() is selected here; later arrivals leave the user's
    // choice alone.
    if (m_current < 0)
        setCurrentPage(0);
}

void TPrintPreview::setCurrentPage(int index)
{
    if (index < 0 || index >= pageCount())
        return;
    const bool changed = index != m_current;
    // Set before the strip's row, because setCurrentRow() comes back into this method through the
    // connection. The inner call then sees no change, and currentPageChanged is emitted once, by
    // the outer call.
    m_current = index;
    if (m_strip->currentRow() != index)
        m_strip->setCurrentRow(index);
    m_view->setPage(m_pages[std::size_t(index)], m_setup);
    if (changed)
        emit currentPageChanged(index);
}

QString TPrintPreview::print(QPagedPaintDevice& device, int from, int to) const
{
    // With three pages, -1 to 99 becomes 0 to 2. Without pages the upper end is -1, so the range
    // is empty and reported as such.
    from = std::max(0, from);
    to = std::min(to, pageCount() - 1);
    if (from > to)
        return qtr("인쇄할 페이지가 없습니다.");
    // The paper in portrait with the orientation, as a printer wants it.
    const bool landscape = m_setup.pageWidth > m_setup.pageHeight;
    // A Ledger page of 4318 x 2794 is passed as 279.4 x 431.8 mm with the landscape flag.
    const QSizeF paper = landscape ? QSizeF(m_setup.pageHeight / 10.0, m_setup.pageWidth / 10.0)
                                   : QSizeF(m_setup.pageWidth / 10.0, m_setup.pageHeight / 10.0);
    // Set before the painter begins, so that the first page has this paper too. The device margins
    // are zero because the page layout measures from the paper's corner and already includes its
    // own.
    device.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&device))
        return qtr("인쇄를 시작할 수 없습니다.");
    // An inch is 254 units: at 300 dpi the scale is about 1.18, and 2100 units cover about 2480
    // device pixels.
    const double scale = device.logicalDpiX() / 254.0;  // device pixels per 0.1 mm
    painter.scale(scale, scale);
    for (int i = from; i <= to; ++i) {
        // Beginning the painter already opened the first page, so a new one is needed only between
        // pages.
        if (i > from)
            device.newPage();
        // One pixel per 0.1 mm; each file is loaded, drawn and freed in turn.
        const PrintPage& page = m_pages[std::size_t(i)];
        paintPage(painter, page, pagePicture(page, 1.0));
    }
    if (!painter.end())
        return qtr("인쇄를 마치지 못했습니다.");
    return {};
}

}  // namespace vantelo::print
