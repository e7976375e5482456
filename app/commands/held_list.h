// One image list with what the document knows of it besides: what Pack puts
// in place of the list held, and what its undo step keeps of the other.
#pragma once

#include "app/commands/color_reduction.h"
#include "imagelist/picture_collection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pixmend {

struct HeldList {
    std::unique_ptr<ImageList> list = std::make_unique<ImageList>();
    // The colours each picture had when its file was loaded, by item id.
    std::map<int, std::optional<FormerColors>> formerColors;
    std::string documentFile;
    std::optional<std::int64_t> documentSize;
    std::string loadName;
};

} // namespace pixmend
