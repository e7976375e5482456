// Image lists written by other programs (the corpus in tests/data, made by
// tests/data/make_corpus.cpp): they open, show what they hold, and come back
// whole through every command that leaves them be.
#include "app_support.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::readFileBytes;
using testing::runCli;
using testing::splitLines;
using testing::TempFolder;
using testing::writeFileBytes;
using Bytes = std::vector<std::uint8_t>;

// The trailing slash lets a corpus file name be appended directly.
const std::string kCorpus = PIXMEND_SOURCE_DIR "/tests/data/";
const char* const kCorpusFiles[] = {"extended_library.dxg", "own_kinds.dxg", "other_choices.dxg",
                                    "mixed_50.dxg"};

// A copy of a corpus file in the test's folder, so its path is short.
std::string copied(const TempFolder& dir, const std::string& name) {
    // copy_file with default options fails if the target already exists, so each name is copied at
    // most once per folder. The bare name is returned because runCli runs inside dir.path(), where
    // that relative name resolves.
    std::filesystem::copy_file(kCorpus + name, dir.file(name));
    return name;
}

// std::search finds the needle as one contiguous run of bytes, not as scattered bytes.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The picture's entry of a --json info document, by its name.
std::string jsonEntry(const std::string& document, const std::string& name) {
    // Each entry of the --json output sits on its own line. The closing quote in the pattern keeps
    // "png" from matching "png after a length". An empty result makes every later find return
    // npos, so the expectations that use it fail.
    for (const std::string& line : splitLines(document))
        if (line.find("\"name\": \"" + name + "\"") != std::string::npos)
            return line;
    return {};
}

// Each corpus file must come back byte for byte, once through the command line and once through a
// Workbench in process.
TEST(ForeignFiles, LoadAndSaveGiveTheSameBytes) {
    const TempFolder dir;
    for (const char* name : kCorpusFiles) {
        SCOPED_TRACE(name);
        const auto result =
            runCli({"-q", "load", copied(dir, name), "save", "out.dxg"}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFileBytes(dir.file("out.dxg")), readFileBytes(kCorpus + name));

        // Through the commands in process, as the window runs them.
        testing::Bench bench(dir);
        bench.workbench.load(dir.file(name));
        bench.workbench.save(dir.file("bench.dxg"));
        EXPECT_EQ(readFileBytes(dir.file("bench.dxg")), readFileBytes(kCorpus + name));
    }
}

