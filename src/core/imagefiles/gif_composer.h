// Plays the frames of a GIF onto its logical screen, one after the other, the
// way a viewer shows them; the viewer's animation and the animated-GIF resize
// both compose their frames here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/gif_animation.h"
#include "result.h"

namespace vantelo {

/// A rectangle of the logical screen; right and bottom are exclusive.
using GifRect = PixelRect;

/// Composes a GIF's frames on its logical screen:
///
///   before frame i is drawn, frame i-1 is disposed of:
///     Keep, Unspecified   the screen stays as it is
///     RestoreBackground   frame i-1's rectangle becomes the blank colour
///     RestorePrevious     frame i-1's rectangle gets back what it showed before
///   then frame i's pixels are drawn, transparent ones (and indices beyond the
///   colour table) leaving the screen as it was, parts outside the screen cut off.
///
/// The screen starts as the blank colour. Colours are drawn opaque (0xFF alpha).
class GifComposer {
public:
    /// The animation must outlive the composer. blank is the colour of the
    /// empty screen and of restored backgrounds: 0x00000000 for a see-through
    /// screen, an opaque colour to compose onto a solid background.
    GifComposer(const GifAnimation& animation, std::uint32_t blank);

    /// Composes the frame after the current one (the first after reset()) and
    /// returns the rectangle of the screen this step changed: the previous
    /// frame's disposed rectangle united with the new frame's, both clipped
    /// (the whole screen for the first frame, which starts from blank).
    /// Fails past the last frame, on a screen size that cannot be allocated and
    /// on a frame whose pixel data is shorter than its size; the screen is then
    /// left as it was.
    Result<GifRect> next();
    /// Composes frame index, stepping on from the current frame or starting
    /// over when index lies behind it. The rectangle covers everything that
    /// changed: the whole screen after starting over, nothing when index is the
    /// current frame. On failure the screen shows the last frame it could compose.
    Result<GifRect> drawFrame(int index);
    /// The rectangle of the screen that composing frame index changes, worked
    /// out from the frames' places and disposals alone: the whole screen for
    /// the first frame, else the frame's place united with the previous
    /// frame's when that one is disposed of (restored to the background or to
    /// what it covered). Empty for an index out of range.
    GifRect changeOf(int index) const;
    /// Back to the blank screen before the first frame.
    void reset();

    /// The composed screen; empty before the first frame was composed.
    const Bitmap& screen() const { return m_screen; }
    /// The frame composed last, -1 before the first.
    int frameIndex() const { return m_frame; }
    int frameCount() const { return int(m_animation.frames.size()); }
    /// The whole screen as a rectangle.
    GifRect screenRect() const { return {0, 0, m_animation.screenWidth, m_animation.screenHeight}; }
    /// A frame's place on the screen, clipped to it.
    GifRect placeOf(const GifFrame& frame) const;

private:
    Status prepareScreen();
    void fill(const GifRect& r, std::uint32_t colour);
    void draw(const GifFrame& frame);

    const GifAnimation& m_animation;
    std::uint32_t m_blank;
    Bitmap m_screen;
    int m_frame = -1;
    // What the current frame's rectangle showed before it was drawn, kept
    // while its disposal is RestorePrevious.
    GifRect m_savedRect;
    std::vector<std::uint32_t> m_saved;
};

}  // namespace vantelo
