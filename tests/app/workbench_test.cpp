// The commands given their files, against a recording log: the lines they
// append, and the state after each failure.
#include "app/commands/installed_documents.h"
#include "app/commands/workbench.h"
#include "dib/picture_kinds.h"

#include "app_support.h"
#include "base/counting_stream.h"
#include "base/errors.h"
#include "dib/dib.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pixmend {

// A graphic kind that cannot be drawn, as a picture the platform cannot
// render would be.
class UndrawableGraphic : public Graphic {
    PIXMEND_GRAPHIC_KIND()
  public:
    // Copying from another UndrawableGraphic does nothing, since it holds no state of its own; any
    // other source is passed to Graphic::assign.
    void assign(const Persistent* source) override {
        if (dynamic_cast<const UndrawableGraphic*>(source) == nullptr)
            Graphic::assign(source);
    }
    // Every call throws, so any command that draws this picture stops with
    // EInvalidGraphicOperation and its message.
    void draw(Canvas&, const Rect&) override {
        throw EInvalidGraphicOperation("Cannot draw this picture");
    }
    // It reports itself as not empty and as 2 by 2, so code that skips empty pictures still
    // reaches draw. The setters and the stream methods do nothing.
    bool isEmpty() const override { return false; }
    int height() const override { return 2; }
    int width() const override { return 2; }
    void setHeight(int) override {}
    void setWidth(int) override {}
    void loadFromStream(Stream&) override {}
    void saveToStream(Stream&) const override {}
};

PIXMEND_DEFINE_GRAPHIC_KIND(UndrawableGraphic, "TUndrawable", Graphic)

