// DIB payloads: whatever reads is written, read back and written again
// unchanged; compressing it keeps its size and depth.
#include "base/errors.h"
#include "dib/dib.h"
#include "fuzz_support.h"

using namespace pixmend;

namespace {

std::vector<std::uint8_t> payload(const Dib& dib) {
    MemoryStream out;
    dib.writeData(out);
    return out.takeBytes();
}

} // namespace

// From the first read on, nothing is caught: an exception from readData on the written bytes, or
// from compress, escapes and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::startModules();
    const PixelBudgetScope budget(fuzz::kFuzzPixelBudget);
    Dib dib;
    try {
        BytesStream in(fuzz::bytesOf(data, size));
        dib.readData(in);
    } catch (const Exception&) {
        return 0;
    }
    // The second write is compared with the first, not with the input, so only the written form
    // has to be stable.
    const std::vector<std::uint8_t> written = payload(dib);
    Dib back;
    BytesStream in(fuzz::bytesOf(written));
    back.readData(in);
    PIXMEND_FUZZ_CHECK(payload(back) == written);

    // Only size and depth are checked after compress, not the pixels.
    Dib compressed;
    compressed.assign(&dib);
    compressed.compress();
    PIXMEND_FUZZ_CHECK(compressed.width() == dib.width());
    PIXMEND_FUZZ_CHECK(compressed.height() == dib.height());
    PIXMEND_FUZZ_CHECK(compressed.bitCount() == dib.bitCount());
    return 0;
}
