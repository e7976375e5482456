// unpack and pack: a list taken apart into a folder and built again holds the
// same pictures, and the same bytes for items nobody edited in the folder.
#include "app/commands/unpacked_folder.h"
#include "app/commands/workbench.h"
#include "dib/picture_kinds.h"

#include "app/commands/bounded_json.h"
#include "app/commands/info_report.h"
#include "app_support.h"
#include "base/errors.h"
#include "base/name_text.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"
#include "imagelist/property_test_bytes.h"
#include "support/pillow.h"

#include <algorithm>

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::listAsTested;
using testing::readFileBytes;
using testing::readFileText;
using testing::sampleAndCorpusLists;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// A graphic's data in the form it is written. takeBytes hands the buffer over.
std::vector<std::uint8_t> payloadOf(const Graphic& graphic) {
    MemoryStream out;
    graphic.writeData(out);
    return out.takeBytes();
}

// Names, settings, kinds, depths and sizes as info shows them, then each
// picture's payload, or its pixels and table where it became a bitmap.
void expectSamePictures(const PictureCollection& was, const PictureCollection& is) {
    const NameDecoder names;
    // Both collections as info tables, built with one default NameDecoder, so names, settings,
    // kinds, depths and sizes are compared in one go.
    EXPECT_EQ(infoTable(is, names), infoTable(was, names));
    ASSERT_EQ(is.count(), was.count());
    for (int i = 0; i < was.count(); ++i) {
        SCOPED_TRACE(i);
        const Graphic* before = was.items(i).picture().graphic();
        const Graphic* after = is.items(i).picture().graphic();
        // Either both have a graphic or neither does.
        ASSERT_EQ(before == nullptr, after == nullptr);
        if (before == nullptr)
            continue;
        // A picture PNG can show may come back with other payload bytes. For those only the pixels
        // and table must match; every other picture must keep its payload exactly.
        if (pngCanShow(before) && payloadOf(*before) != payloadOf(*after))
            EXPECT_EQ(pngPixelsOf(*after), pngPixelsOf(*before));
        else
            EXPECT_EQ(payloadOf(*after), payloadOf(*before));
    }
}

TEST(UnpackedFolder, PackOfUnpackGivesTheSamePicturesAndOurOwnFilesByteForByte) {
    for (const std::string& list : sampleAndCorpusLists()) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(list + (compressed ? " compressed" : ""));
            TempFolder dir;
            Bench bench(dir);
            Workbench& workbench = bench.workbench;
            const std::string source = listAsTested(workbench, dir, list, compressed);
            workbench.load(source);
            workbench.unpack(dir.file("folder"));
            // A second bench with nothing loaded packs the folder. Nothing the first workbench
            // holds can reach the result.
            Bench packedBench(dir);
            packedBench.workbench.pack(dir.file("folder"));
            expectSamePictures(workbench.imageList().items(),
                               packedBench.workbench.imageList().items());
            // A packed list is unsaved, so the workbench counts it as changed.
            EXPECT_TRUE(packedBench.workbench.changed());
            packedBench.workbench.save(dir.file("packed.dxg"));
            // Every item of these was written by this program.
            if (list == kSample || (compressed && list.ends_with("extended_library.dxg"))) {
                EXPECT_EQ(readFileBytes(dir.file("packed.dxg")), readFileBytes(source));
            }
        }
    }
}

