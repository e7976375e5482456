/*
 * Tests GraphicRegistry, the table that maps file extensions and clipboard formats to graphic
 * kinds, and Picture, a holder that owns one graphic. TestGraphic is a minimal kind whose content
 * is its raw bytes. kindsWithTest registers it for "TST" on a copy of the program's table. The
 * Picture tests check that a failed load or a failed copy leaves the held graphic as it was, that
 * setGraphic stores a copy, and that changes reach onChange. Files are written to a shared folder
 * under the system temp directory.
 */
#include "base/errors.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "imagelist/bitmap.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend {

// A small kind whose payload is its bytes, so copies can be told apart.
class TestGraphic : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    std::vector<std::uint8_t> bytes;
    // When set on the source, assign throws before touching bytes, which lets tests check that
    // Picture keeps its graphic after a failed copy.
    bool failCopies = false;

    // Sources of any other kind go to Graphic::assign. A copy either takes every byte or throws
    // with the target unchanged.
    void assign(const Persistent* source) override {
        const auto* other = dynamic_cast<const TestGraphic*>(source);
        if (other == nullptr) {
            Graphic::assign(source);
            return;
        }
        if (other->failCopies)
            throw EOutOfMemory("Out of memory");
        bytes = other->bytes;
    }
    void draw(Canvas&, const Rect&) override {}
    bool isEmpty() const override { return bytes.empty(); }
    // The height is fixed at 1 and the width is the byte count, so loading "abc" gives a width of
    // 3.
    int height() const override { return 1; }
    int width() const override { return static_cast<int>(bytes.size()); }
    void setHeight(int) override {}
    void setWidth(int) override {}
    // Reads the whole remaining stream. An empty stream throws EInvalidGraphic before bytes is
    // replaced, which is the empty.tst case below.
    void loadFromStream(Stream& stream) override {
        std::vector<std::uint8_t> read(static_cast<std::size_t>(stream.remaining()));
        stream.readBuffer(read.data(), read.size());
        if (read.empty())
            throw EInvalidGraphic("Test image is not valid");
        bytes = std::move(read);
    }
    // Writes the bytes with no header, matching what loadFromStream reads back.
    void saveToStream(Stream& stream) const override {
        stream.writeBuffer(bytes.data(), bytes.size());
    }
};

// Registers the kind under the class name "TTestGraphic" with Graphic as its base.
PIXMEND_DEFINE_GRAPHIC_KIND(TestGraphic, "TTestGraphic", Graphic)

namespace {

// The program's kinds and the test kind for "tst".
GraphicRegistry kindsWithTest() {
    // A copy by value, so registrations here never reach pictureKinds(), as the last check of
    // LaterRegistrationWinsUntilUnregistered shows.
    GraphicRegistry kinds = pictureKinds();
    // Registered in upper case, yet "tst" and "good.TST" both find it, because extension lookup
    // ignores case.
    kinds.registerFileFormat("TST", "Test pictures", TestGraphic::staticKind());
    return kinds;
}

// create_directories does nothing if the folder exists, so every test can call this.
std::filesystem::path tempPath(const std::string& name) {
    auto folder = std::filesystem::temp_directory_path() / "pixmend-holder-test";
    std::filesystem::create_directories(folder);
    return folder / name;
}

// Icons have a file format but no clipboard entry, so five file formats pair with four clipboard
// formats, each in registration order.
TEST(GraphicRegistry, HoldsTheKindsInRegistrationOrder) {
    const GraphicRegistry& registry = pictureKinds();
    std::vector<std::string> formats;
    for (const auto& entry : registry.fileFormats())
        formats.push_back(entry.extension + " " + entry.description + " " + entry.kind->name);
    EXPECT_EQ(formats, (std::vector<std::string>{"wmf Metafiles TMetafile",
                                                 "emf Enhanced Metafiles TMetafile",
                                                 "ico Icons TIcon", "bmp Bitmaps TBitmap",
                                                 "dib Device Independent Bitmap TDIB"}));
    std::vector<std::string> clipboard;
    for (const auto& entry : registry.clipboardFormats())
        clipboard.push_back(std::to_string(entry.format) + " " + entry.kind->name);
    EXPECT_EQ(clipboard,
              (std::vector<std::string>{"3 TMetafile", "14 TMetafile", "2 TBitmap", "8 TDIB"}));
}

// Extension lookup ignores case but class-name lookup is exact. Unregistered names, the empty
// extension and the base TGraphic all give nullptr.
TEST(GraphicRegistry, FindsKindsByExtensionAndClassName) {
    const GraphicRegistry& registry = pictureKinds();
    EXPECT_EQ(registry.findByExtension("bmp"), &Bitmap::staticKind());
    EXPECT_EQ(registry.findByExtension("BmP"), &Bitmap::staticKind());
    EXPECT_EQ(registry.findByExtension("dib"), &Dib::staticKind());
    EXPECT_EQ(registry.findByExtension("png"), nullptr);
    EXPECT_EQ(registry.findByExtension(""), nullptr);
    EXPECT_EQ(registry.findByClassName("TMetafile"), &Metafile::staticKind());
    EXPECT_EQ(registry.findByClassName("TDIB"), &Dib::staticKind());
    EXPECT_EQ(registry.findByClassName("tbitmap"), nullptr);
    EXPECT_EQ(registry.findByClassName("TGraphic"), nullptr);
    // The built-in table alone has no DIB.
    EXPECT_EQ(GraphicRegistry().findByClassName("TDIB"), nullptr);
}

// The later "bmp" entry hides Bitmap's. Unregistering TestGraphic removes both of its entries,
// uncovering Bitmap and leaving the program's five formats.
TEST(GraphicRegistry, LaterRegistrationWinsUntilUnregistered) {
    GraphicRegistry kinds = kindsWithTest();
    kinds.registerFileFormat("bmp", "Test", TestGraphic::staticKind());
    EXPECT_EQ(kinds.findByExtension("BMP"), &TestGraphic::staticKind());
    EXPECT_EQ(kinds.findByExtension("tst"), &TestGraphic::staticKind());
    kinds.unregisterKind(TestGraphic::staticKind());
    EXPECT_EQ(kinds.findByExtension("bmp"), &Bitmap::staticKind());
    EXPECT_EQ(kinds.findByExtension("tst"), nullptr);
    EXPECT_EQ(kinds.fileFormats().size(), 5u);
    // Unregistering a base removes the kinds derived from it too.
    kinds.unregisterKind(Graphic::staticKind());
    EXPECT_TRUE(kinds.fileFormats().empty());
    EXPECT_TRUE(kinds.clipboardFormats().empty());
    // The program's own table is another object, and stays whole.
    EXPECT_EQ(pictureKinds().findByExtension("tst"), nullptr);
    EXPECT_EQ(pictureKinds().fileFormats().size(), 5u);
}

// The extension comes from the last path component, so "folder.d/file" has none and the message
// shows a lone dot.
TEST(PictureHolder, UnknownExtensionsFailAndKeepTheGraphic) {
    Picture picture;
    TestGraphic original;
    original.bytes = {1, 2, 3};
    picture.setGraphic(&original);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp/noextension", "Unknown picture file extension (.)"},
        {"/tmp/folder.d/file", "Unknown picture file extension (.)"},
        {"/tmp/picture.png", "Unknown picture file extension (.png)"},
    };
    for (const auto& [fileName, message] : cases) {
        try {
            picture.loadFromFile(fileName, pictureKinds());
            ADD_FAILURE() << fileName;
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.message(), message);
        }
        // Picture holds a copy, so the check goes through picture.graphic() rather than &original.
        ASSERT_NE(dynamic_cast<TestGraphic*>(picture.graphic()), nullptr);
        EXPECT_EQ(dynamic_cast<TestGraphic*>(picture.graphic())->bytes, original.bytes);
    }
}

