// The codec settings' declarations: defaults that agree with the encoders', and
// command-line options that change their own setting alone.
#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

#include "settings/codec_settings.h"
#include "settings/settings_file.h"

namespace vantelo {
namespace {

int encodedValue(const EncodeOptions& options, const CodecSetting& setting)
{
    return std::visit([&](auto member) { return int(options.*member); }, setting.encoded);
}

int storedValue(const Settings& settings, const CodecSetting& setting)
{
    return std::visit([&](auto member) { return int(settings.*member); }, setting.stored);
}

// The converter without a settings file encodes as the encoders do by default.
TEST(CodecSettings, ConverterDefaultsAreTheEncoderDefaults)
{
    const EncodeOptions fromSettings = encodeOptionsFrom(keyDefaults());
    const EncodeOptions encoderDefaults;
    for (const CodecSetting& setting : codecSettings())
        EXPECT_EQ(encodedValue(fromSettings, setting), encodedValue(encoderDefaults, setting)) << setting.iniKey;
}

TEST(CodecSettings, EachOptionSetsItsOwnSetting)
{
    struct Case {
        std::string_view option;
        int value;
        std::string_view key;
        int before, after;
    };
    const Case cases[] = {
        {"--jpeg-quality", 55, "JPEGQ", 80, 55},
        {"--png-level", 9, "PNGLVL", 5, 9},
        {"--tiff-compression", 3, "TIFFC", 1, 3},
        // A GIF choice replaces its half of the code; bits above both halves go.
        {"--gif-dither", 2, "GIFDI", 0x10705, 0x0702},
        {"--gif-reduction", 9, "GIFDI", 0x0702, 0x0902},
        {"--j2k-lossless", 1, "J2KLOSSLESS", 0, 1},
        {"--avif-quality", 30, "AVIFQUALITY", 0, 30},
    };
    for (const Case& c : cases) {
        const CodecSetting* setting = codecSetting(c.key);
        ASSERT_NE(setting, nullptr) << c.key;
        const CodecOption* option = nullptr;
        for (const CodecOption& o : setting->options)
            if (o.name == c.option)
                option = &o;
        ASSERT_NE(option, nullptr) << c.option;
        Settings settings = keyDefaults();
        std::visit([&](auto member) { settings.*member = std::remove_reference_t<decltype(settings.*member)>(c.before); }, setting->stored);
        const Settings untouched = settings;
        setFromOption(settings, *setting, *option, c.value);
        EXPECT_EQ(storedValue(settings, *setting), c.after) << c.option;
        std::visit([&](auto member) { settings.*member = untouched.*member; }, setting->stored);
        EXPECT_EQ(settings, untouched) << c.option << " changed another setting";
    }
}

}  // namespace
}  // namespace vantelo