// An item whose settings and picture file are as unpack left them is written
// from the bytes it was read from (x in four bytes, as the other writer put
// it); an item edited in the folder as this program writes it, its other
// settings after the eight in the folder's order.
TEST(UnpackedFolder, PackKeepsTheStoredFormOfItemsNotEditedInTheFolder) {
    const std::string list = PIXMEND_SOURCE_DIR "/tests/data/mixed_50.dxg";
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(list);
    const std::string folder = dir.file("mixed");
    workbench.unpack(folder);
    const std::vector<std::uint8_t> text = readFileBytes(folder + "/pictures.json");
    // ordered_json keeps the keys in file order. The edited document is written back in that
    // order, and entry 0's reversed "more" stays a change of order alone.
    auto document = nlohmann::ordered_json::parse(text.begin(), text.end());
    auto& entries = document.at("pictures");
    auto& more = entries.at(0).at("more"); // x, y, Hint
    ASSERT_EQ(more.size(), 3u);
    // Reversing entry 0's three extra settings changes only their order.
    std::reverse(more.begin(), more.end());
    // Entry 3's width, edited as text in quotes, the form pack requires.
    entries.at(3).at("settings").at("PatternWidth") = "9";
    testing::writeFileText(folder + "/pictures.json", document.dump(2));
    ASSERT_EQ(entries.at(6).at("file"), "0006.png");
    PngPixels pixels = decodePng(readFileBytes(folder + "/0006.png"), std::nullopt);
    // One bit of entry 6's first pixel byte flipped: an edit to the picture, not to the settings.
    pixels.rows[0] ^= 1;
    testing::writeFileBytes(folder + "/0006.png", encodePng(pixels, std::nullopt));

    workbench.pack(folder);
    workbench.save(dir.file("packed.dxg"));
    PictureCollection original;
    original.loadFromFile(list, pictureKinds());
    PictureCollection packed;
    packed.loadFromFile(dir.file("packed.dxg"), pictureKinds());
    ASSERT_EQ(packed.count(), original.count());
    for (int i = 0; i < original.count(); ++i) {
        // Exactly items 0, 3 and 6 were edited, and only those get a record different from the
        // original.
        const bool edited = i == 0 || i == 3 || i == 6;
        EXPECT_EQ(packed.items(i).storedRecord() == original.items(i).storedRecord(), !edited) << i;
    }
    EXPECT_EQ(packed.items(3).settings().patternWidth, 9);
    const ExtraProperties& extras = packed.items(0).extras();
    ASSERT_EQ(extras.size(), 3u);
    // The reversed order survives: Hint first, x last.
    EXPECT_EQ(extras[0].name, "Hint");
    EXPECT_EQ(extras[2].name, "x");
    const SharedBytes& record = packed.items(0).storedRecord();
    const std::string recordText(record.begin(), record.end());
    EXPECT_GT(recordText.find("Hint"), recordText.find("TransparentColor"));
}

