// The broken-file and over-the-limit rows of the codecs whose files are built
// in their own test file; broken_files_test.cpp runs them all.
#pragma once

#include <vector>

#include "codec_fixtures.h"

namespace vantelo::codecs {

/// Damaged files of each codec, built with that codec's test builders.
std::vector<test::BrokenFile> bmpBrokenFiles();
std::vector<test::BrokenFile> celBrokenFiles();
std::vector<test::BrokenFile> cutBrokenFiles();
std::vector<test::BrokenFile> ddsBrokenFiles();
std::vector<test::BrokenFile> epsBrokenFiles();
std::vector<test::BrokenFile> gifBrokenFiles();
std::vector<test::BrokenFile> gifAnimationBrokenFiles();
std::vector<test::BrokenFile> icoBrokenFiles();
std::vector<test::BrokenFile> jpeg2000BrokenFiles();
std::vector<test::BrokenFile> jpegBrokenFiles();
std::vector<test::BrokenFile> mngBrokenFiles();
std::vector<test::BrokenFile> pcdBrokenFiles();
std::vector<test::BrokenFile> pcxBrokenFiles();
std::vector<test::BrokenFile> pngBrokenFiles();
std::vector<test::BrokenFile> ppmBrokenFiles();
std::vector<test::BrokenFile> psdBrokenFiles();
std::vector<test::BrokenFile> sgiBrokenFiles();
std::vector<test::BrokenFile> tgaBrokenFiles();
std::vector<test::BrokenFile> tiffBrokenFiles();

/// Files over a pixel limit that only the codec's own builders make.
std::vector<test::OverLimit> celOverLimit();
std::vector<test::OverLimit> ddsOverLimit();
std::vector<test::OverLimit> icoOverLimit();
std::vector<test::OverLimit> pcdOverLimit();

}  // namespace vantelo::codecs
