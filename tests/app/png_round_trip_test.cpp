// Dump and unDump through PNG files: an unedited set gives back every file
// byte for byte, and an edited PNG replaces its picture as the mapping says.
#include "app/commands/picture_edits.h"
#include "app/commands/workbench.h"

#include "app_support.h"
#include "base/errors.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::listAsTested;
using testing::readFileBytes;
using testing::sampleAndCorpusLists;
using testing::TempFolder;

// The sample list is found under the source folder, so the test reads it in place.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

// Every sample and corpus list is tried both uncompressed and compressed; the list saved after
// dump and undump must equal the loaded one byte for byte.
TEST(PngRoundTrip, DumpThenUndumpOfAnUneditedSetChangesNoByte) {
    for (const std::string& source : sampleAndCorpusLists()) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(source + (compressed ? " compressed" : ""));
            TempFolder dir;
            Bench bench(dir);
            Workbench& workbench = bench.workbench;
            const std::string dxg = listAsTested(workbench, dir, source, compressed);
            workbench.load(dxg);
            workbench.dump(dir.file("set.png"));
            // Dump numbers its files after the given name, so set.png yields set.0000.png for the
            // first picture; undump is then given that first file.
            ASSERT_TRUE(std::filesystem::exists(dir.file("set.0000.png")));
            workbench.undump(dir.file("set.0000.png"));
            workbench.save(dir.file("again.dxg"));
            EXPECT_EQ(readFileBytes(dir.file("again.dxg")), readFileBytes(dxg));
        }
    }
}

TEST(PngRoundTrip, EditedPngsReplaceThePictureKeepingOrChangingItsDepth) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    workbench.dump(dir.file("ships.png"));
    PictureCollection& pictures = workbench.imageList().items();
    // The ship's colour table is kept before undump, so the check afterwards shows the table
    // survived the edited file.
    const RgbTable shipTable =
        dynamic_cast<const Bitmap*>(pictures.items(0).picture().graphic())->image().colorTable;

    // A paint program that kept the palette: one index changed.
    PngPixels ship = decodePng(readFileBytes(dir.file("ships.0000.png")), std::nullopt);
    ship.rows[0] = static_cast<std::uint8_t>(ship.rows[0] + 1);
    testing::writeFileBytes(dir.file("ships.0000.png"), encodePng(ship, std::nullopt));
    // One that did not: the explosion comes back as RGB.
    PngPixels explosion = pngPixelsOf(*pictures.items(1).picture().graphic());
    PngPixels rgb;
    rgb.width = explosion.width;
    rgb.height = explosion.height;
    rgb.bitCount = 24;
    // Rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up by (15 + 3) / 4 * 4
    // to 16, all filled with 7.
    rgb.rows.assign(static_cast<std::size_t>((rgb.width * 3 + 3) / 4 * 4 * rgb.height), 7);
    testing::writeFileBytes(dir.file("ships.0001.png"), encodePng(rgb, std::nullopt));

    // Undump from the first file reads the whole set back, so the ship keeps 8 bits and its table
    // while the explosion becomes 24-bit and a warning goes to the UnStats log.
    workbench.undump(dir.file("ships.0000.png"));
    const auto* shipNow = dynamic_cast<const Bitmap*>(pictures.items(0).picture().graphic());
    ASSERT_NE(shipNow, nullptr);
    EXPECT_EQ(shipNow->bitCount(), 8);
    EXPECT_EQ(shipNow->image().colorTable, shipTable);
    EXPECT_EQ(pngPixelsOf(*shipNow), ship);
    EXPECT_EQ(pictureBitCount(pictures.items(1).picture()), 24);
    const std::vector<std::string> lines = bench.log.of(LogKind::UnStats);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Warning: ships.0001.png is 24-bit; the picture was 8-bit"),
              lines.end());
    // Compress with the conversion brings it back to its former table.
    workbench.compress({.convertTo8Bit = true});
    EXPECT_EQ(pictureBitCount(pictures.items(1).picture()), 8);
}

TEST(PngRoundTrip, AddReplaceAndExportTakePngFiles) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    exportPicture(workbench, 2, dir.file("stars.png"));
    // The added picture goes to the end of the list, named after the file without its extension.
    const int added = addPicture(workbench, dir.file("stars.png"));
    EXPECT_EQ(workbench.names().back(), "stars");
    PictureCollection& pictures = workbench.imageList().items();
    EXPECT_EQ(pngPixelsOf(*pictures.items(added).picture().graphic()),
              pngPixelsOf(*pictures.items(2).picture().graphic()));
    replacePicture(workbench, 4, dir.file("stars.png"));
    // Replace keeps the item at index 4 but gives it the stars image, 47 pixels wide.
    EXPECT_EQ(pictures.items(4).picture().graphic()->width(), 47);
    // A damaged file changes nothing.
    testing::writeFileBytes(dir.file("bad.png"), {0x89, 'P', 'N', 'G'});
    // The file has only a cut-off signature, so replace throws EInvalidGraphic and the ship keeps
    // its width of 64.
    EXPECT_THROW(replacePicture(workbench, 0, dir.file("bad.png")), EInvalidGraphic);
    EXPECT_EQ(pictures.items(0).picture().graphic()->width(), 64);
}

} // namespace
} // namespace pixmend