TEST(UnpackedFolder, EditedPngsPackAsTheirDepthAndBadFoldersFail) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    // A separate copy of the sample. Picture 0's colour table is read from it later, after the
    // workbench's own picture has been replaced.
    ImageList shipTemplate;
    shipTemplate.items().loadFromFile(kSample, pictureKinds());
    const std::string folder = dir.file("ships");
    workbench.unpack(folder);
    const std::vector<std::uint8_t> jsonBytes = readFileBytes(folder + "/pictures.json");
    const std::string json(jsonBytes.begin(), jsonBytes.end());
    EXPECT_NE(json.find("\"file\": \"0002.png\""), std::string::npos);

    // Stars (4-bit) with one index changed keeps depth and table; the ship
    // saved as RGB becomes a 24-bit bitmap.
    PngPixels stars = decodePng(readFileBytes(folder + "/0002.png"), std::nullopt);
    // Changes one index in the first byte. The table and depth are untouched.
    stars.rows[0] ^= 0x10;
    testing::writeFileBytes(folder + "/0002.png", encodePng(stars, std::nullopt));
    // The ship's pixels are read only for its width and height.
    PngPixels ship = pngPixelsOf(*workbench.imageList().items().items(0).picture().graphic());
    PngPixels rgb;
    rgb.width = ship.width;
    rgb.height = ship.height;
    rgb.bitCount = 24;
    // 3 bytes per pixel, all 9: one flat RGB colour.
    rgb.rows.assign(static_cast<std::size_t>(ship.width * 3 * ship.height), 9);
    testing::writeFileBytes(folder + "/0000.png", encodePng(rgb, std::nullopt));
    workbench.pack(folder);
    PictureCollection& pictures = workbench.imageList().items();
    EXPECT_EQ(pngPixelsOf(*pictures.items(2).picture().graphic()), stars);
    const auto* shipNow = dynamic_cast<const Bitmap*>(pictures.items(0).picture().graphic());
    ASSERT_NE(shipNow, nullptr);
    EXPECT_EQ(shipNow->bitCount(), 24);
    const std::vector<std::string>& lines = workbench.log(LogKind::Stats);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Warning: 0000.png is 24-bit; the picture was 8-bit"),
        lines.end());
    // Compress with the conversion brings it back to its recorded table.
    workbench.compress({.convertTo8Bit = true});
    const auto* shipBack = dynamic_cast<const Dib*>(pictures.items(0).picture().graphic());
    ASSERT_NE(shipBack, nullptr);
    EXPECT_EQ(shipBack->bitCount(), 8);
    EXPECT_EQ(shipBack->image().colorTable(),
              dynamic_cast<const Bitmap*>(shipTemplate.items().items(0).picture().graphic())
                  ->image()
                  .colorTable);

    // A file outside the folder, a document that is not JSON, a value of
    // the wrong kind or one its setting refuses, and a damaged PNG fail,
    // naming the file (and in pictures.json the picture and the key) in
    // Pixmend's words, and the list stays.
    struct Case {
        // The text written as pictures.json, and the whole reason line expected.
        std::string text;
        std::string reason;
    };
    const std::string listFile = folder + "/pictures.json";
    // A copy of the unpacked document with the first match of from replaced.
    const auto replaced = [&json](const std::string& from, const std::string& to) {
        return std::string(json).replace(json.find(from), from.size(), to);
    };
    for (const Case& c :
         {Case{replaced("0001.png", "../x.png"),
               listFile + ": picture 1 (\"explosion\"): \"../x.png\" is not a file of the folder"},
          Case{"{\"pictures\": [", listFile + ": it is not JSON: it stops making sense at line 1, "
                                              "column 15"},
          Case{replaced("\"PatternWidth\": \"32\"", "\"PatternWidth\": 16"),
               listFile + ": picture 0 (\"ship\"): its setting \"PatternWidth\" in "
                          "\"settings\" must be text in quotes, as \"16\", not the number 16"},
          Case{replaced("\"PatternWidth\": \"32\"", "\"PatternWidth\": \"-5\""),
               listFile + ": picture 0 (\"ship\"): its setting \"PatternWidth\" in "
                          "\"settings\": '-5' is not a valid value for PatternWidth"},
          Case{replaced("\"bits\": 8", "\"bits\": \"8\""),
               listFile + ": picture 0 (\"ship\"): \"bits\" in \"payload\" must be a whole "
                          "number from -2147483648 to 2147483647, not a string"},
          Case{replaced("\"name\": \"ship\",", ""), listFile + ": picture 0: \"name\" is missing"},
          Case{"[]", listFile + ": the document is not a JSON object"},
          Case{json, folder + "/0003.png: it is not a PNG file (its first bytes are not those "
                              "of one)"}}) {
        // Each case starts from its own text. The unchanged document is last, and it fails only
        // because 0003.png is damaged just before.
        testing::writeFileText(listFile, c.text);
        if (c.reason.starts_with(folder + "/0003.png"))
            testing::writeFileText(folder + "/0003.png", "not a picture");
        try {
            workbench.pack(folder);
            ADD_FAILURE() << "packed";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.reasonLine(), c.reason);
            // The JSON library's own exception text never reaches the message.
            EXPECT_EQ(error.message().find("json.exception"), std::string::npos);
        }
        // The workbench still holds the sample's 5 pictures after each failed pack.
        EXPECT_EQ(workbench.imageList().items().count(), 5);
    }
}

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What a file outside the folder holds, and when it last changed.
struct OutsideFile {
    // If the file exists, holds its bytes and its modification time in nanoseconds. A missing file
    // keeps no bytes and -1, so "still missing" compares equal and a file created later does not.
    explicit OutsideFile(fs::path where) : path(std::move(where)) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            bytes = readFileBytes(path);
            changed = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        }
    }
    fs::path path;
    std::vector<std::uint8_t> bytes;
    long long changed = -1;
};

// Reads the file again and requires the same time and the same bytes.
void expectUntouched(const OutsideFile& before) {
    const OutsideFile after(before.path);
    EXPECT_EQ(after.changed, before.changed) << before.path;
    EXPECT_EQ(after.bytes, before.bytes) << before.path;
}

