// RLE8 and RLE4 coding of a 4096 x 4096 picture with sprite-like content
// (runs of one colour, alternations and noisy stretches), in MB/s of pixel
// bytes, beside a plain memcpy of the same buffer.
#include "base/rle_codec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;

std::size_t strideFor(int bits) {
    return static_cast<std::size_t>((kSide * bits + 31) / 32 * 4);
}

const std::vector<std::uint8_t>& spritePixels(int bits) {
    static std::vector<std::uint8_t> cache[2];
    std::vector<std::uint8_t>& pixels = cache[bits == 8 ? 0 : 1];
    if (!pixels.empty())
        return pixels;
    const std::size_t stride = strideFor(bits);
    pixels.assign(stride * kSide, 0);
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
                // Mostly background and solid runs, some dithering, some noise.
                int v = kind < 3    ? 0
                        : kind < 6  ? a
                        : kind == 6 ? (i & 1 ? a : b)
                                    : static_cast<int>(random() % colours);
                if (bits == 8)
                    row[x] = static_cast<std::uint8_t>(v);
                else
                    row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? v : v << 4);
            }
        }
    }
    return pixels;
}

void reportBytes(benchmark::State& state, int bits) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(strideFor(bits) * kSide));
}

void BM_Memcpy8(benchmark::State& state) {
    const auto& pixels = spritePixels(8);
    std::vector<std::uint8_t> copy(pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    reportBytes(state, 8);
}

void BM_EncodeRle8(benchmark::State& state) {
    const auto& pixels = spritePixels(8);
    std::size_t coded = 0;
    for (auto _ : state) {
        auto out = pixmend::encodeRle8(pixels.data(), kSide, kSide, strideFor(8));
        coded = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(pixels.size());
    reportBytes(state, 8);
}

void BM_DecodeRle8(benchmark::State& state) {
    const auto& pixels = spritePixels(8);
    const auto coded = pixmend::encodeRle8(pixels.data(), kSide, kSide, strideFor(8));
    std::vector<std::uint8_t> out(pixels.size());
    for (auto _ : state) {
        pixmend::decodeRle8(coded.data(), coded.size(), out.data(), kSide, kSide, strideFor(8));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != pixels)
        state.SkipWithError("RLE8 round trip differs");
    reportBytes(state, 8);
}

void BM_Memcpy4(benchmark::State& state) {
    const auto& pixels = spritePixels(4);
    std::vector<std::uint8_t> copy(pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    reportBytes(state, 4);
}

void BM_EncodeRle4(benchmark::State& state) {
    const auto& pixels = spritePixels(4);
    std::size_t coded = 0;
    for (auto _ : state) {
        auto out = pixmend::encodeRle4(pixels.data(), kSide, kSide, strideFor(4));
        coded = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(pixels.size());
    reportBytes(state, 4);
}

void BM_DecodeRle4(benchmark::State& state) {
    const auto& pixels = spritePixels(4);
    const auto coded = pixmend::encodeRle4(pixels.data(), kSide, kSide, strideFor(4));
    std::vector<std::uint8_t> out(pixels.size());
    for (auto _ : state) {
        pixmend::decodeRle4(coded.data(), coded.size(), out.data(), kSide, kSide, strideFor(4));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != pixels)
        state.SkipWithError("RLE4 round trip differs");
    reportBytes(state, 4);
}

BENCHMARK(BM_Memcpy8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRle4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRle4)->Unit(benchmark::kMillisecond);

} // namespace