TEST(ForeignFiles, InfoShowsExtraSettingsAndUnknownKinds) {
    const TempFolder dir;
    const std::string library = copied(dir, "extended_library.dxg");
    const auto json = runCli({"-q", "--json", "load", library, "info"}, dir.path());
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(jsonEntry(json.out, "room0")
                  .find(", \"more\": {\"x\": 16, \"y\": 0, \"Hint\": "
                        "\"door 0\"}}"),
              std::string::npos)
        << json.out;
    // room3 has no picture data, so its picture is null while its extra settings are still listed.
    EXPECT_NE(jsonEntry(json.out, "room3")
                  .find("\"picture\": null, \"more\": {\"x\": 64, "
                        "\"y\": 0}}"),
              std::string::npos)
        << "an item without picture data";
    const auto table = runCli({"-q", "load", library, "info"}, dir.path());
    const std::vector<std::string> rows = splitLines(table.out);
    // The table has one header row and six item rows, room0 to room5, as the next test walks them.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_TRUE(rows[0].ends_with("color      more"));
    EXPECT_TRUE(rows[1].ends_with("clFuchsia  x=16 y=0 Hint=\"door 0\"")) << rows[1];

    const std::string kinds = copied(dir, "own_kinds.dxg");
    const auto own = runCli({"-q", "--json", "load", kinds, "info"}, dir.path());
    const struct {
        const char* name;
        const char* picture;
    } expected[] = {
        {"png", "{\"kind\": \"TPngImage\", \"width\": 12, \"height\": 10, \"bits\": 24, "
                "\"compression\": null, \"bytes\": 278}"},
        {"jpeg", "{\"kind\": \"TJPEGImage\", \"width\": 16, \"height\": 8, \"bits\": 24, "
                 "\"compression\": null, \"bytes\": 684}"},
        {"gif", "{\"kind\": \"TGIFImage\", \"width\": 6, \"height\": 5, \"bits\": 2, "
                "\"compression\": null, \"bytes\": 57}"},
        {"vector", "{\"kind\": \"TVectorImage\", \"width\": null, \"height\": null, \"bits\": "
                   "null, \"compression\": null, \"bytes\": 7}"},
    };
    // The vector kind has no size or bit depth to show, so those fields are null. Its 7 bytes are
    // still counted.
    for (const auto& e : expected)
        EXPECT_NE(jsonEntry(own.out, e.name).find(e.picture), std::string::npos) << e.name;

    // Every value kind the property stream has.
    const std::string mixed = copied(dir, "mixed_50.dxg");
    const auto all = runCli({"-q", "--json", "load", mixed, "info"}, dir.path());
    // item7 holds one value of each kind the property stream has. Binary data, lists and
    // collections are summarised rather than shown.
    EXPECT_NE(jsonEntry(all.out, "item7")
                  .find("\"more\": {\"Scale\": 1.5, \"Options\": \"[soBlend,soWrap]\", "
                        "\"Align\": \"alClient\", \"Caption\": \"h\xC3\xA9\", \"Big\": 4886718345, "
                        "\"Price\": 12.5, \"Ratio\": 0.75, \"Stamp\": 1, \"Extra\": \"(3 bytes)\", "
                        "\"Points\": \"(list)\", \"Link\": null, \"Enabled\": true, \"Frames\": "
                        "\"(collection)\"}"),
              std::string::npos)
        << jsonEntry(all.out, "item7");
}

TEST(ForeignFiles, SetChangesOneExtraSettingOfOnePicture) {
    const TempFolder dir;
    const std::string library = copied(dir, "extended_library.dxg");
    // Only room1's x is set. The save happens after compress, so compressing must not touch the
    // extra settings.
    const auto set = runCli(
        {"-q", "load", library, "select", "room1", "set", "x=99", "compress", "save", "set.dxg"},
        dir.path());
    ASSERT_EQ(set.status, 0) << set.err;
    const auto before = runCli({"-q", "--json", "load", library, "info"}, dir.path());
    const auto after = runCli({"-q", "--json", "load", "set.dxg", "info"}, dir.path());
    for (const char* name : {"room0", "room1", "room2", "room3", "room4", "room5"}) {
        SCOPED_TRACE(name);
        const std::string was = jsonEntry(before.out, name), is = jsonEntry(after.out, name);
        // The text from "more" to the end of the line is compared, so only room1's settings may
        // differ. Its expected text ends in "}," because room1 is not the last entry.
        const std::string more = was.substr(was.find("\"more\""));
        EXPECT_EQ(is.substr(is.find("\"more\"")),
                  name == std::string("room1") ? "\"more\": {\"x\": 99, \"y\": 0}}," : more);
    }

    // Set back, the item is written as it was: the kind of the value stays.
    const auto back = runCli(
        {"-q", "load", library, "select", "1", "set", "x=99", "set", "x=32", "save", "back.dxg"},
        dir.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readFileBytes(dir.file("back.dxg")), readFileBytes(dir.file(library)));

    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"select", "room1", "set", "Hint=x"},
         "pixmend-cli: set: picture 1 has no setting Hint.\n"},
        {{"select", "room0", "set", "x=wide"},
         "pixmend-cli: set: 'wide' is not a valid value for x.\n"},
    };
    // Each refused set stops the run with status 1 before "save", so no refused.dxg may appear.
    for (const auto& r : refused) {
        std::vector<std::string> args = {"-q", "load", library};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.insert(args.end(), {"save", "refused.dxg"});
        const auto result = runCli(args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, r.error);
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.dxg")));
    }
}