// A folder from other people: links where the outputs and inputs go, a pipe
// and a folder where pictures are expected. unpack replaces the links
// themselves; pack refuses each, naming it, and saves nothing.
TEST(UnpackedFolder, NothingOutsideTheFolderIsWrittenOrRead) {
    TempFolder dir;
    const fs::path folder = dir / "ships";
    ASSERT_EQ(testing::runCli({"-q", "load", kSample, "unpack", "ships"}, dir.path()).status, 0);
    // A full unpacked set moved to "outside", and the folder emptied.
    fs::copy(folder, dir / "outside");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // 0000.png and pictures.json link to existing files outside; 0001.png links to new.png, which
    // does not exist.
    fs::create_symlink("../outside/0000.png", folder / "0000.png");
    fs::create_symlink("../outside/new.png", folder / "0001.png");
    fs::create_symlink("../outside/pictures.json", folder / "pictures.json");
    const std::vector<OutsideFile> outside{OutsideFile(dir / "outside/0000.png"),
                                           OutsideFile(dir / "outside/pictures.json"),
                                           OutsideFile(dir / "outside/new.png")};
    // Unpacking again over the links must neither write through them nor create new.png.
    const auto unpacked = testing::runCli({"-q", "load", kSample, "unpack", "ships"}, dir.path());
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    for (const OutsideFile& file : outside)
        expectUntouched(file);
    // symlink_status does not follow links, so "regular file" means the links themselves were
    // replaced.
    for (const char* name : {"0000.png", "0001.png", "pictures.json"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;

    // The file to replace, how to make the replacement, and the word the error uses for it.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string advice;
    };
    // Builds a maker that puts a symbolic link to target at the path it is given.
    const auto linkTo = [](const std::string& target) {
        return [target](const fs::path& path) { fs::create_symlink(target, path); };
    };
    const std::vector<Case> cases{
        {"0001.png", linkTo("../outside/0001.png"), "a symbolic link"},
        {"pictures.json", linkTo("../outside/pictures.json"), "a symbolic link"},
        {"0001.png", [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); }, "a pipe"},
        {"0001.png", [](const fs::path& path) { fs::create_directory(path); }, "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.advice);
        fs::remove(folder / c.name);
        c.make(folder / c.name);
        // The outside file of the same name, which must still be unchanged after the failed pack.
        const OutsideFile read(dir / "outside" / c.name);
        // pack and save in one run: the failure stops the run before save.
        const auto packed = testing::runCli({"-q", "pack", "ships", "save", "out.dxg"}, dir.path());
        EXPECT_EQ(packed.status, 1);
        const std::string path = (folder / c.name).string();
        EXPECT_NE(packed.err.find("pixmend-cli: " + path + ": " + c.advice), std::string::npos)
            << packed.err;
        EXPECT_FALSE(fs::exists(dir / "out.dxg"));
        expectUntouched(read);
        // A regular copy is put back, so the next case starts from a folder that packs.
        fs::remove(folder / c.name);
        fs::copy_file(dir / "outside" / c.name, folder / c.name);
    }
}

// A folder of the user's named like a picture file: unpack refuses to run
// over it, naming it, and hides or removes nothing.
TEST(UnpackedFolder, UnpackRefusesAUserFolderNamedLikeAPictureFile) {
    TempFolder dir;
    const fs::path folder = dir / "ships";
    // A folder named like the first picture file, holding a file of the user's.
    fs::create_directories(folder / "0000.png");
    testing::writeFileText(folder / "0000.png" / "mine.txt", "mine");
    testing::writeFileText(folder / "notes.txt", "notes");
    const auto unpacked = testing::runCli({"-q", "load", kSample, "unpack", "ships"}, dir.path());
    EXPECT_EQ(unpacked.status, 1);
    EXPECT_NE(unpacked.err.find("pixmend-cli: " + (folder / "0000.png").string() +
                                ": a folder has the name of a file to be written"),
              std::string::npos)
        << unpacked.err;
    // Nothing new appears beside the folder.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ships"});
    std::vector<std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        kept.push_back(fs::relative(entry.path(), folder).string());
    std::sort(kept.begin(), kept.end());
    // The folder holds exactly what it held before.
    EXPECT_EQ(kept, (std::vector<std::string>{"0000.png", "0000.png/mine.txt", "notes.txt"}));
    EXPECT_EQ(readFileText(folder / "0000.png" / "mine.txt"), "mine");
}

// The files of a folder in memory, for pack.
struct MemoryFolder {
    // File name to bytes. The reader it returns refers to this object, so the object must outlive
    // every use of the reader.
    std::map<std::string, SharedBytes> files;
    FileReader reader() const {
        return [this](const std::string& name) {
            const auto found = files.find(name);
            // A name not held fails as a missing file on disk does, with the same message.
            if (found == files.end())
                throw EFOpenError("Cannot open file " + name);
            return found->second;
        };
    }
};

// Loads the list in a fresh bench, unpacks it to dir/folder, reads every file of the folder into
// memory, and parses pictures.json into document. Called twice on one dir, the second unpack lands
// in the same folder.
MemoryFolder unpackedInMemory(const std::string& list, const TempFolder& dir, Json& document) {
    Bench bench(dir);
    bench.workbench.load(list);
    const std::string folder = dir.file("folder");
    bench.workbench.unpack(folder);
    MemoryFolder memory;
    for (const auto& entry : fs::directory_iterator(folder))
        memory.files[entry.path().filename().string()] = SharedBytes(readFileBytes(entry.path()));
    document = Json::parse(readFileText(fs::path(folder) / "pictures.json"));
    return memory;
}

// Packs the text with the in-memory files and requires a refusal: the fixed message, and a reason
// line that starts with pictures.json and contains part.
void expectRefused(const std::string& text, const MemoryFolder& files, const std::string& part) {
    try {
        packListFrom(text, files.reader());
        ADD_FAILURE() << "packed";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.message(), "pictures.json cannot be packed.");
        EXPECT_TRUE(error.reasonLine().starts_with("pictures.json: ")) << error.reasonLine();
        EXPECT_NE(error.reasonLine().find(part), std::string::npos) << error.reasonLine();
    }
}

