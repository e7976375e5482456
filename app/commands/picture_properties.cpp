#include "app/commands/picture_properties.h"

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

constexpr std::string_view kSettingNames[] = {
    "Name",       "PatternWidth", "PatternHeight", "SkipWidth",
    "SkipHeight", "SystemMemory", "Transparent",   "TransparentColor",
};

constexpr std::string_view kCompressionNames[] = {"none", "rle8", "rle4", "bitfields"};

// BMP compression field values.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

std::optional<Compression> compressionOf(std::uint32_t value) {
    switch (value) {
    case kRgb:
        return Compression::None;
    case kRle8:
        return Compression::Rle8;
    case kRle4:
        return Compression::Rle4;
    case kBitFields:
        return Compression::BitFields;
    default:
        return std::nullopt;
    }
}

// Counts what a writer produces and keeps none of it.
class CountingStream : public Stream {
  public:
    std::size_t read(void*, std::size_t) override { return 0; }
    std::size_t write(const void*, std::size_t count) override {
        position_ += static_cast<std::int64_t>(count);
        size_ = std::max(size_, position_);
        return count;
    }
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override {
        const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                                  : origin == SeekOrigin::Current ? position_
                                                                  : size_;
        position_ = std::max<std::int64_t>(0, base + offset);
        return position_;
    }
    std::int64_t size() override { return size_; }

  private:
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

std::int64_t payloadBytes(const Graphic& graphic) {
    CountingStream counter;
    graphic.writeData(counter);
    return counter.size();
}

// A bitmap read from an RLE source writes that source back until it
// changes, so until then its compression is the source's.
Compression bitmapCompression(const Bitmap& bitmap) {
    const BitmapImage& image = bitmap.image();
    const bmp::Compression stored = image.rleCompression != bmp::Compression::None
                                        ? image.rleCompression
                                        : image.header.compression;
    return compressionOf(static_cast<std::uint32_t>(stored)).value_or(Compression::None);
}

[[noreturn]] void throwBadValue(PictureSetting setting, std::string_view text) {
    throw EConvertError(formatMessage("'%s' is not a valid value for %s", std::string(text).c_str(),
                                      std::string(settingName(setting)).c_str()));
}

template <typename Integer> std::optional<Integer> parseDigits(std::string_view text, int base) {
    Integer value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Up to eight hexadecimal digits, unsigned, as a 32-bit value.
std::optional<Color> parseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8 || digits[0] == '-')
        return std::nullopt;
    const auto value = parseDigits<std::uint32_t>(digits, 16);
    if (!value)
        return std::nullopt;
    return static_cast<Color>(*value);
}

