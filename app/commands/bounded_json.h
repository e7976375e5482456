// A JSON document from another person, read within bounds: its nesting, its
// texts and lists are limited, and the document is never built whole. The
// top object's members are handed over one at a time, and the entries of one
// list member one entry at a time, so that what is held at once is the text,
// one member or entry, what the caller made of the others, and the parser's
// room for one token (a text at most: whitespace between tokens takes none).
#pragma once

#include "base/json_writer.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pixmend {

using Json = nlohmann::ordered_json;

struct JsonBounds {
    std::size_t depth = 16;            // objects and lists inside one another
    std::size_t text = 64 << 20;       // bytes of one text or key as written
    std::size_t entries = 1 << 20;     // entries of one list
    std::size_t members = 64;          // members of one object
    std::size_t valueBytes = 64 << 20; // memory one handed-over value takes, estimated
};

struct JsonReading {
    // The member of the top object whose list is handed over entry by entry
    // (when its value is a list; any other value goes to member).
    std::string_view listKey;
    std::function<void(std::size_t index, Json&& entry)> entry;
    // Every other member, in order; members not wanted are passed by
    // unread (only checked against the bounds).
    std::function<bool(std::string_view key)> wanted;
    std::function<void(const std::string& key, Json&& value)> member;
};

// Reads text, which must be one JSON object whose numbers are whole; whether the list member was
// there as a list. Fails with EInvalidGraphic
// "NAME: what is wrong" (name as given) on a syntax error, a top value that
// is not an object, a member that appears twice, a number with a fraction
// or exponent, or any bound passed.
bool readBoundedJson(std::string_view text, const std::string& name, const JsonBounds& bounds,
                     const JsonReading& reading);

// Writes value through out. Pixmend's documents hold whole numbers only: a
// fraction fails with std::invalid_argument.
void writeJson(JsonWriter& out, const Json& value);
// The value on one line, as a message quotes it.
std::string jsonText(const Json& value);

} // namespace pixmend
