// The commands end to end on real DXG and BMP files: Load and Save, the Dump
// and unDump round trip, and what Compress leaves behind.
#include "app/commands/workbench.h"
#include "dib/picture_kinds.h"

#include "app_support.h"
#include "base/errors.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pixmend {
namespace {

using testing::Bench;
using testing::readFileBytes;
using testing::TempFolder;
using Lines = std::vector<std::string>;

// The sample list. The fixture works on a copy of it, so tests that change the file's mode or
// delete the file leave this one as it is.
const std::string kSample = PIXMEND_SOURCE_DIR "/samples/ships.dxg";
// The sample's five picture names, in file order. The name checks and Compress's "Compressing:"
// lines expect exactly this order.
const Lines kSampleNames{"ship", "explosion", "stars", "title", "cursor"};

// The size is decimal text, the form the log lines carry, so it can be compared as a string. It is
// read at the moment of the call, so a test that deletes the file must take it first.
std::string sizeOf(const std::string& path) {
    return std::to_string(std::filesystem::file_size(path));
}

// Lists the folder's entry names, not recursing, and sorts them. directory_iterator's order is
// unspecified, so two listings compare equal only after sorting.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh temporary folder, a workbench on it and its own copy of the sample, named
// ships.dxg.
class RoundTrip : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared (dir, bench, dxg), not in this list's
    // order. That order lets bench and the dxg path use a folder that already exists. copy_file
    // without options throws if the target exists.
    RoundTrip() : bench(dir), dxg(dir.file("ships.dxg")) {
        std::filesystem::copy_file(kSample, dxg);
    }

    Workbench& workbench() { return bench.workbench; }
    // The collection behind the workbench's image list. Tests read and edit it directly, bypassing
    // the commands.
    PictureCollection& pictures() { return workbench().imageList().items(); }

    // These wrappers let every exception through, so tests can expect or catch the command's own
    // error.
    void load(const std::string& path) { workbench().load(path); }
    void save(const std::string& path) { workbench().save(path); }
    void dump(const std::string& path) { workbench().dump(path); }
    void undump(const std::string& path) { workbench().undump(path); }

    // Must stay declared before bench and dxg, which are built from it.
    TempFolder dir;
    Bench bench;
    std::string dxg;
};

TEST_F(RoundTrip, LoadListsNamesLogsFourLinesAndPreparesTheDumpName) {
    load(dxg);
    // Load writes exactly four Stats lines. The last gives the default Dump name, which is the
    // loaded file's stem with .bmp.
    EXPECT_EQ(bench.log.of(LogKind::Stats),
              (Lines{"Filename: " + dxg, "Images: 5", "File size in bytes: " + sizeOf(dxg),
                     "Default Save As... name: ships.bmp"}));
    EXPECT_EQ(workbench().names(), kSampleNames);
    // Besides the workbench's own list, the names the log side was handed must match too.
    EXPECT_EQ(bench.log.names, kSampleNames);
    EXPECT_EQ(workbench().loadName(), dxg);
}

TEST_F(RoundTrip, LoadThenSaveWritesTheSameBytes) {
    load(dxg);
    save(dir.file("copy.dxg"));
    // A loaded list saved without edits comes back byte for byte.
    EXPECT_EQ(readFileBytes(dir.file("copy.dxg")), readFileBytes(dxg));
    // Saved under another name, the document is that file.
    EXPECT_EQ(workbench().documentFile(), dir.file("copy.dxg"));
    EXPECT_EQ(workbench().loadName(), dir.file("copy.dxg"));
    // Still only Load's four lines.
    EXPECT_EQ(bench.log.lines.size(), 4u); // Save logs nothing
}

TEST_F(RoundTrip, ReadOnlyFilesLoadAndMeasure) {
    // 0444 drops write permission for everyone. Load and the size line then have to work from read
    // access alone. The ASSERT stops the test if chmod fails, since nothing after would prove
    // anything.
    ASSERT_EQ(::chmod(dxg.c_str(), 0444), 0);
    load(dxg);
    EXPECT_EQ(bench.log.of(LogKind::Stats).size(), 4u);
    EXPECT_EQ(bench.log.of(LogKind::Stats)[2], "File size in bytes: " + sizeOf(dxg));
}

