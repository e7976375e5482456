// How many pixel bytes compressed picture data may make a command decode.
// One budget serves a whole command, whatever number of pictures it decodes:
// a fixed allowance, then each further pixel byte needs its share of data
// bytes, so a small file cannot demand a large amount of memory or time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pixmend {

class Exception;

class PixelBudget {
  public:
    // Decoded pixel bytes every command may spend freely: a 16384 x 16384
    // 8-bit picture fits.
    static constexpr std::uint64_t kFreeBytes = std::uint64_t{256} << 20;
    // Beyond that, each byte of data may account for this many pixel bytes:
    // twice what a run of 255 pixels in two bytes reaches, since rows may end
    // early.
    static constexpr std::uint64_t kBytesPerDataByte = 256;

    // Whether dataBytes could ever decode into pixelBytes, in a budget of its
    // own: what a reader believes before it keeps a picture.
    static bool plausible(std::uint64_t dataBytes, std::uint64_t pixelBytes);

    explicit PixelBudget(std::uint64_t freeBytes = kFreeBytes) : freeLeft_(freeBytes) {}

    // Charges pixelBytes decoded from dataBytes; false, charging nothing,
    // when the budget does not allow them.
    bool take(std::uint64_t dataBytes, std::uint64_t pixelBytes);

    // Every pixel byte charged so far.
    std::uint64_t charged() const { return charged_; }

    // The most pixel bytes take would now allow for dataBytes.
    std::uint64_t allowance(std::uint64_t dataBytes) const;

    // Whether take would allow pixelBytes whatever the data.
    bool coversFreely(std::uint64_t pixelBytes) const { return pixelBytes <= freeLeft_; }

  private:
    std::uint64_t freeLeft_;
    std::uint64_t charged_ = 0;
};

// Makes a budget the one of the command that runs while it lives (scopes
// nest: the outermost one counts). Without one, every decode is judged by a
// budget of its own.
class PixelBudgetScope {
  public:
    explicit PixelBudgetScope(std::uint64_t freeBytes = PixelBudget::kFreeBytes,
                              std::string fileName = {});
    // fileName: the file whose pictures the command decodes, for messages.
    explicit PixelBudgetScope(std::string fileName)
        : PixelBudgetScope(PixelBudget::kFreeBytes, std::move(fileName)) {}
    ~PixelBudgetScope();
    PixelBudgetScope(const PixelBudgetScope&) = delete;
    PixelBudgetScope& operator=(const PixelBudgetScope&) = delete;

    const PixelBudget& budget() const { return budget_; }

    const std::string& fileName() const { return fileName_; }

  private:
    PixelBudget budget_;
    std::string fileName_;
    bool outermost_;
};

// Charges the running command's budget before pixels are decoded.
bool takePixelBudget(std::uint64_t dataBytes, std::uint64_t pixelBytes);

// The most pixel bytes the running command's budget would now allow for
// dataBytes: what a refusal of takePixelBudget names as the limit.
std::uint64_t pixelBudgetAllowance(std::uint64_t dataBytes);

// The data bytes that pay for pixelBytes decoded from RLE8 (bitCount 8) or
// RLE4 codes of a picture of height rows: the codes that can draw
// (rleCodesLength), never what follows them. Walking the codes takes time,
// so they are counted only when the running command's free allowance (with
// ownBudget, that of a budget of its own, as plausible judges) does not cover
// the pixels: only then does their number matter.
std::uint64_t rleBudgetBytes(int bitCount, const std::uint8_t* codes, std::size_t size, int height,
                             std::uint64_t pixelBytes, bool ownBudget = false);

// Gives error, raised because takePixelBudget refused pixelBytes for
// dataBytes, the advice that says so, about the running command's file.
void adviseOverBudget(Exception& error, std::uint64_t dataBytes, std::uint64_t pixelBytes);

} // namespace pixmend
