// Names as people read them. Names are stored as the bytes a file holds;
// files made on other systems hold them in that system's code page. Shown,
// they become UTF-8 text: valid UTF-8 as it is, anything else decoded from a
// code page. The stored bytes never change.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pixmend {

// The code page names that are not valid UTF-8 are read in unless told
// otherwise.
inline constexpr const char* kDefaultCodePage = "windows-1252";

bool isValidUtf8(std::string_view text);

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
    const std::string& codePage() const { return codePage_; }

    // UTF-8 text: stored as it is when it is valid UTF-8, else decoded from
    // the code page, with U+FFFD for each byte the code page does not define.
    std::string text(std::string_view stored) const;
    // The same for output that is read line by line: control characters
    // (C0, DEL, C1) become \xNN, so the name stays on one line.
    std::string line(std::string_view stored) const;

  private:
    std::string codePage_;
    struct Converter;
    std::unique_ptr<Converter> converter_;
};

// Control characters of UTF-8 text written as \xNN (the code point's value).
std::string escapeControls(std::string_view utf8);

// How many terminal columns UTF-8 text takes: wide East Asian characters
// count two, combining marks none.
std::size_t displayWidth(std::string_view utf8);

} // namespace pixmend
