#include "app/commands/reload_check.h"

#include "base/errors.h"
#include "base/stream.h"
#include "dib/picture_kinds.h"
#include "imagelist/unknown_graphic.h"

namespace pixmend {

namespace {

// The list written as a save writes it, then read as load reads it.
std::unique_ptr<ImageList> writtenAndRead(PictureCollection& list) {
    MemoryStream out;
    list.saveToStream(out);
    auto back = std::make_unique<ImageList>();
    BytesStream in(SharedBytes(out.takeBytes()));
    back->items().loadFromStream(in, pictureKinds());
    return back;
}

// Runs the round trip; a refusal on the way fails naming where and what.
std::unique_ptr<ImageList> readBack(PictureCollection& list, const std::string& where) {
    try {
        return writtenAndRead(list);
    } catch (const Exception& error) {
        throw EInvalidGraphic(where + " would make a file Pixmend cannot load (" + error.message() +
                              ")");
    }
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

void checkFrameReadsBack(const PictureCollection& list, bool severalLists,
                         const std::string& where) {
    const bool ownRoot = list.storedRootHead().empty() && list.storedRootTail().empty();
    // The header alone first, so that a refusal names it.
    if (!list.storedHeader().empty()) {
        ImageList probe;
        probe.items().keepStoredFrame(list.storedHeader(), {}, {});
        const std::string key = where + " \"header\"";
        if (readBack(probe.items(), key)->items().storedHeader() != list.storedHeader())
            failDiffers(key);
    }
    ImageList probe;
    PictureCollection& frame = probe.items();
    frame.keepStoredFrame(list.storedHeader(), list.storedRootHead(), list.storedRootTail());
    frame.keepStoredTrailer(list.storedTrailer(), list.storedTrailerCounted());
    frame.colorTable() = list.colorTable();
    frame.rootExtras() = list.rootExtras();
    // One item, which a frame whose root takes the items gives back alone.
    frame.addItem();
    const std::string key =
        where + (ownRoot ? " \"colorTable\" or \"more\"" : " \"rootHead\" or \"rootTail\"");
    const std::unique_ptr<ImageList> back = readBack(frame, key);
    const PictureCollection& read = back->items();
    // A root written from its kept records carries its settings in them; a
    // root of several List records holds items of its own besides.
    if ((!severalLists && read.count() != 1) ||
        (ownRoot && (read.colorTable() != list.colorTable() ||
                     !sameExtras(read.rootExtras(), list.rootExtras()))))
        failDiffers(key);
}

void checkItemReadsBack(const PictureItem& item, const std::string& where) {
    ImageList probe;
    PictureItem& copy = probe.items().addItem();
    copy.setName(item.name());
    copy.setPatternWidth(item.patternWidth());
    copy.setPatternHeight(item.patternHeight());
    copy.setSkipWidth(item.skipWidth());
    copy.setSkipHeight(item.skipHeight());
    copy.setSystemMemory(item.systemMemory());
    copy.setTransparent(item.transparent());
    copy.setTransparentColor(item.transparentColor());
    copy.extraProperties() = item.extras();
    const auto* unknown = dynamic_cast<const UnknownGraphic*>(item.picture().graphic());
    if (unknown != nullptr) {
        const UnknownGraphic kind(unknown->storedClassName(), {});
        copy.picture().setGraphic(&kind);
    }
    const std::unique_ptr<ImageList> back = readBack(probe.items(), where);
    if (back->items().count() != 1)
        failDiffers(where);
    const PictureItem& read = back->items().items(0);
    const auto* readKind = dynamic_cast<const UnknownGraphic*>(read.picture().graphic());
    if (read.name() != item.name() || read.patternWidth() != item.patternWidth() ||
        read.patternHeight() != item.patternHeight() || read.skipWidth() != item.skipWidth() ||
        read.skipHeight() != item.skipHeight() || read.systemMemory() != item.systemMemory() ||
        read.transparent() != item.transparent() ||
        read.transparentColor() != item.transparentColor() ||
        !sameExtras(read.extras(), item.extras()) ||
        (unknown != nullptr) != (readKind != nullptr) ||
        (unknown != nullptr && readKind->storedClassName() != unknown->storedClassName()))
        failDiffers(where);
}

} // namespace pixmend
