#include "base/rle_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

// The x86-64 paths use SSE2; the portable ones (any other processor, and a
// test build that defines PIXMEND_PORTABLE_RLE) give the same bytes.
#if defined(__SSE2__) && !defined(PIXMEND_PORTABLE_RLE)
#define PIXMEND_RLE_SSE2 1
#include <emmintrin.h>
#endif

namespace pixmend {

namespace {

// The RLE8 encoder compares a row's neighbours 64 pixels at a time and
// writes absolute runs in whole pieces of 64 bytes, so it may read up to
// kScanReach bytes past a row's last pixel and write as far past its
// worst-case output. Rows without that much readable memory behind them are
// encoded from a padded copy.
constexpr int kScanReach = 80;

#if defined(PIXMEND_RLE_SSE2)
inline std::uint64_t maskOf16(__m128i equal, int at) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << at;
}

inline __m128i load128(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline void store128(std::uint8_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// Bit i: p[i] == p[i + 1].
inline std::uint64_t equalToNext(const std::uint8_t* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16)
        mask |= maskOf16(_mm_cmpeq_epi8(load128(p + i), load128(p + i + 1)), i);
    return mask;
}
#else
inline std::uint64_t equalToNext(const std::uint8_t* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= std::uint64_t{p[i] == p[i + 1]} << i;
    return mask;
}
#endif

// Copies count bytes (at most 256) in 64-byte pieces: both sides must have
// room for what runs over. Written out rather than as a loop, which the
// compiler would turn into a string copy that starts slowly.
inline void copy64(std::uint8_t* out, const std::uint8_t* in) {
    std::memcpy(out, in, 64);
}

inline void copyPieces(std::uint8_t* out, const std::uint8_t* in, int count) {
    copy64(out, in);
    if (count > 64)
        copy64(out + 64, in + 64);
    if (count > 128)
        copy64(out + 128, in + 128);
    if (count > 192)
        copy64(out + 192, in + 192);
}

inline std::uint8_t* emitRun(std::uint8_t* out, int count, std::uint8_t value) {
    out[0] = static_cast<std::uint8_t>(count);
    out[1] = value;
    return out + 2;
}

// A row's equal neighbours as bit masks, one bit a pixel, so the encoder
// finds where a run or an absolute run ends with a bit scan: bit i of pairs
// is set where p[i] == p[i + 1], and bit i of fours where p[i] starts four
// equal pixels, both inside the row. Words past the row's end stay zero.
class RowMasks {
  public:
    explicit RowMasks(int width)
        : words_((static_cast<std::size_t>(std::max(width, 0)) + 63) / 64 + 2),
          pairs_(std::make_unique_for_overwrite<std::uint64_t[]>(words_)),
          fours_(std::make_unique_for_overwrite<std::uint64_t[]>(words_)) {}

    // p has kScanReach readable bytes after its width pixels.
    void mark(const std::uint8_t* p, int width) {
        const std::size_t used = (static_cast<std::size_t>(width) + 63) / 64;
        for (std::size_t w = 0; w < used; ++w)
            pairs_[w] = equalToNext(p + 64 * w);
        // Pair bits stop before the last pixel, which has no right neighbour.
        const int last = width - 1;
        const std::size_t lastWord = static_cast<std::size_t>(last) / 64;
        pairs_[lastWord] &= (std::uint64_t{1} << (last % 64)) - 1;
        for (std::size_t w = lastWord + 1; w < words_; ++w)
            pairs_[w] = 0;
        for (std::size_t w = 0; w + 1 < words_; ++w) {
            const std::uint64_t here = pairs_[w];
            const std::uint64_t next = pairs_[w + 1];
            fours_[w] = here & (here >> 1 | next << 63) & (here >> 2 | next << 62);
        }
        fours_[words_ - 1] = 0;
    }

    // 64 bits of a mask from bit at on.
    static std::uint64_t bitsFrom(const std::uint64_t* mask, std::size_t at) {
        const std::size_t word = at / 64;
        const unsigned shift = at % 64;
        return mask[word] >> shift | (mask[word + 1] << 1) << (63 - shift);
    }

    // How many of the pixels after x equal x's, counting at most limit.
    int equalAfter(int x, int limit) const {
        int n = 0;
        for (;;) {
            const int ones =
                std::countr_one(bitsFrom(pairs_.get(), static_cast<std::size_t>(x + n)));
            n += ones;
            if (ones < 64 || n >= limit)
                return std::min(n, limit);
        }
    }

    // Whether p[x + 1] == p[x + 2].
    bool nextTwoEqual(int x) const {
        return (pairs_[static_cast<std::size_t>(x + 1) / 64] >> ((x + 1) % 64)) & 1;
    }

    // The first k in [0, limit) where p[from + k] starts four equal pixels;
    // limit when there is none.
    int fourEqualFrom(int from, int limit) const {
        for (int k = 0; k < limit; k += 64) {
            const std::uint64_t found = bitsFrom(fours_.get(), static_cast<std::size_t>(from + k));
            if (found != 0)
                return std::min(k + std::countr_zero(found), limit);
        }
        return limit;
    }

  private:
    std::size_t words_;
    std::unique_ptr<std::uint64_t[]> pairs_;
    std::unique_ptr<std::uint64_t[]> fours_;
};

std::uint8_t* encodeRow8(const std::uint8_t* p, int width, RowMasks& masks, std::uint8_t* out) {
    masks.mark(p, width);
    int x = 0;
    while (width - x >= 4) {
        const int remaining = width - x;
        const std::uint8_t c = p[x];
        const int equal = masks.equalAfter(x, std::min(remaining, 255) - 1);
        if (equal > 0) {
            out = emitRun(out, 1 + equal, c);
            x += 1 + equal;
        } else if (masks.nextTwoEqual(x)) {
            out = emitRun(out, 1, c);
            x += 1;
        } else {
            // Absolute run: at least three literal pixels, ending before four equal ones.
            const int n = 3 + masks.fourEqualFrom(x + 3, std::min(remaining - 3, 252));
            out[0] = 0;
            out[1] = static_cast<std::uint8_t>(n);
            // In whole 64-byte pieces: the row and the output both have room
            // behind them, and the next code overwrites what ran over.
            copyPieces(out + 2, p + x, n);
            out += 2 + n;
            x += n;
            if (n & 1)
                *out++ = 0; // codes start at even offsets
        }
    }
    // The last three pixels or fewer.
    while (x < width) {
        const int remaining = width - x;
        const std::uint8_t c = p[x];
        if (remaining > 2 && p[x + 1] == c) {
            const int n = p[x + 2] == c ? 3 : 2;
            out = emitRun(out, n, c);
            x += n;
        } else if (remaining > 2 && p[x + 2] == p[x + 1]) {
            out = emitRun(out, 1, c);
            x += 1;
        } else {
            out = emitRun(out, 1, c);
            if (remaining == 2)
                out = emitRun(out, 1, p[x + 1]);
            x += remaining == 2 ? 2 : 1;
        }
    }
    return out;
}

inline std::uint8_t pair(const std::uint8_t* q, int x) {
    return static_cast<std::uint8_t>(q[x] << 4 | q[x + 1]);
}

// q holds one nibble a byte: the row unpacked, so look-ahead is plain indexing.
std::uint8_t* encodeRow4(const std::uint8_t* q, int width, std::uint8_t* out) {
    int x = 0;
    while (x < width) {
        const int remaining = width - x;
        if (remaining > 3 && q[x] == q[x + 2]) {
            const std::uint8_t even = q[x];
            const std::uint8_t odd = q[x + 1];
            int n = 2;
            while (x + n < width && n < 255 && q[x + n] == ((n & 1) ? odd : even))
                ++n;
            out = emitRun(out, n, pair(q, x));
            x += n;
        } else if (remaining > 5 && q[x + 2] == q[x + 4] && q[x + 3] == q[x + 5]) {
            out = emitRun(out, 2, pair(q, x));
            x += 2;
        } else if (remaining < 4) {
            for (; width - x >= 2; x += 2)
                out = emitRun(out, 2, pair(q, x));
            if (x < width) {
                out = emitRun(out, 1, static_cast<std::uint8_t>(q[x] << 4));
                ++x;
            }
        } else {
            // Absolute run: an even number of pixels, ending before an alternation of four.
            std::uint8_t* head = out;
            out[0] = 0;
            out[2] = pair(q, x);
            out[3] = pair(q, x + 2);
            out += 4;
            int n = 4;
            x += 4;
            while (x + 1 < width && n < 254) {
                if (width - x > 3 && q[x] == q[x + 2] && q[x + 1] == q[x + 3])
                    break;
                *out++ = pair(q, x);
                n += 2;
                x += 2;
            }
            head[1] = static_cast<std::uint8_t>(n);
            if ((n / 2) & 1)
                *out++ = 0;
        }
    }
    return out;
}

void unpackNibbles(const std::uint8_t* row, int width, std::uint8_t* q) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        q[2 * i] = row[i] >> 4;
        q[2 * i + 1] = row[i] & 0x0F;
    }
    if (width & 1)
        q[width - 1] = row[pairs] >> 4;
}

