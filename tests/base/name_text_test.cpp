// Names shown as text and typed text stored as names, in the one code page of
// a list, found from its names unless chosen; control characters escaped for
// line output.
#include "base/name_text.h"

#include "base/errors.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace pixmend {
namespace {

// Each stored byte string is read in its code page alone. Invalid or cut-short sequences and bytes
// the page leaves undefined become U+FFFD, and windows-1252 maps each byte to one character even
// where the bytes would be valid UTF-8.
TEST(NameText, DecodesEveryNameInTheCodePage) {
    struct Case {
        const char* codePage;
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"windows-1252", "plain", "plain"},
        {"windows-1252", "na\xC3\xAFve", "na\u00C3\u00AFve"}, // one code page for all
        {"UTF-8", "na\xC3\xAFve", "na\u00EFve"},
        {"UTF-8", "caf\xE9", "caf\uFFFD"},
        {"windows-1252", "caf\xE9", "caf\u00E9"},                 // é
        {"windows-1252", "\x80 \x8A\x9F", "\u20AC \u0160\u0178"}, // € Š Ÿ
        {"windows-1252", "a\x81z", "a\uFFFDz"},                   // undefined in the code page
        {"cp1250", "\xB9\xE8", "\u0105\u010D"},                   // ą č
        {"shift_jis", "\x83\x56\x83\x62\x83\x76", "\u30B7\u30C3\u30D7"}, // シップ
        {"shift_jis", "\x83", "\uFFFD"},                                 // cut short
        {"sjis", "C:\\\x83\x5C", "C:\\\u30BD"},    // 0x5C is a backslash, also as ソ's trail byte
        {"Shift-JIS", "\xB1\xB2", "\uFF71\uFF72"}, // half-width katakana
        {"windows-1252", "", ""},
        {"windows-1252", "\xED\xA0\x80", "\u00ED\u00A0\u20AC"}, // a surrogate is not UTF-8
    };
    // A decoder is built for each case from the page name, which the cases give in several
    // spellings.
    for (const Case& c : cases) {
        const NameDecoder decoder(c.codePage);
        EXPECT_EQ(decoder.text(c.stored), c.text) << c.codePage << " " << c.stored;
    }
}

TEST(NameText, LineOutputEscapesControlCharacters) {
    const NameDecoder decoder("windows-1252");
    // Control characters come out as \x with two upper-case hex digits, tab and newline included,
    // so a name cannot break a line.
    EXPECT_EQ(decoder.line("two\tlines\nhere\x7F"), "two\\x09lines\\x0Ahere\\x7F");
    // Escaping works on decoded characters: the UTF-8 pair for U+0085 becomes the single escape
    // \x85.
    EXPECT_EQ(NameDecoder("UTF-8").line("c1 \xC2\x85 stays one line"), "c1 \\x85 stays one line");
    EXPECT_EQ(decoder.line("caf\xE9\r"), "caf\u00E9\\x0D");
    // Characters that are not controls, wide ones included, pass through escapeControls unchanged.
    EXPECT_EQ(escapeControls("\u30B7\u30C3\u30D7"), "\u30B7\u30C3\u30D7");
}

