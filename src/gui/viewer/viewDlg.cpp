// The picture viewer window: the pictures of the image list one at a time,
// fitted or at their size, with display gamma, stepping, scrolling and the
// slide show.
#include "viewer/viewDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "browser/FolderListView.h"
#include "browser/ThumViewEx.h"
#include "common/bitmap_image.h"
#include "common/translate.h"
#include "imagefiles/animation.h"
#include "imagefiles/format_table.h"
#include "ops/resample.h"
#include "viewer/frmsetupSlideDlg.h"
#include "viewer/gif_view.h"
#include "viewer/picture_loader.h"

namespace vantelo {

namespace {

// Shows the selected picture of a folder list in a frameless window and lets the user step,
// scroll, change gamma or run a slide show. Steps, gamma moves, resizes and fit changes do not
// load anything themselves: they restart one single-shot timer, whose handler calls ShowImage.
// Animations are loaded and played by their own view. Stills are requested from a worker thread,
// taken at once if they are ready within a short wait, and otherwise picked up when the worker's
// notice comes back through the event loop. Both views sit in one scrolled canvas, which sizes and
// places the current one.
constexpr int kWheelNotch = 120;  // angle delta of one notch
const QColor kSilver(0xC0, 0xC0, 0xC0);

// Starts from the widget's own palette, so only the Window role changes. Without
// autoFillBackground a plain child widget would let its parent's background show through.
void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The error box's text for a file that could not be shown: the window's own
// words, then the core's reason as it stands (as the converter's log has it).
QString loadFailure(const Error& error)
{
    return qtr("파일을 읽어들일 수 없습니다.") + QLatin1Char('\n') + QString::fromStdString(error.message);
}

}  // namespace

/// The still-picture view: paints its picture at the top left.
class StillView : public QWidget {
public:
    // The callback runs at the end of each paint, after the painter is closed, so it may safely
    // look at the finished widget.
    explicit StillView(QWidget* parent, std::function<void()> painted)
        : QWidget(parent), m_painted(std::move(painted))
    {
    }

    // An image without an alpha channel covers its pixels completely, so Qt is told not to erase
    // the background first, which avoids flicker. The widget is not resized here;
    // PictureCanvas::setContent does that.
    void setImage(QImage image)
    {
        m_image = std::move(image);
        setAttribute(Qt::WA_OpaquePaintEvent, !m_image.hasAlphaChannel());
        update();
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_image);
        painter.end();
        if (m_painted)
            m_painted();
    }

private:
    QImage m_image;
    std::function<void()> m_painted;
};

/// The scrolled content of the picture area: at least as large as the area,
/// growing to the picture's size; it keeps its one visible view centred along
/// every direction in which the view is smaller (or at the top left).
class PictureCanvas : public QWidget {
public:
    explicit PictureCanvas(QWidget* parent) : QWidget(parent) { paintBackground(this, Qt::black); }

    // The minimum size makes the resizable scroll area grow the canvas past the viewport when the
    // view is larger, which is what brings up the scroll bars. place() is called directly because
    // a new minimum need not change the canvas size, and then no resize event would come.
    void setContent(QWidget* view, QSize size, bool topLeft)
    {
        m_view = view;
        m_size = size;
        m_topLeft = topLeft;
        view->resize(size);
        setMinimumSize(size);
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        if (!m_view)
            return;
        // A canvas 1000 wide with a view 600 wide gives x = 200. The clamp to 0 covers the moment
        // when the canvas has not yet grown to a larger view; a negative position would put its
        // left part out of reach of scrolling.
        const int x = m_topLeft ? 0 : std::max(0, (width() - m_size.width()) / 2);
        const int y = m_topLeft ? 0 : std::max(0, (height() - m_size.height()) / 2);
        m_view->move(x, y);
    }

    // Null until the first setContent, and null again if the view is destroyed, so place() tests
    // it before each use.
    QPointer<QWidget> m_view;
    QSize m_size;
    bool m_topLeft = false;
};

