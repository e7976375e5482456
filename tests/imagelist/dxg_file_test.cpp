// DXG files byte for byte: header, root record, item properties with their
// omission rules; the reading variants that load normally; bad files; and
// files loaded and saved by name.
#include "base/counting_stream.h"
#include "base/errors.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture_collection.h"
#include "imagelist/unknown_graphic.h"
#include "property_test_bytes.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

// The resource name every DXG file carries, as its bytes.
const std::string kName = {0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50, 0x49, 0x43, 0x54, 0x55,
                           0x52, 0x45, 0x43, 0x4F, 0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E};
// The root class name written after the signature; the variants test shows that readers also
// accept other names.
const std::string kRoot = "TPictureCollectionComponent";

// A one-image icon resource: a 6-byte directory and one 16-byte entry whose size field is extra
// and whose offset field is 22 (6 + 16), then extra filler bytes, so 22 + extra bytes in all, 26
// by default.
ByteVector iconImage(std::size_t extra = 4) {
    return Bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00})
        .add({32, 16, 0, 0, 0x01, 0x00, 0x20, 0x00})
        .u32(static_cast<std::uint32_t>(extra))
        .u32(22)
        .fill(extra, 0x5A)
        .v;
}

// Loads that resource into an Icon through a stream; extra sets the size of its image, which later
// tests use for large payloads.
std::unique_ptr<Icon> icon(std::size_t extra = 4) {
    auto graphic = std::make_unique<Icon>();
    auto stream = streamOver(iconImage(extra));
    graphic->loadFromStream(stream);
    return graphic;
}

// Three lead bytes, the resource name, a zero byte that ends the name, two more bytes, then a
// 32-bit little-endian count of the bytes after the header. With the 24-byte default name the
// header is 34 bytes and the count sits at offsets 30 to 33.
ByteVector header(std::uint32_t size, std::string_view name = kName) {
    return Bytes({0xFF, 0x0A, 0x00}).raw(name).add({0x00, 0x30, 0x10}).u32(size).v;
}

// A whole file around the given items, with a correct size field.
ByteVector dxgFile(const ByteVector& items, std::string_view rootClass = kRoot,
                   std::string_view resourceName = kName) {
    // After the signature come the root class, an empty root name (str writes a one-byte length),
    // the List property with collection tag 0x0E, the items, then three zeros that end the
    // collection, the root's properties and its children.
    const ByteVector stream = Bytes()
                                  .raw("TPF0")
                                  .str(rootClass)
                                  .add({0x00})
                                  .str("List")
                                  .add({0x0E})
                                  .add(items)
                                  .add({0x00, 0x00, 0x00})
                                  .v;
    // The size field counts the stream alone.
    return Bytes()
        .add(header(static_cast<std::uint32_t>(stream.size()), resourceName))
        .add(stream)
        .v;
}

// The worked example's item: "a", initial values, the given payload.
ByteVector exampleItem(const ByteVector& payload) {
    // 0x01 opens the record, each property is a length-prefixed name followed by a tagged value,
    // and 0x00 closes it. Name is a short string, the pattern sizes are one-byte integers,
    // Picture.Data is a 32-bit length and the payload, the two booleans are a bare tag each, and
    // the colour is an identifier.
    return Bytes({0x01})
        .str("Name")
        .add({0x06, 0x01, 'a'})
        .str("PatternHeight")
        .add({0x02, 0x00})
        .str("PatternWidth")
        .add({0x02, 0x00})
        .str("Picture.Data")
        .add({0x0A})
        .u32(static_cast<std::uint32_t>(payload.size()))
        .add(payload)
        .str("SystemMemory")
        .add({0x08})
        .str("Transparent")
        .add({0x09})
        .str("TransparentColor")
        .add({0x07})
        .str("clBlack")
        .add({0x00})
        .v;
}

// Saves into memory; these bytes are what the tests compare against.
ByteVector saved(PictureCollection& collection) {
    MemoryStream out;
    collection.saveToStream(out);
    return out.bytes();
}

void load(PictureCollection& collection, const ByteVector& bytes) {
    auto stream = streamOver(bytes);
    collection.loadFromStream(stream, pictureKinds());
}

// Reports a failed load as the exception's class name and message in one string, so tests compare
// both at once, or "no error" when the load succeeds.
std::string loadError(PictureCollection& collection, const ByteVector& bytes) {
    try {
        load(collection, bytes);
    } catch (const Exception& e) {
        return std::string(e.className()) + ": " + e.message();
    }
    return "no error";
}

// 76 bytes = a 34-byte header plus a 42-byte stream (0x2A in the size field): 4 for the signature,
// 28 for the root class with its length byte, 1 for the empty root name, 5 for "List", then the
// collection tag and three end bytes.
TEST(DxgFile, AnEmptyCollectionIs76Bytes) {
    PictureCollection collection;
    const ByteVector expected =
        Bytes({0xFF, 0x0A, 0x00})
            .add({0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50, 0x49, 0x43, 0x54, 0x55, 0x52,
                  0x45, 0x43, 0x4F, 0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E, 0x00})
            .add({0x30, 0x10, 0x2A, 0x00, 0x00, 0x00})
            .raw("TPF0")
            .str(kRoot)
            .add({0x00})
            .str("List")
            .add({0x0E, 0x00, 0x00, 0x00})
            .v;
    ASSERT_EQ(expected.size(), 76u);
    EXPECT_EQ(saved(collection), expected);
    // Loading the empty file must drop this item, since a load replaces the items.
    collection.addItem();
    load(collection, expected);
    EXPECT_EQ(collection.count(), 0);
}

