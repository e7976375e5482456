/*
 * Builds JSON text in text_ as values are added one after another. Each value call first runs
 * separate, which uses filled_ (one flag per open object or list) and afterKey_ to decide on a
 * comma, then adds the layout's space, line break or indent. open pushes a flag and close pops it,
 * so nesting depth is filled_.size().
 */
#include "base/json_writer.h"

namespace pixmend {

std::string JsonWriter::quoted(std::string_view text, Escapes escapes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped in both modes.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            continue;
        }
        if (escapes == Escapes::Short) {
            const char* shortForm = nullptr;
            switch (c) {
            case '\b':
                shortForm = "\\b";
                break;
            case '\f':
                shortForm = "\\f";
                break;
            case '\n':
                shortForm = "\\n";
                break;
            case '\r':
                shortForm = "\\r";
                break;
            case '\t':
                shortForm = "\\t";
                break;
            default:
                break;
            }
            if (shortForm != nullptr) {
                out += shortForm;
                continue;
            }
        }
        if (byte < 0x20 || (byte == 0x7F && escapes == Escapes::Unicode)) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

void JsonWriter::newLine(std::size_t depth) {
    text_ += '\n';
    text_.append(2 * depth, ' ');
}

void JsonWriter::separate() {
    // A value right after its key takes no separator, since the key already wrote its colon.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At top level nothing is open, so nothing separates.
    if (filled_.empty())
        return;
    const bool first = !filled_.back();
    filled_.back() = true;
    if (!first)
        text_ += ',';
    switch (layout_) {
    case Layout::Compact:
        break;
    // Spaced adds a space only after a comma: the list 2, 3 becomes [2, 3], with none after the
    // bracket.
    case Layout::Spaced:
        if (lineBreak_ >= 0) {
            text_ += '\n';
            text_.append(static_cast<std::size_t>(lineBreak_), ' ');
        } else if (!first) {
            text_ += ' ';
        }
        break;
    case Layout::Indented:
        // Indented puts each entry on its own line at the current depth: inside one object filled_
        // holds one flag, so the indent is two spaces.
        newLine(filled_.size());
        break;
    }
    // A requested break applies to the next entry only.
    lineBreak_ = -1;
}

JsonWriter& JsonWriter::open(char bracket) {
    separate();
    text_ += bracket;
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    const bool filled = !filled_.empty() && filled_.back();
    if (!filled_.empty())
        filled_.pop_back();
    // An empty object or list closes on the same line as {}; a filled one puts its bracket on a
    // new line at the outer depth.
    if (layout_ == Layout::Indented && filled)
        newLine(filled_.size());
    text_ += bracket;
    // A line break asked for but not used by any entry is dropped at the close.
    lineBreak_ = -1;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    text_ += quoted(name, escapes_);
    text_ += layout_ == Layout::Compact ? ":" : ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
    separate();
    text_ += quoted(value, escapes_);
    return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
    separate();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::unsignedNumber(std::uint64_t value) {
    separate();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::decimal(std::string_view digits) {
    separate();
    text_ += digits;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    text_ += "null";
    return *this;
}

JsonWriter& JsonWriter::lineBreak(int indent) {
    lineBreak_ = indent;
    return *this;
}

} // namespace pixmend
