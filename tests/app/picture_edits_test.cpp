// Editing the image list one picture at a time: the pattern grid a picture
// is cut into, the list edits, and what each leaves in the saved file.
#include "app/commands/pattern_grid.h"
#include "app/commands/picture_edits.h"
#include "app/commands/picture_pixels.h"
#include "app/commands/workbench.h"
#include "dib/picture_kinds.h"

#include "app_support.h"
#include "base/errors.h"
#include "base/stream.h"
#include "dib/dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixmend {
namespace {

using testing::Bench;
using testing::readFileBytes;
using testing::TempFolder;

const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";

TEST(PatternGrid, CellsFollowTheSettings) {
    struct Case {
        int width, height, patternWidth, patternHeight, skipWidth, skipHeight;
        int cellWidth, cellHeight, columns, rows;
        Rect lastCell;
    };
    const Case cases[] = {
        // Two 32 x 32 frames side by side.
        {64, 32, 32, 32, 0, 0, 32, 32, 2, 1, {32, 0, 64, 32}},
        // 0 or less stands for the picture's size.
        {64, 32, 0, 0, 0, 0, 64, 32, 1, 1, {0, 0, 64, 32}},
        {64, 32, -5, 16, 0, 0, 64, 16, 1, 2, {0, 16, 64, 32}},
        // Gaps between cells; the last gap may hang over the edge.
        {70, 34, 10, 10, 2, 2, 10, 10, 6, 3, {60, 24, 70, 34}},
        // A remainder too small for a cell is left out.
        {69, 33, 10, 10, 2, 2, 10, 10, 5, 2, {48, 12, 58, 22}},
        // Cells larger than the picture: none fits.
        {16, 16, 17, 8, 0, 0, 17, 8, 0, 0, {}},
        // Negative gaps overlap the cells.
        {20, 10, 10, 10, -5, 0, 10, 10, 3, 1, {10, 0, 20, 10}},
        // A gap that cancels the cell leaves no grid instead of dividing by zero.
        {20, 10, 10, 10, -10, 0, 10, 10, 0, 0, {}},
        // An empty picture has no cells.
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        // Settings at the ends of their range do not overflow.
        {100, 100, 2147483647, 1, 2147483647, 0, 2147483647, 1, 0, 0, {}},
        {100, 100, 1, 1, -2147483647 - 1, 0, 1, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " pattern " << c.patternWidth << "x"
                     << c.patternHeight << " skip " << c.skipWidth << "," << c.skipHeight);
        const PatternGrid grid = patternGrid(c.width, c.height, c.patternWidth, c.patternHeight,
                                             c.skipWidth, c.skipHeight);
        EXPECT_EQ(grid.cellWidth, c.cellWidth);
        EXPECT_EQ(grid.cellHeight, c.cellHeight);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        if (grid.count() == 0)
            continue;
        const Rect last = grid.cell(grid.columns - 1, grid.rows - 1);
        EXPECT_EQ(last.left, c.lastCell.left);
        EXPECT_EQ(last.top, c.lastCell.top);
        EXPECT_EQ(last.right, c.lastCell.right);
        EXPECT_EQ(last.bottom, c.lastCell.bottom);
        EXPECT_LE(last.right, c.width);
        EXPECT_LE(last.bottom, c.height);
    }
}

// A bench holding the sample file, loaded as the window would load it.
struct Loaded {
    explicit Loaded(const TempFolder& dir) : bench(dir) { bench.workbench.load(kSample); }
    PictureCollection& pictures() { return bench.workbench.imageList().items(); }
    std::vector<std::uint8_t> saved(const std::string& path) {
        bench.workbench.save(path);
        return readFileBytes(path);
    }
    Bench bench;
};

std::vector<std::uint8_t> payloadOf(const Picture& picture) {
    MemoryStream stream;
    picture.writePayload(stream);
    return stream.bytes();
}

// Index of the first place where two byte strings differ, and the lengths of
// the differing middle part in each.
struct Difference {
    std::size_t at = 0, lengthA = 0, lengthB = 0;
};
Difference differenceOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t front = 0;
    while (front < a.size() && front < b.size() && a[front] == b[front])
        ++front;
    std::size_t back = 0;
    while (back < a.size() - front && back < b.size() - front &&
           a[a.size() - 1 - back] == b[b.size() - 1 - back])
        ++back;
    return {front, a.size() - front - back, b.size() - front - back};
}

