// The animation view of the viewer: plays a GIF's frames with their own
// delays, disposal and transparency (or an animated WebP's with its own delays
// and loop count), scaled to the size it is given.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "result.h"

namespace vantelo {

class Animation;

/// Shows one GIF file. Frames are composed on the GIF's logical screen the way
/// a viewer shows them (the previous frame's disposal applied, transparent
/// pixels left see-through, so the widget's background shows there) and drawn
/// scaled to the widget's size. Delays of 0 or 1 hundredths play as 100 ms;
/// the looping extension's count is honoured (0 = for ever; none = once). An
/// animated WebP plays the same way with its own frame durations (10 ms and
/// less as 100 ms) and loop count.
class TGifView : public QWidget {
    Q_OBJECT

public:
    explicit TGifView(QWidget* parent = nullptr);
    ~TGifView() override;

    /// Loads a GIF or WebP file and shows its first frame; on failure the error
    /// and the view keeps what it had.
    Status loadFile(const QString& path);
    /// The GIF's logical screen size (0 x 0 before a file is loaded).
    QSize logicalSize() const;
    int frameCount() const;

    /// Starts playing from the current frame; stop() holds the current frame.
    void start();
    void stop();
    bool isPlaying() const;

    /// The frame shown (0-based) and the composed picture of it at the
    /// logical size (for the tests and screenshots).
    int currentFrame() const;
    QImage currentImage() const;
    /// The delay of a frame in milliseconds as it is played.
    int frameDelayMs(int index) const;
    /// How long the shown frame is held before the next, in milliseconds,
    /// while playing; 0 when stopped.
    int currentDelayMs() const;

signals:
    /// A frame was composed and is about to be painted.
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showNextFrame();

    std::unique_ptr<Animation> m_animation;
    QImage m_image;  // the composed screen (ARGB32 premultiplied)
    QTimer m_timer;
    int m_frame = -1;
    int m_loopsLeft = 0;   // plays still to come after this one; -1 for ever
};

}  // namespace vantelo
