// What one picture item of an image list is, as people see and edit it: its
// eight settings with their text forms, the settings other writers stored,
// and the facts of its picture. One table names the eight (picture_settings);
// info prints this model, its JSON document is made from it, the picture
// window builds its form from it, and edits parse their values with it, so
// every place shows and takes the same text.
#pragma once

#include "imagelist/picture_collection.h"
#include "imagelist/picture_settings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// A setting's value; its kind says which member holds it.
struct SettingValue {
    SettingKind kind = SettingKind::Other;
    std::int64_t integer = 0; // Integer, Color
    std::string text;         // Text (its stored bytes), Identifier
    bool on = false;          // Switch
    SharedBytes stored;       // Other: the value as read, tag first
};

// The plain text of a value: what set takes and the picture window shows. A
// text is its stored bytes, an integer decimal, a switch true or false, a
// colour as colorText gives it; other kinds as their value reads (a number,
// [members], "(N bytes)" of binary data, "(list)", "(collection)", nil).
std::string valueText(const SettingValue& value);
// Reads text as a value of the given kind. A text that is none, an integer
// outside range, or a kind that cannot be set fails with EConvertError naming
// the setting (name) and the text.
SettingValue parseValue(SettingKind kind, IntegerRange range, std::string_view name,
                        std::string_view text);

SettingValue settingValue(const PictureItem& item, PictureSetting setting);
// A setting's value as info prints it: its valueText.
std::string settingText(const PictureItem& item, PictureSetting setting);
// Parses text as settingText prints it and stores it in the item: any text
// for Name (stored as given); a decimal integer of 0 or more for the four
// sizes (files may hold negative ones; no edit sets one); true or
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
// true or false, case-insensitive.
std::optional<bool> parseBoolean(std::string_view text);

// A setting other writers stored, as the model holds it: integers (64-bit),
// texts, booleans (as switches) and identifiers can be set; every other kind
// is shown only.
SettingValue extraSettingValue(const ExtraValue& value);
// An extra setting's value as info prints it: its valueText, a text in double
// quotes (" and \ escaped with \).
std::string extraValueText(const SettingValue& value);
// Sets the item's extra setting named name (case-insensitive) from its text
// form, keeping its kind. No such setting fails with EListError; a value it
// refuses with EConvertError; either way the item keeps its value.
void setExtraSetting(PictureItem& item, std::string_view name, std::string_view text);

// "none", "rle8", "rle4", "bitfields"; "none" also for the kinds no picture
// here holds.
std::string_view compressionName(bmp::Compression compression);

// The facts of the graphic a picture holds. Kinds that have no bit depth or
// compression (icons, metafiles) leave those unset; a kind this program has no
// reader for tells its size and bits only where a PNG, JPEG or GIF header
// inside says them.
struct PictureFacts {
    std::string kind; // the class name the file stores
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> bits;
    std::optional<bmp::Compression> compression;
    std::int64_t bytes = 0; // the graphic's payload in the file, after its class name
};

// None for an empty picture (one that holds no graphic). Reads what the
// graphic holds; no pixels are decoded or converted.
std::optional<PictureFacts> pictureFacts(const Picture& picture);

struct ExtraSetting {
    std::string name; // the property path as stored
    SettingValue value;
};

struct PictureProperties {
    int index = 0;
    std::array<SettingValue, kPictureSettingCount> settings; // the eight, in their order
    std::optional<PictureFacts> picture;
    std::vector<ExtraSetting> extras; // settings this format version does not name

    const SettingValue& operator[](PictureSetting setting) const {
        return settings[static_cast<std::size_t>(setting)];
    }
};

PictureProperties describePicture(const PictureItem& item, int index);

} // namespace pixmend
