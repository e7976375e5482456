// The object layer of the property stream: property tables, component
// records, properties and collections, and the errors of the reading paths.
#include "imagelist/property_objects.h"

#include "base/collection.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/picture_collection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace pixmend {

// Integer, Char, Enumeration and Set all share getOrdinal. A property without the getter its kind
// needs is skipped by writeProperties.
bool PropertyInfo::hasGetter() const {
    switch (kind) {
    case PropertyKind::Float:
        return static_cast<bool>(getFloat);
    case PropertyKind::Text:
        return static_cast<bool>(getText);
    case PropertyKind::Object:
        return static_cast<bool>(getObject);
    default:
        return static_cast<bool>(getOrdinal);
    }
}

// Mirrors hasGetter. readPropertyValue refuses a property without a setter as read-only, and
// writeProperties skips it, so nothing is written that could not be read back.
bool PropertyInfo::hasSetter() const {
    switch (kind) {
    case PropertyKind::Float:
        return static_cast<bool>(setFloat);
    case PropertyKind::Text:
        return static_cast<bool>(setText);
    case PropertyKind::Object:
        return static_cast<bool>(setObject);
    default:
        return static_cast<bool>(setOrdinal);
    }
}

bool PropertyInfo::isStored(const Persistent& object) const {
    switch (stored) {
    case Stored::Never:
        return false;
    case Stored::Always:
        return true;
    case Stored::IfTrue:
        // An IfTrue property with no predicate counts as not stored.
        return storedIf && storedIf(object);
    }
    // Reached only for a value outside the three enumerators.
    return true;
}

// Own entries replace base entries of the same index, and the result is ordered by index. The sort
// is stable, so entries with equal index keep their order, base first. For example, base Name(0)
// and Tag(1) plus own List(2) give Name, Tag, List.
PropertyTable inheritTable(const PropertyTable& base, PropertyTable own) {
    PropertyTable table;
    for (const PropertyInfo& inherited : base)
        if (std::none_of(own.begin(), own.end(),
                         [&](const PropertyInfo& p) { return p.index == inherited.index; }))
            table.push_back(inherited);
    for (PropertyInfo& p : own)
        table.push_back(std::move(p));
    std::stable_sort(table.begin(), table.end(), [](const PropertyInfo& a, const PropertyInfo& b) {
        return a.index < b.index;
    });
    return table;
}

// Returns the first case-insensitive ASCII match, so table order decides between duplicate names;
// returns null when none matches.
const PropertyInfo* findProperty(const PropertyTable& table, std::string_view name) {
    for (const PropertyInfo& p : table)
        if (sameTextAscii(p.name, name))
            return &p;
    return nullptr;
}