// Each row is coded into a scratch row sized for its worst case (no code
// costs more than two bytes per pixel), so the row loops need no per-byte
// checks, then appended. The output is reserved once (rleCodesReserve):
// coded pictures rarely grow past that, and only those that do are moved;
// nothing is zero-filled ahead of the codes, and reserved memory the codes
// do not reach is never touched.
template <typename RowCoder>
std::vector<std::uint8_t> encodeRows(int width, int height, std::size_t stride,
                                     const RowsCoded& rowsCoded, RowCoder codeRow) {
    constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    const int bandRows =
        static_cast<int>(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(stride, 1), 1,
                                                 static_cast<std::size_t>(std::max(height, 1))));
    width = std::max(width, 0);
    const std::size_t rowWorstCase = 2 * static_cast<std::size_t>(width) + 2;
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(rowWorstCase + kScanReach);
    std::vector<std::uint8_t> out;
    out.reserve(rleCodesReserve(width, height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* end = codeRow(y, scratch.get());
        end[0] = 0; // end of line
        end[1] = 0;
        out.insert(out.end(), scratch.get(), end + 2);
        if (rowsCoded && ((y + 1) % bandRows == 0 || y + 1 == height))
            rowsCoded(y + 1);
    }
    out.insert(out.end(), {0, 1}); // end of bitmap
    // The reserve is a bound the codes mostly stay well under: a list of
    // thousands of small pictures would keep that much memory unused behind
    // each one's codes. Codes that leave a page or more of it unused move
    // into storage of their own size; a picture of many megabytes keeps its
    // storage, whose pages the codes never reached were never taken.
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kMovedAtMost = std::size_t{16} << 20;
    if (out.capacity() - out.size() >= kPage && out.size() <= kMovedAtMost)
        out.shrink_to_fit();
    return out;
}

