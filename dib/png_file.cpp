/*
 * Moves pictures between PNG files and PngPixels, whose rows are laid out as a BMP holds them:
 * bottom row first, each row padded to the stride bmp::rowStride gives, at 1, 4 or 8 bits with a
 * colour table, or 24-bit blue-green-red. On reading, pngParts walks and checks the chunks.
 * libspng then decodes only the kept chunks within the command's pixel budget, and takeRow
 * converts each row, counting odd indices and alpha into PngReadNotes. On writing, encodePng turns
 * PngPixels into an in-memory PNG, and encodePngs runs several such encodings on shared threads.
 * pngPixelsOf converts a DIB view into PngPixels and bmpFileOf converts PngPixels into BMP file
 * bytes. loadPngFile chains these steps to put a decoded PNG into a Picture as a Bitmap.
 */
#include "dib/png_file.h"

#include "dib/dib.h"
#include "dib/pixel_view.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture.h"

#include "base/byte_order.h"
#include "base/bytes.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "base/text.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace pixmend {

namespace {

// The message of every refusal made by pngParts and decodePng; the advice line carries the reason.
constexpr const char* kInvalidPng = "PNG image is not valid";

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// libspng gives a null context when it cannot allocate one; this is reported as bad_alloc, so it
// is not taken for a fault in any file.
Context newContext(int flags) {
    Context context(spng_ctx_new(flags));
    if (!context)
        throw std::bad_alloc();
    return context;
}

// Every PngPixels buffer uses this stride, so rows of the same width and depth always line up.
std::size_t strideOf(int width, int bitCount) {
    return static_cast<std::size_t>(
        bmp::rowStride(static_cast<std::uint32_t>(width), static_cast<std::uint16_t>(bitCount)));
}

// The bottom-up row of a PngPixels for row y counted from the top.
std::uint8_t* bmpRow(PngPixels& pixels, int y) {
    // With height 3, y 0 maps to stored row 2; callers walk top-down while the buffer stays
    // bottom-up like a BMP.
    return pixels.rows.data() + static_cast<std::size_t>(pixels.height - 1 - y) *
                                    strideOf(pixels.width, pixels.bitCount);
}
const std::uint8_t* bmpRow(const PngPixels& pixels, int y) {
    // Reuses the non-const overload; the result is only read through.
    return bmpRow(const_cast<PngPixels&>(pixels), y);
}

// A mask's channel as 8 bits: its run of bits widened by repeating them.
struct Channel {
    int shift = 0;
    int bits = 0;

    // Counts the trailing zero bits into shift and the run of ones after them into bits: mask
    // 0x03E0 gives shift 5 and bits 5. Any ones above a gap in the mask are ignored.
    explicit Channel(std::uint32_t mask) {
        if (mask == 0)
            return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        while ((mask & 1) != 0 && bits < 32) {
            mask >>= 1;
            ++bits;
        }
    }
    std::uint8_t of(std::uint32_t value) const {
        if (bits == 0)
            return 0;
        // The shift is done in 64 bits so that a 32-bit-wide channel does not overflow the mask.
        const std::uint32_t part = (value >> shift) & ((std::uint64_t{1} << bits) - 1);
        // A wider channel keeps its top eight bits: a 10-bit value of 0x3FF gives 0xFF.
        if (bits >= 8)
            return static_cast<std::uint8_t>(part >> (bits - 8));
        // A narrower channel repeats its bits until eight are filled, then drops the surplus low
        // bits. Five bits 0b10110 repeat to 0b1011010110, and the shift of 2 leaves 0b10110101
        // (181), while all ones still give 255.
        std::uint32_t widened = 0;
        for (int filled = 0; filled < 8; filled += bits)
            widened = widened << bits | part;
        return static_cast<std::uint8_t>(widened >> (((8 + bits - 1) / bits) * bits - 8));
    }
};

} // namespace

// Goes by the extension alone, compared after lowerCp1252.
bool isPngFileName(const std::string& fileName) {
    return lowerCp1252(pictureFileExtension(fileName)) == "png";
}

