/*
 * Unpacks an image list into a folder and packs such a folder back into a list. Each picture
 * becomes one file, tried in this order: a PNG when rebuilding the graphic from its pixels gives
 * back the stored payload byte for byte, then the graphic's own file format when loading that file
 * again gives the same payload, and otherwise the raw payload as .data. pictures.json, written
 * last, holds each picture's name, settings, other writers' settings, payload layout and recorded
 * item bytes, plus the list's frame. Packing streams the "pictures" blocks into addPicture, which
 * rebuilds and read-back-checks each item, and then keepFrame restores and checks the frame. Every
 * value is read through checked readers that fail with EInvalidGraphic naming the key, and
 * failPacking puts those refusals under one heading naming the picture held in PackPlace.
 */
#include "app/commands/unpacked_folder.h"

#include "app/commands/bounded_json.h"
#include "app/commands/file_rules.h"
#include "app/commands/input_files.h"
#include "app/commands/item_record.h"
#include "app/commands/parallel_coding.h"
#include "app/commands/picture_properties.h"
#include "app/commands/reload_check.h"
#include "base/byte_order.h"
#include "base/errors.h"
#include "base/folder_files.h"
#include "base/name_text.h"
#include "base/safe_folder.h"
#include "base/stream.h"
#include "dib/bmp_file.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"
#include "imagelist/unknown_graphic.h"

#include <cstring>
#include <limits>

namespace pixmend {

namespace {

// Lower-case hexadecimal digits indexed by a nibble's value; bytesOfHex accepts either case when
// reading them back.
const char* kDigits = "0123456789abcdef";

// Writes two digits per byte, high nibble first: the bytes 0x0A 0xFF give "0aff", and a size of
// zero gives an empty string.
std::string hexOf(const std::uint8_t* data, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

// What is wrong with pictures.json; packListFrom puts it under "pictures.json
// cannot be packed.", with the picture it is about.
[[noreturn]] void failFolder(const std::string& what) {
    // Every pictures.json refusal starts with the file name and ": "; failPacking strips that
    // prefix again before it puts the message under its own heading.
    throw EInvalidGraphic(std::string(kUnpackedListFile) + ": " + what);
}

// A JSON value as a message names it.
std::string describe(const Json& value) {
    // Quotes only numbers, through jsonText, and booleans as written; strings, lists and objects
    // are named by their kind alone, so their contents never appear in a message.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "the number " + jsonText(value);
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "a list [...]";
    case Json::value_t::object:
        return "an object {...}";
    // Any other value type the library has, such as binary, ends here.
    default:
        return "binary data";
    }
}

// The words naming a key of pictures.json: "\"bits\" in \"payload\"".
std::string keyLabel(const std::string& key, const std::string& in = {}) {
    // With no container the key alone is quoted, as for the keys of a picture's block.
    return "\"" + key + "\"" + (in.empty() ? "" : " in " + in);
}

// The checked reading of pictures.json's values: a value of the wrong kind
// or range fails naming its key in Pixmend's words (the JSON library's
// messages never reach the user).
const Json& objectOf(const Json& value, const std::string& label) {
    // Returns the same value it checked, so a call can sit inside an expression.
    if (!value.is_object())
        failFolder(label + " must be an object {...}, not " + describe(value));
    return value;
}

const Json& listOf(const Json& value, const std::string& label) {
    if (!value.is_array())
        failFolder(label + " must be a list [...], not " + describe(value));
    return value;
}

// The object is checked first, so a key looked up in something that is not an object fails as
// "must be an object". An empty in is named "the block". The result is a reference into object and
// is valid while object lives.
const Json& member(const Json& object, const std::string& key, const std::string& in = {}) {
    objectOf(object, in.empty() ? "the block" : in);
    const auto found = object.find(key);
    if (found == object.end())
        failFolder(keyLabel(key, in) + " is missing");
    return *found;
}

std::string stringOf(const Json& value, const std::string& label) {
    if (!value.is_string())
        failFolder(label + " must be a string (text in quotes), not " + describe(value));
    return value.get<std::string>();
}

// Accepts only JSON integers, never floats such as 16.0. is_number_integer is also true for
// unsigned numbers, so the unsigned test comes first. A non-negative signed value is compared with
// most through uint64_t, so the test cannot overflow even when Integer is uint64_t. For int32_t,
// 2147483648 is parsed as unsigned and refused, while -5 is parsed as signed and taken.
template <typename Integer> Integer integerOf(const Json& value, const std::string& label) {
    constexpr auto least = std::numeric_limits<Integer>::min();
    constexpr auto most = std::numeric_limits<Integer>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(most))
            return static_cast<Integer>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= static_cast<std::int64_t>(least) &&
            (number < 0 || static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(most)))
            return static_cast<Integer>(number);
    }
    // Floats, non-numbers and out-of-range integers all end here, and the message gives the whole
    // range of Integer.
    failFolder(label + " must be a whole number from " + std::to_string(least) + " to " +
               std::to_string(most) + ", not " + describe(value));
}

// Only a JSON true or false is taken; the string "true" is refused.
bool booleanOf(const Json& value, const std::string& label) {
    if (!value.is_boolean())
        failFolder(label + " must be true or false, not " + describe(value));
    return value.get<bool>();
}

// The value of key in object, read by one of the checked readers above.
std::string stringAt(const Json& object, const std::string& key, const std::string& in) {
    return stringOf(member(object, key, in), keyLabel(key, in));
}

template <typename Integer>
Integer integerAt(const Json& object, const std::string& key, const std::string& in) {
    return integerOf<Integer>(member(object, key, in), keyLabel(key, in));
}