inline void setNibble(std::uint8_t* row, std::int64_t x, std::uint8_t value) {
    std::uint8_t& byte = row[x >> 1];
    byte = (x & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | (value & 0x0F))
                   : static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
}

// Pixels x, x+1, ... get first, second, first, ... (count pixels, inside the row).
void fillNibbles(std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint8_t first,
                 std::uint8_t second) {
    if ((x & 1) && count > 0) {
        setNibble(row, x++, first);
        std::swap(first, second);
        --count;
    }
    const std::int64_t bytes = count / 2;
    std::memset(row + (x >> 1), first << 4 | second, static_cast<std::size_t>(bytes));
    if (count & 1)
        setNibble(row, x + 2 * bytes, first);
}

// Pixels x, x+1, ... get the nibbles of src, high nibble first.
void copyNibbles(std::uint8_t* row, std::int64_t x, std::int64_t count, const std::uint8_t* src) {
    if ((x & 1) == 0) {
        std::memcpy(row + (x >> 1), src, static_cast<std::size_t>(count / 2));
        if (count & 1)
            setNibble(row, x + count - 1, src[count / 2] >> 4);
        return;
    }
    // An odd start: every byte of the row takes the low nibble of one source
    // byte and the high nibble of the next, so the source is shifted by one
    // nibble a byte at a time.
    std::uint8_t* out = row + (x >> 1);
    out[0] = static_cast<std::uint8_t>((out[0] & 0xF0) | (src[0] >> 4));
    const std::int64_t pairs = (count - 1) / 2;
    for (std::int64_t j = 1; j <= pairs; ++j)
        out[j] = static_cast<std::uint8_t>(src[j - 1] << 4 | src[j] >> 4);
    if ((count - 1) & 1)
        out[pairs + 1] = static_cast<std::uint8_t>((out[pairs + 1] & 0x0F) | src[pairs] << 4);
}

struct Rle8Writer {
    void run(std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint8_t value) const {
        if (count > 0)
            std::memset(row + x, value, static_cast<std::size_t>(count));
    }
    void literal(std::uint8_t* row, std::int64_t x, std::int64_t count,
                 const std::uint8_t* src) const {
        if (count > 0)
            std::memcpy(row + x, src, static_cast<std::size_t>(count));
    }
};

struct Rle4Writer {
    void run(std::uint8_t* row, std::int64_t x, std::int64_t count, std::uint8_t value) const {
        if (count > 0)
            fillNibbles(row, x, count, value >> 4, value & 0x0F);
    }
    void literal(std::uint8_t* row, std::int64_t x, std::int64_t count,
                 const std::uint8_t* src) const {
        if (count > 0)
            copyNibbles(row, x, count, src);
    }
};

#if !defined(PIXMEND_RLE_SSE2)
static_assert(std::endian::native == std::endian::little,
              "the word loads read pixels in memory order");

inline std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void store64(std::uint8_t* at, std::uint64_t value) {
    std::memcpy(at, &value, sizeof value);
}

// Eight bytes as one number whose highest bits hold the first byte, so the
// nibbles of a 4-bit row read in pixel order from the top down.
inline std::uint64_t loadHighFirst(const std::uint8_t* at) {
    return __builtin_bswap64(load64(at));
}

