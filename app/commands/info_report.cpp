#include "app/commands/info_report.h"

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

} // namespace

std::string infoTable(const PictureCollection& pictures, const NameDecoder& names) {
    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    rows.push_back({"index", "name", "kind", "size", "bits", "compression", "bytes", "pattern",
                    "skip", "transparent", "color"});
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureProperties item = describePicture(pictures.items(i), i);
        Row row{std::to_string(item.index), names.line(item.name)};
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
        row.insert(row.end(),
                   {size(item.patternWidth, item.patternHeight),
                    size(item.skipWidth, item.skipHeight), item.transparent ? "true" : "false",
                    colorText(item.transparentColor)});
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
    out += file ? jsonString(names.text(*file)) : "null";
    out += ",\n \"pictures\": [";
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureProperties item = describePicture(pictures.items(i), i);
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"index\": " + std::to_string(item.index);
        out += ", \"name\": " + jsonString(names.text(item.name));
        out += ", \"PatternWidth\": " + std::to_string(item.patternWidth);
        out += ", \"PatternHeight\": " + std::to_string(item.patternHeight);
        out += ", \"SkipWidth\": " + std::to_string(item.skipWidth);
        out += ", \"SkipHeight\": " + std::to_string(item.skipHeight);
        out += std::string(", \"SystemMemory\": ") + jsonBoolean(item.systemMemory);
        out += std::string(", \"Transparent\": ") + jsonBoolean(item.transparent);
        out += ", \"TransparentColor\": " + std::to_string(item.transparentColor);
        out += ", \"TransparentColorText\": " + jsonString(colorText(item.transparentColor));
        out += ", \"picture\": ";
        if (const auto& facts = item.picture) {
            out += "{\"kind\": " + jsonString(names.text(facts->kind));
            out += ", \"width\": " + jsonNumber(facts->width);
            out += ", \"height\": " + jsonNumber(facts->height);
            out += ", \"bits\": " + jsonNumber(facts->bits);
            out += ", \"compression\": ";
            out += facts->compression ? jsonString(compressionName(*facts->compression)) : "null";
            out += ", \"bytes\": " + std::to_string(facts->bytes) + "}";
        } else {
            out += "null";
        }
        out += "}";
    }
    out += "]}\n";
    return out;
}

} // namespace pixmend
