// What a user can do about a file that cannot be loaded: a sentence naming
// the picture at fault and what is wrong with it in plain words, shown with
// the file's name under the error's own message.
#pragma once

#include "imagelist/picture_collection.h"

#include <string>

namespace pixmend {

// For the message of a failed load, with what that load had read into
// partlyRead when it stopped. For example:
// picture 3 ("door"): its picture data is cut short
std::string loadAdvice(const PictureCollection& partlyRead, const std::string& message);

} // namespace pixmend
