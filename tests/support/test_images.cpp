// Pictures, temporary folders and file helpers shared by the test suites.
#include "test_images.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantelo::test {

// Makes test pictures with predictable pixels, writes JPEGs with libjpeg directly, runs encoders
// into memory and compares bitmaps. An encoder's output goes through a temporary file, because it
// writes to a FILE; reducedPicture gives the pixels that output should be compared with, using
// psnr for lossy formats or firstDifference for exact ones. TempDir and the file helpers handle
// files on disk.
std::vector<std::uint8_t> libjpegFile(const LibjpegPicture& picture)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be set before jpeg_create_compress, which can already report through
    // it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and enlarges it as needed; pointer and size are
    // final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(picture.width);
    cinfo.image_height = JDIMENSION(picture.height);
    cinfo.input_components = picture.components;
    cinfo.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 4 ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so the input fields come first; it resets sampling and quality, so the
    // changes to those come after.
    jpeg_set_defaults(&cinfo);  // writes the Adobe marker for CMYK
    jpeg_set_quality(&cinfo, picture.quality, TRUE);
    // The default for colour pictures samples luma 2 x 2 against chroma 1 x 1; equal factors keep
    // chroma at full size.
    if (picture.fullChroma)
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (picture.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    if (!picture.app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, picture.app1.data(), unsigned(picture.app1.size()));
    if (!picture.icc.empty())
        jpeg_write_icc_profile(&cinfo, picture.icc.data(), unsigned(picture.icc.size()));
    // Rows are packed without padding: 7 RGB pixels take 21 bytes.
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(picture.components);
    if (picture.samples.size() < rowBytes * std::size_t(picture.height))
        throw std::invalid_argument("libjpegFile: too few samples");
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which ends the loop. The cast is there
        // because libjpeg's row type is not const.
        JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data()) + rowBytes * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> uniformSamples(int width, int height, std::initializer_list<std::uint8_t> pixel)
{
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(width) * std::size_t(height) * pixel.size());
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return samples;
}

Bitmap makePositional(int width, int height, std::uint8_t alpha)
{
    Bitmap b = Bitmap::create(width, height).take();
    // Pixel (3, 2) is red 30, green 20, blue 25. The masks wrap values past 255, so red at x = 26
    // is 4.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, argb(alpha, (x * 10) & 0xFF, (y * 10) & 0xFF, ((x + y) * 5) & 0xFF));
    return b;
}

Bitmap makeGradient(int width, int height)
{
    Bitmap b = Bitmap::create(width, height).take();
    // The divisors are at least 1, so a picture one pixel wide or high works. At width 101, x = 50
    // has red 127.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y,
                       argb(255, x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                            ((x + y) * 255) / std::max(1, width + height - 2)));
    return b;
}

Bitmap makeFewColours(int width, int height, int colours)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Blocks are 3 wide and 2 high, and colours must be positive. With 5 colours, pixel
            // (7, 3) has k = (2 + 7) % 5 = 4, so red 148, green 108, blue 57.
            const int k = ((x / 3) + (y / 2) * 7) % colours;
            b.setPixel(x, y, argb(255, (k * 37) & 0xFF, (k * 91) & 0xFF, (k * 13 + 5) & 0xFF));
        }
    return b;
}

TempDir::TempDir()
{
    // An empty TMPDIR counts as unset; otherwise the folder would land in the root.
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vantelo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a zero.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back(0);
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = name.data();
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

EncodeOptions withJpegQuality(int quality)
{
    EncodeOptions options;
    options.jpegQuality = quality;
    return options;
}

EncodeOptions withGifCode(int code)
{
    EncodeOptions options;
    options.gifCode = code;
    return options;
}

std::vector<std::uint8_t> encodeToBytes(EncodeFn encode, const SaveImage& image, const EncodeOptions& options)
{
    // The file is deleted by the system when it is closed, so nothing is left to clean up.
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    // A failed encode marks the test as failed but does not stop here: whatever was written is
    // still returned.
    Status written = encode(f, image, options);
    EXPECT_TRUE(written) << written.error().message;
    std::fflush(f);
    // The size is taken from the end of the file, wherever the encoder left the position.
    std::fseek(f, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(std::size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

std::vector<std::uint8_t> encodeToBytes(EncodeFn encode, const Bitmap& bitmap, int depth, const EncodeOptions& options)
{
    auto image = SaveImage::prepare(bitmap, depth);
    EXPECT_TRUE(image);
    if (!image)
        return {};
    return encodeToBytes(encode, *image, options);
}

Bitmap reducedPicture(const SaveImage& image)
{
    Bitmap b = Bitmap::create(image.width(), image.height()).take();
    for (int y = 0; y < image.height(); ++y)
        image.pixelRow(y, b.row(y));
    return b;
}

double psnr(const Bitmap& a, const Bitmap& b)
{
    double sum = 0;
    // Alpha, in the top byte, is left out. b is indexed by a's pixel count, so both must have the
    // same size.
    for (std::size_t i = 0; i < a.pixelCount(); ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double((a.data()[i] >> shift) & 0xFF) - double((b.data()[i] >> shift) & 0xFF);
            sum += d * d;
        }
    const double mse = sum / (3.0 * double(a.pixelCount()));
    // Equal pictures would divide by zero, hence the fixed 99. A difference of 10 in every channel
    // gives a mean square of 100, about 28.1 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::string firstDifference(const Bitmap& expected, const Bitmap& actual)
{
    // Must come first, as the loops use expected's size to read actual.
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return "size differs";
    // Goes row by row, so the topmost difference is reported, then the leftmost; alpha counts too.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "%d,%d: expected %08X got %08X", x, y, expected.pixel(x, y),
                              actual.pixel(x, y));
                return text;
            }
    return "same";
}

std::string fixture(const std::string& relative) { return std::string(VANTELO_FIXTURES) + "/" + relative; }

}  // namespace vantelo::test
