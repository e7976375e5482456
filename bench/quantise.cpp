// Choosing a 256-colour table for a true-colour picture and mapping every
// pixel to it, beside a plain memcpy of the same pixels. Each run reports the
// mean error per channel (0 to 255) of the result.
//
// The picture is photo-like and made here unless PIXMEND_PHOTO names a
// 24-bit BMP file. PIXMEND_REFERENCES may name paletted BMP files of the same
// picture made by other tools, separated by ':'; their mean error is reported
// by the same measure. bench/quantise_vs_imagemagick.sh runs both with
// ImageMagick's -colors 256.
#include "dib/quantise.h"
#include "app/commands/modules.h"
#include "base/stream.h"
#include "imagelist/bitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pixmend;

void drawTrueColor(Graphic& graphic, Dib& dib) {
    dib.resize(graphic.width(), graphic.height(), 24);
    graphic.draw(dib.canvas(), Rect{0, 0, graphic.width(), graphic.height()});
}

void loadBmp(const std::string& path, Dib& dib) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    MemoryStream stream(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    Bitmap bitmap;
    bitmap.loadFromStream(stream);
    drawTrueColor(bitmap, dib);
}

// Smooth light over a few soft shapes, with sensor-like noise: many colours
// close together, as in a photograph.
void makePhoto(Dib& dib) {
    constexpr int kSide = 512;
    dib.resize(kSide, kSide, 24);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row =
            dib.pixelsForWriting() + std::size_t(kSide - 1 - y) * std::size_t(dib.rowStride());
        for (int x = 0; x < kSide; ++x) {
            const double u = x / double(kSide), v = y / double(kSide);
            const double disc = std::exp(-((u - 0.35) * (u - 0.35) + (v - 0.4) * (v - 0.4)) * 18);
            const double sky = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * v);
            noise = noise * 1664525u + 1013904223u;
            const double grain = double(noise >> 24) / 255.0 * 12 - 6;
            auto channel = [&](double value) {
                return std::uint8_t(std::clamp(value + grain, 0.0, 255.0));
            };
            row[3 * x + 0] = channel(200 * sky * (1 - disc) + 40 * v);      // blue
            row[3 * x + 1] = channel(120 * sky + 90 * disc + 30 * u);       // green
            row[3 * x + 2] = channel(60 + 190 * disc + 50 * (1 - sky) * v); // red
        }
    }
}

const Dib& photo() {
    static const std::unique_ptr<Dib> picture = [] {
        auto dib = std::make_unique<Dib>();
        const char* path = std::getenv("PIXMEND_PHOTO");
        if (path != nullptr && *path != '\0')
            loadBmp(path, *dib);
        else
            makePhoto(*dib);
        return dib;
    }();
    return *picture;
}

double meanError(const DibImage& original, const DibImage& result) {
    double total = 0;
    for (int y = 0; y < original.height(); ++y) {
        const std::uint8_t* a = original.scanLine(y);
        const std::uint8_t* b = result.scanLine(y);
        for (int i = 0; i < 3 * original.width(); ++i)
            total += std::abs(int(a[i]) - int(b[i]));
    }
    return total / (3.0 * original.width() * original.height());
}

std::int64_t pixelBytes() {
    return std::int64_t(photo().width()) * photo().height() * 3;
}

void BM_QuantiseAndMap(benchmark::State& state) {
    const DibImage& image = photo().image();
    Dib reduced;
    ColorTable table;
    for (auto _ : state) {
        table = quantiseColors(image, 256, std::nullopt);
        ColorTableIndex index(table);
        reduceToColorTable(image, table, index, 8, reduced);
        benchmark::DoNotOptimize(reduced.image().pixels());
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes());
    state.counters["colors"] = table.count;
    Dib result;
    drawTrueColor(reduced, result);
    state.counters["mean_error"] = meanError(image, result.image());
}
BENCHMARK(BM_QuantiseAndMap)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    const DibImage& image = photo().image();
    std::vector<std::uint8_t> copy(image.imageSize());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.pixels(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Another tool's result, by the same measure; the time means nothing.
void BM_ReferenceError(benchmark::State& state, const std::string& path) {
    Dib reference;
    loadBmp(path, reference);
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.image().pixels());
    state.counters["mean_error"] = meanError(photo().image(), reference.image());
}

const bool referencesRegistered = [] {
    const char* list = std::getenv("PIXMEND_REFERENCES");
    std::stringstream paths(list != nullptr ? list : "");
    for (std::string path; std::getline(paths, path, ':');)
        if (!path.empty())
            benchmark::RegisterBenchmark(("Reference/" + path.substr(path.rfind('/') + 1)).c_str(),
                                         BM_ReferenceError, path)
                ->Iterations(1);
    return true;
}();

} // namespace

// The modules run for the benchmarks and stop before the pictures held in
// statics go, as in the programs.
int main(int argc, char** argv) {
    const pixmend::ModuleLifetime modules;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
