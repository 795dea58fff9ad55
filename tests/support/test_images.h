// Pictures, temporary folders and file helpers shared by the test suites.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/codec.h"

namespace vantelo::test {

/// Pixels coded by position: red = x * 10, green = y * 10, blue = (x + y) * 5,
/// alpha as given (so a misplaced pixel tells where it came from).
Bitmap makePositional(int width, int height, std::uint8_t alpha = 255);

/// A smooth colour gradient with many distinct colours.
Bitmap makeGradient(int width, int height);

/// A picture with at most `colours` distinct opaque colours, in blocks.
Bitmap makeFewColours(int width, int height, int colours);

/// What libjpeg itself is asked to write: samples in rows of `components`
/// bytes a pixel (1 grey, 3 RGB, 4 CMYK), for layouts and markers our own
/// writer does not make.
struct LibjpegPicture {
    LibjpegPicture(int width_, int height_, int components_, std::vector<std::uint8_t> samples_, int quality_ = 75,
                   bool fullChroma_ = false)
        : width(width_), height(height_), components(components_), samples(std::move(samples_)), quality(quality_),
          fullChroma(fullChroma_)
    {
    }
    int width, height;
    int components;
    std::vector<std::uint8_t> samples;
    int quality;
    bool fullChroma;  ///< 4:4:4 instead of libjpeg's 4:2:0
    bool progressive = false;
    std::vector<std::uint8_t> app1;  ///< an APP1 segment's payload, if any
    std::vector<std::uint8_t> icc;   ///< written as ICC profile segments, whatever the bytes are
};
std::vector<std::uint8_t> libjpegFile(const LibjpegPicture& picture);
/// The samples of a picture of one colour (components as above, CMYK as given).
std::vector<std::uint8_t> uniformSamples(int width, int height, std::initializer_list<std::uint8_t> pixel);

/// A folder under the system's temporary folder, removed with everything in it
/// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& bytes);
/// The names in a folder, sorted.
std::vector<std::string> listFolder(const std::string& path);

/// The encoders' default options with another JPEG quality, or GIF code.
EncodeOptions withJpegQuality(int quality);
EncodeOptions withGifCode(int code);

/// The bytes an encoder writes for image (through a temporary file).
std::vector<std::uint8_t> encodeToBytes(EncodeFn encode, const SaveImage& image, const EncodeOptions& options = {});
/// The same for a bitmap reduced to depth first.
std::vector<std::uint8_t> encodeToBytes(EncodeFn encode, const Bitmap& bitmap, int depth,
                                        const EncodeOptions& options = {});

/// The picture as the save step reduced it.
Bitmap reducedPicture(const SaveImage& image);

/// "x,y: expected 0x... got 0x..." for the first differing pixel, "size differs",
/// or "same".
std::string firstDifference(const Bitmap& expected, const Bitmap& actual);

/// Peak signal-to-noise ratio over the colour channels of two pictures of one
/// size (99 when they are equal).
double psnr(const Bitmap& a, const Bitmap& b);

/// The fixtures folder of the tests.
std::string fixture(const std::string& relative);

}  // namespace vantelo::test
