// Picture names in their list's own code page through pixmend-cli: found from
// the names without being asked, chosen with --codepage, and names given to
// rename, set Name= and add, and text settings, stored in it or refused.
#include "dib/picture_kinds.h"
#include "imagelist/picture_collection.h"

#include "app_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::readFileBytes;
using testing::runCli;
using testing::TempFolder;

// 主人公, 敵キャラ, ボス_1 in Shift-JIS, and explosion.
const std::string kJapanese = PIXMEND_SOURCE_DIR "/tests/data/japanese.dxg";
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";
const std::vector<std::string> kJapaneseNames = {"\x8E\xE5\x90\x6C\x8C\xF6",
                                                 "\x93\x47\x83\x4C\x83\x83\x83\x89",
                                                 "\x83\x7B\x83\x58_1", "explosion"};

std::vector<std::string> storedNames(const std::string& file) {
    PictureCollection pictures;
    pictures.loadFromFile(file, pictureKinds());
    std::vector<std::string> names;
    for (int i = 0; i < pictures.count(); ++i)
        names.push_back(pictures.items(i).name());
    return names;
}

// Without --codepage, the CLI works out Shift-JIS from the stored bytes and prints each name as
// UTF-8, one per line.
TEST(NameEncoding, JapaneseNamesPrintWithoutBeingAsked) {
    const TempFolder dir;
    // -q leaves only the command's own output on standard output, so the whole of out can be
    // compared.
    const auto found = runCli({"-q", "load", kJapanese, "names"}, dir.path());
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "\u4E3B\u4EBA\u516C\n\u6575\u30AD\u30E3\u30E9\n\u30DC\u30B9_1\n"
                         "explosion\n");
    // A code page given wins over the one found.
    const auto chosen =
        runCli({"-q", "--codepage", "windows-1252", "load", kJapanese, "names"}, dir.path());
    // The expected text is what windows-1252 makes of the same stored bytes; the ASCII parts, _1
    // and explosion, read the same under either code page.
    EXPECT_EQ(chosen.out, "\u017D\u00E5\uFFFDl\u0152\u00F6\n"
                          "\u201CG\u0192L\u0192\u0192\u0192\u2030\n\u0192{\u0192X_1\nexplosion\n");
    // info --json reports the encoding it found and gives each name already converted to UTF-8.
    const auto json = runCli({"-q", "--json", "load", kJapanese, "info"}, dir.path());
    EXPECT_NE(json.out.find("\"nameEncoding\": \"Shift-JIS\",\n"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\": \"\u4E3B\u4EBA\u516C\""), std::string::npos) << json.out;
    // The sample list is reported as UTF-8, so any code page other than UTF-8 here comes from the
    // names or from --codepage.
    const auto sample = runCli({"-q", "--json", "load", kSample, "info"}, dir.path());
    EXPECT_NE(sample.out.find("\"nameEncoding\": \"UTF-8\""), std::string::npos) << sample.out;
}

