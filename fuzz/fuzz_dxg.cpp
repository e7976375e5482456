// A whole DXG file through the path Load takes. Whatever loads is saved to
// memory, loaded again and saved again: the two saves must be equal.
#include "base/errors.h"
#include "dib/picture_kinds.h"
#include "fuzz_support.h"
#include "imagelist/picture_collection.h"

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
    ImageList again;
    BytesStream in(fuzz::bytesOf(first));
    again.items().loadFromStream(in, pictureKinds());
    PIXMEND_FUZZ_CHECK(again.items().count() == list.items().count());
    PIXMEND_FUZZ_CHECK(saved(again.items()) == first);
    return 0;
}
