#include "app/commands/item_record.h"

#include "base/errors.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/picture_collection.h"
#include "imagelist/property_stream.h"

#include <zlib.h>

#include <vector>

namespace pixmend {

namespace {

constexpr const char* kPictureData = "Picture.Data";

// Where a record's picture data value lies: its tag, and after it.
struct PictureValue {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The record's one picture data value; none when it has none. Fails with
// EListError for one that holds it twice.
std::optional<PictureValue> pictureValueOf(const SharedBytes& record) {
    BytesStream stream(record);
    PropertyReader reader(stream);
    const ValueTag first = reader.nextValue();
    if (first == tagInt8 || first == tagInt16 || first == tagInt32)
        reader.readInteger(); // the item's index
    reader.readListBegin();
    std::optional<PictureValue> found;
    while (!reader.endOfList()) {
        const std::string path = reader.readStr();
        const std::int64_t start = reader.consumedPosition();
        reader.skipValue();
        if (!sameTextAscii(path, kPictureData))
            continue;
        if (found)
            throw EListError("picture data twice");
        found = PictureValue{start, reader.consumedPosition()};
    }
    return found;
}

std::vector<std::uint8_t> pictureDataOf(const PictureItem& item) {
    MemoryStream out;
    item.picture().writePayload(out);
    return out.takeBytes();
}

std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes at most 4 GB a call.
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(size, 1u << 30);
        crc = crc32(crc, data, static_cast<uInt>(part));
        data += part;
        size -= part;
    }
    return static_cast<std::uint32_t>(crc);
}

void append(std::vector<std::uint8_t>& out, const SharedBytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendLittleEndian32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The record with the given picture data in place of the recorded one.
std::vector<std::uint8_t> recordWith(const RecordedItem& recorded,
                                     const std::vector<std::uint8_t>& pictureData) {
    std::vector<std::uint8_t> record;
    record.reserve(recorded.before.size() + 5 + pictureData.size() + recorded.after.size());
    append(record, recorded.before);
    if (recorded.hasPicture) {
        record.push_back(tagBinary);
        appendLittleEndian32(record, pictureData.size());
        record.insert(record.end(), pictureData.begin(), pictureData.end());
        append(record, recorded.after);
    }
    return record;
}

// The item the record reads as, its picture data an empty stand-in so that
// no picture is decoded; none when it is not exactly one item's record.
std::unique_ptr<PictureCollection> readRecord(const RecordedItem& recorded) {
    std::vector<std::uint8_t> bytes = recordWith(recorded, {0}); // a class name of length 0
    bytes.push_back(tagEnd);                                     // the end of the items
    const auto size = static_cast<std::int64_t>(bytes.size());
    auto collection = std::make_unique<PictureCollection>();
    try {
        BytesStream stream{SharedBytes(std::move(bytes))};
        PropertyReader reader(stream);
        reader.readCollection(*collection);
        if (reader.consumedPosition() != size || collection->count() != 1)
            return nullptr;
    } catch (const Exception&) {
        return nullptr;
    }
    return collection;
}

bool sameSettings(const PictureItem& a, const PictureItem& b) {
    return a.name() == b.name() && a.settings() == b.settings() && a.extras() == b.extras();
}

} // namespace

std::optional<RecordedItem> recordItem(const PictureItem& item) {
    const SharedBytes& record = item.storedRecord();
    if (record.empty())
        return std::nullopt;
    std::optional<PictureValue> value;
    try {
        value = pictureValueOf(record);
    } catch (const Exception&) {
        return std::nullopt;
    }
    RecordedItem recorded;
    if (!value) {
        recorded.before = record;
        return recorded;
    }
    const auto start = static_cast<std::size_t>(value->start);
    const auto end = static_cast<std::size_t>(value->end);
    // The value: its tag, a 4-byte length, then the data.
    constexpr std::size_t kDataStart = 5;
    if (end < start + kDataStart || record[start] != tagBinary)
        return std::nullopt;
    recorded.before = record.slice(0, start);
    recorded.after = record.slice(end, record.size() - end);
    recorded.hasPicture = true;
    recorded.pictureBytes = end - start - kDataStart;
    recorded.pictureCrc32 = crc32Of(record.data() + start + kDataStart, recorded.pictureBytes);
    return recorded;
}

std::optional<SharedBytes> recordedBytes(const RecordedItem& recorded, const PictureItem& item) {
    if (recorded.hasPicture != (item.picture().graphic() != nullptr))
        return std::nullopt;
    std::vector<std::uint8_t> pictureData;
    if (recorded.hasPicture) {
        pictureData = pictureDataOf(item);
        if (pictureData.size() != recorded.pictureBytes ||
            crc32Of(pictureData.data(), pictureData.size()) != recorded.pictureCrc32)
            return std::nullopt;
    }
    const std::unique_ptr<PictureCollection> read = readRecord(recorded);
    if (read == nullptr || !sameSettings(read->items(0), item))
        return std::nullopt;
    return SharedBytes(recordWith(recorded, pictureData));
}

} // namespace pixmend
