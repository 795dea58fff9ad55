// The file formats: one row per file kind (extensions, magic bytes, decoder,
// encoder, output action and captions), and the lists derived from the rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imagefiles/codec.h"

namespace vantelo {

/// Where an entry stands in a list whose order is older than the rows': a place
/// among the lists' first (classic) entries, after them in row order, or not at all.
inline constexpr int kNotListed = -1;
inline constexpr int kAfterClassic = 1 << 20;

/// A readable extension of a row and its place in the readable-extension list.
struct ListedExtension {
    std::string_view extension;  ///< lower case, with the dot; empty ends the row's list
    int place = kAfterClassic;
};

/// A row's output format action of the main window.
struct OutputAction {
    std::string_view action;     ///< ptoJPG, ...; empty: the kind is not offered as an output
    std::string_view caption;    ///< "&JPG", ...
    std::string_view extension;  ///< ".jpg", ...
    int menuPlace = kAfterClassic;
    /// Other names the command line takes for it ("jpeg" for ".jpg").
    std::string_view alias = {};
};

/// Everything the program knows of one file kind. A kind without a decoder
/// cannot be read; without an encoder a save to it fails.
struct FormatEntry {
    FileKind kind = FileKind::Unknown;
    std::array<ListedExtension, 6> extensions = {};
    /// Compared against the first 8 bytes of a file.
    std::array<std::string_view, 2> signatures = {};
    /// Tells the kind by what lies past the first 8 bytes (up to kMagicBytes).
    bool (*sniff)(std::span<const std::uint8_t> head) = nullptr;
    DecodeFn decode = nullptr;
    EncodeFn encode = nullptr;
    OutputAction output = {};
    /// Place in the effect dialogs' format list (captioned by the extension in
    /// capitals) and in the capture window's (captioned by the menu caption).
    int effectPlace = kNotListed;
    int capturePlace = kNotListed;
};

/// Every row, in the order of the kind codes.
std::span<const FormatEntry> formatEntries();

/// The row of a kind, or null for Unknown.
const FormatEntry* formatEntry(FileKind kind);

struct ExtensionRow {
    std::string_view extension;  ///< lower case, with the dot
    FileKind kind;
};

/// The readable extensions in the order every list built from them keeps.
extern const std::span<const ExtensionRow> ReadableExtensions;

/// One output format action of the main window.
struct OutputFormat {
    std::string_view action;     ///< ptoJPG, ...
    std::string_view caption;    ///< "&JPG", ...
    std::string_view extension;  ///< ".jpg", ...
    FileKind kind;
    /// One of the lists' first entries (rather than a newer format after them).
    bool classic = true;
};

/// The format actions, in menu order.
extern const std::span<const OutputFormat> OutputFormats;
/// The effect dialogs' format list ("BMP", ".bmp"; ...), classic entries first.
extern const std::span<const OutputFormat> EffectFormats;
/// The capture window's format choices ("JPG", ".jpg"; ...).
extern const std::span<const OutputFormat> CaptureFormats;

/// The kind of a file name by its extension (the text from the last dot, lower
/// case), or Unknown.
FileKind FileKindFromExtension(std::string_view fileName);

/// How many leading bytes of a file the kind detection looks at.
constexpr std::size_t kMagicBytes = 64;

/// The kind by the magic signatures in the first 8 bytes; Unknown when none
/// matches. Fewer than 8 bytes is the error "Fail Open" (ErrorKind::Corrupt).
/// WebP, AVIF and HEIF are told by what follows (up to kMagicBytes): the RIFF
/// form type and the ftyp box's brands.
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