TEST(DxgFile, TheWorkedExample) {
    PictureCollection collection;
    PictureItem& item = collection.addItem();
    item.setName("a");
    item.picture().setGraphic(icon().get());
    // The Picture.Data payload is the graphic's class name followed by the graphic's own bytes.
    const ByteVector payload = Bytes().str("TIcon").add(iconImage()).v;
    const std::size_t n = payload.size();

    const ByteVector bytes = saved(collection);
    // The properties before the payload end at offset 131; after the payload come 54 bytes of
    // properties and three end bytes, so 131 + n + 57 = 188 + n.
    EXPECT_EQ(bytes.size(), 188 + n);
    EXPECT_EQ(bytes, dxgFile(exampleItem(payload)));
    // The size field holds 188 + n minus the 34-byte header.
    EXPECT_EQ(ByteVector(bytes.begin() + 30, bytes.begin() + 34),
              Bytes().u32(static_cast<std::uint32_t>(154 + n)).v);

    PictureCollection back;
    auto stream = streamOver(bytes);
    back.loadFromStream(stream, pictureKinds());
    ASSERT_EQ(back.count(), 1);
    EXPECT_EQ(back.items(0).name(), "a");
    EXPECT_TRUE(back.items(0).settings().transparent);
    EXPECT_EQ(back.items(0).picture().width(), 32);
    // The picture keeps a slice of the bytes read, not a copy.
    const auto* loaded = dynamic_cast<const Icon*>(back.items(0).picture().graphic());
    ASSERT_NE(loaded, nullptr);
    // The payload begins at offset 131 and the class name "TIcon" takes 6 bytes, so the icon's
    // image starts 137 bytes into the stream's own buffer.
    EXPECT_EQ(loaded->image().data(), stream.bytes().data() + 131 + 6);
    // A second save, from what was loaded, reproduces the file exactly.
    EXPECT_EQ(saved(back), bytes);
}

