// The DXG file: one resource entry header, then a property stream whose root
// is a transient PictureCollectionComponent holding the collection as List.
#include "base/byte_order.h"
#include "base/counting_stream.h"
#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/picture_collection.h"
#include "imagelist/property_stream.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pixmend {

namespace {

// The resource name every DXG file carries.
constexpr std::uint8_t kResourceName[] = {0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50,
                                          0x49, 0x43, 0x54, 0x55, 0x52, 0x45, 0x43, 0x4F,
                                          0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E};

constexpr std::uint8_t kResourceMarker = 0xFF;
constexpr std::uint16_t kResourceTypeRawData = 0x000A;
constexpr std::uint16_t kResourceFlags = 0x1030; // moveable, pure, discardable
constexpr std::size_t kMaxResourceName = 63;
// The reader looks for the name's end within this many bytes.
constexpr std::size_t kHeaderScan = 79;

// Whether bytes, three of them, begin a resource entry header of raw data.
bool isResourceStart(const std::uint8_t* bytes) {
    return bytes[0] == kResourceMarker && bytes[1] == (kResourceTypeRawData & 0xFF) &&
           bytes[2] == (kResourceTypeRawData >> 8);
}

// Writes a resource entry header whose size field says dataSize.
void writeResourceHeader(Stream& stream, std::string_view name, std::uint32_t dataSize) {
    std::vector<std::uint8_t> header;
    header.push_back(kResourceMarker);
    header.push_back(kResourceTypeRawData & 0xFF);
    header.push_back(kResourceTypeRawData >> 8);
    for (char c : name.substr(0, kMaxResourceName))
        header.push_back(static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
    header.push_back(0);
    header.push_back(kResourceFlags & 0xFF);
    header.push_back(kResourceFlags >> 8);
    for (int shift = 0; shift < 32; shift += 8)
        header.push_back(static_cast<std::uint8_t>(dataSize >> shift));
    stream.writeBuffer(header.data(), header.size());
}

// Checks the marker and type, then moves to just after the header. The name,
// flags and size are not interpreted.
void skipResourceHeader(Stream& stream) {
    const std::int64_t start = stream.position();
    std::uint8_t bytes[kHeaderScan];
    const std::size_t count = stream.read(bytes, sizeof bytes);
    if (count < 3 || !isResourceStart(bytes))
        throw EInvalidImage(kInvalidStreamFormat);
    const auto* nameEnd = std::find(bytes + 3, bytes + count, 0);
    if (nameEnd == bytes + count) {
        // A file that ends inside the name is cut short; a name too long to
        // end within the scan is not a container's.
        if (count < kHeaderScan)
            throw EReadError(kStreamReadError);
        throw EInvalidImage(kInvalidStreamFormat);
    }
    stream.setPosition(start + (nameEnd - bytes) + 1 + 6);
}

} // namespace

bool PictureCollection::writesRootAsRead() const {
    return severalLists_ ? itemsAreSeveralListsRecords() : !storedRootHead_.empty();
}

bool PictureCollection::canBeginList(const std::uint8_t* head, std::size_t count) {
    static_assert(kListHeadSize == 3);
    return count < kListHeadSize || isResourceStart(head);
}

void PictureCollection::saveToStream(Stream& stream) {
    PictureCollectionComponent root(this);
    const bool rootAsRead = writesRootAsRead();
    const auto writeData = [this, &root, rootAsRead](Stream& target) {
        PropertyWriter writer(target);
        if (!rootAsRead) {
            writer.writeRootComponent(root);
            return;
        }
        // The root as it was read, around the items as they are now.
        writer.writeStored(storedRootHead_);
        if (!storedListAbsent_ || count() > 0) {
            if (storedListAbsent_)
                writer.writePropName("List");
            writer.writeCollection(*this);
        }
        writer.writeStored(storedRootTail_);
        writer.flush();
    };
    const auto writeHeader = [this](Stream& target, std::uint32_t dataSize) {
        if (storedHeader_.empty()) {
            const std::string_view name(reinterpret_cast<const char*>(kResourceName),
                                        sizeof kResourceName);
            writeResourceHeader(target, name, dataSize);
            return;
        }
        target.writeBuffer(storedHeader_.data(), storedHeader_.size());
        target.writeU32(dataSize);
    };
    const std::int64_t trailerCounted =
        storedTrailerCounted_ ? static_cast<std::int64_t>(storedTrailer_.size()) : 0;
    if (!stream.canSeek()) {
        // The size goes before the data, so it is measured first by writing
        // the data into nothing; payloads are counted, not copied.
        CountingStream measured;
        writeData(measured);
        writeHeader(stream, static_cast<std::uint32_t>(measured.size() + trailerCounted));
        writeData(stream);
        stream.writeBuffer(storedTrailer_.data(), storedTrailer_.size());
        return;
    }
    writeHeader(stream, 0);
    const std::int64_t dataStart = stream.position();
    writeData(stream);
    stream.writeBuffer(storedTrailer_.data(), storedTrailer_.size());
    const std::int64_t end = stream.position();
    const std::int64_t dataEnd = end - static_cast<std::int64_t>(storedTrailer_.size());
    stream.setPosition(dataStart - 4);
    stream.writeU32(static_cast<std::uint32_t>(dataEnd - dataStart + trailerCounted));
    stream.setPosition(end);
}

bool PictureCollection::itemsAreSeveralListsRecords() const {
    if (count() != static_cast<int>(severalListsRecords_.size()))
        return false;
    for (int i = 0; i < count(); ++i)
        if (!(items(i).storedRecord() == severalListsRecords_[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

void PictureCollection::forgetStoredFrame() {
    storedHeader_ = {};
    storedRootHead_ = {};
    storedRootTail_ = {};
    storedTrailer_ = {};
    storedTrailerCounted_ = false;
    storedListAbsent_ = false;
    severalLists_ = false;
    severalListsRecords_.clear();
    rootExtras_.clear();
}

void PictureCollection::loadFromStream(Stream& stream, const GraphicRegistry& kinds) {
    clear();
    forgetStoredFrame();
    PictureCollectionComponent root(this);
    const std::int64_t headerStart = stream.position();
    skipResourceHeader(stream);
    const std::int64_t dataStart = stream.position();
    RootLayout layout;
    {
        PropertyReader reader(stream, &kinds);
        reader.readRootComponent(root, &layout);
    }
    // Kept so that a save writes the frame back as it was: the header's name
    // and flags, the root's records around the List value that gave the
    // items, and whatever follows the root.
    const auto slice = [&stream](std::int64_t from, std::int64_t to) {
        stream.setPosition(from);
        return stream.readShared(static_cast<std::size_t>(to - from));
    };
    storedHeader_ = slice(headerStart, dataStart - 4);
    // Each List value that holds items replaces the items before it; an
    // empty one leaves them. A nil one only ends the reading of further
    // List values, so it can stand after them alone: it stays in the
    // kept bytes.
    const RootLayout::Record* list = nullptr;
    const RootLayout::Record* firstNil = nullptr;
    int lists = 0;
    for (const RootLayout::Record& record : layout.properties) {
        if (!sameTextAscii(record.path, "List"))
            continue;
        if (slice(record.valueStart, record.valueStart + 1)[0] != tagCollection) {
            if (firstNil == nullptr)
                firstNil = &record;
            continue;
        }
        ++lists;
        const bool holdsItems = record.end - record.valueStart > 2;
        if (list == nullptr || holdsItems || list->end - list->valueStart <= 2)
            list = &record;
    }
    if (list != nullptr) {
        storedRootHead_ = slice(layout.start, list->valueStart);
        storedRootTail_ = slice(list->end, layout.end);
        if (lists > 1) {
            std::vector<SharedBytes> records;
            for (int i = 0; i < count(); ++i)
                records.push_back(items(i).storedRecord());
            keepSeveralLists(std::move(records));
        }
    } else {
        // No items came from this root: it is kept whole, split where a List
        // record of items would be read.
        const std::int64_t split = firstNil != nullptr ? firstNil->start : layout.propertiesEnd;
        storedRootHead_ = slice(layout.start, split);
        storedRootTail_ = slice(split, layout.end);
        storedListAbsent_ = true;
    }
    const SharedBytes sizeField = slice(dataStart - 4, dataStart);
    stream.setPosition(layout.end);
    const std::int64_t rest = stream.remaining();
    if (rest > 0) {
        const std::int64_t dataSize = layout.end - dataStart + rest;
        keepStoredTrailer(stream.readShared(static_cast<std::size_t>(rest)),
                          loadLE32(sizeField.data()) == static_cast<std::uint64_t>(dataSize));
    }
    stream.setPosition(layout.end);
}

void PictureCollection::loadFromFile(const std::string& fileName, const GraphicRegistry& kinds) {
    // One read of the whole file; the payloads keep slices of it.
    BytesStream stream(readWholeFile(fileName));
    loadFromStream(stream, kinds);
}

// A save that fails leaves the previous file as it was.
void PictureCollection::saveToFile(const std::string& fileName) {
    replaceFile(fileName, [this](Stream& stream) { saveToStream(stream); });
}

} // namespace pixmend
