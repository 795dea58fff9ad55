// The freedesktop thumbnail cache: names, reading current thumbnails, writing new ones.
#include "thumbnails/freedesktop_thumbnails.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imagefiles/byte_order.h"
#include "imagefiles/format_table.h"
#include "imagefiles/png_chunks.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"
#include "thumbnails/thumbnail_cell.h"

namespace vantelo {
namespace {

// MD5 (RFC 1321), for the cache's file names.
class Md5 {
public:
    // Collects input in m_block and runs transform whenever 64 bytes are together, so m_used is
    // below 64 between calls and data may come in pieces of any size. 100 bytes into an empty
    // block take 64, transform them, and leave 36 waiting.
    void update(const std::uint8_t* data, std::size_t size)
    {
        m_length += size;
        while (size > 0) {
            const std::size_t take = std::min(size, 64 - m_used);
            std::memcpy(m_block + m_used, data, take);
            m_used += take;
            data += take;
            size -= take;
            if (m_used == 64) {
                transform(m_block);
                m_used = 0;
            }
        }
    }
    // Pads the message with a 0x80 byte, zeros up to position 56 of a block, and the length in
    // bits as 8 little-endian bytes, which fill the block and set off the last transform. With 60
    // bytes waiting, the 0x80 makes 61, three zeros complete that block and 56 more open the next.
    // The state is not reset, so an object gives one digest.
    std::array<std::uint8_t, 16> finish()
    {
        // Taken before the padding, because update also counts the padding bytes in m_length.
        const std::uint64_t bits = m_length * 8;
        const std::uint8_t one = 0x80, zero = 0;
        update(&one, 1);
        while (m_used != 56)
            update(&zero, 1);
        std::uint8_t length[8];
        putLe32(length, std::uint32_t(bits));
        putLe32(length + 4, std::uint32_t(bits >> 32));
        update(length, 8);
        std::array<std::uint8_t, 16> digest{};
        for (int i = 0; i < 4; ++i)
            putLe32(digest.data() + 4 * i, m_state[i]);
        return digest;
    }

private:
    // n must lie between 1 and 31, since a shift by 0 would make the other shift 32, which is
    // undefined for a 32-bit value. The amounts in kShift run from 4 to 23.
    static std::uint32_t rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    void transform(const std::uint8_t* block)
    {
        static constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        // Entry i is the whole part of |sin(i + 1)| times 2^32, with the angle in radians. The
        // table is built once, on the first call, and C++ makes that initialisation safe between
        // threads.
        static const std::array<std::uint32_t, 64> kSine = [] {
            std::array<std::uint32_t, 64> k{};
            for (int i = 0; i < 64; ++i)
                k[std::size_t(i)] = std::uint32_t(std::uint64_t(std::abs(std::sin(double(i + 1))) * 4294967296.0));
            return k;
        }();
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = le32(block + 4 * i);
        std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        // Four rounds of 16 steps, each with its own mixing function and its own order g of
        // visiting the 16 words. In the second round g runs 1, 6, 11, 0 and so on; each round uses
        // every word once.
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The sums wrap modulo 2^32, as MD5 requires, which is why everything here is
            // unsigned. The new value needs the old a, b, c and d, so it is computed before they
            // move along.
            const std::uint32_t next = b + rotate(a + f + kSine[std::size_t(i)] + m[g], kShift[i]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        // The block's result is added to the state it started from, which chains each block to
        // those before it.
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    std::uint32_t m_state[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    std::uint8_t m_block[64] = {};
    std::size_t m_used = 0;
    std::uint64_t m_length = 0;
};

// Creates each missing folder of path with private permissions.
bool makeFolders(const std::string& path)
{
    // Makes the folders from the top down, as mkdir creates only one level: "/a/b" gives "/a",
    // then "/a/b". The search starts at 1 to skip the leading slash. When no slash is left, substr
    // yields the whole path, and the loop returns after that last folder. On failure errno is
    // still that of mkdir, and writeThumbnail reports it.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

// Each byte gives its high half first, so 0x0A becomes "0a".
std::string md5Hex(std::string_view data)
{
    Md5 md5;
    md5.update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : md5.finish()) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::string fileUri(std::string_view absolutePath)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolutePath) {
        // Made unsigned so that bytes above 127 index kHex correctly when split into halves: the
        // UTF-8 bytes C3 A9 become "%C3%A9", and a space "%20". The exact spelling matters, since
        // the cache file's name is the MD5 of this text.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
        // strchr also finds the terminating zero of its string, so a zero byte would count as
        // plain without the second test.
        if (plain && c != 0) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Only absolute values are accepted; a relative or empty XDG_CACHE_HOME falls through to HOME. The
// reading and writing functions below check for the empty result and do without the cache.
std::string thumbnailRoot()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.cache/thumbnails";
    return {};
}

std::string thumbnailPathFor(std::string_view absolutePath, std::string_view root, std::string_view size)
{
    return std::string(root) + "/" + std::string(size) + "/" + md5Hex(fileUri(absolutePath)) + ".png";
}

std::vector<std::pair<std::string, std::string>> pngTextChunks(std::span<const std::uint8_t> png)
{
    std::vector<std::pair<std::string, std::string>> texts;
    if (!hasPngSignature(png))
        return texts;
    // Thumbnail writers put their text before the image data; chunks after it
    // are read too while they are whole.
    PngChunkWalker chunks(png);
    while (const auto chunk = chunks.next()) {
        if (chunk->type == "tEXt") {
            const auto* data = chunk->data.data();
            const auto* end = data + chunk->data.size();
            const auto* zero = std::find(data, end, std::uint8_t(0));
            // The keyword ends at the first zero byte and the text is the rest; a chunk without
            // that byte is skipped.
            if (zero != end)
                texts.emplace_back(std::string(data, zero), std::string(zero + 1, end));
        }
    }
    return texts;
}

std::optional<std::int64_t> modificationSeconds(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::int64_t(info.st_mtime);
}

namespace {

// Our thumbnails carry this key since they are made upright and in sRGB.
// Earlier ones of ours lack it: a photo's thumbnail could lie on its side, and
// the cache (keyed on the file's URI and time) would keep it so for ever.
constexpr const char* kUprightKey = "X-Vantelo::Upright";
// Written by writeThumbnail and compared in isCurrentFor. If the text changed, older thumbnails
// bearing the old one would no longer be recognised as ours, and would pass without the upright
// key.
constexpr const char* kSoftware = "Vantelo";

// True when the thumbnail's Thumb::MTime is the file's modification time and
// its Thumb::URI, when it has one, the file's URI; one of ours made before
// thumbnails were turned upright is not current either.
bool isCurrentFor(std::span<const std::uint8_t> thumbnail, const std::string& absolutePath, std::int64_t mtime)
{
    // The flags are gathered over all the text chunks and judged at the end, because the keys may
    // come in any order. Without a Thumb::MTime, current stays false and the thumbnail is refused.
    bool current = false, ours = false, upright = false;
    for (const auto& [key, text] : pngTextChunks(thumbnail)) {
        if (key == "Software") {
            ours = text == kSoftware;
        } else if (key == kUprightKey) {
            upright = true;
        } else if (key == "Thumb::MTime") {
            char* end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // The whole text must be a number: "1700000000" can match, while an empty text or
            // "1700000000.5" cannot.
            current = end != text.c_str() && *end == 0 && value == mtime;
        } else if (key == "Thumb::URI" && text != fileUri(absolutePath)) {
            return false;
        }
    }
    return current && (upright || !ours);
}

// 16 MiB, the limit given to readWholeFile for a cache file.
constexpr std::size_t kMaxThumbnailBytes = 16u << 20;

}  // namespace

int thumbnailPixels(ThumbnailSize size)
{
    return size == ThumbnailSize::Large ? kLargeThumbnailSize : kNormalThumbnailSize;
}

const char* thumbnailFolder(ThumbnailSize size)
{
    return size == ThumbnailSize::Large ? "large" : "normal";
}

ThumbnailSize thumbnailSizeFor(int cellWidth, int cellHeight)
{
    // The longer side decides: a cell of 128 x 96 takes Normal, one of 129 x 40 takes Large.
    return std::max(cellWidth, cellHeight) <= kNormalThumbnailSize ? ThumbnailSize::Normal : ThumbnailSize::Large;
}

// Makes the same checks as readCurrentThumbnail but never decodes the pixels, so true does not
// promise that the image itself can be decoded.
bool hasCurrentThumbnail(const std::string& absolutePath, std::string_view root, ThumbnailSize size)
{
    const auto mtime = modificationSeconds(absolutePath);
    if (!mtime || root.empty())
        return false;
    const auto bytes =
        readWholeFile(thumbnailPathFor(absolutePath, root, thumbnailFolder(size)), kMaxThumbnailBytes);
    return bytes && isCurrentFor(*bytes, absolutePath, *mtime);
}

std::optional<Bitmap> readCurrentThumbnail(const std::string& absolutePath, std::string_view root,
                                           ThumbnailSize size)
{
    const auto mtime = modificationSeconds(absolutePath);
    if (!mtime || root.empty())
        return std::nullopt;
    // Thumbnails are small: read the file once for its text and its pixels.
    auto bytes = readWholeFile(thumbnailPathFor(absolutePath, root, thumbnailFolder(size)), kMaxThumbnailBytes);
    if (!bytes || !isCurrentFor(*bytes, absolutePath, *mtime))
        return std::nullopt;
    const FormatEntry* png = formatEntry(FileKind::Png);
    DecodeContext context;
    // About a million pixels, well above the 65536 of a large thumbnail, yet it keeps an oversized
    // image in the cache folder from being decoded in full.
    context.limits.maxPixels = 1024 * 1024;
    auto decoded = png->decode(*bytes, context);
    if (!decoded)
        return std::nullopt;
    // The bitmap is a member of a local object, which return would not move by itself, hence the
    // explicit move.
    return std::move(decoded->bitmap);
}

Status writeThumbnail(const std::string& absolutePath, const Bitmap& thumbnail, std::string_view root,
                      ThumbnailSize size)
{
    const int side = thumbnailPixels(size);
    const auto mtime = modificationSeconds(absolutePath);
    if (!mtime)
        return Error::io("the file is gone");
    if (root.empty())
        return Error::io("no thumbnail folder (neither XDG_CACHE_HOME nor HOME is set)");
    // The bitmap must already fit the size's square; nothing is scaled here. thumbnailOf produces
    // one that fits.
    if (thumbnail.empty() || thumbnail.width() > side || thumbnail.height() > side)
        return Error::invalidArgument(std::string("a ") + thumbnailFolder(size) + " thumbnail is at most " +
                                      std::to_string(side) + " pixels a side");
    const std::string target = thumbnailPathFor(absolutePath, root, thumbnailFolder(size));
    if (!makeFolders(folderOf(target)))
        return Error::io(std::string("cannot create the thumbnail folder: ") + std::strerror(errno));
    // Zeroed first, so if the file vanishes after its time was read, Thumb::Size is written as 0.
    struct stat info {};
    ::stat(absolutePath.c_str(), &info);

    EncodeOptions options;
    options.pngLevel = 6;
    // isCurrentFor reads these keys back, all but Thumb::Size, so names and formats must stay in
    // step: the URI comes from fileUri and the time is in whole decimal seconds.
    options.pngText = {{"Thumb::URI", fileUri(absolutePath)},
                       {"Thumb::MTime", std::to_string(*mtime)},
                       {"Thumb::Size", std::to_string(info.st_size)},
                       {"Software", kSoftware},
                       {kUprightKey, "1"}};
    auto image = SaveImage::prepare(thumbnail, 32);
    if (!image)
        return image.error();
    const FormatEntry* png = formatEntry(FileKind::Png);
    // Written under a temporary name and renamed: readers never see half a
    // thumbnail. Thumbnails are private to their user.
    return writeFileAtomically(
        target,
        [&](std::FILE* out) -> Status {
            ::fchmod(::fileno(out), 0600);
            // By now the mode is 0600, set on the open file before any image data goes into it.
            return png->encode(out, *image, options);
        },
        true);
}

Result<Bitmap> thumbnailOf(const Bitmap& picture, ThumbnailSize size)
{
    if (picture.empty())
        return Error{"Bad Image", ErrorKind::NoImageData};
    const int side = thumbnailPixels(size);
    // A picture that already fits is copied at its own size, so the result can be smaller than the
    // square on both sides.
    if (picture.width() <= side && picture.height() <= side)
        return picture.clone();
    // The same fitting as the browser's cells.
    const PictureSize fitted = fitBitmapSize(picture.width(), picture.height(), side, side);
    return ResampleTo(picture, fitted.width, fitted.height, kResampleLinear);
}

Result<Bitmap> normalThumbnailOf(const Bitmap& picture)
{
    return thumbnailOf(picture, ThumbnailSize::Normal);
}

Result<Bitmap> storableThumbnailOf(const Bitmap& source, ThumbnailSize size)
{
    // Only the longer side counts, and reaching the size exactly is enough. A 160 x 120 source can
    // be stored as Normal, since 160 is at least 128, but is refused as Large, since 160 is below
    // 256.
    if (std::max(source.width(), source.height()) < thumbnailPixels(size))
        return Error::invalidArgument(std::string("the source is smaller than a ") + thumbnailFolder(size) + " thumbnail");
    return thumbnailOf(source, size);
}

Result<Bitmap> makeNormalThumbnail(const std::string& path)
{
    // Thumbnails are upright and in sRGB, as the thumbnail rules expect.
    LoadOptions options;
    options.applyOrientation = true;
    options.convertToSrgb = true;
    options.useExifThumbnail = true;
    // Asks for 256 pixels a side, twice the final size, so that the last reduction still has
    // detail to work from. The request stays in force for the second read.
    options.wantWidth = options.wantHeight = 2 * kNormalThumbnailSize;
    auto decoded = readImageFile(path, options);
    // A failed read or a source that is too small is not reported here; both lead to the second
    // read, whose error is the one the caller sees.
    if (decoded)
        if (auto thumbnail = storableThumbnailOf(decoded->bitmap, ThumbnailSize::Normal))
            return thumbnail;
    // An embedded thumbnail too small (or a small picture): the picture itself.
    options.useExifThumbnail = false;
    decoded = readImageFile(path, options);
    if (!decoded)
        return decoded.error();
    // Unlike the first attempt, this one has no minimum size, so a picture of 40 x 30 gives a
    // thumbnail of 40 x 30.
    return normalThumbnailOf(decoded->bitmap);
}

}  // namespace vantelo
