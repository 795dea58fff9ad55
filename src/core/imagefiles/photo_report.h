// What a photographer reads in an EXIF block: date taken, camera, lens,
// exposure, aperture, ISO, focal length, flash, white balance and position,
// one line each, from IFD0, its Exif IFD and its GPS IFD.
//
//   "II*\0" ifd0 | IFD0: Make Model DateTime 0x8769 -> Exif IFD, 0x8825 -> GPS IFD
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantelo {

/// Turns a Korean label into the interface's language (the catalogue's tr());
/// null keeps the Korean.
using ReportTranslate = std::string (*)(std::string_view korean);

/// One "label: value" line (UTF-8) per item the block has, in a fixed order:
/// date taken, camera, lens, exposure time, aperture, ISO, focal length (with
/// its 35 mm equivalent), flash, white balance, GPS position, altitude. The
/// block is a TIFF structure ("II*\0" / "MM\0*") as PhotoMetadata::exif holds
/// it; every read is bounds-checked, so a damaged block gives fewer lines.
/// Values with a zero denominator are left out.
std::vector<std::string> photoReportLines(std::span<const std::uint8_t> exif, ReportTranslate translate = nullptr);

/// The lines the EXIF window adds after its own: "EXIF 정보 없음" alone when
/// there is no block; else a heading and photoReportLines, or nothing when
/// the block gives no line.
std::vector<std::string> photoReportSection(std::span<const std::uint8_t> exif, ReportTranslate translate = nullptr);

}  // namespace vantelo