inline void storeHighFirst(std::uint8_t* at, std::uint64_t value) {
    store64(at, __builtin_bswap64(value));
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
#endif

// Each byte value repeated: where a run's pixels are read from, so that a run
// and an absolute run are drawn by the same steps.
struct RunFills {
    alignas(16) std::uint8_t bytes[256][16];
};

constexpr RunFills makeRunFills() {
    RunFills fills{};
    for (int value = 0; value < 256; ++value)
        for (std::uint8_t& byte : fills.bytes[value])
            byte = static_cast<std::uint8_t>(value);
    return fills;
}

constexpr RunFills kRunFills = makeRunFills();

// The data when fromData is all ones, else the run's fill; picked with a
// mask, not a branch: runs and absolute runs alternate in no pattern a
// branch predictor could learn.
inline const std::uint8_t* pickSource(std::uintptr_t fromData, const std::uint8_t* data,
                                      const std::uint8_t* fill) {
    return reinterpret_cast<const std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(data) & fromData) |
        (reinterpret_cast<std::uintptr_t>(fill) & ~fromData));
}

// The fast path draws codes into a scratch row with fixed-size stores that
// may run past a code's last pixel; the next code overwrites what ran over.
// Drawn stretches are copied into the picture when the row ends, a delta
// skips pixels or the data ends, so pixels the data skips are left alone.
// A run and an absolute run take the same steps (the source is the data or
// the run's value, picked without a branch: the two kinds alternate in no
// pattern a branch predictor could learn), so the only branches left in the
// loop are the long codes, the escapes and the end of the row. RLE8 adds a
// tighter loop for stretches of short runs, the codes of photo-like pictures.
//
// Each format supplies: kReach, the data bytes a fast code may read from its
// first byte on; drawCodes(), which draws codes while they are runs or
// absolute runs that end inside the row and start kReach bytes or more before
// the end of the data; copyOut(), which copies drawn pixels [from, to) into
// the picture's row; and the exact Writer for the codes it leaves.
class Rle8Rows {
  public:
    static constexpr std::size_t kReach = 2 + 256; // 255 pixels read in 16-byte pieces
    static constexpr unsigned kShortRun = 16;      // run lengths one 16-byte store draws
    using Writer = Rle8Writer;

    explicit Rle8Rows(int width)
        : width_(width), scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(
                             static_cast<std::size_t>(width) + 256)) {}

    // Returns the offset of the first code left undrawn; lastFast is the
    // last offset a fast code may start at.
    std::size_t drawCodes(const std::uint8_t* data, std::size_t offset, std::size_t lastFast,
                          std::int64_t& x) {
        const std::uint8_t* code = data + offset;
        const std::uint8_t* const last = data + lastFast;
        std::int64_t at = x;
        std::uint8_t* const scratch = scratch_.get();
        const std::int64_t lastShortStart = width_ - kShortRun;
        while (code <= last) {
            const std::uint8_t first = code[0];
            const std::uint8_t second = code[1];
            const bool literal = first == 0;
            const int count = literal ? second : first;
            if ((literal & (second < 3)) | (at + count > width_))
                break;
            const std::uintptr_t fromData = 0 - std::uintptr_t{literal};
            const std::uint8_t* src = pickSource(fromData, code + 2, kRunFills.bytes[second]);
            const std::size_t step = 16 & fromData;
            std::uint8_t* out = scratch + at;
            for (int i = 0; i < 128; i += 16, src += step)
                std::memcpy(out + i, src, 16);
            for (int i = 128; i < count; i += 16, src += step)
                std::memcpy(out + i, src, 16);
            code += 2 + ((count + 1) & ~1 & fromData);
            at += count;
            if (first - 1u >= kShortRun)
                continue;
            // A short run is mostly followed by more: photos as ImageMagick
            // codes them are nothing else. They are drawn with one store
            // each, while they start far enough from the row's end that no
            // short run can cross it.
            while (code <= last && at <= lastShortStart) {
                const unsigned length = code[0];
                if (length - 1 >= kShortRun)
                    break;
                std::memcpy(scratch + at, kRunFills.bytes[code[1]], kShortRun);
                at += length;
                code += 2;
            }
        }
        x = at;
        return static_cast<std::size_t>(code - data);
    }

    void copyOut(std::uint8_t* row, std::int64_t from, std::int64_t to) const {
        if (to > from)
            std::memcpy(row + from, scratch_.get() + from, static_cast<std::size_t>(to - from));
    }

  private:
    std::int64_t width_;
    std::unique_ptr<std::uint8_t[]> scratch_;
};

#if defined(PIXMEND_RLE_SSE2)
// The scratch row holds one pixel a byte, so a code starting at an odd pixel
// is drawn like any other: 16 data bytes become 32 pixels by splitting each
// byte into its two nibbles (a run's fill splits into its two alternating
// pixels). copyOut packs the drawn pixels two a byte into the picture.
class Rle4Rows {
  public:
    static constexpr std::size_t kReach = 2 + 128; // 255 pixels read in 16-byte pieces
    using Writer = Rle4Writer;

