// The format rows, one per file kind, and the lists and look-ups built from them.
#include "imagefiles/format_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/codecs.h"

namespace vantelo {
namespace {

using K = FileKind;
using namespace std::string_view_literals;

// Compares over the full length of text, so a signature containing a NUL byte must be an sv
// literal: "II*\0"sv is four bytes, while a plain "II*\0" turned into a view would stop after
// three. A head too short to hold the text at that offset is simply no match.
bool startsWithAt(std::span<const std::uint8_t> head, std::size_t offset, std::string_view text)
{
    return head.size() >= offset + text.size() && std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
}

// The four bytes between the two marks are the RIFF size, which differs from file to file. That
// gap is why this kind needs a function rather than a signature that begins at byte 0.
bool isWebp(std::span<const std::uint8_t> head)
{
    return startsWithAt(head, 0, "RIFF") && startsWithAt(head, 8, "WEBP");
}

// Whether the leading ftyp box of an ISO media file names one of brands: the
// major brand at 8, then the compatible brands from 16 on, within the box.
bool hasBrand(std::span<const std::uint8_t> head, std::span<const std::string_view> brands)
{
    // The 12-byte minimum covers the box size, "ftyp" and the major brand, so be32 and the first
    // comparison have their bytes.
    if (!startsWithAt(head, 4, "ftyp") || head.size() < 12)
        return false;
    // The big-endian box size ends the search, so bytes of the next box are never taken for
    // brands. A size field of 0 or 1 leaves nothing to search and gives false.
    const std::size_t end = std::min<std::size_t>(head.size(), codecs::be32(head.data()));
    // The step from 8 to 16 skips the minor version at 12, which is a number and not a brand. With
    // a box size of 24 the offsets tried are 8, 16 and 20; the test offset + 4 <= end stops the
    // search before 24.
    for (std::size_t offset = 8; offset + 4 <= end; offset = offset == 8 ? 16 : offset + 4)
        for (std::string_view brand : brands)
            if (startsWithAt(head, offset, brand))
                return true;
    return false;
}

constexpr std::string_view kAvifBrands[] = {"avif"sv, "avis"sv};
constexpr std::string_view kHeifBrands[] = {"heic"sv, "heix"sv, "heim"sv, "heis"sv,
                                            "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv};

// The AVIF row comes before the HEIF row: a file naming both is AVIF, as the
// HEIF brands only say "an image file".
bool isAvif(std::span<const std::uint8_t> head) { return hasBrand(head, kAvifBrands); }
bool isHeif(std::span<const std::uint8_t> head) { return hasBrand(head, kHeifBrands); }

// Camera RAW files with a mark of their own: CR3 (an ISO media file of brand
// "crx "), RAF, ORF and RW2. Most others (DNG, NEF, CR2, ARW) begin as a TIFF
// file does; their name tells them (see decodeTiffOrRaw).
bool isRaw(std::span<const std::uint8_t> head)
{
    // A CR3 file has the same ftyp box as AVIF and HEIF, so only its brand tells it apart. The
    // other marks stand at byte 0, and the last one needs its sv suffix to keep the NUL as a
    // fourth byte.
    constexpr std::string_view kCanonBrands[] = {"crx "sv};
    return hasBrand(head, kCanonBrands) || startsWithAt(head, 0, "FUJIFILMCCD-RAW") ||
           startsWithAt(head, 0, "IIRO") || startsWithAt(head, 0, "IIRS") || startsWithAt(head, 0, "IIU\0"sv);
}

// Judges by the name alone and goes through the readable-extension list, so a RAW extension added
// to the Raw row is recognised here without further change.
bool namesRaw(std::string_view path)
{
    return FileKindFromExtension(path) == K::Raw;
}

// A file that begins as a TIFF file does goes to LibRaw when its name is a
// camera RAW file's.
Result<Decoded> decodeTiffOrRaw(std::span<const std::uint8_t> file, const DecodeContext& context)
{
    // Only the path in the context decides: the same bytes go to decodeRaw as "shot.nef" and to
    // decodeTiff as "shot.tif". The Fax row names decodeTiff directly and never takes this branch.
    return namesRaw(context.path) ? codecs::decodeRaw(file, context) : codecs::decodeTiff(file, context);
}

// The rows. Places number the classic entries of the readable-extension list,
// the format menu, the effect dialogs' list and the capture window's list;
// a newer kind leaves them out and follows the classic entries in row order.
constexpr FormatEntry kFormats[] = {
    {.kind = K::Bmp, .extensions = {{{".bmp", 0}}}, .signatures = {"BM"sv},
     .decode = codecs::decodeBmp, .encode = codecs::encodeBmp,
     .output = {"ptoBMP", "&BMP", ".bmp", 3}, .effectPlace = 0, .capturePlace = 4},
    {.kind = K::Ico, .extensions = {{{".ico", 1}}}, .decode = codecs::decodeIco},
    {.kind = K::Jpeg, .extensions = {{{".jpg", 2}, {".jpe", 3}, {".jpeg", 4}, {".jif", 5}, {".jfif", 6}}},
     .signatures = {"\xFF\xD8\xFF"sv}, .decode = codecs::decodeJpeg, .encode = codecs::encodeJpeg,
     .output = {"ptoJPG", "&JPG", ".jpg", 0, ".jpeg"}, .effectPlace = 1, .capturePlace = 0},
    {.kind = K::Gif, .extensions = {{{".gif", 7}}}, .signatures = {"GIF"sv},
     .decode = codecs::decodeGif, .encode = codecs::encodeGif,
     .output = {"ptoGIF", "&GIF", ".gif", 2}, .effectPlace = 3},
    {.kind = K::Tiff, .extensions = {{{".tif", 8}, {".tiff", 9}}}, .signatures = {"II*\0"sv, "MM\0*"sv},
     .decode = decodeTiffOrRaw, .encode = codecs::encodeTiff,
     .output = {"ptoTIF", "&TIFF", ".tif", 9, ".tiff"}, .capturePlace = 1},
    {.kind = K::Png, .extensions = {{{".png", 10}}}, .signatures = {"\x89PNG"sv},
     .decode = codecs::decodePng, .encode = codecs::encodePng,
     .output = {"ptoPNG", "&PNG", ".png", 1}, .effectPlace = 2, .capturePlace = 2},
    {.kind = K::Pcx, .extensions = {{{".pcx", 11}, {".pcc", 27}}},
     .decode = codecs::decodePcx, .encode = codecs::encodePcx},
    {.kind = K::Sgi, .extensions = {{{".sgi", 12}, {".bw", 19}, {".rgb", 20}, {".rgba", 21}}},
     .decode = codecs::decodeSgi, .encode = codecs::encodeSgi},
    {.kind = K::Cut, .extensions = {{{".cut", 13}}}, .decode = codecs::decodeCut},
    {.kind = K::Tga, .extensions = {{{".tga", 14}, {".targa", 15}, {".vst", 23}, {".icb", 24}, {".vda", 26}}},
     .decode = codecs::decodeTga, .encode = codecs::encodeTga,
     .output = {"ptoTGA", "TG&A", ".tga", 4}, .effectPlace = 6, .capturePlace = 3},
    {.kind = K::Dds, .extensions = {{{".dds", 16}}}, .decode = codecs::decodeDds, .encode = codecs::encodeDds,
     .output = {"ptoDDS", "&DDS", ".dds", 7}, .effectPlace = 5},
    {.kind = K::Pcd, .extensions = {{{".pcd", 17}}}, .decode = codecs::decodePcd},
    {.kind = K::Cel, .extensions = {{{".cel", 22}}}, .decode = codecs::decodeCel},
    {.kind = K::Psd, .extensions = {{{".psd", 25}, {".pdd", 37}}},
     .decode = codecs::decodePsd, .encode = codecs::encodePsd,
     .output = {"ptoPSD", "P&SD", ".psd", 10}, .effectPlace = 7, .capturePlace = 6},
    {.kind = K::Ppm, .extensions = {{{".ppm", 28}}}, .decode = codecs::decodePpm, .encode = codecs::encodePpm},
    {.kind = K::Eps, .extensions = {{{".eps", 29}}}, .decode = codecs::decodeEps},
    {.kind = K::Mng, .extensions = {{{".mng", 30}}}, .signatures = {"\x8AMNG\x0D\x0A\x1A\x0A"sv},
     .decode = codecs::decodeMng, .encode = codecs::encodeMng,
     .output = {"ptoMNG", "&MNG", ".mng", 5}, .effectPlace = 4},
    {.kind = K::Jng, .extensions = {{{".jng", 31}}}, .signatures = {"\x8BJNG\x0D\x0A\x1A\x0A"sv},
     .decode = codecs::decodeJng, .encode = codecs::encodeJng,
     .output = {"ptoJNG", "J&NG", ".jng", 6}},
    {.kind = K::Jpeg2000, .extensions = {{{".jp2", 32}, {".j2k", 33}, {".j2c", 34}, {".jpx", 35}, {".jpc", 36}}},
     .signatures = {"\xFF\x4F\xFF\x51"sv, "\0\0\0\x0CjP  "sv},
     .decode = codecs::decodeJpeg2000, .encode = codecs::encodeJpeg2000,
     .output = {"ptoJ2K", "J&2K", ".j2k", 8, ".jp2"}, .capturePlace = 5},
    {.kind = K::Fax, .extensions = {{{".fax", 18}}}, .decode = codecs::decodeTiff},
    // Newer kinds.
    {.kind = K::WebP, .extensions = {{{".webp"}}}, .sniff = isWebp,
     .decode = codecs::decodeWebp, .encode = codecs::encodeWebp,
     .output = {"ptoWEBP", "&WebP", ".webp"}, .effectPlace = kAfterClassic},
    {.kind = K::Avif, .extensions = {{{".avif"}}}, .sniff = isAvif,
     .decode = codecs::decodeAvif, .encode = codecs::encodeAvif,
     .output = {"ptoAVIF", "A&VIF", ".avif"}, .effectPlace = kAfterClassic},
    {.kind = K::Heif, .extensions = {{{".heic"}, {".heif"}}}, .sniff = isHeif, .decode = codecs::decodeHeif},
    {.kind = K::Jxl, .extensions = {{{".jxl"}}}, .signatures = {"\0\0\0\x0CJXL "sv, "\xFF\x0A"sv},
     .decode = codecs::decodeJxl, .encode = codecs::encodeJxl,
     .output = {"ptoJXL", "J&XL", ".jxl", kAfterClassic, ".jpegxl"}, .effectPlace = kAfterClassic},
    // Read only; the row holds the commonest camera RAW names.
    {.kind = K::Raw, .extensions = {{{".dng"}, {".cr2"}, {".cr3"}, {".nef"}, {".arw"}, {".raf"}}}, .sniff = isRaw,
     .decode = codecs::decodeRaw},
};

// ---------------------------------------------------------------------------
// The derived lists, built at compile time.

template <class T>
struct Placed {
    // A slot that is never filled keeps kNotListed, which placesAreComplete then reports as a
    // failure at compile time.
    int place = kNotListed;
    T item{};
};

// The items by place; those after the classic ones keep the order they came in.
template <class T, std::size_t N>
constexpr std::array<T, N> inPlaceOrder(std::array<Placed<T>, N> items)
{
    // An insertion sort: each item moves left while its place is strictly smaller than its
    // neighbour's. Equal places are never swapped, and that keeps the kAfterClassic items in row
    // order. Places {1, after, 0} become {0, 1, after}.
    for (std::size_t i = 1; i < N; ++i)
        for (std::size_t j = i; j > 0 && items[j].place < items[j - 1].place; --j)
            std::swap(items[j], items[j - 1]);
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = items[i].item;
    return out;
}

// Every classic place 0..n-1 taken exactly once.
template <class T, std::size_t N>
constexpr bool placesAreComplete(const std::array<Placed<T>, N>& items)
{
    // Counts the places below kAfterClassic and then looks for each number from 0 up to that
    // count. Places {0, 1, 3} give a count of 3, and place 2 is taken by none; {0, 1, 1} fails
    // because 1 is taken twice. An unfilled slot (-1) raises the count without taking a place, so
    // it fails too.
    int classic = 0;
    for (const Placed<T>& p : items)
        classic += p.place < kAfterClassic;
    for (int place = 0; place < classic; ++place) {
        int taken = 0;
        for (const Placed<T>& p : items)
            taken += p.place == place;
        if (taken != 1)
            return false;
    }
    return true;
}

// Gives the array size for placedExtensions, so both must skip the same empty entries: a row has
// room for six extensions and most rows leave some of them blank.
constexpr std::size_t countExtensions()
{
    std::size_t n = 0;
    for (const FormatEntry& row : kFormats)
        for (const ListedExtension& e : row.extensions)
            n += !e.extension.empty();
    return n;
}

constexpr auto placedExtensions()
{
    // Entries are gathered in row order here and sorted later by inPlaceOrder. Row order still
    // matters for the newer kinds, which all share kAfterClassic.
    std::array<Placed<ExtensionRow>, countExtensions()> out{};
    std::size_t n = 0;
    for (const FormatEntry& row : kFormats)
        for (const ListedExtension& e : row.extensions)
            if (!e.extension.empty())
                out[n++] = {e.place, {e.extension, row.kind}};
    return out;
}

// The rows' entries in one list: place(row) says where a row stands (kNotListed: not in it).
template <std::size_t N, class Place, class Caption>
constexpr auto placedOutputs(Place place, Caption caption)
{
    // N must come from countOutputs with the same place function. A smaller N would make out[n++]
    // run past the array, which the compiler rejects in a constant expression; a larger one would
    // leave an unfilled slot.
    std::array<Placed<OutputFormat>, N> out{};
    std::size_t n = 0;
    // Two conditions keep a row out: no place in this list, or no output action. The second
    // matters for the menu, whose place defaults to kAfterClassic: the Ico row has a menu place by
    // default but no action, so it is not offered.
    for (const FormatEntry& row : kFormats)
        if (const int p = place(row); p != kNotListed && !row.output.action.empty())
            out[n++] = {p, {row.output.action, caption(row), row.output.extension, row.kind, p < kAfterClassic}};
    return out;
}

// Uses the same condition as placedOutputs; change the two together.
template <class Place>
constexpr std::size_t countOutputs(Place place)
{
    std::size_t n = 0;
    for (const FormatEntry& row : kFormats)
        n += place(row) != kNotListed && !row.output.action.empty();
    return n;
}

constexpr auto kMenuPlace = [](const FormatEntry& row) { return row.output.menuPlace; };
constexpr auto kEffectPlace = [](const FormatEntry& row) { return row.effectPlace; };
constexpr auto kCapturePlace = [](const FormatEntry& row) { return row.capturePlace; };

// The effect list starts with empty captions, because its texts are made from the extensions only
// after the list is in order.
constexpr auto kNoCaption = [](const FormatEntry&) { return std::string_view(); };

constexpr auto kPlacedExtensions = placedExtensions();
constexpr auto kMenuCaption = [](const FormatEntry& row) { return row.output.caption; };
constexpr auto kPlacedMenu = placedOutputs<countOutputs(kMenuPlace)>(kMenuPlace, kMenuCaption);
constexpr auto kPlacedEffect = placedOutputs<countOutputs(kEffectPlace)>(kEffectPlace, kNoCaption);
constexpr auto kPlacedCapture = placedOutputs<countOutputs(kCapturePlace)>(kCapturePlace, kMenuCaption);
// A new classic entry must take the next free number. The capture list now uses 0 to 6 (JPG, TIFF,
// PNG, TGA, BMP, J2K, PSD), so an eighth classic entry there has to be 7; reusing 6 or jumping to
// 8 stops the build.
static_assert(placesAreComplete(kPlacedExtensions) && placesAreComplete(kPlacedMenu) &&
                  placesAreComplete(kPlacedEffect) && placesAreComplete(kPlacedCapture),
              "each classic place of a list is taken by exactly one row");

// The effect dialogs caption a format by its extension in capitals ("WEBP"),
// the capture window by the menu caption without its mnemonic ("TIFF").
using CaptionText = std::array<char, 16>;

// Builds the text in a zero-filled buffer of 16, so at most 15 characters fit and the rest stay
// NUL. withCaptions relies on that terminator to find the end. ".webp" gives "WEBP" from the
// extension, and "TG&A" gives "TGA" from the caption.
constexpr CaptionText captionText(const OutputFormat& f, bool fromExtension)
{
    CaptionText text{};
    std::size_t n = 0;
    if (fromExtension) {
        // substr(1) drops the dot. The capitals are worked out by hand because std::toupper cannot
        // be used in a constant expression.
        for (char c : f.extension.substr(1))
            text[n++] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    } else {
        for (char c : f.caption)
            if (c != '&')
                text[n++] = c;
    }
    return text;
}

template <std::size_t N>
constexpr std::array<CaptionText, N> captionTexts(const std::array<OutputFormat, N>& list, bool fromExtension)
{
    std::array<CaptionText, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = captionText(list[i], fromExtension);
    return out;
}

template <std::size_t N>
constexpr std::array<OutputFormat, N> withCaptions(std::array<OutputFormat, N> list,
                                                   const std::array<CaptionText, N>& texts)
{
    // The captions become views into texts, so texts has to outlive the list. It is taken by
    // reference and the callers pass constants of static storage; a local or by-value array would
    // leave the views dangling.
    for (std::size_t i = 0; i < N; ++i)
        list[i].caption = std::string_view(texts[i].data());
    return list;
}

// The order of these steps matters: a list is sorted first and its caption texts are made from the
// sorted list, so that text i belongs to entry i when withCaptions joins them.
constexpr auto kReadableExtensions = inPlaceOrder(kPlacedExtensions);
constexpr auto kOutputFormats = inPlaceOrder(kPlacedMenu);
constexpr auto kEffectUncaptioned = inPlaceOrder(kPlacedEffect);
constexpr auto kEffectCaptions = captionTexts(kEffectUncaptioned, true);
constexpr auto kEffectFormats = withCaptions(kEffectUncaptioned, kEffectCaptions);
constexpr auto kCaptureUncaptioned = inPlaceOrder(kPlacedCapture);
constexpr auto kCaptureCaptions = captionTexts(kCaptureUncaptioned, false);
constexpr auto kCaptureFormats = withCaptions(kCaptureUncaptioned, kCaptureCaptions);

std::string lowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// constinit guarantees that these spans are set before any dynamic initialisation, so static
// objects in other source files can use them in their constructors. External linkage comes from
// the extern declarations in the header, as a const at namespace scope would otherwise be local to
// this file.
constinit const std::span<const ExtensionRow> ReadableExtensions{kReadableExtensions};
constinit const std::span<const OutputFormat> OutputFormats{kOutputFormats};
constinit const std::span<const OutputFormat> EffectFormats{kEffectFormats};
constinit const std::span<const OutputFormat> CaptureFormats{kCaptureFormats};

std::span<const FormatEntry> formatEntries()
{
    return kFormats;
}

// Unknown has no row, so callers must be ready for null unless the kind was itself taken from a
// row.
const FormatEntry* formatEntry(FileKind kind)
{
    for (const FormatEntry& e : kFormats)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

// Works on the text from the last dot, in lower case: "a.b.JPG" gives ".jpg" and so Jpeg. A name
// without a dot gives Unknown.
FileKind FileKindFromExtension(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return K::Unknown;
    const std::string_view afterSlash = fileName.substr(dot);
    // A slash after the last dot means that the dot belongs to a directory: in "photos.d/readme"
    // the text is ".d/readme" and the file itself has no extension.
    if (afterSlash.find('/') != std::string_view::npos)
        return K::Unknown;
    const std::string ext = lowerCase(afterSlash);
    for (const ExtensionRow& row : ReadableExtensions)
        if (row.extension == ext)
            return row.kind;
    return K::Unknown;
}

Result<FileKind> DetectFileKind(std::span<const std::uint8_t> head)
{
    // The longest signatures in the rows are 8 bytes, so from here on every signature can be
    // compared in full.
    if (head.size() < 8)
        return Error{"Fail Open", ErrorKind::Corrupt};
    // All signatures are tried before any sniff function. The first matching row wins, so a
    // TIFF-based RAW file such as a DNG comes out as Tiff here; only fileKindOfFile, which knows
    // the name, can turn that into Raw.
    for (const FormatEntry& row : kFormats)
        for (std::string_view signature : row.signatures)
            if (!signature.empty() && startsWithAt(head, 0, signature))
                return row.kind;
    // Row order decides between sniffers: a file naming both "mif1" and "avif" is caught by the
    // AVIF row first. A head shorter than kMagicBytes is allowed and only limits how many brands
    // are seen.
    for (const FormatEntry& row : kFormats)
        if (row.sniff && row.sniff(head))
            return row.kind;
    return K::Unknown;
}

FileKind fileKindOfFile(const std::string& path)
{
    std::uint8_t head[kMagicBytes];
    std::size_t got = 0;
    // A file that cannot be opened leaves got at 0. DetectFileKind then returns its error, and the
    // answer comes from the extension, so this function never fails outright.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    auto kind = DetectFileKind(std::span<const std::uint8_t>(head, got));
    // "shot.nef" starting with "II*\0" is detected as Tiff and returned as Raw because of its
    // name. A JPEG misnamed "shot.nef" skips this test and is returned as Jpeg.
    if (kind && *kind == K::Tiff && namesRaw(path))
        return K::Raw;
    if (kind && *kind != K::Unknown)
        return *kind;
    // Kinds without a signature or sniffer, such as Ico, Pcx and Tga, are recognised only here.
    return FileKindFromExtension(path);
}

std::string extensionList()
{
    std::string out;
    for (const ExtensionRow& row : ReadableExtensions) {
        out += row.extension;
        out += ';';
    }
    return out;
}

std::string openDialogFilter()
{
    std::string list;
    for (const ExtensionRow& row : ReadableExtensions) {
        if (!list.empty())
            list += ';';
        list += '*';
        list += row.extension;
    }
    // The filter is made of pairs divided by '|', a description and then its patterns. The list
    // appears twice, once for the user to read and once as the patterns themselves.
    return "All Supported Files(" + list + ")|" + list + "|All Files(*.*)|*.*";
}

std::string displayExtensionList()
{
    std::string out;
    int n = 0;
    for (const ExtensionRow& row : ReadableExtensions) {
        if (n > 0)
            out += ", ";
        // n counts the entries already written, so the break falls after the comma and before the
        // next entry: after ten entries the text runs "TIFF, ", line break, "PNG".
        if (n == 10 || n == 20 || n == 30 || n == 40)
            out += '\n';
        for (char c : row.extension.substr(1))
            out += char(std::toupper(static_cast<unsigned char>(c)));
        ++n;
    }
    return out;
}

// Brings the name into the form the rows use, lower case with a leading dot, so "PNG" and ".png"
// both become ".png". "jpeg" becomes ".jpeg", which is not the JPG entry's extension but is its
// alias.
const OutputFormat* outputFormatByName(std::string_view name)
{
    std::string n = lowerCase(name);
    if (!n.empty() && n[0] != '.')
        n.insert(n.begin(), '.');
    // The alias is kept in the row and not in OutputFormat, so it is looked up by kind. The
    // pointer needs no null test, as each entry's kind was copied from a row.
    for (const OutputFormat& f : OutputFormats)
        if (f.extension == n || formatEntry(f.kind)->output.alias == n)
            return &f;
    return nullptr;
}

}  // namespace vantelo
