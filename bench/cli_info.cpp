// What pixmend-cli's info answers on a DXG of 4,000 pictures: the load it
// needs, then the table and the JSON document. info reads what the pictures
// hold; it decodes no pixels. Beside them, finding the code page of 4,000
// names, which every load does.
#include "app/commands/info_report.h"
#include "base/name_text.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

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
            item.set(&PictureSettings::patternWidth, 32);
            item.set(&PictureSettings::patternHeight, 32);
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
        pictures.loadFromFile(path, pictureKinds());
        benchmark::DoNotOptimize(pictures.count());
    }
}

void BM_LoadAndInfoTable(benchmark::State& state) {
    const std::string& path = manyPictures().path;
    const NameDecoder names(kWindows1252CodePage);
    for (auto _ : state) {
        PictureCollection pictures;
        pictures.loadFromFile(path, pictureKinds());
        benchmark::DoNotOptimize(infoTable(pictures, names));
    }
}

void BM_LoadAndInfoJson(benchmark::State& state) {
    const std::string& path = manyPictures().path;
    const NameDecoder names(kWindows1252CodePage);
    for (auto _ : state) {
        PictureCollection pictures;
        pictures.loadFromFile(path, pictureKinds());
        benchmark::DoNotOptimize(infoJson(path, pictures, names));
    }
}

// 4,000 names of each kind the finding tells apart. Shift-JIS costs most: the
// UTF-8 check fails on the first name, then every name is read as Shift-JIS.
void BM_FindNamesCodePage(benchmark::State& state) {
    const char* const stems[] = {"sprite ",
                                 "\xE3\x82\xB9\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x88 ",
                                 "\x83\x58\x83\x76\x83\x89\x83\x43\x83\x67 ", "sprite \xE9t\xE9 "};
    std::vector<std::string> names;
    for (int i = 0; i < kPictures; ++i)
        names.push_back(stems[state.range(0)] + std::to_string(i));
    std::size_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(detectCodePage(names));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(detectCodePage(names));
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndInfoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndInfoJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNamesCodePage)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
