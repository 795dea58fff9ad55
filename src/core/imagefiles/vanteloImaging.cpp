// Loading and saving image files through the format table.
#include "imagefiles/vanteloImaging.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/container_metadata.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/exif_reader.h"
#include "imagefiles/format_table.h"
#include "imagefiles/orientation.h"
#include "imagefiles/photo_metadata.h"
#include "imagefiles/stored_picture.h"
#include "imagefiles/temporary_files.h"
#include "imagefiles/tiff_directory.h"

namespace vantelo {
namespace {

// Opens a file for reading only when it is a regular file: a FIFO, a device
// or a socket would block or never end, so it is refused before anything waits
// on it (the open itself does not wait: O_NONBLOCK).
Result<int> openRegularFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error::io(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::io("not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool isDiskFull(int err)
{
    return err == ENOSPC || err == EDQUOT;
}

// The error of a write that failed with err: a full disk (or quota) says so,
// whatever the encoder made of the failed write.
Error writeError(int err)
{
    if (err == ENOSPC)
        return Error::io("disk full");
    if (err == EDQUOT)
        return Error::io("disk full (quota exceeded)");
    return Error::io("write error");
}

Error fileTooLarge(std::size_t maxBytes)
{
    return Error::io("the file is larger than " + std::to_string(maxBytes) + " bytes");
}

// Reads the rest of an open file into bytes (a vector or FileBuffer) with
// ordinary reads. Files are never mapped: a mapped file that shrinks while it
// is decoded (rewritten by another program, a card pulled) kills the process
// with SIGBUS, where a read just ends early and the decoder reports a damaged
// file. A file already larger than maxBytes is refused before anything is read.
template <class Buffer>
Status readOpenFileInto(int fd, std::size_t maxBytes, Buffer& bytes)
{
    struct stat st {};
    ::fstat(fd, &st);
    if (std::uint64_t(st.st_size) > maxBytes)
        return fileTooLarge(maxBytes);
    // One byte more than allowed tells a file over the limit; the size may
    // change meanwhile, so the reads go on until the end of the file.
    const std::size_t cap = maxBytes < std::numeric_limits<std::size_t>::max() ? maxBytes + 1 : maxBytes;
    std::size_t done = 0;
    Status status;
    try {
        bytes.resize(std::min(cap, std::size_t(st.st_size) + 1));
        for (;;) {
            if (done == bytes.size()) {
                if (bytes.size() >= cap)
                    break;
                bytes.resize(std::min(cap, bytes.size() * 2));
            }
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                status = Error::io(std::string("cannot read the file: ") + std::strerror(errno));
                break;
            }
            if (n == 0)
                break;  // a file that shrank while being read keeps what was there
            done += std::size_t(n);
        }
    } catch (const std::bad_alloc&) {
        status = Error::outOfMemory();
    }
    if (status && done > maxBytes)
        status = fileTooLarge(maxBytes);
    if (status)
        bytes.resize(done);
    return status;
}

template <class Buffer>
Status readRegularFileInto(const std::string& path, std::size_t maxBytes, Buffer& bytes)
{
    auto fd = openRegularFile(path);
    if (!fd)
        return fd.error();
    Status status = readOpenFileInto(*fd, maxBytes, bytes);
    ::close(*fd);
    return status;
}

// Signatures the decoders read besides their rows' own: libjpeg needs only the
// start-of-image marker (it skips to the next marker), libtiff reads BigTIFF.
constexpr std::pair<FileKind, std::string_view> kOtherSignatures[] = {
    {FileKind::Jpeg, std::string_view("\xFF\xD8", 2)},
    {FileKind::Tiff, std::string_view("II+\0", 4)},
    {FileKind::Tiff, std::string_view("MM\0+", 4)},
};

// A file whose first bytes match no kind, named for a kind whose decoder
// reads only files that begin with one of its signatures, is refused at once:
// that decoder would refuse it only after the whole file was read.
Status checkNamedKindSignature(const std::string& path, std::span<const std::uint8_t> head)
{
    const auto detected = DetectFileKind(head);
    if (!detected || *detected != FileKind::Unknown)
        return {};  // a known kind, or too short to tell: the decoders judge
    const FileKind named = FileKindFromExtension(path);
    const FormatEntry* entry = formatEntry(named);
    if (!entry || entry->signatures[0].empty())
        return {};
    for (const auto& [kind, signature] : kOtherSignatures)
        if (kind == named && head.size() >= signature.size() &&
            std::memcmp(head.data(), signature.data(), signature.size()) == 0)
            return {};
    // "not a PNG file", the kind named as the file's own extension names it.
    const std::string fileName = path.substr(path.rfind('/') + 1);
    std::string name = fileName.substr(fileName.rfind('.') + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return Error::corrupt("not a " + name + " file");
}

// A picture file's bytes for its decoder: refused unread when it is larger
// than any picture within the limits can be, or when its first bytes show it
// cannot be the kind its name says.
template <class Buffer>
Status readPictureFileInto(const std::string& path, const Limits& limits, Buffer& bytes)
{
    auto fd = openRegularFile(path);
    if (!fd)
        return fd.error();
    std::uint8_t head[kMagicBytes];
    ssize_t got;
    do
        got = ::pread(*fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    Status status = got < 0 ? Error::io(std::string("cannot read the file: ") + std::strerror(errno))
                            : checkNamedKindSignature(path, std::span<const std::uint8_t>(head, std::size_t(got)));
    if (status) {
        const std::uint64_t bound = maxPictureFileBytes(limits);
        status = readOpenFileInto(*fd, std::size_t(std::min<std::uint64_t>(bound, SIZE_MAX)), bytes);
    }
    ::close(*fd);
    return status;
}

Result<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes)
{
    std::vector<std::uint8_t> bytes;
    if (Status read = readRegularFileInto(path, maxBytes, bytes); !read)
        return read.error();
    return bytes;
}

// A file's bytes. A big file goes into anonymous pages of its own rather
// than the heap, so that a decoder reading front to back can give back what
// it has passed: the file then does not sit in memory beside the picture it
// becomes. Pages given back read as zeros; only bytes nobody reads again go
// back. A smaller file stays on the heap, whose pages are reused from file to
// file where fresh pages would cost a fault each.
class FileBuffer {
public:
    static constexpr std::size_t kPagedBytes = std::size_t(8) << 20;

    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer()
    {
        if (m_pages)
            ::munmap(m_pages, m_capacity);
    }

    std::size_t size() const { return m_size; }
    std::uint8_t* data() { return m_pages ? m_pages : m_heap.data(); }
    std::span<const std::uint8_t> bytes() { return {data(), m_size}; }
    bool paged() const { return m_paged; }

    // Grows like a vector (new bytes are zero) or shrinks; throws bad_alloc.
    // The first size asked for (the file's size when it was opened) decides
    // where the bytes live.
    void resize(std::size_t size)
    {
        if (!m_sized) {
            m_sized = true;
            m_paged = size >= kPagedBytes;
        }
        if (!m_paged) {
            m_heap.resize(size);
        } else if (size > m_capacity) {
            const std::size_t capacity = roundToPages(size);
            void* grown = m_pages ? ::mremap(m_pages, m_capacity, capacity, MREMAP_MAYMOVE)
                                  : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (grown == MAP_FAILED)
                throw std::bad_alloc();
            m_pages = static_cast<std::uint8_t*>(grown);
            m_capacity = capacity;
        }
        m_size = size;
    }

    // The whole pages before offset go back to the system (paged files only).
    void releaseBefore(std::size_t offset)
    {
        const std::size_t end = std::min(offset, m_size) & ~(pageSize() - 1);
        if (m_pages && end > m_released) {
            ::madvise(m_pages + m_released, end - m_released, MADV_DONTNEED);
            m_released = end;
        }
    }

private:
    static std::size_t pageSize()
    {
        static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        return page;
    }
    static std::size_t roundToPages(std::size_t size) { return (size + pageSize() - 1) & ~(pageSize() - 1); }

    std::vector<std::uint8_t> m_heap;
    bool m_sized = false;
    bool m_paged = false;
    std::uint8_t* m_pages = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_released = 0;
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The process's umask, read once before any worker thread can create files:
// mkstemp makes files readable by their owner only; results get the usual mode.
const mode_t kUmask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}();

// The error of a rename that failed with err (an existing name is Exists,
// else otherKind); errno keeps err.
Error renameError(int err, ErrorKind otherKind = ErrorKind::Io)
{
    Error error{std::string("cannot create the file: ") + std::strerror(err),
                err == EEXIST ? ErrorKind::Exists : otherKind};
    errno = err;
    return error;
}

// Move the finished temporary file to its name; without replace, never over an
// existing file.
Status moveIntoPlace(const std::string& from, const std::string& to, bool replace)
{
    if (!replace)
        return renameNoReplace(from, to);
    if (::rename(from.c_str(), to.c_str()) != 0)
        return renameError(errno);
    return {};
}

}  // namespace

Status renameNoReplace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return renameError(errno);
#endif
    // Filesystems without renameat2: link fails when the name exists, and
    // with EPERM where there are no hard links (or for a folder).
    if (::link(from.c_str(), to.c_str()) != 0)
        return renameError(errno, errno == EPERM ? ErrorKind::Unsupported : ErrorKind::Io);
    ::unlink(from.c_str());
    return {};
}

namespace {

// The display steps after decoding: upright, then sRGB.
Status finishForDisplay(Decoded& decoded, const LoadOptions& options)
{
    if (options.applyOrientation) {
        int orientation = decoded.metadata.orientation;
        if (orientation == 0)
            orientation = exifOrientation(decoded.metadata.exif);
        if (orientation >= 2 && orientation <= 8) {
            if (Status turned = orientUpright(decoded.bitmap, orientation); !turned)
                return turned;
            if (orientationSwapsSides(orientation))
                std::swap(decoded.sourceWidth, decoded.sourceHeight);
        }
        decoded.metadata.orientation = 1;
    }
    if (options.convertToSrgb && !decoded.metadata.icc.empty())
        return convertToSrgb(decoded.bitmap, decoded.metadata.icc);
    return {};
}

// A codec call with nothing escaping it: memory running out is an error of its
// own kind, anything else thrown fails with what the codec was doing.
template <class Call>
auto guarded(const char* doing, Call&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    } catch (const std::exception& e) {
        return Error{std::string(doing) + ": " + e.what(), ErrorKind::Failed};
    } catch (...) {
        return Error{doing, ErrorKind::Failed};
    }
}

Result<Decoded> decodeFile(const std::string& path, const LoadOptions& options)
{
    FileBuffer file;
    if (Status read = readPictureFileInto(path, options.limits, file); !read)
        return read.error();
    const std::span<const std::uint8_t> bytes = file.bytes();
    auto detected = DetectFileKind(bytes.first(std::min<std::size_t>(bytes.size(), kMagicBytes)));
    if (!detected)
        return detected.error();
    FileKind kind = *detected;
    if (kind == FileKind::Unknown)
        kind = FileKindFromExtension(path);
    const FormatEntry* entry = formatEntry(kind);
    if (!entry || !entry->decode)
        return Error::unsupported("unknown or unreadable file kind");

    if (kind == FileKind::Jpeg && options.useExifThumbnail) {
        TEXIFParser parser;
        // No thumbnail, or one that does not decode: the full picture instead.
        if (parser.ParseStream(bytes))
            if (auto thumbnail = parser.ExtractThumbnail(options.photoshopFirst)) {
                Decoded decoded{thumbnail.take(), 24};
                decoded.metadata = codecs::readJpegMetadata(bytes);
                decoded.sourceWidth = decoded.bitmap.width();
                decoded.sourceHeight = decoded.bitmap.height();
                // The thumbnail is stored the way the picture is: it turns
                // with the picture's tag. (Its colours are sRGB by the EXIF rules.)
                LoadOptions turnOnly = options;
                turnOnly.convertToSrgb = false;
                if (Status done = finishForDisplay(decoded, turnOnly); !done)
                    return done.error();
                return decoded;
            }
    }
    DecodeContext context;
    context.limits = options.limits;
    context.path = path;
    context.wantWidth = options.wantWidth;
    context.wantHeight = options.wantHeight;
    context.convertToSrgb = options.convertToSrgb;
    // The wanted size is upright; the stored picture may lie on its side. A
    // JPEG's tag is read first (a quick look at its markers); for other
    // formats the decoder is asked for a picture that covers it either way.
    if (options.applyOrientation && options.wantWidth > 0 && options.wantHeight > 0 &&
        options.wantWidth != options.wantHeight) {
        if (kind == FileKind::Jpeg) {
            if (orientationSwapsSides(codecs::readJpegMetadata(bytes).orientation))
                std::swap(context.wantWidth, context.wantHeight);
        } else {
            context.wantWidth = context.wantHeight = std::max(options.wantWidth, options.wantHeight);
        }
    }
    // Nothing here reads the file after the decoder has passed it.
    if (file.paged())
        context.releaseBefore = [&file](std::size_t offset) { file.releaseBefore(offset); };
    auto decoded = entry->decode(bytes, context);
    if (decoded && decoded->sourceWidth <= 0) {
        decoded->sourceWidth = decoded->bitmap.width();
        decoded->sourceHeight = decoded->bitmap.height();
    }
    if (decoded && (options.applyOrientation || options.convertToSrgb))
        if (Status done = finishForDisplay(*decoded, options); !done)
            return done.error();
    return decoded;
}

}  // namespace

Result<Decoded> readImageFile(const std::string& path, const LoadOptions& options)
{
    return guarded("the file could not be read", [&] { return decodeFile(path, options); });
}

bool LoadImageFile(const std::string& path, Bitmap& bitmap, bool useExifThumbnail, int* bitDepth, bool photoshopFirst)
{
    LoadOptions options;
    options.useExifThumbnail = useExifThumbnail;
    options.photoshopFirst = photoshopFirst;
    Result<Decoded> decoded = readImageFile(path, options);
    if (bitDepth)
        *bitDepth = decoded ? decoded->bitDepth : 0;
    if (!decoded)
        return false;
    bitmap = std::move(decoded->bitmap);
    return true;
}

Status writeImageFile(const std::string& path, const Bitmap& bitmap, int bitDepth, const EncodeOptions& options,
                      bool replaceExisting)
{
    if (bitmap.empty())
        return Error::noImageData();
    const FileKind kind = FileKindFromExtension(path);
    const FormatEntry* entry = formatEntry(kind);
    if (!entry || !entry->encode)
        return Error{"this format cannot be written", ErrorKind::Unsupported};
    auto image = SaveImage::prepare(bitmap, writtenBitDepth(kind, bitDepth));
    if (!image)
        return image.error();
    return writeFileAtomically(
        path,
        [&](std::FILE* out) {
            return guarded("the file could not be written", [&] { return entry->encode(out, *image, options); });
        },
        replaceExisting);
}

Result<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::size_t maxBytes)
{
    return readRegularFile(path, maxBytes);
}

