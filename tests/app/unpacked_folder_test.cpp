// unpack and pack: a list taken apart into a folder and built again holds the
// same pictures, and the same bytes for items nobody edited in the folder.
#include "app/commands/unpacked_folder.h"
#include "app/commands/workbench.h"

#include "app/commands/info_report.h"
#include "app_support.h"
#include "base/errors.h"
#include "base/name_text.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"

#include <algorithm>

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pixmend {
namespace {

using testing::Bench;
using testing::listAsTested;
using testing::readFileBytes;
using testing::sampleAndCorpusLists;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

std::vector<std::uint8_t> payloadOf(const Graphic& graphic) {
    MemoryStream out;
    graphic.writeData(out);
    return out.takeBytes();
}

// Names, settings, kinds, depths and sizes as info shows them, then each
// picture's payload, or its pixels and table where it became a bitmap.
void expectSamePictures(const PictureCollection& was, const PictureCollection& is) {
    const NameDecoder names;
    EXPECT_EQ(infoTable(is, names), infoTable(was, names));
    ASSERT_EQ(is.count(), was.count());
    for (int i = 0; i < was.count(); ++i) {
        SCOPED_TRACE(i);
        const Graphic* before = was.items(i).picture().graphic();
        const Graphic* after = is.items(i).picture().graphic();
        ASSERT_EQ(before == nullptr, after == nullptr);
        if (before == nullptr)
            continue;
        if (pngCanShow(before) && payloadOf(*before) != payloadOf(*after))
            EXPECT_EQ(pngPixelsOf(*after), pngPixelsOf(*before));
        else
            EXPECT_EQ(payloadOf(*after), payloadOf(*before));
    }
}

TEST(UnpackedFolder, PackOfUnpackGivesTheSamePicturesAndOurOwnFilesByteForByte) {
    for (const std::string& list : sampleAndCorpusLists()) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(list + (compressed ? " compressed" : ""));
            TempFolder dir;
            Bench bench(dir);
            Workbench& workbench = bench.workbench;
            const std::string source = listAsTested(workbench, dir, list, compressed);
            workbench.load(source);
            workbench.unpack(dir.file("folder"));
            Bench packedBench(dir);
            packedBench.workbench.pack(dir.file("folder"));
            expectSamePictures(workbench.imageList().items(),
                               packedBench.workbench.imageList().items());
            EXPECT_TRUE(packedBench.workbench.changed());
            packedBench.workbench.save(dir.file("packed.dxg"));
            // Every item of these was written by this program.
            if (list == kSample || (compressed && list.ends_with("extended_library.dxg"))) {
                EXPECT_EQ(readFileBytes(dir.file("packed.dxg")), readFileBytes(source));
            }
        }
    }
}

// An item whose settings and picture file are as unpack left them is written
// from the bytes it was read from (x in four bytes, as the other writer put
// it); an item edited in the folder as this program writes it, its other
// settings after the eight in the folder's order.
TEST(UnpackedFolder, PackKeepsTheStoredFormOfItemsNotEditedInTheFolder) {
    const std::string list = PIXMEND_SOURCE_DIR "/tests/data/mixed_50.dxg";
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(list);
    const std::string folder = dir.file("mixed");
    workbench.unpack(folder);
    const std::vector<std::uint8_t> text = readFileBytes(folder + "/pictures.json");
    auto document = nlohmann::ordered_json::parse(text.begin(), text.end());
    auto& entries = document.at("pictures");
    auto& more = entries.at(0).at("more"); // x, y, Hint
    ASSERT_EQ(more.size(), 3u);
    std::reverse(more.begin(), more.end());
    entries.at(3).at("settings").at("PatternWidth") = "9";
    testing::writeFileText(folder + "/pictures.json", document.dump(2));
    ASSERT_EQ(entries.at(6).at("file"), "0006.png");
    PngPixels pixels = decodePng(readFileBytes(folder + "/0006.png"), std::nullopt);
    pixels.rows[0] ^= 1;
    testing::writeFileBytes(folder + "/0006.png", encodePng(pixels, std::nullopt));

    workbench.pack(folder);
    workbench.save(dir.file("packed.dxg"));
    PictureCollection original;
    original.loadFromFile(list);
    PictureCollection packed;
    packed.loadFromFile(dir.file("packed.dxg"));
    ASSERT_EQ(packed.count(), original.count());
    for (int i = 0; i < original.count(); ++i) {
        const bool edited = i == 0 || i == 3 || i == 6;
        EXPECT_EQ(packed.items(i).storedRecord() == original.items(i).storedRecord(), !edited) << i;
    }
    EXPECT_EQ(packed.items(3).patternWidth(), 9);
    const ExtraProperties& extras = packed.items(0).extras();
    ASSERT_EQ(extras.size(), 3u);
    EXPECT_EQ(extras[0].name, "Hint");
    EXPECT_EQ(extras[2].name, "x");
    const SharedBytes& record = packed.items(0).storedRecord();
    const std::string recordText(record.begin(), record.end());
    EXPECT_GT(recordText.find("Hint"), recordText.find("TransparentColor"));
}

