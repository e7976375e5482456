#include "app/commands/reload_check.h"

#include "base/errors.h"
#include "base/stream.h"
#include "dib/picture_kinds.h"
#include "imagelist/property_stream.h"
#include "imagelist/unknown_graphic.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace pixmend {

namespace {

// A list as a save writes it, and as load reads those bytes.
struct WrittenAndRead {
    std::vector<std::uint8_t> written;
    std::unique_ptr<ImageList> read;
};

WrittenAndRead writtenAndRead(PictureCollection& list) {
    MemoryStream out;
    list.saveToStream(out);
    WrittenAndRead result{out.takeBytes(), std::make_unique<ImageList>()};
    BytesStream in{SharedBytes(result.written)};
    result.read->items().loadFromStream(in, pictureKinds());
    return result;
}

// Runs the round trip; a refusal on the way fails naming where and what.
WrittenAndRead readBack(PictureCollection& list, const std::string& where) {
    try {
        return writtenAndRead(list);
    } catch (const Exception& error) {
        throw EInvalidGraphic(where + " would make a file Pixmend cannot load (" + error.message() +
                              ")");
    }
}

// What a save of the list read writes: the bytes it was read from, when
// it was read as written.
bool savesAgainAs(PictureCollection& read, const std::vector<std::uint8_t>& written) {
    MemoryStream out;
    read.saveToStream(out);
    return out.bytes() == written;
}

// Whether bytes are head followed by more.
bool sameBytes(const SharedBytes& bytes, const SharedBytes& head, std::string_view more) {
    return bytes.size() == head.size() + more.size() &&
           std::equal(head.begin(), head.end(), bytes.begin()) &&
           std::equal(more.begin(), more.end(), bytes.begin() + head.size());
}

[[noreturn]] void failDiffers(const std::string& where) {
    throw EInvalidGraphic(where + " would not be read back as written");
}

// Two values as load tells them apart: a kept kind by its bytes, the others
// by their value.
bool sameExtras(const ExtraProperties& a, const ExtraProperties& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ExtraValue& x = a[i].value;
        const ExtraValue& y = b[i].value;
        if (a[i].name != b[i].name || x.kind != y.kind)
            return false;
        const bool same =
            x.kind == ExtraValue::Kind::Other
                ? x.stored == y.stored
                : x.integer == y.integer && x.text == y.text && x.boolean == y.boolean;
        if (!same)
            return false;
    }
    return true;
}

} // namespace

void checkFrameReadsBack(const PictureCollection& list, const std::string& where) {
    const bool ownRoot = list.storedRootHead().empty() && list.storedRootTail().empty();
    // The header alone first, so that a refusal names it.
    if (!list.storedHeader().empty()) {
        ImageList probe;
        probe.items().keepStoredFrame(list.storedHeader(), {}, {});
        const std::string key = where + " \"header\"";
        if (readBack(probe.items(), key).read->items().storedHeader() != list.storedHeader())
            failDiffers(key);
    }
    // The frame as the save will write it: the kept root records, or this
    // writer's root when the save writes its own.
    const bool asRead = list.writesRootAsRead();
    ImageList probe;
    PictureCollection& frame = probe.items();
    if (asRead)
        frame.keepStoredFrame(list.storedHeader(), list.storedRootHead(), list.storedRootTail(),
                              list.storedListAbsent());
    else
        frame.keepStoredFrame(list.storedHeader(), {}, {});
    frame.keepStoredTrailer(list.storedTrailer(), list.storedTrailerCounted());
    frame.colorTable() = list.colorTable();
    frame.rootExtras() = list.rootExtras();
    // One item stands for the items: once the records around them are read
    // where they were written, the items are read from their own bytes,
    // whatever those hold. An empty List is read otherwise, so it stays empty.
    const int items = list.count() > 0 ? 1 : 0;
    if (items > 0)
        frame.addItem();
    const std::string key =
        where + (ownRoot ? " \"colorTable\" or \"more\"" : " \"rootHead\" or \"rootTail\"");
    const WrittenAndRead back = readBack(frame, key);
    PictureCollection& read = back.read->items();
    bool same = read.count() == items && read.storedTrailer() == list.storedTrailer() &&
                read.storedTrailerCounted() == list.storedTrailerCounted() &&
                savesAgainAs(read, back.written);
    if (asRead && (!list.storedListAbsent() || items > 0)) {
        // The items' List value must begin right after the head and end
        // right before the tail, or what load reads around it would depend
        // on the items.
        same = same && !read.storedListAbsent() &&
               sameBytes(read.storedRootHead(), list.storedRootHead(),
                         list.storedListAbsent() ? "\x04List" : "") &&
               read.storedRootTail() == list.storedRootTail();
    }
    // A root this writer writes carries the root settings itself.
    if (!asRead)
        same = same && sameExtras(read.rootExtras(), list.rootExtras()) &&
               (!ownRoot || read.colorTable() == list.colorTable());
    if (!same)
        failDiffers(key);
}

void checkItemReadsBack(const PictureItem& item, const std::string& where) {
    ImageList probe;
    PictureItem& copy = probe.items().addItem();
    copy.setName(item.name());
    copy.setSettings(item.settings());
    copy.extraProperties() = item.extras();
    const auto* unknown = dynamic_cast<const UnknownGraphic*>(item.picture().graphic());
    if (unknown != nullptr) {
        const UnknownGraphic kind(unknown->storedClassName(), {});
        copy.picture().setGraphic(&kind);
    }
    const WrittenAndRead back = readBack(probe.items(), where);
    if (back.read->items().count() != 1)
        failDiffers(where);
    const PictureItem& read = back.read->items().items(0);
    // Its record ends where it was written to end, so that what follows it
    // in a list (the next item) is not read as part of it.
    MemoryStream collection;
    {
        PropertyWriter writer(collection);
        writer.writeCollection(probe.items());
        writer.flush();
    }
    const std::vector<std::uint8_t>& written = collection.bytes();
    if (!std::equal(read.storedRecord().begin(), read.storedRecord().end(), written.begin() + 1,
                    written.end() - 1))
        failDiffers(where);
    const auto* readKind = dynamic_cast<const UnknownGraphic*>(read.picture().graphic());
    if (read.name() != item.name() || read.settings() != item.settings() ||
        !sameExtras(read.extras(), item.extras()) ||
        (unknown != nullptr) != (readKind != nullptr) ||
        (unknown != nullptr && readKind->storedClassName() != unknown->storedClassName()))
        failDiffers(where);
}

} // namespace pixmend
