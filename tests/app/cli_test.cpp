// The command-line companion end to end: what each argument list prints on
// which stream and with which exit status, names shown as text, info and its
// JSON document, and the whole road on one state.
#include "app/commands/picture_palette.h"
#include "app_support.h"

#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace pixmend {
namespace {

using testing::runCli;
using testing::splitLines;
using testing::TempFolder;

// Follows the one-line message of each usage error in the table.
const std::string kTry = "Try 'pixmend-cli --help' for more information.\n";

// The search resumes after the inserted text, so a replacement that contains from is not expanded
// again. For example, replacing $DIR with /t in "$DIR/$DIR" gives "/t//t".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ---------------------------------------------------------------- fixtures

Rgb grey(int level) {
    // The same level in all three channels, cut to a byte by the cast.
    const auto value = static_cast<std::uint8_t>(level);
    return {value, value, value, 0};
}

// A DIB of the given size and depth with a few pixels set.
std::unique_ptr<Dib> makeDib(int width, int height, int bits, bool compressed = false) {
    auto made = std::make_unique<Dib>();
    Dib& dib = *made;
    // Fills the first 16 colour-table entries with the greys 0, 16, ..., 240, so index 1 differs
    // from the background index 0.
    for (int i = 0; i < 16; ++i)
        dib.colorTable()[static_cast<std::size_t>(i)] = grey(i * 16);
    // The 5-6-5 pixel format is set before resize, so the 16-bit DIB is laid out with it. The JSON
    // test expects bitfields as its compression.
    if (bits == 16)
        dib.pixelFormat() = makeDibPixelFormat(5, 6, 5);
    dib.resize(width, height, bits);
    // Sets one pixel per column to index 1 on a diagonal that wraps on the height. For 4 x 2 that
    // is (0,0), (1,1), (2,0), (3,1).
    for (int x = 0; x < width; ++x)
        dib.setPixel(x, x % height, 1);
    if (compressed)
        dib.compress();
    return made;
}

// A bitmap read from the BMP file that dib writes.
template <class Kind> std::unique_ptr<Kind> graphicOf(const std::vector<std::uint8_t>& bytes) {
    // Reads a graphic of type Kind from the bytes, whatever file format Kind expects.
    MemoryStream stream(bytes);
    auto graphic = std::make_unique<Kind>();
    graphic->loadFromStream(stream);
    return graphic;
}

// Passes the DIB through a BMP file image, so the Bitmap holds the same pixels under the TBitmap
// class.
std::unique_ptr<Bitmap> bitmapOf(const Dib& dib) {
    MemoryStream file;
    dib.saveToStream(file);
    return graphicOf<Bitmap>(file.bytes());
}

// Little-endian: 22 becomes the bytes 22, 0, 0, 0.
void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An icon file image: directory, one 32 x 16 entry, four image bytes.
std::vector<std::uint8_t> iconImage() {
    // An icon directory and one entry. Its image offset of 22 is the 6-byte directory plus the
    // 16-byte entry, so the four bytes follow directly.
    std::vector<std::uint8_t> b{0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    b.insert(b.end(), {32, 16, 0, 0, 0x01, 0x00, 0x20, 0x00});
    put32(b, 4);
    put32(b, 22);
    b.insert(b.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    return b;
}

// A placeable metafile: 1440 x 720 units at 1440 per inch (96 x 48 pixels).
std::vector<std::uint8_t> placeableMetafile() {
    // Starts with the placeable metafile key, then the handle, the bounds 0, 0, 1440, 720 and 1440
    // units per inch. At 96 pixels per inch this is 1440 / 1440 × 96 = 96 wide and 48 high, the
    // size the TMetafile row expects.
    std::vector<std::uint8_t> b;
    put32(b, 0x9AC6CDD7);
    for (std::uint16_t field : {0, 0, 0, 1440, 720, 1440})
        put16(b, field);
    put32(b, 0);
    put16(b, 0x1234);
    b.insert(b.end(), {0x01, 0x00, 0x09, 0x00});
    return b;
}

// One picture to write into a list. Unset settings default to transparent, colour 0, not in system
// memory and all sizes 0.
struct Entry {
    std::string name;
    const Graphic* graphic; // none for an empty picture
    Color transparentColor = 0;
    bool transparent = true;
    bool systemMemory = false;
    int patternWidth = 0, patternHeight = 0, skipWidth = 0, skipHeight = 0;
};

// Every setting is written explicitly for every item. The graphic is attached only when present,
// so a null entry stays an empty picture.
void writeDxg(const std::string& path, const std::vector<Entry>& entries) {
    PictureCollection pictures;
    for (const Entry& entry : entries) {
        PictureItem& item = pictures.addItem();
        item.setName(entry.name);
        item.set(&PictureSettings::transparent, entry.transparent);
        item.set(&PictureSettings::transparentColor, entry.transparentColor);
        item.set(&PictureSettings::systemMemory, entry.systemMemory);
        item.set(&PictureSettings::patternWidth, entry.patternWidth);
        item.set(&PictureSettings::patternHeight, entry.patternHeight);
        item.set(&PictureSettings::skipWidth, entry.skipWidth);
        item.set(&PictureSettings::skipHeight, entry.skipHeight);
        if (entry.graphic != nullptr)
            item.picture().setGraphic(entry.graphic);
    }
    pictures.saveToFile(path);
}

// Gives every name the same graphic and default settings.
std::vector<Entry> namedEntries(const std::vector<std::string>& names, const Graphic* graphic) {
    std::vector<Entry> entries;
    for (const std::string& name : names)
        entries.push_back({name, graphic});
    return entries;
}

// The folder every table case runs in.
class CliFiles {
  public:
    // Copies the sample so that cases which save, link or dump never touch the source tree.
    CliFiles() {
        std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
        std::filesystem::create_directory(dir.file("assets"));
        const auto dib = makeDib(4, 2, 8);
        // "café" in Windows-1252, "シップ" in Shift-JIS, "naïve" in UTF-8, and a
        // name holding a tab and a newline.
        writeDxg(dir.file("latin.dxg"),
                 namedEntries({"caf\xE9", "na\xC3\xAFve", "two\tlines\nhere", "\x81"}, dib.get()));
        // A single name, for the cases that select the Shift-JIS code page on the command line.
        writeDxg(dir.file("japanese.dxg"), namedEntries({"\x83\x56\x83\x62\x83\x76"}, dib.get()));
        // An icon, an empty picture and a wide UTF-8 name, for the table.
        const auto icon = graphicOf<Icon>(iconImage());
        // 0x123456 holds blue, green, red from the high byte down, so info prints #563412. The
        // test expects 0x1FFFFFFF as clNone and 0x80000005 as clWindow.
        std::vector<Entry> mixed{{"\xE3\x82\xB7\xE3\x83\x83\xE3\x83\x97", dib.get(), 0x123456},
                                 {"icon", icon.get(), 0x1FFFFFFF, false},
                                 {"empty", nullptr, static_cast<Color>(0x80000005)}};
        mixed[0].patternWidth = 2;
        // A negative skip is kept, and info prints it as 0x-1.
        mixed[0].skipHeight = -1;
        writeDxg(dir.file("mixed.dxg"), mixed);
    }
    TempFolder dir;
};

// ---------------------------------------------------------------- the table

struct Case {
    // Labels the case in every failure message.
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string out; // exact, after $DIR is replaced
    std::string err; // exact, after $DIR is replaced
};

// The sample's four load lines. $DIR is filled in per run, and 13601 is the sample's size on disk.
const std::string kShipsLog = "Filename: $DIR/ships.dxg\n"
                              "Images: 5\n"
                              "File size in bytes: 13601\n"
                              "Default Save As... name: ships.bmp\n";

const std::vector<Case>& cases() {
    // Built once on first call and shared by every run of the table test.
    static const std::vector<Case> table = {
        // Usage errors: one line, the pointer to --help, status 2, nothing run.
        {"no command", {}, 2, "", "pixmend-cli: no command given\n" + kTry},
        {"unknown command",
         {"about", "bogus"},
         2,
         "",
         "pixmend-cli: unknown command: bogus\n" + kTry},
        {"missing FILE", {"about", "load"}, 2, "", "pixmend-cli: load needs a FILE\n" + kTry},
        {"option after a command",
         {"about", "--help"},
         2,
         "",
         "pixmend-cli: options go before the first command: --help\n" + kTry},
        {"argument to a command that takes none",
         {"compress", "extra.dxg"},
         2,
         "",
         "pixmend-cli: unknown command: extra.dxg\n" + kTry},
        {"unknown option",
         {"--bogus", "about"},
         2,
         "",
         "pixmend-cli: unknown option: --bogus\n" + kTry},
        {"code page without a name",
         {"--codepage"},
         2,
         "",
         "pixmend-cli: option --codepage needs a NAME\n" + kTry},
        {"unknown code page",
         {"--codepage", "klingon", "about"},
         2,
         "",
         "pixmend-cli: unknown code page: klingon\n" + kTry},
        {"empty FILE",
         {"about", "save", ""},
         2,
         "",
         "pixmend-cli: save: the FILE is empty\n" + kTry},
        // A chain that cannot give a command what it needs does not start:
        // "-" with no name to reuse, an edit with no selection.
        {"dash with no name to load",
         {"about", "load", "-"},
         2,
         "",
         "pixmend-cli: load: no file name to use\n" + kTry},
        {"dash with no name to unDump",
         {"load", "ships.dxg", "undump", "-"},
         2,
         "",
         "pixmend-cli: undump: no file name to use\n" + kTry},
        {"edit with no selection",
         {"load", "ships.dxg", "rename", "x"},
         2,
         "",
         "pixmend-cli: rename: no picture is selected (use select or add first)\n" + kTry},
        {"dash with no name to save",
         {"-q", "save", "-"},
         2,
         "",
         "pixmend-cli: save: no file name to use\n" + kTry},
        // Help and version on standard output.
        {"version", {"--version"}, 0, "pixmend-cli " PIXMEND_VERSION "\n", ""},
        // File errors: the error box text, then the file and the system's reason.
        {"missing file",
         {"load", "missing.dxg", "about"},
         1,
         "",
         "pixmend-cli: Cannot open file $DIR/missing.dxg.\n"
         "pixmend-cli: $DIR/missing.dxg: No such file or directory\n"},
        {"folder to load",
         {"load", "assets"},
         1,
         "",
         "pixmend-cli: Cannot open file $DIR/assets.\n"
         "pixmend-cli: $DIR/assets: Is a directory\n"},
        {"save into a missing folder",
         {"-q", "load", "ships.dxg", "save", "nowhere/out.dxg"},
         1,
         "",
         "pixmend-cli: Cannot create file $DIR/nowhere/out.dxg.\n"
         "pixmend-cli: $DIR/nowhere/out.dxg: No such file or directory\n"},
        {"save onto a full device",
         {"-q", "load", "ships.dxg", "save", "/dev/full"},
         1,
         "",
         "pixmend-cli: Stream write error.\n"
         "pixmend-cli: /dev/full: No space left on device\n"},
        {"unDump of a missing set",
         {"load", "ships.dxg", "undump", "nothere.bmp", "names"},
         1,
         kShipsLog + "unDumping...\n",
         "pixmend-cli: Cannot open file $DIR/nothere.0000.bmp.\n"
         "pixmend-cli: $DIR/nothere.0000.bmp: No such file or directory\n"},
        // A missing folder is made, as unpack makes its own; one that cannot
        // be fails.
        {"dump into a folder under a file",
         {"-q", "load", "ships.dxg", "dump", "ships.dxg/sub/"},
         1,
         "",
         "pixmend-cli: Cannot create file $DIR/ships.dxg/sub/.\n"
         "pixmend-cli: $DIR/ships.dxg/sub/: Not a directory\n"},
        // A name of a kind dump does not write: nothing runs.
        {"dump to a kind it does not write",
         {"about", "load", "ships.dxg", "dump", "out.jpg"},
         2,
         "",
         "pixmend-cli: dump writes .bmp and .png files, not .jpg (out.jpg)\n" + kTry},
        // Log lines, and -q.
        {"load logs", {"load", "ships.dxg"}, 0, kShipsLog, ""},
        {"quiet",
         {"-q", "load", "ships.dxg", "names"},
         0,
         "ship\nexplosion\nstars\ntitle\ncursor\n",
         ""},
        // Names as UTF-8 text, one a line.
        // One code page for the whole list: a UTF-8 name among Windows-1252
        // ones reads as Windows-1252 too.
        {"Windows-1252 names found",
         {"--quiet", "load", "latin.dxg", "names"},
         0,
         "caf\u00E9\nna\u00C3\u00AFve\ntwo\\x09lines\\x0Ahere\n\uFFFD\n",
         ""},
        {"Shift-JIS names",
         {"--codepage", "shift_jis", "-q", "load", "japanese.dxg", "names"},
         0,
         "\u30B7\u30C3\u30D7\n",
         ""},
        {"code page given with =",
         {"--codepage=SJIS", "-q", "load", "japanese.dxg", "names"},
         0,
         "\u30B7\u30C3\u30D7\n",
         ""},
        {"Windows-1252 names in log lines",
         {"load", "latin.dxg", "compress"},
         0,
         "Filename: $DIR/latin.dxg\nImages: 4\nFile size in bytes: $SIZE(latin.dxg)\n"
         "Default Save As... name: latin.bmp\nCompressing...\nFilename: $DIR/latin.dxg\n"
         "Images: 4\nOld file size in bytes: $SIZE(latin.dxg)\nCompressing: caf\u00E9\n"
         "Compressing: na\u00EFve\nCompressing: two\\x09lines\\x0Ahere\nCompressing: \uFFFD\n"
         "Complete...\nImages: 4\n$ANY\nRemember TO SAVE!!!\n",
         ""},
        // info as a table.
        {"info",
         {"-q", "load", "ships.dxg", "info"},
         0,
         "index  name       kind     size   bits  compression  bytes  pattern  skip  "
         "transparent  color\n"
         "0      ship       TBitmap  64x32  8     none         3130   32x32    0x0   true "
         "        clBlack\n"
         "1      explosion  TBitmap  96x24  8     none         3386   24x24    0x0   true "
         "        clFuchsia\n"
         "2      stars      TBitmap  47x47  4     none         1250   15x15    1x1   true "
         "        clBlack\n"
         "3      title      TBitmap  80x20  24    none         4858   0x0      0x0   false"
         "        clBlack\n"
         "4      cursor     TBitmap  16x16  4     none         250    0x0      0x0   true "
         "        clWhite\n",
         ""},
        {"info of every column",
         {"-q", "load", "mixed.dxg", "info"},
         0,
         "index  name    kind   size   bits  compression  bytes  pattern  skip  transparent  "
         "color\n"
         "0      \u30B7\u30C3\u30D7  TDIB   4x2    8     none         1072   2x0      0x-1  true "
         "        #563412\n"
         "1      icon    TIcon  32x16  -     -            26     0x0      0x0   false        "
         "clNone\n"
         "2      empty   -      -      -     -            -      0x0      0x0   true         "
         "clWindow\n",
         ""},
        {"info before a load",
         {"info"},
         0,
         "index  name  kind  size  bits  compression  bytes  "
         "pattern  skip  transparent  color\n",
         ""},
        {"info --json before a load",
         {"--json", "info"},
         0,
         "{\"file\": null, \"nameEncoding\": \"UTF-8\",\n \"pictures\": []}\n",
         ""},
    };
    // All cases run in one CliFiles folder. The table avoids saving into the files that later
    // cases read.
    return table;
}

// $DIR is expanded first. Then each $SIZE(name) becomes the size of that file in the folder at
// expansion time, so $SIZE(latin.dxg) gives whatever writeDxg produced.
std::string expand(const std::string& text, const TempFolder& dir) {
    std::string out = replaceAll(text, "$DIR", dir.path());
    // The search restarts from the beginning each time; a replaced size contains no $SIZE( to find
    // again.
    for (auto at = out.find("$SIZE("); at != std::string::npos; at = out.find("$SIZE(")) {
        const auto end = out.find(')', at);
        // at + 6 skips the six characters of "$SIZE(", and the length stops just before the
        // closing parenthesis.
        const std::string file = out.substr(at + 6, end - at - 6);
        out.replace(at, end + 1 - at, std::to_string(std::filesystem::file_size(dir.file(file))));
    }
    return out;
}

// Lines equal, except that a line "$ANY" in the expectation matches any one line.
void expectLines(const std::string& actual, const std::string& expected, const std::string& what) {
    const auto got = splitLines(actual);
    const auto want = splitLines(expected);
    // ASSERT stops on a count mismatch, so the loop below never indexes past either list.
    ASSERT_EQ(got.size(), want.size()) << what << "\n" << actual;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (want[i] != "$ANY") {
            EXPECT_EQ(got[i], want[i]) << what << ", line " << i;
        }
    // Output must end with a newline unless it is empty, which splitLines alone would not show.
    EXPECT_EQ(actual.empty() || actual.back() == '\n', true) << what;
}

TEST(Cli, EachArgumentListGivesItsOutputErrorsAndStatus) {
    const CliFiles files;
    for (const Case& c : cases()) {
        // Runs in the folder, so the relative names in the table resolve against it.
        const auto result = runCli(c.args, files.dir.path());
        EXPECT_EQ(result.status, c.status) << c.what;
        expectLines(result.out, expand(c.out, files.dir), c.what);
        EXPECT_EQ(result.err, expand(c.err, files.dir)) << c.what;
    }
}

TEST(Cli, HelpExplainsTheCommandsOnStandardOutput) {
    const TempFolder dir;
    // Both spellings must give the same help, with nothing on standard error.
    for (const std::string option : {"--help", "-h"}) {
        const auto help = runCli({option}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        for (const char* part :
             {"Usage: pixmend-cli [OPTION]... COMMAND [ARG] [COMMAND [ARG]]...", "undump FILE",
              "info", "--codepage NAME", "--convert-8bit", "hexadecimal",
              "ships.0009.bmp,\n                ships.000A.bmp", "A FILE of - ",
              "pixmend-cli load ships.dxg dump edits/", "Faces that offer each command:\n",
              "\n  thumbnail   yes           -       -\n"})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
}

// Every write to /dev/full fails with no space left, so each command, including help and the JSON
// document, must report it and exit with 1.
TEST(Cli, AFailedWriteToStandardOutputIsAnError) {
    const CliFiles files;
    const std::string ships = files.dir.file("ships.dxg");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"about"},
                                                 {"--help"},
                                                 {"load", ships, "names"},
                                                 {"-q", "load", ships, "info"},
                                                 {"--json", "info"}}) {
        const auto result = testing::runCliWithStdout(args, files.dir.path(), "/dev/full");
        EXPECT_EQ(result.status, 1) << args.back();
        EXPECT_EQ(result.err, "pixmend-cli: standard output: No space left on device\n")
            << args.back();
    }
}

TEST(Cli, DumpIntoAFolderUsesTheDxgName) {
    const CliFiles files;
    std::filesystem::create_directory(files.dir.file("fresh"));
    for (const std::string target : {"assets", "assets/", "fresh/"}) {
        const auto result = runCli({"load", "ships.dxg", "dump", target}, files.dir.path());
        EXPECT_EQ(result.status, 0) << target << result.err;
        // The folder is the target up to its first slash. With or without a slash, an existing
        // folder gets files named after the list, ships.
        const std::string folder = files.dir.file(target.substr(0, target.find('/')));
        const auto lines = splitLines(result.out);
        // Four load lines, Dumping..., five file names, Complete... and Remember TO SAVE!!! make
        // 12, with the names at 5 to 9.
        ASSERT_EQ(lines.size(), 12u);
        for (int i = 0; i < 5; ++i) {
            const std::string file = folder + "/ships.000" + std::to_string(i) + ".bmp";
            EXPECT_EQ(lines[5 + static_cast<std::size_t>(i)], file);
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
    }
    // Nothing was written beside the folders.
    EXPECT_FALSE(std::filesystem::exists(files.dir.file("assets.0000.bmp")));
    // The set was not named after the folder, neither beside it nor inside it with an empty stem.
    EXPECT_FALSE(std::filesystem::exists(files.dir.file("assets/.0000.bmp")));
    // Missing folders are made, as unpack makes its own.
    const auto made =
        runCli({"-q", "load", "ships.dxg", "dump", "new/deeper/", "dump", "other/set.PNG"},
               files.dir.path());
    EXPECT_EQ(made.status, 0) << made.err;
    // Both missing folder chains were made.
    EXPECT_TRUE(std::filesystem::exists(files.dir.file("new/deeper/ships.0004.bmp")));
    // The .PNG extension is taken as PNG, and the numbered files use lower case.
    EXPECT_TRUE(std::filesystem::exists(files.dir.file("other/set.0004.png")));
}

// A file of the set that is refused is named in the line under the message.
TEST(Cli, RefusedInputFilesAreNamed) {
    // Writes a PNG set and a BMP set of the sample into d, which each case then damages at
    // ships.0003.
    const CliFiles files;
    ASSERT_EQ(runCli({"-q", "load", "ships.dxg", "dump", "d/ships.png", "dump", "d/ships.bmp"},
                     files.dir.path())
                  .status,
              0);
    struct Case {
        std::string file;
        std::string bytes;
        std::vector<std::string> args;
        std::string reason;
    };
    const std::string d = files.dir.file("d");
    for (const Case& c : {
             Case{"ships.0003.png",
                  "a text file\n",
                  {"load", "ships.dxg", "undump", "d/ships.0000.png"},
                  "it is not a PNG file (its first bytes are not those of one)"},
             Case{"ships.0003.bmp",
                  "a text file\n",
                  {"load", "ships.dxg", "undump", "d/ships.0000.bmp"},
                  "it is not a BMP file (its first bytes are not those of one)"},
             Case{"ships.0003.bmp",
                  "text",
                  {"load", "ships.dxg", "undump", "d/ships.0000.bmp"},
                  "it is not a BMP file (its first bytes are not those of one)"},
             Case{"ships.0003.bmp",
                  std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18),
                  {"load", "ships.dxg", "undump", "d/ships.0000.bmp"},
                  "the file is cut short"},
             Case{"ships.0003.png",
                  std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16),
                  {"load", "ships.dxg", "select", "1", "replace", "d/ships.0003.png"},
                  "the file is cut short"},
             Case{"ships.0003.png",
                  "",
                  {"load", "ships.dxg", "add", "d/ships.0003.png"},
                  "the file is empty"},
         }) {
        // Overwrites one file of the set before the chain that reads it.
        testing::writeFileText(d + "/" + c.file, c.bytes);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"save", "out.dxg"});
        const auto result = runCli(args, files.dir.path());
        EXPECT_EQ(result.status, 1) << c.reason;
        const auto lines = splitLines(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        // The first line is the message; the second names the refused file with the reason.
        EXPECT_EQ(lines[1], "pixmend-cli: " + d + "/" + c.file + ": " + c.reason);
        // The chain stops at the failure, so its save never creates out.dxg.
        EXPECT_FALSE(std::filesystem::exists(files.dir.file("out.dxg")));
    }
}

