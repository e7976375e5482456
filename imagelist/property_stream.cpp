// The value layer of the property stream: tags, numbers, texts, identifiers,
// binary values and skipping. The record level lives in property_objects.cpp.
#include "imagelist/property_stream.h"

#include "base/counting_stream.h"
#include "base/errors.h"
#include "base/stream.h"
#include "base/text.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

namespace pixmend {

namespace {

constexpr IdentMapEntry kColorIdents[] = {
    {"clBlack", 0x00000000},
    {"clMaroon", 0x00000080},
    {"clGreen", 0x00008000},
    {"clOlive", 0x00008080},
    {"clNavy", 0x00800000},
    {"clPurple", 0x00800080},
    {"clTeal", 0x00808000},
    {"clGray", 0x00808080},
    {"clSilver", 0x00C0C0C0},
    {"clRed", 0x000000FF},
    {"clLime", 0x0000FF00},
    {"clYellow", 0x0000FFFF},
    {"clBlue", 0x00FF0000},
    {"clFuchsia", 0x00FF00FF},
    {"clAqua", 0x00FFFF00},
    {"clWhite", 0x00FFFFFF},
    // System colours: 0x80000000 + n.
    {"clScrollBar", INT32_MIN + 0},
    {"clBackground", INT32_MIN + 1},
    {"clActiveCaption", INT32_MIN + 2},
    {"clInactiveCaption", INT32_MIN + 3},
    {"clMenu", INT32_MIN + 4},
    {"clWindow", INT32_MIN + 5},
    {"clWindowFrame", INT32_MIN + 6},
    {"clMenuText", INT32_MIN + 7},
    {"clWindowText", INT32_MIN + 8},
    {"clCaptionText", INT32_MIN + 9},
    {"clActiveBorder", INT32_MIN + 10},
    {"clInactiveBorder", INT32_MIN + 11},
    {"clAppWorkSpace", INT32_MIN + 12},
    {"clHighlight", INT32_MIN + 13},
    {"clHighlightText", INT32_MIN + 14},
    {"clBtnFace", INT32_MIN + 15},
    {"clBtnShadow", INT32_MIN + 16},
    {"clGrayText", INT32_MIN + 17},
    {"clBtnText", INT32_MIN + 18},
    {"clInactiveCaptionText", INT32_MIN + 19},
    {"clBtnHighlight", INT32_MIN + 20},
    {"cl3DDkShadow", INT32_MIN + 21},
    {"cl3DLight", INT32_MIN + 22},
    {"clInfoText", INT32_MIN + 23},
    {"clInfoBk", INT32_MIN + 24},
    {"clNone", 0x1FFFFFFF},
};

// The reserved identifiers travel as bare tags.
struct ReservedIdent {
    std::string_view name;
    ValueTag tag;
};
constexpr ReservedIdent kReservedIdents[] = {
    {"False", tagFalse}, {"True", tagTrue}, {"Null", tagEnd}, {"nil", tagNil}};

// 80-bit x87 extended precision: sign, 15-bit exponent (bias 16383), 64-bit
// significand with an explicit integer bit.
std::array<std::uint8_t, 10> encodeExtended(long double value) {
    std::uint64_t significand = 0;
    int exponent = 0;
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);
    if (std::isnan(value)) {
        exponent = 0x7FFF;
        significand = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFF;
        significand = 0x8000000000000000ull;
    } else if (magnitude != 0) {
        int e = 0;
        const long double fraction = std::frexp(magnitude, &e); // [0.5, 1)
        exponent = e - 1 + 16383;
        if (exponent >= 0x7FFF) {
            exponent = 0x7FFF;
            significand = 0x8000000000000000ull;
        } else if (exponent <= 0) {
            // Subnormal: the exponent field is 0 and stands for 2^-16382.
            significand = static_cast<std::uint64_t>(std::ldexp(magnitude, 16382 + 63));
            exponent = 0;
        } else {
            significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        }
    }
    std::array<std::uint8_t, 10> bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(significand >> (8 * i));
    const unsigned top = static_cast<unsigned>(exponent) | (negative ? 0x8000u : 0u);
    bytes[8] = static_cast<std::uint8_t>(top);
    bytes[9] = static_cast<std::uint8_t>(top >> 8);
    return bytes;
}

long double decodeExtended(const std::uint8_t* bytes) {
    std::uint64_t significand = 0;
    for (int i = 7; i >= 0; --i)
        significand = (significand << 8) | bytes[i];
    const unsigned top = static_cast<unsigned>(bytes[8] | (bytes[9] << 8));
    const int exponent = static_cast<int>(top & 0x7FFF);
    const bool negative = (top & 0x8000) != 0;
    long double magnitude;
    if (exponent == 0x7FFF)
        magnitude = (significand << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                            : std::numeric_limits<long double>::quiet_NaN();
    else
        magnitude = std::ldexp(static_cast<long double>(significand),
                               (exponent == 0 ? 1 : exponent) - 16383 - 63);
    return negative ? -magnitude : magnitude;
}

bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

} // namespace

IdentMap colorIdentMap() {
    return kColorIdents;
}

std::optional<std::string_view> intToIdent(IdentMap map, std::int32_t value) {
    for (const IdentMapEntry& entry : map)
        if (entry.value == value)
            return entry.name;
    return std::nullopt;
}

std::optional<std::int32_t> identToInt(IdentMap map, std::string_view name) {
    for (const IdentMapEntry& entry : map)
        if (sameTextAscii(entry.name, name))
            return entry.value;
    return std::nullopt;
}

bool isValidIdent(std::string_view name) {
    if (name.empty() || !isIdentStart(name.front()))
        return false;
    for (char c : name.substr(1))
        if (!isIdentStart(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// ---------------------------------------------------------------- PropertyWriter

PropertyWriter::PropertyWriter(Stream& target) : target_(target) {}

PropertyWriter::~PropertyWriter() {
    // Never add bytes behind a failure that is already on its way out.
    if (std::uncaught_exceptions() > 0)
        return;
    try {
        flush();
    } catch (...) {
    }
}

void PropertyWriter::flush() {
    const std::size_t count = std::exchange(used_, 0);
    target_.writeBuffer(block_.data(), count);
}

void PropertyWriter::writeBytes(const void* data, std::size_t count) {
    if (count == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (count <= block_.size() - used_) {
        std::memcpy(block_.data() + used_, bytes, count);
        used_ += count;
        return;
    }
    flush();
    // Large values go straight to the target instead of through the block.
    if (count >= block_.size()) {
        target_.writeBuffer(bytes, count);
        return;
    }
    std::memcpy(block_.data(), bytes, count);
    used_ = count;
}

void PropertyWriter::writeLittleEndian(std::uint64_t value, int byteCount) {
    std::uint8_t bytes[8];
    for (int i = 0; i < byteCount; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    writeBytes(bytes, static_cast<std::size_t>(byteCount));
}

void PropertyWriter::writeValue(ValueTag tag) {
    writeLittleEndian(tag, 1);
}

void PropertyWriter::writeInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(value));
    if (value >= -128 && value <= 127) {
        writeValue(tagInt8);
        writeLittleEndian(bits, 1);
    } else if (value >= -32768 && value <= 32767) {
        writeValue(tagInt16);
        writeLittleEndian(bits, 2);
    } else {
        writeValue(tagInt32);
        writeLittleEndian(bits, 4);
    }
}

void PropertyWriter::writeInteger64(std::int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX) {
        writeInteger(static_cast<std::int32_t>(value));
        return;
    }
    writeValue(tagInt64);
    writeLittleEndian(static_cast<std::uint64_t>(value), 8);
}

void PropertyWriter::writeString(std::string_view text) {
    if (text.size() <= 255) {
        writeValue(tagText8);
        writeLittleEndian(text.size(), 1);
    } else {
        // The length field is a signed 32-bit number.
        if (text.size() > static_cast<std::size_t>(INT32_MAX))
            throw EWriteError(kStreamWriteError);
        writeValue(tagText32);
        writeLittleEndian(text.size(), 4);
    }
    writeBytes(text.data(), text.size());
}

void PropertyWriter::writeStr(std::string_view text) {
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    writeLittleEndian(length, 1);
    writeBytes(text.data(), length);
}

void PropertyWriter::writeIdent(std::string_view identifier) {
    for (const ReservedIdent& reserved : kReservedIdents)
        if (sameTextAscii(reserved.name, identifier)) {
            writeValue(reserved.tag);
            return;
        }
    writeValue(tagIdentifier);
    writeStr(identifier);
}

void PropertyWriter::writeBoolean(bool value) {
    writeValue(value ? tagTrue : tagFalse);
}

void PropertyWriter::writeChar(char value) {
    writeValue(tagText8);
    writeLittleEndian(1, 1);
    writeBytes(&value, 1);
}

void PropertyWriter::writeFloat(long double value) {
    writeValue(tagFloat80);
    const auto bytes = encodeExtended(value);
    writeBytes(bytes.data(), bytes.size());
}

void PropertyWriter::writeSet(std::uint32_t mask, std::span<const std::string_view> members) {
    writeValue(tagSet);
    const std::size_t count = std::min<std::size_t>(members.size(), 32);
    for (std::size_t i = 0; i < count; ++i)
        if ((mask >> i) & 1u)
            writeStr(members[i]);
    writeStr({});
}

void PropertyWriter::writeBinary(const std::function<void(Stream&)>& routine) {
    // The length goes first: it is measured by writing the value into
    // nothing, then the value is written again, through the block, so a
    // large picture is never held a second time in memory.
    CountingStream measured;
    routine(measured);
    const std::int64_t length = measured.size();
    if (length > INT32_MAX)
        throw EWriteError(kStreamWriteError);
    writeValue(tagBinary);
    writeLittleEndian(static_cast<std::uint64_t>(length), 4);

    // The value's bytes in order; its writer cannot go back.
    class ValueStream : public Stream {
      public:
        explicit ValueStream(PropertyWriter& writer) : writer_(writer) {}
        std::size_t read(void*, std::size_t) override { return 0; }
        std::size_t write(const void* buffer, std::size_t count) override {
            writer_.writeBytes(buffer, count);
            written_ += static_cast<std::int64_t>(count);
            return count;
        }
        std::int64_t seek(std::int64_t offset, SeekOrigin origin) override {
            return offset == 0 && origin == SeekOrigin::Current ? written_ : -1;
        }
        bool canSeek() override { return false; }
        std::int64_t written() const { return written_; }

      private:
        PropertyWriter& writer_;
        std::int64_t written_ = 0;
    } value(*this);
    routine(value);
    // A value that came out differently the second time would not match
    // the length already written.
    if (value.written() != length)
        throw EWriteError(kStreamWriteError);
}

void PropertyWriter::writeExtraValue(const ExtraValue& value) {
    switch (value.kind) {
    case ExtraValue::Kind::Integer:
        writeInteger64(value.integer);
        return;
    case ExtraValue::Kind::Text:
        writeString(value.text);
        return;
    case ExtraValue::Kind::Boolean:
        writeBoolean(value.boolean);
        return;
    case ExtraValue::Kind::Identifier:
        writeIdent(value.text);
        return;
    case ExtraValue::Kind::Other:
        writeStored(value.stored);
        return;
    }
}

// ---------------------------------------------------------------- PropertyReader

PropertyReader::PropertyReader(Stream& source, const GraphicRegistry* pictureKinds)
    : source_(source), pictureKinds_(pictureKinds) {}

PropertyReader::~PropertyReader() {
    try {
        releaseBlock();
    } catch (...) {
    }
}

bool PropertyReader::fill() {
    if (position_ < end_)
        return true;
    position_ = 0;
    end_ = source_.read(block_.data(), block_.size());
    return end_ > 0;
}

// Gives the bytes fetched but not consumed back to the source.
void PropertyReader::releaseBlock() {
    if (end_ > position_)
        source_.seek(-static_cast<std::int64_t>(end_ - position_), SeekOrigin::Current);
    position_ = end_ = 0;
}

std::uint64_t PropertyReader::available() {
    return (end_ - position_) + static_cast<std::uint64_t>(source_.remaining());
}

std::uint8_t PropertyReader::readByte() {
    if (!fill())
        throw EReadError(kStreamReadError);
    return block_[position_++];
}

std::uint8_t PropertyReader::peekByte() {
    if (!fill())
        throw EReadError(kStreamReadError);
    return block_[position_];
}

void PropertyReader::readBytes(void* out, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (count > 0) {
        if (position_ == end_ && count >= block_.size()) {
            source_.readBuffer(bytes, count);
            return;
        }
        if (!fill())
            throw EReadError(kStreamReadError);
        const std::size_t n = std::min(count, end_ - position_);
        std::memcpy(bytes, block_.data() + position_, n);
        position_ += n;
        bytes += n;
        count -= n;
    }
}

void PropertyReader::skipBytes(std::uint64_t count) {
    const std::uint64_t buffered = end_ - position_;
    if (count <= buffered) {
        position_ += static_cast<std::size_t>(count);
        return;
    }
    const std::uint64_t rest = count - buffered;
    position_ = end_ = 0;
    if (rest > static_cast<std::uint64_t>(source_.remaining())) {
        source_.seek(0, SeekOrigin::End);
        throw EReadError(kStreamReadError);
    }
    source_.seek(static_cast<std::int64_t>(rest), SeekOrigin::Current);
}

std::uint64_t PropertyReader::readLittleEndian(int byteCount) {
    std::uint8_t bytes[8];
    readBytes(bytes, static_cast<std::size_t>(byteCount));
    std::uint64_t value = 0;
    for (int i = byteCount - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// A 4-byte length: negative lengths are refused before anything else.
std::uint64_t PropertyReader::readLength() {
    const auto length = static_cast<std::int32_t>(readLittleEndian(4));
    if (length < 0)
        throw EReadError(kInvalidPropertyValue);
    return static_cast<std::uint64_t>(length);
}

ValueTag PropertyReader::readValue() {
    return static_cast<ValueTag>(readByte());
}

ValueTag PropertyReader::nextValue() {
    return static_cast<ValueTag>(peekByte());
}

bool PropertyReader::endOfList() {
    return peekByte() == tagEnd;
}

std::int32_t PropertyReader::readInteger() {
    switch (readValue()) {
    case tagInt8:
        return static_cast<std::int8_t>(readLittleEndian(1));
    case tagInt16:
        return static_cast<std::int16_t>(readLittleEndian(2));
    case tagInt32:
        return static_cast<std::int32_t>(readLittleEndian(4));
    default:
        throw EReadError(kInvalidPropertyValue);
    }
}

std::int64_t PropertyReader::readInteger64() {
    if (nextValue() != tagInt64)
        return readInteger();
    readValue();
    return static_cast<std::int64_t>(readLittleEndian(8));
}

long double PropertyReader::readFloat() {
    if (nextValue() != tagFloat80)
        return readInteger();
    readValue();
    std::uint8_t bytes[10];
    readBytes(bytes, sizeof bytes);
    return decodeExtended(bytes);
}

std::string PropertyReader::readString() {
    std::uint64_t length = 0;
    switch (readValue()) {
    case tagText8:
        length = readByte();
        break;
    case tagText32:
        length = readLength();
        if (length > available())
            throw EReadError(kStreamReadError);
        break;
    default:
        throw EReadError(kInvalidPropertyValue);
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    readBytes(text.data(), text.size());
    return text;
}

std::string PropertyReader::readStr() {
    std::string text(readByte(), '\0');
    readBytes(text.data(), text.size());
    return text;
}

std::string PropertyReader::readIdent() {
    switch (readValue()) {
    case tagIdentifier:
        return readStr();
    case tagFalse:
        return "False";
    case tagTrue:
        return "True";
    case tagNil:
        return "nil";
    case tagEnd:
        return "Null";
    default:
        throw EReadError(kInvalidPropertyValue);
    }
}

bool PropertyReader::readBoolean() {
    return readValue() == tagTrue;
}

char PropertyReader::readChar() {
    if (readValue() != tagText8 || readByte() != 1)
        throw EReadError(kInvalidPropertyValue);
    return static_cast<char>(readByte());
}

std::uint32_t PropertyReader::readSet(std::span<const std::string_view> members) {
    if (readValue() != tagSet)
        throw EReadError(kInvalidPropertyValue);
    std::uint32_t mask = 0;
    for (std::string name = readStr(); !name.empty(); name = readStr()) {
        std::size_t ordinal = 0;
        while (ordinal < members.size() && !sameTextAscii(members[ordinal], name))
            ++ordinal;
        if (ordinal == members.size())
            throw EReadError(kInvalidPropertyValue);
        if (ordinal < 32)
            mask |= 1u << ordinal;
    }
    return mask;
}

SharedBytes PropertyReader::readBinary() {
    if (readValue() != tagBinary)
        throw EReadError(kInvalidPropertyValue);
    const std::uint64_t length = readLength();
    if (length > available())
        throw EReadError(kStreamReadError);
    // Hand the source its position back so that a source holding its bytes
    // in memory can give out a slice instead of a copy.
    releaseBlock();
    return source_.readShared(static_cast<std::size_t>(length));
}

void PropertyReader::readListBegin() {
    if (readValue() != tagList)
        throw EReadError(kInvalidPropertyValue);
}

void PropertyReader::readListEnd() {
    if (readValue() != tagEnd)
        throw EReadError(kInvalidPropertyValue);
}

void PropertyReader::skipShortText() {
    skipBytes(readByte());
}

// Skips one value's tag and payload; a list or collection opens a frame that
// skipValue works through without recursion, so deep nesting cannot exhaust
// the stack.
void PropertyReader::skipOne(std::vector<SkipFrame>& open) {
    switch (readValue()) {
    case tagList:
        open.push_back(SkipFrame::List);
        break;
    case tagCollection:
        open.push_back(SkipFrame::Items);
        break;
    case tagInt8:
        skipBytes(1);
        break;
    case tagInt16:
        skipBytes(2);
        break;
    case tagInt32:
    case tagFloat32:
        skipBytes(4);
        break;
    case tagFloat80:
        skipBytes(10);
        break;
    case tagCurrency:
    case tagDate:
    case tagInt64:
        skipBytes(8);
        break;
    case tagText8:
    case tagIdentifier:
        skipShortText();
        break;
    case tagText32:
    case tagBinary:
        skipBytes(readLength());
        break;
    case tagWideText:
        skipBytes(readLength() * 2);
        break;
    case tagSet:
        while (const std::uint8_t length = readByte())
            skipBytes(length);
        break;
    default:
        // tagEnd, tagFalse, tagTrue, tagNil and the codes that name no value.
        break;
    }
}

void PropertyReader::skipValue() {
    std::vector<SkipFrame> open;
    skipOne(open);
    while (!open.empty()) {
        const SkipFrame frame = open.back();
        if (endOfList()) {
            readValue();
            open.pop_back();
            continue;
        }
        switch (frame) {
        case SkipFrame::List:
            skipOne(open);
            break;
        case SkipFrame::Items: {
            const ValueTag next = nextValue();
            if (next == tagInt8 || next == tagInt16 || next == tagInt32)
                readInteger();
            readByte(); // the item's tagList, taken on trust
            open.push_back(SkipFrame::ItemProperties);
            break;
        }
        case SkipFrame::ItemProperties:
            skipShortText();
            skipOne(open);
            break;
        }
    }
}

void PropertyReader::skipProperty() {
    skipShortText();
    skipValue();
}

std::int64_t PropertyReader::consumedPosition() {
    return source_.position() - static_cast<std::int64_t>(end_ - position_);
}

SharedBytes PropertyReader::bytesSince(std::int64_t start) {
    releaseBlock();
    const std::int64_t end = source_.position();
    source_.setPosition(start);
    return source_.readShared(static_cast<std::size_t>(end - start));
}

ExtraValue PropertyReader::readExtraValue() {
    const std::int64_t start = consumedPosition();
    ExtraValue value;
    switch (const ValueTag tag = nextValue()) {
    case tagInt8:
    case tagInt16:
    case tagInt32:
    case tagInt64:
        value.kind = ExtraValue::Kind::Integer;
        value.integer = readInteger64();
        break;
    case tagText8:
    case tagText32:
        value.kind = ExtraValue::Kind::Text;
        value.text = readString();
        break;
    case tagIdentifier:
        readValue();
        value.kind = ExtraValue::Kind::Identifier;
        value.text = readStr();
        break;
    case tagFalse:
    case tagTrue:
        readValue();
        value.kind = ExtraValue::Kind::Boolean;
        value.boolean = tag == tagTrue;
        break;
    default:
        skipValue();
        if (tag > tagInt64)
            throw EReadError(kPropertyDoesNotExist);
        break;
    }
    value.stored = bytesSince(start);
    return value;
}

} // namespace pixmend
