#include "base/rle_codec.h"

#include <algorithm>
#include <cstring>

namespace pixmend {

namespace {

// Growing output with raw-pointer writes: each row first reserves its worst
// case (no code costs more than two bytes per pixel), so the row loops need no
// per-byte checks. Capacity doubles, never grows by a fixed step.
class RleSink {
  public:
    std::uint8_t* reserve(std::size_t extra) {
        const std::size_t needed = length_ + extra;
        if (needed > buffer_.size())
            buffer_.resize(std::max({needed, buffer_.size() * 2, std::size_t{4096}}));
        return buffer_.data() + length_;
    }
    void commit(const std::uint8_t* end) {
        length_ = static_cast<std::size_t>(end - buffer_.data());
    }
    std::vector<std::uint8_t> finish() {
        buffer_.resize(length_);
        return std::move(buffer_);
    }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
};

inline std::uint8_t* emitRun(std::uint8_t* out, int count, std::uint8_t value) {
    out[0] = static_cast<std::uint8_t>(count);
    out[1] = value;
    return out + 2;
}

std::uint8_t* encodeRow8(const std::uint8_t* p, int width, std::uint8_t* out) {
    int x = 0;
    while (x < width) {
        const int remaining = width - x;
        const std::uint8_t c = p[x];
        if (remaining > 2 && p[x + 1] == c) {
            int n = 2;
            while (x + n < width && p[x + n] == c && n < 255)
                ++n;
            out = emitRun(out, n, c);
            x += n;
        } else if (remaining > 2 && p[x + 2] == p[x + 1]) {
            out = emitRun(out, 1, c);
            x += 1;
        } else if (remaining < 4) {
            out = emitRun(out, 1, c);
            if (remaining == 2)
                out = emitRun(out, 1, p[x + 1]);
            x += remaining == 2 ? 2 : 1;
        } else {
            // Absolute run: at least three literal pixels, ending before four equal ones.
            std::uint8_t* head = out;
            out[0] = 0;
            out[2] = p[x];
            out[3] = p[x + 1];
            out[4] = p[x + 2];
            out += 5;
            int n = 3;
            x += 3;
            while (x < width && n < 255) {
                if (width - x > 3 && p[x + 1] == p[x] && p[x + 2] == p[x] && p[x + 3] == p[x])
                    break;
                *out++ = p[x++];
                ++n;
            }
            head[1] = static_cast<std::uint8_t>(n);
            if (n & 1)
                *out++ = 0; // codes start at even offsets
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

template <typename RowCoder>
std::vector<std::uint8_t> encodeRows(int width, int height, RowCoder codeRow) {
    width = std::max(width, 0);
    RleSink sink;
    const std::size_t rowWorstCase = 2 * static_cast<std::size_t>(width) + 2;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = codeRow(y, sink.reserve(rowWorstCase));
        out[0] = 0; // end of line
        out[1] = 0;
        sink.commit(out + 2);
    }
    std::uint8_t* out = sink.reserve(2);
    out[0] = 0; // end of bitmap
    out[1] = 1;
    sink.commit(out + 2);
    return sink.finish();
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
    for (std::int64_t i = 0; i < count; ++i)
        setNibble(row, x + i, (i & 1) ? src[i >> 1] & 0x0F : src[i >> 1] >> 4);
}

// The shared walk over the codes; Writer supplies the two kinds of pixel
// writes, already clipped to the row. Positions are 64-bit so no run of codes
// can overflow them; once y passes the last row nothing can be drawn any more.
template <typename Writer>
void decodeRows(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride, int pixelsPerByte, Writer writer) {
    std::size_t offset = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    while (size - offset >= 2 && y < height) {
        const std::uint8_t first = data[offset];
        const std::uint8_t second = data[offset + 1];
        offset += 2;
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        const std::int64_t room = std::max<std::int64_t>(0, width - x);
        if (first > 0) {
            writer.run(row, x, std::min<std::int64_t>(first, room), second);
            x = std::min<std::int64_t>(x + first, width);
        } else if (second == 0) {
            x = 0;
            ++y;
        } else if (second == 1) {
            return;
        } else if (second == 2) {
            if (size - offset < 2)
                return;
            x = std::min<std::int64_t>(x + data[offset], width);
            y += data[offset + 1];
            offset += 2;
        } else {
            const std::size_t bytes = (second + pixelsPerByte - 1) / pixelsPerByte;
            const std::size_t available = std::min(bytes, size - offset);
            const std::int64_t readable = std::min<std::int64_t>(
                second, static_cast<std::int64_t>(available) * pixelsPerByte);
            writer.literal(row, x, std::min(readable, room), data + offset);
            x = std::min<std::int64_t>(x + second, width);
            offset += available;
            if (available < bytes)
                return;
            if ((offset & 1) && offset < size)
                ++offset;
        }
    }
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

} // namespace

std::vector<std::uint8_t> encodeRle8(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride) {
    return encodeRows(width, height, [&](int y, std::uint8_t* out) {
        return encodeRow8(pixels + static_cast<std::size_t>(y) * stride, width, out);
    });
}

std::vector<std::uint8_t> encodeRle4(const std::uint8_t* pixels, int width, int height,
                                     std::size_t stride) {
    std::vector<std::uint8_t> nibbles(static_cast<std::size_t>(std::max(width, 0)));
    return encodeRows(width, height, [&](int y, std::uint8_t* out) {
        unpackNibbles(pixels + static_cast<std::size_t>(y) * stride, width, nibbles.data());
        return encodeRow4(nibbles.data(), width, out);
    });
}

void decodeRle8(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride) {
    decodeRows(data, size, pixels, width, height, stride, 1, Rle8Writer{});
}

void decodeRle4(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int width,
                int height, std::size_t stride) {
    decodeRows(data, size, pixels, width, height, stride, 2, Rle4Writer{});
}

} // namespace pixmend