TEST(UnpackedFolder, EditedPngsPackAsTheirDepthAndBadFoldersFail) {
    TempFolder dir;
    Bench bench(dir);
    Workbench& workbench = bench.workbench;
    workbench.load(kSample);
    ImageList shipTemplate;
    shipTemplate.items().loadFromFile(kSample);
    const std::string folder = dir.file("ships");
    workbench.unpack(folder);
    const std::vector<std::uint8_t> jsonBytes = readFileBytes(folder + "/pictures.json");
    const std::string json(jsonBytes.begin(), jsonBytes.end());
    EXPECT_NE(json.find("\"file\": \"0002.png\""), std::string::npos);

    // Stars (4-bit) with one index changed keeps depth and table; the ship
    // saved as RGB becomes a 24-bit bitmap.
    PngPixels stars = decodePng(readFileBytes(folder + "/0002.png"), std::nullopt);
    stars.rows[0] ^= 0x10;
    testing::writeFileBytes(folder + "/0002.png", encodePng(stars, std::nullopt));
    PngPixels ship = pngPixelsOf(*workbench.imageList().items().items(0).picture().graphic());
    PngPixels rgb;
    rgb.width = ship.width;
    rgb.height = ship.height;
    rgb.bitCount = 24;
    rgb.rows.assign(static_cast<std::size_t>(ship.width * 3 * ship.height), 9);
    testing::writeFileBytes(folder + "/0000.png", encodePng(rgb, std::nullopt));
    workbench.pack(folder);
    PictureCollection& pictures = workbench.imageList().items();
    EXPECT_EQ(pngPixelsOf(*pictures.items(2).picture().graphic()), stars);
    const auto* shipNow = dynamic_cast<const Bitmap*>(pictures.items(0).picture().graphic());
    ASSERT_NE(shipNow, nullptr);
    EXPECT_EQ(shipNow->bitCount(), 24);
    const std::vector<std::string>& lines = workbench.log(LogKind::Stats);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Warning: 0000.png is 24-bit; the picture was 8-bit"),
        lines.end());
    // Compress with the conversion brings it back to its recorded table.
    workbench.compress({.convertTo8Bit = true});
    const auto* shipBack = dynamic_cast<const Dib*>(pictures.items(0).picture().graphic());
    ASSERT_NE(shipBack, nullptr);
    EXPECT_EQ(shipBack->bitCount(), 8);
    EXPECT_EQ(shipBack->image().colorTable(),
              dynamic_cast<const Bitmap*>(shipTemplate.items().items(0).picture().graphic())
                  ->image()
                  .colorTable);

    // A file outside the folder, or a document that is not JSON, fails and
    // the list stays.
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string outside = std::string(json).replace(json.find("0001.png"), 8, "../x.png");
    for (const Case& c : {Case{outside, "\"../x.png\" is not a file of the folder"},
                          Case{"{\"pictures\": [", "parse error"}}) {
        testing::writeFileText(folder + "/pictures.json", c.text);
        try {
            workbench.pack(folder);
            ADD_FAILURE() << "packed";
        } catch (const EInvalidGraphic& error) {
            EXPECT_NE(error.message().find(c.message), std::string::npos) << error.message();
        }
        EXPECT_EQ(workbench.imageList().items().count(), 5);
    }
}

} // namespace
} // namespace pixmend
