// Names as people read them. Names are stored as the bytes a file holds;
// files made on other systems hold them in that system's code page. The
// names of one list are read in one code page, found from the names unless
// chosen; shown, they become UTF-8 text, and text typed for a name is stored
// in that code page. Stored bytes never change by reading.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// The code page choice that finds the code page from the names themselves.
inline constexpr const char* kAutoCodePage = "auto";
// The code pages the finding chooses from, by the names they show as.
inline constexpr const char* kUtf8CodePage = "UTF-8";
inline constexpr const char* kShiftJisCodePage = "Shift-JIS";
inline constexpr const char* kWindows1252CodePage = "windows-1252";
// The code page of a list before any file is loaded.
inline constexpr const char* kDefaultCodePage = kUtf8CodePage;

bool isValidUtf8(std::string_view text);

// The code page a list's names are read in: UTF-8 when every name is valid
// UTF-8; else Shift-JIS when every name reads as Shift-JIS and at least one
// holds a double-byte character; else windows-1252.
std::string detectCodePage(const std::vector<std::string>& names);

// The name a code page is shown by: the three above in their own spelling
// (so "sjis", "cp932" and "shift_jis" are all Shift-JIS), any other as given.
std::string codePageDisplayName(const std::string& codePage);

// Reads stored names as text, and stores text as names, in one code page
// that may change while it is in use; one decoder may serve several threads.
class NameDecoder {
  public:
    // codePage is any name the system's iconv knows ("windows-1252",
    // "shift_jis", "cp1250", ...). An unknown one fails with
    // std::invalid_argument.
    explicit NameDecoder(const std::string& codePage = kDefaultCodePage);
    ~NameDecoder();
    NameDecoder(const NameDecoder&) = delete;
    NameDecoder& operator=(const NameDecoder&) = delete;

    static bool knows(const std::string& codePage);
    // Its display name (see codePageDisplayName).
    std::string codePage() const;
    // Reads and stores in another code page from now on; an unknown one
    // fails with std::invalid_argument and keeps the one in use.
    void setCodePage(const std::string& codePage);

    // The stored name as UTF-8 text, read in the code page, with U+FFFD for
    // each byte the code page does not define.
    std::string text(std::string_view stored) const;
    // The same for output that is read line by line: control characters
    // (C0, DEL, C1) become \xNN, so the name stays on one line.
    std::string line(std::string_view stored) const;
    // A log or error line that holds a name among text of our own (paths,
    // words): kept as it is when it is valid UTF-8, else read in the code
    // page.
    std::string logText(std::string_view stored) const;
    // The same with control characters as line() shows them.
    std::string logLine(std::string_view stored) const;
    // The bytes that store the UTF-8 text as a name in the code page. A
    // character the code page cannot hold fails with EConvertError naming
    // it; bytes that are not UTF-8 are taken as stored bytes already.
    std::string stored(std::string_view text) const;

  private:
    struct Converter;
    mutable std::mutex mutex_;
    std::unique_ptr<Converter> converter_;
};

// Control characters of UTF-8 text written as \xNN (the code point's value).
std::string escapeControls(std::string_view utf8);

// How many terminal columns UTF-8 text takes: wide East Asian characters
// count two, combining marks none.
std::size_t displayWidth(std::string_view utf8);

} // namespace pixmend
