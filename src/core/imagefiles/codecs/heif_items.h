// The item boxes of a HEIF container (HEIC and AVIF share it), read far enough
// to hold a file to its own header before a library decodes it: the primary
// item, each item's type, size (ispe), data and derived-image references, and
// the sizes grid and overlay records ask for. Every read is bounded by the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imagefiles/bitmap.h"
#include "imagefiles/codecs/byte_order.h"
#include "result.h"

namespace vantelo::codecs::heif {

constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct Item {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t width = 0, height = 0;  // its ispe; 0 when it has none
    int method = -1;                      // construction method; -1 when iloc does not name the item
    std::uint64_t baseOffset = 0;
    struct Extent {
        std::uint64_t offset = 0, length = 0;
    };
    std::vector<Extent> extents;
    std::vector<std::uint32_t> tiles;  // its 'dimg' references, in order
};

struct Items {
    std::uint32_t primary = 0;
    std::map<std::uint32_t, Item> items;  // by id: a file may list tens of thousands
    std::span<const std::uint8_t> idat;

    const Item* find(std::uint32_t id) const
    {
        const auto it = items.find(id);
        return it == items.end() ? nullptr : &it->second;
    }
    Item& at(std::uint32_t id)
    {
        Item& item = items[id];
        item.id = id;
        return item;
    }
};

/// A reader over one box's payload; reads past its end give 0 and set failed.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool failed() const { return m_failed; }
    std::size_t left() const { return m_bytes.size() - m_pos; }
    std::uint64_t read(int bytes)
    {
        if (bytes < 0 || std::size_t(bytes) > left()) {
            m_failed = true;
            m_pos = m_bytes.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_bytes[m_pos++];
        return v;
    }
    std::span<const std::uint8_t> rest() const { return m_bytes.subspan(m_pos); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

/// Calls visit(type, payload) for each box in bytes, in order; stops at the
/// first box that reaches past the end.
template <class Visit>
void forEachBox(std::span<const std::uint8_t> bytes, Visit&& visit)
{
    std::size_t pos = 0;
    while (bytes.size() - pos >= 8) {
        std::uint64_t size = be32(bytes, pos);
        const std::uint32_t type = be32(bytes, pos + 4);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() - pos < 16)
                return;
            size = (std::uint64_t(be32(bytes, pos + 8)) << 32) | be32(bytes, pos + 12);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - pos;
        }
        if (size < header || size > bytes.size() - pos)
            return;
        visit(type, bytes.subspan(pos + header, std::size_t(size) - header));
        pos += std::size_t(size);
    }
}

inline void readIloc(Cursor c, Items& items)
{
    const int version = int(c.read(1));
    c.read(3);
    const int sizes = int(c.read(1)), sizes2 = int(c.read(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
    const int indexSize = version == 1 || version == 2 ? sizes2 & 15 : 0;
    const std::uint64_t count = c.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && !c.failed(); ++i) {
        Item& item = items.at(std::uint32_t(c.read(version < 2 ? 2 : 4)));
        item.method = version == 1 || version == 2 ? int(c.read(2) & 15) : 0;
        c.read(2);  // data reference index
        item.baseOffset = c.read(baseSize);
        const std::uint64_t extents = c.read(2);
        item.extents.clear();
        for (std::uint64_t e = 0; e < extents && !c.failed(); ++e) {
            c.read(indexSize);
            const std::uint64_t offset = c.read(offsetSize);
            item.extents.push_back({offset, c.read(lengthSize)});
        }
    }
}

inline void readIinf(Cursor c, Items& items)
{
    const int version = int(c.read(1));
    c.read(3);
    c.read(version == 0 ? 2 : 4);
    forEachBox(c.rest(), [&](std::uint32_t type, std::span<const std::uint8_t> payload) {
        Cursor infe(payload);
        const int infeVersion = int(infe.read(1));
        infe.read(3);
        if (type != fourcc("infe") || infeVersion < 2)
            return;
        const auto id = std::uint32_t(infe.read(infeVersion == 2 ? 2 : 4));
        infe.read(2);  // protection index
        const auto itemType = std::uint32_t(infe.read(4));
        if (!infe.failed())
            items.at(id).type = itemType;
    });
}

inline void readIref(Cursor c, Items& items)
{
    const int version = int(c.read(1));
    c.read(3);
    const int idSize = version == 0 ? 2 : 4;
    forEachBox(c.rest(), [&](std::uint32_t type, std::span<const std::uint8_t> payload) {
        if (type != fourcc("dimg"))
            return;
        Cursor ref(payload);
        Item& from = items.at(std::uint32_t(ref.read(idSize)));
        const std::uint64_t count = ref.read(2);
        for (std::uint64_t i = 0; i < count && !ref.failed(); ++i) {
            const auto to = std::uint32_t(ref.read(idSize));
            if (!ref.failed())
                from.tiles.push_back(to);
        }
    });
}

inline void readIprp(std::span<const std::uint8_t> iprp, Items& items)
{
    // The image sizes of the property list, by their index from 1.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::span<const std::uint8_t> ipma;
    forEachBox(iprp, [&](std::uint32_t type, std::span<const std::uint8_t> payload) {
        if (type == fourcc("ipma") && ipma.empty())
            ipma = payload;
        if (type != fourcc("ipco"))
            return;
        forEachBox(payload, [&](std::uint32_t property, std::span<const std::uint8_t> box) {
            Cursor ispe(box);
            ispe.read(4);
            const auto width = std::uint32_t(ispe.read(4));
            const auto height = std::uint32_t(ispe.read(4));
            sizes.emplace_back(property == fourcc("ispe") ? width : 0, property == fourcc("ispe") ? height : 0);
        });
    });
    Cursor c(ipma);
    c.read(1);
    const bool wide = (c.read(3) & 1) != 0;
    const int version = ipma.empty() ? 0 : ipma[0];
    const std::uint64_t count = c.read(4);
    for (std::uint64_t i = 0; i < count && !c.failed(); ++i) {
        Item& item = items.at(std::uint32_t(c.read(version < 1 ? 2 : 4)));
        const std::uint64_t associations = c.read(1);
        for (std::uint64_t a = 0; a < associations && !c.failed(); ++a) {
            const std::uint64_t index = c.read(wide ? 2 : 1) & (wide ? 0x7FFF : 0x7F);
            if (index >= 1 && index <= sizes.size() && sizes[index - 1].first > 0) {
                item.width = sizes[index - 1].first;
                item.height = sizes[index - 1].second;
            }
        }
    }
}

/// The items of the file's meta box; nullopt when it has none.
inline std::optional<Items> readItems(std::span<const std::uint8_t> file)
{
    std::optional<Items> items;
    forEachBox(file, [&](std::uint32_t type, std::span<const std::uint8_t> meta) {
        if (type != fourcc("meta") || items || meta.size() < 4)
            return;
        items.emplace();
        forEachBox(meta.subspan(4), [&](std::uint32_t box, std::span<const std::uint8_t> payload) {
            Cursor c(payload);
            if (box == fourcc("pitm")) {
                const int version = int(c.read(1));
                c.read(3);
                items->primary = std::uint32_t(c.read(version == 0 ? 2 : 4));
            } else if (box == fourcc("iloc")) {
                readIloc(c, *items);
            } else if (box == fourcc("iinf")) {
                readIinf(c, *items);
            } else if (box == fourcc("iref")) {
                readIref(c, *items);
            } else if (box == fourcc("iprp")) {
                readIprp(payload, *items);
            } else if (box == fourcc("idat")) {
                items->idat = payload;
            }
        });
    });
    return items;
}

/// The first at most maxBytes bytes of an item's data, its extents joined;
/// fewer when the file holds fewer.
inline std::vector<std::uint8_t> itemBytes(const Items& items, const Item& item, std::span<const std::uint8_t> file,
                                           std::size_t maxBytes)
{
    std::vector<std::uint8_t> out;
    const std::span<const std::uint8_t> source = item.method == 1 ? items.idat : file;
    if (item.method != 0 && item.method != 1)
        return out;
    for (const Item::Extent& extent : item.extents) {
        const std::uint64_t start = item.baseOffset + extent.offset;
        if (start < item.baseOffset || start >= source.size() || out.size() >= maxBytes)
            break;
        const std::uint64_t available = source.size() - start;
        const std::uint64_t length = extent.length == 0 ? available : std::min(extent.length, available);
        const std::size_t take = std::size_t(std::min<std::uint64_t>(length, maxBytes - out.size()));
        out.insert(out.end(), source.begin() + std::ptrdiff_t(start), source.begin() + std::ptrdiff_t(start + take));
    }
    return out;
}

/// Grid records with more tiles than this are refused: a phone's 200-megapixel
/// picture in 512 x 512 tiles has 768, and libraries hold a decoder per tile.
constexpr std::uint64_t kMaxGridTiles = 1024;

// One grid item held to its header (see checkDerivedImages).
inline Status checkGridItem(const Items& items, const Item& grid, std::span<const std::uint8_t> file,
                            const Limits& limits, const std::string& name)
{
    const auto record = itemBytes(items, grid, file, 12);
    Cursor c(record);
    c.read(1);
    const bool wide = (c.read(1) & 1) != 0;
    const std::uint64_t rows = c.read(1) + 1, columns = c.read(1) + 1;
    const std::uint64_t width = c.read(wide ? 4 : 2), height = c.read(wide ? 4 : 2);
    if (c.failed())
        return Error::corrupt(name + " grid record is cut short");
    if (width != grid.width || height != grid.height)
        return Error::corrupt(name + " grid size " + std::to_string(width) + "x" + std::to_string(height) +
                              " differs from its header");
    if (Status size = checkPictureSize(std::int64_t(width), std::int64_t(height), limits); !size)
        return size;
    // Beyond 64 tiles, no more than tiles of 512 x 512 (what cameras write)
    // would need: tiny tiles cost a decoder each but add nothing to the picture.
    const std::uint64_t tiles = rows * columns;
    const std::uint64_t tiles512 = ((width + 511) / 512) * ((height + 511) / 512);
    if (tiles > std::min(kMaxGridTiles, std::max<std::uint64_t>(64, tiles512)))
        return Error::tooLarge(name + " grid of " + std::to_string(tiles) + " tiles is too finely divided",
                               std::int64_t(width), std::int64_t(height));
    const auto fits = [](std::uint64_t tile, std::uint64_t count, std::uint64_t whole) {
        return tile > 0 && (count == 1 ? tile < whole + 256 : (count - 1) * tile < whole);
    };
    for (const std::uint32_t id : grid.tiles) {
        const Item* tile = items.find(id);
        if (!tile || !fits(tile->width, columns, width) || !fits(tile->height, rows, height))
            return Error::corrupt(name + " grid tile does not fit the grid");
    }
    return Status::success();
}

// One overlay item held to its header: its canvas must be its ispe size.
inline Status checkOverlayItem(const Items& items, const Item& overlay, std::span<const std::uint8_t> file,
                               const std::string& name)
{
    const auto record = itemBytes(items, overlay, file, 20);
    Cursor c(record);
    c.read(1);
    const bool wide = (c.read(1) & 1) != 0;
    c.read(8);  // the fill colour
    const std::uint64_t width = c.read(wide ? 4 : 2), height = c.read(wide ? 4 : 2);
    if (c.failed() || width != overlay.width || height != overlay.height)
        return Error::corrupt(name + " overlay size differs from its header");
    return Status::success();
}

/// Holds the pictures a library puts together (grids, overlays) to their
/// headers before it does: every one the primary picture is derived from.
/// A grid's record must give the size its ispe gives, checked against the
/// limit; its tile count is bounded; and each tile must fit its place in the
/// grid (reaching past the grid's edge by less than a tile, or by a block's
/// padding for a single row or column), so the tiles hold at most about four
/// times the picture. An overlay's canvas must be its ispe size.
inline Status checkDerivedImages(const Items& items, std::span<const std::uint8_t> file, const Limits& limits,
                                 const char* format)
{
    const std::string name(format);
    std::vector<std::uint32_t> pending{items.primary};
    std::set<std::uint32_t> seen;
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        const Item* item = items.find(id);
        if (!item || !seen.insert(id).second)
            continue;
        Status checked = Status::success();
        if (item->type == fourcc("grid"))
            checked = checkGridItem(items, *item, file, limits, name);
        else if (item->type == fourcc("iovl"))
            checked = checkOverlayItem(items, *item, file, name);
        if (!checked)
            return checked;
        // The tiles themselves are coded pictures; only derived ones lead on.
        if (item->type != fourcc("grid"))
            pending.insert(pending.end(), item->tiles.begin(), item->tiles.end());
    }
    return Status::success();
}

}  // namespace vantelo::codecs::heif
