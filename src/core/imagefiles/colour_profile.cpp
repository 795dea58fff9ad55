// ICC profiles to sRGB with lcms2, one cached transform per profile.
#include "imagefiles/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace vantelo {
namespace {

// How the pixels handed to a transform are laid out.
enum class Input { Bgra, Cmyk, CmykInverted };

struct ProfileHandle {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileHandle>;

// One profile's way to sRGB for one input layout. Transforms are made with
// cmsFLAGS_NOCACHE, so several threads may run the same one at once.
struct Entry {
    std::vector<std::uint8_t> icc;
    Input input = Input::Bgra;
    ProfileKind kind = ProfileKind::Unusable;
    cmsHTRANSFORM transform = nullptr;
    std::array<std::uint32_t, 256> greyToBgra{};  // grey profiles: one word per level

    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry()
    {
        if (transform)
            cmsDeleteTransform(transform);
    }
};

constexpr std::size_t kCachedProfiles = 16;

std::mutex g_lock;                                  // guards g_entries
std::vector<std::shared_ptr<const Entry>> g_entries;  // most recently used last

cmsUInt32Number formatOf(Input input)
{
    switch (input) {
    case Input::Cmyk: return TYPE_CMYK_8;
    case Input::CmykInverted: return TYPE_CMYK_8_REV;
    case Input::Bgra: break;
    }
    return TYPE_BGRA_8;
}

// True when the transform moves no colour of a 17-level cube by more than 1:
// such a profile is sRGB in all but name, and its pictures need no work.
bool isNearIdentity(cmsHTRANSFORM transform)
{
    constexpr int kLevels = 17;
    std::vector<std::uint32_t> cube;
    cube.reserve(kLevels * kLevels * kLevels);
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b) {
                const auto level = [](int i) { return std::uint32_t(std::min(255, i * 16)); };
                cube.push_back(argb(255, level(r), level(g), level(b)));
            }
    std::vector<std::uint32_t> out(cube.size());
    cmsDoTransform(transform, cube.data(), out.data(), cmsUInt32Number(cube.size()));
    for (std::size_t i = 0; i < cube.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = int(cube[i] >> shift & 0xFF), b = int(out[i] >> shift & 0xFF);
            if (std::abs(a - b) > 1)
                return false;
        }
    return true;
}

std::shared_ptr<const Entry> makeEntry(std::span<const std::uint8_t> icc, Input input)
{
    auto entry = std::make_shared<Entry>();
    entry->icc.assign(icc.begin(), icc.end());
    entry->input = input;
    Profile source(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
    Profile srgb(cmsCreate_sRGBProfile());
    if (!source || !srgb)
        return entry;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
    if (space == cmsSigGrayData && input == Input::Bgra) {
        cmsHTRANSFORM grey =
            cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (!grey)
            return entry;
        std::array<std::uint8_t, 256> levels{};
        for (int i = 0; i < 256; ++i)
            levels[std::size_t(i)] = std::uint8_t(i);
        cmsDoTransform(grey, levels.data(), entry->greyToBgra.data(), 256);
        cmsDeleteTransform(grey);
        for (auto& word : entry->greyToBgra)
            word &= 0x00FFFFFFu;
        entry->kind = ProfileKind::Grey;
        return entry;
    }
    const bool cmykWanted = input != Input::Bgra;
    if (space != (cmykWanted ? cmsSigCmykData : cmsSigRgbData)) {
        // Asked for RGB pixels, a CMYK profile says so (the decoder handles it).
        if (space == cmsSigCmykData)
            entry->kind = ProfileKind::Cmyk;
        return entry;
    }
    entry->transform = cmsCreateTransform(source.get(), formatOf(input), srgb.get(), TYPE_BGRA_8,
                                          INTENT_PERCEPTUAL, cmykWanted ? cmsFLAGS_NOCACHE : flags);
    if (!entry->transform)
        return entry;
    if (cmykWanted) {
        entry->kind = ProfileKind::Cmyk;
    } else if (isNearIdentity(entry->transform)) {
        entry->kind = ProfileKind::Srgb;
        cmsDeleteTransform(entry->transform);
        entry->transform = nullptr;
    } else {
        entry->kind = ProfileKind::Rgb;
    }
    return entry;
}

// The cached entry of a profile and layout, made on first use.
std::shared_ptr<const Entry> entryFor(std::span<const std::uint8_t> icc, Input input)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
        const Entry& e = **it;
        if (e.input == input && e.icc.size() == icc.size() && std::memcmp(e.icc.data(), icc.data(), icc.size()) == 0) {
            auto found = *it;
            g_entries.erase(it);
            g_entries.push_back(found);
            return found;
        }
    }
    // Made under the lock: pictures loading at once with the same new profile
    // share one transform instead of each making its own.
    auto made = makeEntry(icc, input);
    if (g_entries.size() >= kCachedProfiles)
        g_entries.erase(g_entries.begin());  // a thread still using it keeps its own reference
    g_entries.push_back(made);
    return made;
}

}  // namespace

ProfileKind profileKind(std::span<const std::uint8_t> icc)
{
    if (icc.empty())
        return ProfileKind::Unusable;
    const auto entry = entryFor(icc, Input::Bgra);
    return entry->kind;
}

Status convertToSrgb(Bitmap& bitmap, std::span<const std::uint8_t> icc)
{
    if (icc.empty() || bitmap.empty())
        return {};
    std::shared_ptr<const Entry> entry;
    try {
        entry = entryFor(icc, Input::Bgra);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
    if (entry->kind == ProfileKind::Grey) {
        // A grey profile describes grey pixels only; on a colour picture it
        // is a writer's mistake and the colours are shown as stored.
        std::uint32_t* p = bitmap.data();
        const std::size_t n = bitmap.pixelCount();
        const auto grey = [](std::uint32_t c) { return redOf(c) == greenOf(c) && greenOf(c) == blueOf(c); };
        if (!std::all_of(p, p + n, grey))
            return {};
        for (std::size_t i = 0; i < n; ++i)
            p[i] = (p[i] & 0xFF000000u) | entry->greyToBgra[greenOf(p[i])];
        return {};
    }
    if (entry->kind != ProfileKind::Rgb)
        return {};
    // Row by row: a row's pixel count always fits the transform's counter.
    for (int y = 0; y < bitmap.height(); ++y)
        cmsDoTransform(entry->transform, bitmap.row(y), bitmap.row(y), cmsUInt32Number(bitmap.width()));
    return {};
}

Status cmykToSrgb(const std::uint8_t* cmyk, std::uint32_t* bgra, std::size_t pixelCount, bool inverted,
                  std::span<const std::uint8_t> icc)
{
    if (icc.empty())
        return Error::unsupported("no colour profile");
    std::shared_ptr<const Entry> entry;
    try {
        entry = entryFor(icc, inverted ? Input::CmykInverted : Input::Cmyk);
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
    if (entry->kind != ProfileKind::Cmyk || !entry->transform)
        return Error::unsupported("not a usable CMYK profile");
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    for (std::size_t done = 0; done < pixelCount; done += kChunk) {
        const std::size_t n = std::min(kChunk, pixelCount - done);
        cmsDoTransform(entry->transform, cmyk + 4 * done, bgra + done, cmsUInt32Number(n));
    }
    // TYPE_BGRA_8 output leaves the extra byte unwritten without COPY_ALPHA.
    for (std::size_t i = 0; i < pixelCount; ++i)
        bgra[i] |= 0xFF000000u;
    return {};
}

}  // namespace vantelo
