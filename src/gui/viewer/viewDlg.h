// The picture viewer window: the pictures of the image list one at a time,
// fitted or at their size, with display gamma, stepping, scrolling and the
// slide show.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "common/photo_display.h"
#include "viewer/picture_loader.h"

class QAction;
class QCheckBox;
class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;
class QWheelEvent;

namespace vantelo {

class TFolderListView;
class TThumView;
class TGifView;
class PictureCanvas;
class StillView;

/// "그림보기": the frameless modal window over the screen's work area that
/// shows the image list's pictures. Stepping (PageUp, PageDown/Space) skips
/// folders and restarts a 500 ms delay (Timer1) after which the picture is
/// shown; F4 starts and stops the slide show; Esc closes.
///
///   +-------------------------------------------------+
///   | <  >  slide  [x] fit   ----gamma----          X |  top bar, 25 px
///   |                                                 |
///   |            picture area (black, scrolls)        |
///   |                                                 |
///   | name.jpg(4000x3000)                             |  status bar, 18 px
///   +-------------------------------------------------+
class TfrmViewDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTopBarHeight = 25;
    static constexpr int kStatusBarHeight = 18;
    static constexpr int kShowDelayMs = 500;    ///< Timer1
    static constexpr int kSlideTickMs = 100;    ///< TimerCnt
    static constexpr int kEdgeScrollMs = 55;    ///< TimerMouse
    static constexpr int kEdgeMargin = 16;      ///< edge-scroll limits inside the window
    static constexpr int kEdgeStep = 50;        ///< px per edge-scroll tick
    static constexpr int kEdgeStepFast = 100;   ///< the same with Ctrl held
    static constexpr int kWheelStep = 5;        ///< px per wheel notch
    static constexpr int kGammaNeutral = 100;   ///< gamma bar position without effect
    /// How long showing a still waits for the worker before it leaves the
    /// previous picture up and shows the new one when it arrives.
    static constexpr int kWaitMs = 20;

    /// Opens on the list's selected item with the display resampler (0..5,
    /// others count as 0). The thumbnail renderer, when given, is paused while
    /// a picture loads and left as it was found afterwards. Photos show as
    /// `display` says.
    TfrmViewDlg(QWidget* owner, TFolderListView* list, int resampler, TThumView* thumbs = nullptr,
                PhotoDisplay display = {});
    ~TfrmViewDlg() override;

    // --- state ------------------------------------------------------------
    /// The list index of the picture shown (or about to be shown).
    int current() const { return m_current; }
    /// False until Timer1 has fired once after opening.
    bool ready() const { return m_ready; }
    bool slideShowOn() const { return m_slideOn; }
    /// The slide interval in tenths of a second.
    int slideInterval() const { return m_slideInterval; }
    /// 100 ms ticks since the show last stepped.
    int slideTicks() const { return m_slideTicks; }
    int resampler() const { return m_resampler; }

    QTimer* timer1() { return &m_timer1; }
    QTimer* timerCnt() { return &m_timerCnt; }
    QTimer* timerMouse() { return &m_timerMouse; }

    QCheckBox* fitBox() const { return m_fitBox; }
    QSlider* gammaBar() const { return m_gammaBar; }
    QLabel* statusLabel() const { return m_status; }
    QString statusText() const;
    QAction* previousAction() const { return m_previousAction; }
    QAction* nextAction() const { return m_nextAction; }
    QAction* slideAction() const { return m_slideAction; }
    QWidget* topBar() const { return m_topBar; }
    QWidget* statusBar() const { return m_statusBar; }
    QScrollArea* pictureArea() const { return m_area; }
    TGifView* gifView() const { return m_gif; }

    /// The size pictures are fitted into and centred in (logical pixels): the
    /// window less the top and status bars.
    QSize pictureAreaSize() const;
    /// Where the visible view (still or GIF) sits in the scrolled content, in
    /// logical pixels; empty when neither is visible.
    QRect shownPictureRect() const;
    /// True when the GIF view is the one visible.
    bool gifShown() const;
    /// The still picture as it is drawn (device pixels), null before one loaded.
    QImage shownImage() const;
    /// The size the last still picture was decoded at (before display scaling).
    QSize decodedSize() const { return m_decodedSize; }
    /// The scroll bars' positions.
    QPoint scrollPosition() const;
    /// The edge-scroll limits in screen coordinates: left(), top(), right()
    /// and bottom() are the four limits.
    QRect edgeLimits() const { return m_edgeLimits; }

