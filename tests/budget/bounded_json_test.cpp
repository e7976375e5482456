// Reading a JSON document holds the text and at most one bounded token
// besides: whitespace takes no memory however much of it there is, and a
// text past its bound is refused before the parser holds it. Each bound is
// held by counting allocations, never by timing.
#include "allocation_counter.h"
#include "app/commands/bounded_json.h"
#include "base/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace pixmend {
namespace {

using testing::AllocationCounter;

constexpr std::size_t kMB = 1000 * 1000;

// As pack reads pictures.json: the entries of "pictures" one by one, the
// member "list" whole, nothing else kept.
JsonReading packLike() {
    JsonReading reading;
    reading.listKey = "pictures";
    reading.entry = [](std::size_t, Json&&) {};
    reading.wanted = [](std::string_view key) { return key == "list"; };
    reading.member = [](const std::string&, Json&&) {};
    return reading;
}

std::string quoted(std::size_t length) {
    return '"' + std::string(length, 'a') + '"';
}

// Sixteen members of a long text each, none of them kept.
std::string manyLongTexts(std::size_t length) {
    std::string text = "{\"pictures\": []";
    for (int i = 0; i < 16; ++i)
        text += ", \"x" + std::to_string(i) + "\": " + quoted(length);
    return text + "}";
}

struct PeakCase {
    const char* name;
    std::string text;
    std::size_t textBound;
    std::string refusal; // empty: read
    std::size_t peak;    // bytes held at most, besides the text
};

TEST(BoundedJson, ThePeakIsTheTextAndOneBoundedToken) {
    const PeakCase cases[] = {
        {"64 MB of whitespace around a document",
         std::string(32 << 20, ' ') + "{\"pictures\": [ ]," + std::string(16 << 20, '\n') +
             "\"list\": {}}" + std::string(16 << 20, '\t'),
         64 << 20, "", 1 * kMB},
        {"a 32 MB text past a bound of 1 MB", "{\"pictures\": [], \"x\": " + quoted(32 << 20) + "}",
         1 << 20, "pictures.json: a text longer than 1048576 bytes", 8 * kMB},
        {"a 32 MB key past a bound of 1 MB", "{" + quoted(32 << 20) + ": 1}", 1 << 20,
         "pictures.json: a text longer than 1048576 bytes", 8 * kMB},
        {"sixteen texts of 4 MB", manyLongTexts(4 << 20), 64 << 20, "", 32 * kMB},
    };
    for (const PeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonReading reading = packLike();
        AllocationCounter counter;
        try {
            EXPECT_TRUE(readBoundedJson(c.text, "pictures.json", {.text = c.textBound}, reading));
            EXPECT_EQ(c.refusal, "");
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.what(), c.refusal);
        }
        EXPECT_LT(counter.peakBytes(), c.peak);
    }
}

TEST(BoundedJson, PlacesAreCountedInTheFileAsWritten) {
    // Runs of whitespace reach the parser as one character; where it stops
    // is still told by the file's own lines and columns.
    const JsonReading reading = packLike();
    try {
        readBoundedJson("\n\n  \t\n    {\"pictures\":   [],\n\n   \"list\": x}", "pictures.json",
                        {}, reading);
        FAIL() << "read";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(),
                     "pictures.json: it is not JSON: it stops making sense at line 6, column 12");
    }
}

} // namespace
} // namespace pixmend
