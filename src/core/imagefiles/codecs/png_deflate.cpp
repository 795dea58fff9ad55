// Filtered PNG rows deflated in stripes on every idle core, joined into one
// zlib stream the way pigz joins its blocks: every stripe but the last ends
// byte-aligned on an empty stored block, the last one ends the stream, and the
// Adler-32 sums of the stripes are combined into the stream's trailer.
#include "imagefiles/codecs/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vantelo::codecs {

void filterPngRow(int type, const std::uint8_t* row, const std::uint8_t* prev, std::size_t rowBytes, int pixelBytes,
                  std::uint8_t* out)
{
    const std::size_t n = rowBytes, bpp = std::size_t(pixelBytes);
    const std::size_t lead = std::min(bpp, n);
    out[0] = std::uint8_t(type);
    std::uint8_t* r = out + 1;
    if (!prev && (type == 2 || type == 4))
        type = type == 2 ? 0 : 1;  // above the first row every byte is zero
    switch (type) {
    case 0:
        std::memcpy(r, row, n);
        break;
    case 1:
        std::memcpy(r, row, lead);
        for (std::size_t i = bpp; i < n; ++i)
            r[i] = std::uint8_t(row[i] - row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            r[i] = std::uint8_t(row[i] - prev[i]);
        break;
    case 3:
        if (!prev) {
            for (std::size_t i = 0; i < lead; ++i)
                r[i] = row[i];
            for (std::size_t i = bpp; i < n; ++i)
                r[i] = std::uint8_t(row[i] - (row[i - bpp] >> 1));
        } else {
            for (std::size_t i = 0; i < lead; ++i)
                r[i] = std::uint8_t(row[i] - (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i)
                r[i] = std::uint8_t(row[i] - ((unsigned(row[i - bpp]) + prev[i]) >> 1));
        }
        break;
    default:
        for (std::size_t i = 0; i < lead; ++i)
            r[i] = std::uint8_t(row[i] - prev[i]);
        for (std::size_t i = bpp; i < n; ++i) {
            const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int p = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            r[i] = std::uint8_t(row[i] - p);
        }
        break;
    }
}

namespace {

// The residuals' sum of magnitudes (bytes taken as signed): the usual measure
// of how well a filtered row will compress.
std::uint64_t residualCost(const std::uint8_t* r, std::size_t n)
{
    std::uint32_t sum = 0;
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i < n) {
        // Chunks small enough that the 32-bit sum cannot overflow.
        const std::size_t end = std::min(n, i + (std::size_t(1) << 20));
        sum = 0;
        for (; i < end; ++i) {
            const std::uint8_t v = r[i];
            sum += v < 128 ? v : 256u - v;
        }
        total += sum;
    }
    return total;
}

// Filters consecutive rows of the picture, each with the filter whose residuals
// are smallest (or None everywhere).
class RowFilter {
public:
    explicit RowFilter(const PngRowSource& source) : m_source(source), m_n(source.rowBytes)
    {
        m_raw[0].resize(m_n);
        m_raw[1].resize(m_n);
        for (auto& c : m_candidates)
            c.resize(m_n + 1);
    }

    // Filters row y into out (rowBytes + 1 bytes). Rows come in order; a jump
    // reads the row above again.
    void filter(int y, std::uint8_t* out)
    {
        std::uint8_t* cur = m_raw[m_current].data();
        std::uint8_t* prev = m_raw[m_current ^ 1].data();
        if (y > 0 && m_last != y - 1 && m_source.filtered)
            m_source.readRow(y - 1, prev);
        m_source.readRow(y, cur);
        const std::uint8_t* above = y > 0 ? prev : nullptr;
        if (!m_source.filtered) {
            filterPngRow(0, cur, nullptr, m_n, m_source.pixelBytes, out);
        } else {
            int best = -1;
            std::uint64_t bestCost = 0;
            for (int type = 0; type < 5; ++type) {
                std::uint8_t* candidate = m_candidates[type].data();
                filterPngRow(type, cur, above, m_n, m_source.pixelBytes, candidate);
                const std::uint64_t cost = residualCost(candidate + 1, m_n);
                if (best < 0 || cost < bestCost)
                    best = type, bestCost = cost;
            }
            std::memcpy(out, m_candidates[best].data(), m_n + 1);
        }
        m_last = y;
        m_current ^= 1;
    }

private:
    const PngRowSource& m_source;
    std::size_t m_n;
    std::vector<std::uint8_t> m_raw[2];
    std::vector<std::uint8_t> m_candidates[5];
    int m_current = 0;
    int m_last = -2;
};

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kStripeBytes = std::size_t(512) << 10;

// One stripe's raw deflate data: ends byte-aligned with the stream still open
// unless it is the last.
class StripeDeflater {
public:
    virtual ~StripeDeflater() = default;
    virtual bool deflate(const std::uint8_t* dictionary, std::size_t dictionaryBytes, const std::uint8_t* data,
                         std::size_t bytes, bool last, std::vector<std::uint8_t>& out) = 0;
    // Whether the previous stripe's last 32 KB help this one.
    virtual bool usesDictionary() const = 0;
};

class ZlibDeflater final : public StripeDeflater {
public:
    explicit ZlibDeflater(int level)
    {
        m_ok = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ZlibDeflater() override
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    bool usesDictionary() const override { return true; }
    bool deflate(const std::uint8_t* dictionary, std::size_t dictionaryBytes, const std::uint8_t* data,
                 std::size_t bytes, bool last, std::vector<std::uint8_t>& out) override
    {
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            return false;
        if (dictionaryBytes > 0 && deflateSetDictionary(&m_stream, dictionary, uInt(dictionaryBytes)) != Z_OK)
            return false;
        out.resize(deflateBound(&m_stream, uLong(bytes)) + 16);
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(bytes);
        m_stream.next_out = out.data();
        m_stream.avail_out = uInt(out.size());
        const int status = ::deflate(&m_stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status != (last ? Z_STREAM_END : Z_OK) || m_stream.avail_in != 0)
            return false;
        // Cut the unused tail (erase, not resize: the compiler cannot see that
        // the size only shrinks and warns about a huge fill).
        out.erase(out.end() - std::ptrdiff_t(m_stream.avail_out), out.end());
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

// libdeflate compresses a whole buffer and always marks its last block final.
// For a stripe that is not the last, the final block is found by inflating the
// stripe (zlib stops at each block boundary), its BFINAL bit cleared, and an
// empty stored block appended to end on a byte boundary.
class LibdeflateDeflater final : public StripeDeflater {
public:
    explicit LibdeflateDeflater(int level) : m_compressor(libdeflate_alloc_compressor(level))
    {
        m_inflateOk = inflateInit2(&m_inflate, -15) == Z_OK;
    }
    ~LibdeflateDeflater() override
    {
        if (m_compressor)
            libdeflate_free_compressor(m_compressor);
        if (m_inflateOk)
            inflateEnd(&m_inflate);
    }
    bool usesDictionary() const override { return false; }
    bool deflate(const std::uint8_t*, std::size_t, const std::uint8_t* data, std::size_t bytes, bool last,
                 std::vector<std::uint8_t>& out) override
    {
        if (!m_compressor || !m_inflateOk)
            return false;
        out.resize(libdeflate_deflate_compress_bound(m_compressor, bytes) + 8);
        const std::size_t size = libdeflate_deflate_compress(m_compressor, data, bytes, out.data(), out.size());
        if (size == 0)
            return false;
        out.resize(size);
        return last || reopen(out, bytes);
    }

private:
    bool reopen(std::vector<std::uint8_t>& stream, std::size_t expected)
    {
        if (inflateReset(&m_inflate) != Z_OK)
            return false;
        m_window.resize(256 * 1024);
        m_inflate.next_in = stream.data();
        m_inflate.avail_in = uInt(stream.size());
        std::uint64_t finalBlock = 0;  // the first block starts the stripe
        std::uint64_t end = 0;
        for (;;) {
            m_inflate.next_out = m_window.data();
            m_inflate.avail_out = uInt(m_window.size());
            const int status = inflate(&m_inflate, Z_BLOCK);
            if (status == Z_STREAM_END)
                break;
            if (status != Z_OK)
                return false;
            // At a block boundary the next block's header is the next bit; after
            // the final block, the next bit is where the stream ends (inflate
            // then skips to a byte boundary before it reports the end).
            if (m_inflate.data_type & 128) {
                const std::uint64_t bit = (stream.size() - m_inflate.avail_in) * 8 - std::uint64_t(m_inflate.data_type & 7);
                if (m_inflate.data_type & 64)
                    end = bit;
                else
                    finalBlock = bit;
            }
        }
        if (m_inflate.avail_in != 0 || end == 0 || m_inflate.total_out != expected)
            return false;
        const std::size_t consumed = std::size_t((end + 7) / 8);
        const int unused = int(consumed * 8 - end);
        stream[finalBlock >> 3] &= std::uint8_t(~(1u << (finalBlock & 7)));
        // The empty stored block: three zero header bits, padding, 00 00 FF FF.
        stream.resize(consumed);
        if (unused > 0)
            stream.back() &= std::uint8_t(0xFF >> unused);
        if (unused < 3)
            stream.push_back(0);
        for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF})
            stream.push_back(b);
        return true;
    }

    libdeflate_compressor* m_compressor;
    z_stream m_inflate{};
    bool m_inflateOk = false;
    std::vector<std::uint8_t> m_window;
};

// The deflater for a level. libdeflate compresses photographs about twice as
// fast as zlib at the same level, into slightly smaller files; zlib stores.
std::unique_ptr<StripeDeflater> makeDeflater(int level)
{
    if (level == 0)
        return std::make_unique<ZlibDeflater>(0);
    return std::make_unique<LibdeflateDeflater>(level);
}

// Threads of this process busy compressing PNG stripes: a picture takes
// helpers only for cores nobody else is compressing on, so files saved in
// parallel keep one thread each.
std::atomic<int> g_busyThreads{0};

struct BusyMark {
    BusyMark() { ++g_busyThreads; }
    ~BusyMark() { --g_busyThreads; }
};

struct Stripe {
    std::vector<std::uint8_t> compressed;
    std::uint32_t adler = 1;
    std::size_t bytes = 0;
    bool done = false;
    bool failed = false;
};

class StripeRun {
public:
    StripeRun(const PngRowSource& source, int level) : m_source(source), m_level(level)
    {
        const std::size_t filteredRow = source.rowBytes + 1;
        // Stripes of about 512 KB of filtered rows: large enough that joining
        // costs nothing measurable (a few hundred bytes a stripe), small enough
        // to keep memory flat beside a big picture's bitmap.
        m_rowsPerStripe = int(std::clamp<std::size_t>(kStripeBytes / filteredRow, 1, std::size_t(source.height)));
        m_stripeCount = (source.height + m_rowsPerStripe - 1) / m_rowsPerStripe;
        m_stripes.resize(std::size_t(m_stripeCount));
    }

    Status run(const std::function<bool(const std::uint8_t*, std::size_t)>& writeIdat)
    {
        const BusyMark mark;
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        const int helpers = std::clamp(cores - g_busyThreads.load(), 0, std::min(m_stripeCount - 1, cores - 1));
        m_window = std::size_t(helpers) + 1;
        std::vector<std::thread> threads;
        try {
            for (int i = 0; i < helpers; ++i)
                threads.emplace_back([this, cores] {
                    const BusyMark busy;
                    try {
                        Worker worker(*this);
                        // A helper leaves the rest to the writer's thread when
                        // another save wants its core.
                        while (g_busyThreads.load() <= cores && worker.step(true)) {
                        }
                    } catch (...) {
                        // Nothing may leave the thread: a helper that fails
                        // just stops.
                    }
                });
        } catch (...) {
            // Fewer helpers (or none): the calling thread does the rest.
        }

        // The calling thread compresses too, and writes every finished stripe in order.
        Status status;
        try {
            Worker worker(*this);
            std::uint32_t adler = 1;
            // The zlib header: deflate with a 32 KB window, the level class zlib would give.
            const std::uint8_t flags = m_level < 2 ? 0x01 : m_level < 6 ? 0x5E : m_level == 6 ? 0x9C : 0xDA;
            std::vector<std::uint8_t> header = {0x78, flags};
            for (int k = 0; k < m_stripeCount && status; ++k) {
                while (!stripeDone(k)) {
                    if (!worker.step(false)) {
                        std::unique_lock lock(m_mutex);
                        m_changed.wait(lock, [&] { return m_stripes[std::size_t(k)].done; });
                    }
                }
                Stripe taken;
                {
                    std::lock_guard lock(m_mutex);
                    taken = std::move(m_stripes[std::size_t(k)]);
                    m_written = k + 1;
                }
                m_changed.notify_all();
                if (taken.failed) {
                    status = Error{"PNG encoder: compression failed", ErrorKind::Failed};
                    break;
                }
                adler = k == 0 ? taken.adler : std::uint32_t(adler32_combine(adler, taken.adler, z_off_t(taken.bytes)));
                if (k + 1 == m_stripeCount)
                    for (int shift = 24; shift >= 0; shift -= 8)
                        taken.compressed.push_back(std::uint8_t(adler >> shift));
                if (k == 0)
                    taken.compressed.insert(taken.compressed.begin(), header.begin(), header.end());
                if (!writeIdat(taken.compressed.data(), taken.compressed.size()))
                    status = Error::io("PNG encoder: cannot write the file");
            }
        } catch (const std::bad_alloc&) {
            status = Error::outOfMemory("PNG encoder: out of memory");
        }
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        for (auto& t : threads)
            t.join();
        return status;
    }

private:
    bool stripeDone(int k)
    {
        std::lock_guard lock(m_mutex);
        return m_stripes[std::size_t(k)].done;
    }

    class Worker {
    public:
        explicit Worker(StripeRun& run) : m_run(run), m_filter(run.m_source), m_deflater(makeDeflater(run.m_level)) {}

        // Claims and compresses one stripe; false when none is left to claim.
        // While too many stripes wait for writing, waits for the writer (or,
        // on the writer's own thread, returns false).
        bool step(bool wait)
        {
            int k;
            {
                std::unique_lock lock(m_run.m_mutex);
                auto canClaim = [&] { return std::size_t(m_run.m_next - m_run.m_written) < m_run.m_window; };
                auto finished = [&] { return m_run.m_abandoned || m_run.m_next >= m_run.m_stripeCount; };
                if (wait)
                    m_run.m_changed.wait(lock, [&] { return finished() || canClaim(); });
                if (finished() || !canClaim())
                    return false;
                k = m_run.m_next++;
            }
            Stripe stripe;
            try {
                compress(k, stripe);
            } catch (const std::bad_alloc&) {
                stripe.failed = true;
            }
            {
                std::lock_guard lock(m_run.m_mutex);
                stripe.done = true;
                m_run.m_stripes[std::size_t(k)] = std::move(stripe);
            }
            m_run.m_changed.notify_all();
            return true;
        }

    private:
        void compress(int k, Stripe& stripe)
        {
            const PngRowSource& source = m_run.m_source;
            const std::size_t filteredRow = source.rowBytes + 1;
            const int y0 = k * m_run.m_rowsPerStripe;
            const int y1 = std::min(source.height, y0 + m_run.m_rowsPerStripe);
            const bool last = y1 == source.height;
            // The previous stripe's last 32 KB, filtered again, prime the window.
            int d0 = y0;
            if (y0 > 0 && m_deflater->usesDictionary())
                d0 = std::max(0, y0 - int((kWindow + filteredRow - 1) / filteredRow));
            m_buffer.resize(std::size_t(y1 - d0) * filteredRow);
            for (int y = d0; y < y1; ++y)
                m_filter.filter(y, m_buffer.data() + std::size_t(y - d0) * filteredRow);
            const std::size_t dictionaryEnd = std::size_t(y0 - d0) * filteredRow;
            const std::size_t dictionaryBytes = std::min(kWindow, dictionaryEnd);
            const std::uint8_t* data = m_buffer.data() + dictionaryEnd;
            stripe.bytes = m_buffer.size() - dictionaryEnd;
            stripe.adler = std::uint32_t(adler32_z(1, data, stripe.bytes));
            stripe.failed = !m_deflater->deflate(data - dictionaryBytes, dictionaryBytes, data, stripe.bytes, last,
                                                 stripe.compressed);
        }

        StripeRun& m_run;
        RowFilter m_filter;
        std::unique_ptr<StripeDeflater> m_deflater;
        std::vector<std::uint8_t> m_buffer;
    };

    const PngRowSource& m_source;
    int m_level;
    int m_rowsPerStripe = 1;
    int m_stripeCount = 0;
    std::vector<Stripe> m_stripes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;     // the next stripe to claim
    int m_written = 0;  // stripes handed to the writer
    std::size_t m_window = 1;  // stripes claimed but not yet written, at most
    bool m_abandoned = false;
};

}  // namespace

Status deflatePngRows(const PngRowSource& source, int level,
                      const std::function<bool(const std::uint8_t*, std::size_t)>& writeIdat)
{
    if (source.height <= 0 || source.rowBytes == 0)
        return Error{"PNG encoder: empty picture", ErrorKind::NoImageData};
    StripeRun run(source, std::clamp(level, 0, 9));
    return run.run(writeIdat);
}

}  // namespace vantelo::codecs
