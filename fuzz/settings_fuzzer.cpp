// libFuzzer target for the text inputs of the settings store: an INI file and a
// message catalogue (.mo) built from the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "settings/catalogue.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/window_placement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/vantelo-fuzz-" + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vantelo::Settings settings = vantelo::startSettings();
    vantelo::loadSettings(path, settings);
    (void)vantelo::loadPlacement(path, 1920, 1080);
    if (auto catalogue = vantelo::Catalogue::fromBytes(
            std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size)))
        (void)catalogue->translate("변환 ");
    std::remove(path.c_str());
    return 0;
}
