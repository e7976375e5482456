// RLE8 and RLE4 coding of a 4096 x 4096 picture with sprite-like content
// (runs of one colour, alternations and noisy stretches) and with photo-like
// content (short runs, mostly literals, half of the codes starting at an odd
// pixel), in MB/s of pixel bytes, beside a plain memcpy of the same buffer.
// The heap is set up as the programs set it, so the encoders' output buffers
// reuse memory instead of faulting in fresh pages on every iteration.
#include "base/rle_codec.h"
#include "app/commands/process_setup.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;

[[maybe_unused]] const bool heapTuned = [] {
    pixmend::tuneHeapForLargeBlocks();
    return true;
}();

enum class Content { Sprite, Photo };

std::size_t strideFor(int bits) {
    return static_cast<std::size_t>((kSide * bits + 31) / 32 * 4);
}

void setPixel(std::uint8_t* row, int x, int value, int bits) {
    if (bits == 8)
        row[x] = static_cast<std::uint8_t>(value);
    else
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? value : value << 4);
}

// Mostly background and solid runs, some dithering, some noise.
void paintSprite(std::vector<std::uint8_t>& pixels, int bits) {
    const std::size_t stride = strideFor(bits);
    std::mt19937 random(2024);
    const int colours = 1 << bits;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row = pixels.data() + y * stride;
        for (int x = 0; x < kSide;) {
            const int kind = static_cast<int>(random() % 8);
            const int length = 4 + static_cast<int>(random() % 60);
            const int a = static_cast<int>(random() % colours);
            const int b = static_cast<int>(random() % colours);
            for (int i = 0; i < length && x < kSide; ++i, ++x) {
                const int v = kind < 3    ? 0
                              : kind < 6  ? a
                              : kind == 6 ? (i & 1 ? a : b)
                                          : static_cast<int>(random() % colours);
                setPixel(row, x, v, bits);
            }
        }
    }
}

// Smooth shading with grain: neighbours differ often, runs stay short.
void paintPhoto(std::vector<std::uint8_t>& pixels, int bits) {
    const std::size_t stride = strideFor(bits);
    std::mt19937 random(7);
    const int colours = 1 << bits;
    for (int y = 0; y < kSide; ++y) {
        std::uint8_t* row = pixels.data() + y * stride;
        for (int x = 0; x < kSide; ++x)
            setPixel(row, x, ((x / 300 + y / 200) + static_cast<int>(random() % 3)) % colours,
                     bits);
    }
}

const std::vector<std::uint8_t>& picture(Content content, int bits) {
    static std::vector<std::uint8_t> cache[2][2];
    std::vector<std::uint8_t>& pixels =
        cache[content == Content::Sprite ? 0 : 1][bits == 8 ? 0 : 1];
    if (pixels.empty()) {
        pixels.assign(strideFor(bits) * kSide, 0);
        if (content == Content::Sprite)
            paintSprite(pixels, bits);
        else
            paintPhoto(pixels, bits);
    }
    return pixels;
}

std::vector<std::uint8_t> encode(Content content, int bits) {
    const auto& pixels = picture(content, bits);
    return bits == 8 ? pixmend::encodeRle8(pixels.data(), kSide, kSide, strideFor(8))
                     : pixmend::encodeRle4(pixels.data(), kSide, kSide, strideFor(4));
}

void reportBytes(benchmark::State& state, int bits) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(strideFor(bits) * kSide));
}

void BM_Memcpy(benchmark::State& state, int bits) {
    const auto& pixels = picture(Content::Sprite, bits);
    std::vector<std::uint8_t> copy(pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    reportBytes(state, bits);
}

void BM_Encode(benchmark::State& state, Content content, int bits) {
    const auto& pixels = picture(content, bits);
    std::size_t coded = 0;
    for (auto _ : state) {
        auto out = encode(content, bits);
        coded = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(pixels.size());
    reportBytes(state, bits);
}

// Decodes into a buffer that already holds the picture, as a caller's
// buffer filled beforehand would be (the filling is not timed), or, "fresh",
// into one whose contents do not matter, that the decoder zeroes row by row
// itself. Neither is the first touch of fresh memory.
void BM_Decode(benchmark::State& state, Content content, int bits, bool fresh) {
    const auto& pixels = picture(content, bits);
    const auto coded = encode(content, bits);
    std::vector<std::uint8_t> out(pixels.size());
    const auto decode = bits == 8 ? (fresh ? pixmend::decodeRle8IntoFresh : pixmend::decodeRle8)
                                  : (fresh ? pixmend::decodeRle4IntoFresh : pixmend::decodeRle4);
    for (auto _ : state) {
        decode(coded.data(), coded.size(), out.data(), kSide, kSide, strideFor(bits));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != pixels)
        state.SkipWithError("round trip differs");
    reportBytes(state, bits);
}

BENCHMARK_CAPTURE(BM_Memcpy, 8bit, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, Rle8Sprite, Content::Sprite, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Rle8Sprite, Content::Sprite, 8, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Rle8SpriteFresh, Content::Sprite, 8, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 4bit, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, Rle4Sprite, Content::Sprite, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Rle4Sprite, Content::Sprite, 4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, Rle4Photo, Content::Photo, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Rle4Photo, Content::Photo, 4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, Rle4PhotoFresh, Content::Photo, 4, true)
    ->Unit(benchmark::kMillisecond);

} // namespace
