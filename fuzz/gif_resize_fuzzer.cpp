// libFuzzer target for the frame-wise GIF resize: any GIF the frame model reads
// must resize to 50 % (or fail cleanly) and give a GIF that reads back. Screens
// of every size go in; the work allowance is smaller than a real run's, so a
// huge screen meets the same work check, only sooner.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/animated_gif_resize.h"
#include "convert/job_runner.h"
#include "imagefiles/gif_animation.h"

namespace {

class QuietSink : public vantelo::JobSink {
public:
    void addmsg(const std::string&, vantelo::LogKind) override {}
};

const std::string& folder()
{
    static const std::string path = [] {
        char name[] = "/tmp/vantelo-gif-resize-fuzz-XXXXXX";
        return std::string(::mkdtemp(name) ? name : "/tmp");
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    vantelo::GifResizeSource gif;
    gif.bytes.assign(data, data + size);
    auto animation = vantelo::readGifAnimation(gif.bytes);
    if (!animation)
        return 0;
    // Frames of their own are held to a megapixel: decoding them is what
    // costs, and the decoder has its own target.
    for (const vantelo::GifFrame& frame : animation->frames)
        if (std::size_t(frame.width) * std::size_t(frame.height) > (1u << 20))
            return 0;
    gif.animation = animation.take();
    const std::string target = folder() + "/out.gif";
    std::remove(target.c_str());

    vantelo::ConversionJob job;
    job.pauses = false;
    job.resize.percent = 5000;
    job.resize.gifTransparentBlank = data[size - 1] & 1;
    job.resize.gifUseBackground = data[size - 1] & 2;
    QuietSink sink;
    vantelo::ConversionWorker worker(job, sink);
    vantelo::GifWorkAllowance allowance;
    allowance.base = std::uint64_t(1) << 22;
    if (vantelo::resizeGifAnimation(job, gif, target, worker, sink, allowance)) {
        std::FILE* in = std::fopen(target.c_str(), "rb");
        if (!in)
            std::abort();
        std::string bytes;
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.append(buffer, n);
        std::fclose(in);
        auto back = vantelo::readGifAnimation(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!back)
            std::abort();
    }
    return 0;
}
