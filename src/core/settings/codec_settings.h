// The codec settings, each declared once: its INI key, where the settings record
// and the encoder options keep it, its values and defaults, and how the command
// line sets it. Loading, the defaults, the encoder options and the converter's
// options are all made from this one list.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <variant>

#include "imagefiles/codec.h"
#include "settings/settings.h"

namespace vantelo {

/// How the command line sets a codec setting: a number in the setting's range,
/// a flag (a bool setting), or one of names (bits from shift on, 8 of them).
struct CodecOption {
    std::string_view name;                      ///< "--jpeg-quality"; empty: none
    std::string_view (*names)(int index) = nullptr;  ///< a choice's names by value
    int nameCount = 0;
    int shift = 0;
    std::string_view help = {};                 ///< "{0}" stands for the range
};

/// A stored value outside the setting's range goes to the encoder as it is
/// (the encoder has its own rule for it), unless the setting names a value or
/// another setting to take instead.
inline constexpr int kAsStored = -1;

struct CodecSetting {
    std::string_view iniKey;
    std::variant<int Settings::*, bool Settings::*> stored;
    std::variant<int EncodeOptions::*, bool EncodeOptions::*> encoded;
    int startValue = 0;  ///< the desktop program's first start, without any INI file
    int keyDefault = 0;  ///< an INI file without the key; the converter without one
    int lo = 0, hi = 1;  ///< the values the command line takes
    int otherwise = kAsStored;       ///< what a value outside lo..hi stands for
    std::string_view follows = {};   ///< or: the INI key of the setting whose value it takes
    std::array<CodecOption, 2> options = {};
};

/// Every codec setting, in the order the converter's help lists them.
std::span<const CodecSetting> codecSettings();

/// The setting of an INI key; null when the key is not a codec setting.
const CodecSetting* codecSetting(std::string_view iniKey);

/// Sets the record's codec settings to their start values (first) or key defaults.
void setCodecStartValues(Settings& settings);
void setCodecKeyDefaults(Settings& settings);

/// The options the encoders get from the settings (a value outside its range
/// replaced as its setting says).
EncodeOptions encodeOptionsFrom(const Settings& settings);

/// A value the command line gave to a setting's option: a number, a flag's
/// 1, or a choice's index (which replaces the option's bits of the setting).
void setFromOption(Settings& settings, const CodecSetting& setting, const CodecOption& option, int value);

}  // namespace vantelo
