// DXG files whose pictures are DIB images load and save back byte for byte,
// RLE data and empty pictures included.
#include "dib/dib.h"
#include "dib_fixtures.h"
#include "imagelist/picture_collection.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using namespace pixmend::testing;

void addDib(TPictureCollection& pictures, const std::string& name, TDIB& dib) {
    TPictureCollectionItem& item = pictures.addItem();
    item.setName(name);
    item.picture().setGraphic(&dib);
}

Bytes saved(TPictureCollection& pictures) {
    TMemoryStream out;
    pictures.saveToStream(out);
    return out.bytes();
}

TEST(DibDxg, PicturesOfEveryKindRoundTrip) {
    TPictureCollection pictures;
    struct Kind {
        const char* name;
        int bits;
        TDIBPixelFormat format;
        bool compress;
    };
    const Kind kinds[] = {
        {"one", 1, defaultDIBPixelFormat(), false},
        {"four", 4, defaultDIBPixelFormat(), false},
        {"eight", 8, defaultDIBPixelFormat(), false},
        {"fifteen", 16, makeDIBPixelFormat(5, 5, 5), false},
        {"sixteen", 16, makeDIBPixelFormat(5, 6, 5), false},
        {"twentyfour", 24, defaultDIBPixelFormat(), false},
        {"thirtytwo", 32, defaultDIBPixelFormat(), false},
        {"rle4", 4, defaultDIBPixelFormat(), true},
        {"rle8", 8, defaultDIBPixelFormat(), true},
    };
    for (const Kind& k : kinds) {
        TDIB dib;
        dib.pixelFormat() = k.format;
        dib.resize(13, 5, k.bits);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                dib.setPixel(x, y,
                             static_cast<std::uint32_t>(x < 6 ? y : x * 5 + y * 3) * 0x01020305u);
        if (k.compress)
            dib.compress();
        addDib(pictures, k.name, dib);
    }
    TDIB empty;
    addDib(pictures, "empty", empty);

    const Bytes file = saved(pictures);
    TPictureCollection loaded;
    TMemoryStream in(file);
    loaded.loadFromStream(in);
    ASSERT_EQ(loaded.count(), pictures.count());
    for (int i = 0; i < loaded.count(); ++i) {
        const auto* original = dynamic_cast<const TDIB*>(pictures.items(i).picture().graphic());
        const auto* back = dynamic_cast<const TDIB*>(loaded.items(i).picture().graphic());
        ASSERT_NE(back, nullptr) << i;
        EXPECT_EQ(back->isCompressed(), original->isCompressed()) << i;
        EXPECT_EQ(payloadOf(*back), payloadOf(*original)) << i;
    }
    EXPECT_EQ(saved(loaded), file);
}

} // namespace
} // namespace pixmend
