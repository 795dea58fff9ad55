// Small DNG files written with libtiff.
#include "dng_files.h"

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "test_images.h"

namespace vantelo::test {
namespace {

// Writes a small four-quadrant DNG with libtiff in a temporary folder and returns its bytes, and
// makes the same picture as gamma-coded samples or a JPEG. Both take their colours from
// dngQuadrantColour, so a developed raw picture can be compared with the samples. The DNG tags go
// into the first directory, which holds either the raw picture or a preview whose sub-IFD holds
// it. Linear colours are scaled by this white level: 0.6 is stored as 2457.
constexpr int kWhite = 4095;

// The colour filter of RGGB at (x, y): 0 red, 1 green, 2 blue.
int filterAt(int x, int y) { return (y & 1) + (x & 1); }

void writeRawDirectory(TIFF* tif, const DngPicture& picture)
{
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, picture.height);
    const std::uint16_t repeat[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    // Row by row the same layout as filterAt; change both together, or samples would be read as
    // the wrong colour.
    const std::uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const std::uint32_t white = kWhite;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<std::uint16_t> row(std::size_t(picture.width));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // The lower half adds 2 and the right half 1: at 64 x 48, pixel (40, 30) is in
            // quadrant 3.
            const LinearColour c = dngQuadrantColour((y >= picture.height / 2) * 2 + (x >= picture.width / 2));
            // A pixel keeps only its filter's channel: in the red quadrant red sites hold 2457,
            // the others 328.
            const double v = filterAt(x, y) == 0 ? c.r : filterAt(x, y) == 1 ? c.g : c.b;
            row[std::size_t(x)] = std::uint16_t(std::lround(v * kWhite));
        }
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
}

void writeDngTags(TIFF* tif, const DngPicture& picture)
{
    const std::uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vantelo Test Camera");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, picture.orientation);
    // XYZ (D65) to linear sRGB: the camera sees sRGB's primaries.
    const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    // Row by row; D65 white (0.9505, 1, 1.089) comes out as about (1, 1, 1), which agrees with the
    // neutral below.
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
}

}  // namespace

LinearColour dngQuadrantColour(int quadrant)
{
    constexpr LinearColour kColours[4] = {{0.6, 0.08, 0.08}, {0.08, 0.5, 0.08}, {0.08, 0.08, 0.6}, {0.3, 0.3, 0.3}};
    // The mask keeps the index inside the table, so 4 gives quadrant 0 again.
    return kColours[quadrant & 3];
}

std::vector<std::uint8_t> quadrantJpeg(int width, int height)
{
    // Full chroma keeps colours from bleeding across the quadrant edges.
    return libjpegFile(LibjpegPicture(width, height, 3, quadrantSamples(width, height), 90, true));
}

std::vector<std::uint8_t> quadrantSamples(int width, int height)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const LinearColour c = dngQuadrantColour((y >= height / 2) * 2 + (x >= width / 2));
            // A plain 2.2 power stands in for the sRGB curve: 0.6 becomes 202.
            for (double v : {c.r, c.g, c.b})
                samples.push_back(std::uint8_t(std::lround(255 * std::pow(v, 1 / 2.2))));
        }
    return samples;
}

std::vector<std::uint8_t> dngFile(const DngPicture& picture)
{
    TempDir dir;
    const std::string path = dir.file("picture.dng");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    writeDngTags(tif, picture);
    if (picture.preview.empty()) {
        writeRawDirectory(tif, picture);
    } else {
        // IFD0: the preview, as its JPEG stream or samples; the raw picture in its sub-IFD.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.previewWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.previewHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        if (picture.previewRgb) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            // Mode 0 keeps libtiff from writing a separate tables tag; the preview stream brings
            // its own tables.
            TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        }
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, picture.previewHeight);
        // The zero offset is a placeholder: libtiff makes the next directory written the sub-IFD
        // and fills in its position.
        std::uint64_t subIfd = 0;
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
        // Stored as it is, without libtiff's encoder, so the bytes must already match the
        // compression and size set above.
        TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(picture.preview.data()), tmsize_t(picture.preview.size()));
        TIFFWriteDirectory(tif);
        writeRawDirectory(tif, picture);
    }
    TIFFWriteDirectory(tif);
    // Closing writes out what libtiff still holds, so it must come before the read; the folder is
    // removed only after the result is built.
    TIFFClose(tif);
    return readFile(path);
}

}  // namespace vantelo::test
