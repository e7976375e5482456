// pixmend-cli's edit commands: chains of edits checked by reading the saved
// file back and by info --json, and failures that leave the file as it was.
#include "app/commands/picture_properties.h"
#include "dib/picture_kinds.h"
#include "imagelist/picture_collection.h"

#include "app_support.h"
#include "dib/dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::readFileBytes;
using testing::runCli;
using testing::TempFolder;
using testing::writeFileBytes;
using Pictures = std::vector<std::string>;

// Every edit chain starts from this sample. The expectations in kOriginal and the byte comparison
// at the end depend on its contents.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// Each picture as "name PatternWidth PatternHeight SkipWidth SkipHeight
// SystemMemory Transparent TransparentColor", in the text info prints.
Pictures picturesIn(const std::string& file) {
    // Reads the saved file through the library rather than the companion, so the expectations
    // check what was written, apart from how info prints it.
    PictureCollection pictures;
    pictures.loadFromFile(file, pictureKinds());
    Pictures described;
    for (int i = 0; i < pictures.count(); ++i) {
        std::string line;
        // Settings are joined by single spaces in kPictureSettings order, and the first one gets
        // no leading space.
        for (PictureSetting setting : kPictureSettings)
            line += (line.empty() ? "" : " ") + settingText(pictures.items(i), setting);
        described.push_back(line);
    }
    return described;
}

// The sample's five pictures in file order, as picturesIn describes them. Each case's expectation
// is these entries with its edits applied.
const Pictures kOriginal = {
    "ship 32 32 0 0 false true clBlack",  "explosion 24 24 0 0 false true clFuchsia",
    "stars 15 15 1 1 false true clBlack", "title 0 0 0 0 true false clBlack",
    "cursor 0 0 0 0 false true clWhite",
};

