// Bytes that are no part of a picture's data (a PNG's other chunks, what
// follows an RLE picture's end-of-bitmap code or its last row) pay for no
// pixels: padding a small file cannot buy it a large decode. Each bound is
// held by counting allocations, never by timing.
#include "allocation_counter.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::AllocationCounter;
using testing::BmpBuilder;
using testing::TempFolder;
using testing::writeFileBytes;

constexpr std::size_t kMB = 1000 * 1000;

void bigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: length, type, data and the checksum of type and data.
void addChunk(Bytes& png, const char* type, const Bytes& data) {
    bigEndian(png, static_cast<std::uint32_t>(data.size()));
    const auto* typeBytes = reinterpret_cast<const Bytef*>(type);
    png.insert(png.end(), typeBytes, typeBytes + 4);
    png.insert(png.end(), data.begin(), data.end());
    // zlib takes no data pointer for the start value: an empty chunk's
    // checksum is its type's.
    uLong crc = crc32_z(0, typeBytes, 4);
    if (!data.empty())
        crc = crc32_z(crc, data.data(), data.size());
    bigEndian(png, static_cast<std::uint32_t>(crc));
}

// The zlib stream of pieces x pieceSize zero bytes, without deflating them
// all: after a full flush the compressor starts afresh, so every piece after
// the first codes to the same bytes. The stream is the first piece, the
// second repeated, the empty last block and the checksum of all the bytes.
Bytes deflatedZeros(std::size_t pieceSize, int pieces) {
    const Bytes zeros(pieceSize, 0);
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    const auto deflated = [&](int flush) {
        const std::size_t room = deflateBound(&stream, pieceSize) + 64;
        Bytes out(room);
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(pieceSize);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(room);
        EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
        return Bytes(out.data(), out.data() + (room - stream.avail_out));
    };
    Bytes result = deflated(Z_FULL_FLUSH);
    const Bytes repeated = deflated(Z_FULL_FLUSH);
    EXPECT_EQ(deflated(Z_FULL_FLUSH), repeated);
    Bytes end = deflated(Z_FINISH);
    deflateEnd(&stream);
    for (int i = 1; i < pieces; ++i)
        result.insert(result.end(), repeated.begin(), repeated.end());
    result.insert(result.end(), end.begin(), end.end() - 4);
    const uLong pieceSum = adler32_z(1, zeros.data(), pieceSize);
    uLong sum = 1;
    for (int i = 0; i < pieces; ++i)
        sum = adler32_combine(sum, pieceSum, static_cast<z_off_t>(pieceSize));
    bigEndian(result, static_cast<std::uint32_t>(sum));
    return result;
}

// Where padding goes in a PNG.
enum class Padding { None, PrivateChunk, TextChunk, AfterEnd };

// A size x size PNG of 8-bit indices, all 0, with 4 MB of padding where
// asked; imageData gets the bytes of its image data.
Bytes zeroPng(std::uint32_t size, Padding padding, std::size_t* imageData = nullptr) {
    Bytes header;
    bigEndian(header, size);
    bigEndian(header, size);
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8-bit indices
    const Bytes filler(4 << 20, 'x');
    // Each row is its filter byte and its pixels; 100 rows to a piece.
    const std::size_t rowBytes = std::size_t{size} + 1;
    const Bytes data = deflatedZeros(rowBytes * 100, static_cast<int>(size / 100));
    if (imageData != nullptr)
        *imageData = data.size();
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    addChunk(png, "IHDR", header);
    addChunk(png, "PLTE", {0, 0, 0, 255, 255, 255});
    if (padding == Padding::PrivateChunk)
        addChunk(png, "prVt", filler);
    if (padding == Padding::TextChunk)
        addChunk(png, "tEXt", filler);
    addChunk(png, "IDAT", data);
    addChunk(png, "IEND", {});
    if (padding == Padding::AfterEnd)
        png.insert(png.end(), filler.begin(), filler.end());
    return png;
}

class Silent : public LogSink {
  public:
    void lineAppended(LogKind, const std::string&) override {}
};

template <typename Kind> std::unique_ptr<Kind> loaded(const Bytes& bytes) {
    auto graphic = std::make_unique<Kind>();
    BytesStream in{SharedBytes(bytes)};
    graphic->loadFromStream(in);
    return graphic;
}

// A list of one small picture, as unDump needs one to replace.
std::string oneSmallPicture(const TempFolder& folder) {
    const Bytes bmp = BmpBuilder()
                          .fileHeader(14 + 40 + 8 + 4, 14 + 40 + 8)
                          .info({.width = 1, .height = 1, .bitCount = 1, .colorsUsed = 2})
                          .raw({0, 0, 0, 0, 255, 255, 255, 0, 0x80, 0, 0, 0})
                          .bytes;
    ImageList list;
    PictureItem& item = list.items().addItem();
    item.setName("small");
    item.picture().setGraphic(loaded<Bitmap>(bmp).get());
    const std::string path = folder.file("one.dxg");
    list.items().saveToFile(path);
    return path;
}

