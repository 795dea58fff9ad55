// RegionResampler: one resample of a fixed-size source, worked out a
// rectangle at a time through the fixed-point or the float path.
#include "ops/resample.h"
#include "ops/resample_internal.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace vantelo {

using namespace resample_internal;
using namespace resample_weights;

// What create works out once and the other methods only read. The tables and filters stay empty
// when keeps is true, so a method has to test keeps before using them.
struct RegionResampler::State {
    int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
    bool keeps = false;  // the source's own size with an interpolating kernel: a copy
    AxisWeights ax, ay;
    // Whether fixedFilters can be used at all; a single call may still fall back to floatFilters
    // when the source is not opaque.
    bool fixed = false;
    FixedFilters fixedFilters;
    FloatFilters floatFilters;
};

RegionResampler::RegionResampler(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// The moves and the destructor are defined here, where State is complete, because std::unique_ptr
// needs that to delete it. A moved-from resampler holds a null state and may only be assigned to
// or destroyed.
RegionResampler::RegionResampler(RegionResampler&&) noexcept = default;
RegionResampler& RegionResampler::operator=(RegionResampler&&) noexcept = default;
RegionResampler::~RegionResampler() = default;

Result<RegionResampler> RegionResampler::create(int sourceWidth, int sourceHeight, int width, int height, int kind)
{
    if (!Bitmap::sizeAllowed(sourceWidth, sourceHeight) || !Bitmap::sizeAllowed(width, height))
        return Error::invalidArgument("cannot resample " + std::to_string(sourceWidth) + "x" +
                                      std::to_string(sourceHeight) + " to " + std::to_string(width) + "x" +
                                      std::to_string(height));
    try {
        auto state = std::make_unique<State>();
        state->sourceWidth = sourceWidth;
        state->sourceHeight = sourceHeight;
        state->width = width;
        state->height = height;
        // The spline kind goes through the filters even at the source's own size, while an unknown
        // kind becomes None in knownKind and is copied.
        state->keeps = width == sourceWidth && height == sourceHeight && knownKind(kind) != kResampleSpline;
        if (!state->keeps) {
            state->ax = axisWeights(sourceWidth, width, kind);
            state->ay = axisWeights(sourceHeight, height, kind);
            state->fixed = resample_internal::fixedFilters(state->ax, state->ay, sourceWidth, state->fixedFilters);
            // Built even when fixed is true, since resample turns to it whenever the fixed-point
            // path does not finish.
            state->floatFilters = resample_internal::floatFilters(state->ax, sourceWidth);
        }
        return RegionResampler(std::move(state));
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

int RegionResampler::width() const { return m_state->width; }
int RegionResampler::height() const { return m_state->height; }

namespace {

// The destination pixels along one axis whose taps meet source [lo, hi).
std::pair<int, int> axisReach(const AxisWeights& a, int lo, int hi)
{
    int first = -1, last = -1;
    for (int d = 0; d < int(a.first.size()); ++d) {
        const int from = a.first[std::size_t(d)], to = from + a.count[std::size_t(d)];
        // Both ranges are half-open, so touching ends do not count: taps [3, 7) meet source [6, 9)
        // because 3 < 9 and 7 > 6, but taps [3, 6) do not.
        if (from < hi && to > lo) {
            if (first < 0)
                first = d;
            last = d;
        }
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
}

// The source pixels along one axis that destination [lo, hi) reads.
std::pair<int, int> axisSource(const AxisWeights& a, int lo, int hi)
{
    // The sentinels never get out: an empty range returns {0, 0} below. The caller must clip lo
    // and hi to the destination first, since they index the tables unchecked.
    int from = INT_MAX, to = INT_MIN;
    for (int d = lo; d < hi; ++d) {
        from = std::min(from, a.first[std::size_t(d)]);
        to = std::max(to, a.first[std::size_t(d)] + a.count[std::size_t(d)]);
    }
    return lo < hi ? std::pair{from, to} : std::pair{0, 0};
}

// Clamps each edge by itself, so a rectangle wholly outside collapses to an empty one: columns 120
// to 130 against width 100 become 100 to 100.
PixelRect clipped(const PixelRect& r, int width, int height)
{
    return {std::clamp(r.left, 0, width), std::clamp(r.top, 0, height), std::clamp(r.right, 0, width),
            std::clamp(r.bottom, 0, height)};
}

}  // namespace

// Finds the destination pixels that depend on sourceRect, and so need working out again when it
// changes. An axis with no match yields {0, 0}, which makes the whole rectangle empty.
PixelRect RegionResampler::reach(const PixelRect& sourceRect) const
{
    const State& s = *m_state;
    const PixelRect r = clipped(sourceRect, s.sourceWidth, s.sourceHeight);
    if (r.empty())
        return {};
    if (s.keeps)
        return r;
    const auto [x0, x1] = axisReach(s.ax, r.left, r.right);
    const auto [y0, y1] = axisReach(s.ay, r.top, r.bottom);
    return {x0, y0, x1, y1};
}

// The opposite question to reach: which source pixels carry weight in rect. The float path still
// premultiplies whole source rows, so it reads memory outside this rectangle without letting it
// affect the result.
PixelRect RegionResampler::sourceOf(const PixelRect& rect) const
{
    const State& s = *m_state;
    const PixelRect r = clipped(rect, s.width, s.height);
    if (r.empty())
        return {};
    if (s.keeps)
        return r;
    const auto [x0, x1] = axisSource(s.ax, r.left, r.right);
    const auto [y0, y1] = axisSource(s.ay, r.top, r.bottom);
    return {x0, y0, x1, y1};
}

Status RegionResampler::resample(const Bitmap& source, const PixelRect& rect, Bitmap& target, int left, int top) const
{
    const State& s = *m_state;
    if (source.width() != s.sourceWidth || source.height() != s.sourceHeight)
        return Error::invalidArgument("the source is not the size the resampler was made for");
    if (rect.empty())
        return Status::success();
    // left and top say where the destination's origin falls in target and may be negative: left
    // -100 puts rect columns 100 to 200 at target columns 0 to 100. The sums are 64-bit so that
    // they cannot overflow before the check.
    const std::int64_t right = std::int64_t(left) + rect.right, bottom = std::int64_t(top) + rect.bottom;
    if (rect != clipped(rect, s.width, s.height) || std::int64_t(left) + rect.left < 0 ||
        std::int64_t(top) + rect.top < 0 || right > target.width() || bottom > target.height())
        return Error::invalidArgument("the rectangle lies outside the picture");
    try {
        if (s.keeps) {
            for (int y = rect.top; y < rect.bottom; ++y)
                std::copy_n(source.row(y) + rect.left, rect.width(), target.row(top + y) + left + rect.left);
            return Status::success();
        }
        if (s.fixed) {
            Result<Bitmap> unused = notYetResampled();
            // Any outcome but Done drops through to the float path. The fixed-point path may have
            // written part of rect by then, which does no harm because floatRegion writes all of
            // it again.
            if (fixedRegion(source, s.fixedFilters, rect, target, left, top, true, unused) == FastOutcome::Done)
                return Status::success();
        }
        floatRegion(source, s.ay, s.floatFilters, rect, target, left, top);
        return Status::success();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace vantelo
