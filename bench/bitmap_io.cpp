// Reading and writing BMP file images through the bitmap kind, beside a plain
// memcpy of the same bytes.
#include "base/rle_codec.h"
#include "base/stream.h"
#include "imagelist/bitmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pixmend::Bitmap;
using pixmend::BytesStream;
using pixmend::MemoryStream;
using pixmend::SharedBytes;
using Bytes = std::vector<std::uint8_t>;

// Width and height of every test picture, in pixels.
constexpr int kSide = 1024;

// Little-endian, as BMP headers store their fields.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

// Builds a bottom-up BMP: a 14-byte file header, a 40-byte info header, a grey colour table, then
// the pixels. For 256 colours the pixel offset is 14 + 40 + 1024 = 1078.
Bytes bmpFile(std::uint16_t bits, std::uint32_t compression, const Bytes& pixels, int colors) {
    Bytes b = {'B', 'M'};
    const auto headers = static_cast<std::uint32_t>(14 + 40 + 4 * colors);
    put32(b, headers + static_cast<std::uint32_t>(pixels.size()));
    put32(b, 0);
    put32(b, headers);
    put32(b, 40);
    put32(b, kSide);
    put32(b, kSide);
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    put32(b, static_cast<std::uint32_t>(pixels.size()));
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(colors));
    put32(b, 0);
    for (int i = 0; i < colors; ++i)
        put32(b, static_cast<std::uint32_t>(i * 0x010101));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Each row holds 3072 bytes, already a multiple of four, so the rows need no padding.
Bytes trueColourFile() {
    Bytes pixels(static_cast<std::size_t>(kSide) * kSide * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
    return bmpFile(24, 0, pixels, 0);
}

// Runs of nine equal indices, XORed with the row number divided by three, give the RLE8 encoder
// runs to find. Compression 1 is BI_RLE8.
Bytes rle8File() {
    Bytes indices(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::uint8_t>((i / 9) ^ (i / kSide / 3));
    return bmpFile(8, 1, pixmend::encodeRle8(indices.data(), kSide, kSide, kSide), 256);
}

void BM_MemcpyTrueColour(benchmark::State& state) {
    const Bytes file = trueColourFile();
    Bytes target(file.size());
    for (auto _ : state) {
        std::memcpy(target.data(), file.data(), file.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_MemcpyTrueColour);

// From a BMP file on disk, as unDump reads each picture: the file is read
// and every pixel row is touched, so the figure is a load, not a slice of
// bytes already in memory.
void BM_LoadTrueColour(benchmark::State& state) {
    const Bytes file = trueColourFile();
    const std::string path = "/tmp/pixmend-bench-" + std::to_string(::getpid()) + ".bmp";
    {
        pixmend::FileStream out(path, pixmend::FileStream::Mode::Create);
        out.writeBuffer(file.data(), file.size());
    }
    for (auto _ : state) {
        pixmend::FileStream stream(path, pixmend::FileStream::Mode::OpenRead);
        Bitmap bitmap;
        bitmap.loadFromStream(stream);
        const pixmend::DibView view = bitmap.pixelView();
        // Height is taken as an absolute value so that a top-down image with negative height still
        // counts its rows. For the true-colour file, the stride is 3,145,728 / 1024 = 3072.
        const auto rows = static_cast<std::size_t>(std::abs(view.height));
        const std::size_t stride = view.bitsSize / rows;
        std::uint32_t sum = 0;
        for (std::size_t y = 0; y < rows; ++y)
            sum += view.bits[y * stride];
        benchmark::DoNotOptimize(sum);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_LoadTrueColour);

void BM_SaveTrueColour(benchmark::State& state) {
    // The bitmap is loaded once, before the loop, so only saving is timed.
    const SharedBytes file(trueColourFile());
    BytesStream source(file);
    Bitmap bitmap;
    bitmap.loadFromStream(source);
    for (auto _ : state) {
        MemoryStream out;
        bitmap.saveToStream(out);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_SaveTrueColour);

// Throughput counted in decoded pixel bytes.
void BM_LoadRle8(benchmark::State& state) {
    const SharedBytes file(rle8File());
    for (auto _ : state) {
        // A new stream is built in each run, so every load reads the file from its first byte.
        BytesStream stream(file);
        Bitmap bitmap;
        bitmap.loadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.pixelView().bits);
    }
    // Counts decoded pixels at one byte each (1024 × 1024), not the smaller compressed file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_LoadRle8);

} // namespace
