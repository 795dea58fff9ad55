// The format tables and the codec registry: one row per kind.
#include "imagefiles/format_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imagefiles/codecs/byte_order.h"
#include "imagefiles/codecs/codecs.h"

namespace vantelo {

using K = FileKind;

const std::array<ExtensionRow, 43> ReadableExtensions = {{
    {".bmp", K::Bmp},   {".ico", K::Ico},   {".jpg", K::Jpeg},   {".jpe", K::Jpeg},     {".jpeg", K::Jpeg},
    {".jif", K::Jpeg},  {".jfif", K::Jpeg}, {".gif", K::Gif},    {".tif", K::Tiff},     {".tiff", K::Tiff},
    {".png", K::Png},   {".pcx", K::Pcx},   {".sgi", K::Sgi},    {".cut", K::Cut},      {".tga", K::Tga},
    {".targa", K::Tga}, {".dds", K::Dds},   {".pcd", K::Pcd},    {".fax", K::Fax},      {".bw", K::Sgi},
    {".rgb", K::Sgi},   {".rgba", K::Sgi},  {".cel", K::Cel},    {".vst", K::Tga},      {".icb", K::Tga},
    {".psd", K::Psd},   {".vda", K::Tga},   {".pcc", K::Pcx},    {".ppm", K::Ppm},      {".eps", K::Eps},
    {".mng", K::Mng},   {".jng", K::Jng},   {".jp2", K::Jpeg2000}, {".j2k", K::Jpeg2000}, {".j2c", K::Jpeg2000},
    {".jpx", K::Jpeg2000}, {".jpc", K::Jpeg2000}, {".pdd", K::Psd},
    {".webp", K::WebP}, {".avif", K::Avif}, {".heic", K::Heif}, {".heif", K::Heif}, {".jxl", K::Jxl},
}};

const std::array<OutputFormat, 14> OutputFormats = {{
    {"ptoJPG", "&JPG", ".jpg", K::Jpeg},
    {"ptoPNG", "&PNG", ".png", K::Png},
    {"ptoGIF", "&GIF", ".gif", K::Gif},
    {"ptoBMP", "&BMP", ".bmp", K::Bmp},
    {"ptoTGA", "TG&A", ".tga", K::Tga},
    {"ptoMNG", "&MNG", ".mng", K::Mng},
    {"ptoJNG", "J&NG", ".jng", K::Jng},
    {"ptoDDS", "&DDS", ".dds", K::Dds},
    {"ptoJ2K", "J&2K", ".j2k", K::Jpeg2000},
    {"ptoTIF", "&TIFF", ".tif", K::Tiff},
    {"ptoPSD", "P&SD", ".psd", K::Psd},
    {"ptoWEBP", "&WebP", ".webp", K::WebP},
    {"ptoAVIF", "A&VIF", ".avif", K::Avif},
    {"ptoJXL", "J&XL", ".jxl", K::Jxl},
}};

namespace {

struct Magic {
    std::string_view bytes;
    FileKind kind;
};

using namespace std::string_view_literals;

// Compared against the first 8 bytes in this order; the first match wins.
constexpr Magic kMagic[] = {
    {"\xFF\xD8\xFF"sv, K::Jpeg},
    {"GIF"sv, K::Gif},
    {"II*\0"sv, K::Tiff},
    {"MM\0*"sv, K::Tiff},
    {"\x89PNG"sv, K::Png},
    {"BM"sv, K::Bmp},
    {"\x8BJNG\x0D\x0A\x1A\x0A"sv, K::Jng},
    {"\x8AMNG\x0D\x0A\x1A\x0A"sv, K::Mng},
    {"\xFF\x4F\xFF\x51"sv, K::Jpeg2000},
    {"\0\0\0\x0CjP  "sv, K::Jpeg2000},
    {"\0\0\0\x0CJXL "sv, K::Jxl},
    {"\xFF\x0A"sv, K::Jxl},
};

// The kinds told apart only past the first 8 bytes: WebP's RIFF form type, and
// the brands of an ISO media file's leading ftyp box (AVIF or HEIF; a file
// that names both is AVIF, as the HEIF brands only say "an image file").
FileKind longerMagicKind(std::span<const std::uint8_t> head)
{
    const auto at = [&](std::size_t offset, std::string_view text) {
        return head.size() >= offset + text.size() && std::memcmp(head.data() + offset, text.data(), text.size()) == 0;
    };
    if (at(0, "RIFF") && at(8, "WEBP"))
        return K::WebP;
    if (!at(4, "ftyp") || head.size() < 12)
        return K::Unknown;
    const std::size_t boxSize = codecs::be32(head.data());
    const std::size_t end = std::min(head.size(), boxSize);
    FileKind kind = K::Unknown;
    // The major brand at 8, then the compatible brands from 16 on.
    for (std::size_t offset = 8; offset + 4 <= end; offset = offset == 8 ? 16 : offset + 4) {
        if (at(offset, "avif") || at(offset, "avis"))
            return K::Avif;
        for (std::string_view brand : {"heic"sv, "heix"sv, "heim"sv, "heis"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv})
            if (at(offset, brand))
                kind = K::Heif;
    }
    return kind;
}

// The codec registry. A kind without a decoder cannot be read yet; without an
// encoder a save to it fails.
constexpr FormatEntry kFormats[] = {
    // kind        decode                   encode
    {K::Bmp,      codecs::decodeBmp,      codecs::encodeBmp},
    {K::Ico,      codecs::decodeIco,      nullptr},
    {K::Jpeg,     codecs::decodeJpeg,     codecs::encodeJpeg},
    {K::Gif,      codecs::decodeGif,      codecs::encodeGif},
    {K::Tiff,     codecs::decodeTiff,     codecs::encodeTiff},
    {K::Png,      codecs::decodePng,      codecs::encodePng},
    {K::Pcx,      codecs::decodePcx,      codecs::encodePcx},
    {K::Sgi,      codecs::decodeSgi,      codecs::encodeSgi},
    {K::Cut,      codecs::decodeCut,      nullptr},
    {K::Tga,      codecs::decodeTga,      codecs::encodeTga},
    {K::Dds,      codecs::decodeDds,      codecs::encodeDds},
    {K::Pcd,      codecs::decodePcd,      nullptr},
    {K::Cel,      codecs::decodeCel,      nullptr},
    {K::Psd,      codecs::decodePsd,      codecs::encodePsd},
    {K::Ppm,      codecs::decodePpm,      codecs::encodePpm},
    {K::Eps,      codecs::decodeEps,      nullptr},
    {K::Mng,      codecs::decodeMng,      codecs::encodeMng},
    {K::Jng,      codecs::decodeJng,      codecs::encodeJng},
    {K::Jpeg2000, codecs::decodeJpeg2000, codecs::encodeJpeg2000},
    {K::Fax,      codecs::decodeTiff,     nullptr},
    {K::WebP,     codecs::decodeWebp,     codecs::encodeWebp},
    {K::Avif,     codecs::decodeAvif,     codecs::encodeAvif},
    {K::Heif,     codecs::decodeHeif,     nullptr},
    {K::Jxl,      codecs::decodeJxl,      codecs::encodeJxl},
};

std::string lowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const FormatEntry* formatEntry(FileKind kind)
{
    for (const FormatEntry& e : kFormats)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

FileKind FileKindFromExtension(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return K::Unknown;
    const std::string_view afterSlash = fileName.substr(dot);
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
    if (head.size() < 8)
        return Error{"Fail Open"};
    for (const Magic& m : kMagic)
        if (std::memcmp(head.data(), m.bytes.data(), m.bytes.size()) == 0)
            return m.kind;
    return longerMagicKind(head);
}

FileKind fileKindOfFile(const std::string& path)
{
    std::uint8_t head[kMagicBytes];
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    auto kind = DetectFileKind(std::span<const std::uint8_t>(head, got));
    if (kind && *kind != K::Unknown)
        return *kind;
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
    return "All Supported Files(" + list + ")|" + list + "|All Files(*.*)|*.*";
}

std::string displayExtensionList()
{
    std::string out;
    int n = 0;
    for (const ExtensionRow& row : ReadableExtensions) {
        if (n > 0)
            out += ", ";
        if (n == 10 || n == 20 || n == 30 || n == 40)
            out += '\n';
        for (char c : row.extension.substr(1))
            out += char(std::toupper(static_cast<unsigned char>(c)));
        ++n;
    }
    return out;
}

const OutputFormat* outputFormatByName(std::string_view name)
{
    std::string n = lowerCase(name);
    if (!n.empty() && n[0] != '.')
        n.insert(n.begin(), '.');
    if (n == ".jpeg")
        n = ".jpg";
    if (n == ".tiff")
        n = ".tif";
    if (n == ".jp2")
        n = ".j2k";
    if (n == ".jpegxl")
        n = ".jxl";
    for (const OutputFormat& f : OutputFormats)
        if (f.extension == n)
            return &f;
    return nullptr;
}

}  // namespace vantelo