std::uint64_t littleEndianAt(const SharedBytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::string numberText(double value) {
    return formatMessage("%.15g", value);
}

// A text between double quotes, " and \ escaped.
std::string quoted(std::string_view text) {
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
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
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
    switch (static_cast<ValueTag>(stored[0])) {
    case tagFloat80: {
        BytesStream stream(stored);
        PropertyReader reader(stream);
        return numberText(static_cast<double>(reader.readFloat()));
    }
    case tagFloat32:
        return numberText(
            std::bit_cast<float>(static_cast<std::uint32_t>(littleEndianAt(stored, 1, 4))));
    case tagDate:
        return numberText(std::bit_cast<double>(littleEndianAt(stored, 1, 8)));
    case tagCurrency:
        return numberText(
            static_cast<double>(static_cast<std::int64_t>(littleEndianAt(stored, 1, 8))) / 10000.0);
    case tagWideText:
        return quoted(utf8FromUtf16(stored, 5, (stored.size() - 5) / 2));
    case tagSet: {
        std::string out = "[";
        for (std::size_t at = 1; at < stored.size() && stored[at] != 0; at += 1 + stored[at]) {
            if (out.size() > 1)
                out += ',';
            out.append(reinterpret_cast<const char*>(stored.data() + at + 1), stored[at]);
        }
        return out + "]";
    }
    case tagBinary:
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

std::string extraValueText(const ExtraValue& value) {
    switch (value.kind) {
    case ExtraValue::Kind::Integer:
        return std::to_string(value.integer);
    case ExtraValue::Kind::Text:
        return quoted(value.text);
    case ExtraValue::Kind::Boolean:
        return value.boolean ? "true" : "false";
    case ExtraValue::Kind::Identifier:
        return value.text;
    case ExtraValue::Kind::Other:
        return otherValueText(value.stored);
    }
    return {};
}

bool isEditable(const ExtraValue& value) {
    return value.kind != ExtraValue::Kind::Other;
}

ExtraValue parseExtraValue(const ExtraValue& value, std::string_view name, std::string_view text) {
    const auto refuse = [&]() -> ExtraValue {
        throw EConvertError(formatMessage("'%s' is not a valid value for %s",
                                          std::string(text).c_str(), std::string(name).c_str()));
    };
    ExtraValue changed;
    changed.kind = value.kind;
    switch (value.kind) {
    case ExtraValue::Kind::Integer: {
        const auto integer = parseDigits<std::int64_t>(text, 10);
        if (!integer)
            return refuse();
        changed.integer = *integer;
        return changed;
    }
    case ExtraValue::Kind::Text:
        changed.text = std::string(text);
        return changed;
    case ExtraValue::Kind::Boolean: {
        const auto boolean = parseBoolean(text);
        if (!boolean)
            return refuse();
        changed.boolean = *boolean;
        return changed;
    }
    case ExtraValue::Kind::Identifier:
        // A reserved word would be written as a value of another kind.
        if (!isValidIdent(text) || text.size() > 255 || parseBoolean(text) ||
            sameTextAscii(text, "nil") || sameTextAscii(text, "Null"))
            return refuse();
        changed.text = std::string(text);
        return changed;
    case ExtraValue::Kind::Other:
        break;
    }
    throw EConvertError(formatMessage("%s holds a value of a kind that cannot be set here",
                                      std::string(name).c_str()));
}

void setExtraSetting(PictureItem& item, std::string_view name, std::string_view text) {
    const ExtraProperties& extras = item.extras();
    for (std::size_t i = 0; i < extras.size(); ++i)
        if (sameTextAscii(extras[i].name, name)) {
            item.setExtraValue(i, parseExtraValue(extras[i].value, extras[i].name, text));
            return;
        }
    throw EListError("the picture has no setting " + std::string(name));
}

std::string_view settingName(PictureSetting setting) {
    return kSettingNames[static_cast<std::size_t>(setting)];
}

std::optional<PictureSetting> findSetting(std::string_view name) {
    for (PictureSetting setting : kPictureSettings)
        if (sameTextAscii(settingName(setting), name))
            return setting;
    return std::nullopt;
}

std::string settingText(const PictureItem& item, PictureSetting setting) {
    switch (setting) {
    case PictureSetting::Name:
        return item.name();
    case PictureSetting::PatternWidth:
        return std::to_string(item.patternWidth());
    case PictureSetting::PatternHeight:
        return std::to_string(item.patternHeight());
    case PictureSetting::SkipWidth:
        return std::to_string(item.skipWidth());
    case PictureSetting::SkipHeight:
        return std::to_string(item.skipHeight());
    case PictureSetting::SystemMemory:
        return item.systemMemory() ? "true" : "false";
    case PictureSetting::Transparent:
        return item.transparent() ? "true" : "false";
    case PictureSetting::TransparentColor:
        return colorText(item.transparentColor());
    }
    return {};
}

void setSetting(PictureItem& item, PictureSetting setting, std::string_view text) {
    const auto integer = [&] {
        const auto value = parseInteger(text);
        if (!value)
            throwBadValue(setting, text);
        return *value;
    };
    const auto boolean = [&] {
        const auto value = parseBoolean(text);
        if (!value)
            throwBadValue(setting, text);
        return *value;
    };
    switch (setting) {
    case PictureSetting::Name:
        item.setName(std::string(text));
        break;
    case PictureSetting::PatternWidth:
        item.setPatternWidth(integer());
        break;
    case PictureSetting::PatternHeight:
        item.setPatternHeight(integer());
        break;
    case PictureSetting::SkipWidth:
        item.setSkipWidth(integer());
        break;
    case PictureSetting::SkipHeight:
        item.setSkipHeight(integer());
        break;
    case PictureSetting::SystemMemory:
        item.setSystemMemory(boolean());
        break;
    case PictureSetting::Transparent:
        item.setTransparent(boolean());
        break;
    case PictureSetting::TransparentColor: {
        const auto color = parseColor(text);
        if (!color)
            throwBadValue(setting, text);
        item.setTransparentColor(*color);
        break;
    }
    }
}

std::string colorText(Color color) {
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
    if (text.size() == 7 && text[0] == '#') {
        const auto rgb = parseHex(text.substr(1));
        if (!rgb)
            return std::nullopt;
        // #RRGGBB reads red first; the stored value holds red lowest.
        return static_cast<Color>(((*rgb >> 16) & 0xFF) | (*rgb & 0xFF00) | ((*rgb & 0xFF) << 16));
    }
    if (text.starts_with("0x") || text.starts_with("0X"))
        return parseHex(text.substr(2));
    if (text.starts_with("$"))
        return parseHex(text.substr(1));
    const auto value = parseDigits<std::int64_t>(text, 10);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<Color>(static_cast<std::uint32_t>(*value));
}

std::optional<std::int32_t> parseInteger(std::string_view text) {
    return parseDigits<std::int32_t>(text, 10);
}

std::optional<bool> parseBoolean(std::string_view text) {
    if (sameTextAscii(text, "true"))
        return true;
    if (sameTextAscii(text, "false"))
        return false;
    return std::nullopt;
}

std::string_view compressionName(Compression compression) {
    return kCompressionNames[static_cast<std::size_t>(compression)];
}

std::optional<PictureFacts> pictureFacts(const Picture& picture) {
    const Graphic* graphic = picture.graphic();
    if (graphic == nullptr)
        return std::nullopt;
    PictureFacts facts;
    facts.kind = graphic->className();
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
    facts.bytes = payloadBytes(*graphic);
    if (const auto* dib = dynamic_cast<const Dib*>(graphic)) {
        facts.bits = dib->bitCount();
        facts.compression = compressionOf(static_cast<std::uint32_t>(dib->image().compression()))
                                .value_or(Compression::None);
    } else if (const auto* bitmap = dynamic_cast<const Bitmap*>(graphic)) {
        facts.bits = bitmap->bitCount();
        facts.compression = bitmapCompression(*bitmap);
    }
    return facts;
}

PictureProperties describePicture(const PictureItem& item, int index) {
    PictureProperties properties;
    properties.index = index;
    properties.name = item.name();
    properties.patternWidth = item.patternWidth();
    properties.patternHeight = item.patternHeight();
    properties.skipWidth = item.skipWidth();
    properties.skipHeight = item.skipHeight();
    properties.systemMemory = item.systemMemory();
    properties.transparent = item.transparent();
    properties.transparentColor = item.transparentColor();
    properties.picture = pictureFacts(item.picture());
    properties.extras = item.extras();
    return properties;
}

} // namespace pixmend
