// Composes GIF frames on the logical screen with disposal and transparency.
#include "imagefiles/gif_composer.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

namespace vantelo {

// Plays a GIF's frames onto one persistent screen bitmap, since a frame may cover only part of it
// and build on what earlier frames left. Each step of next() first disposes of the previous frame,
// then saves the pixels under the new one if its disposal needs them back, and only then draws.
// drawFrame() reaches a given frame by repeating next(), after reset() when it has to go
// backwards. The current frame number, the screen and the saved pixels belong together and change
// together.
GifComposer::GifComposer(const GifAnimation& animation, std::uint32_t blank) : m_animation(animation), m_blank(blank)
{
}

GifRect GifComposer::placeOf(const GifFrame& frame) const
{
    const int w = m_animation.screenWidth, h = m_animation.screenHeight;
    // Both edges are clamped on their own, so a frame at left 90 with width 30 on a 100 wide
    // screen gives 90 to 100, and one at left 150 gives the empty range 100 to 100. The sums are
    // made in 64 bits because left + width could overflow an int.
    return {std::clamp(frame.left, 0, std::max(0, w)), std::clamp(frame.top, 0, std::max(0, h)),
            int(std::clamp<std::int64_t>(std::int64_t(frame.left) + frame.width, 0, std::max(0, w))),
            int(std::clamp<std::int64_t>(std::int64_t(frame.top) + frame.height, 0, std::max(0, h)))};
}

GifRect GifComposer::changeOf(int index) const
{
    if (index < 0 || index >= frameCount())
        return {};
    if (index == 0)
        return screenRect();
    const GifFrame& previous = m_animation.frames[std::size_t(index - 1)];
    const GifDisposal disposal = previous.control ? previous.control->disposal : GifDisposal::Unspecified;
    const GifRect place = placeOf(m_animation.frames[std::size_t(index)]);
    // Disposing of the previous frame alters pixels the new frame may not cover, so both places
    // have to be repainted.
    if (disposal == GifDisposal::RestoreBackground || disposal == GifDisposal::RestorePrevious)
        return place.united(placeOf(previous));
    return place;
}

Status GifComposer::prepareScreen()
{
    // The bitmap is allocated once, by the first step, and reused after reset().
    if (!m_screen.empty())
        return Status::success();
    auto screen = Bitmap::filled(m_animation.screenWidth, m_animation.screenHeight, m_blank);
    if (!screen)
        return screen.error();
    m_screen = screen.take();
    return Status::success();
}

void GifComposer::reset()
{
    if (!m_screen.empty())
        fill(screenRect(), m_blank);
    m_frame = -1;
    m_savedRect = {};
    m_saved.clear();
}

void GifComposer::fill(const GifRect& r, std::uint32_t colour)
{
    if (r.empty())
        return;
    for (int y = r.top; y < r.bottom; ++y)
        std::fill(m_screen.row(y) + r.left, m_screen.row(y) + r.right, colour);
}

void GifComposer::draw(const GifFrame& frame)
{
    // One look-up per index: the opaque colour, or "leave the screen".
    const std::vector<std::uint32_t>& palette = m_animation.paletteOf(frame);
    const int transparent = frame.control ? frame.control->transparentIndex : -1;
    std::array<std::uint32_t, 256> colours{};
    std::array<bool, 256> drawn{};
    for (std::size_t i = 0; i < 256; ++i) {
        drawn[i] = i < palette.size() && int(i) != transparent;
        // Forcing the alpha keeps drawn pixels opaque whatever the palette holds there.
        colours[i] = drawn[i] ? palette[i] | 0xFF000000u : 0;
    }
    const GifRect r = placeOf(frame);
    if (r.empty())
        return;  // wholly outside the screen: nothing to draw (and no pointer into it)
    for (int y = r.top; y < r.bottom; ++y) {
        // Skips the rows and columns cut off at the top and left: with frame.left -5, r.left is 0
        // and reading starts at index 5 of the row.
        const std::uint8_t* indices = frame.indices.data() + std::size_t(y - frame.top) * std::size_t(frame.width) +
                                      std::size_t(r.left - frame.left);
        std::uint32_t* out = m_screen.row(y) + r.left;
        for (int x = 0, n = r.width(); x < n; ++x)
            if (drawn[indices[x]])
                out[x] = colours[indices[x]];
    }
}

Result<GifRect> GifComposer::next()
{
    const int index = m_frame + 1;
    if (index >= frameCount())
        return Error::invalidArgument("no frame after the last one");
    const GifFrame& frame = m_animation.frames[std::size_t(index)];
    // Everything that can fail comes before the first change to existing pixels, so an error
    // leaves the screen and m_frame as they were.
    if (frame.width < 0 || frame.height < 0 ||
        frame.indices.size() < std::size_t(frame.width) * std::size_t(frame.height))
        return Error::corrupt("frame data shorter than the frame");
    if (Status s = prepareScreen(); !s)
        return s.error();

    const GifRect place = placeOf(frame);
    const bool keepsBefore = frame.control && frame.control->disposal == GifDisposal::RestorePrevious;
    std::vector<std::uint32_t> saved;
    try {
        if (keepsBefore)
            saved.resize(std::size_t(place.width()) * std::size_t(place.height()));
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }

    if (m_frame >= 0) {
        const GifFrame& previous = m_animation.frames[std::size_t(m_frame)];
        const GifDisposal disposal = previous.control ? previous.control->disposal : GifDisposal::Unspecified;
        if (disposal == GifDisposal::RestoreBackground) {
            fill(placeOf(previous), m_blank);
        } else if (disposal == GifDisposal::RestorePrevious) {
            const GifRect& r = m_savedRect;
            for (int y = r.top; !r.empty() && y < r.bottom; ++y)
                std::memcpy(m_screen.row(y) + r.left, m_saved.data() + std::size_t(y - r.top) * std::size_t(r.width()),
                            std::size_t(r.width()) * sizeof(std::uint32_t));
        }
    }

    // The copy must come after the previous frame's disposal and before draw(), so that it holds
    // exactly what the new frame is about to cover.
    if (keepsBefore && !place.empty())
        for (int y = place.top; y < place.bottom; ++y)
            std::memcpy(saved.data() + std::size_t(y - place.top) * std::size_t(place.width()),
                        m_screen.row(y) + place.left, std::size_t(place.width()) * sizeof(std::uint32_t));
    m_saved = std::move(saved);
    m_savedRect = keepsBefore ? place : GifRect{};

    draw(frame);
    m_frame = index;
    return changeOf(index);
}

Result<GifRect> GifComposer::drawFrame(int index)
{
    if (index < 0 || index >= frameCount())
        return Error::invalidArgument("no frame " + std::to_string(index));
    if (index == m_frame)
        return GifRect{};
    // Disposal can't be undone step by step, so going from frame 5 to frame 2 replays 0, 1 and 2
    // from the blank screen.
    const bool startOver = index < m_frame;
    if (startOver)
        reset();
    GifRect changed;
    while (m_frame < index) {
        auto step = next();
        if (!step)
            return step.error();
        // Steps in between can change areas the last one doesn't touch, so their rectangles are
        // united.
        changed = changed.united(*step);
    }
    return startOver ? screenRect() : changed;
}

}  // namespace vantelo
