// A BMP file read into a bitmap as unDump reads it. Whatever reads is
// written as Dump writes it and as the DXG payload, both read back and
// written again unchanged, then converted as Compress converts it.
#include "base/errors.h"
#include "dib/dib.h"
#include "fuzz_support.h"
#include "imagelist/bitmap.h"

using namespace pixmend;

namespace {

std::vector<std::uint8_t> dumped(const Bitmap& bitmap) {
    MemoryStream out;
    bitmap.saveToStream(out);
    return out.takeBytes();
}

std::vector<std::uint8_t> payload(const Bitmap& bitmap) {
    MemoryStream out;
    bitmap.writeData(out);
    return out.takeBytes();
}

// Every input that reads is written twice, read back twice, converted and
// compressed, so pictures are kept small: the budget's own edge is still
// reached, by inputs a few bytes long, and the fuzzer tries eight times as
// many inputs a second as with the shared budget.
constexpr std::uint64_t kBmpPixelBudget = std::uint64_t{1} << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::startModules();
    const PixelBudgetScope budget(kBmpPixelBudget);
    Bitmap bitmap;
    try {
        BytesStream in(fuzz::bytesOf(data, size));
        bitmap.loadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }

    const std::vector<std::uint8_t> file = dumped(bitmap);
    Bitmap fromFile;
    BytesStream fileIn(fuzz::bytesOf(file));
    fromFile.loadFromStream(fileIn);
    PIXMEND_FUZZ_CHECK(dumped(fromFile) == file);

    const std::vector<std::uint8_t> data1 = payload(bitmap);
    Bitmap fromPayload;
    BytesStream payloadIn(fuzz::bytesOf(data1));
    fromPayload.readData(payloadIn);
    PIXMEND_FUZZ_CHECK(payload(fromPayload) == data1);
    PIXMEND_FUZZ_CHECK(fromPayload.width() == bitmap.width());
    PIXMEND_FUZZ_CHECK(fromPayload.height() == bitmap.height());

    try {
        Dib dib;
        dib.assign(&bitmap);
        dib.compress();
        MemoryStream out;
        dib.writeData(out);
    } catch (const Exception&) {
    }
    return 0;
}