TEST(PictureEdits, EachEditChangesOnlyWhatItEdits) {
    const TempFolder dir;
    const std::vector<std::uint8_t> original = readFileBytes(kSample);

    // A rename to a name of the same length changes just those bytes.
    {
        Loaded loaded(dir);
        renamePicture(loaded.bench.workbench, 0, "boat");
        const auto bytes = loaded.saved(dir.file("renamed.dxg"));
        const Difference d = differenceOf(original, bytes);
        EXPECT_EQ(d.lengthA, 4u);
        EXPECT_EQ(d.lengthB, 4u);
        EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(d.at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(d.at + 4)),
                  "boat");
    }
    // Moving there and back, and adding then removing, give the file back.
    {
        Loaded loaded(dir);
        Workbench& w = loaded.bench.workbench;
        movePicture(w, 0, 4);
        movePicture(w, 4, 0);
        Dib dib;
        dib.resize(3, 2, 8);
        dib.saveToFile(dir.file("extra.bmp"));
        EXPECT_EQ(addPicture(w, dir.file("extra.bmp")), 5);
        removePicture(w, 5);
        EXPECT_EQ(loaded.saved(dir.file("back.dxg")), original);
    }
}

std::vector<std::string> namesOf(const PictureCollection& pictures) {
    std::vector<std::string> names;
    for (int i = 0; i < pictures.count(); ++i)
        names.push_back(pictures.items(i).name());
    return names;
}

// Every item of b equals the item of a with the same name: settings and payload.
void expectSameItemsByName(PictureCollection& a, PictureCollection& b) {
    for (int i = 0; i < b.count(); ++i) {
        const PictureItem& item = b.items(i);
        const auto* other = static_cast<const PictureItem*>(a.find(item.name()));
        ASSERT_NE(other, nullptr) << item.name();
        EXPECT_EQ(item.settings().patternWidth, other->settings().patternWidth) << item.name();
        EXPECT_EQ(item.settings().patternHeight, other->settings().patternHeight) << item.name();
        EXPECT_EQ(item.settings().skipWidth, other->settings().skipWidth) << item.name();
        EXPECT_EQ(item.settings().skipHeight, other->settings().skipHeight) << item.name();
        EXPECT_EQ(item.settings().systemMemory, other->settings().systemMemory) << item.name();
        EXPECT_EQ(item.settings().transparent, other->settings().transparent) << item.name();
        EXPECT_EQ(item.settings().transparentColor, other->settings().transparentColor)
            << item.name();
        EXPECT_EQ(payloadOf(item.picture()), payloadOf(other->picture())) << item.name();
    }
}

TEST(PictureEdits, ListAndNameIndexFollowEveryEdit) {
    const TempFolder dir;
    Loaded original(dir);
    Loaded loaded(dir);
    Workbench& w = loaded.bench.workbench;
    Dib dib;
    dib.resize(3, 2, 4);
    dib.setPixel(1, 1, 5);
    dib.saveToFile(dir.file("my.new sprite.dib"));

    movePicture(w, 0, 2);
    EXPECT_EQ(namesOf(loaded.pictures()),
              (std::vector<std::string>{"explosion", "stars", "ship", "title", "cursor"}));
    EXPECT_EQ(addPicture(w, dir.file("my.new sprite.dib")), 5);
    renamePicture(w, 3, "banner");
    removePicture(w, 1);
    const std::vector<std::string> expected = {"explosion", "ship", "banner", "cursor",
                                               "my.new sprite"};
    EXPECT_EQ(namesOf(loaded.pictures()), expected);
    EXPECT_EQ(w.names(), expected);
    EXPECT_EQ(loaded.bench.log.names, expected);
    for (int i = 0; i < loaded.pictures().count(); ++i)
        EXPECT_EQ(loaded.pictures().find(expected[static_cast<std::size_t>(i)]),
                  &loaded.pictures().items(i));
    EXPECT_EQ(loaded.pictures().find("title"), nullptr);
    EXPECT_EQ(loaded.pictures().find("stars"), nullptr);

    // The new item has a new item's settings and the file's image.
    const PictureItem& added = loaded.pictures().items(4);
    EXPECT_EQ(added.settings().patternWidth, 0);
    EXPECT_EQ(added.settings().skipWidth, 0);
    EXPECT_FALSE(added.settings().systemMemory);
    EXPECT_TRUE(added.settings().transparent);
    EXPECT_EQ(added.settings().transparentColor, 0);
    Picture fromFile;
    fromFile.loadFromFile(dir.file("my.new sprite.dib"), pictureKinds());
    EXPECT_EQ(payloadOf(added.picture()), payloadOf(fromFile));

    // Saved and read back, the untouched and the moved items are as they were.
    loaded.saved(dir.file("edited.dxg"));
    Bench reread(dir);
    reread.workbench.load(dir.file("edited.dxg"));
    PictureCollection& back = reread.workbench.imageList().items();
    EXPECT_EQ(namesOf(back), expected);
    EXPECT_EQ(payloadOf(back.items(4).picture()), payloadOf(fromFile));
    loaded.pictures().items(2).setName("title"); // the renamed one, under its old name
    renamePicture(reread.workbench, 2, "title");
    back.destroyItem(back.items(4));
    expectSameItemsByName(original.pictures(), back);
}