    explicit Rle4Rows(int width)
        : width_(width), scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(
                             static_cast<std::size_t>(width) + 256 + 32)) {}

    std::size_t drawCodes(const std::uint8_t* data, std::size_t offset, std::size_t lastFast,
                          std::int64_t& x) {
        const std::uint8_t* const last = data + lastFast;
        const __m128i lowNibbles = _mm_set1_epi8(0x0F);
        std::uint8_t* const scratch = scratch_.get();
        const std::int64_t width = width_;
        std::int64_t at = x;
        // Where each code starts depends on the one before: the codes are
        // followed through steps worked out a block at a time beforehand
        // (markSteps), so that finding the next code takes one load and an
        // add instead of a chain of arithmetic on the code's own bytes.
        const std::uint8_t* block = data + offset;
        std::size_t pair = 0;  // the code's place in the block, in pairs of bytes
        std::size_t pairs = 0; // pairs the block's steps cover
        for (;;) {
            if (pair >= pairs) {
                block += 2 * pair;
                pair = 0;
                if (block > last)
                    break;
                pairs =
                    markSteps(block, std::min<std::size_t>(kBlockPairs, (last - block) / 2 + 1));
            }
            const std::uint8_t* code = block + 2 * pair;
            const std::uint8_t first = code[0];
            const std::uint8_t second = code[1];
            // An escape is a first byte of 0 and a second below 3.
            if ((first << 8 | second) < 3)
                break;
            const bool literal = first == 0;
            const int count = literal ? second : first;
            if (at + count > width)
                break;
            const std::uintptr_t fromData = 0 - std::uintptr_t{literal};
            const std::uint8_t* src = pickSource(fromData, code + 2, kRunFills.bytes[second]);
            const std::size_t step = 16 & fromData;
            std::uint8_t* out = scratch + at;
            const auto split = [&](int k) {
                const __m128i packed = load128(src + step * k);
                const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), lowNibbles);
                const __m128i low = _mm_and_si128(packed, lowNibbles);
                store128(out + 32 * k, _mm_unpacklo_epi8(high, low));
                store128(out + 32 * k + 16, _mm_unpackhi_epi8(high, low));
            };
            split(0);
            for (int k = 1; 32 * k < count; ++k)
                split(k);
            pair += 1 + steps_[pair];
            at += count;
        }
        x = at;
        return static_cast<std::size_t>(block + 2 * pair - data);
    }

    void copyOut(std::uint8_t* row, std::int64_t from, std::int64_t to) const {
        if (to <= from)
            return;
        const std::uint8_t* drawn = scratch_.get();
        if (from & 1) {
            std::uint8_t& byte = row[from >> 1];
            byte = static_cast<std::uint8_t>((byte & 0xF0) | drawn[from]);
            ++from;
        }
        std::uint8_t* out = row + (from >> 1);
        const std::uint8_t* pixels = drawn + from;
        const std::int64_t bytes = (to - from) / 2;
        std::int64_t i = 0;
        // Two pixels a 16-bit lane, the first in its low byte, become one byte.
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        const auto pairUp = [&](__m128i lanes) {
            return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(lanes, 4), _mm_srli_epi16(lanes, 8)),
                                 lowByte);
        };
        for (; i + 16 <= bytes; i += 16)
            store128(out + i, _mm_packus_epi16(pairUp(load128(pixels + 2 * i)),
                                               pairUp(load128(pixels + 2 * i + 16))));
        for (; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(pixels[2 * i] << 4 | pixels[2 * i + 1]);
        if ((to & 1) && to > from) {
            std::uint8_t& byte = row[to >> 1];
            byte = static_cast<std::uint8_t>(drawn[to - 1] << 4 | (byte & 0x0F));
        }
    }

  private:
    // Pairs of data bytes a block of steps covers.
    static constexpr std::size_t kBlockPairs = 256;

    // For each pair of bytes from block on (count pairs, at most
    // kBlockPairs), the pairs after the code's own that its data takes when
    // a code starts there: an absolute run's pixels, none for anything else.
    // Worked out eight pairs at a time, since they do not depend on one
    // another; only following them from code to code does. Reads up to 14
    // bytes past the last pair, which kReach leaves readable. Returns count.
    std::size_t markSteps(const std::uint8_t* block, std::size_t count) {
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        for (std::size_t p = 0; p < count; p += 8) {
            const __m128i codes = load128(block + 2 * p);
            const __m128i second = _mm_srli_epi16(codes, 8);
            const __m128i literal = _mm_cmpeq_epi16(_mm_and_si128(codes, lowByte), zero);
            // ((second + 3) / 2 rounded down to even) bytes, as pairs.
            const __m128i pairsTaken = _mm_srli_epi16(_mm_add_epi16(second, _mm_set1_epi16(3)), 2);
            const __m128i stepWords = _mm_and_si128(pairsTaken, literal);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(steps_ + p),
                             _mm_packus_epi16(stepWords, zero));
        }
        return count;
    }

    alignas(16) std::uint8_t steps_[kBlockPairs + 8];
    std::int64_t width_;
    std::unique_ptr<std::uint8_t[]> scratch_;
};
#else
class Rle4Rows {
  public:
    // 255 pixels, read one byte early for an odd start, as 19 words of 14.
    static constexpr std::size_t kReach = 2 + 7 * 18 + 8;
    using Writer = Rle4Writer;

