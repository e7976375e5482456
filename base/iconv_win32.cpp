/*
 * Provides iconv_open, iconv and iconv_close on top of Windows code pages. iconv_open turns both
 * encoding names into code pages and keeps them in a heap Conversion that the handle points to
 * until iconv_close deletes it. iconv converts one character at a time, decoding it to UTF-16 with
 * MultiByteToWideChar and encoding that with WideCharToMultiByte, and stops at the first character
 * that is invalid, incomplete, unmappable or too long for the output.
 */
#include "base/platform_win32.h"

// base/win32/iconv.h, first on the Windows build's include path.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

struct Conversion {
    UINT from = 0;
    UINT to = 0;
};

std::string upper(const char* name) {
    std::string text(name);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The Windows code page a name stands for; 0 when Windows knows none.
UINT codePageNamed(const char* given) {
    // Names are matched without regard to case: "utf-8" and "Utf8" both find their entries.
    const std::string name = upper(given);
    struct Alias {
        const char* name;
        UINT page;
    };
    static const Alias kAliases[] = {
        {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},   {"SHIFT_JIS", 932},   {"SHIFT-JIS", 932},
        {"SJIS", 932},      {"MS_KANJI", 932},   {"WINDOWS-31J", 932}, {"MS932", 932},
        {"EUC-JP", 20932},  {"GBK", 936},        {"GB2312", 936},      {"BIG5", 950},
        {"EUC-KR", 949},    {"UHC", 949},        {"KOI8-R", 20866},    {"KOI8-U", 21866},
        {"ASCII", 20127},   {"US-ASCII", 20127}, {"MS-ANSI", 1252},    {"LATIN1", 28591},
    };
    for (const Alias& alias : kAliases)
        if (name == alias.name)
            return alias.page;
    std::string digits;
    // The prefixes are tried in order and a later match replaces an earlier one; "CP1252" leaves
    // digits "1252".
    for (const char* prefix : {"WINDOWS-", "CP", "IBM", "MS"})
        if (name.rfind(prefix, 0) == 0)
            digits = name.substr(std::char_traits<char>::length(prefix));
    if (name.rfind("ISO-8859-", 0) == 0 || name.rfind("ISO8859-", 0) == 0) {
        // The number after "8859-" is added to 28590: "iso-8859-5" gives 28595, and an empty or
        // non-digit rest gives 0.
        const std::string part = name.substr(name.find("8859-") + 5);
        if (!part.empty() && std::all_of(part.begin(), part.end(), ::isdigit))
            return 28590 + static_cast<UINT>(std::atoi(part.c_str()));
        return 0;
    }
    // At most five digits, so atoi cannot overflow; GetCPInfo then checks that Windows knows such
    // a page.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return 0;
    const auto page = static_cast<UINT>(std::atoi(digits.c_str()));
    CPINFO info{};
    return ::GetCPInfo(page, &info) != 0 ? page : 0;
}

// The length of the character starting at in, by the rules of page; 0 when
// the first byte cannot start one.
std::size_t characterLength(UINT page, const unsigned char* in) {
    // UTF-8 lead bytes by the standard: 0x80 to 0xC1 and 0xF5 to 0xFF never start a character, so
    // they give 0 and iconv reports EILSEQ.
    if (page == CP_UTF8) {
        if (in[0] < 0x80)
            return 1;
        if (in[0] >= 0xC2 && in[0] <= 0xDF)
            return 2;
        if (in[0] >= 0xE0 && in[0] <= 0xEF)
            return 3;
        if (in[0] >= 0xF0 && in[0] <= 0xF4)
            return 4;
        return 0;
    }
    // In other pages a DBCS lead byte starts a two-byte character and every other byte stands
    // alone.
    return ::IsDBCSLeadByteEx(page, in[0]) != 0 ? 2 : 1;
}

} // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
    const UINT toPage = codePageNamed(to);
    const UINT fromPage = codePageNamed(from);
    if (toPage == 0 || fromPage == 0) {
        errno = EINVAL;
        // (iconv_t)-1 with errno EINVAL is how iconv_open reports a pair of encodings it cannot
        // convert.
        return reinterpret_cast<iconv_t>(-1);
    }
    return new Conversion{fromPage, toPage};
}

int iconv_close(iconv_t handle) {
    delete static_cast<Conversion*>(handle);
    return 0;
}

std::size_t iconv(iconv_t handle, char** in, std::size_t* inLeft, char** out,
                  std::size_t* outLeft) {
    if (in == nullptr || *in == nullptr || inLeft == nullptr)
        return 0; // no shift state to reset or end
    const Conversion& conversion = *static_cast<Conversion*>(handle);
    while (*inLeft > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(*in);
        const std::size_t length = characterLength(conversion.from, bytes);
        if (length == 0) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        // A character cut off by the end of the input gives EINVAL with *in left at its first
        // byte, so the caller can add more input and call again.
        if (length > *inLeft) {
            errno = EINVAL;
            return static_cast<std::size_t>(-1);
        }
        // Two UTF-16 units hold any single character, including a four-byte UTF-8 one that needs a
        // surrogate pair.
        wchar_t wide[2];
        const int units = ::MultiByteToWideChar(conversion.from, MB_ERR_INVALID_CHARS, *in,
                                                static_cast<int>(length), wide, 2);
        if (units <= 0) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        char encoded[8];
        BOOL unmapped = FALSE;
        const bool utf8 = conversion.to == CP_UTF8;
        // For UTF-8 the used-default pointer must be null, so only other targets learn of unmapped
        // characters; WC_NO_BEST_FIT_CHARS keeps a lookalike from standing in silently.
        const int written = ::WideCharToMultiByte(
            conversion.to, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, units, encoded,
            sizeof encoded, nullptr, utf8 ? nullptr : &unmapped);
        if (written <= 0 || unmapped) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        if (static_cast<std::size_t>(written) > *outLeft) {
            errno = E2BIG;
            return static_cast<std::size_t>(-1);
        }
        // Pointers and counts move only after a character is fully written, so after any error
        // they point at the character that failed.
        std::copy(encoded, encoded + written, *out);
        *out += written;
        *outLeft -= static_cast<std::size_t>(written);
        *in += length;
        *inLeft -= length;
    }
    // Zero irreversible conversions: a character that cannot be converted exactly stops with an
    // error instead.
    return 0;
}

} // extern "C"