// An unknown resampler number falls back to kResampleNone. The geometry has to be set before
// ShowImage, since the size a picture is fitted to is computed from the window's width and height.
TfrmViewDlg::TfrmViewDlg(QWidget* owner, TFolderListView* list, int resampler, TThumView* thumbs,
                         PhotoDisplay display)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), m_list(list), m_thumbs(thumbs),
      m_resampler(resampler >= kResampleNone && resampler <= kResampleSpline ? resampler : kResampleNone),
      m_display(display)
{
    setWindowTitle(qtr("그림보기"));
    buildWindow();
    // PictureLoader calls this on its worker thread, where widgets must not be touched. The queued
    // call moves the work to the window's thread.
    m_loader = std::make_unique<PictureLoader>(
        [this] { QMetaObject::invokeMethod(this, [this] { pictureArrived(); }, Qt::QueuedConnection); });

    m_timer1.setSingleShot(true);
    m_timer1.setInterval(kShowDelayMs);
    m_timerCnt.setInterval(kSlideTickMs);
    m_timerMouse.setInterval(kEdgeScrollMs);
    connect(&m_timer1, &QTimer::timeout, this, &TfrmViewDlg::Timer1Timer);
    connect(&m_timerCnt, &QTimer::timeout, this, &TfrmViewDlg::TimerCntTimer);
    connect(&m_timerMouse, &QTimer::timeout, this, &TfrmViewDlg::TimerMouseTimer);

    setMinimumSize(64, 127);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->availableGeometry());

    m_current = m_list ? m_list->selectedIndex() : -1;
    ShowImage(m_current);
    // Until the first Timer1Timer run sets this, gamma moves are ignored, and the delay started by
    // the opening resize does not load the same picture again.
    m_ready = false;
}

TfrmViewDlg::~TfrmViewDlg()
{
    // stop() joins the worker, so closing can wait for the picture being made. It must come first
    // because the worker's callback uses this window.
    m_loader->stop();  // no result arrives for a window being taken down
    m_timer1.stop();
    m_timerCnt.stop();
    m_timerMouse.stop();
}

