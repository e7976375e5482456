// The code pages every face offers for the pictures' names, besides "auto":
// the window's menu and the page's list are made from these, each only when
// this build's iconv knows it.
#pragma once

#include "base/name_text.h"

#include <string>
#include <vector>

namespace pixmend {

// The ones offered first.
inline constexpr const char* kMainCodePages[] = {kUtf8CodePage, kShiftJisCodePage,
                                                 kWindows1252CodePage};

// Code pages of other languages' game makers.
inline constexpr const char* kOtherCodePages[] = {
    "EUC-JP", "GBK",    "GB18030", "BIG5",       "CP949",      "EUC-KR",      "cp1250", "cp1251",
    "cp1253", "cp1254", "cp1255",  "cp1256",     "cp1257",     "cp1258",      "cp874",  "cp437",
    "cp850",  "cp866",  "KOI8-R",  "ISO-8859-1", "ISO-8859-2", "ISO-8859-15",
};

// The main ones, then the others, that iconv knows.
inline std::vector<std::string> offeredCodePages() {
    std::vector<std::string> known;
    for (const char* codePage : kMainCodePages)
        if (NameDecoder::knows(codePage))
            known.emplace_back(codePage);
    for (const char* codePage : kOtherCodePages)
        if (NameDecoder::knows(codePage))
            known.emplace_back(codePage);
    return known;
}

} // namespace pixmend