std::uint64_t maxPictureFileBytes(const Limits& limits)
{
    constexpr std::uint64_t kBytesPerPixel = 12;
    constexpr std::uint64_t kMetadataBytes = std::uint64_t(64) << 20;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    if (limits.maxPixels > (kMost - kMetadataBytes) / kBytesPerPixel)
        return kMost;
    return limits.maxPixels * kBytesPerPixel + kMetadataBytes;
}

Result<std::vector<std::uint8_t>> readPictureFile(const std::string& path, const Limits& limits)
{
    std::vector<std::uint8_t> bytes;
    if (Status read = readPictureFileInto(path, limits, bytes); !read)
        return read.error();
    return bytes;
}

Result<PhotoMetadata> readPhotoMetadata(const std::string& path, const Limits& limits)
{
    auto bytes = readPictureFile(path, limits);
    if (!bytes)
        return bytes.error();
    const std::span<const std::uint8_t> file = *bytes;
    const auto detected = DetectFileKind(file.first(std::min<std::size_t>(file.size(), kMagicBytes)));
    if (!detected)
        return detected.error();
    switch (*detected) {
    case FileKind::Jpeg: return codecs::readJpegMetadata(file);
    case FileKind::Png: return codecs::readPngMetadata(file);
    case FileKind::WebP: return codecs::readWebpMetadata(file);
    case FileKind::Heif:
    case FileKind::Avif: return codecs::readHeifMetadata(file);
    case FileKind::Jxl: return codecs::readJxlMetadata(file);
    case FileKind::Tiff:
        if (TiffStructure::withHeader(file)) {
            PhotoMetadata metadata;
            metadata.exif = std::move(*bytes);  // the file is the block: no copy
            return metadata;
        }
        return PhotoMetadata{};
    default: return PhotoMetadata{};
    }
}

