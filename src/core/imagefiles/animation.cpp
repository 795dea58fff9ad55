// The animations the viewer plays: GIF frames composed by the GIF composer,
// WebP frames by libwebp's animation decoder (in the WebP codec).
#include "imagefiles/animation.h"

#include <cstring>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/format_table.h"
#include "imagefiles/gif_animation.h"
#include "imagefiles/gif_composer.h"

namespace vantelo {
namespace {

/// Delays of 0 and 1 hundredths play at this pace, as most viewers do.
constexpr int kShortDelayMs = 100;

class GifPlayback final : public Animation {
public:
    explicit GifPlayback(GifAnimation animation)
        : m_animation(std::move(animation)), m_composer(m_animation, 0x00000000u)
    {
    }

    int width() const override { return m_animation.screenWidth; }
    int height() const override { return m_animation.screenHeight; }
    int frameCount() const override { return int(m_animation.frames.size()); }
    int delayMs(int index) const override
    {
        if (index < 0 || index >= frameCount())
            return 0;
        const GifFrame& frame = m_animation.frames[std::size_t(index)];
        const int delay = frame.control ? frame.control->delay : 0;
        return delay <= 1 ? kShortDelayMs : delay * 10;
    }
    int repeats() const override
    {
        // The looping extension's count (0 = for ever); without one a GIF plays once.
        const std::optional<int> loops = m_animation.loopCount();
        return !loops ? 0 : *loops == 0 ? -1 : *loops;
    }
    Result<PixelRect> next() override { return m_composer.next(); }
    void reset() override { m_composer.reset(); }
    int frameIndex() const override { return m_composer.frameIndex(); }
    const Bitmap& canvas() const override { return m_composer.screen(); }

private:
    GifAnimation m_animation;
    GifComposer m_composer;  // refers to m_animation, so declared after it
};

}  // namespace

Result<std::unique_ptr<Animation>> readAnimation(std::vector<std::uint8_t> file, const Limits& limits)
{
    auto kind = DetectFileKind(std::span<const std::uint8_t>(file).first(std::min(file.size(), kMagicBytes)));
    if (!kind)
        return kind.error();
    if (*kind == FileKind::WebP)
        return codecs::readWebpAnimation(std::move(file), limits);
    if (*kind != FileKind::Gif)
        return Error::unsupported("not an animation file");
    auto read = readGifAnimation(file, limits);
    if (!read)
        return read.error();
    if (!Bitmap::sizeAllowed(read->screenWidth, read->screenHeight, limits))
        return Error::tooLarge(read->screenWidth, read->screenHeight, "screen");
    return std::unique_ptr<Animation>(std::make_unique<GifPlayback>(read.take()));
}

bool isAnimationFile(const std::string& path)
{
    // By the magic bytes, else by the extension, as every load decides.
    const FileKind kind = fileKindOfFile(path);
    if (kind == FileKind::Gif)
        return true;
    if (kind != FileKind::WebP)
        return false;
    std::uint8_t head[21] = {};
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // An extended WebP header ("VP8X") holds the animation flag in its first byte.
    constexpr std::uint8_t kAnimationFlag = 0x02;
    return got == sizeof head && std::memcmp(head + 12, "VP8X", 4) == 0 && (head[20] & kAnimationFlag) != 0;
}

}  // namespace vantelo