namespace {

// An integer property bound to member functions.
template <class T>
PropertyInfo integerProperty(std::string name, int index, std::int32_t (T::*get)() const,
                             void (T::*set)(std::int32_t), std::int32_t defaultValue) {
    PropertyInfo p;
    p.name = std::move(name);
    p.index = index;
    p.kind = PropertyKind::Integer;
    p.defaultValue = defaultValue;
    // The static_cast assumes the object is a T; the registry pairs each table with a dynamic_cast
    // check on the object's type.
    p.getOrdinal = [get](const Persistent& o) { return (static_cast<const T&>(o).*get)(); };
    p.setOrdinal = [set](Persistent& o, std::int32_t v) { (static_cast<T&>(o).*set)(v); };
    return p;
}

// Tag at index 1 has default 0, so a zero tag is never written.
PropertyTable componentTable() {
    PropertyInfo name;
    name.name = "Name";
    name.index = 0;
    name.kind = PropertyKind::Text;
    // The name is the record's own field, never a property record.
    name.stored = PropertyInfo::Stored::Never;
    name.getText = [](const Persistent& o) { return static_cast<const Component&>(o).name(); };
    name.setText = [](Persistent& o, const std::string& value) {
        // An empty name is accepted; a non-empty one must be a valid identifier.
        if (!value.empty() && !isValidIdent(value))
            throw EComponentError(formatMessage(kInvalidComponentName, value.c_str()));
        static_cast<Component&>(o).setName(value);
    };
    return {std::move(name),
            integerProperty<Component>("Tag", 1, &Component::tag, &Component::setTag, 0)};
}

PropertyTable pictureCollectionComponentTable() {
    PropertyInfo list;
    list.name = "List";
    list.index = 2;
    list.kind = PropertyKind::Object;
    // Returning the collection lets readPropertyValue fill it in place when a collection value is
    // read.
    list.getObject = [](Persistent& o) -> Persistent* {
        return static_cast<PictureCollectionComponent&>(o).list();
    };
    list.setObject = [](Persistent& o, Persistent* value) {
        // A value that is not a picture collection leaves the component with no list.
        static_cast<PictureCollectionComponent&>(o).setList(
            dynamic_cast<PictureCollection*>(value));
    };
    PropertyTable own;
    own.push_back(std::move(list));
    return inheritTable(componentTable(), std::move(own));
}

PropertyTable namedItemTable() {
    PropertyInfo name;
    name.name = "Name";
    name.index = 0;
    name.kind = PropertyKind::Text;
    // A Text property, so writeProperty never writes an empty name.
    name.getText = [](const Persistent& o) { return static_cast<const NamedItem&>(o).name(); };
    name.setText = [](Persistent& o, const std::string& value) {
        static_cast<NamedItem&>(o).setName(value);
    };
    PropertyTable table;
    table.push_back(std::move(name));
    return table;
}

// One of the item's settings as the stream stores it: an integer (a colour
// by its identifier where it has one) or a False/True enumeration.
PropertyInfo settingProperty(const SettingRule& rule) {
    using Item = PictureItem;
    PropertyInfo p;
    p.name = std::string(rule.name);
    p.index = rule.streamIndex;
    // kAlwaysStored becomes kNoDefault, so the writer always writes PatternWidth and
    // PatternHeight, while SkipWidth and SkipHeight are left out when they are 0.
    p.defaultValue = rule.streamDefault == kAlwaysStored ? kNoDefault : rule.streamDefault;
    // Switch rules carry an on field. Such a setting is stored as the enumeration False/True, with
    // ordinal 1 for true; when read, any non-zero ordinal sets it.
    if (const auto on = rule.on) {
        p.kind = PropertyKind::Enumeration;
        p.members = {"False", "True"};
        p.getOrdinal = [on](const Persistent& o) {
            return static_cast<const Item&>(o).settings().*on ? 1 : 0;
        };
        p.setOrdinal = [on](Persistent& o, std::int32_t v) {
            // set goes through changeTo, so only a changed value drops the item's stored record.
            static_cast<Item&>(o).set(on, v != 0);
        };
        return p;
    }
    const auto integer = rule.integer;
    p.kind = PropertyKind::Integer;
    // Colours get the identifier map, so the writer uses an identifier where the value has one and
    // the reader accepts either form.
    if (rule.kind == SettingKind::Color)
        p.identMap = colorIdentMap();
    p.getOrdinal = [integer](const Persistent& o) {
        return static_cast<const Item&>(o).settings().*integer;
    };
    p.setOrdinal = [integer](Persistent& o, std::int32_t v) {
        static_cast<Item&>(o).set(integer, v);
    };
    return p;
}

PropertyTable pictureCollectionItemTable() {
    using Item = PictureItem;
    PropertyInfo picture;
    picture.name = "Picture";
    // A non-collection object, so its properties are written with the path prefix "Picture.", for
    // example "Picture.Data".
    picture.index = 3;
    picture.kind = PropertyKind::Object;
    picture.getObject = [](Persistent& o) -> Persistent* {
        return &static_cast<Item&>(o).picture();
    };
    picture.setObject = [](Persistent& o, Persistent* value) {
        static_cast<Item&>(o).setPicture(dynamic_cast<Picture*>(value));
    };
    PropertyTable own;
    own.push_back(std::move(picture));
    // The name is the named item's own property.
    for (const PictureSetting setting : kPictureSettings)
        if (const SettingRule& rule = settingRule(setting); rule.integer || rule.on)
            own.push_back(settingProperty(rule));
    return inheritTable(namedItemTable(), std::move(own));
}

// The table is held by shared_ptr, so references returned by propertyTableOf stay valid when
// registerPropertyTable grows the vector.
struct TableEntry {
    bool (*isInstance)(const Persistent&);
    std::shared_ptr<const PropertyTable> table;
};

// Searched from the last entry, so a derived class registers after its base.
std::vector<TableEntry>& tableRegistry() {
    // Built once on first use; C++ makes that initialisation of a function-local static
    // thread-safe.
    static std::vector<TableEntry> registry = [] {
        std::vector<TableEntry> entries;
        // A templated lambda; the null pointer argument only carries the type T for the
        // dynamic_cast check.
        const auto add = [&entries]<class T>(T*, PropertyTable table) {
            entries.push_back(
                {[](const Persistent& o) { return dynamic_cast<const T*>(&o) != nullptr; },
                 std::make_shared<const PropertyTable>(std::move(table))});
        };
        // Bases come before their derived classes, because lookups start from the last entry.
        add(static_cast<Component*>(nullptr), componentTable());
        add(static_cast<PictureCollectionComponent*>(nullptr), pictureCollectionComponentTable());
        add(static_cast<NamedItem*>(nullptr), namedItemTable());
        add(static_cast<PictureItem*>(nullptr), pictureCollectionItemTable());
        return entries;
    }();
    return registry;
}

// The first argument of "Error reading %s%s%s: %s".
std::string ownerNameForError(const Persistent& object) {
    // The component's name when it has a non-empty one, otherwise the class name.
    if (const auto* component = dynamic_cast<const Component*>(&object);
        component != nullptr && !component->name().empty())
        return component->name();
    return object.className();
}

// Only these tags can start the optional item index before a collection item.
bool isIntegerTag(ValueTag tag) {
    return tag == tagInt8 || tag == tagInt16 || tag == tagInt32;
}

} // namespace

