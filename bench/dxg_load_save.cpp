// Loading and saving a large DXG file (a few hundred pictures, well over
// 100 MB of payloads), beside a plain copy of the same bytes and a memcpy.
#include "base/stream.h"
#include "dib/picture_kinds.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture_collection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace pixmend;

constexpr int kPictures = 300;
constexpr std::size_t kPayloadBytes = 400 * 1024;

// An icon file image of the given size: a directory of one 64 x 64 entry,
// then filler standing for the image.
std::vector<std::uint8_t> iconImage(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> image(size);
    const std::uint8_t directory[] = {0, 0, 1, 0, 1, 0, 64, 64, 0, 0, 1, 0, 32, 0};
    std::memcpy(image.data(), directory, sizeof directory);
    for (std::size_t i = sizeof directory; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return image;
}

// The generated collection and its file, made once for all benchmarks.
struct LargeFile {
    LargeFile() {
        const std::string folder = "/tmp/pixmend-bench-" + std::to_string(::getpid());
        path = folder + "-pictures.dxg";
        copyPath = folder + "-copy.dxg";
        savePath = folder + "-saved.dxg";
        for (int i = 0; i < kPictures; ++i) {
            PictureItem& item = collection.addItem();
            item.setName("picture" + std::to_string(i));
            item.set(&PictureSettings::patternWidth, 64);
            item.set(&PictureSettings::patternHeight, 64);
            BytesStream image(SharedBytes(iconImage(kPayloadBytes, static_cast<std::uint8_t>(i))));
            Icon icon;
            icon.loadFromStream(image);
            item.picture().setGraphic(&icon);
        }
        collection.saveToFile(path);
        FileStream file(path, FileStream::Mode::OpenRead);
        size = file.size();
    }
    ~LargeFile() {
        std::remove(path.c_str());
        std::remove(copyPath.c_str());
        std::remove(savePath.c_str());
    }

    PictureCollection collection;
    std::string path, copyPath, savePath;
    std::int64_t size = 0;
};

LargeFile& largeFile() {
    static LargeFile file;
    return file;
}

void BM_DxgLoadFromFile(benchmark::State& state) {
    LargeFile& file = largeFile();
    PictureCollection collection;
    for (auto _ : state) {
        collection.loadFromFile(file.path, pictureKinds());
        benchmark::DoNotOptimize(collection.count());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

void BM_DxgSaveToFile(benchmark::State& state) {
    LargeFile& file = largeFile();
    for (auto _ : state)
        file.collection.saveToFile(file.savePath);
    state.SetBytesProcessed(state.iterations() * file.size);
}

void BM_DxgSaveToMemory(benchmark::State& state) {
    LargeFile& file = largeFile();
    for (auto _ : state) {
        MemoryStream out;
        file.collection.saveToStream(out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

// The floor for a save and a load together: read the file once and write
// it out again, synced as a save is.
void BM_PlainFileCopy(benchmark::State& state) {
    LargeFile& file = largeFile();
    for (auto _ : state) {
        const SharedBytes bytes = readWholeFile(file.path);
        FileStream out(file.copyPath, FileStream::Mode::Create);
        out.writeBuffer(bytes.data(), bytes.size());
        ::fsync(out.handle());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

void BM_Memcpy(benchmark::State& state) {
    LargeFile& file = largeFile();
    const SharedBytes bytes = readWholeFile(file.path);
    std::vector<std::uint8_t> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * file.size);
}

BENCHMARK(BM_DxgLoadFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DxgSaveToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DxgSaveToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