    // --- behaviour --------------------------------------------------------
    /// Shows the list's item at index (nothing for a folder or no item).
    void ShowImage(int index);
    /// Loads and lays out a still picture on the calling thread; width and
    /// height are the file's picture size, 0 x 0 when it could not be read
    /// (the view then keeps what it showed).
    bool GetBitmap(const QString& path, int& width, int& height);
    /// True while a still picture is being made and the previous one stays up.
    bool pictureAwaited() const { return m_awaited.has_value(); }
    /// True when the still picture of path, as the window would show it now,
    /// is made and waiting (shown, or prefetched).
    bool pictureReady(const QString& path) const;
    /// Steps to the nearest preceding / following picture (folders skipped).
    void previousPicture();
    void nextPicture();
    /// Starts the slide show (asking for the interval) or stops it.
    void toggleSlideShow();
    /// Timer handlers, callable directly.
    void Timer1Timer();
    void TimerCntTimer();
    void TimerMouseTimer();
    /// One edge-scroll step for a mouse at globalPos; overBarsOrNone: the
    /// mouse is over the top bar, the status bar or no window of the program.
    void edgeScroll(const QPoint& globalPos, bool overBarsOrNone, bool ctrl);
    /// Scroll Lock as the probe (or the keyboard LED) reports it.
    bool scrollLockOn() const;

    // --- seams ------------------------------------------------------------
    /// Asks for the slide interval (proposing the current one); nothing means
    /// cancelled. Null: the set-up dialog.
    std::function<std::optional<int>(int proposed)> slideIntervalChooser;
    /// Reports a picture that could not be shown. Null: an error message box.
    std::function<void(const QString& message)> errorReporter;
    /// Answers whether Scroll Lock is on. Null: the keyboard LED in /sys/class/leds.
    std::function<bool()> scrollLockProbe;

signals:
    /// The still view has painted its picture.
    void picturePainted();

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    /// ShowImage's work between pausing and restoring; answers an error to report.
    QString showItem(int index);
    void restartShowDelay();
    void stopSlideShow();
    void fitToggled(bool checked);
    void gammaMoved();
    bool handleWheel(QWheelEvent* event);
    void setStatus(const QString& text);
    void reportError(const QString& message);
    /// What a still picture of path looks like with the window's settings now.
    ViewRequest requestFor(const QString& path) const;
    /// Lays a made picture out; false (nothing changed) for a failed one.
    bool applyPicture(const PreparedPicture& picture);
    /// Shows a made still picture with its status line, then prefetches.
    void showPrepared(const PreparedPicture& picture);
    /// A result of the worker arrived: shows it if it is the one awaited.
    void pictureArrived();
    /// Has the worker make the next picture in the step direction.
    void prefetchNext();

    QPointer<TFolderListView> m_list;
    QPointer<TThumView> m_thumbs;
    int m_resampler = 3;
    PhotoDisplay m_display;
    int m_current = -1;
    int m_shownIndex = -1;  // the index ShowImage was last called for
    int m_lastStep = 1;     // the direction of the last step: -1 back, 1 on
    bool m_ready = false;
    bool m_slideOn = false;
    int m_slideInterval = 10;
    int m_slideTicks = 0;
    int m_wheelRemainder = 0;
    QRect m_edgeLimits;
    QSize m_decodedSize;
    QString m_shownPath;  // the file last shown; a new one starts scrolled to the top left

    QTimer m_timer1;
    QTimer m_timerCnt;
    QTimer m_timerMouse;

    QWidget* m_topBar = nullptr;
    QWidget* m_statusBar = nullptr;
    QAction* m_previousAction = nullptr;
    QAction* m_nextAction = nullptr;
    QAction* m_slideAction = nullptr;
    QCheckBox* m_fitBox = nullptr;
    QSlider* m_gammaBar = nullptr;
    QToolButton* m_closeButton = nullptr;
    QScrollArea* m_area = nullptr;
    PictureCanvas* m_canvas = nullptr;
    StillView* m_still = nullptr;
    TGifView* m_gif = nullptr;
    QLabel* m_status = nullptr;
    std::unique_ptr<PictureLoader> m_loader;
    std::optional<ViewRequest> m_awaited;  // the still being made while the previous one stays
};

}  // namespace vantelo
