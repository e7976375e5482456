// A whole DXG file through the path Load takes. Whatever loads is saved to
// memory, loaded again and saved again: the first save must give the file's
// own bytes (its size field set right), and the two saves must be equal.
#include "base/errors.h"
#include "dib/picture_kinds.h"
#include "fuzz_support.h"
#include "imagelist/picture_collection.h"

#include <algorithm>

using namespace pixmend;

namespace {

std::vector<std::uint8_t> saved(PictureCollection& pictures) {
    MemoryStream out;
    pictures.saveToStream(out);
    return out.takeBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::startModules();
    const PixelBudgetScope budget(fuzz::kFuzzPixelBudget);
    ImageList list;
    try {
        BytesStream in(fuzz::bytesOf(data, size));
        list.items().loadFromStream(in, pictureKinds());
    } catch (const Exception&) {
        return 0;
    }
    const std::vector<std::uint8_t> first = saved(list.items());
    const std::size_t sizeField = list.items().storedHeader().size();
    PIXMEND_FUZZ_CHECK(
        first.size() == size && std::equal(first.begin(), first.begin() + sizeField, data) &&
        std::equal(first.begin() + sizeField + 4, first.end(), data + sizeField + 4));
    ImageList again;
    BytesStream in(fuzz::bytesOf(first));
    again.items().loadFromStream(in, pictureKinds());
    PIXMEND_FUZZ_CHECK(again.items().count() == list.items().count());
    PIXMEND_FUZZ_CHECK(saved(again.items()) == first);
    return 0;
}