namespace {

using testing::Bench;
using testing::TempFolder;
using Lines = std::vector<std::string>;

// Each log is compared as a whole vector, so the empty second line and the trailing spaces where
// lines wrap must match exactly.
TEST(Workbench, StartsWithSixLinesInEachLogAndNothingElse) {
    const TempFolder dir;
    Bench bench(dir);
    const Workbench& w = bench.workbench;
    EXPECT_EQ(w.log(LogKind::Stats),
              (Lines{"Dumper 0.1.0 beta Initialized...", "",
                     "Use Dumper to extract all the images out of a DXG file by number ",
                     "for batch image processing.  Use unDumper to load the ",
                     "post-processed images back into the DXG keeping all Patterns ",
                     "and Transparency options."}));
    EXPECT_EQ(w.log(LogKind::UnStats),
              (Lines{"unDumper 0.1.0 beta Initialized...", "",
                     "Use unDumper to load the post-processed images back into the ",
                     "DXG keeping all Pattern and Transparency options. Use Dumper ",
                     "to extract all the images out of a DXG file by number for batch ",
                     "image processing."}));
    EXPECT_EQ(w.log(LogKind::CompStats),
              (Lines{"Compressor 0.1.0 beta Initialized...", "",
                     "Use Compressor to RLE compress 8-bit images inside a DXG.  This ",
                     "RLE compression is native to the DIB images of the image list and saves "
                     "20-40% of a ",
                     "projects disk space depending on the amount of transparency in ",
                     "the individual images."}));
    // Before anything is loaded, the name list is empty, and loadName and documentFile are both
    // empty strings.
    EXPECT_TRUE(w.names().empty());
    EXPECT_EQ(w.loadName(), "");
    EXPECT_EQ(w.documentFile(), "");
    // The initial text is state, not progress: nothing reached the sink.
    EXPECT_TRUE(bench.log.lines.empty());
}

TEST(Workbench, AboutNamesTheLicenceAndTheDocumentsInOneLine) {
    const std::string about = Workbench::aboutText();
    // find returning npos shows that the about text holds no line break at all.
    EXPECT_EQ(about.find('\n'), std::string::npos);
    EXPECT_EQ(about, "Pixmend \u00A9 2026 the Pixmend authors | MIT License | documents in " +
                         documentFolder());
    // Run from the build tree, the documents are where the build installs them.
    EXPECT_EQ(documentFolder(), PIXMEND_DOC_DIR);
    EXPECT_EQ(manualFile(), documentFolder() + "/README.md");
}

// Going by the cases, "32" and "slash/" gain a full stop, while text ending in ')', '.', '!' or
// ',' is unchanged, and an empty message stays empty.
TEST(Workbench, ErrorBoxAddsAFullStopAfterLettersAndDigitsOnly) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"File access denied", "File access denied."},
        {"I/O error 32", "I/O error 32."},
        {"Unknown picture file extension (.)", "Unknown picture file extension (.)"},
        {"Stream read error.", "Stream read error."},
        {"Remember!", "Remember!"},
        {"", ""},
        {"ends in a slash/", "ends in a slash/."},
        {"ends in a comma,", "ends in a comma,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

// With no pictures, none of the three commands appends a line or creates a file, even though the
// undump name points at a file that does not exist.
TEST(Workbench, EmptyCollectionMakesDumpUndumpAndCompressDoNothing) {
    const TempFolder dir;
    Bench bench(dir);
    bench.workbench.dump(dir.file("ships.bmp"));
    bench.workbench.undump(dir.file("ships.0000.bmp"));
    bench.workbench.compress();
    EXPECT_TRUE(bench.log.lines.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Each empty picture's line says that no file was written for it.
TEST(Workbench, DumpListsEveryNumberedNameButWritesNoFileForEmptyPictures) {
    // Eleven pictures are used so that the numbering passes 9. The suffixes are four uppercase hex
    // digits, so index 10 becomes 000A, placed before the extension of ships.bmp.
    const TempFolder dir;
    Bench bench(dir);
    for (int i = 0; i < 11; ++i)
        bench.workbench.imageList().items().addItem();
    bench.workbench.dump(dir.file("ships.bmp"));
    Lines expected{"Dumping..."};
    for (const char* suffix :
         {"0000", "0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008", "0009", "000A"})
        expected.push_back(dir.file("ships.") + suffix + ".bmp (empty picture, no file written)");
    expected.push_back("Complete...");
    expected.push_back("Remember TO SAVE!!!");
    // of filters the recorded lines by log kind. The size check on the next line shows that every
    // line went to the Stats log.
    EXPECT_EQ(bench.log.of(LogKind::Stats), expected);
    EXPECT_EQ(bench.log.lines.size(), expected.size());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The name passed in carries 0003, yet reading starts at 0000, so the number in the given name
// does not choose the first picture.
TEST(Workbench, UndumpStopsAtTheFirstMissingFile) {
    const TempFolder dir;
    Bench bench(dir);
    // An empty picture whose file is missing stays empty; a picture that
    // holds something needs its file.
    bench.workbench.imageList().items().addItem();
    // Item 1 holds a 2 by 2 Dib at 8 bits. A missing file for it is therefore an error, unlike the
    // empty item 0.
    Dib dib;
    dib.resize(2, 2, 8);
    bench.workbench.imageList().items().addItem().picture().setGraphic(&dib);
    try {
        bench.workbench.undump(dir.file("ships.0003.bmp"));
        ADD_FAILURE() << "unDump read a file that does not exist";
    } catch (const EFOpenError& error) {
        // The exception names the first file that a non-empty picture needed.
        EXPECT_EQ(error.message(), "Cannot open file " + dir.file("ships.0001.bmp"));
    }
    // Item 0's line is logged even though its file was missing. For item 1 the exception comes
    // before its line is appended.
    EXPECT_EQ(bench.log.of(LogKind::UnStats), (Lines{"unDumping...", dir.file("ships.0000.bmp")}));
    // After the failure, item 0 is still empty and item 1 keeps its Dib, so the pictures already
    // reached stay as they were.
    EXPECT_EQ(bench.workbench.imageList().items().items(0).picture().graphic(), nullptr);
    EXPECT_NE(
        dynamic_cast<const Dib*>(bench.workbench.imageList().items().items(1).picture().graphic()),
        nullptr);
}

// A list that has no file yet (nothing loaded: built by add, or packed) is
// as large as Save would write it; a file named at load is measured then,
// so moving it meanwhile changes nothing.
TEST(Workbench, CompressReportsTheDocumentsSizeWithoutMeasuringItsFileAgain) {
    const TempFolder dir;
    {
        Bench bench(dir);
        PictureItem& item = bench.workbench.imageList().items().addItem();
        item.setName("ship");
        PictureCollection sample;
        sample.loadFromFile(PIXMEND_SOURCE_DIR "/samples/ships.dxg", pictureKinds());
        // The item takes a copy of the sample's first picture, so the list has content but no file
        // of its own.
        item.assign(&sample.items(0));
        // Saving to a CountingStream measures the bytes that Save would write without touching the
        // disk. Compress must report exactly this count.
        CountingStream counter;
        bench.workbench.imageList().items().saveToStream(counter);
        bench.workbench.compress();
        const Lines log = bench.log.of(LogKind::CompStats);
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(Lines(log.begin(), log.begin() + 4),
                  (Lines{"Compressing...", "Filename: ", "Images: 1",
                         "Old file size in bytes: " + std::to_string(counter.size())}));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    std::filesystem::copy_file(PIXMEND_SOURCE_DIR "/samples/ships.dxg", dir.file("ships.dxg"));
    Bench bench(dir);
    // Loading records the file's size at this point, before the rename.
    bench.workbench.load(dir.file("ships.dxg"));
    std::filesystem::rename(dir.file("ships.dxg"), dir.file("moved.dxg"));
    bench.workbench.compress();
    // The reported size is still the one taken at load, even though the file is no longer at its
    // loaded path.
    EXPECT_EQ(bench.log.of(LogKind::CompStats)[3], "Old file size in bytes: 13601");
}

TEST(Workbench, CompressStopsAtAPictureThatCannotBeDrawn) {
    const TempFolder dir;
    Bench bench(dir);
    // Saving and then loading an empty list gives the workbench a loaded file. This is also the
    // one entry the folder count at the end expects.
    bench.workbench.save(dir.file("empty.dxg"));
    bench.workbench.load(dir.file("empty.dxg"));
    PictureCollection& pictures = bench.workbench.imageList().items();
    // Named items without graphics surround the undrawable picture, to show what happens on either
    // side of the failure.
    pictures.addItem().setName("first");
    UndrawableGraphic undrawable;
    pictures.addItem().picture().setGraphic(&undrawable);
    pictures.addItem().setName("last");
    try {
        bench.workbench.compress();
        ADD_FAILURE() << "drew a picture that cannot be drawn";
    } catch (const EInvalidGraphicOperation& error) {
        EXPECT_EQ(error.message(), "Cannot draw this picture");
    }
    // All three items keep their graphics: both null ones stay null, and the middle one keeps its
    // UndrawableGraphic.
    EXPECT_EQ(pictures.items(0).picture().graphic(), nullptr) << "no picture: kept as it is";
    EXPECT_NE(dynamic_cast<const UndrawableGraphic*>(pictures.items(1).picture().graphic()),
              nullptr);
    EXPECT_EQ(pictures.items(2).picture().graphic(), nullptr);
    // The log ends at the "Compressing: " line appended before the draw that threw, so no later
    // line follows it.
    EXPECT_EQ(bench.log.of(LogKind::CompStats).back(), "Compressing: ");
    // No temporary file: only the loaded file is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace pixmend