    // The scratch row starts zeroed (it is one row, and small), so no byte of
    // it is read before it is written, not even a half-drawn one.
    explicit Rle4Rows(int width)
        : width_(width), scratch_(std::make_unique<std::uint8_t[]>(
                             static_cast<std::size_t>(width) / 2 + 1 + 7 * 19 + 8)) {}

    // Words of eight bytes are stored seven bytes apart, 14 pixels a word.
    // At an odd pixel the source moves one nibble later: each word is read
    // one byte early and shifted up a nibble, and the first word's top nibble
    // is the pixel before, read back from the scratch row (the previous
    // code's last pixel, or one that copyOut leaves alone).
    std::size_t drawCodes(const std::uint8_t* data, std::size_t offset, std::size_t lastFast,
                          std::int64_t& x) {
        const std::uint8_t* code = data + offset;
        const std::uint8_t* const last = data + lastFast;
        std::int64_t at = x;
        while (code <= last) {
            const std::uint8_t first = code[0];
            const std::uint8_t second = code[1];
            // An escape is a first byte of 0 and a second below 3.
            if ((first << 8 | second) < 3)
                break;
            const bool literal = first == 0;
            const int count = literal ? second : first;
            if (at + count > width_)
                break;
            const int odd = static_cast<int>(at & 1);
            const int shift = 4 * odd;
            const std::uint64_t fromData = 0 - std::uint64_t{literal};
            const std::uint64_t runPart = std::rotl(kEveryByte * second, shift) & ~fromData;
            const std::uint64_t keepBelowTop = ~std::uint64_t{0} >> shift;
            const std::uint8_t* src = code + 2 - odd;
            const auto word = [&](int j) {
                return (loadHighFirst(src + 7 * j) << shift & fromData) | runPart;
            };
            std::uint8_t* out = scratch_.get() + (at >> 1);
            storeHighFirst(out, (word(0) & keepBelowTop) |
                                    (std::uint64_t{out[0]} << 56 & ~keepBelowTop));
            storeHighFirst(out + 7, word(1));
            storeHighFirst(out + 14, word(2));
            for (int j = 3; 14 * j < odd + count; ++j)
                storeHighFirst(out + 7 * j, word(j));
            code += 2 + (((second + 3) >> 1) & ~1 & fromData);
            at += count;
        }
        x = at;
        return static_cast<std::size_t>(code - data);
    }

    void copyOut(std::uint8_t* row, std::int64_t from, std::int64_t to) const {
        if (to <= from)
            return;
        const std::uint8_t* drawn = scratch_.get();
        if (from & 1) {
            std::uint8_t& byte = row[from >> 1];
            byte = static_cast<std::uint8_t>((byte & 0xF0) | (drawn[from >> 1] & 0x0F));
            ++from;
        }
        std::memcpy(row + (from >> 1), drawn + (from >> 1),
                    static_cast<std::size_t>(to - from) / 2);
        if ((to & 1) && to > from) {
            std::uint8_t& byte = row[to >> 1];
            byte = static_cast<std::uint8_t>((drawn[to >> 1] & 0xF0) | (byte & 0x0F));
        }
    }

  private:
    std::int64_t width_;
    std::unique_ptr<std::uint8_t[]> scratch_;
};
#endif

