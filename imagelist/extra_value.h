// A value of a property this format version does not name, as the property
// stream reads and writes it.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <string>

namespace pixmend {

// One value of a property this format version does not name. Integers, texts,
// booleans and identifiers are held as values and can be changed; every other
// kind of value is held as the bytes it was read from.
struct ExtraValue {
    enum class Kind { Integer, Text, Boolean, Identifier, Other };

    Kind kind = Kind::Other;
    std::int64_t integer = 0; // Integer
    std::string text;         // Text (its stored bytes), Identifier
    bool boolean = false;     // Boolean
    // The value as read, tag first. Other values are written back from it.
    SharedBytes stored;

    friend bool operator==(const ExtraValue& a, const ExtraValue& b) {
        return a.kind == b.kind && a.integer == b.integer && a.text == b.text &&
               a.boolean == b.boolean && a.stored == b.stored;
    }
};

} // namespace pixmend
