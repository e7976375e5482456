// The picture property model: settings printed as info prints them and parsed
// back from that text, and the facts of each graphic kind.
#include "app/commands/picture_properties.h"

#include "base/errors.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

// The cases run one after another on a single item, so each starts from the value the case before
// left; the check at the end relies on the last case being the one still stored.
TEST(PictureProperties, EverySettingReadsBackWhatItPrints) {
    PictureCollection pictures;
    PictureItem& item = pictures.addItem();
    struct Case {
        const char* setting;
        const char* text;    // what is given
        const char* printed; // what info then prints
    };
    // Setting names and colour names match without regard to case ("patternheight", "clwindow"),
    // and a colour that has a name prints that name however it was given, so "#FF0000" and "255"
    // both print "clRed"; "$563412" prints "#123456", so the two forms order their bytes in
    // reverse, and "4294967295" comes back as the signed "-1".
    const Case cases[] = {
        {"Name", "caf\xC3\xA9 2", "caf\xC3\xA9 2"},
        {"PatternWidth", "32", "32"},
        {"patternheight", "7", "7"},
        {"SkipWidth", "2147483647", "2147483647"},
        {"SkipHeight", "0", "0"},
        {"SystemMemory", "TRUE", "true"},
        {"Transparent", "false", "false"},
        {"TransparentColor", "clFuchsia", "clFuchsia"},
        {"TransparentColor", "clwindow", "clWindow"},
        {"TransparentColor", "#123456", "#123456"},
        {"TransparentColor", "#FF0000", "clRed"},
        {"TransparentColor", "255", "clRed"},
        {"TransparentColor", "0x00808080", "clGray"},
        {"TransparentColor", "$563412", "#123456"},
        {"TransparentColor", "33554448", "33554448"},
        {"TransparentColor", "4294967295", "-1"},
        {"TransparentColor", "-1", "-1"},
        {"TransparentColor", "2147483653", "clWindow"},
    };
    // Each case is checked twice, as given and after its printed text is fed back, so a printed
    // form that parsed to another value fails the second check.
    for (const Case& c : cases) {
        const auto setting = findSetting(c.setting);
        ASSERT_TRUE(setting) << c.setting;
        setSetting(item, *setting, c.text);
        EXPECT_EQ(settingText(item, *setting), c.printed) << c.setting << "=" << c.text;
        // What is printed parses to the same value.
        setSetting(item, *setting, settingText(item, *setting));
        EXPECT_EQ(settingText(item, *setting), c.printed) << c.setting << "=" << c.text;
    }
    // The last case, 2147483653, is 2147483648 + 5, that is 0x80000005, which is the value printed
    // as clWindow.
    EXPECT_EQ(item.settings().transparentColor, static_cast<Color>(0x80000005));
}

// The item gets values other than a new item's first, so a rejected text that still wrote
// something shows up in the checks after the loop.
TEST(PictureProperties, BadValuesNameTheSettingAndChangeNothing) {
    PictureCollection pictures;
    PictureItem& item = pictures.addItem();
    item.set(&PictureSettings::patternWidth, 5);
    item.set(&PictureSettings::transparentColor, 0x123456);
    item.set(&PictureSettings::transparent, true);
    // Numbers take plain decimal digits only: an empty text, a unit, a "+" sign, a hex prefix and
    // 2147483648, one past the largest int, are all refused; colours refuse hex of the wrong
    // length and values beyond 32 bits either way.
    const std::pair<PictureSetting, const char*> cases[] = {
        {PictureSetting::PatternWidth, ""},
        {PictureSetting::PatternWidth, "12px"},
        {PictureSetting::PatternWidth, "+3"},
        {PictureSetting::PatternWidth, "2147483648"},
        {PictureSetting::PatternWidth, "0x10"},
        // Sizes are never negative.
        {PictureSetting::PatternWidth, "-5"},
        {PictureSetting::PatternHeight, "-1"},
        {PictureSetting::SkipWidth, "-2147483648"},
        {PictureSetting::SkipHeight, "-1"},
        {PictureSetting::Transparent, "yes"},
        {PictureSetting::Transparent, "1"},
        {PictureSetting::TransparentColor, "clPink"},
        {PictureSetting::TransparentColor, "#12345"},
        {PictureSetting::TransparentColor, "#1234567"},
        {PictureSetting::TransparentColor, "#-12345"},
        {PictureSetting::TransparentColor, "4294967296"},
        {PictureSetting::TransparentColor, "-2147483649"},
        {PictureSetting::TransparentColor, "0x123456789"},
        {PictureSetting::TransparentColor, "$-1"},
    };
    for (const auto& [setting, text] : cases) {
        // Only EConvertError is caught: any other exception fails the test, and a text that is
        // accepted is reported by ADD_FAILURE.
        try {
            setSetting(item, setting, text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError& error) {
            // The message quotes the text as given, so the empty case reads "'' is not a valid
            // value for" followed by the setting's name.
            EXPECT_EQ(error.message(), "'" + std::string(text) + "' is not a valid value for " +
                                           std::string(settingName(setting)));
        }
    }
    EXPECT_EQ(item.settings().patternWidth, 5);
    EXPECT_EQ(item.settings().transparentColor, 0x123456);
    EXPECT_TRUE(item.settings().transparent);
    // A name that is not one of the settings gives no setting rather than throwing.
    EXPECT_FALSE(findSetting("Picture"));
}

// The index comes from the caller, not from the collection, since the item here is the only one
// yet reported as 3.
TEST(PictureProperties, AnEmptyPictureHasNoFacts) {
    PictureCollection pictures;
    PictureItem& item = pictures.addItem();
    item.setName("empty");
    const PictureProperties properties = describePicture(item, 3);
    EXPECT_EQ(properties.index, 3);
    EXPECT_EQ(properties[PictureSetting::Name].text, "empty");
    EXPECT_FALSE(properties.picture);
}

} // namespace
} // namespace pixmend