TEST(DxgFile, EveryPropertyShapeSavesBackByteForByte) {
    struct Shape {
        std::string name;
        std::int32_t patternHeight, patternWidth, skipHeight, skipWidth;
        bool systemMemory, transparent;
        Color colour;
    };
    // The integers sit on both sides of the signed one-byte and two-byte limits, and of the 32-bit
    // extremes; the names are long or use high bytes; the colours include negative values and ones
    // with high bits set.
    const Shape shapes[] = {
        {"", 0, 0, 0, 0, false, true, 0},
        {std::string(300, 'N'), -128, 127, 128, -129, true, false, 0x000000FF},
        {"\xC4rger \xDF\x80", 32767, 32768, -32768, -32769, false, false, 0x00000100},
        {std::string(255, '\xE9'), INT32_MAX, INT32_MIN, 1, -1, true, true, 0x1FFFFFFF},
        {"scroll", 0, 0, 0, 0, false, true, INT32_MIN}, // clScrollBar
        {"infoBk", 0, 0, 0, 0, false, true, static_cast<Color>(0x80000018)},
        {"above", 0, 0, 0, 0, false, true, static_cast<Color>(0x80000019)},
        {"minus", 0, 0, 0, 0, false, true, -1},
    };
    PictureCollection collection;
    for (const Shape& s : shapes) {
        PictureItem& item = collection.addItem();
        item.setName(s.name);
        item.set(&PictureSettings::patternHeight, s.patternHeight);
        item.set(&PictureSettings::patternWidth, s.patternWidth);
        item.set(&PictureSettings::skipHeight, s.skipHeight);
        item.set(&PictureSettings::skipWidth, s.skipWidth);
        item.set(&PictureSettings::systemMemory, s.systemMemory);
        item.set(&PictureSettings::transparent, s.transparent);
        item.set(&PictureSettings::transparentColor, s.colour);
    }
    // Item 1 gets an icon with a 300-byte image and item 2 an empty Dib; the others have no
    // picture.
    collection.items(1).picture().setGraphic(icon(300).get());
    Dib emptyDib;
    collection.items(2).picture().setGraphic(&emptyDib);
    const ByteVector bytes = saved(collection);

    PictureCollection back;
    load(back, bytes);
    ASSERT_EQ(back.count(), static_cast<int>(std::size(shapes)));
    for (int i = 0; i < back.count(); ++i) {
        const Shape& s = shapes[i];
        const PictureItem& item = back.items(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(item.name(), s.name);
        EXPECT_EQ(item.settings().patternHeight, s.patternHeight);
        EXPECT_EQ(item.settings().patternWidth, s.patternWidth);
        EXPECT_EQ(item.settings().skipHeight, s.skipHeight);
        EXPECT_EQ(item.settings().skipWidth, s.skipWidth);
        EXPECT_EQ(item.settings().systemMemory, s.systemMemory);
        EXPECT_EQ(item.settings().transparent, s.transparent);
        EXPECT_EQ(item.settings().transparentColor, s.colour);
    }
    // The empty Dib comes back as a Dib object, and an item that had no picture loads without one.
    EXPECT_NE(dynamic_cast<Dib*>(back.items(2).picture().graphic()), nullptr);
    EXPECT_EQ(back.items(0).picture().graphic(), nullptr);
    EXPECT_EQ(saved(back), bytes);
}

TEST(DxgFile, ColoursAndOmittedProperties) {
    PictureCollection collection;
    PictureItem& item = collection.addItem();
    item.set(&PictureSettings::transparentColor, 0x000000FF);
    item.set(&PictureSettings::skipWidth, 2);
    // Properties at their initial values are left out (Name, SkipHeight, Picture.Data), except
    // PatternHeight, PatternWidth, SystemMemory, Transparent and TransparentColor; SkipWidth
    // appears only because it is 2.
    const auto itemWithColour = [](const ByteVector& colour) {
        return Bytes({0x01})
            .str("PatternHeight")
            .add({0x02, 0x00})
            .str("PatternWidth")
            .add({0x02, 0x00})
            .str("SkipWidth")
            .add({0x02, 0x02})
            .str("SystemMemory")
            .add({0x08})
            .str("Transparent")
            .add({0x09})
            .str("TransparentColor")
            .add(colour)
            .add({0x00})
            .v;
    };
    // 0x000000FF is written by name, as the identifier clRed.
    EXPECT_EQ(saved(collection), dxgFile(itemWithColour(Bytes({0x07}).str("clRed").v)));
    item.set(&PictureSettings::transparentColor, 0x00000100);
    // 0x100 is written as a number and needs two bytes: tag 0x03, then 0x00, 0x01, low byte first.
    EXPECT_EQ(saved(collection), dxgFile(itemWithColour({0x03, 0x00, 0x01})));
}

TEST(DxgFile, ReadingVariantsLoadLikeTheExample) {
    const ByteVector payload = Bytes().str("TIcon").add(iconImage()).v;
    const ByteVector canonical = dxgFile(exampleItem(payload));
    ByteVector wrongSize = canonical;
    // Offset 30 is the first byte of the size field, so the count no longer matches the stream.
    wrongSize[30] = 0x99;
    // Forms the reader accepts: property names and identifiers in other case, Name as a long
    // string (tag 0x0C with a 32-bit length), a four-byte PatternWidth, and properties left out,
    // which load at their initial values.
    ByteVector reordered = Bytes({0x02, 0x07, 0x01}) // with an item index
                               .str("transparentcolor")
                               .add({0x07})
                               .str("CLBLACK")
                               .str("Transparent")
                               .add({0x09})
                               .str("Picture.Data")
                               .add({0x0A})
                               .u32(static_cast<std::uint32_t>(payload.size()))
                               .add(payload)
                               .str("NAME")
                               .add({0x0C})
                               .u32(1)
                               .raw("a")
                               .str("PatternWidth")
                               .add({0x04, 0, 0, 0, 0})
                               .add({0x00})
                               .v;
    // Each loads like the example, and goes back as it was read; only a
    // wrong size field is set right.
    const struct {
        const char* what;
        ByteVector file;
        // Whether the save must reproduce the variant itself; if not, it must equal the canonical
        // file.
        bool savedAsRead;
    } variants[] = {
        {"wrong size field", wrongSize, false},
        {"other resource name", dxgFile(exampleItem(payload), kRoot, "SOMETHING ELSE"), true},
        {"empty resource name", dxgFile(exampleItem(payload), kRoot, ""), true},
        {"other root class", dxgFile(exampleItem(payload), "TFoo"), true},
        {"item index and other order", dxgFile(reordered), true},
        {"bytes after the end", Bytes(canonical).raw("trailing bytes \x01\x02").v, true},
    };
    // Each variant loads into a fresh collection and must give the example's one item.
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        PictureCollection collection;
        auto stream = streamOver(v.file);
        collection.loadFromStream(stream, pictureKinds());
        ASSERT_EQ(collection.count(), 1);
        const PictureItem& item = collection.items(0);
        EXPECT_EQ(item.name(), "a");
        EXPECT_EQ(item.settings().patternWidth, 0);
        EXPECT_TRUE(item.settings().transparent);
        EXPECT_EQ(item.settings().transparentColor, 0);
        EXPECT_NE(dynamic_cast<const Icon*>(item.picture().graphic()), nullptr);
        EXPECT_EQ(saved(collection), v.savedAsRead ? v.file : canonical);
    }

    // The reader stops right after the root's last byte.
    const ByteVector withTail = Bytes(canonical).fill(5000, 0x77).v;
    auto stream = streamOver(withTail);
    PictureCollection collection;
    collection.loadFromStream(stream, pictureKinds());
    EXPECT_EQ(stream.position(), static_cast<std::int64_t>(canonical.size()));
}