// Covers three outcomes in turn: a missing file throws EFOpenError naming the path, an empty file
// throws from TestGraphic's loadFromStream, and an upper-case extension still loads.
TEST(PictureHolder, LoadFailuresKeepTheGraphic) {
    const GraphicRegistry kinds = kindsWithTest();
    Picture picture;
    TestGraphic original;
    original.bytes = {9};
    picture.setGraphic(&original);

    const auto missing = tempPath("missing.tst");
    // Removes any file left from an earlier run. std::filesystem::remove returns false without
    // throwing when the path is absent.
    std::filesystem::remove(missing);
    try {
        picture.loadFromFile(missing.string(), kinds);
        ADD_FAILURE();
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.message(), "Cannot open file " + missing.string());
    }
    const auto empty = tempPath("empty.tst");
    { FileStream create(empty.string(), FileStream::Mode::Create); }
    EXPECT_THROW(picture.loadFromFile(empty.string(), kinds), EInvalidGraphic);
    EXPECT_EQ(dynamic_cast<TestGraphic*>(picture.graphic())->bytes, original.bytes);

    const auto good = tempPath("good.TST");
    {
        FileStream create(good.string(), FileStream::Mode::Create);
        create.writeBuffer("abc", 3);
    }
    picture.loadFromFile(good.string(), kinds);
    EXPECT_EQ(dynamic_cast<TestGraphic*>(picture.graphic())->bytes,
              (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(picture.width(), 3);
}

// setGraphic copies its argument, so the held pointer differs from &first, and each accepted
// change fires onChange once.
TEST(PictureHolder, HoldsCopiesAndKeepsItsGraphicWhenACopyFails) {
    Picture picture;
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
    int changes = 0;
    picture.onChange = [&](Picture&) { ++changes; };

    TestGraphic first;
    first.bytes = {1};
    picture.setGraphic(&first);
    ASSERT_NE(picture.graphic(), &first);
    EXPECT_EQ(changes, 1);

    picture.setGraphic(picture.graphic()); // its own graphic: an equal copy
    EXPECT_TRUE(picture.graphic()->equals(&first));

    TestGraphic failing;
    failing.bytes = {2};
    failing.failCopies = true;
    // The pointer comparison shows that the failed copy did not replace the held object.
    Graphic* before = picture.graphic();
    EXPECT_THROW(picture.setGraphic(&failing), EOutOfMemory);
    EXPECT_EQ(picture.graphic(), before);

    // A change of the held graphic reaches the holder's listener.
    const int seen = changes;
    picture.graphic()->changed();
    EXPECT_EQ(changes, seen + 1);

    Picture other;
    other.assign(&picture);
    EXPECT_TRUE(other.graphic()->equals(picture.graphic()));
    other.assign(nullptr);
    EXPECT_EQ(other.graphic(), nullptr);

    Bitmap bitmap;
    try {
        // picture holds a TestGraphic, which Bitmap cannot take, so assign throws EConvertError.
        bitmap.assign(&picture); // a test graphic cannot become a bitmap
        ADD_FAILURE();
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.message(), "Cannot assign a TPicture to a TBitmap");
    }
}

// With no graphic held, saveToFile returns without creating the file.
TEST(PictureHolder, SavingAnEmptyHolderCreatesNoFile) {
    Picture picture;
    const auto path = tempPath("never.bmp");
    std::filesystem::remove(path);
    picture.saveToFile(path.string());
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace pixmend