void TfrmViewDlg::buildWindow()
{
    // Top bar: previous, next, slide show, the fit box, the gamma bar, close.
    m_topBar = new QWidget(this);
    m_topBar->setFixedHeight(kTopBarHeight);
    paintBackground(m_topBar, kSilver);

    // Adding the action to the dialog itself makes its shortcuts work anywhere in the window, not
    // just through the tool button that shows it.
    auto makeAction = [this](const char* hint, QStyle::StandardPixmap glyph, QList<QKeySequence> keys) {
        auto* action = new QAction(style()->standardIcon(glyph), qtr(hint), this);
        action->setToolTip(qtr(hint));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    m_previousAction = makeAction("이전", QStyle::SP_ArrowBack, {QKeySequence(Qt::Key_PageUp)});
    m_nextAction = makeAction("다음", QStyle::SP_ArrowForward,
                              {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Space)});
    m_slideAction = makeAction("슬라이드", QStyle::SP_MediaPlay, {QKeySequence(Qt::Key_F4)});
    connect(m_previousAction, &QAction::triggered, this, &TfrmViewDlg::previousPicture);
    connect(m_nextAction, &QAction::triggered, this, &TfrmViewDlg::nextPicture);
    connect(m_slideAction, &QAction::triggered, this, &TfrmViewDlg::toggleSlideShow);

    auto glyphButton = [this](QAction* action) {
        auto* button = new QToolButton(m_topBar);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(kTopBarHeight - 2, kTopBarHeight - 2);
        return button;
    };

    m_fitBox = new QCheckBox(qtr("창에 알맞은 크기로(&W)"), m_topBar);
    // Set before the signal is connected, so building the window does not run fitToggled.
    m_fitBox->setChecked(true);
    m_fitBox->setFocusPolicy(Qt::NoFocus);
    connect(m_fitBox, &QCheckBox::toggled, this, &TfrmViewDlg::fitToggled);

    m_gammaBar = new QSlider(Qt::Horizontal, m_topBar);
    // The range has to come before the value: a slider's default maximum is 99, which would cut
    // the neutral position of 100. The signal is connected last, so this first value does not
    // count as a gamma move.
    m_gammaBar->setRange(0, 199);
    m_gammaBar->setValue(kGammaNeutral);
    m_gammaBar->setFixedWidth(150);
    m_gammaBar->setFocusPolicy(Qt::NoFocus);
    connect(m_gammaBar, &QSlider::valueChanged, this, &TfrmViewDlg::gammaMoved);

    m_closeButton = new QToolButton(m_topBar);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setFixedSize(kTopBarHeight - 2, kTopBarHeight - 2);
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);

    auto* bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(2);
    bar->addWidget(glyphButton(m_previousAction));
    bar->addWidget(glyphButton(m_nextAction));
    bar->addWidget(glyphButton(m_slideAction));
    bar->addSpacing(8);
    bar->addWidget(m_fitBox);
    bar->addSpacing(8);
    bar->addWidget(m_gammaBar);
    bar->addStretch(1);
    bar->addWidget(m_closeButton);

    // Picture area: black, scrolling, one view visible at a time.
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    m_area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    paintBackground(m_area->viewport(), Qt::black);
    m_canvas = new PictureCanvas(m_area);
    m_area->setWidget(m_canvas);
    m_still = new StillView(m_canvas, [this] { emit picturePainted(); });
    m_still->resize(0, 0);
    m_still->hide();
    m_gif = new TGifView(m_canvas);
    m_gif->hide();
    // Wheel turns over the viewport and both bars go through eventFilter to handleWheel, in place
    // of Qt's own scrolling.
    m_area->viewport()->installEventFilter(this);
    m_area->horizontalScrollBar()->installEventFilter(this);
    m_area->verticalScrollBar()->installEventFilter(this);

    // Status bar: the file name and size.
    m_statusBar = new QWidget(this);
    m_statusBar->setFixedHeight(kStatusBarHeight);
    paintBackground(m_statusBar, kSilver);
    m_status = new QLabel(m_statusBar);
    auto* statusLayout = new QHBoxLayout(m_statusBar);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    statusLayout->addWidget(m_status, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_area, 1);
    layout->addWidget(m_statusBar);
}

QString TfrmViewDlg::statusText() const
{
    return m_status->text();
}

// Taken from the window size rather than from the viewport, so scroll bars coming and going do not
// alter it. It goes into each ViewRequest, where a different area would mean a different picture.
// Never below 1 x 1.
QSize TfrmViewDlg::pictureAreaSize() const
{
    return QSize(std::max(1, width()), std::max(1, height() - kTopBarHeight - kStatusBarHeight));
}

// isHidden() tells whether the view itself was hidden, so the answer is also right before the
// window is on screen, when isVisible() would still be false.
QRect TfrmViewDlg::shownPictureRect() const
{
    if (!m_gif->isHidden())
        return m_gif->geometry();
    if (!m_still->isHidden())
        return m_still->geometry();
    return {};
}

bool TfrmViewDlg::gifShown() const
{
    return !m_gif->isHidden();
}

QImage TfrmViewDlg::shownImage() const
{
    return m_still->image();
}

QPoint TfrmViewDlg::scrollPosition() const
{
    return QPoint(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value());
}

void TfrmViewDlg::ShowImage(int index)
{
    // Stepping waits while a picture loads, and the thumbnail renderer keeps
    // off the disk and the processor; both are given back whatever happens.
    m_previousAction->setEnabled(false);
    m_nextAction->setEnabled(false);
    // The earlier state is remembered and put back, so a renderer that was already paused stays
    // paused.
    const bool wasPaused = m_thumbs ? m_thumbs->Paused() : false;
    if (m_thumbs)
        m_thumbs->SetPaused(true);

    // Set before showItem, because a still that is ready at once leads to prefetchNext, which
    // counts from this index.
    m_shownIndex = index;
    const QString error = showItem(index);

    m_previousAction->setEnabled(true);
    m_nextAction->setEnabled(true);
    if (m_thumbs)
        m_thumbs->SetPaused(wasPaused);
    // Reported last: the message box runs its own event loop, and by then the stepping actions and
    // the thumbnails are back to normal.
    if (!error.isEmpty())
        reportError(error);
}

