// The freedesktop thumbnail cache (~/.cache/thumbnails/normal/<md5 of the
// file's URI>.png): reading a thumbnail that is still current for its file,
// and writing one the way the freedesktop rules ask (PNG with Thumb::URI and
// Thumb::MTime, private permissions, renamed into place when complete).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imagefiles/bitmap.h"
#include "result.h"

namespace vantelo {

/// The "normal" size: thumbnails fit 128 x 128.
constexpr int kNormalThumbnailSize = 128;
/// The "large" size: thumbnails fit 256 x 256.
constexpr int kLargeThumbnailSize = 256;

/// The two sizes of the cache, each in its own folder.
enum class ThumbnailSize { Normal, Large };

/// 128 for Normal, 256 for Large.
int thumbnailPixels(ThumbnailSize size);
/// "normal" or "large".
const char* thumbnailFolder(ThumbnailSize size);
/// The smaller size whose thumbnails can fill a cell of cellWidth x
/// cellHeight pixels: Normal up to 128 pixels a side, Large above.
ThumbnailSize thumbnailSizeFor(int cellWidth, int cellHeight);

/// The MD5 digest of data as 32 lower-case hex digits.
std::string md5Hex(std::string_view data);

/// The file URI of an absolute path: "file://" and the path with every byte
/// outside the unreserved, sub-delimiter and ":@/" characters percent-encoded.
std::string fileUri(std::string_view absolutePath);

/// The thumbnail cache's root: $XDG_CACHE_HOME/thumbnails, else
/// $HOME/.cache/thumbnails; empty when neither is known.
std::string thumbnailRoot();

/// Where the thumbnail of a file lives: root/size/<md5 of its URI>.png.
std::string thumbnailPathFor(std::string_view absolutePath, std::string_view root,
                             std::string_view size = "normal");

/// The tEXt chunks (keyword, text) of a PNG, read without decoding it; empty
/// for anything that is not a well-formed PNG up to its image data.
std::vector<std::pair<std::string, std::string>> pngTextChunks(std::span<const std::uint8_t> png);

/// The file's modification time in whole seconds, as Thumb::MTime keeps it.
std::optional<std::int64_t> modificationSeconds(const std::string& path);

/// The cached thumbnail of a file when one exists whose Thumb::MTime is the
/// file's modification time (and whose Thumb::URI, when present, is the
/// file's); nothing otherwise. A thumbnail this program wrote before its
/// thumbnails were turned upright (no X-Vantelo::Upright key) counts as
/// out of date, so a photo's sideways thumbnail is made again once.
std::optional<Bitmap> readCurrentThumbnail(const std::string& absolutePath, std::string_view root,
                                           ThumbnailSize size = ThumbnailSize::Normal);

/// True when the file has a current cached thumbnail (its text only is read).
bool hasCurrentThumbnail(const std::string& absolutePath, std::string_view root,
                         ThumbnailSize size = ThumbnailSize::Normal);

/// Stores thumbnail (at most the size's pixels a side) as the file's
/// thumbnail of that size, creating the folders (private) when missing. The
/// thumbnail must be upright and in sRGB (it is marked so).
Status writeThumbnail(const std::string& absolutePath, const Bitmap& thumbnail, std::string_view root,
                      ThumbnailSize size = ThumbnailSize::Normal);

/// The picture fitted into the size's square with the Linear kernel (never
/// enlarged).
Result<Bitmap> thumbnailOf(const Bitmap& picture, ThumbnailSize size);
/// thumbnailOf for the normal size.
Result<Bitmap> normalThumbnailOf(const Bitmap& picture);

/// The thumbnail of the given size worth storing for a file whose cell was
/// made from source (the picture, a reduced decode or an embedded thumbnail):
/// thumbnailOf when the source's longer side reaches the size; an error when
/// it is smaller, since every program reading the cache would show it small.
Result<Bitmap> storableThumbnailOf(const Bitmap& source, ThumbnailSize size);

/// The normal thumbnail of an image file: a JPEG's embedded EXIF thumbnail
/// when its longer side is at least 128 pixels, else the picture decoded at
/// the largest DCT reduction that keeps it at least twice the thumbnail size,
/// then fitted; upright by the photo's orientation, in sRGB.
Result<Bitmap> makeNormalThumbnail(const std::string& path);

}  // namespace vantelo