// What follows the list, counted in the size field or not, goes back after
// it, also when an item changed and also into a stream that cannot seek.
TEST(DxgFile, BytesAfterTheListAreKept) {
    const ByteVector item = exampleItem(Bytes().str("TIcon").add(iconImage()).v);
    const ByteVector plain = dxgFile(item);
    // A 13-byte tail: four letters and nine zeros.
    const ByteVector tail = Bytes().raw("tail").fill(9, 0).v;
    const ByteVector uncounted = Bytes(plain).add(tail).v;
    ByteVector counted = uncounted;
    const auto size = static_cast<std::uint32_t>(uncounted.size() - 30);
    for (int i = 0; i < 4; ++i)
        counted[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    for (const ByteVector& file : {uncounted, counted}) {
        PictureCollection collection;
        load(collection, file);
        // The loader keeps the tail bytes apart from the items.
        EXPECT_EQ(collection.storedTrailer(), SharedBytes(tail));
        EXPECT_EQ(saved(collection), file);
        // A counting stream measures what a save would write; its total must equal the file's real
        // length.
        CountingStream measured;
        collection.saveToStream(measured);
        EXPECT_EQ(measured.size(), static_cast<std::int64_t>(file.size()));
        // The rename makes the item be written fresh, yet the 13-byte tail must still end the
        // file.
        collection.items(0).setName("b");
        const ByteVector changed = saved(collection);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), changed.end() - 13));
        PictureCollection again;
        load(again, changed);
        EXPECT_EQ(again.items(0).name(), "b");
        // The changed file round-trips as well.
        EXPECT_EQ(saved(again), changed);
    }
}

// A root with several List records: the last one that holds items gives
// them. Saved as read while the items are those; once they change, in this
// writer's form, which holds the items alone.
TEST(DxgFile, SeveralListRecordsAreKeptWhileTheItemsAreAsRead) {
    // Two items whose icon images differ in size, 4 and 8 extra bytes.
    const ByteVector first = exampleItem(Bytes().str("TIcon").add(iconImage(4)).v);
    ByteVector second = exampleItem(Bytes().str("TIcon").add(iconImage(8)).v);
    // Offset 8 is the single character of the Name value: the 0x01, the five bytes of "Name", the
    // string tag and its length come before it.
    second[8] = 'b'; // its Name
    // Three List records: one with the first item, one with two copies of the second, and an empty
    // one.
    const ByteVector stream = Bytes()
                                  .raw("TPF0")
                                  .str(kRoot)
                                  .add({0x00})
                                  .str("List")
                                  .add({0x0E})
                                  .add(first)
                                  .add({0x00})
                                  .str("List")
                                  .add({0x0E})
                                  .add(second)
                                  .add(second)
                                  .add({0x00})
                                  .str("List")
                                  .add({0x0E, 0x00}) // empty: leaves the items
                                  .add({0x00, 0x00})
                                  .v;
    const ByteVector file =
        Bytes().add(header(static_cast<std::uint32_t>(stream.size()))).add(stream).v;
    PictureCollection collection;
    load(collection, file);
    // The second List gives the items; the empty third one does not replace them.
    ASSERT_EQ(collection.count(), 2);
    EXPECT_EQ(collection.items(0).name(), "b");
    // Untouched, all three records go back byte for byte.
    EXPECT_EQ(saved(collection), file);

    // Each edit changes the items, so the save writes one List holding the current items.
    const std::function<void(PictureCollection&)> edits[] = {
        [](PictureCollection& c) { c.items(1).set(&PictureSettings::patternWidth, 3); },
        [](PictureCollection& c) { c.destroyItem(c.items(1)); },
        [](PictureCollection& c) { c.clear(); },
    };
    for (const auto& edit : edits) {
        PictureCollection edited;
        load(edited, file);
        edit(edited);
        const ByteVector written = saved(edited);
        // The first List's item could appear only if the records as read were still written.
        EXPECT_EQ(std::search(written.begin(), written.end(), first.begin(), first.end()),
                  written.end())
            << "the first List's item is gone";
        PictureCollection again;
        load(again, written);
        // The rewritten file must load with as many items as the edited collection holds.
        EXPECT_EQ(again.count(), edited.count());
    }
}

