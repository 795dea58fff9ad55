// Animations the viewer plays frame by frame: a GIF, or an animated WebP. Both
// give their frames composed on a canvas the size of the whole picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

class Animation {
public:
    virtual ~Animation() = default;

    /// The canvas (a GIF's logical screen).
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int frameCount() const = 0;
    /// How long a frame is shown, in milliseconds, as it is played (very short
    /// delays play as 100 ms, as most viewers do).
    virtual int delayMs(int index) const = 0;
    /// How many times the whole animation is played again after the first
    /// play; -1 for ever.
    virtual int repeats() const = 0;
    /// Composes the frame after the current one (the first after reset()) and
    /// returns the rectangle of the canvas that changed (the whole canvas for
    /// the first frame). Fails past the last frame and on damaged frame data;
    /// the canvas then keeps what it showed.
    virtual Result<PixelRect> next() = 0;
    /// Back to before the first frame.
    virtual void reset() = 0;
    /// The frame composed last, -1 before the first.
    virtual int frameIndex() const = 0;
    /// The composed canvas, 0xAARRGGBB with straight alpha, see-through where
    /// nothing is drawn; empty before the first frame.
    virtual const Bitmap& canvas() const = 0;
};

/// The animation of a GIF or WebP file (a still WebP is one frame). The bytes
/// are kept by the animation.
Result<std::unique_ptr<Animation>> readAnimation(std::vector<std::uint8_t> file, const Limits& limits = {});

/// True for a file the viewer plays as an animation: every GIF (by its magic
/// bytes, else its extension), and a WebP whose header marks it animated.
bool isAnimationFile(const std::string& path);

}  // namespace vantelo
