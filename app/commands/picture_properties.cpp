/*
 * Converts a picture item's settings, extra properties and facts between stored values and the
 * text users read and type. valueText renders a SettingValue by its kind, and parseValue reads
 * text back into a kind, throwing EConvertError that names the setting when the text does not fit.
 * Built-in settings go through their SettingRule, which points at a switch member, an integer
 * member, or else the item's name. Extra properties keep their own kind and are rewritten through
 * setExtraValue. pictureFacts measures a graphic's kind, size, bit depth, compression and payload
 * bytes, and describePicture gathers all of this for one item.
 */
#include "app/commands/picture_properties.h"

#include "base/counting_stream.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/stream.h"
#include "base/text.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/property_stream.h"
#include "imagelist/unknown_graphic.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace pixmend {

namespace {

// Builders that fill only the kind and one field, leaving the rest defaulted.
SettingValue integerValue(SettingKind kind, std::int64_t integer) {
    SettingValue value;
    value.kind = kind;
    value.integer = integer;
    return value;
}
SettingValue textValue(SettingKind kind, std::string text) {
    SettingValue value;
    value.kind = kind;
    value.text = std::move(text);
    return value;
}
SettingValue switchValue(bool on) {
    SettingValue value;
    value.kind = SettingKind::Switch;
    value.on = on;
    return value;
}

// By the BMP compression value.
constexpr std::string_view kCompressionNames[] = {"none", "rle8", "rle4", "bitfields"};

// The compressions a picture here can hold; any other reads as none.
bmp::Compression knownCompression(bmp::Compression compression) {
    // Values past the table (0 to 3) read as None, which keeps compressionName's index in range: a
    // value of 4 is shown as "none".
    return static_cast<std::uint32_t>(compression) < std::size(kCompressionNames)
               ? compression
               : bmp::Compression::None;
}

// Writes the graphic's data into a stream that only counts bytes, so the size is known without
// keeping a copy.
std::int64_t payloadBytes(const Graphic& graphic) {
    CountingStream counter;
    graphic.writeData(counter);
    return counter.size();
}

// A bitmap read from an RLE source writes that source back until it
// changes, so until then its compression is the source's.
bmp::Compression bitmapCompression(const Bitmap& bitmap) {
    // An rleCompression of None means no RLE source is kept, so the header's compression is used
    // instead.
    const BitmapImage& image = bitmap.image();
    return knownCompression(image.rleCompression != bmp::Compression::None
                                ? image.rleCompression
                                : image.header.compression);
}

[[noreturn]] void throwBadValue(std::string_view name, std::string_view text) {
    throw EConvertError(formatMessage("'%s' is not a valid value for %s", std::string(text).c_str(),
                                      std::string(name).c_str()));
}

template <typename Integer> std::optional<Integer> parseDigits(std::string_view text, int base) {
    Integer value{};
    const char* end = text.data() + text.size();
    // Rejects empty text, any parse error (including out of range), and trailing characters: "12x"
    // fails because stop lands on the x.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Up to eight hexadecimal digits, unsigned, as a 32-bit value.
std::optional<Color> parseHex(std::string_view digits) {
    // At most eight digits keeps the value within 32 bits, and a leading minus is refused before
    // parsing.
    if (digits.empty() || digits.size() > 8 || digits[0] == '-')
        return std::nullopt;
    const auto value = parseDigits<std::uint32_t>(digits, 16);
    if (!value)
        return std::nullopt;
    return static_cast<Color>(*value);
}

std::uint64_t littleEndianAt(const SharedBytes& bytes, std::size_t at, int count) {
    // Builds the value from the last byte back: bytes 34 12 at count 2 give 0x1234. The caller
    // keeps at + count inside bytes.
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::string numberText(double value) {
    // Gives up to 15 significant digits: 0.1 prints as "0.1" and 1e20 prints as "1e+20".
    return formatMessage("%.15g", value);
}

// A text between double quotes, " and \ escaped.
std::string quoted(std::string_view text) {
    // For example, a"b becomes "a\"b".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// UTF-16LE code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(const SharedBytes& bytes, std::size_t at, std::size_t units) {
    std::string out;
    const auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(littleEndianAt(bytes, at + 2 * i, 2));
    };
    for (std::size_t i = 0; i < units; ++i) {
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // Chooses 1 to 4 UTF-8 bytes by the code's range; each continuation byte carries six bits.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// A value of a kind that is kept as read, as it reads: the bytes were read
// and checked as one whole value, so every field lies inside them.
std::string otherValueText(const SharedBytes& stored) {
    if (stored.empty())
        return {};
    // The first byte is the value's tag, and the bytes after it are that value's payload.
    switch (static_cast<ValueTag>(stored[0])) {
    case tagFloat80: {
        // The 80-bit float is read back through a PropertyReader rather than from the bytes
        // directly, then shown as a double.
        BytesStream stream(stored);
        PropertyReader reader(stream);
        return numberText(static_cast<double>(reader.readFloat()));
    }
    case tagFloat32:
        return numberText(
            std::bit_cast<float>(static_cast<std::uint32_t>(littleEndianAt(stored, 1, 4))));
    case tagDate:
        // The date is shown as its stored double, not as a calendar date.
        return numberText(std::bit_cast<double>(littleEndianAt(stored, 1, 8)));
    case tagCurrency:
        // The currency is a 64-bit integer in ten-thousandths: a stored 12345 shows as "1.2345".
        return numberText(
            static_cast<double>(static_cast<std::int64_t>(littleEndianAt(stored, 1, 8))) / 10000.0);
    case tagWideText:
        // The text starts after the tag and four more bytes; the number of units is taken from the
        // remaining size, not from those bytes.
        return quoted(utf8FromUtf16(stored, 5, (stored.size() - 5) / 2));
    case tagSet: {
        std::string out = "[";
        // Reads length-prefixed names up to a zero length byte or the end: the bytes 2 a b 1 c 0
        // give "[ab,c]".
        for (std::size_t at = 1; at < stored.size() && stored[at] != 0; at += 1 + stored[at]) {
            if (out.size() > 1)
                out += ',';
            out.append(reinterpret_cast<const char*>(stored.data() + at + 1), stored[at]);
        }
        return out + "]";
    }
    case tagBinary:
        // Counts the bytes after the tag and the four that follow it.
        return "(" + std::to_string(stored.size() - 5) + " bytes)";
    case tagList:
        return "(list)";
    case tagCollection:
        return "(collection)";
    case tagNil:
        return "nil";
    case tagEnd:
        return "Null";
    default:
        return {};
    }
}

} // namespace

// Colours go through colorText, and Other values are read from their stored bytes; any unlisted
// kind gives an empty text.
std::string valueText(const SettingValue& value) {
    switch (value.kind) {
    case SettingKind::Text:
    case SettingKind::Identifier:
        return value.text;
    case SettingKind::Integer:
        return std::to_string(value.integer);
    case SettingKind::Switch:
        return value.on ? "true" : "false";
    case SettingKind::Color:
        return colorText(static_cast<Color>(value.integer));
    case SettingKind::Other:
        return otherValueText(value.stored);
    }
    return {};
}

SettingValue parseValue(SettingKind kind, IntegerRange range, std::string_view name,
                        std::string_view text) {
    // What a parser gave, or the refusal that names the setting.
    const auto valid = [&](auto parsed) {
        // Unwraps a parser's result, or throws the refusal when the parser gave none.
        if (!parsed)
            throwBadValue(name, text);
        return *parsed;
    };
    SettingValue value;
    value.kind = kind;
    switch (kind) {
    case SettingKind::Text:
        value.text = std::string(text);
        return value;
    case SettingKind::Integer:
        value.integer = valid(parseDigits<std::int64_t>(text, 10));
        // The range is checked after parsing: "300" against a maximum of 255 throws with the
        // setting's name.
        if (value.integer < range.minimum || value.integer > range.maximum)
            throwBadValue(name, text);
        return value;
    case SettingKind::Switch:
        // Only "true" or "false", in any ASCII case, are accepted.
        value.on = valid(parseBoolean(text));
        return value;
    case SettingKind::Color:
        value.integer = valid(parseColor(text));
        return value;
    case SettingKind::Identifier:
        // A reserved word would be written as a value of another kind.
        if (!isValidIdent(text) || text.size() > 255 || parseBoolean(text) ||
            sameTextAscii(text, "nil") || sameTextAscii(text, "Null"))
            throwBadValue(name, text);
        value.text = std::string(text);
        return value;
    case SettingKind::Other:
        break;
    }
    // Reached only for Other, whose stored bytes cannot be typed in.
    throw EConvertError(formatMessage("%s holds a value of a kind that cannot be set here",
                                      std::string(name).c_str()));
}

SettingValue extraSettingValue(const ExtraValue& value) {
    switch (value.kind) {
    case ExtraValue::Kind::Integer:
        return integerValue(SettingKind::Integer, value.integer);
    case ExtraValue::Kind::Text:
        return textValue(SettingKind::Text, value.text);
    case ExtraValue::Kind::Boolean:
        return switchValue(value.boolean);
    case ExtraValue::Kind::Identifier:
        return textValue(SettingKind::Identifier, value.text);
    case ExtraValue::Kind::Other:
        break;
    }
    // For Other, only the stored bytes are copied into the result.
    SettingValue other;
    other.stored = value.stored;
    return other;
}

std::string extraValueText(const SettingValue& value) {
    // Text is quoted so it can be told apart from an identifier holding the same characters.
    return value.kind == SettingKind::Text ? quoted(value.text) : valueText(value);
}

void setExtraSetting(PictureItem& item, std::string_view name, std::string_view text) {
    const ExtraProperties& extras = item.extras();
    // The first extra whose name matches (ignoring ASCII case) is parsed under its own kind with
    // the full 64-bit range; a kind parseValue cannot set throws there, before anything changes.
    for (std::size_t i = 0; i < extras.size(); ++i)
        if (sameTextAscii(extras[i].name, name)) {
            const SettingValue parsed = parseValue(extraSettingValue(extras[i].value).kind,
                                                   kInt64Range, extras[i].name, text);
            // All three fields are copied, but the kind stays the extra's own, so only the
            // matching field counts.
            ExtraValue changed;
            changed.kind = extras[i].value.kind;
            changed.integer = parsed.integer;
            changed.text = parsed.text;
            changed.boolean = parsed.on;
            item.setExtraValue(i, std::move(changed));
            return;
        }
    throw EListError("the picture has no setting " + std::string(name));
}

SettingValue settingValue(const PictureItem& item, PictureSetting setting) {
    // A switch member takes precedence, then an integer member; a rule with neither reads the
    // item's name.
    const SettingRule& rule = settingRule(setting);
    if (rule.on)
        return switchValue(item.settings().*rule.on);
    if (rule.integer)
        return integerValue(rule.kind, item.settings().*rule.integer);
    return textValue(rule.kind, item.name());
}

std::string settingText(const PictureItem& item, PictureSetting setting) {
    return valueText(settingValue(item, setting));
}

void setSetting(PictureItem& item, PictureSetting setting, std::string_view text) {
    const SettingRule& rule = settingRule(setting);
    const SettingValue value = parseValue(rule.kind, rule.range, rule.name, text);
    if (rule.on)
        item.set(rule.on, value.on);
    else if (rule.integer) // the item holds its integers and its colour in 32 bits
        item.set(rule.integer, static_cast<std::int32_t>(value.integer));
    else
        item.setName(value.text);
}

std::string colorText(Color color) {
    // A colour with an identifier in the map is shown by that name. Values with a non-zero high
    // byte print as decimal. Anything else prints as #RRGGBB with the low byte as red: 0x000000FF
    // gives "#FF0000".
    if (const auto identifier = intToIdent(colorIdentMap(), color))
        return std::string(*identifier);
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0)
        return std::to_string(color);
    const auto value = static_cast<std::uint32_t>(color);
    return formatMessage("#%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

std::optional<Color> parseColor(std::string_view text) {
    if (const auto value = identToInt(colorIdentMap(), text))
        return *value;
    // Only exactly "#" plus six hex digits reads as #RRGGBB.
    if (text.size() == 7 && text[0] == '#') {
        const auto rgb = parseHex(text.substr(1));
        if (!rgb)
            return std::nullopt;
        // #RRGGBB reads red first; the stored value holds red lowest.
        return static_cast<Color>(((*rgb >> 16) & 0xFF) | (*rgb & 0xFF00) | ((*rgb & 0xFF) << 16));
    }
    // The 0x and $ forms take the hex value as stored, without the red and blue swap that #
    // applies: "$FF" is red and "0xFF0000" is blue.
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseHex(text.substr(2));
    if (text.starts_with("$"))
        return parseHex(text.substr(1));
    // Accepts decimal values from int32 minimum to uint32 maximum; a negative value wraps to its
    // 32-bit pattern, so -1 is stored as 0xFFFFFFFF.
    const auto value = parseDigits<std::int64_t>(text, 10);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<Color>(static_cast<std::uint32_t>(*value));
}

std::optional<bool> parseBoolean(std::string_view text) {
    if (sameTextAscii(text, "true"))
        return true;
    if (sameTextAscii(text, "false"))
        return false;
    return std::nullopt;
}

std::string_view compressionName(bmp::Compression compression) {
    // knownCompression keeps the index within the four names.
    return kCompressionNames[static_cast<std::size_t>(knownCompression(compression))];
}

std::optional<PictureFacts> pictureFacts(const Picture& picture) {
    const Graphic* graphic = picture.graphic();
    if (graphic == nullptr)
        return std::nullopt;
    PictureFacts facts;
    facts.kind = graphic->className();
    // For a graphic of an unknown kind, the size comes from its payload. Width, height and bits
    // are filled only when an embedded image is found, and compression is left unset.
    if (const auto* unknown = dynamic_cast<const UnknownGraphic*>(graphic)) {
        facts.bytes = static_cast<std::int64_t>(unknown->payload().size());
        if (const auto& image = unknown->embeddedImage()) {
            facts.width = image->width;
            facts.height = image->height;
            facts.bits = image->bits;
        }
        return facts;
    }
    facts.width = graphic->width();
    facts.height = graphic->height();
    // Bits and compression are filled only for a Dib or a Bitmap; other kinds report size and
    // bytes only.
    facts.bytes = payloadBytes(*graphic);
    if (const auto* dib = dynamic_cast<const Dib*>(graphic)) {
        facts.bits = dib->bitCount();
        facts.compression = knownCompression(dib->image().compression());
    } else if (const auto* bitmap = dynamic_cast<const Bitmap*>(graphic)) {
        facts.bits = bitmap->bitCount();
        facts.compression = bitmapCompression(*bitmap);
    }
    return facts;
}

PictureProperties describePicture(const PictureItem& item, int index) {
    PictureProperties properties;
    properties.index = index;
    for (PictureSetting setting : kPictureSettings)
        properties.settings[static_cast<std::size_t>(setting)] = settingValue(item, setting);
    properties.picture = pictureFacts(item.picture());
    for (const ExtraProperty& extra : item.extras())
        properties.extras.push_back({extra.name, extraSettingValue(extra.value)});
    return properties;
}

} // namespace pixmend