// label names the value in messages.
std::vector<std::uint8_t> bytesOfHex(const std::string& text, const std::string& label) {
    // Digits of either case count, so hexadecimal typed by hand need not match hexOf's lower case;
    // any other character fails, naming that character.
    auto digit = [&label](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        failFolder(label + " must be bytes in hexadecimal digits; \"" + std::string(1, c) +
                   "\" is not one");
    };
    // The length is checked before any digit, so an odd count is reported as such rather than as a
    // bad digit.
    if (text.size() % 2 != 0)
        failFolder(label + " must be bytes in hexadecimal digits, two to a byte; it has an odd "
                           "number");
    // Empty text gives an empty vector without error.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    return bytes;
}

// The bytes of key in object, written in hexadecimal.
std::vector<std::uint8_t> bytesAt(const Json& object, const std::string& key,
                                  const std::string& in) {
    return bytesOfHex(stringAt(object, key, in), keyLabel(key, in));
}

// Stored text as JSON: a string when it is UTF-8, else its bytes.
Json textJson(const std::string& text) {
    // Text that is not valid UTF-8 cannot be a JSON string without loss, so it is written as
    // {"bytes": hex}; textOf reads either form back to the same bytes.
    if (isValidUtf8(text))
        return text;
    return Json{{"bytes", hexOf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}};
}

// The inverse of textJson: a string is taken as its UTF-8 bytes and an object's "bytes" as
// hexadecimal; any other value, including an object without "bytes", is refused.
std::string textOf(const Json& value, const std::string& label) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_object() && value.contains("bytes")) {
        const std::vector<std::uint8_t> bytes = bytesAt(value, "bytes", label);
        return {bytes.begin(), bytes.end()};
    }
    failFolder(label + " must be a string or {\"bytes\": \"...\"}, not " + describe(value));
}

// Runs write against an in-memory stream and returns the bytes it wrote; payloadOf and ownFile use
// it to compare graphics by their bytes.
std::vector<std::uint8_t> streamed(const std::function<void(Stream&)>& write) {
    MemoryStream out;
    write(out);
    return out.takeBytes();
}

// The graphic's payload as writeData produces it. Each way of writing a picture to the folder is
// accepted only if it rebuilds exactly these bytes.
std::vector<std::uint8_t> payloadOf(const Graphic& graphic) {
    return streamed([&](Stream& out) { graphic.writeData(out); });
}

// How a bitmap or DIB payload is laid out, beside its pixels.
struct PayloadForm {
    // The class name, compared with Dib's by graphicIn to choose which graphic to build; any other
    // name builds a Bitmap.
    std::string kind;
    int bits = 0;
    // One of compressionName's names; only "none", "rle8" and "rle4" ever leave payloadForm.
    std::string compression = "none";
    // True for the 12-byte core header with 3-byte table entries; false for the 40-byte info
    // header with 4-byte entries.
    bool core = false;
    std::int32_t xPixelsPerMeter = 0;
    std::int32_t yPixelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t colorsImportant = 0;
};

// Only an uncompressed Bitmap, or a Dib that has at least the 40-byte info header and is
// uncompressed or RLE-compressed, has a form. Anything else gives none and is written as its own
// file or as raw data. A Bitmap's fields come from its parsed header, a Dib's from its raw info
// block.
std::optional<PayloadForm> payloadForm(const Graphic& graphic) {
    PayloadForm form;
    form.kind = graphic.className();
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic)) {
        const BitmapImage& image = bitmap->image();
        // A compressed bitmap, by RLE or any other method, has no form.
        if (bmp::isRle(image.rleCompression) || image.header.compression != bmp::Compression::None)
            return std::nullopt;
        form.bits = image.header.bitCount;
        form.core = image.os2;
        form.xPixelsPerMeter = image.header.xPixelsPerMeter;
        form.yPixelsPerMeter = image.header.yPixelsPerMeter;
        form.colorsUsed = image.header.colorsUsed;
        form.colorsImportant = image.header.colorsImportant;
        return form;
    }
    const auto* dib = dynamic_cast<const Dib*>(&graphic);
    // A Dib whose header is smaller than 40 bytes lacks the resolution and colour-count fields
    // read below.
    if (dib == nullptr || dib->infoBlockSize() < 40)
        return std::nullopt;
    const std::uint8_t* info = dib->image().infoBlock();
    form.bits = dib->bitCount();
    form.compression = std::string(compressionName(dib->image().compression()));
    // Only these three compressions are rebuilt by graphicIn; bitfields and the rest have no form.
    if (form.compression != "none" && form.compression != "rle8" && form.compression != "rle4")
        return std::nullopt;
    // Offsets 24, 28, 32 and 36 of the info header, all little-endian: horizontal and vertical
    // resolution, colours used and colours important.
    form.xPixelsPerMeter = static_cast<std::int32_t>(loadLE32(info + 24));
    form.yPixelsPerMeter = static_cast<std::int32_t>(loadLE32(info + 28));
    form.colorsUsed = loadLE32(info + 32);
    form.colorsImportant = loadLE32(info + 36);
    return form;
}

