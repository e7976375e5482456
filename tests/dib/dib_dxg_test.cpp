// DXG files whose pictures are DIB images load and save back byte for byte,
// RLE data and empty pictures included.
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "dib_fixtures.h"
#include "imagelist/picture_collection.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using namespace pixmend::testing;

// Appends one named item to the collection and hands its picture the DIB's address through
// setGraphic.
void addDib(PictureCollection& pictures, const std::string& name, Dib& dib) {
    PictureItem& item = pictures.addItem();
    item.setName(name);
    item.picture().setGraphic(&dib);
}

// Serialises the whole collection into memory and returns the bytes, so collections can be
// compared byte for byte.
Bytes saved(PictureCollection& pictures) {
    MemoryStream out;
    pictures.saveToStream(out);
    return out.bytes();
}

TEST(DibDxg, PicturesOfEveryKindRoundTrip) {
    PictureCollection pictures;
    struct Kind {
        const char* name;
        int bits;
        DibPixelFormat format;
        bool compress;
    };
    // The 16-bit depth appears twice, with 5-5-5 and 5-6-5 formats, because a 16-bit resize needs
    // a matching pixel format. The last two kinds compress the 4- and 8-bit data to RLE.
    const Kind kinds[] = {
        {"one", 1, defaultDibPixelFormat(), false},
        {"four", 4, defaultDibPixelFormat(), false},
        {"eight", 8, defaultDibPixelFormat(), false},
        {"fifteen", 16, makeDibPixelFormat(5, 5, 5), false},
        {"sixteen", 16, makeDibPixelFormat(5, 6, 5), false},
        {"twentyfour", 24, defaultDibPixelFormat(), false},
        {"thirtytwo", 32, defaultDibPixelFormat(), false},
        {"rle4", 4, defaultDibPixelFormat(), true},
        {"rle8", 8, defaultDibPixelFormat(), true},
    };
    for (const Kind& k : kinds) {
        Dib dib;
        // The format is set before resize, because resize checks a 16-bit depth against it.
        dib.pixelFormat() = k.format;
        dib.resize(13, 5, k.bits);
        // The left six columns hold the row number, which gives the RLE kinds runs to encode. The
        // other columns vary from pixel to pixel: for example, x = 10 and y = 2 give 56 times the
        // multiplier.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                dib.setPixel(x, y,
                             static_cast<std::uint32_t>(x < 6 ? y : x * 5 + y * 3) * 0x01020305u);
        if (k.compress)
            dib.compress();
        addDib(pictures, k.name, dib);
    }
    // An empty DIB shows that a picture with no pixels survives the round trip too.
    Dib empty;
    addDib(pictures, "empty", empty);

    const Bytes file = saved(pictures);
    PictureCollection loaded;
    MemoryStream in(file);
    loaded.loadFromStream(in, pictureKinds());
    // The counts are compared first, so the index loop cannot run past the loaded items.
    ASSERT_EQ(loaded.count(), pictures.count());
    for (int i = 0; i < loaded.count(); ++i) {
        const auto* original = dynamic_cast<const Dib*>(pictures.items(i).picture().graphic());
        const auto* back = dynamic_cast<const Dib*>(loaded.items(i).picture().graphic());
        // Each loaded picture must come back as a Dib, with the same compression state and the
        // same payload bytes as the one saved.
        ASSERT_NE(back, nullptr) << i;
        EXPECT_EQ(back->isCompressed(), original->isCompressed()) << i;
        EXPECT_EQ(payloadOf(*back), payloadOf(*original)) << i;
    }
    EXPECT_EQ(saved(loaded), file);
}

} // namespace
} // namespace pixmend
