#include "app/commands/info_report.h"

#include "app/commands/picture_palette.h"
#include "app/commands/picture_properties.h"

#include <vector>

namespace pixmend {

namespace {

constexpr const char* kNone = "-";

std::string size(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string optionalNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string(kNone);
}

std::string jsonNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string("null");
}

const char* jsonBoolean(bool value) {
    return value ? "true" : "false";
}

// "x=16 y=0 Hint="door 0"": the stored bytes, for the caller to show as text.
std::string moreText(const std::vector<ExtraSetting>& extras) {
    std::string text;
    for (const ExtraSetting& extra : extras) {
        if (!text.empty())
            text += ' ';
        text += extra.name + "=" + extraValueText(extra.value);
    }
    return text.empty() ? kNone : text;
}

bool anyExtras(const PictureCollection& pictures) {
    for (int i = 0; i < pictures.count(); ++i)
        if (!pictures.items(i).extras().empty())
            return true;
    return false;
}

std::string jsonValue(const SettingValue& value, const NameDecoder& names) {
    switch (value.kind) {
    case SettingKind::Integer:
    case SettingKind::Color:
        return std::to_string(value.integer);
    case SettingKind::Text:
    case SettingKind::Identifier:
        return jsonString(names.text(value.text));
    case SettingKind::Switch:
        return jsonBoolean(value.on);
    case SettingKind::Other:
        break;
    }
    const std::string text = valueText(value);
    if (text == "nil")
        return "null";
    // A wide text: the text itself, without the quotes info shows.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string inner;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size())
                ++i;
            inner += text[i];
        }
        return jsonString(names.text(inner));
    }
    // Numbers as numbers; every other kind as the text info shows.
    const bool number =
        !text.empty() && text.find_first_not_of("0123456789+-.e") == std::string::npos;
    return number ? text : jsonString(names.text(text));
}

} // namespace

std::string infoTable(const PictureCollection& pictures, const NameDecoder& names) {
    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    rows.push_back({"index", "name", "kind", "size", "bits", "compression", "bytes", "pattern",
                    "skip", "transparent", "color"});
    // Only lists that carry settings this format version does not name show them.
    const bool more = anyExtras(pictures);
    if (more)
        rows.front().push_back("more");
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureProperties item = describePicture(pictures.items(i), i);
        Row row{std::to_string(item.index), names.line(item[PictureSetting::Name].text)};
        if (const auto& facts = item.picture) {
            const bool sized = facts->width && facts->height;
            row.insert(
                row.end(),
                {facts->kind, sized ? size(*facts->width, *facts->height) : kNone,
                 optionalNumber(facts->bits),
                 facts->compression ? std::string(compressionName(*facts->compression)) : kNone,
                 std::to_string(facts->bytes)});
        } else {
            row.insert(row.end(), {kNone, kNone, kNone, kNone, kNone});
        }
        const auto integer = [&](PictureSetting setting) { return item[setting].integer; };
        row.insert(
            row.end(),
            {size(integer(PictureSetting::PatternWidth), integer(PictureSetting::PatternHeight)),
             size(integer(PictureSetting::SkipWidth), integer(PictureSetting::SkipHeight)),
             valueText(item[PictureSetting::Transparent]),
             valueText(item[PictureSetting::TransparentColor])});
        if (more)
            row.push_back(names.line(moreText(item.extras)));
        rows.push_back(std::move(row));
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    std::string out;
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            out += row[column];
            if (column + 1 == row.size())
                break;
            out.append(widths[column] - displayWidth(row[column]) + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string infoJson(const std::optional<std::string>& file, const PictureCollection& pictures,
                     const NameDecoder& names) {
    std::string out = "{\"file\": ";
    // A path is the system's text: UTF-8 as it is, else read as a name.
    out += file ? jsonString(isValidUtf8(*file) ? *file : names.text(*file)) : "null";
    out += ", \"nameEncoding\": " + jsonString(names.codePage());
    out += ",\n \"pictures\": [";
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureProperties item = describePicture(pictures.items(i), i);
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"index\": " + std::to_string(item.index);
        for (PictureSetting setting : kPictureSettings) {
            const std::string key(settingRule(setting).jsonKey);
            const SettingValue& value = item[setting];
            out += ", " + jsonString(key) + ": " + jsonValue(value, names);
            // A colour also as the text info prints.
            if (value.kind == SettingKind::Color)
                out += ", " + jsonString(key + "Text") + ": " + jsonString(valueText(value));
        }
        out += ", \"picture\": ";
        if (const auto& facts = item.picture) {
            out += "{\"kind\": " + jsonString(names.text(facts->kind));
            out += ", \"width\": " + jsonNumber(facts->width);
            out += ", \"height\": " + jsonNumber(facts->height);
            out += ", \"bits\": " + jsonNumber(facts->bits);
            out += ", \"compression\": ";
            out += facts->compression ? jsonString(compressionName(*facts->compression)) : "null";
            out += ", \"bytes\": " + std::to_string(facts->bytes);
            // An indexed picture's colour table, entry by entry.
            if (const auto colors = colorsOf(pictures.items(i).picture().graphic())) {
                out += ", \"palette\": [";
                for (std::size_t c = 0; c < colors->size(); ++c)
                    out += (c == 0 ? "\"" : ", \"") + hexColorText((*colors)[c]) + "\"";
                out += "]";
            }
            out += "}";
        } else {
            out += "null";
        }
        if (!item.extras.empty()) {
            out += ", \"more\": {";
            for (std::size_t e = 0; e < item.extras.size(); ++e) {
                out += e == 0 ? "" : ", ";
                out += jsonString(names.text(item.extras[e].name)) + ": " +
                       jsonValue(item.extras[e].value, names);
            }
            out += "}";
        }
        out += "}";
    }
    out += "]}\n";
    return out;
}

} // namespace pixmend
