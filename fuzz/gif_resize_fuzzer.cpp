// libFuzzer target for the frame-wise GIF resize: any GIF the frame model reads
// must resize to 50 % (or fail cleanly) and give a GIF that reads back.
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
    // Logical screens above a megapixel only make the run slow.
    if (size < 10 || std::size_t(data[6] | data[7] << 8) * std::size_t(data[8] | data[9] << 8) > (1u << 20))
        return 0;
    const std::string source = folder() + "/in.gif", target = folder() + "/out.gif";
    std::FILE* f = std::fopen(source.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::remove(target.c_str());

    vantelo::ConversionJob job;
    job.pauses = false;
    job.resize.percent = 5000;
    job.resize.gifTransparentBlank = data[size - 1] & 1;
    job.resize.gifUseBackground = data[size - 1] & 2;
    QuietSink sink;
    vantelo::ConversionWorker worker(job, sink);
    if (vantelo::ResizeAnimatedGif(job, source, target, worker)) {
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
