// Which handed-over profiles an encoder carries.
#include "imagefiles/codecs/profile_to_write.h"

#include <string>

#include "imagefiles/colour_profile.h"

namespace vantelo::codecs {
namespace {

// Decides whether the profile handed to an encoder can go into its file, testing presence, size
// and then colour model; the first failed test yields an empty span, with the reason recorded if a
// profile was there. The helper here returns null for a match.
const char* mismatch(ProfileKind kind, SampleModel samples)
{
    switch (kind) {
    case ProfileKind::Unusable: return "the colour profile is unreadable or for another colour space";
    case ProfileKind::Cmyk: return "a CMYK profile does not fit the result's colours";
    case ProfileKind::Grey: return samples == SampleModel::Grey ? nullptr : "a grey profile does not fit a colour result";
    case ProfileKind::Srgb:
    case ProfileKind::Rgb: return samples == SampleModel::Rgb ? nullptr : "an RGB profile does not fit a grey result";
    }
    return "the colour profile cannot be read";
}

}  // namespace

void profileLeftOut(const EncodeOptions& options, const char* why)
{
    if (options.leftOut)
        options.leftOut->profile = why;
}

std::span<const std::uint8_t> profileToWrite(const EncodeOptions& options, SampleModel samples, std::size_t maxBytes)
{
    // Having no profile is not a loss, so nothing is recorded.
    if (!options.metadata || options.metadata->icc.empty())
        return {};
    const std::span<const std::uint8_t> icc = options.metadata->icc;
    // Tested before the profile is examined, so an oversized one is reported as such even if
    // unreadable.
    if (icc.size() > maxBytes) {
        profileLeftOut(options, "the colour profile is larger than the format can hold");
        return {};
    }
    if (const char* why = mismatch(profileKind(icc), samples)) {
        profileLeftOut(options, why);
        return {};
    }
    return icc;
}

}  // namespace vantelo::codecs