// Indexed views keep their depth, rows and table; 16- and 32-bit views become 24-bit through their
// channel masks, and 24-bit rows copy straight across.
PngPixels pngPixelsOf(const DibView& view) {
    PngPixels result;
    result.width = view.width;
    result.height = view.height < 0 ? -view.height : view.height;
    const bool indexed = view.bitCount <= 8;
    result.bitCount = indexed ? view.bitCount : 24;
    // The two strides differ only when a 16- or 32-bit source becomes 24-bit.
    const std::size_t sourceStride = strideOf(view.width, view.bitCount);
    const std::size_t stride = strideOf(result.width, result.bitCount);
    result.rows.assign(stride * static_cast<std::size_t>(result.height), 0);
    auto sourceRow = [&](int y) {
        const int stored = view.height < 0 ? y : result.height - 1 - y;
        return view.bits + static_cast<std::size_t>(stored) * sourceStride;
    };
    if (indexed) {
        int largest = -1;
        for (int y = 0; y < result.height; ++y) {
            const std::uint8_t* row = sourceRow(y);
            // Indexed source and result share depth and stride, so whole rows copy, pad included;
            // the pad is cleared below.
            std::memcpy(bmpRow(result, y), row, sourceStride);
            for (int x = 0; x < result.width; ++x)
                largest =
                    std::max(largest, static_cast<int>(readPixelValue(row, x, view.bitCount)));
        }
        // colorCount covers the view's table and every index actually used, and is at least 1. A
        // 4-bit picture with a 2-entry table whose pixels reach index 5 gets 6, and entries 2 to 5
        // are not copied from the view.
        result.colorCount = std::max({view.colorCount, largest + 1, 1});
        for (int i = 0; i < view.colorCount && i < bmp::kMaxColors; ++i) {
            const std::uint8_t* entry = view.colorTable + 4 * i;
            // The view's entries are blue first, like Rgb; the fourth byte is cleared.
            result.colorTable[static_cast<std::size_t>(i)] = {entry[0], entry[1], entry[2], 0};
        }
        // Pad bits past the width are not pixels.
        const int usedBits = result.width * result.bitCount;
        // Width 3 at 4 bits uses 12 bits, so byte 1 keeps only its high four bits (mask 0xF0).
        if (usedBits % 8 != 0)
            for (int y = 0; y < result.height; ++y)
                bmpRow(result, y)[usedBits / 8] &=
                    static_cast<std::uint8_t>(0xFF << (8 - usedBits % 8));
        // Zeroing everything after the last used byte gives equal rows for equal pixels, which the
        // PngPixels comparison in loadPngFile relies on.
        for (int y = 0; y < result.height; ++y)
            std::fill(bmpRow(result, y) + (usedBits + 7) / 8, bmpRow(result, y) + stride, 0);
        return result;
    }
    std::uint32_t red = view.redMask, green = view.greenMask, blue = view.blueMask;
    // The same defaults as plain 16- and 32-bit DIBs use; for a 24-bit view the masks go unused.
    if (view.compression != bmp::Compression::BitFields || (red | green | blue) == 0) {
        red = view.bitCount == 16 ? 0x7C00 : 0xFF0000;
        green = view.bitCount == 16 ? 0x03E0 : 0x00FF00;
        blue = view.bitCount == 16 ? 0x001F : 0x0000FF;
    }
    const Channel r(red), g(green), b(blue);
    for (int y = 0; y < result.height; ++y) {
        const std::uint8_t* row = sourceRow(y);
        std::uint8_t* out = bmpRow(result, y);
        // 24-bit rows are already blue-green-red, so only the used bytes are copied and the pad
        // stays zero.
        if (view.bitCount == 24) {
            std::memcpy(out, row, static_cast<std::size_t>(result.width) * 3);
            continue;
        }
        for (int x = 0; x < result.width; ++x) {
            const std::uint32_t value = readPixelValue(row, x, view.bitCount);
            out[3 * x] = b.of(value);
            out[3 * x + 1] = g.of(value);
            out[3 * x + 2] = r.of(value);
        }
    }
    return result;
}

