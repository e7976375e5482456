#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace pixmend {
namespace {

using Layout = JsonWriter::Layout;
using Escapes = JsonWriter::Escapes;

// {"a": 1, "b": [true, null, "x"], "c": {}, "d": []}
std::string smallDocument(Layout layout) {
    JsonWriter json(layout);
    json.open('{').key("a").number(1).key("b").open('[').boolean(true).null().string("x");
    json.close(']').key("c").open('{').close('}').key("d").open('[').close(']').close('}');
    return json.take();
}

TEST(JsonWriter, EachLayoutPlacesTheSeparators) {
    EXPECT_EQ(smallDocument(Layout::Compact), R"({"a":1,"b":[true,null,"x"],"c":{},"d":[]})");
    EXPECT_EQ(smallDocument(Layout::Spaced),
              R"({"a": 1, "b": [true, null, "x"], "c": {}, "d": []})");
    // Indented puts each member or entry on its own line, two spaces deeper per level, yet an
    // empty object or array stays on one line as {} or [].
    EXPECT_EQ(smallDocument(Layout::Indented), "{\n"
                                               "  \"a\": 1,\n"
                                               "  \"b\": [\n"
                                               "    true,\n"
                                               "    null,\n"
                                               "    \"x\"\n"
                                               "  ],\n"
                                               "  \"c\": {},\n"
                                               "  \"d\": []\n"
                                               "}");
}

TEST(JsonWriter, SpacedLineBreaksStartTheNextMemberOrEntryOnANewLine) {
    JsonWriter json(Layout::Spaced);
    json.open('{').key("file").null().key("count").number(2);
    // In Spaced layout, lineBreak(n) puts a newline and n spaces where the separator's space would
    // go. No break comes before the closing bracket, so ] follows the last entry directly.
    json.lineBreak(1).key("list").open('[');
    for (int i = 0; i < 2; ++i)
        json.lineBreak(2).open('{').key("index").number(i).close('}');
    json.close(']').key("empty").open('[').close(']').close('}');
    EXPECT_EQ(json.take(), "{\"file\": null, \"count\": 2,\n"
                           " \"list\": [\n"
                           "  {\"index\": 0},\n"
                           "  {\"index\": 1}], \"empty\": []}");
}

TEST(JsonWriter, TextsAreEscapedInTheChosenForm) {
    struct Case {
        std::string text;
        std::string unicode;
        std::string shortForms;
    };
    const Case cases[] = {
        {"plain", R"("plain")", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\n\t\r\b\f", R"("\u000a\u0009\u000d\u0008\u000c")", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")", "\"\\u0001\\u001f\x7f\""},
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"", "\"\xC3\xA9t\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unicode);
        EXPECT_EQ(JsonWriter::quoted(c.text, Escapes::Unicode), c.unicode);
        EXPECT_EQ(JsonWriter::quoted(c.text, Escapes::Short), c.shortForms);
        // A default writer's key escapes as Unicode does and adds the colon with no space after
        // it.
        EXPECT_EQ(JsonWriter().key(c.text).take(), c.unicode + ":");
    }
}

} // namespace
} // namespace pixmend
