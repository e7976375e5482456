// The property stream: a tagged binary encoding of a tree of objects. PropertyWriter
// and PropertyReader carry the value primitives (tags, integers, texts, identifiers,
// binary values, skipping) and the record-level operations built on them
// (signature, component records, properties, collections).
#pragma once

#include "base/bytes.h"
#include "imagelist/extra_value.h"
#include "imagelist/filer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class Collection;
class Component;
class Persistent;
struct PropertyInfo;

// One tag byte begins every value.
enum ValueTag : std::uint8_t {
    tagEnd = 0x00,
    tagList = 0x01,
    tagInt8 = 0x02,
    tagInt16 = 0x03,
    tagInt32 = 0x04,
    tagFloat80 = 0x05,
    tagText8 = 0x06,
    tagIdentifier = 0x07,
    tagFalse = 0x08,
    tagTrue = 0x09,
    tagBinary = 0x0A,
    tagSet = 0x0B,
    tagText32 = 0x0C,
    tagNil = 0x0D,
    tagCollection = 0x0E,
    tagFloat32 = 0x0F,
    tagCurrency = 0x10,
    tagDate = 0x11,
    tagWideText = 0x12,
    tagInt64 = 0x13,
};

// Messages of the reading paths.
inline constexpr const char* kInvalidPropertyValue = "Invalid property value";
inline constexpr const char* kPropertyDoesNotExist = "Property does not exist";
inline constexpr const char* kInvalidPropertyPath = "Invalid property path";
inline constexpr const char* kPropertyIsReadOnly = "Property is read-only";
inline constexpr const char* kErrorReadingProperty = "Error reading %s%s%s: %s";
inline constexpr const char* kClassNotFound = "Class %s not found";
inline constexpr const char* kInvalidComponentName = "''%s'' is not a valid component name";

// An identifier map: integer values written and read back by name.
struct IdentMapEntry {
    std::string_view name;
    std::int32_t value;
};
using IdentMap = std::span<const IdentMapEntry>;

// The 42 colour identifiers, clBlack to clNone.
IdentMap colorIdentMap();
// The first entry holding value, or none.
std::optional<std::string_view> intToIdent(IdentMap map, std::int32_t value);
// The first entry whose name matches case-insensitively over ASCII, or none.
std::optional<std::int32_t> identToInt(IdentMap map, std::string_view name);

// A component name must be an identifier: a letter or "_", then letters,
// digits or "_", ASCII only.
bool isValidIdent(std::string_view name);

class PropertyWriter : public Filer {
  public:
    explicit PropertyWriter(Stream& target);
    // Hands what is still gathered to the target; errors are lost here, so
    // callers that care call flush() themselves.
    ~PropertyWriter() override;
    PropertyWriter(const PropertyWriter&) = delete;
    PropertyWriter& operator=(const PropertyWriter&) = delete;

    // Hands the gathered block to the target ("Stream write error" when it
    // takes fewer bytes).
    void flush();

    // Value primitives.
    void writeValue(ValueTag tag);
    void writeInteger(std::int32_t value);
    void writeInteger64(std::int64_t value);
    void writeString(std::string_view text);
    void writeStr(std::string_view text);
    void writeIdent(std::string_view identifier);
    void writeBoolean(bool value);
    void writeChar(char value);
    void writeFloat(long double value);
    // The set value: the named members present in mask, ordinals 0 to 31.
    void writeSet(std::uint32_t mask, std::span<const std::string_view> members);
    void writeBinary(const std::function<void(Stream&)>& routine);
    void writeListBegin() { writeValue(tagList); }
    void writeListEnd() { writeValue(tagEnd); }
    // Bytes kept from a stream as they were read (a record, a value).
    void writeStored(const SharedBytes& bytes) { writeBytes(bytes.data(), bytes.size()); }
    // A value of a property this format version does not name: integers,
    // texts, booleans and identifiers as this writer writes them, any other
    // kind as it was read.
    void writeExtraValue(const ExtraValue& value);

    // Record-level operations.
    void writeSignature();
    void writePropName(std::string_view name);
    // The object's properties as the property tables and its custom
    // properties say, each path prefixed with the current prefix.
    void writeProperties(Persistent& object);
    void writeCollection(Collection& collection);
    void writeComponent(Component& component);
    // The signature and the root's component record, then flushes.
    void writeRootComponent(Component& root);

    void defineProperty(const std::string& name, const std::function<void(PropertyReader&)>& read,
                        const std::function<void(PropertyWriter&)>& write, bool hasData) override;
    void defineBinaryProperty(const std::string& name, const std::function<void(Stream&)>& read,
                              const std::function<void(Stream&)>& write, bool hasData) override;

