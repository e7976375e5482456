// The value layer of the property stream: encodings, reading back, skipping
// and hostile lengths.
#include "base/errors.h"
#include "imagelist/property_stream.h"
#include "property_test_bytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

namespace pixmend {
namespace {

// Runs body and answers the message of any EReadError it throws, so each test can compare exact
// error texts; "no error" marks a body that returned normally, and any other exception type passes
// through and fails the test.
template <class F> std::string readErrorOf(F&& body) {
    try {
        body();
    } catch (const EReadError& e) {
        return e.message();
    }
    return "no error";
}

// Each case pins both the writer's bytes and the reader's value: the writer takes the smallest
// signed width that holds the value, low byte first. For example, 127 fits one byte as 0x7F, while
// 128 needs two and becomes 0x03 0x80 0x00; -129 is 0xFF7F, stored as 0x7F 0xFF.
TEST(PropertyValues, IntegersTakeTheNarrowestTagAndReadBack) {
    struct Case {
        std::int32_t value;
        ByteVector bytes;
    };
    const Case cases[] = {
        {0, {0x02, 0x00}},
        {-1, {0x02, 0xFF}},
        {-128, {0x02, 0x80}},
        {127, {0x02, 0x7F}},
        {128, {0x03, 0x80, 0x00}},
        {-129, {0x03, 0x7F, 0xFF}},
        {32767, {0x03, 0xFF, 0x7F}},
        {-32768, {0x03, 0x00, 0x80}},
        {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
        {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
        {INT32_MAX, {0x04, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT32_MIN, {0x04, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(written([&](PropertyWriter& w) { w.writeInteger(c.value); }), c.bytes);
        // Each reader gets a stream of its own, since the first reader leaves its stream past the
        // value.
        auto stream = streamOver(c.bytes);
        PropertyReader reader(stream);
        EXPECT_EQ(reader.readInteger(), c.value);
        auto again = streamOver(c.bytes);
        // readInteger64 must also accept the one-, two- and four-byte tags and give the same
        // value.
        PropertyReader wide(again);
        EXPECT_EQ(wide.readInteger64(), c.value);
    }
}

TEST(PropertyValues, SixtyFourBitIntegersOnlyUseTheirTagOutsideThe32BitRange) {
    // writeInteger64 uses the narrow tags whenever the value fits, so 5 costs two bytes; only
    // 0x80000000, one past INT32_MAX, takes the 0x13 tag with eight bytes.
    EXPECT_EQ(written([](PropertyWriter& w) { w.writeInteger64(5); }), (ByteVector{0x02, 0x05}));
    const ByteVector big = {0x13, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(written([](PropertyWriter& w) { w.writeInteger64(0x80000000LL); }), big);
    // The second value, the two-byte 0x00 0x80, checks that readInteger64 sign-extends a narrow
    // tag to -32768.
    auto stream = streamOver(Bytes().add(big).add({0x03, 0x00, 0x80}).v);
    PropertyReader reader(stream);
    EXPECT_EQ(reader.readInteger64(), 0x80000000LL);
    EXPECT_EQ(reader.readInteger64(), -32768);
    auto again = streamOver(big);
    PropertyReader narrow(again);
    // readInteger refuses the eight-byte tag outright with kInvalidPropertyValue instead of
    // narrowing it.
    EXPECT_EQ(readErrorOf([&] { narrow.readInteger(); }), kInvalidPropertyValue);
}

// 255 still fits the single length byte (0x06 0xFF). 256 does not, so the writer switches to tag
// 0x0C and a four-byte length, with 256 stored as 0x00 0x01 0x00 0x00.
TEST(PropertyValues, TextsSwitchTo32BitLengthsAt256Bytes) {
    const std::string t255(255, 'x'), t256(256, 'y');
    EXPECT_EQ(written([&](PropertyWriter& w) { w.writeString(t255); }),
              Bytes({0x06, 0xFF}).raw(t255).v);
    EXPECT_EQ(written([&](PropertyWriter& w) { w.writeString(t256); }),
              Bytes({0x0C, 0x00, 0x01, 0x00, 0x00}).raw(t256).v);
    // Even empty text writes its tag and a zero length.
    EXPECT_EQ(written([](PropertyWriter& w) { w.writeString(""); }), (ByteVector{0x06, 0x00}));

    // These eight bytes include a zero byte and bytes above 0x7F. Building the string with an
    // explicit length keeps everything after the zero, and the round trip must return every byte
    // unchanged.
    const std::string eightBit = "\xC4pfel\x80\x00z";
    auto stream = streamOver(written([&](PropertyWriter& w) {
        w.writeString(t255);
        w.writeString(t256);
        w.writeString(std::string(eightBit.data(), 8));
    }));
    PropertyReader reader(stream);
    EXPECT_EQ(reader.readString(), t255);
    EXPECT_EQ(reader.readString(), t256);
    EXPECT_EQ(reader.readString(), std::string(eightBit.data(), 8));
}

// writeStr has room for one length byte only, so it keeps the first 255 of the 300 bytes rather
// than failing or switching to the long form.
TEST(PropertyValues, ShortTextsAreCutTo255Bytes) {
    const std::string long300(300, 'p');
    EXPECT_EQ(written([&](PropertyWriter& w) { w.writeStr(long300); }),
              Bytes().str(long300.substr(0, 255)).v);
}

// Reserved names match whatever their case ("TRUE", "false", "Nil") and each becomes its single
// tag byte, while any other name, such as clRed, is written as tag 0x07 plus short text.
TEST(PropertyValues, ReservedIdentifiersAreBareTags) {
    EXPECT_EQ(written([](PropertyWriter& w) {
                  w.writeIdent("TRUE");
                  w.writeIdent("false");
                  w.writeIdent("NULL");
                  w.writeIdent("Nil");
                  w.writeIdent("clRed");
              }),
              Bytes({0x09, 0x08, 0x00, 0x0D, 0x07}).str("clRed").v);
    // Reading maps the bare tags back to fixed spellings ("True", "False", "nil", "Null") and
    // keeps the case of a spelled-out name such as "aB". The trailing 0x02 is an integer tag, not
    // an identifier, so that read fails.
    auto stream = streamOver({0x09, 0x08, 0x0D, 0x00, 0x07, 0x02, 'a', 'B', 0x02});
    PropertyReader reader(stream);
    EXPECT_EQ(reader.readIdent(), "True");
    EXPECT_EQ(reader.readIdent(), "False");
    EXPECT_EQ(reader.readIdent(), "nil");
    EXPECT_EQ(reader.readIdent(), "Null");
    EXPECT_EQ(reader.readIdent(), "aB");
    EXPECT_EQ(readErrorOf([&] { reader.readIdent(); }), kInvalidPropertyValue);
}

TEST(PropertyValues, ColourIdentifierMap) {
    const IdentMap map = colorIdentMap();
    // The map must hold 42 entries with 42 distinct values, so each value names at most one colour
    // and intToIdent is unambiguous.
    ASSERT_EQ(map.size(), 42u);
    std::set<std::int32_t> values;
    for (const IdentMapEntry& e : map)
        values.insert(e.value);
    EXPECT_EQ(values.size(), 42u) << "no two entries share a value";

    EXPECT_EQ(intToIdent(map, 0x000000FF), "clRed");
    EXPECT_EQ(intToIdent(map, 0), "clBlack");
    EXPECT_EQ(intToIdent(map, 0x1FFFFFFF), "clNone");
    EXPECT_EQ(intToIdent(map, INT32_MIN), "clScrollBar");
    EXPECT_EQ(intToIdent(map, static_cast<std::int32_t>(0x80000018)), "clInfoBk");
    EXPECT_EQ(intToIdent(map, static_cast<std::int32_t>(0x8000000F)), "clBtnFace");
    // Values with no entry, such as 0x80000019 and 0x100, give an empty answer rather than a name.
    EXPECT_FALSE(intToIdent(map, static_cast<std::int32_t>(0x80000019)));
    EXPECT_FALSE(intToIdent(map, 0x00000100));
    // Names match without regard to case, so "CLRED" and "cl3ddkshadow" both resolve.
    EXPECT_EQ(identToInt(map, "CLRED"), 0x000000FF);
    EXPECT_EQ(identToInt(map, "cl3ddkshadow"), static_cast<std::int32_t>(0x80000015));
    EXPECT_FALSE(identToInt(map, "clRose"));
}

TEST(PropertyValues, BooleansAndCharacters) {
    // A character is written as one-byte text: tag 0x06, length 1, then the byte.
    EXPECT_EQ(written([](PropertyWriter& w) {
                  w.writeBoolean(true);
                  w.writeBoolean(false);
                  w.writeChar('x');
              }),
              (ByteVector{0x09, 0x08, 0x06, 0x01, 'x'}));
    // readBoolean takes only the tag byte, so 0x02 is consumed without its payload and the
    // following readChar finds 0x06 0x01 'q'. The final text "ab" has two bytes, is not a single
    // character, and fails.
    auto stream = streamOver({0x09, 0x08, 0x02, 0x06, 0x01, 'q', 0x06, 0x02, 'a', 'b'});
    PropertyReader reader(stream);
    EXPECT_TRUE(reader.readBoolean());
    EXPECT_FALSE(reader.readBoolean());
    EXPECT_FALSE(reader.readBoolean()) << "every other tag reads as false";
    EXPECT_EQ(reader.readChar(), 'q');
    EXPECT_EQ(readErrorOf([&] { reader.readChar(); }), kInvalidPropertyValue);
}

TEST(PropertyValues, FloatsAreX87Extended) {
    // The value is the 80-bit extended format, low byte first: eight mantissa bytes with an
    // explicit leading one bit, then sign and exponent. 1.0 is mantissa 0x8000000000000000 with
    // exponent 0x3FFF. -2.5 is 1.25 times 2, so its mantissa is 0xA000000000000000 and its
    // exponent 0x4000 with the sign bit set, giving 0xC000.
    EXPECT_EQ(written([](PropertyWriter& w) { w.writeFloat(1.0L); }),
              (ByteVector{0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
    EXPECT_EQ(written([](PropertyWriter& w) { w.writeFloat(-2.5L); }),
              (ByteVector{0x05, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}));
    // Besides ordinary values, 3e-310 lies below the normal range of double and 1e-4940 below that
    // of the 80-bit format, so subnormal values must survive the round trip.
    for (long double value : {0.0L, 1.5L, -1234.0625L, 1e300L, 3e-310L, 1e-4940L}) {
        SCOPED_TRACE(static_cast<double>(value));
        auto stream = streamOver(written([&](PropertyWriter& w) { w.writeFloat(value); }));
        PropertyReader reader(stream);
        EXPECT_EQ(reader.readFloat(), value);
    }
    // readFloat also converts integer tags: 0x03 0x00 0x01 is the two-byte integer 256.
    auto stream = streamOver({0x03, 0x00, 0x01});
    PropertyReader reader(stream);
    EXPECT_EQ(reader.readFloat(), 256.0L) << "integers convert";
}

TEST(PropertyValues, SetsListTheirMembersByOrdinal) {
    const std::string_view members[] = {"fsBold", "fsItalic", "fsUnderline"};
    // Bit i of the mask names members[i]: 0b101 sets bits 0 and 2, giving fsBold and fsUnderline,
    // and an empty name (0x00) ends the set.
    const ByteVector bytes = Bytes({0x0B}).str("fsBold").str("fsUnderline").add({0x00}).v;
    EXPECT_EQ(written([&](PropertyWriter& w) { w.writeSet(0b101, members); }), bytes);
    // The second set holds FSITALIC and fsStrike, a name not in members, and has no closing empty
    // name; reading it must fail with kInvalidPropertyValue.
    auto stream = streamOver(Bytes(bytes).add({0x0B}).str("FSITALIC").str("fsStrike").v);
    PropertyReader reader(stream);
    EXPECT_EQ(reader.readSet(members), 0b101u);
    EXPECT_EQ(readErrorOf([&] { reader.readSet(members); }), kInvalidPropertyValue);
}

TEST(PropertyValues, BinaryValuesCarryTheirLength) {
    // The layout is tag 0x0A, a four-byte length of 3, then the payload; the length written is the
    // count of bytes the callback put into the stream.
    const ByteVector bytes = {0x0A, 0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(written([](PropertyWriter& w) {
                  w.writeBinary([](Stream& s) { s.writeBuffer("\xAA\xBB\xCC", 3); });
              }),
              bytes);
    auto stream = streamOver(bytes);
    PropertyReader reader(stream);
    // readBinary gives back the payload alone, without tag or length.
    EXPECT_EQ(reader.readBinary().toVector(), (ByteVector{0xAA, 0xBB, 0xCC}));
}

// Every case is followed by the byte 0x55, and after skipValue the next readValue must return it,
// which proves the skip took exactly one value. Bare tags, including unnamed codes such as 0x14
// and 0x7F, take one byte. Wide text counts characters of two bytes each. A binary payload byte of
// 0x00 must not be taken for an end tag.
TEST(PropertyValues, SkippingConsumesExactlyOneValue) {
    struct Case {
        const char* what;
        ByteVector value;
    };
    // In the last case, a collection item may carry an integer index before its 0x01 (0x02 0x05,
    // and later 0x03 0x00 0x01) or carry none. A property value may itself be a list or a
    // collection, and each is closed by its own 0x00.
    const Case cases[] = {
        {"end", {0x00}},
        {"false", {0x08}},
        {"true", {0x09}},
        {"nil", {0x0D}},
        {"unnamed code 0x14", {0x14}},
        {"unnamed code 0x7F", {0x7F}},
        {"int8", {0x02, 0x00}},
        {"int16", {0x03, 0x00, 0x00}},
        {"int32", {0x04, 0x00, 0x00, 0x00, 0x00}},
        {"float32", {0x0F, 1, 2, 3, 4}},
        {"float80", {0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"currency", {0x10, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"date", {0x11, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"int64", {0x13, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"text8", Bytes({0x06}).str("abc").v},
        {"identifier", Bytes({0x07}).str("clRed").v},
        {"text32", Bytes({0x0C}).u32(3).raw("abc").v},
        {"binary with a tag-like byte", Bytes({0x0A}).u32(2).add({0x00, 0x01}).v},
        {"wide text of 3", Bytes({0x12}).u32(3).add({'a', 0, 'b', 0, 'c', 0}).v},
        {"set", Bytes({0x0B}).str("a").str("bc").add({0x00}).v},
        {"empty list", {0x01, 0x00}},
        {"nested lists", Bytes({0x01, 0x02, 0x05, 0x01, 0x00, 0x06}).str("x").add({0x00}).v},
        {"empty collection", {0x0E, 0x00}},
        {"collection with indexes and nested values", Bytes({0x0E, 0x02, 0x05, 0x01})
                                                          .str("Name")
                                                          .add({0x06})
                                                          .str("a")
                                                          .str("Inner")
                                                          .add({0x0E, 0x01})
                                                          .str("X")
                                                          .add({0x01, 0x00, 0x00, 0x00})
                                                          .add({0x00})
                                                          .add({0x03, 0x00, 0x01, 0x01, 0x00})
                                                          .add({0x01, 0x00})
                                                          .add({0x00})
                                                          .v},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = streamOver(Bytes().add(c.value).add({0x55}).v);
        PropertyReader reader(stream);
        reader.skipValue();
        EXPECT_EQ(reader.readValue(), 0x55);
    }
}

// Every proper prefix of each value, from the empty stream up to one byte short, must make
// skipValue fail with kStreamReadError rather than stop early or report some other error.
TEST(PropertyValues, TruncatedValuesFailWithStreamReadError) {
    const ByteVector values[] = {
        {0x04, 0x01, 0x02, 0x03, 0x04},
        Bytes({0x06}).str("abc").v,
        Bytes({0x0C}).u32(3).raw("abc").v,
        Bytes({0x0A}).u32(2).add({0x01, 0x02}).v,
        Bytes({0x12}).u32(1).add({'a', 0}).v,
        Bytes({0x0B}).str("a").add({0x00}).v,
        Bytes({0x0E, 0x01}).str("A").add({0x02, 0x01, 0x00, 0x00}).v,
    };
    for (const ByteVector& value : values)
        for (std::size_t cut = 0; cut < value.size(); ++cut) {
            SCOPED_TRACE(testing::Message()
                         << "value starting " << int(value[0]) << " cut at " << cut);
            // The cast turns the unsigned cut into the iterator's signed difference type.
            const ByteVector prefix(value.begin(), value.begin() + static_cast<long>(cut));
            auto stream = streamOver(prefix);
            PropertyReader reader(stream);
            EXPECT_EQ(readErrorOf([&] { reader.skipValue(); }), kStreamReadError);
        }
}

// Each value either claims a length near or past 2^31 with little data behind it, or a wide-text
// count whose byte size does not fit in 32 bits. The test requires only that both skipping and
// reading end in one of the two read errors.
TEST(PropertyValues, HostileLengthsFailBeforeAllocating) {
    const ByteVector hostile[] = {
        Bytes({0x0C}).u32(0xFFFFFFFF).v,                 // negative text length
        Bytes({0x0A}).u32(0x80000000).raw("abc").v,      // negative binary length
        Bytes({0x0C}).u32(0x7FFFFFFF).raw("abc").v,      // text longer than the data
        Bytes({0x0A}).u32(0x7FFFFFF0).raw("abc").v,      // binary longer than the data
        Bytes({0x12}).u32(0x7FFFFFFF).raw("abcdefgh").v, // wide text, 2c beyond 2^32
        Bytes({0x12}).u32(0xFFFFFFFE).raw("ab").v,       // negative wide text count
    };
    for (const ByteVector& value : hostile) {
        SCOPED_TRACE(testing::PrintToString(value));
        auto skip = streamOver(value);
        PropertyReader skipper(skip);
        const std::string skipped = readErrorOf([&] { skipper.skipValue(); });
        EXPECT_TRUE(skipped == kStreamReadError || skipped == kInvalidPropertyValue) << skipped;
        auto read = streamOver(value);
        PropertyReader reader(read);
        const std::string error = readErrorOf([&] {
            // tagBinary sends the 0x0A values to readBinary; the text and wide-text values go
            // through readString.
            if (value[0] == tagBinary)
                reader.readBinary();
            else
                reader.readString();
        });
        EXPECT_TRUE(error == kStreamReadError || error == kInvalidPropertyValue) << error;
    }
}

TEST(PropertyValues, DeepNestingIsSkippedWithoutRecursion) {
    // 200000 list tags followed by 200000 end tags form one deeply nested value. The sentinel
    // after it must come back, at a depth where a skip that recursed once per level could exhaust
    // the stack.
    Bytes deep;
    deep.fill(200000, tagList);
    deep.fill(200000, tagEnd);
    deep.add({0x55});
    auto stream = streamOver(deep.v);
    PropertyReader reader(stream);
    reader.skipValue();
    EXPECT_EQ(reader.readValue(), 0x55);

    Bytes unclosed;
    // 500000 collection tags each open a level that is never closed, so the data runs out and
    // skipValue must report kStreamReadError.
    unclosed.fill(500000, tagCollection);
    auto open = streamOver(unclosed.v);
    PropertyReader never(open);
    EXPECT_EQ(readErrorOf([&] { never.skipValue(); }), kStreamReadError);
}

TEST(PropertyValues, TheReaderLeavesTheSourceJustAfterWhatItConsumed) {
    // Layout: the integer 7 in bytes 0-1, the binary tag at 2, its length at 3-6, 5000 payload
    // bytes at 7-5006, and the integer 256 at 5007-5009. After that come 10000 filler bytes that a
    // reader reading ahead would touch.
    Bytes bytes({0x02, 0x07});
    bytes.add({0x0A}).u32(5000).fill(5000, 0x33).add({0x03, 0x00, 0x01});
    bytes.fill(10000, 0xEE);
    auto stream = streamOver(bytes.v);
    {
        PropertyReader reader(stream);
        EXPECT_EQ(reader.readInteger(), 7);
        const SharedBytes binary = reader.readBinary();
        EXPECT_EQ(binary.size(), 5000u);
        // The binary's data must point into the stream's own bytes at offset 7, just past the tag
        // and length.
        EXPECT_EQ(binary.data(), stream.bytes().data() + 7) << "shared, not copied";
        EXPECT_EQ(reader.readInteger(), 256);
    }
    // Once the reader is destroyed, the stream must sit right after the last value it read: 2 + 5
    // + 5000 + 3 = 5010, not somewhere in the filler.
    EXPECT_EQ(stream.position(), 2 + 5 + 5000 + 3);
}

// A target that takes only so many bytes.
class ShortTarget : public MemoryStream {
  public:
    // Accepts bytes until room is used up in total, cutting the last write short. After that,
    // every write answers 0 without reaching MemoryStream.
    explicit ShortTarget(std::size_t room) : room_(room) {}
    std::size_t write(const void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, room_);
        room_ -= n;
        return n == 0 ? 0 : MemoryStream::write(buffer, n);
    }

  private:
    std::size_t room_;
};

TEST(PropertyValues, WritesLargerThanTheBlockKeepTheirOrderAndRefusalsFail) {
    const std::string text(10000, 'k');
    // Values 0 to 127 take two bytes and 128 to 2999 take three, 8872 bytes in all, followed by
    // 10005 bytes for the text; their order must survive however the writer passes them on.
    const ByteVector bytes = written([&](PropertyWriter& w) {
        for (int i = 0; i < 3000; ++i)
            w.writeInteger(i);
        w.writeString(text);
        w.writeInteger(-1);
    });
    auto stream = streamOver(bytes);
    PropertyReader reader(stream);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(reader.readInteger(), i);
    EXPECT_EQ(reader.readString(), text);
    EXPECT_EQ(reader.readInteger(), -1);

    // 3000 integers of 1000 at three bytes each make 9000 bytes against room for 5000, so writing
    // or flushing must throw EWriteError with kStreamWriteError; FAIL is reached only if nothing
    // threw.
    ShortTarget target(5000);
    PropertyWriter writer(target);
    try {
        for (int i = 0; i < 3000; ++i)
            writer.writeInteger(1000);
        writer.flush();
        FAIL() << "the target refused bytes";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), kStreamWriteError);
    }
    // The 5000 bytes the target accepted stay in it.
    EXPECT_EQ(target.size(), 5000);
}

} // namespace
} // namespace pixmend