// The companion maps the files it loads; saving over one that has another
// hard link writes into the file itself, and must still save what was loaded:
// untouched pictures are written from the loaded bytes.
TEST(Cli, SavingOverTheLoadedFileWhereItIsKeepsWhatWasLoaded) {
    // The hard link shares the file's contents, so the save writes into what the loaded pictures
    // are read from.
    const CliFiles files;
    const auto original = testing::readFileBytes(files.dir.file("ships.dxg"));
    std::filesystem::create_hard_link(files.dir.file("ships.dxg"), files.dir.file("link.dxg"));
    const auto result = runCli({"load", "ships.dxg", "save", "ships.dxg"}, files.dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::readFileBytes(files.dir.file("ships.dxg")), original);
    // The link still sees the same contents, showing the save went into the file itself.
    EXPECT_EQ(testing::readFileBytes(files.dir.file("link.dxg")), original);
}

// "save -" saves back to the loaded file; with nothing loaded it has no name
// to use and refuses before anything is written.
TEST(Cli, DashSavesBackToTheLoadedFile) {
    const CliFiles files;
    // save - writes to ships.dxg, the file last loaded. The second load then shows the rename.
    const auto saved = runCli({"-q", "load", "ships.dxg", "select", "2", "rename", "sky", "save",
                               "-", "load", "ships.dxg", "names"},
                              files.dir.path());
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(splitLines(saved.out),
              (std::vector<std::string>{"ship", "explosion", "sky", "title", "cursor"}));

    // Counts the folder's entries, so the refused save is shown to create nothing at all.
    const auto before = std::distance(std::filesystem::directory_iterator(files.dir.path()),
                                      std::filesystem::directory_iterator());
    const auto refused = runCli({"compress", "save", "-"}, files.dir.path());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "pixmend-cli: save: no file name to use\n" + kTry);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.dir.path()),
                            std::filesystem::directory_iterator()),
              before);
}