// Roots that give no items as they stand (no List record, a nil List, a
// List under another name, a root of another class and name), and one of
// items followed by a nil List: saved as read while untouched. Given a
// picture, the root keeps its records and gains the List record where one
// is read, so the file loads with it and saves back as read from then on.
TEST(DxgFile, RootsWithoutAListOfItemsSaveBackAsRead) {
    const ByteVector item = exampleItem(Bytes().str("TIcon").add(iconImage()).v);
    // Builds a stream from a root class, a root name and raw property records, then ends the
    // root's properties and its children with two zero bytes.
    const auto root = [](std::string_view rootClass, std::string_view name,
                         const ByteVector& records) {
        return Bytes().raw("TPF0").str(rootClass).str(name).add(records).add({0x00, 0x00}).v;
    };
    // A root-level colour table of 1024 bytes, each 7.
    const ByteVector table = Bytes().str("List.ColorTable").add({0x0A}).u32(1024).fill(1024, 7).v;
    struct Case {
        const char* what;
        ByteVector stream;
        int items;
    };
    const Case cases[] = {
        {"no records", root(kRoot, "", {}), 0},
        {"settings, no List",
         root(kRoot, "", Bytes().str("Tag").add({0x02, 0x05}).str("Mode").add({0x02, 0x01}).v), 0},
        {"a nil List between settings",
         root(kRoot, "",
              Bytes()
                  .str("Tag")
                  .add({0x02, 0x05})
                  .str("List")
                  .add({0x0D})
                  .str("Mode")
                  .add({0x02, 0x01})
                  .v),
         0},
        {"a List under another name", root(kRoot, "", Bytes().str("Lis\xb4").add({0x0E, 0x00}).v),
         0},
        {"only the colour table", root(kRoot, "", table), 0},
        {"another class and a name", root("TOther", "Pics", {}), 0},
        {"items, then a nil List",
         root(kRoot, "",
              Bytes().str("List").add({0x0E}).add(item).add({0x00}).str("List").add({0x0D}).v),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVector file =
            Bytes().add(header(static_cast<std::uint32_t>(c.stream.size()))).add(c.stream).v;
        PictureCollection collection;
        load(collection, file);
        ASSERT_EQ(collection.count(), c.items);
        EXPECT_EQ(saved(collection), file);
        // The root's records from before and after the place of the List, as the loader keeps
        // them.
        const SharedBytes head = collection.storedRootHead();
        const SharedBytes tail = collection.storedRootTail();

        // A new item with a picture is a change the root must now carry.
        PictureItem& added = collection.addItem();
        added.setName("added");
        added.picture().setGraphic(icon().get());
        const ByteVector edited = saved(collection);
        PictureCollection again;
        load(again, edited);
        // The added item loads after the items the file already gave.
        ASSERT_EQ(again.count(), c.items + 1);
        EXPECT_EQ(again.items(c.items).name(), "added");
        EXPECT_EQ(saved(again), edited);
        // The root's own records are still there, around the List.
        EXPECT_TRUE(std::equal(head.begin(), head.end(), again.storedRootHead().begin()));
        EXPECT_EQ(again.storedRootTail(), tail);
        collection.destroyItem(added);
        // Removing the item again leaves the collection as it was read, and the file comes back
        // unchanged.
        EXPECT_EQ(saved(collection), file) << "without the picture, the root as it was read";
    }
}

TEST(DxgFile, TheColourTableIsReadAndWrittenOnlyAsTheFileHadIt) {
    // 1030 bytes whose values run through i % 251.
    Bytes table;
    for (int i = 0; i < 1030; ++i)
        table.add({i % 251});
    const ByteVector file = dxgFile({});
    // "List.ColorTable" as a root property after "List".
    ByteVector withTable = Bytes()
                               .raw("TPF0")
                               .str(kRoot)
                               .add({0x00})
                               .str("List")
                               .add({0x0E, 0x00})
                               .str("list.colortable")
                               .add({0x0A})
                               .u32(1030)
                               .add(table.v)
                               .add({0x00, 0x00})
                               .v;
    withTable = Bytes().add(header(static_cast<std::uint32_t>(withTable.size()))).add(withTable).v;
    PictureCollection collection;
    // The table property is found under a lower-case name.
    load(collection, withTable);
    // The held table is compared byte for byte with the start of what was read.
    const auto* held = reinterpret_cast<const std::uint8_t*>(collection.colorTable().data());
    EXPECT_TRUE(std::equal(held, held + sizeof(RgbTable), table.v.begin()));
    EXPECT_EQ(saved(collection), withTable) << "the root goes back as it was read";
    PictureCollection fresh;
    // A collection that has the same table but was not loaded from a file writes no table
    // property.
    fresh.colorTable() = collection.colorTable();
    EXPECT_EQ(saved(fresh), file);
    // Loading a file without the table leaves the table from the earlier load in place.
    load(collection, file);
    EXPECT_EQ(collection.colorTable()[0].green, 1) << "a file without it keeps it";

    ByteVector shortTable = Bytes()
                                .raw("TPF0")
                                .str(kRoot)
                                .add({0x00})
                                .str("List.ColorTable")
                                .add({0x0A})
                                .u32(3)
                                .add({1, 2, 3, 0x00, 0x00})
                                .v;
    // The size field of 0 does not matter, as the wrong-size variant shows; a 3-byte binary cannot
    // fill the table, and the error names the whole property path.
    shortTable = Bytes().add(header(0)).add(shortTable).v;
    EXPECT_EQ(loadError(collection, shortTable),
              "EReadError: Error reading TPictureCollectionComponent.List.ColorTable: Stream "
              "read error");
}

TEST(DxgFile, BadFilesFailClearly) {
    const ByteVector payload = Bytes().str("TIcon").add(iconImage()).v;
    const ByteVector goodItem = exampleItem(payload);
    // Appends a record after a good item, so errors inside an item arise after one item has
    // already been read.
    const auto withItem = [&](const ByteVector& item) {
        return dxgFile(Bytes(goodItem).add(item).v);
    };
    // A stream that stops after the root class and then carries the given bytes; the size field is
    // 0.
    const auto rootFile = [](const ByteVector& afterRootClass) {
        const ByteVector stream = Bytes().raw("TPF0").str(kRoot).add(afterRootClass).v;
        return Bytes().add(header(0)).add(stream).v;
    };
    // Item errors name the root class and List, then the item class and the property. A binary
    // length of 0x7FFFFFFF runs past the data and gives a stream read error, while 0xFFFFFFF0,
    // negative as a signed count, is refused as a property value; "broken icon" has a length of 8,
    // the 6-byte class name and two bytes.
    const std::string list = "EReadError: Error reading TPictureCollectionComponent.List: ";
    const struct {
        const char* what;
        ByteVector file;
        std::string error;
        // 0 when the header or the root fails, because the item added before the load is dropped
        // too; 2 when an item fails: the good item and the partly read bad one.
        int itemsLeft;
    } cases[] = {
        {"bitmap file", Bytes().raw("BM").u32(70).u32(0).u32(54).u32(40).fill(50, 0).v,
         "EInvalidImage: Invalid stream format", 0},
        {"empty file", {}, "EInvalidImage: Invalid stream format", 0},
        {"wrong resource type", Bytes({0xFF, 0x0B, 0x00}).fill(80, 0x41).v,
         "EInvalidImage: Invalid stream format", 0},
        {"name without end", Bytes({0xFF, 0x0A, 0x00}).fill(200, 0x41).v,
         "EInvalidImage: Invalid stream format", 0},
        {"cut inside the name",
         Bytes({0xFF, 0x0A, 0x00}).add({0x44, 0x45, 0x4C, 0x50, 0x48, 0x49}).v,
         "EReadError: Stream read error", 0},
        {"no signature", Bytes().add(header(4)).raw("TPF1").v, "EReadError: Invalid stream format",
         0},
        {"header only", header(0), "EReadError: Stream read error", 0},
        {"bad item name", withItem(Bytes({0x01}).str("Name").add({0x02, 0x01}).v),
         list + "Error reading TPictureCollectionItem.Name: Invalid property value", 2},
        {"unreadable item property", withItem(Bytes({0x01}).str("Foo").add({0x14}).v),
         list + "Error reading TPictureCollectionItem.Foo: Property does not exist", 2},
        {"huge binary length",
         withItem(Bytes({0x01}).str("Picture.Data").add({0x0A}).u32(0x7FFFFFFF).v),
         list + "Error reading TPictureCollectionItem.Picture.Data: Stream read error", 2},
        {"negative binary length",
         withItem(Bytes({0x01}).str("Picture.Data").add({0x0A}).u32(0xFFFFFFF0).v),
         list + "Error reading TPictureCollectionItem.Picture.Data: Invalid property value", 2},
        {"broken icon",
         withItem(Bytes({0x01}).str("Picture.Data").add({0x0A}).u32(8).str("TIcon").add({1, 2}).v),
         list + "Error reading TPictureCollectionItem.Picture.Data: Icon image is not valid", 2},
        {"child record",
         rootFile(Bytes({0x00}).add({0x00}).str("TButton").str("B").add({0x00, 0x00, 0x00}).v),
         "EClassNotFound: Class TButton not found", 0},
        {"invalid root name", rootFile(Bytes().str("a b").add({0x00, 0x00}).v),
         "EComponentError: ''a b'' is not a valid component name", 0},
        {"named root", rootFile(Bytes().str("Root").str("Tag").add({0x06, 0x00, 0x00, 0x00}).v),
         "EReadError: Error reading Root.Tag: Invalid property value", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureCollection collection;
        // The item added before each load shows what a failing load leaves behind.
        collection.addItem().setName("before");
        EXPECT_EQ(loadError(collection, c.file), c.error);
        EXPECT_EQ(collection.count(), c.itemsLeft);
    }
}

TEST(DxgFile, EveryTruncationFailsAndKeepsWhatWasRead) {
    PictureCollection collection;
    for (const char* name : {"first", "second"}) {
        PictureItem& item = collection.addItem();
        item.setName(name);
        item.set(&PictureSettings::patternWidth, 16);
        item.picture().setGraphic(icon().get());
    }
    // Two items, each with a name, PatternWidth 16 and an icon.
    const ByteVector whole = saved(collection);
    // Every prefix, from empty to one byte short, must fail and must never leave more than the two
    // items.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const ByteVector prefix(whole.begin(), whole.begin() + static_cast<long>(cut));
        PictureCollection back;
        EXPECT_NE(loadError(back, prefix), "no error") << "cut at " << cut;
        EXPECT_LE(back.count(), 2);
    }
    // Cut just after the second item's PatternWidth: the first item is whole,
    // the second has what was read.
    const std::string marker = "PatternWidth";
    // Searching from the middle skips the first item's PatternWidth and finds the second's.
    const auto second = std::search(whole.begin() + static_cast<long>(whole.size() / 2),
                                    whole.end(), marker.begin(), marker.end());
    // The two extra bytes keep the one-byte integer tag and its value 16, so the cut falls right
    // after that property.
    const ByteVector cut(whole.begin(), second + static_cast<long>(marker.size()) + 2);
    PictureCollection back;
    EXPECT_NE(loadError(back, cut), "no error");
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.items(0).name(), "first");
    EXPECT_NE(back.items(0).picture().graphic(), nullptr);
    EXPECT_EQ(back.items(1).name(), "second");
    EXPECT_EQ(back.items(1).settings().patternWidth, 16);
    // Picture.Data comes later in the record, so the second item has no picture.
    EXPECT_EQ(back.items(1).picture().graphic(), nullptr);
}