// Returns text just for an animation that fails to load; a still's failure goes to the status bar
// in showPrepared. A missing node or a folder returns early and leaves the current view as it is.
QString TfrmViewDlg::showItem(int index)
{
    const ShellNodePtr node = m_list ? m_list->NodeAt(index) : ShellNodePtr();
    if (!node || node->IsFolder())
        return {};
    const QString path = node->FileSystemPath();

    m_gif->stop();
    m_gif->hide();
    m_still->hide();

    int width = 0;
    int height = 0;
    if (isAnimationFile(QFile::encodeName(path).toStdString())) {
        if (Status loaded = m_gif->loadFile(path); !loaded)
            return loadFailure(loaded.error());
        width = m_gif->logicalSize().width();
        height = m_gif->logicalSize().height();
        // The animation scales by its own means; it is compared with the whole
        // client area first, as the window has always done.
        QSize shown(width, height);
        bool topLeft = false;
        // Three cases: an animation no larger than the window keeps its size and is centred, a
        // larger one is scaled down when the fit box is on, and otherwise it keeps its size and
        // scrolls from its top left corner.
        if (this->width() >= width && this->height() >= height) {
            // at its size, centred
        } else if (m_fitBox->isChecked()) {
            const PictureSize fitted =
                fitWithinSize(width, height, this->width(), std::max(1, this->height() - kTopBarHeight));
            shown = QSize(fitted.width, fitted.height);
        } else {
            topLeft = true;
        }
        m_canvas->setContent(m_gif, shown, topLeft);
        m_gif->show();
        m_gif->start();
    } else {
        // Made on the worker: a picture ready within a moment (or prefetched)
        // shows at once; otherwise the previous one stays until it arrives.
        const ViewRequest request = requestFor(path);
        // The request must come before take(), which waits only for a picture that is queued or
        // being made. If the picture was prefetched, request() finds it known and take() returns
        // it without waiting.
        m_loader->request(request);
        std::optional<PreparedPicture> picture = m_loader->take(request, kWaitMs);
        if (!picture) {
            // A result finished between take() and this line is not lost: its notice is queued to
            // this same thread, so pictureArrived runs after this function has returned and finds
            // m_awaited set.
            m_awaited = request;
            m_still->show();
            setStatus(QStringLiteral("%1 …").arg(QFileInfo(path).fileName()));
            return {};
        }
        m_awaited.reset();
        showPrepared(*picture);
        return {};
    }
    // The scroll area takes the content's new minimum size now, not later.
    m_area->setWidgetResizable(true);
    // The scroll position goes back to the corner just for another file; the same file shown again
    // after a resize or gamma change stays where it was scrolled.
    if (path != m_shownPath) {
        m_area->horizontalScrollBar()->setValue(0);
        m_area->verticalScrollBar()->setValue(0);
        m_shownPath = path;
    }

    setStatus(QStringLiteral("%1(%2x%3)").arg(QFileInfo(path).fileName()).arg(width).arg(height));
    return {};
}

// The loader finds a result by comparing all these fields, so a prefetched picture is used only if
// nothing here has changed since. Size and modification time make a rewritten file count as a new
// picture.
ViewRequest TfrmViewDlg::requestFor(const QString& path) const
{
    ViewRequest request;
    request.path = path;
    const QFileInfo file(path);
    request.fileSize = file.size();
    request.modified = file.lastModified().toMSecsSinceEpoch();
    request.upright = m_display.upright;
    request.fit = m_fitBox->isChecked();
    request.area = pictureAreaSize();
    request.ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    request.gamma = m_gammaBar->value();
    request.resampler = m_resampler;
    return request;
}