// ---------------------------------------------------------------- info --json

// The document flattened by Python's JSON parser: one "path = value" line per
// leaf, values as JSON.
std::map<std::string, std::string> parsedJson(const std::string& document, const TempFolder& dir) {
    // The Python script flattens the document: each leaf becomes path = JSON value and each list
    // also gets path.length. For {"pictures": [{"index": 0}]} that is pictures.length = 1 and
    // pictures.0.index = 0.
    const std::string input = dir.file("document.json");
    const std::string output = dir.file("flat.txt");
    testing::writeFileBytes(input, std::vector<std::uint8_t>(document.begin(), document.end()));
    const std::string script =
        "import json,sys\n"
        "def walk(p, v, out):\n"
        "    if isinstance(v, dict):\n"
        "        [walk(p + '.' + k if p else k, x, out) for k, x in v.items()]\n"
        "    elif isinstance(v, list):\n"
        "        out.append((p + '.length', json.dumps(len(v))))\n"
        "        [walk(p + '.' + str(i), x, out) for i, x in enumerate(v)]\n"
        "    else:\n"
        "        out.append((p, json.dumps(v, ensure_ascii=False)))\n"
        "out = []\n"
        "walk('', json.load(open(sys.argv[1], encoding='utf-8')), out)\n"
        "open(sys.argv[2], 'w', encoding='utf-8').write(''.join(p + ' = ' + v + '\\n' for p, v in "
        "out))\n";
    const std::string scriptPath = dir.file("flatten.py");
    testing::writeFileBytes(scriptPath, std::vector<std::uint8_t>(script.begin(), script.end()));
    // Assumes python3 at this path; a failed run shows up in the EXPECT with the document.
    const std::string command =
        "/usr/bin/python3 '" + scriptPath + "' '" + input + "' '" + output + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << document;
    std::map<std::string, std::string> flat;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Split at the first " = ", so a value containing it stays whole. Paths here are built
        // from fixed keys and indices.
        const auto at = line.find(" = ");
        flat[line.substr(0, at)] = line.substr(at + 3);
    }
    return flat;
}