// Values pack would have written into a file that load then refuses (or
// reads as something else), and documents that are no list at all.
TEST(UnpackedFolder, PackRefusesWhatLoadWouldRefuseNamingWhere) {
    TempFolder dir;
    Json document;
    const MemoryFolder files = unpackedInMemory(kSample, dir, document);
    // One "more" entry as a list. value is left out when null and stored when none is given.
    const auto extra = [](Json name, const char* kind, Json value, const char* stored) {
        Json entry{{"name", std::move(name)}, {"kind", kind}};
        if (!value.is_null())
            entry["value"] = std::move(value);
        if (stored != nullptr)
            entry["stored"] = stored;
        return Json::array({entry});
    };
    const std::string longName(300, 'a');
    struct Case {
        std::string pointer;
        Json value;
        std::string part;
    };
    // Each case puts a value at a JSON pointer of the unpacked document and names a piece of the
    // reason expected.
    const std::vector<Case> cases{
        {"/list/header", "ff0a00", "\"list\" \"header\" would"},
        {"/list/rootHead", "545046300102", "\"list\" \"rootHead\" or \"rootTail\" would"},
        // The collection written under another name loads as no pictures.
        {"/list/rootHead",
         "545046301b5450696374757265436f6c6c656374696f6e436f6d706f6e656e7400044c694748",
         "\"list\" \"rootHead\" or \"rootTail\" would not be read back"},
        {"/pictures/1/more", extra("Odd", "other", nullptr, "ff"), "picture 1 (\"explosion\")"},
        {"/pictures/1/more", extra("", "integer", 1, nullptr), "a setting name of 0 bytes"},
        {"/pictures/1/more", extra(longName, "integer", 1, nullptr), "a setting name of 300"},
        {"/pictures/1/more", extra("Picture.Data", "integer", 1, nullptr), "picture 1"},
        {"/pictures/1/more", extra("Mode", "identifier", longName, nullptr),
         "is not a valid value for Mode"},
        {"/pictures/1/payload", Json{{"kind", longName}, {"stored", true}}, "picture 1"},
        {"/pictures", nullptr, "\"pictures\" must be a list [...], not null"},
        {"/pictures", Json::object(), "\"pictures\" must be a list [...], not an object"},
    };
    // Each case changes its own copy, so only one value differs from the unpacked document at a
    // time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer + " " + c.value.dump().substr(0, 60));
        Json changed = document;
        changed[Json::json_pointer(c.pointer)] = c.value;
        expectRefused(changed.dump(), files, c.part);
    }
    // Text that never becomes a document.
    const std::string deep = "{\"pictures\": " + std::string(150000, '[');
    // 150000 opening brackets must be refused at 16 levels deep, not parsed. Then come documents
    // without "pictures", with it twice, of the wrong kind, or with a number that is not whole.
    for (const auto& [text, part] : std::vector<std::pair<std::string, std::string>>{
             {deep, "nested deeper than 16 levels"},
             {"{\"list\": {}}", "\"pictures\" is missing"},
             {"{\"pictures\": [], \"pictures\": []}", "\"pictures\" appears twice"},
             {"[]", "not a JSON object"},
             {"{\"pictures\": [], \"list\": {\"x\": 2e134}}", "2e134 is not a whole number"}})
        expectRefused(text, files, part);
}

