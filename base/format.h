// printf-style formatting into std::string, for the messages whose texts are
// given with %s and %d placeholders.
#pragma once

#include <string>

namespace pixmend {

std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace pixmend
