#include "app/commands/parallel_coding.h"
#include "base/rle_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pixmend {
namespace {

// Pictures are coded ahead a window at a time and taken in their order with
// their own codes; a window gives every core a picture however large it is
// (a list of large pictures was coded on one core, a window of pixels being
// full after its first picture).
TEST(ParallelCoding, EveryCoreGetsAPictureHoweverLargeAndTakesAreInOrder) {
    const unsigned threads = codingThreads();
    if (threads < 2)
        GTEST_SKIP() << "one core: nothing is coded ahead";
    constexpr int kSide = 2048; // 4 MB of 8-bit pixels: a window's worth alone
    const int count = static_cast<int>(threads) + 1;
    std::vector<std::vector<std::uint8_t>> pixels;
    for (int i = 0; i < count; ++i)
        pixels.emplace_back(std::size_t{kSide} * kSide, static_cast<std::uint8_t>(i));
    std::vector<std::string> events;
    codeAheadInOrder(
        count,
        [&](int i, bool) {
            events.push_back("plan " + std::to_string(i));
            Dib::StraightCoding plan;
            plan.rows.width = kSide;
            plan.rows.height = kSide;
            plan.rows.bitCount = 8;
            plan.rows.bits = pixels[static_cast<std::size_t>(i)].data();
            plan.rows.bitsSize = pixels[static_cast<std::size_t>(i)].size();
            plan.stride = kSide;
            return std::optional(plan);
        },
        [&](int i, const Dib::StraightCoding* plan, CodedRows* coded) {
            events.push_back("take " + std::to_string(i));
            ASSERT_NE(plan, nullptr);
            ASSERT_FALSE(coded->error);
            const auto& rows = pixels[static_cast<std::size_t>(i)];
            EXPECT_EQ(coded->codes.toVector(), encodeRle8(rows.data(), kSide, kSide, kSide));
        });
    std::vector<std::string> expected;
    for (unsigned i = 0; i < threads; ++i)
        expected.push_back("plan " + std::to_string(i));
    for (unsigned i = 0; i < threads; ++i)
        expected.push_back("take " + std::to_string(i));
    expected.push_back("plan " + std::to_string(threads));
    expected.push_back("take " + std::to_string(threads));
    EXPECT_EQ(events, expected);
}

// A large RLE source coded alone is decoded a band at a time beside its
// coding; whatever its codes hold (skips over bands, rows ending early, an
// end before the last row, codes cut short), the result is recodeRle's.
TEST(ParallelCoding, ALoneRleSourceCodedBesideItsDecodingGivesRecodeRlesBytes) {
    if (codingThreads() < 2)
        GTEST_SKIP() << "one core: nothing is coded ahead";
    constexpr int kWidth = 1500;
    constexpr int kHeight = 1200;
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i / 7 + i * i % 5) % 31);
    const std::vector<std::uint8_t> whole = encodeRle8(pixels.data(), kWidth, kHeight, kWidth);
    std::vector<std::uint8_t> skipping = whole;
    skipping.insert(skipping.begin() + 4000, {0, 2, 17, 120}); // 17 right, 120 rows up
    const std::vector<std::uint8_t> endingEarly(whole.begin(), whole.begin() + whole.size() / 3);
    std::vector<std::uint8_t> endedEarly(endingEarly);
    endedEarly.insert(endedEarly.end(), {0, 1, 9, 9, 9, 9});
    for (const std::vector<std::uint8_t>* codes :
         {&whole, &std::as_const(skipping), &endingEarly, &std::as_const(endedEarly)}) {
        const SharedBytes source(*codes);
        std::vector<std::uint8_t> taken;
        codeAheadInOrder(
            1,
            [&](int, bool) {
                Dib::StraightCoding plan;
                plan.rows.width = kWidth;
                plan.rows.height = kHeight;
                plan.rows.bitCount = 8;
                plan.stride = kWidth + 4 - kWidth % 4;
                plan.sourceCodes = source;
                return std::optional(plan);
            },
            [&](int, const Dib::StraightCoding* plan, CodedRows* coded) {
                ASSERT_NE(plan, nullptr);
                ASSERT_FALSE(coded->error);
                taken = coded->codes.toVector();
            });
        EXPECT_EQ(taken, recodeRle(8, codes->data(), codes->size(), kWidth, kHeight));
    }
}

} // namespace
} // namespace pixmend
