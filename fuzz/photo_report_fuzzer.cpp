// libFuzzer target for the photo report and the metadata readers of the
// container formats: the input is read as a WebP, HEIF/AVIF, JPEG XL, JPEG
// and PNG file, and each EXIF block found, and the input itself as an EXIF
// block, goes through the report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/codecs/container_metadata.h"
#include "imagefiles/photo_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantelo;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)photoReportSection(bytes);
    for (const auto read : {codecs::readWebpMetadata, codecs::readHeifMetadata, codecs::readJxlMetadata,
                            codecs::readJpegMetadata, codecs::readPngMetadata})
        (void)photoReportLines(read(bytes).exif);
    return 0;
}
