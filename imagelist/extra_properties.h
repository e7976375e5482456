// What other writers put into image lists beyond what this format version
// names: properties of picture items and of the root (read as the values they
// are, kept in their place and written back), and the bytes each item was
// read from, written back as they are while nothing changes the item.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct ExtraProperty {
    std::string name; // the property path as stored
    ExtraValue value;

    friend bool operator==(const ExtraProperty&, const ExtraProperty&) = default;
};

using ExtraProperties = std::vector<ExtraProperty>;

// The first property named name, compared case-insensitively over ASCII.
const ExtraProperty* findExtraProperty(const ExtraProperties& properties, std::string_view name);

class Filer;

// Declares each property to filer as a value property: written in order, and
// a property read again takes its first place.
void declareExtraProperties(ExtraProperties& properties, Filer& filer);

// An object that keeps the properties its class does not name: the reader
// hands them to it instead of refusing them.
class ExtraPropertyHolder {
  public:
    virtual ~ExtraPropertyHolder() = default;
    virtual ExtraProperties& extraProperties() = 0;
};

// A collection item that keeps the bytes of its record (an optional index,
// the list, its properties and their end) as read, so that an item nothing
// changed is written back exactly as it came, whoever wrote it.
class StoredRecordHolder {
  public:
    virtual ~StoredRecordHolder() = default;
    // Empty once anything changed the item (or when it was never read).
    virtual const SharedBytes& storedRecord() const = 0;
    virtual void keepStoredRecord(SharedBytes record) = 0;
};

} // namespace pixmend
