// The in-process rows of the peer comparison (bench/peers.sh): decoding the
// RLE8 and RLE4 BMP files peer_make_inputs wrote, from memory, through our
// bitmap kind and (when built with the window) through Qt's QImage; and
// encoding the sprite's pixels as RLE8 beside a memcpy of them.
//
// Throughput counts the decoded pixel bytes as a BMP holds them (stride x
// height), or for the photo-like RLE8 row the bytes of the file; each figure
// is the median of several timed runs, in CPU time of the timing thread. One
// line a row:
//   ROW <tab> pixmend MB/s <tab> peer name <tab> peer MB/s
//
//   peer_decode FOLDER
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "base/rle_codec.h"
#include "base/stream.h"
#include "imagelist/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef PIXMEND_PEER_QT
#include <QImage>
#endif

namespace {

using namespace pixmend;

// CPU seconds of this thread (page faults included), so that other work on
// a shared machine does not count.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Median seconds of one call, over at least five runs and half a second.
double medianSeconds(const std::function<void()>& work) {
    std::vector<double> runs;
    const double start = threadSeconds();
    while (runs.size() < 5 || (threadSeconds() - start < 0.5 && runs.size() < 200)) {
        const double before = threadSeconds();
        work();
        runs.push_back(threadSeconds() - before);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

double megabytesPerSecond(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / seconds / 1e6;
}

std::size_t pixelBytes(const DibView& view) {
    const auto stride = static_cast<std::size_t>((view.width * view.bitCount + 31) / 32 * 4);
    return stride * static_cast<std::size_t>(std::abs(view.height));
}

// Throughput in MB/s of the decoded pixels, or with perInput of the file.
void decodeRow(const char* row, const std::string& fileName, bool perInput = false) {
    const SharedBytes file = readWholeFile(fileName);
    std::size_t bytes = 0;
    const double ours = medianSeconds([&] {
        BytesStream stream(file);
        Bitmap bitmap;
        bitmap.loadFromStream(stream);
        const DibView view = bitmap.pixelView();
        if (view.bits == nullptr)
            throw std::runtime_error(fileName + ": no pixels");
        bytes = pixelBytes(view);
    });
    if (perInput)
        bytes = file.size();
    std::printf("%s\t%.0f", row, megabytesPerSecond(bytes, ours));
#ifdef PIXMEND_PEER_QT
    const double qt = medianSeconds([&] {
        QImage image;
        if (!image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP") ||
            image.isNull())
            throw std::runtime_error(fileName + ": Qt cannot read it");
    });
    std::printf("\tQt QImage\t%.0f\n", megabytesPerSecond(bytes, qt));
#else
    std::printf("\tQt QImage (window not built)\t-\n");
#endif
}

void encodeRow(const std::string& fileName) {
    const SharedBytes file = readWholeFile(fileName);
    BytesStream stream(file);
    Bitmap bitmap;
    bitmap.loadFromStream(stream);
    const DibView view = bitmap.pixelView();
    const std::size_t bytes = pixelBytes(view);
    const auto stride = static_cast<std::size_t>((view.width + 3) / 4 * 4);
    std::vector<std::uint8_t> copy(bytes);
    const double ours = medianSeconds([&] {
        const auto coded = encodeRle8(view.bits, view.width, std::abs(view.height), stride);
        if (coded.empty())
            throw std::runtime_error("nothing encoded");
    });
    const double memcpyTime = medianSeconds([&] {
        std::memcpy(copy.data(), view.bits, bytes);
        // Keep the copy from being optimised away.
        if (copy[bytes / 2] != view.bits[bytes / 2])
            throw std::runtime_error("copy differs");
    });
    std::printf("encode-rle8\t%.0f\tmemcpy\t%.0f\n", megabytesPerSecond(bytes, ours),
                megabytesPerSecond(bytes, memcpyTime));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: peer_decode FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The heap as the two programs set it up.
    tuneHeapForLargeBlocks();
    try {
        ModuleLifetime modules;
        decodeRow("decode-rle8", folder + "/sprite8.bmp");
        decodeRow("decode-rle4", folder + "/photo4.bmp");
        encodeRow(folder + "/sprite8.bmp");
        // Made by ImageMagick, when bench/peers.sh could make it.
        if (std::FILE* photo = std::fopen((folder + "/photo/pic.0000.bmp").c_str(), "rb")) {
            std::fclose(photo);
            decodeRow("decode-rle8-photo", folder + "/photo/pic.0000.bmp", true);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "peer_decode: %s\n", error.what());
        return 1;
    }
}
