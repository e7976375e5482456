// The picture payload: class name, then the kind's own payload; icons and
// metafiles come back byte for byte.
#include "base/errors.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture.h"
#include "imagelist/property_objects.h"
#include "imagelist/unknown_graphic.h"
#include "property_test_bytes.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

// An icon file image: directory, one 32 x 16 entry, then image bytes.
ByteVector iconImage() {
    // The header words 0, 1, 1 announce one entry. The entry's size is 4 and its offset is 22,
    // because the 6-byte header plus the 16-byte entry (eight single bytes and two u32s) end at
    // byte 22, where the four image bytes begin.
    return Bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00})
        .add({32, 16, 0, 0, 0x01, 0x00, 0x20, 0x00})
        .u32(4)
        .u32(22)
        .add({0xDE, 0xAD, 0xBE, 0xEF})
        .v;
}

// An enhanced metafile header whose frame is 2540 x 1270 hundredths of a
// millimetre (96 x 48 screen pixels), then one end record.
ByteVector enhancedMetafile() {
    Bytes b;
    b.u32(1).u32(88);                    // header record type and size
    b.u32(0).u32(0).u32(95).u32(47);     // bounds
    b.u32(0).u32(0).u32(2540).u32(1270); // frame
    b.u32(0x464D4520);                   // " EMF"
    // After the eleven u32s written so far, b.size() is 44, so 44 zero bytes pad the header out to
    // the 88 bytes its size field claims.
    b.fill(88 - b.size(), 0);
    // The end record has type 14 and size 20, which is five u32s, so 20 bytes in all.
    b.u32(14).u32(20).u32(0).u32(16).u32(20); // end record
    return b.v;
}

// A placeable metafile header: 1440 x 720 units at 1440 per inch.
ByteVector placeableMetafile() {
    // Right 1440 and bottom 720 at 1440 units per inch give one inch by half an inch, the same
    // extent as the enhanced header's frame. The whole image is 26 bytes: 4 + 12 + 4 + 2 + 4.
    return Bytes()
        .u32(0x9AC6CDD7)
        .u16(0)
        .u16(0)
        .u16(0)
        .u16(1440)
        .u16(720)
        .u16(1440)
        .u32(0)
        .u16(0x1234)
        .add({0x01, 0x00, 0x09, 0x00})
        .v;
}

// Loads a fresh graphic of the given kind from a stream over the bytes and returns it owned. When
// its .get() is passed straight to setGraphic, the returned owner is a temporary and is freed at
// the end of that statement.
template <class Kind> std::unique_ptr<Kind> loaded(const ByteVector& image) {
    auto graphic = std::make_unique<Kind>();
    auto stream = streamOver(image);
    graphic->loadFromStream(stream);
    return graphic;
}

// Serialises only the picture's payload into a fresh memory stream. The tests use it both to check
// exact bytes and to compare a picture with its read-back copy.
ByteVector payloadOf(const Picture& picture) {
    MemoryStream out;
    picture.writePayload(out);
    return out.bytes();
}

void readPayload(Picture& picture, const ByteVector& payload) {
    auto stream = streamOver(payload);
    // pictureKinds() supplies the registry that maps the payload's leading class name to a graphic
    // type; a name it lacks becomes an UnknownGraphic.
    picture.readPayload(stream, &pictureKinds());
}

TEST(PicturePayload, IconsComeBackByteForByte) {
    Picture picture;
    picture.setGraphic(loaded<Icon>(iconImage()).get());
    const ByteVector payload = payloadOf(picture);
    // An icon payload is the length-prefixed name followed directly by the icon image, with no
    // length of its own, unlike a metafile's.
    EXPECT_EQ(payload, Bytes().str("TIcon").add(iconImage()).v);

    Picture back;
    readPayload(back, payload);
    auto* icon = dynamic_cast<Icon*>(back.graphic());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width(), 32);
    EXPECT_EQ(icon->height(), 16);
    // Writing the read-back picture must reproduce the same bytes, so the image passes through
    // reading and writing unchanged.
    EXPECT_EQ(payloadOf(back), payload);
}