const PropertyTable& propertyTableOf(const Persistent& object) {
    static const PropertyTable none;
    const std::vector<TableEntry>& registry = tableRegistry();
    // The last registered match wins. An object matching no entry gets the empty table, so each of
    // its properties goes through readCustomProperty.
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if (it->isInstance(object))
            return *it->table;
    return none;
}

void registerPropertyTable(bool (*isInstance)(const Persistent&), const PropertyTable& table) {
    // Appended, so this table takes precedence over earlier entries for any object that both
    // match.
    tableRegistry().push_back({isInstance, std::make_shared<const PropertyTable>(table)});
}

void declareCustomProperties(Persistent& object, Filer& filer) {
    if (auto* component = dynamic_cast<Component*>(&object)) {
        // Left and Top are declared before the object's own custom properties, so a reader matches
        // them first. Each is written only when non-zero, and the value read is narrowed to 16
        // bits.
        filer.defineProperty(
            "Left",
            [component](PropertyReader& r) {
                component->setDesignLeft(static_cast<std::int16_t>(r.readInteger()));
            },
            [component](PropertyWriter& w) { w.writeInteger(component->designLeft()); },
            component->designLeft() != 0);
        filer.defineProperty(
            "Top",
            [component](PropertyReader& r) {
                component->setDesignTop(static_cast<std::int16_t>(r.readInteger()));
            },
            [component](PropertyWriter& w) { w.writeInteger(component->designTop()); },
            component->designTop() != 0);
    }
    // The object's own declarations follow, such as a picture's Data or an item's extras.
    object.defineProperties(filer);
}

// ---------------------------------------------------------------- PropertyWriter

void PropertyWriter::writeSignature() {
    // The four signature bytes, with no length byte or terminator.
    writeBytes("TPF0", 4);
}

