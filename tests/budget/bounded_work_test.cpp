// Tiny hostile files cannot make a command allocate much: RLE pictures are
// decoded only when needed, one pixel budget bounds a whole command, and a
// conversion that cannot draw its source fails before allocating. Each bound
// is held by counting allocations, never by timing.
#include "allocation_counter.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/pixel_budget.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture_collection.h"
#include "support/bmp_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::AllocationCounter;
using testing::BmpBuilder;
using testing::readFileBytes;
using testing::TempFolder;
using testing::writeFileBytes;

constexpr std::size_t kMB = 1000 * 1000;

// A BMP file: file header, 40-byte info header, a grey colour table, then data.
Bytes bmpFile(std::int32_t width, std::int32_t height, int bitCount, std::uint32_t compression,
              const Bytes& data) {
    const int colors = 1 << bitCount;
    const auto offset = static_cast<std::uint32_t>(14 + 40 + 4 * colors);
    return BmpBuilder()
        .fileHeader(offset + static_cast<std::uint32_t>(data.size()), offset)
        .info({.width = width,
               .height = height,
               .bitCount = static_cast<std::uint16_t>(bitCount),
               .compression = compression,
               .imageSize = static_cast<std::uint32_t>(data.size()),
               .colorsUsed = static_cast<std::uint32_t>(colors)})
        .greys(colors)
        .append(data)
        .bytes;
}

// 132 bytes declaring 5 x 33,554,944 pixels of 4 bits: 128 MiB once decoded.
Bytes tinyHugeRle4() {
    return bmpFile(
        5, 33554944, 4, 2,
        {0x05, 0x12, 0x00, 0x00, 0x03, 0x34, 0x00, 0x02, 0x00, 0xFF, 0x02, 0x56, 0x00, 0x01});
}

// 1,041,078 bytes declaring 65,536 x 65,000 pixels of 8 bits (4.26 GB).
Bytes largeHugeRle8() {
    Bytes data;
    while (data.size() < 1040000) {
        data.insert(data.end(), {0xFF, 0x07}); // a run of 255 pixels
        if (data.size() % 514 == 0)
            data.insert(data.end(), {0x00, 0x00}); // end of line
    }
    data.resize(1040000);
    return bmpFile(65536, 65000, 8, 1, data);
}

// An enhanced metafile whose frame claims 26,000 x 26,000 screen pixels.
Bytes hugeFrameMetafile() {
    constexpr std::uint32_t frame = 26000 * 2540 / 96; // hundredths of a millimetre
    BmpBuilder b;
    for (std::uint32_t v : {1u, 88u, 0u, 0u, 25999u, 25999u, 0u, 0u, frame, frame, 0x464D4520u})
        b.u32(v);
    b.bytes.resize(88, 0);
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u})
        b.u32(v);
    return b.bytes;
}

class Silent : public LogSink {
  public:
    void lineAppended(LogKind, const std::string&) override {}
};

// A DXG file of count copies of one graphic.
void writeDxg(const std::string& path, const Graphic& graphic, int count) {
    ImageList list;
    for (int i = 0; i < count; ++i) {
        PictureItem& item = list.items().addItem();
        item.setName("p" + std::to_string(i));
        item.picture().setGraphic(&graphic);
    }
    list.items().saveToFile(path);
}

template <typename Kind> std::unique_ptr<Kind> loaded(const Bytes& bytes) {
    auto graphic = std::make_unique<Kind>();
    BytesStream in{SharedBytes(bytes)};
    graphic->loadFromStream(in);
    return graphic;
}

struct Session {
    explicit Session(const TempFolder&) : workbench(log) {}
    Silent log;
    Workbench workbench;
};

TEST(PixelBudget, AFixedAllowanceThenPixelsInProportionToData) {
    constexpr std::uint64_t free = PixelBudget::kFreeBytes;
    constexpr std::uint64_t ratio = PixelBudget::kBytesPerDataByte;
    // A 16384 x 16384 picture of 8 bits is believed whatever its data.
    EXPECT_TRUE(PixelBudget::plausible(2, std::uint64_t{16384} * 16384));
    EXPECT_FALSE(PixelBudget::plausible(0, free + ratio));
    EXPECT_TRUE(PixelBudget::plausible(1, free + ratio));
    EXPECT_FALSE(PixelBudget::plausible(1040000, std::uint64_t{65536} * 65000));

    // One budget for many pictures: what is spent is gone for the next ones.
    PixelBudget budget;
    EXPECT_TRUE(budget.take(14, free / 2));
    EXPECT_TRUE(budget.take(14, free / 2));
    EXPECT_FALSE(budget.take(14, 14 * ratio + ratio)); // refused: nothing charged
    EXPECT_TRUE(budget.take(14, 14 * ratio));
    EXPECT_EQ(budget.charged(), free + 14 * ratio);
}

