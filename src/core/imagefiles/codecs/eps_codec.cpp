// EPS files with the DOS binary header: the embedded TIFF preview is the picture.
//
//   offset  size  field
//   0       4     C5 D0 D3 C6
//   4       4     PostScript start     8  4  PostScript length
//   12      4     WMF start            16 4  WMF length
//   20      4     TIFF start           24 4  TIFF length
//   28      2     checksum (FFFF = none)
#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/byte_order.h"

namespace vantelo::codecs {
namespace {

constexpr std::size_t kHeaderSize = 30;

}  // namespace

Result<Decoded> decodeEps(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    if (file.size() < kHeaderSize || file[0] != 0xC5 || file[1] != 0xD0 || file[2] != 0xD3 || file[3] != 0xC6)
        return Error::unsupported("an EPS file without the binary header has no preview to show");
    const std::uint64_t start = le32(&file[20]), length = le32(&file[24]);
    if (start == 0 || length == 0)
        return Error::unsupported("the EPS file has no TIFF preview");
    if (start < kHeaderSize || start > file.size() || length > file.size() - start)
        return Error::corrupt("the TIFF preview lies outside the file");
    auto preview = decodeTiff(file.subspan(std::size_t(start), std::size_t(length)), context);
    if (!preview) {
        // The preview's own failure, kind and size included, named as the preview's.
        Error error = preview.error();
        error.message = "TIFF preview: " + error.message;
        return error;
    }
    return preview;
}

}  // namespace vantelo::codecs