Status writeToStream(std::FILE* out, const std::function<Status(std::FILE*)>& write)
{
    errno = 0;
    Status status;
    try {
        status = write(out);
    } catch (const std::bad_alloc&) {
        status = Error::outOfMemory();
    }
    // errno still tells why the stream failed: an encoder stops at the first
    // failed write, and what runs after it (messages, freeing) leaves errno.
    int failure = errno;
    if (std::ferror(out) == 0) {
        // What is still buffered goes out now, so that a full disk is told here.
        if (std::fflush(out) == 0)
            return status;
        failure = errno;
    }
    if (status || isDiskFull(failure))
        status = writeError(failure);
    return status;
}

Status writeFileAtomically(const std::string& path, const std::function<Status(std::FILE*)>& write,
                           bool replaceExisting)
{
    auto temporary = createTemporaryFile(folderOf(path));
    if (!temporary)
        return temporary.error();
    const int fd = temporary->fd;
    const std::string& temp = temporary->path;
    ::fchmod(fd, 0666 & ~kUmask);
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(temp.c_str());
        forgetTemporaryFile(temp);
        return Error::io("cannot open the file");
    }
    Status status = writeToStream(out, write);
    errno = 0;
    if (std::fclose(out) != 0 && status)
        status = writeError(errno);
    if (status)
        status = moveIntoPlace(temp, path, replaceExisting);
    if (!status)
        ::unlink(temp.c_str());
    forgetTemporaryFile(temp);
    return status;
}

}  // namespace vantelo