TEST(CliEdits, ChainsOfEditsAreSavedAsMade) {
    struct Case {
        const char* title;
        std::vector<std::string> chain;
        Pictures expected;
    };
    // Each chain runs between a load of the sample and a save. For the move case, ship goes from 0
    // to 4 and stays selected, is renamed last, then moved to 1, giving explosion, last, stars,
    // title, cursor. For remove, stars at index 2 goes and title, the next picture, is renamed
    // gone.
    const std::vector<Case> cases = {
        {"rename by index",
         {"select", "1", "rename", "boom"},
         {kOriginal[0], "boom 24 24 0 0 false true clFuchsia", kOriginal[2], kOriginal[3],
          kOriginal[4]}},
        {"every setting, selected by name",
         {"select", "ship", "set", "PatternWidth=16", "set", "patternheight=8", "set",
          "SkipWidth=2", "set", "SkipHeight=3", "set", "SystemMemory=true", "set",
          "Transparent=FALSE", "set", "TransparentColor=#0080FF", "set", "Name=hull"},
         {"hull 16 8 2 3 true false #0080FF", kOriginal[1], kOriginal[2], kOriginal[3],
          kOriginal[4]}},
        {"colours by identifier and by integer",
         {"select", "cursor", "set", "TransparentColor=clred", "select", "title", "set",
          "TransparentColor=255"},
         {kOriginal[0], kOriginal[1], kOriginal[2], "title 0 0 0 0 true false clRed",
          "cursor 0 0 0 0 false true clRed"}},
        {"move, then the moved picture stays selected",
         {"select", "0", "move", "4", "rename", "last", "move", "1"},
         {kOriginal[1], "last 32 32 0 0 false true clBlack", kOriginal[2], kOriginal[3],
          kOriginal[4]}},
        {"remove selects the next picture",
         {"select", "stars", "remove", "rename", "gone"},
         {kOriginal[0], kOriginal[1], "gone 0 0 0 0 true false clBlack", kOriginal[4]}},
        {"add names the picture after its file and selects it",
         {"add", "art/extra.sprite.bmp", "set", "PatternWidth=2", "select", "extra.sprite", "move",
          "0"},
         {"extra.sprite 2 0 0 0 false true clBlack", kOriginal[0], kOriginal[1], kOriginal[2],
          kOriginal[3], kOriginal[4]}},
    };
    // Holds the 6 x 4, 8-bit BMP the add case reads. Its name extra.sprite.bmp shows that only the
    // last extension is dropped, giving the picture name extra.sprite.
    const TempFolder dir;
    std::filesystem::create_directory(dir.file("art"));
    Dib extra;
    extra.resize(6, 4, 8);
    extra.saveToFile(dir.file("art/extra.sprite.bmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // -q keeps log lines off standard output, so the empty-error check below concerns only
        // real errors.
        std::vector<std::string> args = {"-q", "load", kSample};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        args.insert(args.end(), {"save", "out.dxg"});
        const auto result = runCli(args, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(picturesIn(dir.file("out.dxg")), c.expected);
        // info --json on the saved file must mention each expected picture. The name is the
        // description up to its first space.
        const auto info = runCli({"--json", "load", "out.dxg", "info"}, dir.path());
        ASSERT_EQ(info.status, 0) << info.err;
        for (const std::string& picture : c.expected) {
            const std::string name = picture.substr(0, picture.find(' '));
            EXPECT_NE(info.out.find("\"name\": \"" + name + "\""), std::string::npos) << name;
        }
    }
    // Editing and editing back gives the very bytes of the file.
    const auto back =
        runCli({"load", kSample, "select", "stars", "set", "SkipWidth=0", "set", "SkipWidth=1",
                "rename", "x", "rename", "stars", "move", "0", "move", "2", "save", "same.dxg"},
               dir.path());
    // Setting SkipWidth away and back, renaming away and back, and moving stars to 0 and then to 2
    // restore the sample. The saved file must then match the sample byte for byte.
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readFileBytes(dir.file("same.dxg")), readFileBytes(kSample));
}

// dump d.bmp writes the numbered set d.0000.bmp to d.0004.bmp. cursor is index 4, so its export
// must equal d.0004.bmp. Replacing ship's picture with that file makes ship's export equal too.
// The replaced item keeps its name and PatternWidth of 32, while its width of 16 comes from the
// cursor.
TEST(CliEdits, ReplaceAndExportCarryThePicture) {
    const TempFolder dir;
    const auto dumped =
        runCli({"-q", "load", kSample, "dump", "d.bmp", "select", "cursor", "export", "c.bmp",
                "select", "0", "replace", "c.bmp", "export", "ship.bmp", "save", "out.dxg"},
               dir.path());
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(readFileBytes(dir.file("c.bmp")), readFileBytes(dir.file("d.0004.bmp")));
    EXPECT_EQ(readFileBytes(dir.file("ship.bmp")), readFileBytes(dir.file("d.0004.bmp")));
    PictureCollection pictures;
    pictures.loadFromFile(dir.file("out.dxg"), pictureKinds());
    EXPECT_EQ(pictures.items(0).name(), "ship");
    EXPECT_EQ(pictures.items(0).picture().width(), 16);
    EXPECT_EQ(pictures.items(0).settings().patternWidth, 32);
}

// Status 2 marks errors the chain shows before anything runs. Status 1 marks failures met while
// running. For example, select 1, remove, select 3, remove removes explosion and then cursor, the
// last of the four left. The third remove finds no next picture to select and fails with 1, while
// rename with no select at all is refused up front with 2.
TEST(CliEdits, FailuresLeaveTheFileUntouched) {
    struct Case {
        std::vector<std::string> chain;
        int status;
        std::string message; // part of standard error
    };
    const std::vector<Case> cases = {
        {{"rename", "x"}, 2, "rename: no picture is selected"},
        {{"select", "1", "remove", "select", "3", "remove", "remove"},
         1,
         "remove: no picture is selected"},
        {{"select", "5"}, 1, "no picture at index 5"},
        {{"select", "nosuch"}, 1, "no picture named nosuch"},
        {{"select", "0", "move", "5"}, 1, "move: no index 5"},
        {{"add", "missing.bmp"}, 1, "missing.bmp"},
        {{"add", "notes.txt"}, 1, "Unknown picture file extension (.txt)"},
        {{"select", "0", "replace", "broken.bmp"}, 1, ""},
        {{"select", "0", "export", "no/such/folder/x.bmp"}, 1, "x.bmp"},
        // Any name a property may have waits for the picture, which has no such setting.
        {{"select", "0", "set", "Colour=1"}, 1, "set: picture 0 has no setting Colour"},
        {{"select", "0", "set", "Col our=1"}, 2, "unknown property: Col our"},
        {{"select", "0", "set", "PatternWidth=wide"}, 2, "wide"},
        {{"select", "0", "set", "PatternWidth=4294967296"}, 2, "4294967296"},
        {{"select", "0", "set", "PatternWidth=-5"},
         2,
         "'-5' is not a valid value for PatternWidth"},
        {{"select", "0", "set", "SkipHeight=-1"}, 2, "'-1' is not a valid value for SkipHeight"},
        {{"select", "0", "set", "Transparent=yes"}, 2, "yes"},
        {{"select", "0", "set", "TransparentColor=#12345"}, 2, "#12345"},
        {{"select", "0", "set", "PatternWidth"}, 2, "expected PROP=VALUE"},
        {{"select", "0", "move", "x"}, 2, "move: not an index: x"},
        {{"select", "0", "move", "-1"}, 2, "move: not an index: -1"},
        {{"select", "0", "rename", ""}, 2, "rename"},
        // export takes save as its FILE, which leaves out.dxg as a command.
        {{"select", "0", "export"}, 2, "unknown command: out.dxg"},
    };
    const TempFolder dir;
    // A BMP signature with almost nothing after it, for the replace case that fails while reading
    // the picture.
    writeFileBytes(dir.file("broken.bmp"), {'B', 'M', 0, 0});
    // out.dxg is reset to these four bytes before each case. A failing chain must not reach save,
    // so the file still holds them afterwards.
    const std::vector<std::uint8_t> untouched = {'k', 'e', 'e', 'p'};
    for (const Case& c : cases) {
        // The chain's last argument labels the case in failure output.
        SCOPED_TRACE(c.chain.back());
        writeFileBytes(dir.file("out.dxg"), untouched);
        std::vector<std::string> args = {"load", kSample};
        args.insert(args.end(), c.chain.begin(), c.chain.end());
        args.insert(args.end(), {"save", "out.dxg"});
        const auto result = runCli(args, dir.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Every message, whatever the status, carries the program name as its prefix.
        EXPECT_TRUE(result.err.starts_with("pixmend-cli: ")) << result.err;
        // Usage errors stop everything before the first command runs.
        if (c.status == 2) {
            // Without -q a load that ran would have logged to standard output, so empty output
            // shows that not even load ran.
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(readFileBytes(dir.file("out.dxg")), untouched);
    }
}

} // namespace
} // namespace pixmend