  private:
    void writeBytes(const void* data, std::size_t count);
    void writeLittleEndian(std::uint64_t value, int byteCount);
    void writeProperty(Persistent& object, const PropertyInfo& property);

    Stream& target_;
    std::array<std::uint8_t, 4096> block_{};
    std::size_t used_ = 0;
    std::string prefix_;
};

// Where the root's property records lie in the source, by source position.
struct RootLayout {
    struct Record {
        std::string path;
        std::int64_t start = 0;      // the path's length byte
        std::int64_t valueStart = 0; // the value's tag
        std::int64_t end = 0;        // after the value
    };
    std::int64_t start = 0; // the signature
    std::vector<Record> properties;
    std::int64_t propertiesEnd = 0; // the tagEnd that closes the properties
    std::int64_t end = 0;           // after the root's last tagEnd
};

class PropertyReader : public Filer {
  public:
    // pictureKinds: the kinds the pictures read are made of; without them,
    // pictures keep their bytes as unknown kinds.
    explicit PropertyReader(Stream& source, const GraphicRegistry* pictureKinds = nullptr);
    // Moves the source back to just after the last byte consumed.
    ~PropertyReader() override;
    PropertyReader(const PropertyReader&) = delete;
    PropertyReader& operator=(const PropertyReader&) = delete;

    // Value primitives. Data that ends early fails with "Stream read error",
    // a tag of the wrong kind with "Invalid property value".
    ValueTag readValue();
    ValueTag nextValue();
    bool endOfList();
    std::int32_t readInteger();
    std::int64_t readInteger64();
    long double readFloat();
    std::string readString();
    std::string readStr();
    std::string readIdent();
    bool readBoolean();
    char readChar();
    // The member mask of a set value; names must be among members.
    std::uint32_t readSet(std::span<const std::string_view> members);
    // A binary value: tag, length, bytes (shared with the source when it
    // holds them in memory).
    SharedBytes readBinary();
    void readListBegin();
    void readListEnd();
    // Consume exactly one value / one short text and one value.
    void skipValue();
    void skipProperty();
    // One value of any kind the stream has, for a property this format
    // version does not name. A tag that names no value is skipped and fails
    // with "Property does not exist".
    ExtraValue readExtraValue();

    // The source position of the next byte to be consumed, and the bytes
    // consumed since such a position (a slice when the source holds its
    // bytes in memory).
    std::int64_t consumedPosition();
    SharedBytes bytesSince(std::int64_t start);

    // Record-level operations.
    void readSignature();
    void readPrefix();
    // One property record applied to object; failures come out wrapped in
    // "Error reading %s%s%s: %s". The path read goes to pathRead when given.
    void readProperty(Persistent& object, std::string* pathRead = nullptr);
    // A collection value after its tag.
    void readCollection(Collection& collection);
    // The signature and the root's component record, applied to root; where
    // its property records lie goes to layout when given.
    void readRootComponent(Component& root, RootLayout* layout = nullptr);

    void defineProperty(const std::string& name, const std::function<void(PropertyReader&)>& read,
                        const std::function<void(PropertyWriter&)>& write, bool hasData) override;
    void defineBinaryProperty(const std::string& name, const std::function<void(Stream&)>& read,
                              const std::function<void(Stream&)>& write, bool hasData) override;
    const GraphicRegistry* pictureKinds() const override { return pictureKinds_; }

  private:
    enum class SkipFrame : std::uint8_t { List, Items, ItemProperties };

    std::uint8_t readByte();
    std::uint8_t peekByte();
    void readBytes(void* out, std::size_t count);
    void skipBytes(std::uint64_t count);
    void skipShortText();
    void skipOne(std::vector<SkipFrame>& open);
    std::uint64_t readLength();
    std::uint64_t available();
    bool fill();
    void releaseBlock();
    std::uint64_t readLittleEndian(int byteCount);

    void readPropertyPath(Persistent& object, const std::string& path);
    void readPropertyValue(Persistent& object, const PropertyInfo& property);
    void readCustomProperty(Persistent& object, const std::string& name);
    void skipChildComponent();

    Stream& source_;
    const GraphicRegistry* pictureKinds_;
    std::array<std::uint8_t, 4096> block_{};
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    // The name still to be matched while custom properties are offered.
    std::optional<std::string> pendingName_;
    bool pendingMatched_ = false;
};

} // namespace pixmend
