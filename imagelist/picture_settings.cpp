#include "imagelist/picture_settings.h"

#include "base/text.h"

namespace pixmend {

namespace {

using Kind = SettingKind;
using Values = PictureSettings;

// A negative cell or gap size cuts no picture into cells: files may hold one,
// but no edit sets it.
constexpr IntegerRange kSizeRange{0, std::numeric_limits<std::int32_t>::max()};

// The shapes of setting there are, for the table below.
constexpr SettingRule textSetting(std::string_view name, std::string_view jsonKey,
                                  int streamIndex) {
    SettingRule rule;
    rule.name = name;
    rule.jsonKey = jsonKey;
    rule.kind = Kind::Text;
    rule.streamIndex = streamIndex;
    return rule;
}
constexpr SettingRule sizeSetting(std::string_view name, int streamIndex,
                                  std::int32_t streamDefault, std::int32_t Values::*field) {
    SettingRule rule;
    rule.name = name;
    rule.jsonKey = name;
    rule.kind = Kind::Integer;
    rule.range = kSizeRange;
    rule.streamIndex = streamIndex;
    rule.streamDefault = streamDefault;
    rule.integer = field;
    return rule;
}
constexpr SettingRule switchSetting(std::string_view name, int streamIndex, bool Values::*field) {
    SettingRule rule;
    rule.name = name;
    rule.jsonKey = name;
    rule.kind = Kind::Switch;
    rule.streamIndex = streamIndex;
    rule.on = field;
    return rule;
}
constexpr SettingRule colorSetting(std::string_view name, int streamIndex, Color Values::*field) {
    SettingRule rule;
    rule.name = name;
    rule.jsonKey = name;
    rule.kind = Kind::Color;
    rule.streamIndex = streamIndex;
    rule.integer = field;
    return rule;
}

// In the order of PictureSetting. The stream indexes are the places of the
// stored properties: the name is the named item's (0), the picture's is 3.
// The name goes under the documents' own lower-case key.
constexpr SettingRule kSettingTable[] = {
    textSetting("Name", "name", 0),
    sizeSetting("PatternWidth", 2, kAlwaysStored, &Values::patternWidth),
    sizeSetting("PatternHeight", 1, kAlwaysStored, &Values::patternHeight),
    sizeSetting("SkipWidth", 5, 0, &Values::skipWidth),
    sizeSetting("SkipHeight", 4, 0, &Values::skipHeight),
    switchSetting("SystemMemory", 6, &Values::systemMemory),
    switchSetting("Transparent", 7, &Values::transparent),
    colorSetting("TransparentColor", 8, &Values::transparentColor),
};
static_assert(std::size(kSettingTable) == kPictureSettingCount);

} // namespace

const SettingRule& settingRule(PictureSetting setting) {
    return kSettingTable[static_cast<std::size_t>(setting)];
}

std::string_view settingName(PictureSetting setting) {
    return settingRule(setting).name;
}

std::optional<PictureSetting> findSetting(std::string_view name) {
    for (PictureSetting setting : kPictureSettings)
        if (sameTextAscii(settingName(setting), name))
            return setting;
    return std::nullopt;
}

} // namespace pixmend