TEST(ForeignFiles, DumpWritesOwnFormatsAndUndumpTakesThemBack) {
    const TempFolder dir;
    const std::string kinds = copied(dir, "own_kinds.dxg");
    const Bytes original = readFileBytes(dir.file(kinds));
    std::filesystem::create_directory(dir.file("set"));
    // Dumping into "set/" names the set after the list file, own_kinds, inside that folder.
    const auto dump = runCli({"load", kinds, "dump", "set/"}, dir.path());
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string set = dir.file("set/own_kinds");
    const std::vector<std::string> lines = splitLines(dump.out);
    const std::vector<std::string> written(lines.begin() + 5, lines.begin() + 11);
    EXPECT_EQ(written,
              (std::vector<std::string>{
                  set + ".0000.png", set + ".0001.jpg", set + ".0002.gif", set + ".0003.png",
                  set + ".0004: a picture of kind TVectorImage, 7 bytes, kept as it is",
                  set + ".0005.bmp"}));
    // Each holds exactly the stored image, found in the list as it is.
    const Bytes png = readFileBytes(set + ".0000.png");
    // These four bytes are the PNG signature.
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    EXPECT_TRUE(contains(original, png));
    const Bytes afterLength = readFileBytes(set + ".0003.png");
    // The stored copy of picture 3 is preceded by its size as a four-byte little-endian number.
    // This prefix is built from one byte, so it matches only while the file is under 256 bytes; at
    // 107 bytes it is, which is why compress reports that item as 111 bytes.
    Bytes withLength = {static_cast<std::uint8_t>(afterLength.size()), 0, 0, 0};
    withLength.insert(withLength.end(), afterLength.begin(), afterLength.end());
    EXPECT_TRUE(contains(original, withLength)) << "the length before it stays in the list";
    EXPECT_TRUE(contains(original, readFileBytes(set + ".0001.jpg")));
    EXPECT_FALSE(std::filesystem::exists(set + ".0004"));

    // The unchanged set gives back the same list.
    auto undump = runCli(
        {"-q", "load", kinds, "undump", "set/own_kinds.0002.gif", "save", "same.dxg"}, dir.path());
    ASSERT_EQ(undump.status, 0) << undump.err;
    EXPECT_EQ(readFileBytes(dir.file("same.dxg")), original);

    // Another PNG takes the place of the first, behind no length as before.
    writeFileBytes(set + ".0000.png", afterLength);
    undump = runCli({"-q", "load", kinds, "undump", "set/own_kinds.0000.png", "save", "new.dxg"},
                    dir.path());
    ASSERT_EQ(undump.status, 0) << undump.err;
    const auto info = runCli({"-q", "--json", "load", "new.dxg", "info"}, dir.path());
    EXPECT_NE(jsonEntry(info.out, "png")
                  .find("\"width\": 4, \"height\": 4, \"bits\": 24, "
                        "\"compression\": null, \"bytes\": 107"),
              std::string::npos)
        << info.out;

    // A file of another format is refused, and nothing is saved.
    writeFileBytes(set + ".0001.jpg", png);
    undump = runCli({"-q", "load", kinds, "undump", "set/own_kinds.0000.png", "save", "bad.dxg"},
                    dir.path());
    EXPECT_EQ(undump.status, 1);
    EXPECT_EQ(undump.err, "pixmend-cli: own_kinds.0001.jpg is not a JPEG file.\n"
                          "pixmend-cli: " +
                              set +
                              ".0001.jpg: it holds a PNG image where the picture's JPEG "
                              "image was\n");
}