void PropertyWriter::writePropName(std::string_view name) {
    writeStr(name);
}

void PropertyWriter::writeProperties(Persistent& object) {
    // Table properties come first in index order, followed by custom properties. A table property
    // is written only when stored and both readable and writable.
    for (const PropertyInfo& property : propertyTableOf(object))
        if (property.isStored(object) && property.hasGetter() && property.hasSetter())
            writeProperty(object, property);
    declareCustomProperties(object, *this);
}

// Writes one table property unless its value is the declared default. A
// property declared without a default is always written, also when its
// value happens to equal the marker that stands for "no default".
void PropertyWriter::writeProperty(Persistent& object, const PropertyInfo& property) {
    // prefix_ is non-empty only inside a nested object, for example "Picture." while writing a
    // picture holder's properties.
    const std::string path = prefix_ + property.name;
    const auto isDefault = [&](std::int32_t value) {
        return property.defaultValue != kNoDefault && value == property.defaultValue;
    };
    switch (property.kind) {
    case PropertyKind::Integer: {
        const std::int32_t value = property.getOrdinal(object);
        if (isDefault(value))
            return;
        writePropName(path);
        // An identifier when the property's map has one for this value, otherwise the integer.
        if (const auto ident = intToIdent(property.identMap, value))
            writeIdent(*ident);
        else
            writeInteger(value);
        return;
    }
    case PropertyKind::Char: {
        const std::int32_t value = property.getOrdinal(object);
        if (isDefault(value))
            return;
        writePropName(path);
        writeChar(static_cast<char>(value));
        return;
    }
    case PropertyKind::Enumeration: {
        const std::int32_t value = property.getOrdinal(object);
        if (isDefault(value))
            return;
        writePropName(path);
        // An ordinal outside the member list is written as a plain integer.
        if (value >= 0 && static_cast<std::size_t>(value) < property.members.size())
            writeIdent(property.members[static_cast<std::size_t>(value)]);
        else
            writeInteger(value);
        return;
    }
    case PropertyKind::Set: {
        const std::int32_t value = property.getOrdinal(object);
        if (isDefault(value))
            return;
        writePropName(path);
        writeSet(static_cast<std::uint32_t>(value), property.members);
        return;
    }
    case PropertyKind::Float: {
        const long double value = property.getFloat(object);
        // Float and Text ignore defaultValue: 0 and the empty text are never written.
        if (value == 0)
            return;
        writePropName(path);
        writeFloat(value);
        return;
    }
    case PropertyKind::Text: {
        const std::string value = property.getText(object);
        if (value.empty())
            return;
        writePropName(path);
        writeString(value);
        return;
    }
    case PropertyKind::Object: {
        Persistent* value = property.getObject(object);
        if (value == nullptr)
            return;
        // A collection is written inline under the property name. Any other object has no record
        // of its own.
        if (auto* collection = dynamic_cast<Collection*>(value)) {
            writePropName(path);
            writeCollection(*collection);
            return;
        }
        // A nested object has no record of its own: its properties carry
        // the path to it.
        std::string saved = std::exchange(prefix_, path + ".");
        writeProperties(*value);
        prefix_ = std::move(saved);
        return;
    }
    }
}

void PropertyWriter::writeCollection(Collection& collection) {
    // Layout: the collection tag, then one list per item, then a final list end that closes the
    // collection.
    writeValue(tagCollection);
    // Item property names are relative to the item, so the outer prefix is set aside, cleared for
    // each item, and restored afterwards.
    std::string saved = std::move(prefix_);
    for (int i = 0; i < collection.count(); ++i) {
        // An item nothing changed goes back as it was read.
        if (const auto* kept = dynamic_cast<const StoredRecordHolder*>(&collection.item(i));
            kept != nullptr && !kept->storedRecord().empty()) {
            // The kept bytes are those readCollection recorded from the item's start, including
            // any item index read before it.
            writeStored(kept->storedRecord());
            continue;
        }
        writeListBegin();
        prefix_.clear();
        writeProperties(collection.item(i));
        writeListEnd();
    }
    writeListEnd();
    prefix_ = std::move(saved);
}

