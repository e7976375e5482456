/*
 * Builds the info command's two reports on a picture collection: an aligned text table and a JSON
 * document. Both describe each picture with describePicture and turn stored names into text with
 * NameDecoder. Settings beyond the known ones show as "more" only where pictures carry extras.
 * writeValue picks a JSON type from each setting's kind; kinds it does not know fall back on
 * valueText's text, read as null, a quoted text, a number or plain text.
 */
#include "app/commands/info_report.h"

#include "app/commands/picture_palette.h"
#include "app/commands/picture_properties.h"
#include "base/json_writer.h"

#include <vector>

namespace pixmend {

namespace {

// Shown in the table wherever a value is absent.
constexpr const char* kNone = "-";

// size(16, 8) gives "16x8".
std::string size(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string optionalNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string(kNone);
}

void writeNumber(JsonWriter& json, const std::optional<int>& value) {
    if (value)
        json.number(*value);
    else
        json.null();
}

// "x=16 y=0 Hint="door 0"": the stored bytes, for the caller to show as text.
std::string moreText(const std::vector<ExtraSetting>& extras) {
    std::string text;
    for (const ExtraSetting& extra : extras) {
        if (!text.empty())
            text += ' ';
        text += extra.name + "=" + extraValueText(extra.value);
    }
    // A picture without extras shows "-" in the more column.
    return text.empty() ? kNone : text;
}

bool anyExtras(const PictureCollection& pictures) {
    for (int i = 0; i < pictures.count(); ++i)
        if (!pictures.items(i).extras().empty())
            return true;
    return false;
}

void writeValue(JsonWriter& json, const SettingValue& value, const NameDecoder& names) {
    switch (value.kind) {
    case SettingKind::Integer:
    case SettingKind::Color:
        json.number(value.integer);
        return;
    case SettingKind::Text:
    case SettingKind::Identifier:
        json.string(names.text(value.text));
        return;
    case SettingKind::Switch:
        json.boolean(value.on);
        return;
    case SettingKind::Other:
        break;
    }
    // Kinds without a JSON type of their own are sorted by the shape of valueText's text.
    const std::string text = valueText(value);
    if (text == "nil") {
        json.null();
        return;
    }
    // A wide text: the text itself, without the quotes info shows.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string inner;
        // The loop drops the quotes and each backslash: the quoted text a\"b gives a"b. i + 2 <
        // size keeps a backslash right before the closing quote as itself.
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == '\\' && i + 2 < text.size())
                ++i;
            inner += text[i];
        }
        json.string(names.text(inner));
        return;
    }
    // Numbers as numbers; every other kind as the text info shows.
    const bool number =
        !text.empty() && text.find_first_not_of("0123456789+-.e") == std::string::npos;
    if (number)
        json.decimal(text);
    else
        json.string(names.text(text));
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
            // A size is shown only when both width and height are known.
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
        // The pattern and skip sizes are read as integers whatever their kind.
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
    // Every row has the header's column count, so widths has one entry per column and covers the
    // header too.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    std::string out;
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            out += row[column];
            // The last column is not padded, so lines carry no trailing spaces; others are padded
            // to their width plus two, so "ab" in a column 5 wide gets five spaces.
            if (column + 1 == row.size())
                break;
            out.append(widths[column] - displayWidth(row[column]) + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

std::string infoJson(const std::optional<std::string>& file, const PictureCollection& pictures,
                     const NameDecoder& names) {
    JsonWriter json(JsonWriter::Layout::Spaced);
    json.open('{').key("file");
    // A path is the system's text: UTF-8 as it is, else read as a name.
    if (file)
        json.string(isValidUtf8(*file) ? *file : names.text(*file));
    else
        json.null();
    // The decoder's code page tells the reader how the stored names were decoded.
    json.key("nameEncoding").string(names.codePage());
    json.lineBreak(1).key("pictures").open('[');
    for (int i = 0; i < pictures.count(); ++i) {
        const PictureProperties item = describePicture(pictures.items(i), i);
        json.lineBreak(2).open('{').key("index").number(item.index);
        // Each setting of kPictureSettings gets a key named by its settingRule.
        for (PictureSetting setting : kPictureSettings) {
            const std::string key(settingRule(setting).jsonKey);
            const SettingValue& value = item[setting];
            writeValue(json.key(key), value, names);
            // A colour also as the text info prints.
            if (value.kind == SettingKind::Color)
                json.key(key + "Text").string(valueText(value));
        }
        json.key("picture");
        if (const auto& facts = item.picture) {
            json.open('{').key("kind").string(names.text(facts->kind));
            writeNumber(json.key("width"), facts->width);
            writeNumber(json.key("height"), facts->height);
            writeNumber(json.key("bits"), facts->bits);
            json.key("compression");
            if (facts->compression)
                json.string(compressionName(*facts->compression));
            else
                json.null();
            json.key("bytes").number(facts->bytes);
            // An indexed picture's colour table, entry by entry.
            if (const auto colors = colorsOf(pictures.items(i).picture().graphic())) {
                json.key("palette").open('[');
                for (const Rgb& color : *colors)
                    json.string(hexColorText(color));
                json.close(']');
            }
            json.close('}');
        } else {
            json.null();
        }
        // The more object is written only for pictures that have extras, unlike the table's
        // column.
        if (!item.extras.empty()) {
            json.key("more").open('{');
            for (const ExtraSetting& extra : item.extras)
                writeValue(json.key(names.text(extra.name)), extra.value, names);
            json.close('}');
        }
        json.close('}');
    }
    json.close(']').close('}');
    // The document ends with a newline.
    return json.take() + "\n";
}

} // namespace pixmend
