// The part of iconv the core uses, for Windows, whose C library has none:
// conversions between the code pages Windows knows, through UTF-16, with
// iconv's own answers (EILSEQ at a byte the code page does not define,
// EINVAL at a sequence cut short, E2BIG when the output is full). On the
// include path of the Windows build only; base/iconv_win32.cpp holds it.
#pragma once

#include <cstddef>

typedef void* iconv_t;

extern "C" {
iconv_t iconv_open(const char* to, const char* from);
std::size_t iconv(iconv_t handle, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
int iconv_close(iconv_t handle);
}
