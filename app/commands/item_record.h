// The bytes an item of a list was read from, as an unpacked folder keeps
// them: the record around its picture data, and a check of that data. An
// item built again from the folder with the same name, settings and picture
// is written back from them, so a list another program wrote keeps its form
// (settings in their order and forms) through unpack and pack.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <optional>

namespace pixmend {

class PictureItem;

struct RecordedItem {
    // The record up to the picture data's value (the whole record when it
    // has none), and after that value.
    SharedBytes before;
    SharedBytes after;
    bool hasPicture = false;
    // The picture data (class name and payload): its length and CRC-32.
    std::uint64_t pictureBytes = 0;
    std::uint32_t pictureCrc32 = 0;
};

// What an item still in the form it was read has to record; none for an
// item written as this writer writes (changed, or made here) and for a
// record that holds its picture data more than once.
std::optional<RecordedItem> recordItem(const PictureItem& item);

// The record of an item built from a folder, when it holds what was
// recorded: the same name, the same eight settings and extra settings, and
// the same picture data (or none, as recorded). None otherwise, and for a
// recorded record that does not read as one item: the item is then written
// as this writer writes.
std::optional<SharedBytes> recordedBytes(const RecordedItem& recorded, const PictureItem& item);

} // namespace pixmend
