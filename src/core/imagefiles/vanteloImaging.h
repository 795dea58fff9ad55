// Loading any readable image file into a bitmap and saving a bitmap in the format
// its extension names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/codec.h"

namespace vantelo {

struct LoadOptions {
    /// For JPEG files: take the embedded EXIF/Photoshop thumbnail when there is one.
    bool useExifThumbnail = false;
    /// Look for the Photoshop thumbnail before the EXIF one.
    bool photoshopFirst = true;
    /// A decoder may return a smaller picture that still covers this size.
    int wantWidth = 0;
    int wantHeight = 0;
    Limits limits;
    /// Turn the picture upright by its orientation (the decoder's
    /// PhotoMetadata::orientation, else the EXIF block's tag); an embedded
    /// thumbnail taken instead is turned the same way. The result's
    /// metadata.orientation is then 1 and its source size the upright one.
    /// The wanted size is read as upright too.
    bool applyOrientation = false;
    /// Convert the colours through an embedded ICC profile to sRGB (a CMYK
    /// JPEG's through its CMYK profile); pictures without one cost nothing.
    bool convertToSrgb = false;
};

/// The options the program's displays load with: orientation and colour
/// profile applied when orient / colours say so.
inline LoadOptions displayLoadOptions(bool orient, bool colours = true)
{
    LoadOptions options;
    options.applyOrientation = orient;
    options.convertToSrgb = colours;
    return options;
}

/// Load a file: kind by its magic bytes, else by its extension; then its decoder.
Result<Decoded> readImageFile(const std::string& path, const LoadOptions& options = {});

/// The loader as the program calls it: on success the bitmap holds the picture
/// and bitDepth the source's bit depth; on failure the bitmap is unchanged and
/// bitDepth is 0.
bool LoadImageFile(const std::string& path, Bitmap& bitmap, bool useExifThumbnail, int* bitDepth = nullptr,
                   bool photoshopFirst = true);

/// Save a bitmap in the format of the path's extension, reduced to bitDepth
/// (1, 4, 8, 15, 16, 24; anything else keeps 32 bits; 8 is left to the GIF
/// writer's own reduction for a GIF), encoded with options. The file is
/// written under a temporary name in the target folder and renamed into place
/// only when the encoder finished. With replaceExisting false, an existing
/// target is never replaced (the save fails instead).
Status writeImageFile(const std::string& path, const Bitmap& bitmap, int bitDepth, const EncodeOptions& options,
                      bool replaceExisting = true);

/// Renames from to to unless to exists: atomically where the file system can,
/// else through a hard link (which fails on an existing name, and on folders).
/// Fails with ErrorKind::Exists when to exists, Unsupported when the file
/// system can do neither (a folder without the atomic rename), else Io; errno
/// stays as the failed call left it.
Status renameNoReplace(const std::string& from, const std::string& to);

/// The whole file when it holds at most maxBytes; an error otherwise, and for
/// anything but a regular file (a FIFO or a device is refused, not waited on).
Result<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::size_t maxBytes);

/// The most bytes a picture file within limits can need: 12 bytes a pixel
/// (16-bit samples of five channels, CMYK with alpha, stored raw, with room
/// for row padding and compression that did not pay) and 64 MiB for
/// metadata (profiles, EXIF, XMP, previews). Every whole read of a picture
/// file is bounded by it: a bigger file is refused before it is read.
std::uint64_t maxPictureFileBytes(const Limits& limits);

/// A picture file's bytes for a decoder, read as readImageFile reads them:
/// refused unread when larger than maxPictureFileBytes(limits), or when its
/// first bytes match no kind while its extension names a kind that always
/// begins with a signature ("corrupt file: not a PNG file").
Result<std::vector<std::uint8_t>> readPictureFile(const std::string& path, const Limits& limits = {});

/// The metadata of a photo file, read without decoding the picture: JPEG,
/// PNG, WebP, HEIF/HEIC, AVIF and JPEG XL give their EXIF block (and what else
/// their readers find); a TIFF file is its own EXIF block (IFD0 and the Exif
/// and GPS directories it points to). Other kinds give empty metadata. The
/// file is read as readPictureFile reads it.
Result<PhotoMetadata> readPhotoMetadata(const std::string& path, const Limits& limits = {});

/// Runs write(out) and flushes out (which stays open). A write that failed
/// for want of space (ENOSPC, EDQUOT) is the Io error "disk full", whatever
/// the encoder reported; another failed write the encoder did not report is
/// "write error". Every file the program writes goes through it.
Status writeToStream(std::FILE* out, const std::function<Status(std::FILE*)>& write);

/// Writes a file through write(out) under a temporary name in the target's
/// folder and renames it into place only when write succeeded; with
/// replaceExisting false an existing target is never replaced. A failed write
/// leaves nothing behind.
Status writeFileAtomically(const std::string& path, const std::function<Status(std::FILE*)>& write,
                           bool replaceExisting);

}  // namespace vantelo