TEST(DxgFile, FilesLoadAndSave) {
    TempFolder folder;
    PictureCollection collection;
    collection.addItem().setName("x");
    collection.items(0).picture().setGraphic(icon().get());
    const fs::path path = folder / "pictures.dxg";
    collection.saveToFile(path.string());
    EXPECT_EQ(readFileBytes(path), saved(collection));
    // The save leaves only the target file in the folder, with no temporary file beside it.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pictures.dxg"});

    PictureCollection back;
    back.loadFromFile(path.string(), pictureKinds());
    EXPECT_EQ(saved(back), saved(collection));

    const std::string missing = (folder / "none.dxg").string();
    try {
        // A file that cannot be opened throws EFOpenError and leaves the loaded item in place.
        back.loadFromFile(missing, pictureKinds());
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.message(), "Cannot open file " + missing);
    }
    EXPECT_EQ(back.count(), 1) << "unchanged when the file cannot be opened";

    const fs::path bitmap = folder / "picture.bmp";
    // Unlike the missing file this one opens, and its failed load leaves no items.
    writeFileBytes(bitmap, Bytes().raw("BM").u32(58).u32(0).u32(54).u32(40).fill(40, 0).v);
    try {
        back.loadFromFile(bitmap.string(), pictureKinds());
        FAIL();
    } catch (const EInvalidImage& e) {
        EXPECT_EQ(e.message(), "Invalid stream format");
    }
    EXPECT_EQ(back.count(), 0);
}

