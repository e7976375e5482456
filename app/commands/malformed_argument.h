// An argument that cannot be right whatever the image list holds: found
// before a command runs, from the argument's words alone. The command line
// reports it as a usage error; the other faces as the command's error.
#pragma once

#include <stdexcept>

namespace pixmend {

class MalformedArgument : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

} // namespace pixmend
