// Decoding fixtures in the codec tests: fixture bytes, one decode call for any
// decoder, and the rows of the broken-file and over-the-limit tables.
#include "codec_fixtures.h"

#include <cctype>

#include "test_images.h"

namespace vantelo::test {

// Turns fixture files and texts into byte vectors and runs decoders over them. decodeWith gives
// each call a new DecodeContext with the limits; readerOf wraps it and drops the picture, and
// brokenFiles pairs that reader with damaged cases.
Bytes fixtureBytes(const std::string& relative) { return readFile(fixture(relative)); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes truncated(Bytes bytes, std::size_t size)
{
    // Without this test resize would pad a shorter input with zeros: 10 bytes cut to 20 stay 10.
    if (size < bytes.size())
        bytes.resize(size);
    return bytes;
}

Result<Decoded> decodeWith(DecodeFn decode, std::span<const std::uint8_t> bytes, const Limits& limits)
{
    DecodeContext context;
    context.limits = limits;
    return decode(bytes, context);
}

ReadFn readerOf(DecodeFn decode)
{
    return [decode](std::span<const std::uint8_t> bytes, const Limits& limits) -> Status {
        auto decoded = decodeWith(decode, bytes, limits);
        if (!decoded)
            return decoded.error();
        return Status::success();
    };
}

std::vector<BrokenFile> brokenFiles(const std::string& codec, ReadFn read, std::vector<BrokenCase> cases)
{
    std::vector<BrokenFile> rows;
    rows.reserve(cases.size());
    // cases is this function's own copy, so its elements can be moved from; codec and read are
    // copied into each row.
    for (BrokenCase& c : cases)
        rows.push_back({codec, read, std::move(c)});
    return rows;
}

std::vector<BrokenFile> brokenFiles(const std::string& codec, DecodeFn decode, std::vector<BrokenCase> cases)
{
    return brokenFiles(codec, readerOf(decode), std::move(cases));
}

std::string caseName(const std::string& codec, const std::string& name)
{
    std::string out = codec + "_" + name;
    // "bmp" with "bad size-1" gives "bmp_bad_size_1"; names differing only in punctuation become
    // equal. The cast keeps negative chars out of isalnum.
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return out;
}

void PrintTo(const BrokenFile& row, std::ostream* os)
{
    *os << row.codec << ": " << row.file.name << " (" << row.file.bytes.size() << " bytes)";
}

void PrintTo(const OverLimit& row, std::ostream* os)
{
    *os << row.codec << ": " << row.name << ", " << row.pixels << " pixels";
}

}  // namespace vantelo::test
