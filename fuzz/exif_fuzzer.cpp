// libFuzzer target for the EXIF/Photoshop metadata parser: segment scan, IFD
// walk with the text report, Photoshop blocks and thumbnail choice.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imagefiles/exif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (bool photoshopFirst : {false, true}) {
        vantelo::TEXIFParser parser;
        parser.CollectText = true;
        parser.ParseStream(std::span<const std::uint8_t>(data, size));
        auto thumbnail = parser.ExtractThumbnail(photoshopFirst);
        (void)thumbnail;
    }
    return 0;
}