// A Load that fails takes nothing from the file: the pictures, the names and
// the logs stay as they were; only the name given to Load is kept.
TEST_F(RoundTrip, FailedLoadsChangeNothingButTheChosenName) {
    // A list is loaded first, so there is a previous state that each failed load must leave as it
    // was.
    load(dxg);
    // The lines are cleared, so any line a failed load writes shows up at the empty-log check
    // below.
    bench.log.lines.clear();
    const std::vector<std::uint8_t> whole = readFileBytes(dxg);
    // Over 1000 bytes keeps the cuts in order: 20 and 200 come before half the file, which comes
    // before four fifths and size − 1.
    ASSERT_GT(whole.size(), 1000u);

    // One bad file. Its name in the temporary folder, the bytes written there, and the exact
    // message expected. An empty message only requires that some Exception is thrown, because a
    // truncated file's error depends on where it is cut.
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes; // none: the file does not exist
        std::string message;
    };
    // A name that is never written, and a 14-byte file that is not a DXG. The cut copies of the
    // real file are added after them with no message.
    std::vector<Case> cases{
        {"missing.dxg", {}, "Cannot open file " + dir.file("missing.dxg")},
        {"picture.dxg", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}, "Invalid stream format"}};
    // Cut inside the header, inside the first picture, between pictures and
    // one byte before the end.
    for (std::size_t length : {std::size_t{20}, std::size_t{200}, whole.size() / 2,
                               whole.size() * 4 / 5, whole.size() - 1})
        cases.push_back(
            {"cut" + std::to_string(length) + ".dxg",
             std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)),
             ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // Empty bytes mean nothing is written, which is how missing.dxg stays absent.
        if (!c.bytes.empty())
            testing::writeFileBytes(path, c.bytes);
        // The load must throw. ADD_FAILURE records a load that succeeded but lets the checks on
        // the kept state run.
        try {
            load(path);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& error) {
            if (!c.message.empty()) {
                EXPECT_EQ(error.message(), c.message);
            }
        }
        EXPECT_EQ(workbench().names(), kSampleNames);
        EXPECT_EQ(bench.log.names, kSampleNames);
        EXPECT_TRUE(bench.log.lines.empty());
        // The only thing a failed Load changes: the name it was given.
        EXPECT_EQ(workbench().loadName(), path);
        // Saving what the workbench still holds and comparing it with the original proves the
        // earlier pictures are intact. Each pass overwrites after.dxg.
        save(dir.file("after.dxg"));
        EXPECT_EQ(readFileBytes(dir.file("after.dxg")), whole) << "the previous file's pictures";
    }
}

