// Whether two views hold the same picture: as people see it, whatever way up
// the rows are stored and whatever pads them.
#include "dib/pixel_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The view points into this Sample's vectors. It is good only while the Sample lives and its
// vectors are not resized.
struct Sample {
    int width = 3;
    int height = 2;
    int bitCount = 4;
    Bytes rows;  // as stored, 4-byte rows
    Bytes table; // 4 bytes an entry
    bmp::Compression compression = bmp::Compression::None;
    std::uint32_t masks[3] = {0, 0, 0};

    DibView view() const {
        DibView v;
        v.width = width;
        v.height = height;
        v.bitCount = bitCount;
        v.compression = compression;
        v.bits = rows.data();
        v.bitsSize = rows.size();
        v.colorTable = table.data();
        // Four bytes an entry, so twelve table bytes make three colours.
        v.colorCount = static_cast<int>(table.size() / 4);
        v.redMask = masks[0];
        v.greenMask = masks[1];
        v.blueMask = masks[2];
        return v;
    }
};

// 3 x 2 pixels of 4 bits, bottom row first: 1 2 3 / 4 5 6.
Sample fourBit() {
    // Each stored row takes four bytes, though three 4-bit pixels need a byte and a half. The
    // first stored row, 0x45 0x60, is the bottom row 4 5 6.
    return {3, 2, 4, {0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0}, {0, 0, 0, 0, 9, 9, 9, 0, 1, 2, 3, 0}};
}

TEST(PixelView, SamePixelsAsPeopleSeeThem) {
    struct Case {
        std::string what;
        Sample other;
        bool same;
    };
    std::vector<Case> cases;
    cases.push_back({"itself", fourBit(), true});
    Sample padded = fourBit();
    padded.rows[1] |= 0x0F; // the nibble past the width
    padded.rows[3] = 0xEE;  // the row's padding
    cases.push_back({"other pad bits", padded, true});
    Sample topDown = fourBit();
    // A negative height means the rows are stored top-down. Swapping the two stored rows therefore
    // shows the same picture.
    topDown.height = -2;
    topDown.rows = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
    cases.push_back({"rows stored top-down", topDown, true});
    Sample pixel = fourBit();
    // Pixel 6 becomes 7, while the nibble past the width stays 0.
    pixel.rows[1] = 0x70;
    cases.push_back({"one pixel", pixel, false});
    Sample entry = fourBit();
    // The second byte of entry 1 goes from 9 to 8.
    entry.table[5] = 8;
    cases.push_back({"one table entry", entry, false});
    Sample reserved = fourBit();
    reserved.table[7] = 1;
    cases.push_back({"a table entry's fourth byte", reserved, false});
    Sample longer = fourBit();
    longer.table.insert(longer.table.end(), {0, 0, 0, 0});
    cases.push_back({"a longer table", longer, false});
    Sample wider = fourBit();
    wider.width = 4;
    cases.push_back({"another width", wider, false});
    Sample deeper = fourBit();
    deeper.bitCount = 8;
    // At 8 bits and width 1 the same bytes still fill each four-byte row, but the picture differs
    // in depth and width.
    deeper.width = 1;
    cases.push_back({"another depth", deeper, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both argument orders are checked, so a result that depends on which view comes first
        // fails.
        EXPECT_EQ(samePixels(fourBit().view(), c.other.view()), c.same);
        EXPECT_EQ(samePixels(c.other.view(), fourBit().view()), c.same);
    }
}

TEST(PixelView, DeepPixelsCompareTheirColoursMasks) {
    // One 16-bit pixel, 5-5-5.
    const Sample plain{1, 1, 16, {0x1F, 0x7C, 0, 0}, {}};
    Sample fields = plain;
    fields.compression = bmp::Compression::BitFields;
    fields.masks[0] = 0x7C00;
    fields.masks[1] = 0x03E0;
    fields.masks[2] = 0x001F;
    EXPECT_TRUE(samePixels(plain.view(), fields.view())) << "the plain masks, spelled out";
    fields.masks[0] = 0xF800;
    fields.masks[1] = 0x07E0;
    EXPECT_FALSE(samePixels(plain.view(), fields.view())) << "5-6-5";
    // Blue drops from 31 to 30, and nothing else changes.
    const Sample other{1, 1, 16, {0x1E, 0x7C, 0, 0}, {}};
    EXPECT_FALSE(samePixels(plain.view(), other.view()));
}

} // namespace
} // namespace pixmend