// Indexed pixels (8 bits or fewer) are written as a palette image of the same depth, others as
// 8-bit truecolour. With transparent set, palette entries of exactly that colour get alpha 0 in
// tRNS; for truecolour, tRNS holds that colour as a key.
std::vector<std::uint8_t> encodePng(const PngPixels& pixels, std::optional<Rgb> transparent) {
    Context context = newContext(SPNG_CTX_ENCODER);
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    const bool indexed = pixels.bitCount <= 8;
    // Indices are not magnitudes: row filters seldom help them and cost as
    // much time as the deflating, so indexed rows go unfiltered, as libpng
    // also does.
    if (indexed)
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(pixels.width);
    header.height = static_cast<std::uint32_t>(pixels.height);
    header.bit_depth = static_cast<std::uint8_t>(indexed ? pixels.bitCount : 8);
    header.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    // Each later step runs only while status is 0, so the single check below reports the first
    // failure.
    int status = spng_set_ihdr(context.get(), &header);
    if (indexed && status == 0) {
        spng_plte palette{};
        palette.n_entries = static_cast<std::uint32_t>(pixels.colorCount);
        for (int i = 0; i < pixels.colorCount; ++i) {
            const Rgb& entry = pixels.colorTable[static_cast<std::size_t>(i)];
            // Palette alpha is kept at 255 here; any transparency goes in the tRNS chunk.
            palette.entries[i] = {entry.red, entry.green, entry.blue, 255};
        }
        status = spng_set_plte(context.get(), &palette);
        if (transparent && status == 0) {
            spng_trns marks{};
            for (int i = 0; i < pixels.colorCount; ++i) {
                const Rgb& entry = pixels.colorTable[static_cast<std::size_t>(i)];
                const bool clear = entry.red == transparent->red &&
                                   entry.green == transparent->green &&
                                   entry.blue == transparent->blue;
                // The list ends at the last transparent entry, and later entries stay opaque by
                // default: with 5 entries and entry 2 transparent, alphas are written for entries
                // 0 to 2 only.
                marks.type3_alpha[i] = clear ? 0 : 255;
                if (clear)
                    marks.n_type3_entries = static_cast<std::uint32_t>(i + 1);
            }
            // When no entry matches, no tRNS chunk is written.
            if (marks.n_type3_entries > 0)
                status = spng_set_trns(context.get(), &marks);
        }
    } else if (transparent && status == 0) {
        spng_trns marks{};
        marks.red = transparent->red;
        marks.green = transparent->green;
        marks.blue = transparent->blue;
        status = spng_set_trns(context.get(), &marks);
    }
    if (status != 0)
        throw EInvalidGraphic(std::string("Cannot write PNG: ") + spng_strerror(status));

    // PNG rows run top-down, unpadded, red first.
    const std::size_t rowBytes =
        indexed
            ? (static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.bitCount) +
               7) /
                  8
            : static_cast<std::size_t>(pixels.width) * 3;
    std::vector<std::uint8_t> image(rowBytes * static_cast<std::size_t>(pixels.height));
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = bmpRow(pixels, y);
        std::uint8_t* out = image.data() + rowBytes * static_cast<std::size_t>(y);
        if (indexed) {
            // An indexed BMP row packs its pixels high bits first, as PNG does, so the row copies
            // without its pad.
            std::memcpy(out, row, rowBytes);
            continue;
        }
        for (int x = 0; x < pixels.width; ++x) {
            // Blue and red swap places between the BMP and PNG orders.
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    // Finalizing makes libspng write IEND, completing the file in its buffer.
    status = spng_encode_image(context.get(), image.data(), image.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
    if (status != 0)
        throw EInvalidGraphic(std::string("Cannot write PNG: ") + spng_strerror(status));
    std::size_t length = 0;
    // The caller owns the buffer spng_get_png_buffer returns; it is released with free once it has
    // been copied out.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(spng_get_png_buffer(context.get(), &length, &status)),
        &std::free);
    if (!buffer || status != 0)
        throw EInvalidGraphic(std::string("Cannot write PNG: ") + spng_strerror(status));
    return {buffer.get(), buffer.get() + length};
}

// Encodes jobs on up to threads threads, the caller's own included. Each thread claims the next
// index from the shared atomic counter, so each job is taken once. A failure is stored in the
// job's error instead of stopping the others. The helpers are jthreads, so all have finished
// before the function returns.
void encodePngs(std::vector<PngJob>& jobs, unsigned threads) {
    std::atomic<std::size_t> next{0};
    const auto work = [&jobs, &next] {
        for (std::size_t at = next++; at < jobs.size(); at = next++) {
            PngJob& job = jobs[at];
            // A job without pixels is skipped.
            if (!job.pixels)
                continue;
            try {
                job.bytes = encodePng(*job.pixels, job.transparent);
            } catch (...) {
                job.error = std::current_exception();
            }
            // Pixels are released as soon as their job is done, so that memory falls during the
            // run.
            job.pixels.reset();
        }
    };
    std::vector<std::jthread> helpers;
    // Counting from 1 leaves a share for the calling thread: threads 4 with 2 jobs starts one
    // helper, and threads 0 or 1 starts none.
    for (unsigned t = 1; t < std::min<std::size_t>(threads, jobs.size()); ++t)
        helpers.emplace_back(work);
    work();
}

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The format's bound on a chunk's length.
constexpr std::uint32_t kMostChunkLength = 0x7FFFFFFF;
// What libspng may keep of the chunks it is given besides the image data: a
// palette and its alpha need less than a kilobyte.
constexpr std::size_t kChunkCacheLimit = 64 * 1024;

