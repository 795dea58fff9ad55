// Pictures, temporary folders and file helpers shared by the test suites.
#pragma once

#include <cstdint>
#include <string>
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

/// The fixtures folder of the tests.
std::string fixture(const std::string& relative);

}  // namespace vantelo::test
