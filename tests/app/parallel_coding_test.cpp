#include "app/commands/parallel_coding.h"
#include "base/rle_codec.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
} // namespace pixmend
