// Names shown as text: UTF-8 as it is, other bytes decoded from a code page,
// control characters escaped for line output.
#include "base/name_text.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace pixmend {
namespace {

TEST(NameText, DecodesFromTheCodePageOnlyWhatIsNotUtf8) {
    struct Case {
        const char* codePage;
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"windows-1252", "plain", "plain"},
        {"windows-1252", "na\xC3\xAFve", "na\u00EFve"},           // valid UTF-8 stays
        {"windows-1252", "caf\xE9", "caf\u00E9"},                 // é
        {"windows-1252", "\x80 \x8A\x9F", "\u20AC \u0160\u0178"}, // € Š Ÿ
        {"windows-1252", "a\x81z", "a\uFFFDz"},                   // undefined in the code page
        {"cp1250", "\xB9\xE8", "\u0105\u010D"},                   // ą č
        {"shift_jis", "\x83\x56\x83\x62\x83\x76", "\u30B7\u30C3\u30D7"}, // シップ
        {"shift_jis", "\x83", "\uFFFD"},                                 // cut short
        {"windows-1252", "", ""},
        {"windows-1252", "\xED\xA0\x80", "\u00ED\u00A0\u20AC"}, // a surrogate is not UTF-8
    };
    for (const Case& c : cases) {
        const NameDecoder decoder(c.codePage);
        EXPECT_EQ(decoder.text(c.stored), c.text) << c.codePage << " " << c.stored;
    }
}

TEST(NameText, LineOutputEscapesControlCharacters) {
    const NameDecoder decoder;
    EXPECT_EQ(decoder.line("two\tlines\nhere\x7F"), "two\\x09lines\\x0Ahere\\x7F");
    EXPECT_EQ(decoder.line("c1 \xC2\x85 stays one line"), "c1 \\x85 stays one line");
    EXPECT_EQ(decoder.line("caf\xE9\r"), "caf\u00E9\\x0D");
    EXPECT_EQ(escapeControls("\u30B7\u30C3\u30D7"), "\u30B7\u30C3\u30D7");
}

TEST(NameText, UnknownCodePagesAreRefused) {
    EXPECT_TRUE(NameDecoder::knows("windows-1252"));
    EXPECT_TRUE(NameDecoder::knows("SHIFT_JIS"));
    EXPECT_FALSE(NameDecoder::knows("klingon"));
    EXPECT_THROW(NameDecoder("klingon"), std::invalid_argument);
}

TEST(NameText, DisplayWidthCountsColumns) {
    EXPECT_EQ(displayWidth("ship"), 4u);
    EXPECT_EQ(displayWidth("caf\u00E9"), 4u);
    EXPECT_EQ(displayWidth("\u30B7\u30C3\u30D7"), 6u);
    EXPECT_EQ(displayWidth("e\u0301"), 1u);
}

} // namespace
} // namespace pixmend