// The BMP file of the pixels in that form, uncompressed.
std::vector<std::uint8_t> bmpFileIn(const PngPixels& pixels, const PayloadForm& form) {
    // Only depths of 8 or less carry a table, and it has the pixels' own colour count of entries
    // rather than 1 << bits.
    const int tableEntries = pixels.bitCount <= 8 ? pixels.colorCount : 0;
    const std::uint32_t entrySize = form.core ? 3 : 4;
    const std::uint32_t headerSize = form.core ? 12 : 40;
    // The pixel data starts after the file header, the 40- or 12-byte header and the table; with
    // an info header and 16 four-byte entries, that is kBitmapFileHeaderSize + 40 + 64.
    const std::uint32_t offset =
        bmp::kFileHeaderSize + headerSize + entrySize * static_cast<std::uint32_t>(tableEntries);
    ByteWriter out;
    bmp::FileHeader file;
    file.pixelOffset = offset;
    // The rows are written unchanged as the BMP's pixel data, so they must already be in BMP row
    // order and padding.
    file.fileSize = static_cast<std::uint32_t>(offset + pixels.rows.size());
    bmp::writeFileHeader(out, file);
    bmp::InfoHeader info;
    info.size = form.core ? bmp::HeaderSize::Core : bmp::HeaderSize::Info;
    info.width = pixels.width;
    info.height = pixels.height;
    info.bitCount = static_cast<std::uint16_t>(pixels.bitCount);
    info.imageSize = static_cast<std::uint32_t>(pixels.rows.size());
    info.xPixelsPerMeter = form.xPixelsPerMeter;
    info.yPixelsPerMeter = form.yPixelsPerMeter;
    // The recorded colour counts are used as they were, not worked out from the table, so that the
    // rebuilt header can match the stored one field for field.
    info.colorsUsed = form.colorsUsed;
    info.colorsImportant = form.colorsImportant;
    bmp::writeInfoHeader(out, info);
    for (int i = 0; i < tableEntries; ++i) {
        const Rgb& entry = pixels.colorTable[static_cast<std::size_t>(i)];
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
        // Core entries take three bytes and info entries four, with a zero fourth byte; both are
        // written blue first.
        if (!form.core)
            out.u8(0);
    }
    out.bytes(pixels.rows.data(), pixels.rows.size());
    return out.release();
}

// The graphic the pixels make in that form.
std::unique_ptr<Graphic> graphicIn(const PngPixels& pixels, const PayloadForm& form) {
    // The graphic is built by loading the BMP file made above, the same way a BMP file would be
    // read. A Dib whose form names RLE is loaded uncompressed and then compressed; every other
    // graphic stays uncompressed.
    BytesStream stream{SharedBytes(bmpFileIn(pixels, form))};
    if (form.kind == Dib::staticKind().name) {
        auto dib = std::make_unique<Dib>();
        dib->loadFromStream(stream);
        if (form.compression != "none")
            dib->compress();
        return dib;
    }
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->loadFromStream(stream);
    return bitmap;
}

// The extension of the file format registered for this kind, or empty when there is none.
std::string extensionOfKind(const GraphicKind& kind) {
    for (const auto& format : pictureKinds().fileFormats())
        if (format.kind == &kind)
            return format.extension;
    return {};
}

// The picture's own file image, when reading it back gives the same payload.
std::optional<std::pair<std::string, std::vector<std::uint8_t>>>
ownFile(const Graphic& graphic, const std::vector<std::uint8_t>& payload) {
    // Kinds kept only as stored bytes, and kinds with no file format, have no own file. Otherwise
    // the graphic is saved as a file and loaded into a new graphic of its kind. That file is kept
    // only when the new graphic's payload equals the stored one; a load that throws also means
    // there is no own file.
    if (dynamic_cast<const UnknownGraphic*>(&graphic) != nullptr)
        return std::nullopt;
    const std::string extension = extensionOfKind(graphic.kind());
    if (extension.empty())
        return std::nullopt;
    std::vector<std::uint8_t> file = streamed([&](Stream& out) { graphic.saveToStream(out); });
    try {
        std::unique_ptr<Graphic> again = graphic.kind().construct();
        BytesStream stream{SharedBytes(file)};
        again->loadFromStream(stream);
        if (payloadOf(*again) != payload)
            return std::nullopt;
    } catch (const Exception&) {
        return std::nullopt;
    }
    return std::pair{extension, std::move(file)};
}

// The form as the "payload" object of pictures.json; formOf reads the same keys back, with
// "header" being "core" or "info".
Json formJson(const PayloadForm& form) {
    return Json{{"kind", form.kind},
                {"bits", form.bits},
                {"compression", form.compression},
                {"header", form.core ? "core" : "info"},
                {"xPixelsPerMeter", form.xPixelsPerMeter},
                {"yPixelsPerMeter", form.yPixelsPerMeter},
                {"colorsUsed", form.colorsUsed},
                {"colorsImportant", form.colorsImportant}};
}

// Every key is required and range-checked: bits as int, the resolutions as int32_t and the colour
// counts as uint32_t, matching the BMP fields they are written back into.
PayloadForm formOf(const Json& json) {
    const std::string in = "\"payload\"";
    PayloadForm form;
    form.kind = stringAt(json, "kind", in);
    form.bits = integerAt<int>(json, "bits", in);
    form.compression = stringAt(json, "compression", in);
    // Any header text other than "core" means the info header.
    form.core = stringAt(json, "header", in) == "core";
    form.xPixelsPerMeter = integerAt<std::int32_t>(json, "xPixelsPerMeter", in);
    form.yPixelsPerMeter = integerAt<std::int32_t>(json, "yPixelsPerMeter", in);
    form.colorsUsed = integerAt<std::uint32_t>(json, "colorsUsed", in);
    form.colorsImportant = integerAt<std::uint32_t>(json, "colorsImportant", in);
    return form;
}