TEST_F(RoundTrip, DumpThenUndumpUnchangedThenSaveGivesTheSameFile) {
    load(dxg);
    // Dump writes one numbered file per picture: the stem, a four-digit index and .bmp, so picture
    // 3 goes to ships.0003.bmp.
    dump(dir.file("ships.bmp"));
    Lines numbered;
    // "000" plus one digit is right only while indices stay below 10. The sample has five.
    for (int i = 0; i < 5; ++i)
        numbered.push_back(dir.file("ships.000") + std::to_string(i) + ".bmp");
    for (const std::string& file : numbered)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;

    // Given one numbered file (here the fourth), unDump reads the whole set: the log names all
    // five, from 0000 on.
    undump(dir.file("ships.0003.bmp"));
    Lines expected{"unDumping..."};
    expected.insert(expected.end(), numbered.begin(), numbered.end());
    // After the files: the stats of the loaded DXG and the reminder to save.
    const Lines tail{"Complete...", "Filename: " + dxg, "Images: 5",
                     "File size in bytes: " + sizeOf(dxg), "Remember TO SAVE!!!"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(bench.log.of(LogKind::UnStats), expected);
    // Each picture is now a Bitmap read from its BMP.
    for (int i = 0; i < pictures().count(); ++i)
        EXPECT_NE(dynamic_cast<Bitmap*>(pictures().items(i).picture().graphic()), nullptr);

    save(dir.file("again.dxg"));
    // Unedited, the Dump and unDump round trip saves the loaded file byte for byte.
    EXPECT_EQ(readFileBytes(dir.file("again.dxg")), readFileBytes(dxg));
}

// Dump writes no file for an empty picture; unDump of the unchanged set
// leaves it empty, so the round trip gives back the same file wherever the
// empty pictures are.
TEST_F(RoundTrip, EmptyPicturesSurviveDumpAndUndump) {
    // Real pictures read straight into a collection, without the workbench, to fill the gapped
    // list.
    PictureCollection sample;
    sample.loadFromFile(dxg, pictureKinds());
    PictureCollection gaps;
    // Index of the next sample picture. It advances only on slots that take a picture.
    int next = 0;
    // Eight slots, empty at 0, 3 and 7. The five filled ones use up the sample's five pictures in
    // order.
    for (bool empty : {true, false, false, true, false, false, false, true}) {
        PictureItem& item = gaps.addItem();
        if (empty) {
            item.setName("gap");
            item.set(&PictureSettings::patternWidth, 8);
            continue;
        }
        item.assign(&sample.items(next));
        item.setName(sample.items(next++).name());
    }
    const std::string original = dir.file("gaps.dxg");
    // Written by the collection itself; the round trip must reproduce this file.
    gaps.saveToFile(original);

    load(original);
    dump(dir.file("gaps.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("gaps.0000.bmp")));
    // Its line says that no file was written rather than naming one.
    const Lines dumped = bench.log.of(LogKind::Stats);
    // Load's 4 lines, 1 heading line, 1 line per slot (8), then 2 closing lines. So dumped[5] is
    // slot 0 and dumped[6] is slot 1.
    ASSERT_EQ(dumped.size(), 4u + 1u + 8u + 2u); // after Load's four lines
    EXPECT_EQ(dumped[5], dir.file("gaps.0000.bmp") + " (empty picture, no file written)");
    EXPECT_EQ(dumped[6], dir.file("gaps.0001.bmp"));
    // Slot 0 has no file, so the set is named from slot 1's file.
    undump(dir.file("gaps.0001.bmp"));
    const Lines log = bench.log.of(LogKind::UnStats);
    // 1 heading, all 8 slots' names (empty ones included), then 5 closing lines.
    ASSERT_EQ(log.size(), 1u + 8u + 5u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(log[1 + i], dir.file("gaps.000") + std::to_string(i) + ".bmp");
    // The last slot is empty, and after unDump it still has no graphic.
    EXPECT_EQ(pictures().items(7).picture().graphic(), nullptr);
    save(dir.file("again.dxg"));
    EXPECT_EQ(readFileBytes(dir.file("again.dxg")), readFileBytes(original));
}

TEST_F(RoundTrip, UndumpFailuresKeepThePicturesNotYetReplaced) {
    load(dxg);
    dump(dir.file("ships.bmp"));
    // The third picture's file is replaced by plain text, so unDump fails on it.
    testing::writeFileBytes(dir.file("ships.0002.bmp"),
                            {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
    // The graphic objects themselves are kept, so the checks below compare identity, not just
    // content.
    Graphic* const third = pictures().items(2).picture().graphic();
    Graphic* const fourth = pictures().items(3).picture().graphic();
    EXPECT_THROW(undump(dir.file("ships.bmp")), Exception);
    // The log stops at the two files read before the bad one: no Complete line and no stats.
    EXPECT_EQ(bench.log.of(LogKind::UnStats),
              (Lines{"unDumping...", dir.file("ships.0000.bmp"), dir.file("ships.0001.bmp")}));
    // The failing picture and the ones after it still hold the very same graphic objects.
    EXPECT_EQ(pictures().items(2).picture().graphic(), third);
    EXPECT_EQ(pictures().items(3).picture().graphic(), fourth);
}

TEST_F(RoundTrip, UndumpReportsTheDxgFileAsLoadedThoughItVanished) {
    load(dxg);
    // The size is taken now; the file is deleted below.
    const std::string size = sizeOf(dxg);
    dump(dir.file("ships.bmp"));
    std::filesystem::remove(dxg);
    undump(dir.file("ships.bmp"));
    const Lines log = bench.log.of(LogKind::UnStats);
    // 1 heading, 5 file names, 5 closing lines. The closing lines still report the deleted file,
    // with the size it had when loaded.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(Lines(log.end() - 5, log.end()),
              (Lines{"Complete...", "Filename: " + dxg, "Images: 5", "File size in bytes: " + size,
                     "Remember TO SAVE!!!"}));
}

TEST_F(RoundTrip, CompressAfterUndumpLeavesRleDibsAndReportsBothSizes) {
    load(dxg);
    dump(dir.file("ships.bmp"));
    undump(dir.file("ships.bmp"));
    // The folder's contents before Compress, to show it creates and deletes nothing.
    const auto filesBefore = folderEntries(dir.path());
    workbench().compress();
    EXPECT_EQ(folderEntries(dir.path()), filesBefore) << "Compress writes no file";

    // The depth and compression expected after Compress, per picture. The three paletted ones come
    // out compressed at 8, 8 and 4 bits; the fourth stays 24-bit and uncompressed.
    const struct {
        int bitCount;
        bool compressed;
    } expected[] = {{8, true}, {8, true}, {4, true}, {24, false}, {4, true}};
    for (int i = 0; i < 5; ++i) {
        // After Compress every picture is a Dib, including the ones unDump had made Bitmaps.
        const auto* dib = dynamic_cast<const Dib*>(pictures().items(i).picture().graphic());
        ASSERT_NE(dib, nullptr) << i;
        EXPECT_EQ(dib->bitCount(), expected[i].bitCount) << i;
        EXPECT_EQ(dib->isCompressed(), expected[i].compressed) << i;
    }

    // Saved, so the size Compress reported can be checked against the file Save writes.
    save(dir.file("small.dxg"));
    // The DXG on disk is unchanged, so this is the size Load reported.
    const std::string oldSize = sizeOf(dxg);
    // 4 heading lines, 1 line per picture in list order, then 4 closing lines: 13 in all.
    Lines lines{"Compressing...", "Filename: " + dxg, "Images: 5",
                "Old file size in bytes: " + oldSize};
    for (const std::string& name : kSampleNames)
        lines.push_back("Compressing: " + name);
    const Lines tail{"Complete...", "Images: 5",
                     "Compressed file size in bytes: " + sizeOf(dir.file("small.dxg")) +
                         " (originally " + oldSize + ")",
                     "Remember TO SAVE!!!"};
    lines.insert(lines.end(), tail.begin(), tail.end());
    EXPECT_EQ(bench.log.of(LogKind::CompStats), lines);
    EXPECT_LT(std::filesystem::file_size(dir.file("small.dxg")), std::filesystem::file_size(dxg));
}

// Pictures are coded on every core a window at a time, yet each ends as
// converting and compressing it alone gives, and the log names them in order:
// many windows of the sample's kinds, copies sharing one record among them.
TEST_F(RoundTrip, CompressOnEveryCoreGivesWhatOnePictureAtATimeGives) {
    load(dxg);
    // 19 copies of each of the 5 pictures, plus the originals, make 100 items.
    for (int copy = 0; copy < 19; ++copy)
        for (int i = 0; i < 5; ++i) {
            PictureItem& item = pictures().addItem();
            item.setName(pictures().items(i).name() + std::to_string(copy));
            // Each copy is given the original's graphic, so copies share a source across the list.
            item.picture().setGraphic(pictures().items(i).picture().graphic());
        }
    // A graphic's data as bytes, the form in which results are compared.
    const auto payload = [](const Graphic& graphic) {
        MemoryStream out;
        graphic.writeData(out);
        return out.bytes();
    };
    std::vector<std::vector<std::uint8_t>> expected;
    Lines expectedLog;
    // The expected result for each item: a fresh Dib assigned from that picture alone and
    // compressed on its own. The expected log line is built in item order.
    for (int i = 0; i < pictures().count(); ++i) {
        Dib alone;
        alone.assign(&pictures().items(i).picture());
        alone.compress();
        expected.push_back(payload(alone));
        expectedLog.push_back("Compressing: " + pictures().items(i).name());
    }

    workbench().compress();
    ASSERT_EQ(pictures().count(), 100);
    for (int i = 0; i < pictures().count(); ++i)
        EXPECT_EQ(payload(*pictures().items(i).picture().graphic()), expected[i]) << i;
    Lines log = bench.log.of(LogKind::CompStats);
    // Only the per-picture lines are kept. Their order must be item order, whatever order the work
    // finished in.
    std::erase_if(log, [](const std::string& line) { return !line.starts_with("Compressing: "); });
    EXPECT_EQ(log, expectedLog);
}

TEST_F(RoundTrip, CompressingTwiceChangesNothingTheSecondTime) {
    load(dxg);
    workbench().compress();
    save(dir.file("once.dxg"));
    workbench().compress();
    save(dir.file("twice.dxg"));
    EXPECT_EQ(readFileBytes(dir.file("twice.dxg")), readFileBytes(dir.file("once.dxg")));
    const Lines log = bench.log.of(LogKind::CompStats);
    // Two runs of 13 lines each.
    ASSERT_EQ(log.size(), 26u);
    // The same compressed size both times; the second time it was also the
    // size of the file last saved.
    const std::string size = sizeOf(dir.file("once.dxg"));
    // log[11] is the first run's size line: 4 heading lines, 5 picture lines, Complete and Images
    // come before it.
    EXPECT_EQ(log[11],
              "Compressed file size in bytes: " + size + " (originally " + sizeOf(dxg) + ")");
    // log[24] is 13 + 11. By then once.dxg has been saved, so it is the document, and its size is
    // also the "originally".
    EXPECT_EQ(log[24], "Compressed file size in bytes: " + size + " (originally " + size + ")");
}

TEST_F(RoundTrip, CompressKeepsDibPicturesAtTheirDepthAndCompressesPalettedOnes) {
    const std::string dibs = dir.file("dibs.dxg");
    // Three 6×3 Dibs at 8, 4 and 24 bits, each with one pixel set to 3. They go through Save and
    // Load, so Compress sees them as read from a file.
    for (int bitCount : {8, 4, 24}) {
        Dib dib;
        dib.resize(6, 3, bitCount);
        dib.setPixel(1, 1, 3);
        pictures().addItem().picture().setGraphic(&dib);
    }
    save(dibs);
    load(dibs);
    workbench().compress();
    const struct {
        int bitCount;
        bool compressed;
    } expected[] = {{8, true}, {4, true}, {24, false}};
    for (int i = 0; i < 3; ++i) {
        const auto* dib = dynamic_cast<const Dib*>(pictures().items(i).picture().graphic());
        ASSERT_NE(dib, nullptr) << i;
        EXPECT_EQ(dib->bitCount(), expected[i].bitCount) << i;
        EXPECT_EQ(dib->isCompressed(), expected[i].compressed) << i;
    }
}

// An item stored without picture data has nothing to compress: it stays
// without, and its line says so.
TEST_F(RoundTrip, CompressLeavesAnItemWithoutPictureDataAsItWas) {
    load(PIXMEND_SOURCE_DIR "/tests/data/extended_library.dxg");
    ASSERT_EQ(pictures().items(3).picture().graphic(), nullptr);
    workbench().compress();
    EXPECT_EQ(pictures().items(3).picture().graphic(), nullptr);
    // Index 4 + 3: the four heading lines, then item 3's line.
    EXPECT_EQ(bench.log.of(LogKind::CompStats)[4 + 3],
              "Compressing: room3 (no picture, kept as it is)");
    save(dir.file("compressed.dxg"));
    PictureCollection again;
    again.loadFromFile(dir.file("compressed.dxg"), pictureKinds());
    EXPECT_EQ(again.items(3).picture().graphic(), nullptr);
    // Item 3 still has its stored record after Compress, Save and a reload.
    EXPECT_FALSE(again.items(3).storedRecord().empty());
}

// Every list of the corpus and the sample, as read and after Compress, comes
// back byte for byte through an unedited unpack and pack, and through an
// unedited dump to BMP and unDump.
TEST(RoundTripRoutes, UneditedRoutesGiveBackTheSameBytes) {
    for (const std::string& list : testing::sampleAndCorpusLists()) {
        // Each list both as read and after Compress. listAsTested prepares the file and returns
        // its path.
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(list + (compressed ? " compressed" : ""));
            TempFolder dir;
            Bench bench(dir);
            Workbench& workbench = bench.workbench;
            const std::string source = testing::listAsTested(workbench, dir, list, compressed);
            const std::vector<std::uint8_t> bytes = readFileBytes(source);

            workbench.load(source);
            workbench.unpack(dir.file("folder"));
            workbench.pack(dir.file("folder"));
            workbench.save(dir.file("packed.dxg"));
            EXPECT_EQ(readFileBytes(dir.file("packed.dxg")), bytes) << "unpack and pack";

            // Reloaded, so the second route starts from the file as read, not from the packed
            // list.
            workbench.load(source);
            workbench.dump(dir.file("x.bmp"));
            // The set is named by its first numbered file.
            workbench.undump(dir.file("x.0000.bmp"));
            workbench.save(dir.file("undumped.dxg"));
            EXPECT_EQ(readFileBytes(dir.file("undumped.dxg")), bytes) << "dump and unDump";
        }
    }
}

// The reported size is that of the file Save writes, also for a collection
// whose pictures stay as they are (24-bit, empty) or hold no graphic at all.
TEST_F(RoundTrip, CompressReportsTheSizeSaveWrites) {
    load(dxg);
    // A named item that holds no graphic at all.
    pictures().addItem().setName("nothing");
    workbench().compress();
    save(dir.file("after.dxg"));
    const Lines log = bench.log.of(LogKind::CompStats);
    // 4 heading lines, 6 picture lines (the added item too), 4 closing lines. The size line is the
    // one before the reminder.
    ASSERT_EQ(log.size(), 6u + 8u);
    EXPECT_EQ(log[log.size() - 2],
              "Compressed file size in bytes: " + sizeOf(dir.file("after.dxg")) + " (originally " +
                  sizeOf(dxg) + ")");
}

TEST_F(RoundTrip, CompressMeasuresAReadOnlyFile) {
    ASSERT_EQ(::chmod(dxg.c_str(), 0444), 0);
    load(dxg);
    workbench().compress();
    // 4 heading lines, 5 picture lines, 4 closing lines.
    EXPECT_EQ(bench.log.of(LogKind::CompStats).size(), 5u + 8u);
}

} // namespace
} // namespace pixmend