TEST(PictureEdits, ReplaceAndExportCarryTheImageOnly) {
    const TempFolder dir;
    Loaded loaded(dir);
    Workbench& w = loaded.bench.workbench;
    w.dump(dir.file("dump.bmp"));
    for (int i = 0; i < 5; ++i) {
        const std::string exported = dir.file("export" + std::to_string(i) + ".bmp");
        exportPicture(w, i, exported);
        EXPECT_EQ(readFileBytes(exported),
                  readFileBytes(dir.file("dump.000" + std::to_string(i) + ".bmp")));
    }
    const std::vector<std::uint8_t> before = payloadOf(loaded.pictures().items(0).picture());
    replacePicture(w, 0, dir.file("dump.0001.bmp"));
    const PictureItem& ship = loaded.pictures().items(0);
    EXPECT_EQ(ship.name(), "ship");
    EXPECT_EQ(ship.settings().patternWidth, 32);
    EXPECT_EQ(ship.picture().width(), 96); // the explosion's image
    EXPECT_NE(payloadOf(ship.picture()), before);
}

TEST(PictureEdits, FailuresChangeNothing) {
    const TempFolder dir;
    Loaded loaded(dir);
    Workbench& w = loaded.bench.workbench;
    testing::writeFileBytes(dir.file("broken.bmp"), {'B', 'M', 1, 2, 3});
    const std::vector<std::uint8_t> payload = payloadOf(loaded.pictures().items(1).picture());
    loaded.pictures().addItem(); // a picture with no image
    w.relistNames();
    const std::vector<std::string> names = w.names();

    EXPECT_ANY_THROW(addPicture(w, dir.file("missing.bmp")));
    EXPECT_ANY_THROW(addPicture(w, dir.file("broken.bmp")));
    EXPECT_THROW(addPicture(w, dir.file("picture.gif")), EInvalidGraphic);
    EXPECT_ANY_THROW(replacePicture(w, 1, dir.file("broken.bmp")));
    EXPECT_THROW(removePicture(w, 6), EListError);
    EXPECT_THROW(movePicture(w, 0, 6), EListError);
    EXPECT_THROW(renamePicture(w, -1, "x"), EListError);
    EXPECT_THROW(exportPicture(w, 5, dir.file("nothing.bmp")), EInvalidGraphicOperation);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.bmp")));

    EXPECT_EQ(namesOf(loaded.pictures()), names);
    EXPECT_EQ(w.names(), names);
    EXPECT_EQ(payloadOf(loaded.pictures().items(1).picture()), payload);
}

TEST(PicturePixels, DrawsThroughTheGraphicKind) {
    const TempFolder dir;
    Loaded loaded(dir);
    // The 4-bit cursor: an arrow of colours 1 and 2 on colour 0.
    const PicturePixels cursor = drawPicture(loaded.pictures().items(4).picture());
    ASSERT_TRUE(cursor.shown()) << cursor.problem;
    ASSERT_EQ(cursor.width, 16);
    ASSERT_EQ(cursor.height, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool arrow = x <= y && y < 14 && x < 11;
            const bool edge = x == 0 || x == y || y == 13;
            const std::uint32_t expected = !arrow ? 0xFFFFFF : edge ? 0x000000 : 0x0078D7;
            ASSERT_EQ(cursor.at(x, y), expected) << x << "," << y;
        }
    // The 24-bit title: red across, green down, blue in blocks.
    const PicturePixels title = drawPicture(loaded.pictures().items(3).picture());
    ASSERT_EQ(title.width, 80);
    ASSERT_EQ(title.height, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t blue = ((x / 8 + y / 5) % 2 == 0) ? 200 : 90;
            ASSERT_EQ(title.at(x, y),
                      std::uint32_t(x * 3) << 16 | std::uint32_t(y * 12) << 8 | blue)
                << x << "," << y;
        }
    Picture empty;
    EXPECT_FALSE(drawPicture(empty).shown());
    Picture undrawable;
    Dib emptyDib;
    undrawable.setGraphic(&emptyDib);
    EXPECT_FALSE(drawPicture(undrawable).shown());
}

TEST(PicturePixels, StoredColoursAndPixelColoursConvert) {
    EXPECT_EQ(colorAsRgb(0x00FF0080), 0x8000FFu);
    EXPECT_EQ(colorFromRgb(0x8000FFu), 0x00FF0080);
    EXPECT_EQ(colorAsRgb(static_cast<Color>(0x8000000F)), std::nullopt); // clBtnFace
    EXPECT_EQ(colorAsRgb(0x1FFFFFFF), std::nullopt);                     // clNone
}

} // namespace
} // namespace pixmend
