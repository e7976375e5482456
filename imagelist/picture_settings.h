// The eight settings of a picture item: one value type, and one table that
// says of each its name, its kind, the values an edit may give it, how the
// property stream stores it and its key in JSON documents. The stream's
// property table, the text and JSON forms, the checks, the reload check, the
// unpacked folder and the window's and the page's forms all read this table,
// so a setting is added here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pixmend {

// Color: low byte red, then green, then blue; 0x80000000 + n is system colour n.
using Color = std::int32_t;

// The settings besides the name, which the item holds as a named item.
struct PictureSettings {
    std::int32_t patternWidth = 0;
    std::int32_t patternHeight = 0;
    std::int32_t skipWidth = 0;
    std::int32_t skipHeight = 0;
    bool systemMemory = false;
    bool transparent = true;
    Color transparentColor = 0;

    bool operator==(const PictureSettings&) const = default;
};

// How a setting's value reads and is written as text, and what it holds.
enum class SettingKind {
    Text,       // any text: its stored bytes
    Integer,    // a decimal integer inside the setting's range ("-" allowed, "+" not)
    Switch,     // true or false, case-insensitive
    Color,      // a colour: an identifier of the colour table, #RRGGBB or an integer
    Identifier, // a word, other than the reserved true, false, nil and Null
    Other,      // a value of any other kind, kept as read: shown, never set
};

struct IntegerRange {
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
};
inline constexpr IntegerRange kInt32Range{std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()};
inline constexpr IntegerRange kInt64Range{std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};

// The eight, in the order of the table (the order info and the forms show).
enum class PictureSetting {
    Name,
    PatternWidth,
    PatternHeight,
    SkipWidth,
    SkipHeight,
    SystemMemory,
    Transparent,
    TransparentColor,
};

inline constexpr std::size_t kPictureSettingCount =
    static_cast<std::size_t>(PictureSetting::TransparentColor) + 1;
inline constexpr auto kPictureSettings = [] {
    std::array<PictureSetting, kPictureSettingCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<PictureSetting>(i);
    return all;
}();

// The stream's default marker for a setting written whatever its value.
inline constexpr std::int32_t kAlwaysStored = std::numeric_limits<std::int32_t>::min();

// What one of the eight is.
struct SettingRule {
    // The property name DXG files store it under (file data), also the name
    // set and the forms take.
    std::string_view name;
    // Its key in the info document and in pictures.json.
    std::string_view jsonKey;
    SettingKind kind = SettingKind::Text;
    // For integers: the values an edit may give it (files may hold others).
    IntegerRange range;
    // Its place among the item's stored properties, and the value not
    // written because readers assume it (kAlwaysStored: none).
    int streamIndex = 0;
    std::int32_t streamDefault = kAlwaysStored;
    // Where the value type holds it; the name is held by the item itself.
    std::int32_t PictureSettings::*integer = nullptr; // Integer, Color
    bool PictureSettings::*on = nullptr;              // Switch
};

const SettingRule& settingRule(PictureSetting setting);
// The property name, as DXG files store it.
std::string_view settingName(PictureSetting setting);
// The setting with that property name, compared case-insensitively over ASCII.
std::optional<PictureSetting> findSetting(std::string_view name);

} // namespace pixmend