TEST(NameEncoding, GivenNamesAreStoredInTheListsCodePage) {
    // yusha is what a user types, in UTF-8; yushaShiftJis is the byte string the saved file is
    // expected to hold for it.
    const std::string yusha = "\u52C7\u8005"; // 勇者
    const std::string yushaShiftJis = "\x97\x45\x8E\xD2";
    struct Case {
        const char* what;
        std::vector<std::string> args; // before save out.dxg
        std::vector<std::string> names;
    };
    // renamed replaces entry 3, explosion, and added appends a fifth picture; the other entries
    // keep their Shift-JIS bytes.
    std::vector<std::string> renamed = kJapaneseNames;
    renamed[3] = yushaShiftJis;
    std::vector<std::string> added = kJapaneseNames;
    added.push_back(yushaShiftJis);
    // Each case lists a chain before save out.dxg and the raw names expected after it. add takes
    // the picture's name from the file name without .bmp. select also accepts the UTF-8 text a
    // stored name displays as. Under --codepage sjis, even the UTF-8 sample stores Shift-JIS
    // bytes.
    const Case cases[] = {
        {"rename", {"load", kJapanese, "select", "explosion", "rename", yusha}, renamed},
        {"set Name=", {"load", kJapanese, "select", "3", "set", "Name=" + yusha}, renamed},
        {"add", {"load", kJapanese, "add", yusha + ".bmp"}, added},
        {"select by the text a name shows as",
         {"load", kJapanese, "select", "\u30DC\u30B9_1", "rename", "boss"},
         {kJapaneseNames[0], kJapaneseNames[1], "boss", kJapaneseNames[3]}},
        {"a chosen code page",
         {"--codepage", "sjis", "load", kSample, "select", "0", "rename", yusha},
         {yushaShiftJis, "explosion", "stars", "title", "cursor"}},
        {"a UTF-8 list",
         {"load", kSample, "select", "0", "rename", yusha},
         {yusha, "explosion", "stars", "title", "cursor"}},
    };
    const TempFolder dir;
    // add needs a real bitmap, so one picture is exported and then given the Japanese file name;
    // the name the add case stores comes from that file name.
    const auto exported = runCli({"load", kJapanese, "select", "0", "export", "x.bmp"}, dir.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::filesystem::rename(dir.file("x.bmp"), dir.file(yusha + ".bmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        // Every case saves to the same out.dxg and overwrites the previous case's file.
        args.insert(args.end(), {"save", "out.dxg"});
        const auto result = runCli(args, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        // The names not given keep their stored bytes.
        EXPECT_EQ(storedNames(dir.file("out.dxg")), c.names);
    }
}

TEST(NameEncoding, ANameTheCodePageCannotHoldIsRefused) {
    const TempFolder dir;
    // Both chains fail on the first character windows-1252 lacks; in "x勇" the x fits and the next
    // character does not, so both print the same message.
    const std::string message = "pixmend-cli: \u52C7 cannot be stored in windows-1252; choose a "
                                "name encoding that has it.\n";
    // windows-1252 and cp1252 are both accepted as names for the code page, and rename and set
    // Name= are refused in the same words.
    const std::vector<std::vector<std::string>> chains = {
        {"--codepage", "windows-1252", "load", kSample, "select", "0", "rename", "\u52C7\u8005"},
        {"--codepage", "cp1252", "load", kJapanese, "select", "0", "set", "Name=x\u52C7"},
    };
    for (const auto& chain : chains) {
        std::vector<std::string> args = chain;
        args.insert(args.end(), {"save", "out.dxg"});
        const auto result = runCli(args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, message);
        // The refusal ends the chain before save runs, so no file is written.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.dxg")));
    }
    // Found as windows-1252 from a byte of that code page, not chosen.
    testing::writeFileBytes(dir.file("latin.dxg"), readFileBytes(kSample));
    // This stores an é byte in the copy, so the later load, run without --codepage, takes
    // windows-1252 from that byte.
    ASSERT_EQ(runCli({"--codepage", "windows-1252", "load", "latin.dxg", "select", "0", "rename",
                      "caf\u00E9", "save", "latin.dxg"},
                     dir.path())
                  .status,
              0);
    // A snapshot of the bytes shows that the refused save below leaves the file exactly as it was.
    const auto latin = readFileBytes(dir.file("latin.dxg"));
    const auto result = runCli({"-q", "--json", "load", "latin.dxg", "select", "1", "rename",
                                "\u52C7\u8005", "save", "latin.dxg"},
                               dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(readFileBytes(dir.file("latin.dxg")), latin);
}

// A text setting is stored in the list's code page as a name is, and a
// character the code page cannot hold is refused in the names' words.
TEST(NameEncoding, TextSettingsAreStoredInTheListsCodePage) {
    const TempFolder dir;
    // Hint is an extra text setting and not a name, yet it is encoded with the same code page as
    // the names.
    const auto set =
        runCli({"load", kJapanese, "select", "3", "set", "Hint=\u52C7\u8005", "save", "out.dxg"},
               dir.path());
    ASSERT_EQ(set.status, 0) << set.err;
    PictureCollection pictures;
    pictures.loadFromFile(dir.file("out.dxg"), pictureKinds());
    // findExtraProperty returns null when the picture has no Hint, and the ASSERT stops the test
    // before that null is dereferenced.
    const ExtraProperty* hint = findExtraProperty(pictures.items(3).extras(), "Hint");
    ASSERT_NE(hint, nullptr);
    // The Hint's stored bytes are the same ones the name cases expect for 勇者.
    EXPECT_EQ(hint->value.text, "\x97\x45\x8E\xD2");

    // A list found to be Windows-1252 from one of its names.
    ASSERT_EQ(runCli({"--codepage", "windows-1252", "load",
                      PIXMEND_SOURCE_DIR "/tests/data/extended_library.dxg", "select", "1",
                      "rename", "caf\u00E9", "save", "latin.dxg"},
                     dir.path())
                  .status,
              0);
    // This is the file after the é rename; the refused set below must leave these bytes unchanged.
    const auto latin = readFileBytes(dir.file("latin.dxg"));
    const auto refused = runCli(
        {"load", "latin.dxg", "select", "0", "set", "Hint=\u52C7\u8005", "save", "latin.dxg"},
        dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pixmend-cli: \u52C7 cannot be stored in windows-1252; choose a name "
                           "encoding that has it.\n");
    EXPECT_EQ(readFileBytes(dir.file("latin.dxg")), latin);
}

} // namespace
} // namespace pixmend
