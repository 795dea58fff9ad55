// The IDAT stream of a PNG file: rows filtered one by one (the filter each row
// compresses best with), then deflated as one zlib stream in stripes that idle
// cores compress at the same time and that are joined in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "result.h"

namespace vantelo::codecs {

struct PngRowSource {
    int height = 0;
    /// Bytes of one packed row, without the filter type byte.
    std::size_t rowBytes = 0;
    /// Bytes from one pixel to the same sample of the next (1 below 8 bits).
    int pixelBytes = 1;
    /// False: every row keeps filter None (palette indices are no magnitudes).
    bool filtered = true;
    /// Writes row y's packed samples (rowBytes) to out. Called from several
    /// threads at once, each with its own out.
    std::function<void(int y, std::uint8_t* out)> readRow;
};

/// Compresses the filtered rows as one zlib stream at level 0 (stored) to 9
/// (smallest) and hands it, in order and on the calling thread only, to
/// writeIdat in pieces of at most a few MB, one IDAT chunk each. Only a few
/// stripes of rows are held at a time. Fails when writeIdat does.
Status deflatePngRows(const PngRowSource& source, int level,
                      const std::function<bool(const std::uint8_t*, std::size_t)>& writeIdat);

/// The row filters: type 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth. out gets the
/// filter type byte and row.size residuals; prev is null for the first row.
void filterPngRow(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes, int pixelBytes,
                  std::uint8_t* out);

}  // namespace vantelo::codecs
