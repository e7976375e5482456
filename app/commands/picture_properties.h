// What one picture item of an image list is, as people see and edit it: its
// eight settings with their text forms, and the facts of its picture. info
// prints this model, its JSON document is made from it, and edits parse their
// values with it, so every place shows and takes the same text.
#pragma once

#include "imagelist/picture_collection.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pixmend {

// The item's settings, by the property names DXG files store them under.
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

inline constexpr std::array<PictureSetting, 8> kPictureSettings = {
    PictureSetting::Name,        PictureSetting::PatternWidth,     PictureSetting::PatternHeight,
    PictureSetting::SkipWidth,   PictureSetting::SkipHeight,       PictureSetting::SystemMemory,
    PictureSetting::Transparent, PictureSetting::TransparentColor,
};

// "PatternWidth", ...: the property name.
std::string_view settingName(PictureSetting setting);
// The setting with that property name, compared case-insensitively over ASCII.
std::optional<PictureSetting> findSetting(std::string_view name);

// A setting's value as info prints it: the name's stored bytes, a decimal
// integer, true or false, or the colour text.
std::string settingText(const PictureItem& item, PictureSetting setting);

// Parses text as settingText prints it and stores it in the item: any text
// for Name (stored as given); a decimal integer for the four sizes; true or
// false for the two switches; for TransparentColor a colour identifier,
// #RRGGBB or an integer. A value that is none of these fails with
// EConvertError naming the setting and the value; the item keeps its value.
void setSetting(PictureItem& item, PictureSetting setting, std::string_view text);

// The colour text: the identifier where the colour identifier table has one,
// else #RRGGBB. A value with bits above the 24 colour bits that no identifier
// names is shown as its decimal integer, which #RRGGBB could not carry.
std::string colorText(Color color);
// A colour identifier (case-insensitive), #RRGGBB, or an integer (decimal,
// or up to eight hexadecimal digits after 0x or $) that fits 32 bits,
// signed or unsigned.
std::optional<Color> parseColor(std::string_view text);
// A decimal integer in the 32-bit signed range ("-" allowed, "+" not).
std::optional<std::int32_t> parseInteger(std::string_view text);
// true or false, case-insensitive.
std::optional<bool> parseBoolean(std::string_view text);

// An extra setting's value as info prints it: an integer in decimal, a text
// in double quotes (its stored bytes; " and \ escaped with \), an identifier,
// true or false; other kinds as their value reads (a number, [members],
// "(N bytes)" of binary data, "(list)", "(collection)", nil).
std::string extraValueText(const ExtraValue& value);
// Integers, texts, booleans and identifiers can be set.
bool isEditable(const ExtraValue& value);
// The value text means for a setting of value's kind: an integer (64-bit),
// any text, true or false, or an identifier. A text that is none of these, or
// a value of another kind, fails with EConvertError naming the setting and the
// text.
ExtraValue parseExtraValue(const ExtraValue& value, std::string_view name, std::string_view text);
// Sets the item's extra setting named name (case-insensitive) from its text
// form, keeping its kind. No such setting fails with EListError; a value it
// refuses with EConvertError; either way the item keeps its value.
void setExtraSetting(PictureItem& item, std::string_view name, std::string_view text);

// How a picture's pixels are stored.
enum class Compression { None, Rle8, Rle4, BitFields };
// "none", "rle8", "rle4", "bitfields".
std::string_view compressionName(Compression compression);

// The facts of the graphic a picture holds. Kinds that have no bit depth or
// compression (icons, metafiles) leave those unset; a kind this program has no
// reader for tells its size and bits only where a PNG, JPEG or GIF header
// inside says them.
struct PictureFacts {
    std::string kind; // the class name the file stores
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> bits;
    std::optional<Compression> compression;
    std::int64_t bytes = 0; // the graphic's payload in the file, after its class name
};

// None for an empty picture (one that holds no graphic). Reads what the
// graphic holds; no pixels are decoded or converted.
std::optional<PictureFacts> pictureFacts(const Picture& picture);

struct PictureProperties {
    int index = 0;
    std::string name; // the stored bytes
    std::int32_t patternWidth = 0;
    std::int32_t patternHeight = 0;
    std::int32_t skipWidth = 0;
    std::int32_t skipHeight = 0;
    bool systemMemory = false;
    bool transparent = false;
    Color transparentColor = 0;
    std::optional<PictureFacts> picture;
    ExtraProperties extras; // settings this format version does not name
};

PictureProperties describePicture(const PictureItem& item, int index);

} // namespace pixmend