// A pipe cannot seek back to the size field: it takes the same bytes in
// order, also when they are more than it holds at once.
TEST(DxgFile, SavesIntoAPipeAsIntoAFile) {
    TempFolder folder;
    PictureCollection collection;
    collection.addItem().setName("large");
    // With 300000 image bytes the save goes through the pipe in many writes, each waiting for the
    // reader to drain it.
    collection.items(0).picture().setGraphic(icon(300000).get());
    const fs::path pipe = folder / "pipe.dxg";
    // mkfifo makes a named pipe, which the save opens as it would a file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    ByteVector received;
    // The reader is there before the save opens the pipe, as a program
    // reading a pipe it made is.
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::thread reader([&] {
        std::uint8_t block[4096];
        // Until the writer comes, the pipe reads as ended.
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0 || (n == 0 && received.empty());)
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                received.insert(received.end(), block, block + n);
        ::close(fd);
    });
    collection.saveToFile(pipe.string());
    reader.join();
    // The pipe must receive exactly what a save into memory gives.
    EXPECT_EQ(received, saved(collection));
}

// Files from other writers: what the format allows and this writer does not
// choose comes back byte for byte, and what a command changes is written in
// this writer's form.

// An item in forms this writer does not choose: an index before it, integers
// four bytes wide, the colour as an integer, settings in another order with
// defaults written or left out, and settings this format version does not
// name, of several value kinds.
ByteVector foreignItem(std::string_view name) {
    // Opens with an index written as a one-byte integer, 9, then the item start. The colour is a
    // four-byte integer and SkipWidth 0 is written at its initial value. x, Scale, Options, Frames
    // and Hint are kept as extras; Delay sits inside the one item of the Frames collection, so
    // Frames is a single extra. Picture.Data is 8 bytes: "TPng" with its length byte, then three
    // bytes.
    return Bytes({0x02, 0x09, 0x01})
        .str("transparentcolor")
        .add({0x04})
        .u32(0xFF00FF)
        .str("Name")
        .add({0x06})
        .str(name)
        .str("PatternWidth")
        .add({0x04})
        .u32(16)
        .str("SkipWidth")
        .add({0x02, 0x00})
        .str("x")
        .add({0x04})
        .u32(16)
        .str("Scale")
        .add({0x05, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})
        .str("Options")
        .add({0x0B})
        .str("soA")
        .add({0x00})
        .str("Frames")
        .add({0x0E, 0x01})
        .str("Delay")
        .add({0x02, 0x05, 0x00, 0x00})
        .str("Hint")
        .add({0x06})
        .str("door 0")
        .str("Picture.Data")
        .add({0x0A})
        .u32(8)
        .str("TPng")
        .add({1, 2, 3})
        .add({0x00})
        .v;
}