// The "kind" words of a "more" entry, which extrasOf maps back; "other" covers a value kept only
// as its stored bytes.
std::string_view extraKindName(ExtraValue::Kind kind) {
    switch (kind) {
    case ExtraValue::Kind::Integer:
        return "integer";
    case ExtraValue::Kind::Text:
        return "text";
    case ExtraValue::Kind::Boolean:
        return "boolean";
    case ExtraValue::Kind::Identifier:
        return "identifier";
    case ExtraValue::Kind::Other:
        break;
    }
    return "other";
}

// Writes each setting as its name, kind, value (no value for "other") and its stored bytes in
// hexadecimal.
Json extrasJson(const ExtraProperties& extras) {
    Json list = Json::array();
    for (const ExtraProperty& extra : extras) {
        Json entry{{"name", textJson(extra.name)}, {"kind", extraKindName(extra.value.kind)}};
        switch (extra.value.kind) {
        case ExtraValue::Kind::Integer:
            entry["value"] = extra.value.integer;
            break;
        case ExtraValue::Kind::Boolean:
            entry["value"] = extra.value.boolean;
            break;
        case ExtraValue::Kind::Text:
        case ExtraValue::Kind::Identifier:
            entry["value"] = textJson(extra.value.text);
            break;
        case ExtraValue::Kind::Other:
            break;
        }
        // Written back from these bytes while the value is as read.
        entry["stored"] = hexOf(extra.value.stored.data(), extra.value.stored.size());
        list.push_back(std::move(entry));
    }
    return list;
}

// in names the list: "\"more\"", or "\"more\" in \"list\"".
ExtraProperties extrasOf(const Json& list, const std::string& in) {
    // Rebuilds each setting from its entry. "stored" is optional for the four kinds that can be
    // set, and required for "other", whose value is nothing but those bytes.
    ExtraProperties extras;
    for (const Json& entry : listOf(list, in)) {
        ExtraProperty extra;
        extra.name = textOf(member(entry, "name", in), keyLabel("name", in));
        // A stored name has one length byte.
        if (extra.name.empty() || extra.name.size() > 255)
            failFolder("a setting name of " + std::to_string(extra.name.size()) +
                       " bytes (1 to 255 are stored)");
        // A setting's own keys are named with it: "\"value\" of Mode in \"more\"".
        const std::string of = " of " + extra.name + " in " + in;
        // "kind" is required, and its text picks which of the value readers below applies.
        const std::string kind = stringOf(member(entry, "kind", in), "\"kind\"" + of);
        if (kind == "integer") {
            extra.value.kind = ExtraValue::Kind::Integer;
            extra.value.integer =
                integerOf<std::int64_t>(member(entry, "value", in), "\"value\"" + of);
        } else if (kind == "boolean") {
            extra.value.kind = ExtraValue::Kind::Boolean;
            extra.value.boolean = booleanOf(member(entry, "value", in), "\"value\"" + of);
        } else if (kind == "text" || kind == "identifier") {
            extra.value.kind =
                kind == "text" ? ExtraValue::Kind::Text : ExtraValue::Kind::Identifier;
            extra.value.text = textOf(member(entry, "value", in), "\"value\"" + of);
            // An identifier as set takes it, refused as set refuses it.
            if (extra.value.kind == ExtraValue::Kind::Identifier) {
                try {
                    // Only a refusal matters here: the parsed value is dropped, and the text is
                    // kept as it was given.
                    parseValue(SettingKind::Identifier, kInt64Range, extra.name, extra.value.text);
                } catch (const EConvertError& error) {
                    failFolder(error.message());
                }
            }
        } else if (kind != "other") {
            failFolder("unknown kind \"" + kind + "\" of setting " + extra.name);
        }
        // The stored bytes are taken as given, beside whatever value was read above.
        if (entry.contains("stored"))
            extra.value.stored = SharedBytes(
                bytesOfHex(stringOf(entry.at("stored"), "\"stored\"" + of), "\"stored\"" + of));
        if (extra.value.kind == ExtraValue::Kind::Other && extra.value.stored.empty())
            failFolder("setting " + extra.name + " has no stored bytes");
        extras.push_back(std::move(extra));
    }
    return extras;
}

// The name a picture's file gets: its position, as dump numbers it.
std::string pictureFileName(int index, const std::string& extension) {
    // The file name follows the picture's position, not its name: dump's suffix for the index
    // without its first character, then the extension.
    return numberSuffix(index).substr(1) + "." + extension;
}

// A file name from pictures.json: a plain name inside the folder.
std::string folderFile(const std::string& name) {
    // Refuses an empty name, a name containing '/' or NUL, and a name starting with '.', which
    // also rules out "." and "..".
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.' ||
        name.find('\0') != std::string::npos)
        failFolder("\"" + name + "\" is not a file of the folder");
    return name;
}

// Red, green, blue of each entry.
std::string tableHex(const PngPixels& pixels) {
    // Unlike a BMP table, each triple is written red first; readPicture turns the triples back
    // into entries and compares its text with this function's.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < pixels.colorCount; ++i) {
        const Rgb& entry = pixels.colorTable[static_cast<std::size_t>(i)];
        bytes.insert(bytes.end(), {entry.red, entry.green, entry.blue});
    }
    return hexOf(bytes.data(), bytes.size());
}

// A colour with any of its top eight bits set has no plain RGB and gives none.
std::optional<Rgb> plainRgb(Color color) {
    if ((color & 0xFF000000) != 0)
        return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
               static_cast<std::uint8_t>(color), 0};
}