// A kept root record whose value is cut or lengthened reads into the bytes
// after it, which are the items in the file pack saves: pack refuses it,
// naming the key, and writes nothing.
TEST(UnpackedFolder, PackRefusesRootRecordsThatReadIntoTheItems) {
    TempFolder dir;
    const std::string list = PIXMEND_SOURCE_DIR "/tests/data/two_lists.dxg";
    ASSERT_EQ(testing::runCli({"-q", "load", list, "unpack", "tl"}, dir.path()).status, 0);
    const fs::path json = dir / "tl" / "pictures.json";
    const Json document = Json::parse(readFileText(json));
    // The root record's head as hex text, two digits per byte.
    const std::string head = document.at("list").at("rootHead");
    // The colour table of the first List's picture: entries 1, 1, 1, 0 on.
    const std::size_t table = head.find("01010100");
    ASSERT_NE(table, std::string::npos);
    // Cutting 8 digits removes 4 bytes and cutting 2 removes one, right at the table; inserting 8
    // zeros adds 4 bytes. Each change moves where the rest of the head is read from.
    const std::pair<const char*, std::string> edits[] = {
        {"cut by 4 bytes", head.substr(0, table) + head.substr(table + 8)},
        {"cut by 1 byte", head.substr(0, table) + head.substr(table + 2)},
        {"4 bytes more", head.substr(0, table) + "00000000" + head.substr(table)},
    };
    for (const auto& [what, edited] : edits) {
        SCOPED_TRACE(what);
        Json changed = document;
        changed["list"]["rootHead"] = edited;
        // The edited document replaces pictures.json on disk, and pack then runs through the
        // command line.
        testing::writeFileText(json, changed.dump(2));
        const auto packed = testing::runCli({"-q", "pack", "tl", "save", "out.dxg"}, dir.path());
        EXPECT_EQ(packed.status, 1);
        EXPECT_NE(packed.err.find("pixmend-cli: pictures.json cannot be packed."),
                  std::string::npos)
            << packed.err;
        EXPECT_NE(packed.err.find("pictures.json: \"list\" \"rootHead\" or \"rootTail\""),
                  std::string::npos)
            << packed.err;
        EXPECT_FALSE(fs::exists(dir / "out.dxg"));
    }
}

// A root that held no List of items (here a Tag and no List) travels through
// the folder as it was: packed without pictures it is the same file, and
// with pictures it takes them in a List of its own and loads.
TEST(UnpackedFolder, ARootWithoutAListPacksAsItWas) {
    const ByteVector root = Bytes()
                                .raw("TPF0")
                                .str("TPictureCollectionComponent")
                                .str("Pics")
                                .str("Tag")
                                .add({0x02, 0x07})
                                .add({0x00, 0x00})
                                .v;
    // The file: fixed leading bytes, then the root's length as four bytes, then the root itself.
    const ByteVector file =
        Bytes({0xFF, 0x0A, 0x00})
            .add({0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50, 0x49, 0x43, 0x54, 0x55,
                  0x52, 0x45, 0x43, 0x4F, 0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E})
            .add({0x00, 0x30, 0x10})
            .u32(static_cast<std::uint32_t>(root.size()))
            .add(root)
            .v;
    TempFolder dir;
    testing::writeFileBytes(dir.file("bare.dxg"), file);
    Json bare;
    // Only the document matters here; the files returned for it are not used.
    unpackedInMemory(dir.file("bare.dxg"), dir, bare);
    Json ships;
    // The sample's unpacked files supply the PNGs that the pictures moved in below refer to.
    const MemoryFolder files = unpackedInMemory(kSample, dir, ships);
    EXPECT_EQ(bare.at("list").at("listAbsent"), true);

    MemoryStream out;
    // With no pictures, the packed list saves exactly the file built above.
    packListFrom(bare.dump(), files.reader()).list->items().saveToStream(out);
    EXPECT_EQ(out.bytes(), file);

    Json withPictures = bare;
    // The sample's picture entries moved into the root that had no List.
    withPictures["pictures"] = ships.at("pictures");
    MemoryStream withOut;
    packListFrom(withPictures.dump(), files.reader()).list->items().saveToStream(withOut);
    PictureCollection again;
    BytesStream in(SharedBytes(withOut.takeBytes()));
    again.loadFromStream(in, pictureKinds());
    EXPECT_EQ(again.count(), static_cast<int>(ships.at("pictures").size()));
    const SharedBytes& head = again.storedRootHead();
    // All but the root's last two bytes begin the stored head of the reloaded file.
    EXPECT_TRUE(std::equal(root.begin(), root.end() - 2, head.begin())) << "the Tag is kept";
}