// Asks with a wait of 0, so it neither blocks for the picture nor starts making it.
bool TfrmViewDlg::pictureReady(const QString& path) const
{
    return m_loader->take(requestFor(path), 0).has_value();
}

// Prepares the picture on the calling thread, past the loader and its kept results, and so blocks
// until it is done. On failure width and height become 0 and the shown picture is left alone.
bool TfrmViewDlg::GetBitmap(const QString& path, int& width, int& height)
{
    const PreparedPicture picture = preparePicture(requestFor(path));
    width = picture.width;
    height = picture.height;
    return applyPicture(picture);
}

// A null image returns before anything is changed, which lets callers keep the previous picture.
// The canvas gets the logical size, not the image's device pixels: 2000 pixels at a ratio of 2
// take 1000 in the window.
bool TfrmViewDlg::applyPicture(const PreparedPicture& picture)
{
    if (picture.image.isNull())
        return false;
    m_decodedSize = picture.decoded;
    m_still->setImage(picture.image);
    m_canvas->setContent(m_still, picture.logical, false);
    return true;
}

void TfrmViewDlg::showPrepared(const PreparedPicture& picture)
{
    const QString path = picture.request.path;
    if (!applyPicture(picture))
        m_canvas->setContent(m_still, m_still->size(), false);  // the previous picture stays
    m_still->show();
    // The scroll area takes the content's new minimum size now, not later.
    m_area->setWidgetResizable(true);
    if (path != m_shownPath) {
        m_area->horizontalScrollBar()->setValue(0);
        m_area->verticalScrollBar()->setValue(0);
        m_shownPath = path;
    }
    // A failed picture has size 0 x 0, so its line reads like "a.jpg(0x0)" followed by the reason.
    QString status = QStringLiteral("%1(%2x%3)").arg(QFileInfo(path).fileName()).arg(picture.width).arg(picture.height);
    // Why a picture could not be shown, after its name.
    if (picture.image.isNull() && !picture.error.isEmpty())
        status += QStringLiteral("  ") + qtr("파일을 읽어들일 수 없습니다.") + QLatin1Char(' ') + picture.error;
    setStatus(status);
    // Also done after a failure, so one unreadable file does not stop the next picture from being
    // prepared.
    prefetchNext();
}

void TfrmViewDlg::pictureArrived()
{
    // The worker gives notice after prefetches too; with no picture awaited there is nothing to
    // do.
    if (!m_awaited)
        return;
    // The notice does not say which picture is done. If it was another one, take() returns nothing
    // and m_awaited stays set for a later notice.
    if (std::optional<PreparedPicture> picture = m_loader->take(*m_awaited, 0)) {
        m_awaited.reset();
        showPrepared(*picture);
    }
}

void TfrmViewDlg::prefetchNext()
{
    // Only fitted pictures: at their own size the next one could be huge.
    if (!m_list || !m_fitBox->isChecked())
        return;
    // Looks the way the user last stepped, forward if there was no step yet. With index 4 shown
    // after a step back, it tries 3, then 2, passing over folders.
    const int step = m_lastStep < 0 ? -1 : 1;
    for (int i = m_shownIndex + step; i >= 0 && i < m_list->itemCount(); i += step) {
        const ShellNodePtr node = m_list->NodeAt(i);
        if (!node || node->IsFolder())
            continue;
        const QString path = node->FileSystemPath();
        if (!isAnimationFile(QFile::encodeName(path).toStdString()))
            m_loader->prefetch(requestFor(path));
        // Stops at the first file found, even an animation, which the worker does not prepare:
        // that file is the next step, so looking further would make the wrong picture.
        return;
    }
}

void TfrmViewDlg::setStatus(const QString& text)
{
    m_status->setText(text);
    m_still->setToolTip(text);
}

// When errorReporter is set it takes the place of the modal message box.
void TfrmViewDlg::reportError(const QString& message)
{
    if (errorReporter)
        errorReporter(message);
    else
        QMessageBox::critical(this, windowTitle(), message);
}

