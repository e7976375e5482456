// What a user can do about a file that cannot be loaded: a line naming the
// file, the picture at fault and what is wrong with it in plain words, shown
// under the error's own message.
#pragma once

#include "imagelist/picture_collection.h"

#include <string>

namespace pixmend {

// For the message of a failed load of fileName, with what that load had read
// into partlyRead when it stopped. For example:
// FILE: picture 3 ("door"): its picture data is cut short
std::string loadAdvice(const std::string& fileName, const PictureCollection& partlyRead,
                       const std::string& message);

} // namespace pixmend