// A refusal of the file, saying why in the words of the line that names it.
[[noreturn]] void refusePng(std::string why) {
    EInvalidGraphic error(kInvalidPng);
    error.setAdvice({}, std::move(why));
    throw error;
}

std::string fourCharacters(const std::uint8_t* type) {
    return {reinterpret_cast<const char*>(type), 4};
}

// PNG's fields are big-endian.
std::uint32_t loadBE32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

bool isLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The parts of the file libspng is given: the signature, then, in the file's
// order, the chunks the pixels need (IHDR, PLTE, tRNS, IDAT, IEND), each
// whole (length, type, data, checksum), as spans of the file's own bytes.
// Every chunk is walked and bounded by the file; the checksums of the
// critical ones are checked, and an ancillary chunk that fails its checksum
// is left out like the others.
struct PngParts {
    std::vector<std::span<const std::uint8_t>> parts;
    // True when the parts are the whole file as it is.
    bool wholeFile = false;
    // The bytes of the IDAT chunks' data: all that the pixels are inflated
    // from, and so all that may pay for them. Other chunks and whatever
    // follows IEND pay for nothing.
    std::uint64_t imageDataBytes = 0;
};

// Walks the chunks from the signature to IEND, refusing any file whose structure or critical
// chunks are damaged, and collects the wanted chunks that are intact.
PngParts pngParts(std::span<const std::uint8_t> bytes) {
    // A file shorter than the signature is compared on the bytes it has. Four bytes 0x89 'P' 'N'
    // 'G' are then called cut short, while four other bytes are called not a PNG.
    const std::size_t signatureLength = std::min(bytes.size(), sizeof kPngSignature);
    if (bytes.empty())
        refusePng("the file is empty");
    if (std::memcmp(bytes.data(), kPngSignature, signatureLength) != 0)
        refusePng("it is not a PNG file (its first bytes are not those of one)");
    if (bytes.size() < sizeof kPngSignature)
        refusePng("the file is cut short");
    PngParts found;
    found.parts.push_back(bytes.first(sizeof kPngSignature));
    std::size_t at = sizeof kPngSignature;
    std::size_t leftOut = 0;
    bool first = true;
    for (;;) {
        // At least a chunk's length and type must remain.
        if (bytes.size() - at < 8)
            refusePng("the file is cut short");
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint32_t length = loadBE32(chunk);
        const std::uint8_t* type = chunk + 4;
        // A length over the format's bound or a type with a non-letter means the chunk boundaries
        // are lost.
        if (length > kMostChunkLength || !std::all_of(type, type + 4, isLetter))
            refusePng("its chunk structure is damaged");
        // The data and the checksum must fit in what is left; the test subtracts from the
        // remaining size, so it cannot overflow.
        if (bytes.size() - at - 8 < std::size_t{length} + 4)
            refusePng("the file is cut short");
        const std::string name = fourCharacters(type);
        if (first && name != "IHDR")
            refusePng("its chunk structure is damaged (it does not start with IHDR)");
        first = false;
        const std::size_t whole = std::size_t{length} + 12;
        // Bit 5 of the first letter: lower case for ancillary chunks.
        const bool critical = (type[0] & 0x20) == 0;
        // tRNS is the one ancillary chunk kept, since it gives the palette's alpha.
        const bool wanted = critical || name == "tRNS";
        bool intact = true;
        if (wanted) {
            // The CRC covers type and data but not the length field.
            const uLong crc = crc32_z(crc32_z(0, type, 4), chunk + 8, length);
            intact = crc == loadBE32(chunk + 8 + length);
        }
        if (critical && !intact)
            refusePng(name == "IDAT" ? "the image data is damaged (checksum)"
                                     : "its " + name + " chunk is damaged (checksum)");
        // Any other critical chunk would change how the pixels read, so the file is refused rather
        // than shown wrongly.
        if (critical && name != "IHDR" && name != "PLTE" && name != "IDAT" && name != "IEND")
            refusePng("it holds a chunk " + name +
                      " that a reader must know to show the image, and no PNG reader here does");
        // Every IDAT is critical and was refused above if damaged, so each one counted here is
        // also kept.
        if (name == "IDAT")
            found.imageDataBytes += length;
        // A damaged tRNS is left out, like ancillary chunks, instead of refusing the file.
        if (wanted && intact)
            found.parts.push_back(bytes.subspan(at, whole));
        else
            leftOut += whole;
        at += whole;
        // Bytes after IEND are not walked; they make wholeFile false.
        if (name == "IEND")
            break;
    }
    // When nothing was left out and IEND ends the file, libspng can read the file buffer directly,
    // without PartsReader's copies.
    found.wholeFile = leftOut == 0 && at == bytes.size();
    return found;
}