// Starting a running timer begins its delay again, so a quick run of steps or slider moves ends in
// a single load, after the last one.
void TfrmViewDlg::restartShowDelay()
{
    m_timer1.start();
}

void TfrmViewDlg::previousPicture()
{
    if (!m_list)
        return;
    // The list may have shrunk since the last step: with m_current 9 and 5 items left the search
    // begins at 4. Only m_current moves here; the picture follows when the delay timer fires.
    for (int i = std::min(m_current, m_list->itemCount()) - 1; i >= 0; --i) {
        const ShellNodePtr node = m_list->NodeAt(i);
        if (node && !node->IsFolder()) {
            m_current = i;
            m_lastStep = -1;
            restartShowDelay();
            return;
        }
    }
}

void TfrmViewDlg::nextPicture()
{
    if (m_list) {
        // With nothing selected m_current is -1 and the search begins at item 0.
        for (int i = std::max(m_current, -1) + 1; i < m_list->itemCount(); ++i) {
            const ShellNodePtr node = m_list->NodeAt(i);
            if (node && !node->IsFolder()) {
                m_current = i;
                m_lastStep = 1;
                restartShowDelay();
                return;
            }
        }
    }
    // From the last picture the show ends instead of wrapping around.
    if (m_slideOn)
        stopSlideShow();
}

void TfrmViewDlg::toggleSlideShow()
{
    if (m_slideOn) {
        stopSlideShow();
        return;
    }
    std::optional<int> chosen;
    // The chooser, when set, replaces the dialog. An empty result from either means cancelled, and
    // the show does not start.
    if (slideIntervalChooser) {
        chosen = slideIntervalChooser(m_slideInterval);
    } else {
        TSetUpSlideDlg dialog(this);
        dialog.setInterval(m_slideInterval);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.interval();
    }
    if (!chosen)
        return;
    m_slideInterval = std::clamp(*chosen, kMinSlideInterval, kMaxSlideInterval);
    // Ticks left from an earlier show would make the first step come too soon.
    m_slideTicks = 0;
    m_slideOn = true;
    m_timerCnt.start();
}

void TfrmViewDlg::stopSlideShow()
{
    m_slideOn = false;
    m_timerCnt.stop();
}

void TfrmViewDlg::Timer1Timer()
{
    m_timer1.stop();
    // The first firing after opening only arms the flag: opening showed the
    // picture. A step taken before it is shown all the same.
    if (m_ready || m_current != m_shownIndex)
        ShowImage(m_current);
    // Starts the current tick afresh once loading is over. The ticks already counted are kept.
    if (m_slideOn)
        m_timerCnt.start();
    m_ready = true;
}

void TfrmViewDlg::TimerCntTimer()
{
    if (!m_slideOn) {
        m_timerCnt.stop();
        return;
    }
    ++m_slideTicks;
    if (slideStepDue(m_slideTicks, m_slideInterval)) {
        m_slideTicks = 0;
        // Goes through the action, as the button and keys do, so a disabled action also holds back
        // the slide show. At the last picture this leads to nextPicture ending the show.
        m_nextAction->trigger();
    }
}

void TfrmViewDlg::TimerMouseTimer()
{
    if (scrollLockOn())
        return;
    const QPoint pos = QCursor::pos();
    QWidget* under = QApplication::widgetAt(pos);
    // Scrolling needs the pointer over one of the two bars or over no widget of this program; over
    // the picture area it does nothing.
    const bool overBarsOrNone = !under || under == m_topBar || m_topBar->isAncestorOf(under) ||
                                under == m_statusBar || m_statusBar->isAncestorOf(under);
    // Asks for the keys held right now, since a timer has no input event to carry them.
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    edgeScroll(pos, overBarsOrNone, ctrl);
}

