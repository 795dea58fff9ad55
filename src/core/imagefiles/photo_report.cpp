// What a photographer reads in an EXIF block, one line per item it has.
#include "imagefiles/photo_report.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "imagefiles/tiff_directory.h"

namespace vantelo {
namespace {

// TIFF field types read here besides SHORT and LONG.
constexpr std::uint16_t kByte = 1;
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kRational = 5;

// Texts longer than this are cut: no camera or lens name comes near it.
constexpr std::uint32_t kMaxText = 256;

namespace tag {
constexpr std::uint16_t kMake = 0x010F, kModel = 0x0110, kDateTime = 0x0132;
constexpr std::uint16_t kExifIfd = 0x8769, kGpsIfd = 0x8825;
constexpr std::uint16_t kExposureTime = 0x829A, kFNumber = 0x829D, kIso = 0x8827;
constexpr std::uint16_t kDateTimeOriginal = 0x9003, kFlash = 0x9209, kFocalLength = 0x920A;
constexpr std::uint16_t kWhiteBalance = 0xA403, kFocalLength35 = 0xA405;
constexpr std::uint16_t kLensMake = 0xA433, kLensModel = 0xA434;
// The GPS directory numbers its tags from its own small range, so these have a meaning only when
// looked up in the GPS IFD, not in IFD0 or the Exif IFD.
constexpr std::uint16_t kLatitudeRef = 1, kLatitude = 2, kLongitudeRef = 3, kLongitude = 4;
constexpr std::uint16_t kAltitudeRef = 5, kAltitude = 6;
}  // namespace tag

std::string translated(ReportTranslate translate, std::string_view korean)
{
    return translate ? translate(korean) : std::string(korean);
}

// A number with places decimals, whatever the process's locale says.
std::string decimal(double value, int places)
{
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
    return done.ec == std::errc() ? std::string(text, done.ptr) : std::string();
}

// One decimal, without a trailing ".0": 2.8, 4, 11.
std::string shortDecimal(double value)
{
    std::string text = decimal(value, 1);
    // 4.0 is formatted as "4.0" and becomes "4", while 2.8 stays "2.8". An empty text from a
    // failed conversion passes through unchanged.
    if (text.size() > 2 && text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

bool validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = std::uint8_t(text[i]);
        // The lead byte's high bits tell how many continuation bytes follow: 110xxxxx one,
        // 1110xxxx two, 11110xxx three. A stray continuation byte such as 0x80 matches none of
        // them and gives -1.
        const int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        // Leads 0xC0 and 0xC1 could only encode characters that fit in one byte, so they are
        // refused. The length test needs the lead and its continuation bytes to be present, which
        // also keeps the loop below inside the text.
        if (more < 0 || (more == 1 && lead < 0xC2) || text.size() - i <= std::size_t(more))
            return false;
        for (int k = 1; k <= more; ++k)
            if ((std::uint8_t(text[i + std::size_t(k)]) & 0xC0) != 0x80)
                return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

// A text field's bytes up to its first zero, without control characters and
// trailing blanks, as UTF-8: the bytes as they are when they are UTF-8, else
// read as Latin-1 (what older cameras write).
std::string cleanText(std::span<const std::uint8_t> bytes)
{
    std::string raw;
    for (const std::uint8_t b : bytes) {
        if (b == 0)
            break;
        if (b >= 0x20 && b != 0x7F)
            raw += char(b);
    }
    while (!raw.empty() && raw.back() == ' ')
        raw.pop_back();
    // An empty text makes find_first_not_of return npos; min turns that into the size, so nothing
    // is erased.
    raw.erase(0, std::min(raw.find_first_not_of(' '), raw.size()));
    if (validUtf8(raw))
        return raw;
    std::string utf8;
    for (const char c : raw) {
        const auto b = std::uint8_t(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            // A Latin-1 byte is its own code point, so from 0x80 up two UTF-8 bytes hold it: 0xE9
            // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            utf8 += char(0xC0 | (b >> 6));
            utf8 += char(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

struct Rational {
    std::uint32_t numerator = 0, denominator = 0;
};

// The entries of one IFD by tag (the first of each), read as far as they lie
// inside the block.
class Directory {
public:
    Directory() = default;
    Directory(const TiffStructure& tiff, std::uint32_t offset)
    {
        const auto ifd = tiff.ifd(offset);
        if (!ifd)
            return;
        for (unsigned i = 0; i < ifd->count; ++i) {
            const auto entry = tiff.entry(*ifd, i);
            if (!entry)
                break;
            // emplace does nothing when the tag is already there, which is what keeps the first
            // entry of a repeated tag. Entries read before an unreadable one remain usable.
            m_entries.emplace(entry->tag, *entry);
        }
    }

    // The pointer leads into this directory's map, so it is valid only as long as the Directory
    // lives. Null means the tag is absent, and the Reader methods accept that as "no value".
    const TiffEntry* find(std::uint16_t tag) const
    {
        const auto it = m_entries.find(tag);
        return it == m_entries.end() ? nullptr : &it->second;
    }

private:
    std::map<std::uint16_t, TiffEntry> m_entries;
};

// Reads the values of the three directories.
class Reader {
public:
    explicit Reader(const TiffStructure& tiff) : m_tiff(tiff) {}

    // Where the first of an entry's values sits when each takes size bytes;
    // nothing when it has fewer than n, or when not all it claims to have lie
    // inside the block (an absurd count is a damaged entry).
    std::optional<std::uint64_t> valuesAt(const TiffEntry& entry, std::uint32_t size, std::uint32_t n) const
    {
        if (entry.count < n || n == 0)
            return std::nullopt;
        // The product is taken in 64 bits because count comes from the file: 0x20000000 values of
        // 8 bytes make 2^32, which would wrap to 0 in 32 bits and look like a value stored in the
        // entry.
        const std::uint64_t total = std::uint64_t(entry.count) * size;
        std::uint64_t at = entry.valueAt();
        // Up to four bytes sit in the entry's value field itself; anything larger is stored
        // elsewhere and the field holds its offset. Two SHORTs (4 bytes) are read in place, one
        // RATIONAL (8 bytes) through the offset.
        if (total > 4) {
            const auto offset = m_tiff.u32(entry.valueAt());
            if (!offset)
                return std::nullopt;
            at = *offset;
        }
        if (!m_tiff.has(at, total))
            return std::nullopt;
        return at;
    }

    std::optional<std::string> text(const TiffEntry* entry) const
    {
        if (!entry || entry->type != kAscii || entry->count == 0)
            return std::nullopt;
        // Only the amount read is cut. valuesAt still checks the full count, so an entry that
        // claims more text than the block holds gives nothing rather than its first 256 bytes.
        const std::uint32_t keep = std::min(entry->count, kMaxText);
        const auto at = valuesAt(*entry, 1, 1);
        if (!at)
            return std::nullopt;
        std::string value = cleanText(m_tiff.bytes().subspan(std::size_t(*at), keep));
        if (value.empty())
            return std::nullopt;
        return value;
    }

    // The first value of a BYTE, SHORT or LONG entry.
    std::optional<std::uint32_t> number(const TiffEntry* entry) const
    {
        if (!entry)
            return std::nullopt;
        // Size 0 marks a type that is not read as a number; such an entry gives nothing.
        const std::uint32_t size = entry->type == kByte        ? 1
                                   : entry->type == kTiffShort ? 2
                                   : entry->type == kTiffLong  ? 4
                                                               : 0;
        const auto at = size ? valuesAt(*entry, size, 1) : std::nullopt;
        if (!at)
            return std::nullopt;
        if (size == 1)
            return m_tiff.bytes()[std::size_t(*at)];
        if (size == 2)
            return m_tiff.u16(*at);
        return m_tiff.u32(*at);
    }

    // The first n values of a RATIONAL entry; nothing when one of them has a
    // zero denominator.
    std::optional<std::vector<double>> rationals(const TiffEntry* entry, std::uint32_t n) const
    {
        if (!entry || entry->type != kRational)
            return std::nullopt;
        const auto at = valuesAt(*entry, 8, n);
        if (!at)
            return std::nullopt;
        std::vector<double> values;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Both optionals can be dereferenced unchecked: valuesAt has confirmed that all count
            // * 8 bytes lie inside the block, and count is at least n. Each value is a numerator
            // followed by its denominator, four bytes each.
            const Rational r{*m_tiff.u32(*at + 8 * i), *m_tiff.u32(*at + 8 * i + 4)};
            if (r.denominator == 0)
                return std::nullopt;
            values.push_back(double(r.numerator) / double(r.denominator));
        }
        return values;
    }

    std::optional<double> rational(const TiffEntry* entry) const
    {
        const auto values = rationals(entry, 1);
        return values ? std::optional<double>(values->front()) : std::nullopt;
    }

    // A pointer entry's directory, once per block (a pointer back to a
    // directory already read gives an empty one).
    Directory follow(const TiffEntry* entry, TiffIfdGuard& guard) const
    {
        const bool pointer = entry && (entry->type == kTiffLong || entry->type == kTiffShort);
        const auto offset = pointer ? number(entry) : std::nullopt;
        // The offset is entered in the guard before the directory is read, so a pointer that leads
        // back to IFD0, or a GPS pointer equal to the Exif one, ends here.
        if (!offset || !guard.enter(*offset))
            return {};
        return Directory(m_tiff, *offset);
    }

private:
    // Held by reference: the TiffStructure must outlive the Reader.
    const TiffStructure& m_tiff;
};

// "2024:05:06 07:08:09" as "2024-05-06 07:08:09"; a blank date is none.
std::optional<std::string> dateText(std::optional<std::string> value)
{
    // Cameras without a set clock may write "0000:00:00 00:00:00" or blanks; without a digit from
    // 1 to 9 there is no date to show.
    if (!value || value->find_first_of("123456789") == std::string::npos)
        return std::nullopt;
    std::string& date = *value;
    const auto digit = [&](std::size_t i) { return date[i] >= '0' && date[i] <= '9'; };
    // The size test comes first because the indexing after it reaches position 9. A text of
    // another form is returned as it stands.
    if (date.size() >= 10 && date[4] == ':' && date[7] == ':' && digit(0) && digit(3) && digit(5) && digit(8) &&
        digit(9)) {
        date[4] = '-';
        date[7] = '-';
    }
    return date;
}

std::optional<std::string> cameraText(const std::optional<std::string>& make, const std::optional<std::string>& model)
{
    if (!make)
        return model;
    if (!model)
        return make;
    // A model that already begins with the make, whatever the case, is shown alone: "ABC" and "Abc
    // X1" give "Abc X1", while "ABC" and "X1" give "ABC X1". The size test keeps std::equal from
    // reading past the model's end.
    const bool repeated = model->size() >= make->size() &&
                          std::equal(make->begin(), make->end(), model->begin(), [](char a, char b) {
                              return std::tolower(std::uint8_t(a)) == std::tolower(std::uint8_t(b));
                          });
    return repeated ? *model : *make + " " + *model;
}

// 1/250 s for short times, 2.5 s for long ones.
std::optional<std::string> exposureText(const std::optional<double>& seconds)
{
    if (!seconds || *seconds <= 0 || !std::isfinite(*seconds))
        return std::nullopt;
    // 0.25 itself still becomes a fraction, "1/4 s", while 0.3 gives "0.3 s". For 0.004 the
    // reciprocal is 250, shown as "1/250 s".
    if (*seconds > 0.25)
        return shortDecimal(*seconds) + " s";
    return "1/" + decimal(std::round(1.0 / *seconds), 0) + " s";
}

// 37.56650° N, 126.97800° E
std::optional<std::string> positionText(const std::optional<std::vector<double>>& latitude,
                                        const std::optional<std::string>& latitudeRef,
                                        const std::optional<std::vector<double>>& longitude,
                                        const std::optional<std::string>& longitudeRef)
{
    if (!latitude || !longitude)
        return std::nullopt;
    // Degrees, minutes and seconds become one number, so the caller must pass three values: 37, 33
    // and 59.4 give 37 + 0.55 + 0.0165 = 37.5665.
    const auto degrees = [](const std::vector<double>& dms) { return dms[0] + dms[1] / 60 + dms[2] / 3600; };
    const double lat = degrees(*latitude), lon = degrees(*longitude);
    if (!(lat <= 90) || !(lon <= 180))
        return std::nullopt;
    // The stored angles carry no sign, so the hemisphere comes from the reference letters alone; a
    // missing or different letter counts as north or east.
    const bool south = latitudeRef && latitudeRef->starts_with('S');
    const bool west = longitudeRef && longitudeRef->starts_with('W');
    return decimal(lat, 5) + "° " + (south ? "S" : "N") + ", " + decimal(lon, 5) + "° " + (west ? "W" : "E");
}

}  // namespace

std::vector<std::string> photoReportLines(std::span<const std::uint8_t> exif, ReportTranslate translate)
{
    std::vector<std::string> lines;
    const auto tiff = TiffStructure::withHeader(exif);
    if (!tiff)
        return lines;
    const Reader read(*tiff);
    // Up to three directories are entered: IFD0, the Exif IFD and the GPS IFD. IFD0 goes in first
    // so that neither pointer can lead back to it.
    TiffIfdGuard guard(3);
    const auto first = tiff->firstIfd();
    if (!first || !guard.enter(*first))
        return lines;
    const Directory ifd0(*tiff, *first);
    const Directory exifIfd = read.follow(ifd0.find(tag::kExifIfd), guard);
    const Directory gps = read.follow(ifd0.find(tag::kGpsIfd), guard);

    // An item without a value adds no line, so the calls below need no checks of their own and
    // their order is the order of the report.
    const auto add = [&](std::string_view label, const std::optional<std::string>& value) {
        if (value)
            lines.push_back(translated(translate, label) + ": " + *value);
    };
    const auto word = [&](std::string_view korean) { return translated(translate, korean); };

    auto date = dateText(read.text(exifIfd.find(tag::kDateTimeOriginal)));
    // DateTimeOriginal is when the picture was taken; IFD0's DateTime, which editing software may
    // change, is used only when the first gives no date.
    add("촬영 일시", date ? date : dateText(read.text(ifd0.find(tag::kDateTime))));
    add("카메라", cameraText(read.text(ifd0.find(tag::kMake)), read.text(ifd0.find(tag::kModel))));
    const auto lensModel = read.text(exifIfd.find(tag::kLensModel));
    add("렌즈", lensModel ? lensModel : read.text(exifIfd.find(tag::kLensMake)));
    add("노출 시간", exposureText(read.rational(exifIfd.find(tag::kExposureTime))));
    if (const auto f = read.rational(exifIfd.find(tag::kFNumber)); f && *f > 0)
        add("조리개", "f/" + shortDecimal(*f));
    if (const auto iso = read.number(exifIfd.find(tag::kIso)); iso && *iso > 0)
        add("ISO", std::to_string(*iso));

    std::optional<std::string> focal;
    if (const auto mm = read.rational(exifIfd.find(tag::kFocalLength)); mm && *mm > 0)
        focal = shortDecimal(*mm) + " mm";
    // With 50 mm and an equivalent of 75 the line reads "50 mm (35mm 환산: 75 mm)"; with the
    // equivalent alone, just the part in brackets. Zero stands for unknown in EXIF and is skipped.
    if (const auto mm35 = read.number(exifIfd.find(tag::kFocalLength35)); mm35 && *mm35 > 0) {
        const std::string equivalent = "(" + word("35mm 환산") + ": " + std::to_string(*mm35) + " mm)";
        focal = focal ? *focal + " " + equivalent : equivalent;
    }
    add("초점 거리", focal);
    // Bit 0 tells whether the flash fired; the other bits hold details such as the flash mode and
    // are ignored.
    if (const auto flash = read.number(exifIfd.find(tag::kFlash)))
        add("플래시", word((*flash & 1) ? "터짐" : "안 터짐"));
    if (const auto balance = read.number(exifIfd.find(tag::kWhiteBalance)); balance && *balance <= 1)
        add("화이트 밸런스", word(*balance == 0 ? "자동" : "수동"));

    add("GPS 위치", positionText(read.rationals(gps.find(tag::kLatitude), 3), read.text(gps.find(tag::kLatitudeRef)),
                                read.rationals(gps.find(tag::kLongitude), 3), read.text(gps.find(tag::kLongitudeRef))));
    if (const auto altitude = read.rational(gps.find(tag::kAltitude))) {
        const auto ref = read.number(gps.find(tag::kAltitudeRef));
        // The altitude is stored unsigned and a reference of 1 puts it below sea level. An empty
        // ref compares unequal to 1, so a missing reference adds no such note.
        add("고도", decimal(*altitude, 1) + " m" + (ref == 1u ? " " + word("해수면 아래") : std::string()));
    }
    return lines;
}

std::vector<std::string> photoReportSection(std::span<const std::uint8_t> exif, ReportTranslate translate)
{
    if (exif.empty())
        return {translated(translate, "EXIF 정보 없음")};
    std::vector<std::string> lines = photoReportLines(exif, translate);
    // The heading is added only above at least one line, so a block that yields nothing leaves the
    // section empty instead of a bare title.
    if (!lines.empty())
        lines.insert(lines.begin(), translated(translate, "[사진 정보]"));
    return lines;
}

}  // namespace vantelo