// Reads the parts one after the other, as a file would read.
struct PartsReader {
    const std::vector<std::span<const std::uint8_t>>* parts;
    std::size_t part = 0;
    std::size_t at = 0;

    // Fills destination from the parts in order, crossing part boundaries, and keeps its place
    // between calls. It returns SPNG_IO_EOF when the parts run out before length is met.
    static int read(spng_ctx*, void* user, void* destination, std::size_t length) {
        auto& reader = *static_cast<PartsReader*>(user);
        auto* out = static_cast<std::uint8_t*>(destination);
        while (length > 0) {
            if (reader.part >= reader.parts->size())
                return SPNG_IO_EOF;
            const std::span<const std::uint8_t> part = (*reader.parts)[reader.part];
            const std::size_t taken = std::min(length, part.size() - reader.at);
            std::memcpy(out, part.data() + reader.at, taken);
            out += taken;
            length -= taken;
            reader.at += taken;
            if (reader.at == part.size()) {
                ++reader.part;
                reader.at = 0;
            }
        }
        return 0;
    }
};

// What a libspng failure says about the file.
[[noreturn]] void refuseDecoded(int status) {
    switch (status) {
    case SPNG_EIDAT_TOO_SHORT:
    case SPNG_EOF:
    case SPNG_IO_EOF:
        refusePng("the image data is cut short");
    case SPNG_EIDAT_STREAM:
    case SPNG_EZLIB:
    case SPNG_EZLIB_INIT:
        refusePng("the image data is damaged (it cannot be inflated)");
    case SPNG_EMEM:
        // Lack of memory is not blamed on the file.
        throw std::bad_alloc();
    default:
        refusePng(std::string("it breaks the PNG format (") + spng_strerror(status) + ")");
    }
}

// Megabytes of a million bytes, up or down.
std::uint64_t megabytesUp(std::uint64_t bytes) {
    // 1,500,000 bytes give 2; exactly 1,000,000 gives 1.
    return bytes / 1000000 + (bytes % 1000000 != 0 ? 1 : 0);
}

// The palette entries' classes while indices are read.
enum class IndexClass : std::uint8_t { Plain, PartlyTransparent, PastPalette };

} // namespace

std::vector<std::string> pngWarnings(const std::string& fileName, const PngReadNotes& notes) {
    // With no '/', rfind's npos plus 1 wraps to 0 and the whole name is kept.
    const std::string name = fileName.substr(fileName.rfind('/') + 1);
    std::vector<std::string> lines;
    if (notes.sixteenBit)
        lines.push_back("Warning: " + name + " has 16-bit channels; reduced to 8 bits");
    if (notes.partlyTransparent > 0)
        lines.push_back("Warning: " + name + " has " + std::to_string(notes.partlyTransparent) +
                        (notes.partlyTransparent == 1 ? " pixel" : " pixels") +
                        " of partial transparency (alpha 1 to 254); kept in their colour, "
                        "without the alpha");
    if (notes.pastPalette > 0)
        lines.push_back(
            "Warning: " + name + " has " + std::to_string(notes.pastPalette) +
            (notes.pastPalette == 1 ? " pixel" : " pixels") +
            " whose index lies past its palette of " + std::to_string(notes.paletteLength) +
            (notes.paletteLength == 1 ? " colour" : " colours") + "; they take index 0");
    return lines;
}

