// Property tables: the published properties of each streamable class, in
// declaration order, with their declared defaults and stored rules. One writer
// and one reader serve every class through these tables.
#pragma once

#include "imagelist/property_stream.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace pixmend {

class Filer;
class Persistent;

enum class PropertyKind { Integer, Char, Enumeration, Set, Float, Text, Object };

// The default field of a property declared without a default.
inline constexpr std::int32_t kNoDefault = INT32_MIN;

struct PropertyInfo {
    enum class Stored { Never, Always, IfTrue };

    std::string name;
    int index = 0; // declaration index over the class and its bases
    PropertyKind kind = PropertyKind::Integer;
    std::int32_t defaultValue = kNoDefault;
    Stored stored = Stored::Always;
    std::function<bool(const Persistent&)> storedIf;

    IdentMap identMap;                     // integers written by name
    std::vector<std::string_view> members; // enumeration and set members, by ordinal

    // Integer, character, enumeration (ordinal) and set (member mask).
    std::function<std::int32_t(const Persistent&)> getOrdinal;
    std::function<void(Persistent&, std::int32_t)> setOrdinal;
    std::function<long double(const Persistent&)> getFloat;
    std::function<void(Persistent&, long double)> setFloat;
    std::function<std::string(const Persistent&)> getText;
    std::function<void(Persistent&, const std::string&)> setText;
    std::function<Persistent*(Persistent&)> getObject;
    std::function<void(Persistent&, Persistent*)> setObject;

    bool hasGetter() const;
    bool hasSetter() const;
    bool isStored(const Persistent& object) const;
};

using PropertyTable = std::vector<PropertyInfo>;

// The table of a derived class: the base's properties, with those the derived
// class redeclares under the same index replaced, sorted by index.
PropertyTable inheritTable(const PropertyTable& base, PropertyTable own);

// The table of object's class: the most recently registered class that
// object is an instance of. Unregistered classes have no properties.
const PropertyTable& propertyTableOf(const Persistent& object);
void registerPropertyTable(bool (*isInstance)(const Persistent&), const PropertyTable& table);

template <class T> void registerPropertyTable(const PropertyTable& table) {
    registerPropertyTable(
        [](const Persistent& object) { return dynamic_cast<const T*>(&object) != nullptr; }, table);
}

// The table property named name (case-insensitively over ASCII), or none.
const PropertyInfo* findProperty(const PropertyTable& table, std::string_view name);

// Declares the object's custom properties to filer, bases first: "Left" and
// "Top" of every component, then the object's own.
void declareCustomProperties(Persistent& object, Filer& filer);

} // namespace pixmend