// A record is the class name, the component name, the properties and their list end, then an empty
// children list.
void PropertyWriter::writeComponent(Component& component) {
    writeStr(component.className());
    writeStr(component.name());
    writeProperties(component);
    writeListEnd();
    writeListEnd(); // no child components
}

void PropertyWriter::writeRootComponent(Component& root) {
    writeSignature();
    writeComponent(root);
    flush();
}

void PropertyWriter::defineProperty(const std::string& name,
                                    const std::function<void(PropertyReader&)>&,
                                    const std::function<void(PropertyWriter&)>& write,
                                    bool hasData) {
    // The writer ignores the read callback. hasData false writes nothing, so a picture holder with
    // no graphic writes no Data.
    if (!hasData || !write)
        return;
    writePropName(prefix_ + name);
    write(*this);
}

void PropertyWriter::defineBinaryProperty(const std::string& name,
                                          const std::function<void(Stream&)>&,
                                          const std::function<void(Stream&)>& write, bool hasData) {
    if (!hasData || !write)
        return;
    writePropName(prefix_ + name);
    writeBinary(write);
}

// ---------------------------------------------------------------- PropertyReader

void PropertyReader::readSignature() {
    char signature[4];
    readBytes(signature, sizeof signature);
    // Checked before anything else is read from the root.
    if (std::memcmp(signature, "TPF0", 4) != 0)
        throw EReadError(kInvalidStreamFormat);
}

void PropertyReader::readPrefix() {
    // Only a byte of 0xF0 or above is a prefix. Its low four bits are flags, and bit 0x02 means a
    // child position integer follows.
    if (peekByte() < 0xF0)
        return;
    const std::uint8_t flags = readByte() & 0x0F;
    if (flags & 0x02)
        readInteger(); // the child position, not used here
}

void PropertyReader::readRootComponent(Component& root, RootLayout* layout) {
    // With a layout, the start, each root property's span, the end of the properties and the end
    // of the record are recorded as consumed positions.
    if (layout != nullptr)
        layout->start = consumedPosition();
    readSignature();
    readPrefix();
    readStr(); // the class name is not compared with the root's
    const std::string name = readStr();
    if (!name.empty() && !isValidIdent(name))
        throw EComponentError(formatMessage(kInvalidComponentName, name.c_str()));
    root.setName(name);
    while (!endOfList()) {
        if (layout == nullptr) {
            readProperty(root);
            continue;
        }
        RootLayout::Record record;
        record.start = consumedPosition();
        readProperty(root, &record.path);
        // One length byte plus the path's bytes lie between a record's start and its value. A path
        // "List" starting at 100 gives a value starting at 105.
        record.valueStart = record.start + 1 + static_cast<std::int64_t>(record.path.size());
        record.end = consumedPosition();
        layout->properties.push_back(std::move(record));
    }
    // Taken before the list end that closes the properties.
    if (layout != nullptr)
        layout->propertiesEnd = consumedPosition();
    readListEnd();
    // skipChildComponent throws after consuming the child, so a root with any child is refused.
    while (!endOfList())
        skipChildComponent();
    readListEnd();
    if (layout != nullptr)
        layout->end = consumedPosition();
}

// No component classes are known to this reader: a child record is skipped
// whole (its nested children without recursion) and then refused.
void PropertyReader::skipChildComponent() {
    const auto skipHeaderAndProperties = [this] {
        readPrefix();
        std::string className = readStr();
        readStr();
        while (!endOfList())
            skipProperty();
        readListEnd();
        return className;
    };
    const std::string className = skipHeaderAndProperties();
    // openChildren counts children lists opened by nested records. Example, child A holding B:
    // skip A's header, then B's header (1 open). The next end closes B's children (0 open), and
    // the one after closes A's children and leaves the loop.
    std::uint64_t openChildren = 0;
    for (;;) {
        if (endOfList()) {
            readListEnd();
            if (openChildren == 0)
                break;
            --openChildren;
        } else {
            skipHeaderAndProperties();
            ++openChildren;
        }
    }
    // Thrown only once the whole child has been consumed.
    throw EClassNotFound(formatMessage(kClassNotFound, className.c_str()));
}