// Indexed images keep their indices at 1, 4 or 8 bits; every other colour type goes through
// libspng's RGBA8 output and ends up 24-bit. notes is written only when decoding succeeds.
PngPixels decodePng(std::span<const std::uint8_t> bytes, std::optional<Rgb> alphaZeroColor,
                    PngReadNotes* notes) {
    const PngParts parts = pngParts(bytes);
    Context context = newContext(0);
    // The checksums were checked above; only the chunks the pixels need are
    // given, so nothing else needs room.
    spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    // Chunks may be as long as the format allows, and libspng keeps at most kChunkCacheLimit bytes
    // of non-image chunks.
    spng_set_chunk_limits(context.get(), kMostChunkLength, kChunkCacheLimit);
    PartsReader reader{&parts.parts};
    // The whole file is handed over directly when it holds only kept chunks; otherwise libspng
    // reads the kept parts through PartsReader.
    const int given = parts.wholeFile
                          ? spng_set_png_buffer(context.get(), bytes.data(), bytes.size())
                          : spng_set_png_stream(context.get(), &PartsReader::read, &reader);
    if (given != 0)
        refuseDecoded(given);
    spng_ihdr header{};
    if (const int status = spng_get_ihdr(context.get(), &header); status != 0)
        refuseDecoded(status);
    // Both must fit in int, the type PngPixels keeps them in.
    if (header.width > 0x7FFFFFFFu || header.height > 0x7FFFFFFFu)
        refusePng("its width or height is past the format's limit");
    const bool indexed = header.color_type == SPNG_COLOR_TYPE_INDEXED;
    PngReadNotes read;
    read.sixteenBit = header.bit_depth == 16;
    PngPixels result;
    result.width = static_cast<int>(header.width);
    result.height = static_cast<int>(header.height);
    // 2-bit indices are stored at 4 bits; 1, 4 and 8 keep their depth, and everything else becomes
    // 24-bit.
    result.bitCount = !indexed ? 24 : header.bit_depth == 2 ? 4 : header.bit_depth;
    const auto pixelBytes = bmp::pixelArraySize(header.width, header.height,
                                                static_cast<std::uint16_t>(result.bitCount));
    const int format = indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    std::size_t decodedSize = 0;
    // An empty result from pixelArraySize means the rows cannot be sized, so the file is refused
    // as too large.
    if (!pixelBytes)
        refusePng("its width or height is past the format's limit");
    if (const int status = spng_decoded_image_size(context.get(), format, &decodedSize);
        status != 0)
        refuseDecoded(status);
    // For example, RGBA8 at width 10 gives 40 bytes per row, and indexed 4-bit at width 5 gives 3.
    const std::size_t rowBytes = decodedSize / header.height;
    // Rows one at a time, through a row's room; an interlaced image is whole
    // before any row is.
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    // Progressive decoding needs room for one row only, but an interlaced image must be decoded
    // whole first, so its full decoded size is charged too.
    const std::uint64_t needed = *pixelBytes + (interlaced ? decodedSize : 0);
    // The budget is weighed against the IDAT bytes, the only bytes the pixels are inflated from.
    if (!takePixelBudget(parts.imageDataBytes, needed))
        refusePng(std::to_string(header.width) + "\u00D7" + std::to_string(header.height) +
                  " pixels need " + std::to_string(megabytesUp(needed)) +
                  " MB; the limit for this command is " +
                  std::to_string(pixelBudgetAllowance(parts.imageDataBytes) / 1000000) + " MB");
    result.rows.assign(static_cast<std::size_t>(*pixelBytes), 0);

    // Each palette entry's class, and the colours: alpha 0 takes
    // alphaZeroColor, other alpha is dropped.
    std::array<IndexClass, 256> classes{};
    bool classesMatter = false;
    if (indexed) {
        spng_plte palette{};
        // A missing PLTE, or an empty one, is refused as a missing palette; other failures go
        // through refuseDecoded.
        if (const int status = spng_get_plte(context.get(), &palette);
            status == SPNG_ECHUNKAVAIL || (status == 0 && palette.n_entries == 0))
            refusePng("its palette is missing");
        else if (status != 0)
            refuseDecoded(status);
        result.colorCount = static_cast<int>(std::min<std::uint32_t>(palette.n_entries, 256));
        read.paletteLength = result.colorCount;
        spng_trns alpha{};
        // Without tRNS, every entry is treated as opaque.
        if (spng_get_trns(context.get(), &alpha) != 0)
            alpha.n_type3_entries = 0;
        for (int i = 0; i < 256; ++i) {
            const auto entry = static_cast<std::size_t>(i);
            if (i >= result.colorCount) {
                classes[entry] = IndexClass::PastPalette;
                // Past-palette entries matter only when an index can reach them: a 1-bit image
                // with 2 colours never can, but one with a single colour can reach index 1.
                classesMatter = classesMatter || i < 1 << header.bit_depth;
                continue;
            }
            const spng_plte_entry& color = palette.entries[i];
            result.colorTable[entry] = {color.blue, color.green, color.red, 0};
            const std::uint8_t opacity =
                static_cast<std::uint32_t>(i) < alpha.n_type3_entries ? alpha.type3_alpha[i] : 255;
            // With no alphaZeroColor, a fully transparent entry keeps its own colour.
            if (opacity == 0 && alphaZeroColor)
                result.colorTable[entry] = {alphaZeroColor->blue, alphaZeroColor->green,
                                            alphaZeroColor->red, 0};
            if (opacity != 0 && opacity != 255) {
                classes[entry] = IndexClass::PartlyTransparent;
                classesMatter = true;
            }
        }
    }
    const int usedBits = result.width * result.bitCount;
    auto takeRow = [&](std::uint32_t y, const std::uint8_t* row) {
        std::uint8_t* out = bmpRow(result, static_cast<int>(y));
        if (indexed) {
            if (header.bit_depth == 2) {
                // Pixel x's two bits sit in byte x/4, counted from the high end; x 5 reads bits 5
                // and 4 of byte 1 and is stored as a 4-bit value.
                for (int x = 0; x < result.width; ++x)
                    writePixelValue(out, x, 4, (row[x >> 2] >> (6 - 2 * (x & 3))) & 3);
            } else {
                // The PNG row is never longer than the BMP stride, so it fits; the pad stays zero
                // apart from the masked last byte.
                std::memcpy(out, row, rowBytes);
                // Pad bits past the width are not pixels.
                if (usedBits % 8 != 0)
                    out[usedBits / 8] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits % 8));
            }
            // When no entry is partly transparent or reachable past the palette, the per-pixel
            // scan is skipped.
            if (!classesMatter)
                return;
            const bool bytes = result.bitCount == 8;
            for (int x = 0; x < result.width; ++x) {
                const std::uint32_t index =
                    bytes ? out[x] : readPixelValue(out, x, result.bitCount);
                switch (classes[index]) {
                case IndexClass::Plain:
                    break;
                case IndexClass::PartlyTransparent:
                    ++read.partlyTransparent;
                    break;
                case IndexClass::PastPalette:
                    ++read.pastPalette;
                    // An index past the palette is rewritten to 0 and counted for the warning.
                    writePixelValue(out, x, result.bitCount, 0);
                    break;
                }
            }
            return;
        }
        // Truecolour rows arrive as RGBA and are stored as blue, green, red; an alpha of 0 takes
        // alphaZeroColor when one is given.
        for (int x = 0; x < result.width; ++x) {
            const std::uint8_t* rgba = row + 4 * x;
            if (rgba[3] == 0 && alphaZeroColor) {
                out[3 * x] = alphaZeroColor->blue;
                out[3 * x + 1] = alphaZeroColor->green;
                out[3 * x + 2] = alphaZeroColor->red;
                continue;
            }
            out[3 * x] = rgba[2];
            out[3 * x + 1] = rgba[1];
            out[3 * x + 2] = rgba[0];
            if (rgba[3] != 0 && rgba[3] != 255)
                ++read.partlyTransparent;
        }
    };
    // For truecolour, SPNG_DECODE_TRNS turns a tRNS colour key into alpha 0, so keyed pixels also
    // meet alphaZeroColor.
    const int flags = indexed ? 0 : SPNG_DECODE_TRNS;
    if (interlaced) {
        // Interlaced images are decoded whole into one buffer, then taken row by row.
        std::vector<std::uint8_t> decoded(decodedSize);
        if (const int status =
                spng_decode_image(context.get(), decoded.data(), decoded.size(), format, flags);
            status != 0)
            refuseDecoded(status);
        for (std::uint32_t y = 0; y < header.height; ++y)
            takeRow(y, decoded.data() + rowBytes * y);
    } else {
        // Progressive mode starts the decode, and each spng_decode_row below delivers the next row
        // from the top.
        if (const int status = spng_decode_image(context.get(), nullptr, 0, format,
                                                 flags | SPNG_DECODE_PROGRESSIVE);
            status != 0)
            refuseDecoded(status);
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint32_t y = 0; y < header.height; ++y) {
            const int status = spng_decode_row(context.get(), row.data(), row.size());
            // SPNG_EOI on the last row marks the end of the image, not a failure.
            if (status != 0 && !(status == SPNG_EOI && y + 1 == header.height))
                refuseDecoded(status);
            takeRow(y, row.data());
        }
    }
    if (notes != nullptr)
        *notes = read;
    return result;
}

