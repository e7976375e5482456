// What pixmend-cli's info answers on a DXG of 4,000 pictures: the load it
// needs, then the table and the JSON document. info reads what the pictures
// hold; it decodes no pixels.
#include "app/commands/info_report.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using namespace pixmend;

constexpr int kPictures = 4000;

// 4,000 pictures of 64 x 64 at 8 bits: half held as bitmaps the way
// image-list editors store them, half as the RLE8-compressed DIBs Compress
// leaves. Names in Windows-1252, so every one is decoded.
struct ManyPictures {
    ManyPictures() {
        path = "/tmp/pixmend-bench-info-" + std::to_string(::getpid()) + ".dxg";
        Dib dib;
        dib.resize(64, 64, 8);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                dib.setPixel(x, y, static_cast<std::uint32_t>((x / 8 + y / 8) % 4));
        Dib compressed;
        compressed.assign(&dib);
        compressed.compress();
        MemoryStream file;
        dib.saveToStream(file);
        file.setPosition(0);
        Bitmap bitmap;
        bitmap.loadFromStream(file);
        PictureCollection pictures;
        for (int i = 0; i < kPictures; ++i) {
            PictureItem& item = pictures.addItem();
            item.setName("sprite \xE9t\xE9 " + std::to_string(i));
            item.setPatternWidth(32);
            item.setPatternHeight(32);
            item.picture().setGraphic(i % 2 == 0 ? static_cast<const Graphic*>(&bitmap)
                                                 : &compressed);
        }
        pictures.saveToFile(path);
    }
    ~ManyPictures() { std::remove(path.c_str()); }
    std::string path;
};

const ManyPictures& manyPictures() {
    static const ManyPictures file;
    return file;
}

void BM_Load(benchmark::State& state) {
    const std::string& path = manyPictures().path;
    for (auto _ : state) {
        PictureCollection pictures;
        pictures.loadFromFile(path);
        benchmark::DoNotOptimize(pictures.count());
    }
}

void BM_LoadAndInfoTable(benchmark::State& state) {
    const std::string& path = manyPictures().path;
    const NameDecoder names;
    for (auto _ : state) {
        PictureCollection pictures;
        pictures.loadFromFile(path);
        benchmark::DoNotOptimize(infoTable(pictures, names));
    }
}

void BM_LoadAndInfoJson(benchmark::State& state) {
    const std::string& path = manyPictures().path;
    const NameDecoder names;
    for (auto _ : state) {
        PictureCollection pictures;
        pictures.loadFromFile(path);
        benchmark::DoNotOptimize(infoJson(path, pictures, names));
    }
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndInfoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndInfoJson)->Unit(benchmark::kMillisecond);

} // namespace
