// libFuzzer target for the colour profiles results carry: every input is
// handed to each writer that stores profiles as the source's profile of a small
// picture. A writer must leave out what does not fit and never stop the
// process (libjxl aborts on profiles it cannot use), and what it wrote must
// read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "imagefiles/codecs/codecs.h"
#include "imagefiles/colour_profile.h"

namespace {

using namespace vantelo;

std::vector<std::uint8_t> encoded(EncodeFn encode, const SaveImage& image, const EncodeOptions& options)
{
    std::FILE* file = std::tmpfile();
    if (!file)
        std::abort();
    std::vector<std::uint8_t> bytes;
    if (encode(file, image, options)) {
        std::fseek(file, 0, SEEK_END);  // writers may seek back (TIFF's header)
        bytes.resize(std::size_t(std::ftell(file)));
        std::rewind(file);
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            std::abort();
    }
    std::fclose(file);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Bitmap picture = [] {
        Bitmap b = Bitmap::create(8, 8).take();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                b.row(y)[x] = argb(255, std::uint32_t(x * 30), std::uint32_t(y * 30), 128);
        return b;
    }();
    static const SaveImage image = SaveImage::prepare(picture, 24).take();
    PhotoMetadata metadata;
    metadata.icc.assign(data, data + size);
    (void)profileKind(metadata.icc);
    LeftOutMetadata leftOut;
    EncodeOptions options;
    options.metadata = &metadata;
    options.leftOut = &leftOut;
    options.avifQuality = 30;
    const struct {
        EncodeFn encode;
        DecodeFn decode;
    } writers[] = {{codecs::encodeJpeg, codecs::decodeJpeg}, {codecs::encodePng, codecs::decodePng},
                   {codecs::encodeWebp, codecs::decodeWebp}, {codecs::encodeAvif, codecs::decodeAvif},
                   {codecs::encodeTiff, codecs::decodeTiff}, {codecs::encodeJxl, codecs::decodeJxl}};
    for (const auto& writer : writers) {
        const std::vector<std::uint8_t> bytes = encoded(writer.encode, image, options);
        if (bytes.empty())
            continue;  // a writer may fail cleanly
        if (auto back = writer.decode(bytes, DecodeContext{}); !back) {
            std::fprintf(stderr, "written and reported done, but unreadable: %s\n", back.error().message.c_str());
            std::abort();
        }
    }
    return 0;
}
