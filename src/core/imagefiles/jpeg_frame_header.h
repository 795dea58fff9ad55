// A JPEG's picture size and layout read from its frame header, without decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantelo {

/// What a JPEG's frame header (SOFn) says, read without decoding.
struct JpegFrameHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
};
/// Walks the markers from SOI to the first frame header. Nothing when the
/// bytes are no JPEG, end first, the scan starts first or a marker is broken.
std::optional<JpegFrameHeader> readJpegFrameHeader(std::span<const std::uint8_t> jpeg);

}  // namespace vantelo