// The cases expect Shift-JIS where every name reads as Shift-JIS and some use double-byte
// characters. They expect windows-1252 where the names mix pages or hold only single-byte
// katakana, and UTF-8 for valid UTF-8, plain ASCII and an empty list.
TEST(NameText, TheCodePageIsFoundFromAllTheNames) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        const char* codePage;
    };
    const Case cases[] = {
        {"Shift-JIS", {"\x8E\xE5\x90\x6C\x8C\xF6", "\x83\x7B\x83\x58_1", "explosion"}, "Shift-JIS"},
        {"windows-1252 with bytes 0x80-0x9F",
         {"\x80uro",
          "\x8A"
          "a\x9F",
          "caf\xE9"},
         "windows-1252"},
        {"UTF-8", {"\xE4\xB8\xBB\xE4\xBA\xBA", "na\xC3\xAFve", "ship"}, "UTF-8"},
        {"UTF-8 and windows-1252 mixed", {"na\xC3\xAFve", "caf\xE9"}, "windows-1252"},
        {"Shift-JIS and a windows-1252 byte", {"\x83\x7B\x83\x58", "\x80"}, "windows-1252"},
        {"only single-byte katakana", {"\xB1\xB2"}, "windows-1252"},
        {"plain ASCII", {"ship", "stars"}, "UTF-8"},
        {"no names", {}, "UTF-8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectCodePage(c.names), c.codePage) << c.what;
}

TEST(NameText, TextIsStoredInTheCodePageOrRefused) {
    struct Case {
        const char* codePage;
        std::string text;
        std::string stored; // empty: refused
    };
    const Case cases[] = {
        {"Shift-JIS", "\u52C7\u8005", "\x97\x45\x8E\xD2"}, // 勇者
        {"Shift-JIS", "C:\\\u30BD", "C:\\\x83\x5C"},
        {"windows-1252", "caf\u00E9 \u20AC", "caf\xE9 \x80"},
        {"UTF-8", "\u52C7\u8005", "\u52C7\u8005"},
        {"windows-1252", "plain", "plain"},
        {"windows-1252", "raw \x81", "raw \x81"}, // not UTF-8: bytes already
        {"windows-1252", "\u52C7\u8005", ""},
    };
    for (const Case& c : cases) {
        const NameDecoder names(c.codePage);
        // An empty stored value marks a text the page cannot hold, and storing it must throw
        // EConvertError.
        if (c.stored.empty()) {
            EXPECT_THROW(names.stored(c.text), EConvertError) << c.codePage << " " << c.text;
        } else {
            EXPECT_EQ(names.stored(c.text), c.stored) << c.codePage << " " << c.text;
            // The round trip is checked only for valid UTF-8 input: a raw byte such as 0x81 is
            // stored as given, but reads back as U+FFFD.
            if (isValidUtf8(c.text)) {
                EXPECT_EQ(names.text(names.stored(c.text)), c.text) << c.codePage << " " << c.text;
            }
        }
    }
    try {
        // The error names the first character that cannot be stored and gives the page by its
        // display name, so cp1252 is reported as windows-1252.
        NameDecoder("cp1252").stored("x\u52C7\u8005");
        ADD_FAILURE() << "stored";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.message(),
                  "\u52C7 cannot be stored in windows-1252; choose a name encoding that has it");
    }
}

TEST(NameText, TheCodePageChangesInPlace) {
    NameDecoder names;
    EXPECT_EQ(names.codePage(), "UTF-8");
    // setCodePage keeps the canonical spelling, so shift_jis reads back as Shift-JIS.
    names.setCodePage("shift_jis");
    EXPECT_EQ(names.codePage(), "Shift-JIS");
    EXPECT_EQ(names.text("\x83\x56"), "\u30B7");
    // An unknown name throws and leaves the page as it was.
    EXPECT_THROW(names.setCodePage("klingon"), std::invalid_argument);
    EXPECT_EQ(names.codePage(), "Shift-JIS");
    // Display names map CP1252 to windows-1252, but keep cp1250 as written.
    EXPECT_EQ(codePageDisplayName("CP1252"), "windows-1252");
    EXPECT_EQ(codePageDisplayName("cp1250"), "cp1250");
    // Log lines hold paths of our own: valid UTF-8 stays, the rest is read
    // in the code page.
    EXPECT_EQ(names.logLine("/home/\xC3\xA9/a.dxg"), "/home/\u00E9/a.dxg");
    // Bytes that are not valid UTF-8 are decoded in the current page, Shift-JIS here, and the tab
    // is then escaped as line() does.
    EXPECT_EQ(names.logLine("Compressing: \x83\x56\t"), "Compressing: \u30B7\\x09");
}

TEST(NameText, UnknownCodePagesAreRefused) {
    EXPECT_TRUE(NameDecoder::knows("windows-1252"));
    EXPECT_TRUE(NameDecoder::knows("SHIFT_JIS"));
    EXPECT_FALSE(NameDecoder::knows("klingon"));
    // The constructor refuses unknown names with std::invalid_argument, as setCodePage does.
    EXPECT_THROW(NameDecoder("klingon"), std::invalid_argument);
}

TEST(NameText, DisplayWidthCountsColumns) {
    EXPECT_EQ(displayWidth("ship"), 4u);
    EXPECT_EQ(displayWidth("caf\u00E9"), 4u);
    EXPECT_EQ(displayWidth("\u30B7\u30C3\u30D7"), 6u);
    // A combining accent adds no column and each full-width katakana counts as two, giving 1 and
    // 6.
    EXPECT_EQ(displayWidth("e\u0301"), 1u);
}

} // namespace
} // namespace pixmend