TEST(PicturePayload, IconsAndMetafilesRefuseToBeConvertedAndStayAsTheyWere) {
    struct Case {
        const char* what;
        std::unique_ptr<Graphic> graphic;
        const char* message;
    };
    // Here the cases own their graphics, so c.graphic.get() stays valid for the whole iteration.
    Case cases[] = {
        {"icon", loaded<Icon>(iconImage()), "Icons cannot be drawn"},
        {"metafile", loaded<Metafile>(placeableMetafile()), "Metafiles cannot be drawn"}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture;
        picture.setGraphic(c.graphic.get());
        const ByteVector before = payloadOf(picture);
        Dib dib;
        try {
            dib.assign(&picture);
            // This line runs only if assign returns normally; the expected path is the throw
            // caught below.
            ADD_FAILURE() << "converted into a picture of nothing";
        } catch (const EInvalidGraphicOperation& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // The refused assign must leave the target DIB empty and the source picture's payload
        // unchanged.
        EXPECT_TRUE(dib.isEmpty());
        EXPECT_EQ(payloadOf(picture), before);
    }
}

TEST(PicturePayload, MetafilesCarryALengthThatCountsItself) {
    struct Case {
        const char* what;
        ByteVector image;
        bool enhanced;
    };
    for (const Case& c : {Case{"enhanced", enhancedMetafile(), true},
                          Case{"placeable", placeableMetafile(), false}}) {
        SCOPED_TRACE(c.what);
        Picture picture;
        picture.setGraphic(loaded<Metafile>(c.image).get());
        const ByteVector payload = payloadOf(picture);
        // The u32 length counts its own four bytes. The 26-byte placeable image gets 30, and the
        // 108-byte enhanced one (88-byte header plus 20-byte end record) gets 112.
        EXPECT_EQ(payload, Bytes()
                               .str("TMetafile")
                               .u32(static_cast<std::uint32_t>(c.image.size() + 4))
                               .add(c.image)
                               .v);
        Picture back;
        readPayload(back, payload);
        auto* metafile = dynamic_cast<Metafile*>(back.graphic());
        ASSERT_NE(metafile, nullptr) << "found although the kind has two entries";
        // Whether the metafile is enhanced is recovered from the image bytes alone, since the
        // payload names only TMetafile for both.
        EXPECT_EQ(metafile->enhanced(), c.enhanced);
        EXPECT_EQ(metafile->width(), 96);
        EXPECT_EQ(metafile->height(), 48);
        EXPECT_EQ(payloadOf(back), payload);
    }
}

TEST(PicturePayload, PayloadBytesAreSharedNotCopied) {
    const SharedBytes source(Bytes().str("TIcon").add(iconImage()).v);
    BytesStream stream(source);
    Picture picture;
    picture.readPayload(stream, &pictureKinds());
    auto* icon = dynamic_cast<Icon*>(picture.graphic());
    ASSERT_NE(icon, nullptr);
    // The image must start inside the source buffer at offset 6, just past the name's length byte
    // and the five characters of TIcon.
    EXPECT_EQ(icon->image().data(), source.data() + 6);
}

TEST(PicturePayload, KindsOfThisSystemBeginWithTheirClassNames) {
    Picture picture;
    Dib dib;
    picture.setGraphic(&dib);
    // TDIB plus its length byte is 5 bytes, so nothing at all follows the name.
    EXPECT_EQ(payloadOf(picture), Bytes().str("TDIB").v) << "an empty DIB writes its name only";
    Picture back;
    readPayload(back, payloadOf(picture));
    ASSERT_NE(dynamic_cast<Dib*>(back.graphic()), nullptr);
    EXPECT_TRUE(back.graphic()->isEmpty());

    Bitmap bitmap;
    picture.setGraphic(&bitmap);
    const ByteVector payload = payloadOf(picture);
    ASSERT_GE(payload.size(), 8u);
    // Only the first 8 bytes, the length byte and TBitmap, are checked; what follows the name is
    // left open.
    EXPECT_EQ(ByteVector(payload.begin(), payload.begin() + 8), Bytes().str("TBitmap").v);
}

// Kinds registered by other programs: the name and every byte after it stay,
// and are written back exactly, even a name longer than this writer's.
TEST(PicturePayload, NamesThatMatchNoKindAreKeptWhole) {
    // None of these names matches a kind. The empty name, lower-case tbitmap and TDib show that
    // kind lookup is exact and case-sensitive, TGraphic shows that a base class name does not
    // match, and the 70-character name tests length.
    const std::string names[] = {"",         "TSharedImage", "tbitmap",
                                 "TGraphic", "TDib",         std::string(70, 'T')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Picture picture;
        // The picture starts out holding an icon, so the test also shows readPayload replacing
        // what was held.
        picture.setGraphic(loaded<Icon>(iconImage()).get());
        const ByteVector payload = Bytes().str(name).add({0xFF, 0x00, 0x13}).v;
        readPayload(picture, payload);
        const auto* unknown = dynamic_cast<const UnknownGraphic*>(picture.graphic());
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->storedClassName(), name);
        EXPECT_EQ(unknown->payload().toVector(), ByteVector({0xFF, 0x00, 0x13}));
        EXPECT_FALSE(unknown->embeddedImage());
        EXPECT_EQ(payloadOf(picture), payload);
    }
}