void PropertyReader::readProperty(Persistent& object, std::string* pathRead) {
    const std::string path = readStr();
    // The path is reported to the caller even when reading its value throws.
    if (pathRead != nullptr)
        *pathRead = path;
    try {
        // Any Exception is rethrown with the owner and path prefixed, joined by concatenation so a
        // "%" in the path stays as it is.
        readPropertyPath(object, path);
    } catch (const Exception& error) {
        // "Error reading %s%s%s: %s", joined here so that bytes of any value
        // in the path survive.
        throw EReadError("Error reading " + ownerNameForError(object) + "." + path + ": " +
                         error.message());
    }
}

// Every segment before the last must name an Object property whose getter gives a non-null object.
// On a failure, the value is skipped before throwing. For example, "Picture.Data" on an item walks
// to its picture holder, where Data is matched as a custom property.
void PropertyReader::readPropertyPath(Persistent& object, const std::string& path) {
    Persistent* current = &object;
    std::size_t start = 0;
    for (std::size_t dot = path.find('.'); dot != std::string::npos;
         start = dot + 1, dot = path.find('.', start)) {
        const std::string_view segment = std::string_view(path).substr(start, dot - start);
        const PropertyInfo* property = findProperty(propertyTableOf(*current), segment);
        if (property == nullptr) {
            skipValue();
            throw EReadError(kPropertyDoesNotExist);
        }
        Persistent* next = property->kind == PropertyKind::Object && property->getObject
                               ? property->getObject(*current)
                               : nullptr;
        if (next == nullptr) {
            skipValue();
            throw EReadError(kInvalidPropertyPath);
        }
        current = next;
    }
    const std::string last = path.substr(start);
    // A table property is read directly. Any other name goes through the object's custom
    // declarations and then its extras.
    if (const PropertyInfo* property = findProperty(propertyTableOf(*current), last))
        readPropertyValue(*current, *property);
    else
        readCustomProperty(*current, last);
}

void PropertyReader::readPropertyValue(Persistent& object, const PropertyInfo& property) {
    // Thrown without consuming the value.
    if (!property.hasSetter())
        throw EReadError(kPropertyIsReadOnly);
    switch (property.kind) {
    case PropertyKind::Integer: {
        // An integer may be stored as an identifier, such as a colour name, which is mapped
        // through the property's identifier map; an identifier the map lacks is refused.
        if (nextValue() != tagIdentifier) {
            property.setOrdinal(object, readInteger());
            return;
        }
        readValue();
        const auto value = identToInt(property.identMap, readStr());
        if (!value)
            throw EReadError(kInvalidPropertyValue);
        property.setOrdinal(object, *value);
        return;
    }
    case PropertyKind::Char:
        // Goes through uint8_t so a character of 0x80 or above becomes a positive ordinal.
        property.setOrdinal(object, static_cast<std::uint8_t>(readChar()));
        return;
    case PropertyKind::Enumeration: {
        const std::string name = readIdent();
        const auto& members = property.members;
        // Members are matched case-insensitively; the ordinal stored is the member's position.
        const auto found = std::find_if(members.begin(), members.end(),
                                        [&](std::string_view m) { return sameTextAscii(m, name); });
        if (found == members.end())
            throw EReadError(kInvalidPropertyValue);
        property.setOrdinal(object, static_cast<std::int32_t>(found - members.begin()));
        return;
    }
    case PropertyKind::Set:
        property.setOrdinal(object, static_cast<std::int32_t>(readSet(property.members)));
        return;
    case PropertyKind::Float:
        property.setFloat(object, readFloat());
        return;
    case PropertyKind::Text:
        property.setText(object, readString());
        return;
    case PropertyKind::Object:
        switch (nextValue()) {
        // nil hands the setter a null object.
        case tagNil:
            readValue();
            property.setObject(object, nullptr);
            return;
        case tagCollection: {
            readValue();
            // The collection read is the existing one returned by the getter; a component without
            // a list refuses the value.
            Persistent* value = property.getObject ? property.getObject(object) : nullptr;
            auto* collection = dynamic_cast<Collection*>(value);
            if (collection == nullptr)
                throw EReadError(kInvalidPropertyValue);
            readCollection(*collection);
            return;
        }
        default:
            // References to other components by name never occur here.
            skipValue();
            throw EReadError(kInvalidPropertyValue);
        }
    }
}

