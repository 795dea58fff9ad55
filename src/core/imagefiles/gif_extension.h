// The parts of a GIF that stand before an image besides its descriptor: the
// graphic control (delay, disposal, transparency) and the other extensions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantelo {

/// Disposal methods of the graphic control extension.
enum class GifDisposal : int { Unspecified = 0, Keep = 1, RestoreBackground = 2, RestorePrevious = 3 };

/// A graphic control extension.
struct GifControl {
    GifDisposal disposal = GifDisposal::Unspecified;
    bool userInput = false;
    int delay = 0;              ///< hundredths of a second
    int transparentIndex = -1;  ///< -1: none
    bool operator==(const GifControl&) const = default;
};

/// An extension other than the graphic control: application, comment, plain
/// text or unknown, kept as its data sub-blocks.
struct GifExtension {
    int function = 0;  ///< 0xFF application, 0xFE comment, 0x01 plain text, ...
    std::vector<std::vector<std::uint8_t>> blocks;
    bool operator==(const GifExtension&) const = default;

    static GifExtension comment(const std::string& text);
    /// The "NETSCAPE2.0" looping extension; 0 loops forever.
    static GifExtension looping(int loopCount);
    /// The loop count when this is a looping extension.
    std::optional<int> loopCount() const;
};

}  // namespace vantelo
