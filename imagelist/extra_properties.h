// What other writers put into image lists beyond what this format version
// names: properties of picture items and of the root (read as the values they
// are, kept in their place and written back), and the bytes each item was
// read from, written back as they are while nothing changes the item.
#pragma once

#include "base/bytes.h"
#include "imagelist/extra_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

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