void PropertyReader::readCustomProperty(Persistent& object, const std::string& name) {
    // Restores the reader's matching state on every path out.
    struct Pending {
        PropertyReader& reader;
        std::optional<std::string> saved;
        bool savedMatched;
        Pending(PropertyReader& r, const std::string& name)
            : reader(r), saved(std::exchange(r.pendingName_, name)),
              savedMatched(std::exchange(r.pendingMatched_, false)) {}
        // Restoring on every path out keeps a custom read that reads nested properties from
        // disturbing the outer match.
        ~Pending() {
            reader.pendingName_ = std::move(saved);
            reader.pendingMatched_ = savedMatched;
        }
    } pending(*this, name);
    declareCustomProperties(object, *this);
    // Set by defineProperty or defineBinaryProperty when a declaration's name matched and its read
    // ran.
    if (pendingMatched_)
        return;
    // A property this format version does not name is kept by an object
    // that keeps such properties, as the value it is.
    if (auto* holder = dynamic_cast<ExtraPropertyHolder*>(&object);
        holder != nullptr && !name.empty()) {
        // Appended in reading order; an empty name is never kept.
        holder->extraProperties().push_back({name, readExtraValue()});
        return;
    }
    skipValue();
    throw EReadError(kPropertyDoesNotExist);
}

void PropertyReader::defineProperty(const std::string& name,
                                    const std::function<void(PropertyReader&)>& read,
                                    const std::function<void(PropertyWriter&)>&, bool) {
    // Only the first matching declaration is read; later ones see pendingMatched_ set. Outside
    // readCustomProperty no name is pending, so nothing matches.
    if (pendingMatched_ || !pendingName_ || !read || !sameTextAscii(name, *pendingName_))
        return;
    pendingMatched_ = true;
    read(*this);
}

void PropertyReader::defineBinaryProperty(const std::string& name,
                                          const std::function<void(Stream&)>& read,
                                          const std::function<void(Stream&)>&, bool) {
    if (pendingMatched_ || !pendingName_ || !read || !sameTextAscii(name, *pendingName_))
        return;
    pendingMatched_ = true;
    // A value with any other tag is skipped and refused.
    if (nextValue() != tagBinary) {
        skipValue();
        throw EReadError(kInvalidPropertyValue);
    }
    // The callback sees only this property's bytes, so for Picture::readPayload remaining() is
    // exactly the payload left after the class name.
    BytesStream bytes(readBinary());
    read(bytes);
}

void PropertyReader::readCollection(Collection& collection) {
    // An empty collection value leaves the items as they are.
    if (!endOfList())
        collection.clear();
    while (!endOfList()) {
        // Taken before the optional item index, so the stored record includes it.
        const std::int64_t start = consumedPosition();
        if (isIntegerTag(nextValue()))
            readInteger(); // an item index, not used
        // add goes through createItem, which calls the item-added observer and may throw to stop
        // the load.
        CollectionItem& item = collection.add();
        readListBegin();
        while (!endOfList())
            readProperty(item);
        readListEnd();
        if (auto* kept = dynamic_cast<StoredRecordHolder*>(&item))
            kept->keepStoredRecord(bytesSince(start));
    }
    // Closes the collection value.
    readListEnd();
}

} // namespace pixmend