TEST(ForeignFiles, CompressLeavesUnknownKindsAsTheyAre) {
    const TempFolder dir;
    const std::string kinds = copied(dir, "own_kinds.dxg");
    const auto result = runCli({"load", kinds, "compress", "save", "small.dxg"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = splitLines(result.out);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.begin() + 14),
              (std::vector<std::string>{
                  "Compressing: png (a picture of kind TPngImage, 278 bytes, kept as it is)",
                  "Compressing: jpeg (a picture of kind TJPEGImage, 684 bytes, kept as it is)",
                  "Compressing: gif (a picture of kind TGIFImage, 57 bytes, kept as it is)",
                  "Compressing: png after a length (a picture of kind TPngObject, 111 bytes, "
                  "kept as it is)",
                  "Compressing: vector (a picture of kind TVectorImage, 7 bytes, kept as it is)",
                  "Compressing: bitmap"}));
    // Their items go back as they were read, up to the bitmap's, which
    // became a DIB: the file's start as it was, from the header on.
    const Bytes original = readFileBytes(dir.file(kinds));
    const Bytes small = readFileBytes(dir.file("small.dxg"));
    const Bytes bitmapItem = {0x01, 0x04, 'N', 'a', 'm', 'e', 0x06,
                              0x06, 'b',  'i', 't', 'm', 'a', 'p'};
    // These bytes hold the bitmap item's name, so the search finds where that item starts in the
    // original.
    const auto bitmap =
        std::search(original.begin(), original.end(), bitmapItem.begin(), bitmapItem.end());
    ASSERT_NE(bitmap, original.end());
    constexpr std::ptrdiff_t kAfterSizeField = 34;
    // From offset 34 up to the bitmap item, the compressed file must match the original byte for
    // byte.
    EXPECT_TRUE(
        std::equal(original.begin() + kAfterSizeField, bitmap, small.begin() + kAfterSizeField));
}

TEST(ForeignFiles, RefusalsSayWhereAndWhat) {
    const TempFolder dir;
    const Bytes library = readFileBytes(kCorpus + "extended_library.dxg");
    // The x of room0, its value's tag made one that names no value.
    Bytes unreadable = library;
    // These bytes are room0's x followed by its value tag.
    const Bytes x = {0x01, 'x', 0x02};
    const auto at = std::search(unreadable.begin(), unreadable.end(), x.begin(), x.end());
    ASSERT_NE(at, unreadable.end());
    // This overwrites that tag with one that names no value kind.
    at[2] = 0x14;
    const struct {
        const char* what;
        Bytes file;
        // Cutting the library at 3000 bytes falls inside picture 2's data. Four bytes starting
        // "BM" are not an image list at all.
        std::string error;
    } cases[] = {
        {"cut inside a picture", Bytes(library.begin(), library.begin() + 3000),
         "pixmend-cli: Error reading TPictureCollectionComponent.List: Error reading "
         "TPictureCollectionItem.Picture.Data: Stream read error.\n"
         "pixmend-cli: FILE: picture 2 (\"room2\"): its picture data is cut short\n"},
        {"a value of no kind", unreadable,
         "pixmend-cli: Error reading TPictureCollectionComponent.List: Error reading "
         "TPictureCollectionItem.x: Property does not exist.\n"
         "pixmend-cli: FILE: picture 0 (\"room0\"): its setting x cannot be read: its value is "
         "of no kind the format has, or the name goes through something the picture does not "
         "have\n"},
        {"not an image list",
         {'B', 'M', 0, 0},
         "pixmend-cli: Invalid stream format.\n"
         "pixmend-cli: FILE: this is not a DXG image list (its first bytes are not those of "
         "one)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(dir.file("bad.dxg"), c.file);
        const auto result = runCli({"load", "bad.dxg"}, dir.path());
        EXPECT_EQ(result.status, 1);
        std::string expected = c.error;
        // "FILE" in the expected text stands for the full path the messages name, so it is swapped
        // for dir.file("bad.dxg").
        expected.replace(expected.find("FILE"), 4, dir.file("bad.dxg"));
        EXPECT_EQ(result.err, expected);
    }
}

} // namespace
} // namespace pixmend
