// Decoding fixtures in the codec tests: fixture bytes, one decode call for any
// decoder, and the rows of the broken-file and over-the-limit tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/codec.h"
#include "result.h"

namespace vantelo::test {

using Bytes = std::vector<std::uint8_t>;

/// The bytes of a file under the fixtures folder ("bmp/rle4.bmp"); empty when
/// the file is missing.
Bytes fixtureBytes(const std::string& relative);

/// Bytes of a text, for formats written in characters.
Bytes bytesOf(const std::string& text);

/// The first `size` bytes (all of them when there are fewer).
Bytes truncated(Bytes bytes, std::size_t size);

/// decode(bytes) under the given limits and no path.
Result<Decoded> decodeWith(DecodeFn decode, std::span<const std::uint8_t> bytes, const Limits& limits = {});

/// Reads a whole file and says whether it could: a decoder, or another reader
/// of the same bytes (the GIF animation reader).
using ReadFn = std::function<Status(std::span<const std::uint8_t> bytes, const Limits& limits)>;

/// The ReadFn of a decoder.
ReadFn readerOf(DecodeFn decode);

/// One damaged file as a codec's own table lists it.
struct BrokenCase {
    std::string name;  ///< what is wrong
    std::string says;  ///< part of the message that names it; empty: any message
    Bytes bytes;
    Limits limits = {};
};

/// A row of the broken-file table: a damaged file and the codec that must
/// refuse it with a message.
struct BrokenFile {
    std::string codec;
    ReadFn read;
    BrokenCase file;
};

/// The rows of one codec's damaged files.
std::vector<BrokenFile> brokenFiles(const std::string& codec, ReadFn read, std::vector<BrokenCase> cases);
std::vector<BrokenFile> brokenFiles(const std::string& codec, DecodeFn decode, std::vector<BrokenCase> cases);

/// A row of the over-the-limit table: a file of `pixels` pixels that fails
/// under a limit of one pixel less (with `says` in the message) and decodes at
/// the limit.
struct OverLimit {
    std::string codec;
    std::string name;
    DecodeFn decode;
    Bytes bytes;
    std::uint64_t pixels;
    std::string says;
};

/// "codec_what_is_wrong": a test name of letters, digits and underscores.
std::string caseName(const std::string& codec, const std::string& name);

void PrintTo(const BrokenFile& row, std::ostream* os);
void PrintTo(const OverLimit& row, std::ostream* os);

/// The rows of several lists, in order.
template <class Row>
std::vector<Row> joined(std::initializer_list<std::vector<Row>> lists)
{
    std::vector<Row> all;
    for (const std::vector<Row>& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

}  // namespace vantelo::test