// Writes a BMP file with an INFO header, colorCount table entries for indexed pixels, then the
// rows as they are, since they are already bottom-up and padded.
std::vector<std::uint8_t> bmpFileOf(const PngPixels& pixels) {
    const std::uint32_t tableBytes =
        pixels.bitCount <= 8 ? static_cast<std::uint32_t>(pixels.colorCount) * 4 : 0;
    const std::uint32_t offset =
        bmp::kFileHeaderSize + bmp::byteCount(bmp::HeaderSize::Info) + tableBytes;
    ByteWriter out;
    out.reserve(offset + pixels.rows.size());
    bmp::FileHeader file;
    file.pixelOffset = offset;
    file.fileSize = static_cast<std::uint32_t>(offset + pixels.rows.size());
    bmp::writeFileHeader(out, file);
    bmp::InfoHeader info;
    info.width = pixels.width;
    info.height = pixels.height;
    info.bitCount = static_cast<std::uint16_t>(pixels.bitCount);
    info.imageSize = static_cast<std::uint32_t>(pixels.rows.size());
    info.colorsUsed = pixels.bitCount <= 8 ? static_cast<std::uint32_t>(pixels.colorCount) : 0;
    bmp::writeInfoHeader(out, info);
    for (std::uint32_t i = 0; i < tableBytes / 4; ++i) {
        const Rgb& entry = pixels.colorTable[i];
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
        out.u8(0);
    }
    out.bytes(pixels.rows.data(), pixels.rows.size());
    return out.release();
}