// The graphic's payload as the file holds it, after its class name.
std::int64_t payloadBytes(const Graphic& graphic) {
    // Writes the payload through a Picture as the list file holds it. Then it drops the class name
    // and one more byte before it: for TDIB, 4 + 1 = 5 bytes.
    Picture picture;
    picture.setGraphic(&graphic);
    MemoryStream payload;
    picture.writePayload(payload);
    return payload.size() - 1 - static_cast<std::int64_t>(std::string(graphic.className()).size());
}

TEST(Cli, InfoJsonDescribesEveryKindOfPictureAsTheFileHoldsIt) {
    const TempFolder dir;
    const auto plain8 = makeDib(5, 3, 8);
    const auto rle8 = makeDib(6, 4, 8, true);
    const auto rle4 = makeDib(7, 2, 4, true);
    const auto fields16 = makeDib(3, 3, 16);
    const auto plain24 = makeDib(2, 5, 24);
    const auto bitmap8 = bitmapOf(*plain8);
    const auto bitmapRle8 = bitmapOf(*rle8);
    const auto bitmapRle4 = bitmapOf(*rle4);
    const auto bitmap16 = bitmapOf(*fields16);
    const auto icon = graphicOf<Icon>(iconImage());
    const auto metafile = graphicOf<Metafile>(placeableMetafile());

    struct Kind {
        const Graphic* graphic;
        std::string kind;
        std::string width, height, bits, compression;
    };
    // Five DIBs covering plain, rle8, rle4, bitfields and 24-bit, the same pixels as TBitmaps, an
    // icon and a metafile, where bits and compression are null, and a last empty picture.
    const std::vector<Kind> kinds = {
        {plain8.get(), "TDIB", "5", "3", "8", "none"},
        {rle8.get(), "TDIB", "6", "4", "8", "rle8"},
        {rle4.get(), "TDIB", "7", "2", "4", "rle4"},
        {fields16.get(), "TDIB", "3", "3", "16", "bitfields"},
        {plain24.get(), "TDIB", "2", "5", "24", "none"},
        {bitmap8.get(), "TBitmap", "5", "3", "8", "none"},
        {bitmapRle8.get(), "TBitmap", "6", "4", "8", "rle8"},
        {bitmapRle4.get(), "TBitmap", "7", "2", "4", "rle4"},
        {bitmap16.get(), "TBitmap", "3", "3", "16", "bitfields"},
        {icon.get(), "TIcon", "32", "16", "null", "null"},
        {metafile.get(), "TMetafile", "96", "48", "null", "null"},
        {nullptr, "", "", "", "", ""},
    };
    // Settings differ from item to item; colours cover an identifier, a
    // system colour, #RRGGBB and values #RRGGBB cannot carry.
    const std::vector<std::pair<Color, std::string>> colors = {
        {0x00FF00FF, "clFuchsia"},
        {static_cast<Color>(0x80000005), "clWindow"},
        {0x00563412, "#123456"},
        {0x02000010, "33554448"},
        {-1, "-1"},
        {0x1FFFFFFF, "clNone"},
    };
    std::vector<Entry> entries;
    // Settings are derived from the index so neighbours differ. For i = 3 the colour is
    // 0x02000010, shown as 33554448, Transparent false, SystemMemory true, pattern 3 x 6 and skip
    // 0 x -3.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        Entry entry{"p" + std::to_string(i), kinds[i].graphic};
        const int n = static_cast<int>(i);
        entry.transparentColor = colors[i % colors.size()].first;
        entry.transparent = i % 2 == 0;
        entry.systemMemory = i % 3 == 0;
        entry.patternWidth = n;
        entry.patternHeight = n * 2;
        entry.skipWidth = n % 3;
        entry.skipHeight = -n;
        entries.push_back(entry);
    }
    // A Windows-1252 é, quotes, a backslash and a tab, so both decoding and JSON escaping are
    // exercised.
    entries[0].name = "caf\xE9 \"quoted\" \\ tab\t";
    writeDxg(dir.file("kinds.dxg"), entries);

    const auto result = runCli({"--json", "-q", "load", "kinds.dxg", "info"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto flat = parsedJson(result.out, dir);

    // The é byte in the first name makes the list read as Windows-1252.
    std::map<std::string, std::string> expected{{"file", "\"" + dir.file("kinds.dxg") + "\""},
                                                {"nameEncoding", "\"windows-1252\""},
                                                {"pictures.length", std::to_string(kinds.size())}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string at = "pictures." + std::to_string(i) + ".";
        const Entry& entry = entries[i];
        expected[at + "index"] = std::to_string(i);
        // The expected text is JSON: é as itself, with quote, backslash and tab escaped.
        expected[at + "name"] =
            i == 0 ? "\"caf\u00E9 \\\"quoted\\\" \\\\ tab\\t\"" : "\"" + entry.name + "\"";
        expected[at + "PatternWidth"] = std::to_string(entry.patternWidth);
        expected[at + "PatternHeight"] = std::to_string(entry.patternHeight);
        expected[at + "SkipWidth"] = std::to_string(entry.skipWidth);
        expected[at + "SkipHeight"] = std::to_string(entry.skipHeight);
        expected[at + "SystemMemory"] = entry.systemMemory ? "true" : "false";
        expected[at + "Transparent"] = entry.transparent ? "true" : "false";
        // TransparentColor is the raw integer; TransparentColorText is the form info prints.
        expected[at + "TransparentColor"] = std::to_string(entry.transparentColor);
        expected[at + "TransparentColorText"] = "\"" + colors[i % colors.size()].second + "\"";
        const Kind& kind = kinds[i];
        // An empty picture has picture set to null and no picture.* keys.
        if (kind.graphic == nullptr) {
            expected[at + "picture"] = "null";
            continue;
        }
        const auto quotedOrNull = [](const std::string& text) {
            return text == "null" ? text : "\"" + text + "\"";
        };
        expected[at + "picture.kind"] = "\"" + kind.kind + "\"";
        expected[at + "picture.width"] = kind.width;
        expected[at + "picture.height"] = kind.height;
        expected[at + "picture.bits"] = kind.bits;
        expected[at + "picture.compression"] = quotedOrNull(kind.compression);
        // bytes must equal the payload size as the file holds it, not a size taken from the
        // graphic's dimensions.
        expected[at + "picture.bytes"] = std::to_string(payloadBytes(*kind.graphic));
        // Indexed pictures list their colour table.
        if (const auto colors = colorsOf(kind.graphic)) {
            expected[at + "picture.palette.length"] = std::to_string(colors->size());
            for (std::size_t c = 0; c < colors->size(); ++c)
                expected[at + "picture.palette." + std::to_string(c)] =
                    "\"" + hexColorText((*colors)[c]) + "\"";
        }
    }
    // The maps compare as a whole, so any extra or missing key fails as well.
    EXPECT_EQ(flat, expected) << result.out;
}

// With --json, standard output is the document alone: log lines go to
// standard error, in their order.
TEST(Cli, JsonKeepsStandardOutputForTheDocument) {
    const CliFiles files;
    const auto result = runCli({"--json", "load", "ships.dxg", "info"}, files.dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const auto flat = parsedJson(result.out, files.dir);
    EXPECT_EQ(flat.at("pictures.length"), "5");
    EXPECT_EQ(flat.at("file"), "\"" + files.dir.file("ships.dxg") + "\"");
    const auto log = splitLines(result.err);
    // Without -q the four load lines still appear, on standard error, in the order load writes
    // them.
    ASSERT_EQ(log.size(), 4u) << result.err;
    EXPECT_EQ(log[0], "Filename: " + files.dir.file("ships.dxg"));
    EXPECT_EQ(log[3], "Default Save As... name: ships.bmp");
}

// ---------------------------------------------------------------- the whole road

TEST(Cli, RunsTheWholeRoadOnOneStateWithRelativeNamesAndDashes) {
    const TempFolder dir;
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    // The size is read from the copy, since the log prints the loaded file's size.
    const std::string size = std::to_string(std::filesystem::file_size(dir.file("ships.dxg")));
    // "dump -" takes the name Load prepared; "undump -" the one just chosen.
    const auto result = runCli({"load", "ships.dxg", "dump", "-", "undump", "ships.0002.bmp",
                                "undump", "-", "compress", "save", "small.dxg", "names"},
                               dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string dxg = dir.file("ships.dxg");
    std::vector<std::string> expected{"Filename: " + dxg, "Images: 5",
                                      "File size in bytes: " + size,
                                      "Default Save As... name: ships.bmp", "Dumping..."};
    std::vector<std::string> numbered;
    // The dump and both undumps list the same five names, built from dir.file("ships.000").
    for (int i = 0; i < 5; ++i)
        numbered.push_back(dir.file("ships.000") + std::to_string(i) + ".bmp");
    expected.insert(expected.end(), numbered.begin(), numbered.end());
    expected.insert(expected.end(), {"Complete...", "Remember TO SAVE!!!"});
    // Each undump logs unDumping..., the five names and Complete.... Then come the file's three
    // info lines without the Save As line, and the reminder.
    for (int run = 0; run < 2; ++run) {
        expected.push_back("unDumping...");
        expected.insert(expected.end(), numbered.begin(), numbered.end());
        expected.insert(expected.end(), {"Complete...", "Filename: " + dxg, "Images: 5",
                                         "File size in bytes: " + size, "Remember TO SAVE!!!"});
    }
    // compress logs each picture by name in list order.
    expected.insert(expected.end(),
                    {"Compressing...", "Filename: " + dxg, "Images: 5",
                     "Old file size in bytes: " + size, "Compressing: ship",
                     "Compressing: explosion", "Compressing: stars", "Compressing: title",
                     "Compressing: cursor", "Complete...", "Images: 5"});
    const std::string small = dir.file("small.dxg");
    ASSERT_TRUE(std::filesystem::exists(small));
    // The compressed size is known only after the run, so it is read from small.dxg on disk.
    expected.insert(
        expected.end(),
        {"Compressed file size in bytes: " + std::to_string(std::filesystem::file_size(small)) +
             " (originally " + size + ")",
         "Remember TO SAVE!!!", "ship", "explosion", "stars", "title", "cursor"});
    EXPECT_EQ(splitLines(result.out), expected);
}

} // namespace
} // namespace pixmend
