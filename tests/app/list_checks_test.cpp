// The checks of an image list: names a lookup cannot tell apart, pattern
// cells that do not fit, a transparent colour no pixel has, kinds without a
// reader; and pixmend-cli's check command that reports them.
#include "app/commands/list_checks.h"

#include "app_support.h"
#include "dib/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::runCli;
using testing::splitLines;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// The texts of every finding, as "INDEX: TEXT".
std::vector<std::string> findingTexts(const PictureCollection& pictures) {
    std::vector<std::string> texts;
    for (const PictureFindings& picture : checkList(pictures))
        for (const Finding& finding : picture.findings)
            texts.push_back(std::to_string(picture.index) + ": " + finding.text);
    return texts;
}

PictureItem& addPicture(PictureCollection& pictures, int width, int height) {
    PictureItem& item = pictures.addItem();
    item.setName("p" + std::to_string(item.index()));
    item.set(&PictureSettings::transparent, false);
    Dib dib;
    dib.resize(width, height, 8);
    item.picture().setGraphic(&dib);
    return item;
}

TEST(ListChecks, PatternCellsWithTheirGapsMustDivideThePicture) {
    struct Case {
        int width, height, patternWidth, patternHeight, skipWidth, skipHeight;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {64, 32, 32, 32, 0, 0, {}},
        {64, 32, 0, 0, 5, 5, {}}, // the whole picture is the cell
        {62, 32, 20, 32, 1, 0, {}},
        {63,
         32,
         20,
         32,
         1,
         0,
         {"0: PatternWidth 20 with SkipWidth 1 does not divide the width 63"}},
        {64,
         30,
         32,
         32,
         0,
         0,
         {"0: PatternHeight 32 with SkipHeight 0 does not divide the height 30"}},
        {64, 32, -5, 32, 0, -1, {"0: PatternWidth -5 is negative", "0: SkipHeight -1 is negative"}},
    };
    for (const Case& c : cases) {
        PictureCollection pictures;
        PictureItem& item = addPicture(pictures, c.width, c.height);
        item.set(&PictureSettings::patternWidth, c.patternWidth);
        item.set(&PictureSettings::patternHeight, c.patternHeight);
        item.set(&PictureSettings::skipWidth, c.skipWidth);
        item.set(&PictureSettings::skipHeight, c.skipHeight);
        EXPECT_EQ(findingTexts(pictures), c.expected) << c.width << "x" << c.height;
    }
}

TEST(ListChecks, ATransparentColourMustBeAPixelsColour) {
    PictureCollection pictures;
    PictureItem& item = addPicture(pictures, 4, 2);
    Dib dib;
    dib.colorTable()[1] = {0, 0, 255, 0}; // red, stored blue first
    dib.resize(4, 2, 8);
    dib.setPixel(3, 1, 1);
    item.picture().setGraphic(&dib);
    item.set(&PictureSettings::transparent, true);
    const std::pair<Color, std::vector<std::string>> cases[] = {
        {0x0000FF, {}},                                                   // clRed: one pixel
        {0x000000, {}},                                                   // clBlack: the others
        {0x00FF00, {"0: transparent colour clLime is used by no pixel"}}, // no pixel
        {static_cast<Color>(0x80000005), {}}, // a system colour is no pixel's
    };
    for (const auto& [color, expected] : cases) {
        item.set(&PictureSettings::transparentColor, color);
        EXPECT_EQ(findingTexts(pictures), expected) << color;
    }
    item.set(&PictureSettings::transparentColor, 0x00FF00);
    item.set(&PictureSettings::transparent, false);
    EXPECT_EQ(findingTexts(pictures), std::vector<std::string>{});
}

TEST(ListChecks, NamesMustBeThereAndTellThePicturesApart) {
    PictureCollection pictures;
    for (const char* name : {"ship", "Ship", "ship", "", "ship"})
        pictures.addItem().setName(name);
    EXPECT_EQ(findingTexts(pictures), (std::vector<std::string>{
                                          "0: duplicate name, also pictures 2 and 4",
                                          "2: duplicate name, also pictures 0 and 4",
                                          "3: empty name",
                                          "4: duplicate name, also pictures 0 and 2",
                                      }));
    // The list's marks need no pixels: one entry per picture.
    const auto names = nameFindings(pictures);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_TRUE(names[1].empty());
    EXPECT_EQ(names[3].at(0).kind, FindingKind::EmptyName);

    // A name many share names a few of the others.
    PictureCollection many;
    for (int i = 0; i < 1000; ++i)
        many.addItem().setName("p");
    const auto shared = nameFindings(many);
    EXPECT_EQ(shared[0].at(0).text, "duplicate name, also pictures 1, 2, 3 and 996 more");
    EXPECT_EQ(shared[2].at(0).text, "duplicate name, also pictures 0, 1, 3 and 996 more");
    EXPECT_EQ(shared[999].at(0).text, "duplicate name, also pictures 0, 1, 2 and 996 more");
}