// An item's record as read, around its picture data (see item_record.h).
Json recordJson(const RecordedItem& recorded) {
    // "before" is always written; "after", "pictureBytes" and "pictureCrc32" only when the record
    // holds a picture.
    Json json{{"before", hexOf(recorded.before.data(), recorded.before.size())}};
    if (recorded.hasPicture) {
        json["after"] = hexOf(recorded.after.data(), recorded.after.size());
        json["pictureBytes"] = recorded.pictureBytes;
        json["pictureCrc32"] = recorded.pictureCrc32;
    }
    return json;
}

RecordedItem recordOf(const Json& json) {
    const std::string in = "\"record\"";
    objectOf(json, in);
    RecordedItem recorded;
    recorded.before = SharedBytes(bytesAt(json, "before", in));
    // The presence of "after" alone marks a record that holds a picture; its two numbers are then
    // required.
    recorded.hasPicture = json.contains("after");
    if (recorded.hasPicture) {
        recorded.after = SharedBytes(bytesAt(json, "after", in));
        recorded.pictureBytes = integerAt<std::uint64_t>(json, "pictureBytes", in);
        recorded.pictureCrc32 = integerAt<std::uint32_t>(json, "pictureCrc32", in);
    }
    return recorded;
}

// An item the folder holds as unpack recorded it is written back from the
// bytes it was read from.
void keepRecordedItem(const Json& entry, PictureItem& item) {
    // An item without "record" is written as this program writes it. recordedBytes compares the
    // record with the item as rebuilt, and when it gives nothing the item is also written afresh.
    if (!entry.contains("record"))
        return;
    if (std::optional<SharedBytes> bytes = recordedBytes(recordOf(entry.at("record")), item))
        item.keepStoredRecord(std::move(*bytes));
}

// So is a root of several List records while every item is.
void keepSeveralLists(const Json& frame, PictureCollection& pictures) {
    // Takes each item's kept record in order. When the count recorded at unpack differs from the
    // number of items now present, an empty record is added, so the records no longer match the
    // items one for one.
    if (!frame.contains("severalLists"))
        return;
    std::vector<SharedBytes> records;
    for (int i = 0; i < pictures.count(); ++i)
        records.push_back(pictures.items(i).storedRecord());
    // A picture added or removed: the items are not the ones read.
    if (integerAt<std::int64_t>(frame, "severalLists", "\"list\"") != pictures.count())
        records.emplace_back();
    pictures.keepSeveralLists(std::move(records));
}

// The picture's block of pictures.json. Its file is named in file; a PNG
// is left to job to encode, any other file's bytes are set here.
Json pictureEntry(const PictureItem& item, int index, PngJob& job,
                  std::pair<std::string, std::vector<std::uint8_t>>& file) {
    // The name is written as text or bytes, and the other settings as their settingText strings
    // under their jsonKey, so takeSettings can pass them straight to setSetting.
    Json entry;
    entry["name"] = textJson(item.name());
    Json settings;
    for (const PictureSetting setting : kPictureSettings)
        if (setting != PictureSetting::Name)
            settings[std::string(settingRule(setting).jsonKey)] = settingText(item, setting);
    entry["settings"] = std::move(settings);
    entry["more"] = extrasJson(item.extras());
    const Graphic* graphic = item.picture().graphic();
    // An empty picture is "file": null, and addPicture then leaves the item with no graphic.
    if (graphic == nullptr) {
        entry["file"] = nullptr;
        return entry;
    }
    // This payload is what each file form below must rebuild.
    const std::vector<std::uint8_t> payload = payloadOf(*graphic);
    const std::optional<PayloadForm> form = payloadForm(*graphic);
    // A PNG only where the payload built from its pixels is the one stored.
    if (form && pngCanShow(graphic) && (form->bits <= 8 || form->bits == 24)) {
        // A PNG is tried only for a bitmap or DIB that has a form, whose pixels pngCanShow
        // accepts, and whose depth is 8 or less, or 24. It is kept only when a graphic rebuilt
        // from those pixels and that form has an identical payload.
        PngPixels pixels = pngPixelsOf(*graphic);
        if (payloadOf(*graphicIn(pixels, *form)) == payload) {
            // The file's bytes stay empty here; writeFolder takes them from the job after
            // encodePngs has run.
            file.first = pictureFileName(index, "png");
            entry["file"] = file.first;
            entry["payload"] = formJson(*form);
            // The table pack brings a repainted picture back to (--convert-8bit).
            if (pixels.bitCount <= 8)
                entry["payload"]["colorTable"] = tableHex(pixels);
            // The transparent colour goes to the encoder only when transparency is on and the
            // colour is a plain RGB.
            job.pixels = std::move(pixels);
            job.transparent = item.settings().transparent
                                  ? plainRgb(item.settings().transparentColor)
                                  : std::nullopt;
            return entry;
        }
    }
    // Such an entry carries only the kind, and readPicture loads the file through that kind.
    if (auto own = ownFile(*graphic, payload)) {
        file = {pictureFileName(index, own->first), std::move(own->second)};
        entry["file"] = file.first;
        entry["payload"] = Json{{"kind", graphic->className()}};
    } else {
        // The raw payload, marked "stored": true. readPicture hands it to the kind's readData, or
        // keeps it unread when the class name is unknown.
        file = {pictureFileName(index, "data"), payload};
        entry["file"] = file.first;
        entry["payload"] = Json{{"kind", textJson(graphic->className())}, {"stored", true}};
    }
    return entry;
}