TEST(PaddedData, A40000SquarePngIsRefusedWhateverItsOtherChunks) {
    // 1.6 GB of pixels from 1.56 MB of image data: past what the data pays
    // for, with or without 4 MB of other chunks or trailing bytes.
    TempFolder folder;
    Silent log;
    Workbench workbench(log);
    workbench.load(oneSmallPicture(folder));
    for (const Padding padding :
         {Padding::None, Padding::PrivateChunk, Padding::TextChunk, Padding::AfterEnd}) {
        SCOPED_TRACE(static_cast<int>(padding));
        std::size_t imageData = 0;
        writeFileBytes(folder.file("big.0000.png"), zeroPng(40000, padding, &imageData));
        const std::uint64_t limit =
            (PixelBudget::kFreeBytes + (imageData + 1) * PixelBudget::kBytesPerDataByte - 1) /
            1000000;
        AllocationCounter counter;
        try {
            workbench.undump(folder.file("big.0000.png"));
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), "PNG image is not valid");
            EXPECT_EQ(error.advice(),
                      "40000\u00D740000 pixels need 1600 MB; the limit for this command is " +
                          std::to_string(limit) + " MB");
        }
        EXPECT_LT(counter.peakBytes(), 100 * kMB);
    }
}

TEST(PaddedData, ThePngOfTheSameImageDataDecodesWithinItsBudget) {
    // The image data built as above is sound: a smaller picture of it reads.
    const Bytes png = zeroPng(2000, Padding::PrivateChunk);
    const PixelBudgetScope budget;
    const PngPixels pixels = decodePng(png, std::nullopt);
    EXPECT_EQ(pixels.width, 2000);
    EXPECT_EQ(pixels.rows, Bytes(std::size_t{2000} * 2000, 0));
}

// An RLE8 BMP of width x height pixels whose codes are codes, then padding
// bytes, all counted in its image size.
Bytes rleBmp(std::int32_t width, std::int32_t height, Bytes codes, std::size_t padding,
             std::uint8_t padByte) {
    codes.insert(codes.end(), padding, padByte);
    const std::uint32_t offset = 14 + 40 + 4 * 2;
    return BmpBuilder()
        .fileHeader(offset + static_cast<std::uint32_t>(codes.size()), offset)
        .info({.width = width,
               .height = height,
               .compression = 1,
               .imageSize = static_cast<std::uint32_t>(codes.size()),
               .colorsUsed = 2})
        .raw({0, 0, 0, 0, 255, 255, 255, 0})
        .append(codes)
        .bytes;
}

// Codes of a picture that skip every row of it, height rows.
Bytes skippingRows(int height) {
    Bytes codes;
    for (int y = 0; y < height; y += 255)
        codes.insert(codes.end(), {0, 2, 0, 255});
    return codes;
}

struct PaddedRle {
    const char* name;
    Bytes codes;
    std::uint8_t padByte;
};

TEST(PaddedData, RleCodesPayAlonePastTheirEndOrLastRow) {
    // 20000 x 20000 pixels (400 MB) from a few bytes of codes and 1 MB of
    // padding, which would have paid for 256 MB more.
    const PaddedRle cases[] = {
        {"after the end of the bitmap", {0, 1}, 0},
        {"end-of-line codes past the last row", skippingRows(20000), 0},
    };
    for (const PaddedRle& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bmp = rleBmp(20000, 20000, c.codes, 1 << 20, c.padByte);
        AllocationCounter counter;
        EXPECT_THROW(loaded<Bitmap>(bmp), EInvalidGraphic);
        EXPECT_THROW(loaded<Dib>(bmp), EInvalidGraphic);
        EXPECT_LT(counter.largestBlock(), 2 * kMB);
    }
    // As many bytes of codes that can draw pay for the picture.
    Bytes runs;
    for (int i = 0; i < 1 << 19; ++i)
        runs.insert(runs.end(), {1, 0});
    runs.insert(runs.end(), {0, 1});
    const Bytes paid = rleBmp(20000, 20000, runs, 0, 0);
    EXPECT_NO_THROW(loaded<Bitmap>(paid));
    EXPECT_NO_THROW(loaded<Dib>(paid));
}

TEST(PaddedData, DecodingChargesTheCommandForTheCodesAlone) {
    // 2000 x 1000 pixels (2 MB) from two bytes of codes and 64 KB after
    // them, in a budget whose free allowance is 1 MB: the padding would
    // have paid for 16 MB.
    const Bytes bmp = rleBmp(2000, 1000, {0, 1}, 64 << 10, 0);
    const std::unique_ptr<Bitmap> bitmap = loaded<Bitmap>(bmp);
    const std::unique_ptr<Dib> dib = loaded<Dib>(bmp);
    const PixelBudgetScope budget(1 << 20);
    EXPECT_THROW(bitmap->image().pixelStore(), EInvalidGraphic);
    Dib copy;
    copy.assign(dib.get());
    EXPECT_THROW(copy.makePrivate(true), EInvalidGraphic);
    Dib converted;
    EXPECT_THROW(converted.takeCompressedFromBitmap(*bitmap), EInvalidGraphic);
    EXPECT_EQ(budget.budget().charged(), 0u);
}

} // namespace
} // namespace pixmend