namespace {

// Only these depths can be converted by pngPixelsOf and encodePng.
bool showableDepth(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

} // namespace

// Null, empty or zero-sized graphics and kinds other than bitmaps and DIBs cannot be shown.
bool pngCanShow(const Graphic* graphic) {
    if (graphic == nullptr || graphic->isEmpty() || graphic->width() <= 0 || graphic->height() <= 0)
        return false;
    if (const auto* bitmap = dynamic_cast<const Bitmap*>(graphic))
        return showableDepth(bitmap->bitCount());
    if (const auto* dib = dynamic_cast<const Dib*>(graphic))
        return showableDepth(dib->bitCount());
    return false;
}

// True when a PNG round trip gives back exactly these pixels. 24-bit always does; 16- and 32-bit
// never do; an indexed view qualifies only when its table's fourth bytes are all zero and no pixel
// indexes past the table.
bool pngHoldsExactly(const Graphic& graphic) {
    if (!pngCanShow(&graphic))
        return false;
    return withPixelView(graphic, [](const DibView& view) {
        if (view.bitCount == 24)
            return true;
        if (view.bitCount > 8 || view.colorCount < 1)
            return false;
        for (int i = 0; i < view.colorCount; ++i)
            if (view.colorTable[4 * i + 3] != 0)
                return false;
        const PngPixels pixels = pngPixelsOf(view);
        // pngPixelsOf raises colorCount when an index lies past the table, so equal counts mean
        // none does.
        return pixels.colorCount == view.colorCount;
    });
}

PngPixels pngPixelsOf(const Graphic& graphic) {
    return withPixelView(graphic, [](const DibView& view) { return pngPixelsOf(view); });
}

void savePngFile(const Graphic& graphic, const std::string& fileName,
                 std::optional<Rgb> transparent) {
    const std::vector<std::uint8_t> bytes = encodePng(pngPixelsOf(graphic), transparent);
    replaceFile(fileName, [&](Stream& out) { out.writeBuffer(bytes.data(), bytes.size()); });
}

bool loadPngFile(Picture& picture, const std::string& fileName, std::optional<Rgb> alphaZeroColor,
                 std::vector<std::string>* warnings) {
    // The whole file is read first; decodePng then works on its bytes.
    const SharedBytes bytes = readWholeFile(fileName);
    PngReadNotes notes;
    PngPixels pixels;
    try {
        pixels = decodePng({bytes.data(), bytes.size()}, alphaZeroColor, &notes);
    } catch (Exception& error) {
        // Only errors carrying advice, such as refusals of the file's contents, are given the file
        // name.
        if (!error.advice().empty())
            error.setFileName(fileName);
        throw;
    }
    if (warnings != nullptr)
        for (std::string& line : pngWarnings(fileName, notes))
            warnings->push_back(std::move(line));
    // When the picture already holds the same pixels, it is left unchanged and false is returned.
    if (pngCanShow(picture.graphic()) && pngPixelsOf(*picture.graphic()) == pixels)
        return false;
    const std::vector<std::uint8_t> file = bmpFileOf(pixels);
    // The decoded pixels are freed before the Bitmap loads, lowering peak memory.
    pixels = {};
    Bitmap bitmap;
    BytesStream stream{SharedBytes(file)};
    // The bitmap is loaded from the BMP bytes that bmpFileOf built, so PNG pixels reach the
    // picture in BMP form.
    bitmap.loadFromStream(stream);
    picture.setGraphic(&bitmap);
    return true;
}

} // namespace pixmend