// Every value of the document put in turn to texts, numbers and containers
// it should not hold: pack refuses with our error, or its list saves and
// loads again.
TEST(UnpackedFolder, EveryEditThatPacksSavesAFileThatLoads) {
    // Each leaf of the document is set in turn to each of these: empty text, short hex, 300
    // characters, -1, 2 to the 32nd, null and an empty object.
    const std::vector<Json> variants{"",           "00",    std::string(300, 'a'), -1,
                                     4294967296LL, nullptr, Json::object()};
    for (const std::string& list :
         {kSample, std::string(PIXMEND_SOURCE_DIR "/tests/data/extended_library.dxg")}) {
        TempFolder dir;
        Json document;
        const MemoryFolder files = unpackedInMemory(list, dir, document);
        int packed = 0;
        // flatten gives each leaf of the document under its JSON pointer.
        const Json leaves = document.flatten();
        for (const auto& [pointer, value] : leaves.items()) {
            for (const Json& variant : variants) {
                SCOPED_TRACE(list + " " + pointer + " = " + variant.dump().substr(0, 20));
                Json changed = document;
                changed[Json::json_pointer(pointer)] = variant;
                std::unique_ptr<ImageList> made;
                try {
                    // A refusal of this program's own Exception type skips the variant. Any other
                    // exception escapes and fails the test.
                    made = std::move(packListFrom(changed.dump(), files.reader()).list);
                } catch (const Exception&) {
                    continue;
                }
                ++packed;
                MemoryStream out;
                made->items().saveToStream(out);
                ImageList again;
                BytesStream in(SharedBytes(out.takeBytes()));
                // Whatever packed must save a stream that loads again.
                EXPECT_NO_THROW(again.items().loadFromStream(in, pictureKinds()));
            }
        }
        // At least one edit of each list was accepted and went through the save-and-load check.
        EXPECT_GT(packed, 0);
    }
}

TEST(UnpackedFolder, PackWarnsAboutWhatAPngReadChanged) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    const std::string folder = dir.file("ships");
    workbench.unpack(folder);
    // The folder is unpacked before the check, and the repaint needs Python's PIL.
    if (!testing::pillowAvailable())
        GTEST_SKIP() << "/usr/bin/python3 has no PIL";
    // 0000.png repainted as RGBA with one pixel of alpha 128.
    testing::runPillow(
        "im = Image.open(sys.argv[1]).convert(\"RGBA\"); im.putpixel((0, 0), (1, 2, 3, 128)); "
        "im.save(sys.argv[1])",
        folder + "/0000.png");
    // Packing the RGBA file keeps the picture and logs how many pixels had alpha between 1 and
    // 254.
    workbench.pack(folder);
    const std::vector<std::string>& lines = workbench.log(LogKind::Stats);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Warning: 0000.png has 1 pixel of partial transparency (alpha 1 to 254); "
                        "kept in their colour, without the alpha"),
              lines.end());
}

// pictures.json keeps the bytes other people's tools and version control
// have seen: the one JSON writer, indented with short escapes, writes any
// document as the JSON library would dump it.
TEST(UnpackedFolder, PicturesJsonIsWrittenAsTheJsonLibraryDumpsIt) {
    // Control characters, DEL, a quote, a backslash, a three-byte UTF-8 character, null, booleans,
    // and the int64 minimum and uint64 maximum. Each must be written as the library writes it.
    const Json document = {{"list", Json::object()},
                           {"pictures",
                            {{{"name", "tab\there \x01 \x7f \"q\" \\ \xE2\x82\xAC"},
                              {"settings", {{"PatternWidth", "16"}, {"Transparent", "true"}}},
                              {"more", Json::array()},
                              {"file", nullptr},
                              {"flags", {true, false}},
                              {"numbers",
                               {std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::uint64_t>::max(), 0}}}}}};
    // Indented with short escapes must equal dump(2); jsonText must equal the compact dump().
    JsonWriter indented(JsonWriter::Layout::Indented, JsonWriter::Escapes::Short);
    writeJson(indented, document);
    EXPECT_EQ(indented.take(), document.dump(2));
    EXPECT_EQ(jsonText(document), document.dump());
}

} // namespace
} // namespace pixmend