TEST(PicturePayload, AFailingReaderLeavesTheHolderAsItWas) {
    struct Case {
        ByteVector payload;
        std::string message;
    };
    // The icon case changes the header's second word from 1 to 2 and adds 16 zero bytes. A
    // metafile length of 1000 with three bytes behind it runs off the end. A length of 8 is
    // complete but leaves only 4 image bytes, which are refused. Any message is accepted for the
    // DIB case. A length byte of 5 with only three characters behind it fails while reading the
    // name itself.
    const Case cases[] = {
        {Bytes().str("TIcon").add({0x00, 0x00, 0x02, 0x00, 0x01, 0x00}).fill(16, 0).v,
         "Icon image is not valid"},
        {Bytes().str("TMetafile").u32(1000).add({1, 2, 3}).v, "Stream read error"},
        {Bytes().str("TMetafile").u32(8).add({1, 2, 3, 4}).v, "Metafile is not valid"},
        {Bytes().str("TDIB").u32(40).v, ""},
        {Bytes({0x05}).raw("TIc").v, "Stream read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        Picture picture;
        picture.setGraphic(loaded<Icon>(iconImage()).get());
        const Graphic* before = picture.graphic();
        try {
            readPayload(picture, c.payload);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
        // This is a pointer comparison: the very same graphic object must still be held, not an
        // equal replacement.
        EXPECT_EQ(picture.graphic(), before);
    }
}

TEST(PicturePayload, DataIsWrittenExactlyWhenAGraphicIsHeld) {
    Picture picture;
    // With no graphic held, the Data property is left out entirely.
    EXPECT_TRUE(written([&](PropertyWriter& w) { w.writeProperties(picture); }).empty());

    Icon empty;
    picture.setGraphic(&empty);
    // Data is a binary property: tag 0x0A, a u32 length of 6 (the length byte plus TIcon), then
    // the payload.
    EXPECT_EQ(written([&](PropertyWriter& w) { w.writeProperties(picture); }),
              Bytes().str("Data").add({0x0A}).u32(6).str("TIcon").v)
        << "an empty graphic counts as held";
    Picture back;
    // A payload holding only the name still yields a held graphic, and that graphic is empty.
    readPayload(back, Bytes().str("TIcon").v);
    ASSERT_NE(back.graphic(), nullptr);
    EXPECT_TRUE(back.graphic()->isEmpty());
}

} // namespace
} // namespace pixmend
