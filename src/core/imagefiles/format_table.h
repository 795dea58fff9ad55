// The tables that name the file formats: readable extensions, magic signatures,
// output formats, and the lists built from them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imagefiles/codec.h"

namespace vantelo {

struct ExtensionRow {
    std::string_view extension;  ///< lower case, with the dot
    FileKind kind;
};

/// The 43 readable extensions in the order every list built from them keeps.
extern const std::array<ExtensionRow, 43> ReadableExtensions;

/// One output format action of the main window.
struct OutputFormat {
    std::string_view action;     ///< ptoJPG, ...
    std::string_view caption;    ///< "&JPG", ...
    std::string_view extension;  ///< ".jpg", ...
    FileKind kind;
};

/// The 14 format actions, in menu order.
extern const std::array<OutputFormat, 14> OutputFormats;

/// The decoder and encoder of a kind; either may be null (not readable / not writable).
struct FormatEntry {
    FileKind kind;
    DecodeFn decode;
    EncodeFn encode;
};

/// The codec row of a kind, or null for Unknown.
const FormatEntry* formatEntry(FileKind kind);

/// The kind of a file name by its extension (the text from the last dot, lower
/// case), or Unknown.
FileKind FileKindFromExtension(std::string_view fileName);

/// How many leading bytes of a file the kind detection looks at.
constexpr std::size_t kMagicBytes = 64;

/// The kind by the magic signatures in the first 8 bytes; Unknown when none
/// matches. Fewer than 8 bytes is the error "Fail Open". WebP, AVIF and HEIF
/// are told by what follows (up to kMagicBytes): the RIFF form type and the
/// ftyp box's brands.
Result<FileKind> DetectFileKind(std::span<const std::uint8_t> head);

/// The kind of a file on disk: its magic bytes, else its extension.
FileKind fileKindOfFile(const std::string& path);

/// ".bmp;.ico;...;.pdd;" (each extension followed by ";").
std::string extensionList();
/// "All Supported Files(*.bmp;...)|*.bmp;...|All Files(*.*)|*.*"
std::string openDialogFilter();
/// "BMP, ICO, ..." with a line break before the 11th, 21st, 31st and 41st entries.
std::string displayExtensionList();

/// The output format for a name like "png", "jpg" or ".tif" (case-insensitive), or null.
const OutputFormat* outputFormatByName(std::string_view name);

}  // namespace vantelo