// A value typed into one setting is judged by the checks of that setting
// as Check judges it once set, and the picture keeps its own value meanwhile.
TEST(ListChecks, AProposedSettingIsJudgedAsCheckWouldJudgeItSet) {
    struct Case {
        PictureSetting setting;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {PictureSetting::Name, "p1", {"duplicate name, also picture 1"}},
        {PictureSetting::Name, "", {"empty name"}},
        {PictureSetting::Name, "p0", {}},
        {PictureSetting::PatternWidth,
         "20",
         {"PatternWidth 20 with SkipWidth 0 does not divide the width 64"}},
        {PictureSetting::PatternWidth, "16", {}},
        {PictureSetting::SkipWidth,
         "3",
         {"PatternWidth 16 with SkipWidth 3 does not divide the width 64"}},
        {PictureSetting::SkipWidth, "0", {}},
        // Each axis is judged alone: the width's misfit is not the height's.
        {PictureSetting::PatternWidth,
         "20",
         {"PatternWidth 20 with SkipWidth 0 does not divide the width 64"}},
        {PictureSetting::PatternHeight,
         "7",
         {"PatternHeight 7 with SkipHeight 0 does not divide the height 32"}},
        {PictureSetting::SkipHeight, "18", {}},           // two cells of 7 with a gap of 18
        {PictureSetting::TransparentColor, "clLime", {}}, // Transparent is off
        {PictureSetting::Transparent, "true", {"transparent colour clLime is used by no pixel"}},
        {PictureSetting::SystemMemory, "true", {}},
    };
    PictureCollection pictures;
    PictureItem& item = addPicture(pictures, 64, 32);
    addPicture(pictures, 8, 8);
    for (const Case& c : cases) {
        const SettingRule& rule = settingRule(c.setting);
        const SettingValue value = parseValue(rule.kind, rule.range, rule.name, c.text);
        const std::string held = settingText(item, c.setting);
        std::vector<std::string> texts;
        for (const Finding& finding : settingFindings(pictures, 0, c.setting, value))
            texts.push_back(finding.text);
        EXPECT_EQ(texts, c.expected) << rule.name << "=" << c.text;
        EXPECT_EQ(settingText(item, c.setting), held);
        // Set, the value gives Check those findings among its own.
        setSetting(item, c.setting, c.text);
        const std::vector<std::string> all = findingTexts(pictures);
        for (const std::string& text : c.expected)
            EXPECT_NE(std::find(all.begin(), all.end(), "0: " + text), all.end()) << text;
    }
}

TEST(ListChecks, CheckReportsEachFindingAndEndsWithStatusOne) {
    const TempFolder dir;
    const auto clean = runCli({"-q", "load", kSample, "check"}, dir.path());
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "Checked 5 pictures: no findings.\n");

    // Two pictures named alike, an empty name, and a kind nothing reads.
    const auto edited = runCli({"-q", "load", kSample, "select", "2", "rename", "ship", "select",
                                "3", "set", "Name=", "save", "edited.dxg"},
                               dir.path());
    ASSERT_EQ(edited.status, 0) << edited.err;
    const auto found = runCli({"-q", "load", "edited.dxg", "check", "names"}, dir.path());
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(splitLines(found.out),
              (std::vector<std::string>{"0 \"ship\": duplicate name, also picture 2",
                                        "2 \"ship\": duplicate name, also picture 0",
                                        "3 \"\": empty name",
                                        "Checked 5 pictures: 3 findings in 3 pictures.",
                                        // the commands after check still run
                                        "ship", "explosion", "ship", "", "cursor"}));

    const auto kinds =
        runCli({"-q", "load", PIXMEND_SOURCE_DIR "/tests/data/own_kinds.dxg", "check"}, dir.path());
    EXPECT_EQ(kinds.status, 1);
    EXPECT_NE(kinds.out.find("4 \"vector\": no reader for its kind TVectorImage"),
              std::string::npos)
        << kinds.out;

    // --json: the document alone on standard output, log lines on standard error.
    const auto json = runCli({"--json", "load", "edited.dxg", "check"}, dir.path());
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"file\": \"" + dir.file("edited.dxg") +
                            "\",\n \"pictures\": 5,\n \"clean\": false,\n \"findings\": [\n"
                            "  {\"index\": 0, \"name\": \"ship\", \"problems\": [{\"kind\": "
                            "\"duplicate-name\", \"text\": \"duplicate name, also picture 2\"}]},\n"
                            "  {\"index\": 2, \"name\": \"ship\", \"problems\": [{\"kind\": "
                            "\"duplicate-name\", \"text\": \"duplicate name, also picture 0\"}]},\n"
                            "  {\"index\": 3, \"name\": \"\", \"problems\": [{\"kind\": "
                            "\"empty-name\", \"text\": \"empty name\"}]}]}\n");
    EXPECT_EQ(splitLines(json.err).size(), 4u) << json.err;
}

} // namespace
} // namespace pixmend
