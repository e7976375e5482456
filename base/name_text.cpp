/*
 * Converts file names between the bytes an archive stores, in some code page, and UTF-8 text,
 * using iconv, and guesses which code page a set of stored names uses. A NameDecoder keeps one
 * Converter, holding both iconv directions and the name shown to people; setCodePage builds a new
 * one and swaps it in under the mutex, and every conversion reads it under that mutex. Decoding
 * replaces bytes the code page refuses, while storing throws on the first character it cannot
 * hold. escapeControls and displayWidth work on the decoded UTF-8, for printing names on a
 * terminal.
 */
#include "base/name_text.h"

#include "base/errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <utility>

namespace pixmend {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 sequence starting at text[i] and its code point, or
// 0 when no valid sequence starts there (overlong forms, surrogates and values
// past U+10FFFF are not valid).
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& codePoint) {
    // Reads relative to i; the caller keeps i < text.size(), and continuation bytes are read only
    // after the length check below.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length;
    std::uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // For example C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | (0xA9 & 0x3F) = 0xE9. Lead bytes C0
        // and C1 are left out because they could only give overlong forms.
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    // Safe from underflow because i < text.size(); a sequence cut off by the end of text is
    // invalid.
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below the 0x800 minimum, so it is refused as overlong; ED A0 80
    // decodes to 0xD800, a surrogate.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(std::uint32_t codePoint) {
    // C0 controls, DEL and the C1 controls U+0080 to U+009F.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

bool isWide(std::uint32_t c) {
    // Code points in these ranges are counted as two terminal columns by displayWidth.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

bool isCombining(std::uint32_t c) {
    // Code points in these ranges are counted as taking no column of their own.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

} // namespace

bool isValidUtf8(std::string_view text) {
    std::uint32_t codePoint = 0;
    // An empty string counts as valid.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

namespace {

// What iconv_open answers when it fails.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

// One iconv conversion, closed with its owner.
class IconvHandle {
  public:
    IconvHandle() = default;
    // On failure iconv_open returns kNoHandle and sets errno, which callers read right after
    // construction.
    IconvHandle(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
    ~IconvHandle() {
        if (handle_ != kNoHandle)
            ::iconv_close(handle_);
    }
    IconvHandle(IconvHandle&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    IconvHandle& operator=(IconvHandle&& other) noexcept {
        // Swapping hands the old handle to other, whose destructor closes it.
        std::swap(handle_, other.handle_);
        return *this;
    }
    bool isOpen() const { return handle_ != kNoHandle; }
    iconv_t get() const { return handle_; }

  private:
    iconv_t handle_ = kNoHandle;
};

std::string lowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// How a code page's name reads to iconv and to people. Shift-JIS is read as
// Windows reads it (CP932): 0x5C is a backslash, not a yen sign, and the
// vendor characters decode.
struct CodePageNames {
    std::string iconv;
    std::string display;
};

CodePageNames codePageNames(const std::string& codePage) {
    const std::string lower = lowerAscii(codePage);
    for (const char* alias : {"utf-8", "utf8"})
        if (lower == alias)
            return {"UTF-8", kUtf8CodePage};
    for (const char* alias : {"shift-jis", "shift_jis", "shiftjis", "sjis", "cp932", "ms932",
                              "windows-31j", "ms_kanji"})
        if (lower == alias)
            return {"CP932", kShiftJisCodePage};
    for (const char* alias : {"windows-1252", "cp1252", "ms-ansi"})
        if (lower == alias)
            return {"WINDOWS-1252", kWindows1252CodePage};
    return {codePage, codePage};
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converts all of input; a sequence the conversion cannot take is passed to
// refused, which appends what stands for it and answers how many input bytes
// to skip (0 stops the conversion and answers false).
template <typename Refused>
bool convert(iconv_t handle, std::string_view input, std::string& out, Refused refused) {
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // Four bytes of output per input byte cover every single- and
    // double-byte code page; a larger need goes round again.
    std::string buffer(input.size() * 4 + 16, '\0');
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    // Each pass converts until the buffer fills (E2BIG: the output so far is kept and a fresh pass
    // starts) or a byte is refused.
    while (inLeft > 0) {
        char* next = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = ::iconv(handle, &in, &inLeft, &next, &outLeft);
        // Saved before append, which may allocate and change errno.
        const int reason = errno;
        out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
        // A result other than -1 means all input was taken, so inLeft is 0 and the loop ends.
        if (result != static_cast<std::size_t>(-1) || reason == E2BIG)
            continue;
        // A byte the code page does not define, or a sequence cut short.
        const std::size_t skip = std::min(refused(std::string_view(in, inLeft), out), inLeft);
        // What was converted before the refused bytes stays in out.
        if (skip == 0)
            return false;
        in += skip;
        inLeft -= skip;
        ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    // Stateful code pages end by returning to their initial state.
    char* next = buffer.data();
    std::size_t outLeft = buffer.size();
    ::iconv(handle, nullptr, nullptr, &next, &outLeft);
    out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
    return true;
}

// True when every byte of every name reads as Shift-JIS, and one of them
// starts a double-byte character.
bool readsAsShiftJis(const std::vector<std::string>& names) {
    // Any byte CP932 refuses makes the callback answer 0, so convert fails and the names are not
    // Shift-JIS.
    const IconvHandle handle("UTF-8", "CP932");
    if (!handle.isOpen())
        return false;
    bool doubleByte = false;
    std::string out;
    for (const std::string& name : names) {
        out.clear();
        if (!convert(handle.get(), name, out,
                     [](std::string_view, std::string&) { return std::size_t{0}; }))
            return false;
        // Counts lead bytes in 0x81–0x9F and 0xE0–0xFC and skips their trail byte; names of ASCII
        // and single bytes 0xA1–0xDF alone leave doubleByte false, so Windows-1252 is chosen.
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto lead = static_cast<std::uint8_t>(name[i]);
            if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) {
                doubleByte = true;
                ++i;
            }
        }
    }
    return doubleByte;
}

} // namespace

std::string detectCodePage(const std::vector<std::string>& names) {
    // Checked first: an empty list or names all in ASCII pass here and give UTF-8.
    if (std::all_of(names.begin(), names.end(),
                    [](const std::string& name) { return isValidUtf8(name); }))
        return kUtf8CodePage;
    if (readsAsShiftJis(names))
        return kShiftJisCodePage;
    // The fallback whenever neither test holds.
    return kWindows1252CodePage;
}

std::string codePageDisplayName(const std::string& codePage) {
    return codePageNames(codePage).display;
}

struct NameDecoder::Converter {
    std::string displayName;
    bool utf8 = false;
    IconvHandle toText;
    IconvHandle toStored;
};

NameDecoder::NameDecoder(const std::string& codePage) {
    setCodePage(codePage);
}

NameDecoder::~NameDecoder() = default;

void NameDecoder::setCodePage(const std::string& codePage) {
    // Aliases match without regard to case; any other name goes to iconv and to messages as given.
    const CodePageNames names = codePageNames(codePage);
    auto converter = std::make_unique<Converter>();
    converter->displayName = names.display;
    converter->utf8 = names.display == kUtf8CodePage;
    converter->toText = IconvHandle("UTF-8", names.iconv.c_str());
    // The converter is built fully before the lock is taken, so a throw here or below leaves the
    // previous code page in force.
    if (!converter->toText.isOpen()) {
        // Kept before strerror and string building can change errno; EINVAL means iconv does not
        // know the code page.
        const int reason = errno;
        throw std::invalid_argument(reason == EINVAL ? "unknown code page: " + codePage
                                                     : "cannot convert names from " + codePage +
                                                           ": " + std::strerror(reason));
    }
    converter->toStored = IconvHandle(names.iconv.c_str(), "UTF-8");
    if (!converter->toStored.isOpen())
        throw std::invalid_argument("cannot store names in " + codePage + ": " +
                                    std::strerror(errno));
    const std::lock_guard lock(mutex_);
    converter_ = std::move(converter);
}

bool NameDecoder::knows(const std::string& codePage) {
    // Only the direction into UTF-8 is tried; setCodePage can still throw when the reverse is
    // refused.
    const IconvHandle handle("UTF-8", codePageNames(codePage).iconv.c_str());
    return handle.isOpen();
}

std::string NameDecoder::codePage() const {
    const std::lock_guard lock(mutex_);
    // Never null: the constructor's setCodePage either sets it or throws.
    return converter_->displayName;
}

std::string NameDecoder::text(std::string_view stored) const {
    // ASCII bytes are returned unchanged without taking the lock.
    if (isAscii(stored))
        return std::string(stored);
    const std::lock_guard lock(mutex_);
    if (converter_->utf8 && isValidUtf8(stored))
        return std::string(stored);
    std::string out;
    // Each refused byte becomes one U+FFFD and conversion goes on at the next byte, so this never
    // fails as a whole.
    convert(converter_->toText.get(), stored, out, [](std::string_view, std::string& text) {
        text += kReplacement;
        return std::size_t{1};
    });
    return out;
}

std::string NameDecoder::line(std::string_view stored) const {
    return escapeControls(text(stored));
}

std::string NameDecoder::logText(std::string_view stored) const {
    // Bytes that are already valid UTF-8 are logged as stored, whatever the code page, so the log
    // shows them exactly.
    return isValidUtf8(stored) ? std::string(stored) : text(stored);
}

std::string NameDecoder::logLine(std::string_view stored) const {
    return escapeControls(logText(stored));
}

std::string NameDecoder::stored(std::string_view text) const {
    // Text that is not valid UTF-8 is passed through as bytes already in stored form.
    if (isAscii(text) || !isValidUtf8(text))
        return std::string(text);
    const std::lock_guard lock(mutex_);
    if (converter_->utf8)
        return std::string(text);
    std::string out;
    std::string refused;
    // Records the first character the code page lacks, one whole UTF-8 sequence (at least one
    // byte), and answers 0 so convert stops there.
    convert(converter_->toStored.get(), text, out, [&refused](std::string_view rest, std::string&) {
        std::uint32_t codePoint = 0;
        refused =
            std::string(rest.substr(0, std::max<std::size_t>(decodeUtf8(rest, 0, codePoint), 1)));
        return std::size_t{0};
    });
    if (!refused.empty())
        throw EConvertError(refused + " cannot be stored in " + converter_->displayName +
                            "; choose a name encoding that has it");
    return out;
}

std::string escapeControls(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    std::uint32_t codePoint = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Controls and bytes that start no valid sequence become \xHH; every other character is
        // copied whole.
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
        // Only values up to 0x9F reach here, so two hex digits hold them: a tab gives \x09, U+0085
        // gives \x85.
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
        // An invalid byte advances by one and counts one column, so the loop always moves forward.
        i += length == 0 ? 1 : length;
        // For example "a漢" gives 1 + 2 = 3; controls count one column, combining marks none.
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