// Repeats the Scroll Lock test so that it also holds when called without the timer. The four edges
// are tested separately, so a corner scrolls both ways at once, and the scroll bars keep the
// values within their range.
void TfrmViewDlg::edgeScroll(const QPoint& globalPos, bool overBarsOrNone, bool ctrl)
{
    if (scrollLockOn() || !overBarsOrNone)
        return;
    const int step = ctrl ? kEdgeStepFast : kEdgeStep;
    QScrollBar* horizontal = m_area->horizontalScrollBar();
    QScrollBar* vertical = m_area->verticalScrollBar();
    if (globalPos.x() <= m_edgeLimits.left())
        horizontal->setValue(horizontal->value() - step);
    if (globalPos.y() <= m_edgeLimits.top())
        vertical->setValue(vertical->value() - step);
    if (globalPos.x() >= m_edgeLimits.right())
        horizontal->setValue(horizontal->value() + step);
    if (globalPos.y() >= m_edgeLimits.bottom())
        vertical->setValue(vertical->value() + step);
}

bool TfrmViewDlg::scrollLockOn() const
{
    if (scrollLockProbe)
        return scrollLockProbe();
    // Qt has no keyboard-LED query; the kernel shows the LED's state here.
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList names =
        leds.entryList({QStringLiteral("*scrolllock*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // One lit LED is enough. Without the directory the list is empty, and a file that cannot be
    // read or holds no number counts as off, so the answer is then false.
    for (const QString& name : names) {
        QFile brightness(leds.filePath(name) + QStringLiteral("/brightness"));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed().toInt() != 0)
            return true;
    }
    return false;
}

// The delayed reload makes a new request with the changed fit setting. Edge scrolling is polled
// only while fitting is off.
void TfrmViewDlg::fitToggled(bool checked)
{
    restartShowDelay();
    if (checked)
        m_timerMouse.stop();
    else
        m_timerMouse.start();
}

void TfrmViewDlg::gammaMoved()
{
    if (m_ready)
        restartShowDelay();
}

bool TfrmViewDlg::handleWheel(QWheelEvent* event)
{
    // A fitted picture does not scroll, so the turn is swallowed.
    if (m_fitBox->isChecked())
        return true;
    // Alt turns the wheel sideways; some systems already deliver it as a
    // horizontal turn.
    const QPoint angle = event->angleDelta();
    const bool sideways = event->modifiers().testFlag(Qt::AltModifier) || (angle.y() == 0 && angle.x() != 0);
    // Fine wheels send less than a notch at a time, so the rest is carried over: three turns of 40
    // give 0, 0 and then 1 notch. Division rounds toward zero, so -150 gives -1 notch and leaves
    // -30.
    m_wheelRemainder += angle.y() != 0 ? angle.y() : angle.x();
    const int notches = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= notches * kWheelNotch;
    QScrollBar* bar = sideways ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    // A notch away from the user scrolls up (or left).
    bar->setValue(bar->value() - notches * kWheelStep);
    return true;
}

bool TfrmViewDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel &&
        (watched == m_area->viewport() || watched == m_area->horizontalScrollBar() ||
         watched == m_area->verticalScrollBar()))
        return handleWheel(static_cast<QWheelEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

void TfrmViewDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QRect window = geometry();
    // In screen coordinates, like the cursor position in edgeScroll. setCoords stores the right
    // and bottom values as given, so right() and bottom() return exactly these.
    m_edgeLimits.setCoords(window.left() + kEdgeMargin, window.top() + kEdgeMargin,
                           window.left() + window.width() - kEdgeMargin,
                           window.top() + window.height() - kEdgeMargin);
    // Pictures are fitted to the window's size, so a new size needs a new request; the delay waits
    // until the resizing settles.
    restartShowDelay();
}

// QDialog's accept() and reject() both end here, so the close button takes this path too.
void TfrmViewDlg::done(int result)
{
    // The show and every timer end with the window.
    stopSlideShow();
    m_timer1.stop();
    m_timerMouse.stop();
    m_gif->stop();
    QDialog::done(result);
}

}  // namespace vantelo
