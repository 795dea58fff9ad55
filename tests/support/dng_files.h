// Small DNG files written with libtiff, for the camera RAW decoder's tests.
#pragma once

#include <cstdint>
#include <vector>

namespace vantelo::test {

/// A DNG of a colour-filter picture (RGGB, 16-bit samples up to 4095) in four
/// quadrants: red, green / blue, grey, as the camera stored it (the
/// orientation tag says how it is to be shown). The colour matrix makes the
/// camera's colours sRGB's, so the developed picture shows them nearly as named.
struct DngPicture {
    int width = 64, height = 48;
    int orientation = 1;
    /// A JPEG preview in IFD0 (the raw picture then in a sub-IFD); none when empty.
    std::vector<std::uint8_t> preview;
    int previewWidth = 0, previewHeight = 0;
    /// The preview is uncompressed 8-bit RGB samples rather than a JPEG.
    bool previewRgb = false;
};
std::vector<std::uint8_t> dngFile(const DngPicture& picture);

/// The quadrants' linear colours (0 top left, 1 top right, 2 bottom left, 3 bottom right).
struct LinearColour {
    double r, g, b;
};
LinearColour dngQuadrantColour(int quadrant);

/// The same four quadrants at width x height as sRGB samples (3 bytes a
/// pixel), and as a JPEG of them.
std::vector<std::uint8_t> quadrantSamples(int width, int height);
std::vector<std::uint8_t> quadrantJpeg(int width, int height);

}  // namespace vantelo::test