// The walk over the codes, resumable a band of rows at a time. Positions
// are 64-bit so no run of codes can overflow them; once y passes the last row
// nothing can be drawn any more. With zeroSkipped, each row is zeroed just
// before its first pixel is written (while it is about to be in the cache
// anyway), and the rows after the last code at the end.
template <typename Rows> class RowDecoder {
  public:
    RowDecoder(const std::uint8_t* data, std::size_t size, int width, int height,
               std::size_t stride, int pixelsPerByte)
        : data_(data), size_(size), width_(width), height_(height), stride_(stride),
          pixelsPerByte_(pixelsPerByte) {}

    // Draws rows [first, first + count) into band, which holds them (stride
    // bytes each, the first one at band): the codes for the rows before first
    // were walked by the calls before, for the bands before.
    void decodeWith(std::uint8_t* band, std::int64_t first, std::int64_t count, bool zeroSkipped) {
        const std::int64_t bandEnd = std::min<std::int64_t>(first + count, height_);
        std::int64_t zeroedRows = first;
        const auto rowAt = [&](std::int64_t y) {
            return band + static_cast<std::size_t>(y - first) * stride_;
        };
        const auto zeroRowsBefore = [&](std::int64_t end) {
            end = std::min(end, bandEnd);
            if (zeroSkipped && end > zeroedRows) {
                std::memset(rowAt(zeroedRows), 0,
                            static_cast<std::size_t>(end - zeroedRows) * stride_);
                zeroedRows = end;
            }
        };
        if (width_ <= 0 || height_ <= 0) {
            zeroRowsBefore(bandEnd);
            return;
        }
        if (!rows_)
            rows_.emplace(width_);
        Rows& rows = *rows_;
        const typename Rows::Writer writer;
        const std::uint8_t* const data = data_;
        const std::size_t size = size_;
        while (!ended_ && size - offset_ >= 2 && y_ < bandEnd) {
            if (size - offset_ >= Rows::kReach) {
                offset_ = rows.drawCodes(data, offset_, size - Rows::kReach, x_);
                if (size - offset_ < 2)
                    break;
            }
            // One code the exact way: an escape, a code the row clips, or one
            // too near the end of the data to read in whole words.
            const std::uint8_t firstByte = data[offset_];
            const std::uint8_t second = data[offset_ + 1];
            std::uint8_t* row = rowAt(y_);
            zeroRowsBefore(y_ + 1);
            rows.copyOut(row, drawnFrom_, x_);
            offset_ += 2;
            const std::int64_t room = std::max<std::int64_t>(0, width_ - x_);
            if (firstByte > 0) {
                writer.run(row, x_, std::min<std::int64_t>(firstByte, room), second);
                x_ = std::min<std::int64_t>(x_ + firstByte, width_);
            } else if (second == 0) {
                x_ = 0;
                ++y_;
            } else if (second == 1) {
                ended_ = true;
            } else if (second == 2) {
                if (size - offset_ < 2) {
                    ended_ = true;
                } else {
                    x_ = std::min<std::int64_t>(x_ + data[offset_], width_);
                    y_ += data[offset_ + 1];
                    offset_ += 2;
                }
            } else {
                const std::size_t bytes = (second + pixelsPerByte_ - 1) / pixelsPerByte_;
                const std::size_t available = std::min(bytes, size - offset_);
                const std::int64_t readable = std::min<std::int64_t>(
                    second, static_cast<std::int64_t>(available) * pixelsPerByte_);
                writer.literal(row, x_, std::min(readable, room), data + offset_);
                x_ = std::min<std::int64_t>(x_ + second, width_);
                offset_ += available;
                ended_ = available < bytes;
                if ((offset_ & 1) && offset_ < size)
                    ++offset_;
            }
            drawnFrom_ = x_;
        }
        if (y_ < bandEnd) {
            // The codes ended inside this band: what the last row drew goes in.
            zeroRowsBefore(y_ + 1);
            rows.copyOut(rowAt(y_), drawnFrom_, x_);
            drawnFrom_ = x_;
        }
        zeroRowsBefore(bandEnd);
    }

    // How many bytes of the codes were walked.
    std::size_t walked() const { return offset_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::int64_t width_;
    std::int64_t height_;
    std::size_t stride_;
    int pixelsPerByte_;
    std::optional<Rows> rows_;
    std::size_t offset_ = 0;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
    std::int64_t drawnFrom_ = 0; // the drawn stretch of row y is [drawnFrom, x)
    bool ended_ = false;
};

template <typename Rows>
void decodeRows(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride, int pixelsPerByte, bool zeroSkipped) {
    RowDecoder<Rows>(data, size, width, height, stride, pixelsPerByte)
        .decodeWith(pixels, 0, height, zeroSkipped);
}

} // namespace

std::vector<std::uint8_t> encodeRle8(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride, const RowsCoded& rowsCoded) {
    if (width <= 0 || height <= 0)
        return encodeRows(width, height, stride, rowsCoded,
                          [](int, std::uint8_t* out) { return out; });
    // The rows are read in place where kScanReach readable bytes follow them
    // (every row but the last few of a narrow picture), else from a copy
    // padded with zeros.
    const auto rowBytes = static_cast<std::size_t>(width);
    const std::uint8_t* readableEnd =
        pixels + static_cast<std::size_t>(height - 1) * stride + rowBytes;
    std::unique_ptr<std::uint8_t[]> padded;
    RowMasks masks(width);
    return encodeRows(width, height, stride, rowsCoded, [&](int y, std::uint8_t* out) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        if (static_cast<std::size_t>(readableEnd - row) < rowBytes + kScanReach) {
            if (!padded) {
                padded = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes + kScanReach);
                std::memset(padded.get() + rowBytes, 0, kScanReach);
            }
            std::memcpy(padded.get(), row, rowBytes);
            row = padded.get();
        }
        return encodeRow8(row, width, masks, out);
    });
}

std::vector<std::uint8_t> encodeRle4(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride, const RowsCoded& rowsCoded) {
    std::vector<std::uint8_t> nibbles(static_cast<std::size_t>(std::max(width, 0)));
    return encodeRows(width, height, stride, rowsCoded, [&](int y, std::uint8_t* out) {
        unpackNibbles(pixels + static_cast<std::size_t>(y) * stride, width, nibbles.data());
        return encodeRow4(nibbles.data(), width, out);
    });
}

