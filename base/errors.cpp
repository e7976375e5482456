/*
 * The reason line prefers the advice, then the system's text for the errno value.
 */
#include "base/errors.h"

#include <cstring>

namespace pixmend {

std::string Exception::reasonLine() const {
    if (!advice_.empty())
        return fileName_.empty() ? advice_ : fileName_ + ": " + advice_;
    if (systemError_ != 0)
        return fileName_ + ": " + std::strerror(systemError_);
    return {};
}

} // namespace pixmend