TEST(BoundedWork, ManyTinyHugePicturesLoadSaveAndDumpWithoutDecoding) {
    TempFolder folder;
    const Bytes bmp = tinyHugeRle4();
    ASSERT_EQ(bmp.size(), 132u);
    const std::string dxg = folder.file("many.dxg");
    writeDxg(dxg, *loaded<Bitmap>(bmp), 40);

    Session session(folder);
    const PixelBudgetScope budget;
    {
        AllocationCounter counter;
        session.workbench.load(dxg);
        session.workbench.save(folder.file("saved.dxg"));
        session.workbench.dump(folder.file("dumped.bmp"));
        EXPECT_LT(counter.peakBytes(), 100 * kMB);
    }
    EXPECT_EQ(budget.budget().charged(), 0u);
    EXPECT_EQ(readFileBytes(folder.file("saved.dxg")), readFileBytes(dxg));
    EXPECT_EQ(readFileBytes(folder.file("dumped.0000.bmp")), bmp);
}

TEST(BoundedWork, CompressingThemStopsWhenTheBudgetIsSpent) {
    TempFolder folder;
    const std::string dxg = folder.file("many.dxg");
    writeDxg(dxg, *loaded<Bitmap>(tinyHugeRle4()), 40);
    Session session(folder);
    session.workbench.load(dxg);

    const PixelBudgetScope budget;
    AllocationCounter counter;
    try {
        session.workbench.compress();
        FAIL() << "compressed 40 pictures of 128 MiB from 14 bytes each";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
        // Under it, why: not that the picture is broken.
        EXPECT_EQ(error.advice(), "the pictures need more memory than a file of this size can "
                                  "justify (128 MB for 1 KB)");
    }
    EXPECT_LT(counter.peakBytes(), 600 * kMB);
    EXPECT_LE(budget.budget().charged(), PixelBudget::kFreeBytes);
}

TEST(BoundedWork, AnRleBitmapOutOfProportionToItsDataIsRefusedBeforeDecoding) {
    TempFolder folder;
    const Bytes bmp = largeHugeRle8();
    ASSERT_EQ(bmp.size(), 1041078u);
    writeFileBytes(folder.file("big.0000.bmp"), bmp);
    const std::string dxg = folder.file("one.dxg");
    writeDxg(dxg, *loaded<Bitmap>(tinyHugeRle4()), 1);
    Session session(folder);
    session.workbench.load(dxg);

    AllocationCounter counter;
    try {
        session.workbench.undump(folder.file("big.0000.bmp"));
        FAIL();
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "Bitmap image is not valid");
    }
    EXPECT_LT(counter.peakBytes(), 600 * kMB);
    EXPECT_LT(counter.largestBlock(), 2 * kMB); // the file, nothing the size of its pixels
}

TEST(BoundedWork, ConvertingAMetafileFailsBeforeAllocatingItsFrame) {
    TempFolder folder;
    const std::string dxg = folder.file("metafile.dxg");
    writeDxg(dxg, *loaded<Metafile>(hugeFrameMetafile()), 1);
    Session session(folder);
    session.workbench.load(dxg);
    ASSERT_EQ(session.workbench.imageList().items().items(0).picture().width(), 26000);

    AllocationCounter counter;
    try {
        session.workbench.compress();
        FAIL();
    } catch (const EInvalidGraphicOperation& error) {
        EXPECT_STREQ(error.what(), "Metafiles cannot be drawn");
    }
    EXPECT_LT(counter.largestBlock(), 1 * kMB);
}

TEST(BoundedWork, DecodingRleDibsChargesTheCommandsBudget) {
    // 64 x 64 pixels of 8 bits from 4 bytes of data: 4 KiB each time.
    const Bytes payload = BmpBuilder()
                              .info({.width = 64, .height = 64, .compression = 1, .imageSize = 4})
                              .fill(1024, 0)
                              .raw({0xFF, 0x01, 0x00, 0x01})
                              .bytes;
    Dib dib;
    BytesStream in{SharedBytes(payload)};
    dib.readData(in);
    ASSERT_TRUE(dib.isCompressed());

    const PixelBudgetScope budget(4096 + 1024); // room for one decode, not two
    Dib target;
    target.resize(64, 64, 8);
    dib.draw(target.canvas(), {0, 0, 64, 64});
    EXPECT_EQ(budget.budget().charged(), 4096u);
    Dib copy;
    copy.assign(&dib);
    EXPECT_THROW(
        {
            try {
                copy.makePrivate(true); // decodes: the free allowance is too small now
            } catch (const EInvalidGraphic& error) {
                EXPECT_STREQ(error.what(), "DIB is invalid");
                throw;
            }
        },
        EInvalidGraphic);
    EXPECT_TRUE(copy.isCompressed()); // the DIB keeps what it had
}

} // namespace
} // namespace pixmend