TEST(DxgFile, OtherWritersFormsSaveBackAsRead) {
    // Another resource name and flags, a root setting on each side of the list.
    const ByteVector stream = Bytes()
                                  .raw("TPF0")
                                  .str(kRoot)
                                  .add({0x00})
                                  .str("Tag")
                                  .add({0x04})
                                  .u32(7)
                                  .str("List")
                                  .add({0x0E})
                                  .add(foreignItem("one"))
                                  .add(exampleItem(Bytes().str("TIcon").add(iconImage()).v))
                                  .add(foreignItem("two"))
                                  .add({0x00})
                                  .str("Width")
                                  .add({0x02, 0x01})
                                  .add({0x00, 0x00})
                                  .v;
    // Another resource name and other flag bytes; this name is 20 bytes, so the header is 30 bytes
    // and its size field sits at offsets 26 to 29.
    const ByteVector file = Bytes({0xFF, 0x0A, 0x00})
                                .raw("WDXPICTURECOLLECTION")
                                .add({0x00, 0x30, 0x00})
                                .u32(static_cast<std::uint32_t>(stream.size()))
                                .add(stream)
                                .v;
    PictureCollection collection;
    load(collection, file);
    ASSERT_EQ(collection.count(), 3);
    EXPECT_EQ(collection.items(0).settings().patternWidth, 16);
    EXPECT_EQ(collection.items(0).settings().transparentColor, 0xFF00FF);
    // Of the five extras, Frames holds a collection, kept as an Other value, and Hint holds a
    // string.
    const ExtraProperties& extras = collection.items(0).extras();
    ASSERT_EQ(extras.size(), 5u);
    EXPECT_EQ(extras[0].name, "x");
    EXPECT_EQ(extras[0].value.kind, ExtraValue::Kind::Integer);
    EXPECT_EQ(extras[0].value.integer, 16);
    EXPECT_EQ(extras[4].value.text, "door 0");
    EXPECT_EQ(extras[3].value.kind, ExtraValue::Kind::Other) << "a collection value";
    // Width, written after the List, is the one root extra reported.
    ASSERT_EQ(collection.rootExtras().size(), 1u);
    EXPECT_EQ(collection.rootExtras()[0].name, "Width");
    // Untouched, the whole file goes back byte for byte.
    EXPECT_EQ(saved(collection), file);

    // The changed item in this writer's form, its extra settings after the
    // named ones; the others as they were.
    collection.items(2).set(&PictureSettings::patternWidth, 0);
    const ByteVector changed = saved(collection);
    // The rewritten record puts the named properties in this writer's order and drops the index
    // and SkipWidth 0. The colour 0xFF00FF becomes the identifier clFuchsia, x shrinks to a
    // one-byte integer, and the other extras follow unchanged, in the order they were read.
    const ByteVector ours = Bytes({0x01})
                                .str("Name")
                                .add({0x06})
                                .str("two")
                                .str("PatternHeight")
                                .add({0x02, 0x00})
                                .str("PatternWidth")
                                .add({0x02, 0x00})
                                .str("Picture.Data")
                                .add({0x0A})
                                .u32(8)
                                .str("TPng")
                                .add({1, 2, 3})
                                .str("SystemMemory")
                                .add({0x08})
                                .str("Transparent")
                                .add({0x09})
                                .str("TransparentColor")
                                .add({0x07})
                                .str("clFuchsia")
                                .str("x")
                                .add({0x02, 0x10})
                                .str("Scale")
                                .add({0x05, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})
                                .str("Options")
                                .add({0x0B})
                                .str("soA")
                                .add({0x00})
                                .str("Frames")
                                .add({0x0E, 0x01})
                                .str("Delay")
                                .add({0x02, 0x05, 0x00, 0x00})
                                .str("Hint")
                                .add({0x06})
                                .str("door 0")
                                .add({0x00})
                                .v;
    const ByteVector second = foreignItem("two");
    // Splices the rewritten record in place of the original third one.
    const auto at = std::search(file.begin(), file.end(), second.begin(), second.end());
    ASSERT_NE(at, file.end());
    ByteVector expected(file.begin(), at);
    expected.insert(expected.end(), ours.begin(), ours.end());
    expected.insert(expected.end(), at + static_cast<std::ptrdiff_t>(second.size()), file.end());
    // The size field of the 30-byte header.
    const std::uint32_t size = static_cast<std::uint32_t>(expected.size() - 30);
    // The record's length changed, so the count is rewritten, lowest byte first.
    for (int i = 0; i < 4; ++i)
        expected[26 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    EXPECT_EQ(changed, expected);
}

TEST(DxgFile, EveryEditEndsTheItemsStoredForm) {
    const std::function<void(PictureItem&)> edits[] = {
        [](PictureItem& item) { item.setName("renamed"); },
        [](PictureItem& item) { item.set(&PictureSettings::skipHeight, 2); },
        [](PictureItem& item) { item.set(&PictureSettings::transparent, false); },
        [](PictureItem& item) { item.set(&PictureSettings::transparentColor, 0); },
        [](PictureItem& item) { item.picture().setGraphic(nullptr); },
        [](PictureItem& item) { item.setExtraValue(0, item.extras()[0].value); },
    };
    const ByteVector file = dxgFile(foreignItem("one"));
    for (const auto& edit : edits) {
        PictureCollection collection;
        load(collection, file);
        // A loaded item keeps its record's bytes, for saving as read.
        ASSERT_FALSE(collection.items(0).storedRecord().empty());
        collection.items(0).set(&PictureSettings::patternWidth, 16); // the value it has: no change
        EXPECT_FALSE(collection.items(0).storedRecord().empty());
        // Each edit clears the stored record, even rewriting an extra with its own value, unlike
        // the unchanged set just above.
        edit(collection.items(0));
        EXPECT_TRUE(collection.items(0).storedRecord().empty());
        // With no stored record the item is written fresh, in this writer's form, so the file
        // differs from the foreign one.
        EXPECT_NE(saved(collection), file);
    }
}

} // namespace
} // namespace pixmend
