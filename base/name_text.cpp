#include "base/name_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace pixmend {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 sequence starting at text[i] and its code point, or
// 0 when no valid sequence starts there (overlong forms, surrogates and values
// past U+10FFFF are not valid).
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length;
    std::uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(std::uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

bool isWide(std::uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCombining(std::uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

} // namespace

bool isValidUtf8(std::string_view text) {
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

struct NameDecoder::Converter {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    ~Converter() {
        if (handle != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(handle);
    }
};

NameDecoder::NameDecoder(const std::string& codePage)
    : codePage_(codePage), converter_(std::make_unique<Converter>()) {
    converter_->handle = ::iconv_open("UTF-8", codePage.c_str());
    if (converter_->handle == reinterpret_cast<iconv_t>(-1)) {
        const int reason = errno;
        throw std::invalid_argument(reason == EINVAL ? "unknown code page: " + codePage
                                                     : "cannot convert names from " + codePage +
                                                           ": " + std::strerror(reason));
    }
}

NameDecoder::~NameDecoder() = default;

bool NameDecoder::knows(const std::string& codePage) {
    const iconv_t handle = ::iconv_open("UTF-8", codePage.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(handle);
    return true;
}

std::string NameDecoder::text(std::string_view stored) const {
    if (isValidUtf8(stored))
        return std::string(stored);
    iconv_t handle = converter_->handle;
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Four bytes of UTF-8 per input byte cover every single- and double-byte
    // code page; a larger need grows the buffer.
    std::string buffer(stored.size() * 4 + 16, '\0');
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(stored.data());
    std::size_t inLeft = stored.size();
    while (inLeft > 0) {
        char* next = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = ::iconv(handle, &in, &inLeft, &next, &outLeft);
        const int reason = errno;
        out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
        if (result != static_cast<std::size_t>(-1) || reason == E2BIG)
            continue;
        // A byte the code page does not define, or a sequence cut short.
        out += kReplacement;
        ++in;
        --inLeft;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    // Stateful code pages end by returning to their initial state.
    char* next = buffer.data();
    std::size_t outLeft = buffer.size();
    ::iconv(handle, nullptr, nullptr, &next, &outLeft);
    out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
    return out;
}

std::string NameDecoder::line(std::string_view stored) const {
    return escapeControls(text(stored));
}

std::string escapeControls(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = decodeUtf8(utf8, i, codePoint);
        if (length == 0) {
            // Not UTF-8 after all: the byte itself is shown.
            codePoint = static_cast<std::uint8_t>(utf8[i]);
            length = 1;
        } else if (!isControl(codePoint)) {
            out.append(utf8.substr(i, length));
            i += length;
            continue;
        }
        out += "\\x";
        out += kHex[(codePoint >> 4) & 0xF];
        out += kHex[codePoint & 0xF];
        i += length;
    }
    return out;
}

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = decodeUtf8(utf8, i, codePoint);
        i += length == 0 ? 1 : length;
        if (length == 0)
            width += 1;
        else if (isWide(codePoint))
            width += 2;
        else if (!isCombining(codePoint))
            width += 1;
    }
    return width;
}

} // namespace pixmend
