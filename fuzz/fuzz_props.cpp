// The property stream reader on arbitrary bytes. The first byte picks how
// the rest is walked: value by value with skipValue, value by value with
// the typed readers (each value read is written and must read back the
// same), or as records (signature, prefix, properties).
#include "base/errors.h"
#include "fuzz_support.h"
#include "imagelist/property_stream.h"

#include <cmath>
#include <string_view>

using namespace pixmend;

namespace {

// The readers see a stream over exactly what the writer produced.
template <typename Write, typename Read> auto writtenAndRead(Write write, Read read) {
    // The writer is flushed and goes out of scope before out's bytes are taken for the reader.
    MemoryStream out;
    {
        PropertyWriter writer(out);
        write(writer);
        writer.flush();
    }
    BytesStream in(fuzz::bytesOf(out.bytes()));
    PropertyReader reader(in);
    return read(reader);
}

// These are the names passed to readSet for a set value. What it returns is thrown away, so only
// reading without failure is exercised.
constexpr std::string_view kSetMembers[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// Reads one value by the tag nextValue reports and, for numbers, text and binary, writes it back
// and requires the same value. The three integer tags all go through readInteger, so each is
// compared as a 32-bit value. Identifiers, booleans and nil are only read, and unlisted tags are
// skipped.
void readTyped(PropertyReader& reader) {
    switch (reader.nextValue()) {
    case tagInt8:
    case tagInt16:
    case tagInt32: {
        const std::int32_t value = reader.readInteger();
        PIXMEND_FUZZ_CHECK(writtenAndRead([&](PropertyWriter& w) { w.writeInteger(value); },
                                          [](PropertyReader& r) { return r.readInteger(); }) ==
                           value);
        break;
    }
    case tagInt64: {
        const std::int64_t value = reader.readInteger64();
        PIXMEND_FUZZ_CHECK(writtenAndRead([&](PropertyWriter& w) { w.writeInteger64(value); },
                                          [](PropertyReader& r) { return r.readInteger64(); }) ==
                           value);
        break;
    }
    case tagFloat80: {
        const long double value = reader.readFloat();
        const long double back = writtenAndRead([&](PropertyWriter& w) { w.writeFloat(value); },
                                                [](PropertyReader& r) { return r.readFloat(); });
        // NaN never equals itself, so two NaNs count as the same value; anything else must match
        // exactly.
        PIXMEND_FUZZ_CHECK(back == value || (std::isnan(back) && std::isnan(value)));
        break;
    }
    case tagText8:
    case tagText32: {
        const std::string value = reader.readString();
        PIXMEND_FUZZ_CHECK(writtenAndRead([&](PropertyWriter& w) { w.writeString(value); },
                                          [](PropertyReader& r) { return r.readString(); }) ==
                           value);
        break;
    }
    case tagIdentifier:
    case tagFalse:
    case tagTrue:
    case tagNil:
        (void)reader.readIdent();
        break;
    case tagBinary: {
        const SharedBytes value = reader.readBinary();
        const SharedBytes back = writtenAndRead(
            [&](PropertyWriter& w) {
                // The bytes go in through the writer's callback, written to the stream as they
                // are.
                w.writeBinary([&](Stream& s) { s.writeBuffer(value.data(), value.size()); });
            },
            [](PropertyReader& r) { return r.readBinary(); });
        PIXMEND_FUZZ_CHECK(back == value);
        break;
    }
    case tagSet:
        (void)reader.readSet(kSetMembers);
        break;
    default:
        reader.skipValue();
        break;
    }
}

} // namespace

// The first byte modulo 3 picks the walk, and the rest is the stream: a first byte of 7 gives 1,
// the typed walk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no byte to pick a walk.
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0] % 3;
    BytesStream in(fuzz::bytesOf(data + 1, size - 1));
    try {
        PropertyReader reader(in);
        switch (mode) {
        // No walk ends by itself: each loops until the reader throws an Exception, which the catch
        // below swallows.
        case 0:
            while (true)
                reader.skipValue();
        case 1:
            while (true)
                readTyped(reader);
        default:
            // The record walk takes the signature once, then reads records until the reader
            // throws.
            reader.readSignature();
            while (true) {
                reader.readPrefix();
                (void)reader.readStr(); // class name
                (void)reader.readStr(); // component name
                while (!reader.endOfList())
                    reader.skipProperty();
                reader.readListEnd();
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