std::size_t rleCodesReserve(int width, int height) {
    if (height <= 0)
        return 2;
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    return (w + w / 4 + 3) * static_cast<std::size_t>(height) + 2;
}

struct RleBandDecoder::Walk {
    std::variant<RowDecoder<Rle8Rows>, RowDecoder<Rle4Rows>> rows;
    std::int64_t nextRow = 0;
};

RleBandDecoder::RleBandDecoder(int bitCount, const std::uint8_t* data, std::size_t size, int width,
                               int height)
    : stride_((static_cast<std::size_t>(std::max(width, 0)) * bitCount + 31) / 32 * 4),
      // Bands small enough to stay in the cache between drawing and coding.
      bandRows_(static_cast<int>(std::clamp<std::size_t>(
          (std::size_t{64} << 10) / std::max<std::size_t>(stride_, 1), 1, std::max(height, 1)))) {
    if (bitCount == 8)
        walk_.reset(new Walk{RowDecoder<Rle8Rows>(data, size, width, height, stride_, 1)});
    else
        walk_.reset(new Walk{RowDecoder<Rle4Rows>(data, size, width, height, stride_, 2)});
}

RleBandDecoder::~RleBandDecoder() = default;

void RleBandDecoder::decodeNext(std::uint8_t* band, int rowCount) {
    std::visit([&](auto& rows) { rows.decodeWith(band, walk_->nextRow, rowCount, true); },
               walk_->rows);
    walk_->nextRow += rowCount;
}

std::size_t RleBandDecoder::walked() const {
    return std::visit([](const auto& rows) { return rows.walked(); }, walk_->rows);
}

std::vector<std::uint8_t> recodeRle(int bitCount, const std::uint8_t* data, std::size_t size,
                                    int width, int height, const CodesRead& codesRead) {
    if (width <= 0 || height <= 0)
        return encodeRows(width, height, 0, nullptr, [](int, std::uint8_t* out) { return out; });
    RleBandDecoder decoder(bitCount, data, size, width, height);
    const std::size_t stride = decoder.stride();
    const int bandRows = decoder.bandRows();
    // The RLE8 encoder reads up to kScanReach bytes past a row: the band's
    // last row has that much behind it, zeroed once.
    const std::size_t bandBytes = stride * static_cast<std::size_t>(bandRows);
    const auto band = std::make_unique_for_overwrite<std::uint8_t[]>(bandBytes + kScanReach);
    std::memset(band.get() + bandBytes, 0, kScanReach);
    std::vector<std::uint8_t> nibbles(bitCount == 4 ? static_cast<std::size_t>(width) : 0);
    RowMasks masks(bitCount == 8 ? width : 0);
    return encodeRows(width, height, stride, nullptr, [&](int y, std::uint8_t* out) {
        const int inBand = y % bandRows;
        if (inBand == 0) {
            decoder.decodeNext(band.get(), std::min(bandRows, height - y));
            if (codesRead)
                codesRead(decoder.walked());
        }
        const std::uint8_t* row = band.get() + static_cast<std::size_t>(inBand) * stride;
        if (bitCount == 8)
            return encodeRow8(row, width, masks, out);
        unpackNibbles(row, width, nibbles.data());
        return encodeRow4(nibbles.data(), width, out);
    });
}

std::size_t rleCodesLength(int bitCount, const std::uint8_t* data, std::size_t size, int height) {
    // The decoders' walk, drawing nothing: only escapes move between rows.
    const std::size_t pixelsPerByte = bitCount == 8 ? 1 : 2;
    std::size_t at = 0;
    std::int64_t y = 0;
    while (size - at >= 2 && y < height) {
        const std::uint8_t count = data[at];
        const std::uint8_t second = data[at + 1];
        at += 2;
        if (count > 0)
            continue; // a run
        if (second == 0) {
            ++y; // the end of a line
        } else if (second == 1) {
            return at; // the end of the bitmap
        } else if (second == 2) {
            if (size - at < 2)
                return at;
            y += data[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = (second + pixelsPerByte - 1) / pixelsPerByte;
            if (size - at <= bytes)
                return size;
            at += bytes;
            at += at & 1; // literals end on an even offset
        }
    }
    return at;
}

void decodeRle8(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride) {
    decodeRows<Rle8Rows>(data, size, pixels, width, height, stride, 1, false);
}

void decodeRle4(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride) {
    decodeRows<Rle4Rows>(data, size, pixels, width, height, stride, 2, false);
}

void decodeRle8IntoFresh(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels,
                         int width, int height, std::size_t stride) {
    decodeRows<Rle8Rows>(data, size, pixels, width, height, stride, 1, true);
}

void decodeRle4IntoFresh(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels,
                         int width, int height, std::size_t stride) {
    decodeRows<Rle4Rows>(data, size, pixels, width, height, stride, 2, true);
}

} // namespace pixmend