// Every picture's file, then pictures.json.
void writeFolder(const PictureCollection& pictures, FolderWriter& out) {
    Json list = Json::array();
    // A window of pictures at a time: their PNGs are encoded on every core,
    // then every file is written in order.
    const int window = static_cast<int>(2 * codingThreads());
    for (int from = 0; from < pictures.count(); from += window) {
        const int end = std::min(pictures.count(), from + window);
        std::vector<PngJob> jobs(static_cast<std::size_t>(end - from));
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files(jobs.size());
        std::vector<Json> entries(jobs.size());
        for (int i = from; i < end; ++i) {
            const auto at = static_cast<std::size_t>(i - from);
            // Each picture's block and file are made in order on this thread; only the PNG
            // encoding runs in parallel.
            entries[at] = pictureEntry(pictures.items(i), i, jobs[at], files[at]);
            if (const std::optional<RecordedItem> recorded = recordItem(pictures.items(i)))
                entries[at]["record"] = recordJson(*recorded);
        }
        encodePngs(jobs, codingThreads());
        for (std::size_t at = 0; at < jobs.size(); ++at) {
            // The first failed job, in picture order, is rethrown; the files before it in this
            // window have already been written.
            if (jobs[at].error)
                std::rethrow_exception(jobs[at].error);
            // Empty job bytes mean no PNG was wanted, so the file from pictureEntry stands.
            if (!jobs[at].bytes.empty())
                files[at].second = std::move(jobs[at].bytes);
            // An empty name means an empty picture, which has no file.
            if (!files[at].first.empty())
                out.write(files[at].first, files[at].second.data(), files[at].second.size());
            list.push_back(std::move(entries[at]));
        }
    }
    // What another writer's file held around the pictures, and the list's
    // colour table, so that the list is written back as it was.
    Json frame = Json::object();
    // Only non-empty records get a key, and keepFrame reads an absent key as empty, so the two are
    // the same.
    const auto keep = [&frame](const char* key, const SharedBytes& bytes) {
        if (!bytes.empty())
            frame[key] = hexOf(bytes.data(), bytes.size());
    };
    keep("header", pictures.storedHeader());
    keep("rootHead", pictures.storedRootHead());
    keep("rootTail", pictures.storedRootTail());
    if (pictures.storedListAbsent())
        frame["listAbsent"] = true;
    keep("trailer", pictures.storedTrailer());
    if (pictures.storedTrailerCounted())
        frame["trailerCounted"] = true;
    // Only the number of List records is kept; keepSeveralLists compares it with the item count
    // when the folder is packed.
    if (pictures.severalLists())
        frame["severalLists"] = pictures.severalListsRecords().size();
    // A table equal to a default-constructed RgbTable is left out; keepFrame then leaves the new
    // list's table as it is.
    if (pictures.colorTable() != RgbTable{})
        frame["colorTable"] = hexOf(
            reinterpret_cast<const std::uint8_t*>(pictures.colorTable().data()), sizeof(RgbTable));
    if (!pictures.rootExtras().empty())
        frame["more"] = extrasJson(pictures.rootExtras());
    Json document{{"list", std::move(frame)}, {"pictures", std::move(list)}};
    JsonWriter writer(JsonWriter::Layout::Indented, JsonWriter::Escapes::Short);
    writeJson(writer, document);
    // A final newline ends the text file.
    const std::string text = writer.take() + "\n";
    out.write(kUnpackedListFile, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

void unpackList(const PictureCollection& pictures, const std::string& folder) {
    // Every file, and pictures.json last, goes through the FolderWriter that replaceFolder hands
    // to writeFolder.
    replaceFolder(folder, [&pictures](FolderWriter& out) { writeFolder(pictures, out); });
}

namespace {

// The entry chooses one of three paths. "stored": true passes the raw payload to the kind, and an
// unknown class name keeps the bytes as an UnknownGraphic. A .png file is decoded and rebuilt as a
// bitmap or DIB in its recorded form. Any other file is loaded through the kind its class name
// names. former is set only when the PNG's colours differ from those recorded, and warnings
// receives the readers' notes.
std::unique_ptr<Graphic> readPicture(const std::string& fileName, const SharedBytes& bytes,
                                     const Json& payload, std::optional<Rgb> alphaZeroColor,
                                     std::optional<FormerColors>& former,
                                     std::vector<std::string>& warnings) {
    const std::string in = "\"payload\"";
    const std::string_view held(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string kind = textOf(member(payload, "kind", in), keyLabel("kind", in));
    // When present, "stored" must be a real boolean; "stored": false falls through to the file
    // paths below.
    if (payload.contains("stored") && booleanOf(payload.at("stored"), keyLabel("stored", in))) {
        const GraphicKind* known = pictureKinds().findByClassName(kind);
        std::unique_ptr<Graphic> graphic =
            known != nullptr ? known->construct() : std::make_unique<UnknownGraphic>(kind, bytes);
        if (known != nullptr)
            readingInputFile(
                fileName,
                [&] {
                    BytesStream stream{bytes};
                    graphic->readData(stream);
                },
                held);
        return graphic;
    }
    // Whether the file is a PNG is decided by its name.
    if (isPngFileName(fileName)) {
        PngReadNotes notes;
        const PngPixels pixels = readingInputFile(
            fileName,
            [&] {
                return decodePng({bytes.data(), bytes.size()}, alphaZeroColor, &notes);
            },
            held);
        warnings = pngWarnings(fileName, notes);
        // The recorded form is needed here, so a PNG's "payload" must carry every key formOf
        // reads.
        PayloadForm form = formOf(payload);
        // Repainted in another depth or table: the recorded table is the
        // one Compress with --convert-8bit brings it back to.
        if (payload.contains("colorTable")) {
            const std::vector<std::uint8_t> table = bytesAt(payload, "colorTable", in);
            FormerColors colors;
            colors.bitCount = form.bits;
            // At most 256 triples are taken, and a trailing partial triple is ignored: 10 bytes
            // give 3 entries. Red, green and blue from tableHex are put back in the entry's own
            // order.
            colors.table.count = static_cast<int>(std::min<std::size_t>(table.size() / 3, 256));
            for (int i = 0; i < colors.table.count; ++i)
                colors.table.entries[static_cast<std::size_t>(i)] = {
                    table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
            // former is set only when the PNG's table or depth differs from the recorded ones; an
            // unedited PNG leaves it unset.
            if (tableHex(pixels) != payload.at("colorTable").get_ref<const std::string&>() ||
                pixels.bitCount != form.bits)
                former = colors;
        }
        if (pixels.bitCount != form.bits)
            warnings.push_back("Warning: " + extractFileName(fileName) + " is " +
                               std::to_string(pixels.bitCount) + "-bit; the picture was " +
                               std::to_string(form.bits) + "-bit");
        // A PNG edited into another depth or table is a plain bitmap of it.
        if (form.bits != pixels.bitCount ||
            (pixels.bitCount <= 8 && form.colorsUsed != 0 &&
             form.colorsUsed != static_cast<std::uint32_t>(pixels.colorCount)) ||
            (form.kind != Bitmap::staticKind().name && form.kind != Dib::staticKind().name))
            form = PayloadForm{Bitmap::staticKind().name, pixels.bitCount};
        // A table shorter than the depth allows gets an explicit colour count: 16 colours at 8
        // bits give colorsUsed 16, while 256 colours at 8 bits keep 0.
        if (pixels.bitCount <= 8 && form.colorsUsed == 0 &&
            pixels.colorCount != 1 << pixels.bitCount)
            form.colorsUsed = static_cast<std::uint32_t>(pixels.colorCount);
        return graphicIn(pixels, form);
    }
    // Any other file must be of a kind this program reads; an unknown class name is accepted only
    // with "stored": true.
    const GraphicKind* known = pictureKinds().findByClassName(kind);
    if (known == nullptr)
        failFolder("unknown kind \"" + kind + "\" for " + extractFileName(fileName));
    std::unique_ptr<Graphic> graphic = known->construct();
    readingInputFile(
        fileName,
        [&] {
            BytesStream stream{bytes};
            graphic->loadFromStream(stream);
        },
        held);
    warnings = bmpWarnings(fileName, *graphic);
    return graphic;
}

// The picture pack is reading, for the messages about it.
struct PackPlace {
    // Stays -1 while no picture is being read, so failPacking adds no picture label to errors
    // about the frame or the document.
    int index = -1;
    std::string name;
};

// The settings of the picture from its block's "settings".
void takeSettings(PictureItem& item, const Json& settings) {
    // Every setting except Name is required, and as a string: a number such as 16 is refused, with
    // a hint to write "16". A conversion error from setSetting is reworded under the key, with its
    // trailing full stop dropped so that it reads as part of this message.
    const std::string in = "\"settings\"";
    objectOf(settings, in);
    for (const PictureSetting setting : kPictureSettings) {
        if (setting == PictureSetting::Name)
            continue;
        const std::string key(settingRule(setting).jsonKey);
        const Json& value = member(settings, key, in);
        // The values are the text forms set takes: 16 is written "16".
        if (!value.is_string())
            failFolder("its setting " + keyLabel(key, in) + " must be text in quotes" +
                       (value.is_primitive() && !value.is_null()
                            ? ", as \"" + jsonText(value) + "\""
                            : std::string()) +
                       ", not " + describe(value));
        try {
            setSetting(item, setting, value.get<std::string>());
        } catch (const EConvertError& error) {
            std::string what = error.message();
            if (what.ends_with('.'))
                what.pop_back();
            failFolder("its setting " + keyLabel(key, in) + ": " + what);
        }
    }
}

// The picture's block: the item it makes, added to packed.
void addPicture(PackedList& packed, const Json& entry, const FileReader& readFile,
                PackPlace& place) {
    // place is set before anything is read, so a refusal anywhere in the block names the picture
    // by its index, and also by its name once that has been read; it is cleared only after the
    // whole block has been taken.
    PictureCollection& pictures = packed.list->items();
    place = {pictures.count(), {}};
    objectOf(entry, "the block of the picture");
    PictureItem& item = pictures.addItem();
    item.setName(textOf(member(entry, "name"), keyLabel("name")));
    place.name = item.name();
    takeSettings(item, member(entry, "settings"));
    if (entry.contains("more"))
        item.extraProperties() = extrasOf(entry.at("more"), keyLabel("more"));
    const Json& file = member(entry, "file");
    if (!file.is_null()) {
        // Worked out after takeSettings, so the edited transparent colour is the one that counts;
        // when it is not a plain RGB, the PNG reader gets none.
        const std::optional<Rgb> alphaZero = plainRgb(item.settings().transparentColor);
        std::optional<FormerColors> former;
        std::vector<std::string> warnings;
        // A non-null "file" must be a string naming a plain file of the folder.
        const std::string name = folderFile(stringOf(file, keyLabel("file") + " (or null)"));
        const std::unique_ptr<Graphic> graphic = readPicture(
            name, readFile(name), member(entry, "payload"), alphaZero, former, warnings);
        item.picture().setGraphic(graphic.get());
        // Recorded under the item's index, and only when readPicture found that the colours had
        // changed.
        if (former)
            packed.formerColors.emplace(item.index(), *former);
        for (std::string& warning : warnings)
            packed.warnings.push_back(std::move(warning));
    }
    // The recorded bytes are compared with the item only once its name, settings, other settings
    // and picture are all set.
    keepRecordedItem(entry, item);
    // Each picture is checked as it is added, so an edit that load would refuse fails here, naming
    // this picture.
    checkItemReadsBack(item, "its name, settings or kind of picture");
    place = {};
}

// What another writer's file held around the pictures.
void keepFrame(PictureCollection& pictures, const Json& frame) {
    // Every key is optional: absent records are empty, and listAbsent and trailerCounted default
    // to false. This runs after every picture has been added, because keepSeveralLists reads their
    // records and count, and the frame check depends on whether there are any items.
    const std::string in = "\"list\"";
    objectOf(frame, in);
    const auto kept = [&](const char* key) {
        return frame.contains(key) ? SharedBytes(bytesAt(frame, key, in)) : SharedBytes();
    };
    pictures.keepStoredFrame(kept("header"), kept("rootHead"), kept("rootTail"),
                             frame.contains("listAbsent") &&
                                 booleanOf(frame.at("listAbsent"), keyLabel("listAbsent", in)));
    pictures.keepStoredTrailer(
        kept("trailer"), frame.contains("trailerCounted") &&
                             booleanOf(frame.at("trailerCounted"), keyLabel("trailerCounted", in)));
    if (frame.contains("colorTable")) {
        const std::vector<std::uint8_t> table = bytesAt(frame, "colorTable", in);
        // The table must be exactly sizeof(RgbTable) bytes, and it is copied byte for byte over
        // the list's own.
        if (table.size() != sizeof(RgbTable))
            failFolder(keyLabel("colorTable", in) + " must be 1024 bytes, not " +
                       std::to_string(table.size()));
        std::memcpy(static_cast<void*>(pictures.colorTable().data()), table.data(), table.size());
    }
    if (frame.contains("more"))
        pictures.rootExtras() = extrasOf(frame.at("more"), keyLabel("more", in));
    keepSeveralLists(frame, pictures);
    // place is clear by now, so a refusal of the frame names the "list" key, not a picture.
    checkFrameReadsBack(pictures, in);
}

// A refusal of what pictures.json says, as the user reads it: the message
// "pictures.json cannot be packed." and under it "pictures.json: picture N
// ("NAME"): what is wrong". A picture file's refusal names its file already.
[[noreturn]] void failPacking(const Exception& error, const PackPlace& place) {
    // Errors from the system, errors that already name a file (such as a picture file's), and
    // kinds other than EInvalidGraphic and EConvertError are rethrown unchanged, by a throw with
    // no operand, from inside the caller's catch.
    if (error.systemError() != 0 || !error.fileName().empty() ||
        (dynamic_cast<const EInvalidGraphic*>(&error) == nullptr &&
         dynamic_cast<const EConvertError*>(&error) == nullptr))
        throw;
    const std::string prefix = std::string(kUnpackedListFile) + ": ";
    std::string what = error.message();
    // failFolder's own prefix is removed, because the heading below names the file already.
    if (what.starts_with(prefix))
        what.erase(0, prefix.size());
    if (place.index >= 0) {
        std::string label = "picture " + std::to_string(place.index);
        if (!place.name.empty())
            label += " (\"" + place.name + "\")";
        what = label + ": " + what;
    }
    // The short heading becomes the thrown message, and the detail about the picture is attached
    // with setAdvice.
    EInvalidGraphic refusal(std::string(kUnpackedListFile) + " cannot be packed.");
    refusal.setAdvice(kUnpackedListFile, what);
    throw refusal;
}

} // namespace

// readBoundedJson hands each element of "pictures" to entry as it is parsed, and the wanted "list"
// member whole. member keeps "list" and reports any other key it is given as "pictures" not being
// a list. The pictures are added as they stream in, and the frame is kept only after all of them.
PackedList packListFrom(std::string_view listText, const FileReader& readFile) {
    PackedList packed;
    packed.list = std::make_unique<ImageList>();
    Json frame = Json::object();
    PackPlace place;
    JsonReading reading;
    reading.listKey = "pictures";
    reading.entry = [&](std::size_t, Json&& entry) { addPicture(packed, entry, readFile, place); };
    reading.wanted = [](std::string_view key) { return key == "list"; };
    reading.member = [&frame](const std::string& key, Json&& value) {
        if (key == "list")
            frame = std::move(value);
        else
            failFolder(keyLabel("pictures") + " must be a list [...], not " + describe(value));
    };
    try {
        if (!readBoundedJson(listText, kUnpackedListFile, {}, reading))
            failFolder(keyLabel("pictures") + " is missing");
        keepFrame(packed.list->items(), frame);
    } catch (const Exception& error) {
        failPacking(error, place);
    } catch (const Json::exception&) {
        // Every value is checked before it is taken: none is expected here.
        failPacking(EInvalidGraphic("a value is not of the kind expected"), place);
    }
    return packed;
}

PackedList packList(const std::string& folder) {
    const FolderFiles files(folder);
    // pictures.json is read with the kMaxListFileSize cap; each picture file is read by name, when
    // it is needed, through the same FolderFiles.
    const SharedBytes text = files.read(kUnpackedListFile, kMaxListFileSize);
    // A refusal that names a bare file name is rethrown with the folder's path in front; a name
    // that already holds '/' is left as it is.
    try {
        return packListFrom({reinterpret_cast<const char*>(text.data()), text.size()},
                            [&files](const std::string& name) { return files.read(name); });
    } catch (Exception& error) {
        // A file named by its plain name in the folder is named by its path.
        if (!error.fileName().empty() && error.fileName().find('/') == std::string::npos)
            error.setFileName(files.path() + "/" + error.fileName());
        throw;
    }
}

} // namespace pixmend
