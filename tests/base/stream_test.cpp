#include "base/errors.h"
#include "base/mapped_file.h"
#include "base/stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pixmend {
namespace {

TEST(Streams, ShortReadsAndWritesFailWithTheStockMessages) {
    MemoryStream memory(std::vector<std::uint8_t>{1, 2, 3});
    std::uint8_t buffer[4];
    try {
        memory.readBuffer(buffer, 4);
        FAIL();
    } catch (const EReadError& error) {
        EXPECT_EQ(error.message(), "Stream read error");
    }
    BytesStream bytes(SharedBytes(std::vector<std::uint8_t>{1, 2}));
    try {
        bytes.writeBuffer(buffer, 1);
        FAIL();
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.message(), "Stream write error");
    }
}

TEST(Streams, LittleEndianFieldsAndSeeking) {
    MemoryStream memory;
    memory.writeU16(0x1234);
    memory.writeU32(0xA1B2C3D4);
    memory.writeI32(-2);
    EXPECT_EQ(memory.bytes(), (std::vector<std::uint8_t>{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE,
                                                         0xFF, 0xFF, 0xFF}));
    memory.seek(2, SeekOrigin::Begin);
    EXPECT_EQ(memory.readU32(), 0xA1B2C3D4u);
    EXPECT_EQ(memory.readI32(), -2);
    EXPECT_EQ(memory.remaining(), 0);
    memory.setPosition(20); // past the end: writing fills the gap with zeros
    memory.writeU8(7);
    EXPECT_EQ(memory.size(), 21);
    EXPECT_EQ(memory.bytes()[15], 0);
}

// Whether each memory page of [data, data + size) is in memory; data must
// start a page.
std::vector<bool> pagesInMemory(const std::uint8_t* data, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((size + page - 1) / page);
    EXPECT_EQ(::mincore(const_cast<std::uint8_t*>(data), size, flags.data()), 0);
    std::vector<bool> resident;
    for (const unsigned char flag : flags)
        resident.push_back((flag & 1) != 0);
    return resident;
}

TEST(Streams, PagesNoSliceCoversAnyMoreGoBackAndTheRestStay) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = 8 * page;
    const std::uint8_t* start = nullptr;
    SharedBytes first;
    SharedBytes firstCopy;
    SharedBytes middle;
    SharedBytes last;
    {
        BytesStream stream(SharedBytes::releasingPagesFilledBy(
            size, [&](std::uint8_t* out) { std::fill(out, out + size, std::uint8_t{0xAB}); }));
        start = stream.bytes().data();
        // Slices of slices and copies hold what they cover, as slices do.
        first = stream.readShared(3 * page + 10);                       // pages 0-3
        firstCopy = first.slice(page, page);                            // page 1
        middle = stream.readShared(2 * page);                           // pages 3-5
        last = stream.readShared(size - 5 * page - 10).slice(page, 10); // page 6
        EXPECT_EQ(pagesInMemory(start, size), std::vector<bool>(8, true));
    }
    EXPECT_EQ(pagesInMemory(start, size),
              (std::vector<bool>{true, true, true, true, true, true, true, false}));
    first = {};
    EXPECT_EQ(pagesInMemory(start, size),
              (std::vector<bool>{false, true, false, true, true, true, true, false}));
    middle = {};
    EXPECT_EQ(pagesInMemory(start, size),
              (std::vector<bool>{false, true, false, false, false, false, true, false}));
    EXPECT_EQ(firstCopy.toVector(), std::vector<std::uint8_t>(page, 0xAB));
    EXPECT_EQ(last.toVector(), std::vector<std::uint8_t>(10, 0xAB));
}

TEST(Streams, SharedReadsHandOutSlicesWithoutCopying) {
    BytesStream stream(SharedBytes(std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    stream.seek(1, SeekOrigin::Begin);
    const SharedBytes slice = stream.readShared(3);
    EXPECT_EQ(slice.data(), stream.bytes().data() + 1);
    EXPECT_EQ(slice.toVector(), (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_THROW(stream.readShared(2), EReadError);
    EXPECT_EQ(stream.position(), 4);

    // Other streams check the length before allocating anything.
    MemoryStream memory(std::vector<std::uint8_t>{1});
    EXPECT_THROW(memory.readShared(std::size_t{1} << 40), EReadError);
}

TEST(Streams, FilesReportOpenAndCreateFailuresByName) {
    const auto folder = std::filesystem::temp_directory_path() / "pixmend-stream-test";
    std::filesystem::create_directories(folder);
    const std::string missing = (folder / "missing" / "x.dxg").string();
    try {
        FileStream file(missing, FileStream::Mode::OpenRead);
        FAIL();
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.message(), "Cannot open file " + missing);
    }
    try {
        FileStream file(missing, FileStream::Mode::Create);
        FAIL();
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.message(), "Cannot create file " + missing);
    }
    const std::string path = (folder / "data.bin").string();
    {
        FileStream file(path, FileStream::Mode::Create);
        file.writeU32(0x01020304);
    }
    EXPECT_EQ(readWholeFile(path).toVector(), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_THROW(FileStream(folder.string(), FileStream::Mode::OpenRead), EFOpenError);
}

// A named pipe chosen as a file to read must not wait for a writer that may
// never come: it reads as what is there, which is nothing.
TEST(Streams, NamedPipesOpenWithoutWaitingForAWriter) {
    const auto folder = std::filesystem::temp_directory_path() / "pixmend-stream-pipe";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder / "pipe.dxg").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    std::promise<std::size_t> read;
    std::future<std::size_t> result = read.get_future();
    std::thread reader([&] {
        try {
            read.set_value(readWholeFile(pipe).size());
        } catch (...) {
            read.set_exception(std::current_exception());
        }
    });
    const bool finished = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) {
        // Let the waiting open through so that the thread can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    ASSERT_TRUE(finished) << "opening the pipe waited for a writer";
    EXPECT_EQ(result.get(), 0u);
    std::filesystem::remove_all(folder);
}

// A writer that goes back to fill in a field learns when the stream cannot
// move there, instead of writing it in the wrong place.
TEST(Streams, PositionsAStreamCannotReachFail) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileStream pipe(ends[1], "pipe");
    EXPECT_THROW(pipe.position(), EWriteError);
    EXPECT_THROW(pipe.setPosition(0), EWriteError);
    EXPECT_NO_THROW(pipe.close());
    ::close(ends[0]);
}

std::vector<std::uint8_t> patternBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

std::filesystem::path freshFolder(const char* name) {
    const auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FileStream file(path, FileStream::Mode::Create);
    file.writeBuffer(bytes.data(), bytes.size());
}

// A file mapped instead of copied reads the same; truncating and rewriting
// it where it is (as a save over a file with other hard links does) keeps
// every slice of what was read, even past the file's new end.
TEST(Streams, AMappedFileRewrittenWhereItIsKeepsWhatWasRead) {
    const auto folder = freshFolder("pixmend-stream-mapped");
    const std::string path = (folder / "data.bin").string();
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::vector<std::uint8_t> original = patternBytes(3 * page + 100);
    writeWhole(path, original);

    // Pages a reader gives back read from the file again when mapped, and
    // stay as they are when copied.
    const SharedBytes copied = readWholeFile(path);
    releaseMappedPages(copied.data(), copied.size());
    EXPECT_EQ(copied.toVector(), original);

    SharedBytes head;
    SharedBytes tail;
    {
        const SharedBytes whole = readWholeFile(path, FileReading::Map);
        releaseMappedPages(whole.data(), whole.size());
        EXPECT_EQ(whole.toVector(), original);
        head = whole.slice(0, 10);
        tail = whole.slice(page + 1, 2 * page + 99);
    }
    writeWhole(path, std::vector<std::uint8_t>(50, 0xEE));
    EXPECT_EQ(head.toVector(), std::vector<std::uint8_t>(original.begin(), original.begin() + 10));
    EXPECT_EQ(tail.toVector(), std::vector<std::uint8_t>(
                                   original.begin() + static_cast<long>(page) + 1, original.end()));
    EXPECT_EQ(readWholeFile(path).toVector(), std::vector<std::uint8_t>(50, 0xEE));
    std::filesystem::remove_all(folder);
}

// A file held for a program the user keeps open: another program that
// rewrites it where it is (as cp over it does) waits until what was read is
// copied out, and the change is told. Where no lease can be had (the file is
// open for writing), the file is copied as it is read: the same bytes stay.
TEST(Streams, AFileHeldUnderALeaseKeepsWhatWasReadWhenAnotherProgramRewritesIt) {
    const auto folder = freshFolder("pixmend-stream-leased");
    const std::string path = (folder / "data.bin").string();
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::vector<std::uint8_t> original = patternBytes(3 * page + 100);
    for (const bool openForWriting : {false, true}) {
        SCOPED_TRACE(openForWriting ? "open for writing" : "leased");
        writeWhole(path, original);
        std::optional<std::ofstream> writer;
        if (openForWriting)
            writer.emplace(path, std::ios::app);
        const SharedBytes held = readWholeFile(path, FileReading::MapWhileLeased);
        const SharedBytes tail = held.slice(page, 2 * page + 100);
        writer.reset();
        EXPECT_EQ(changedMappedFile(), std::nullopt);
        // Another program: its open waits for the lease to go.
        ASSERT_EQ(std::system(("timeout 30 sh -c 'printf new > " + path + "'").c_str()), 0);
        EXPECT_EQ(held.toVector(), original);
        EXPECT_EQ(tail.toVector(), std::vector<std::uint8_t>(
                                       original.begin() + static_cast<long>(page), original.end()));
        EXPECT_EQ(filesChangedWhileHeld(),
                  openForWriting ? std::vector<std::string>{} : std::vector<std::string>{path});
        EXPECT_EQ(changedMappedFile(), std::nullopt);
        EXPECT_EQ(readWholeFile(path).toVector(), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    }
    std::filesystem::remove_all(folder);
}

// The memory the mapping holding at lies in takes now, from /proc/self/smaps.
std::size_t residentBytesOfMappingAt(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &begin, &end) == 2 &&
            line.find(':') > line.find(' '))
            inside = begin <= address && address < end;
        std::size_t kilobytes = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kilobytes) == 1)
            return kilobytes * 1024;
    }
    ADD_FAILURE() << "no mapping holds " << at;
    return 0;
}

// A reader moving through a mapped file gives back what it passed, in steps
// that need not end on a page, every passed page once: none is left behind
// at a step's end, and only the last step is given back before a megabyte.
TEST(Streams, PagesAReaderPassedGoBackEveryOne) {
    const auto folder = freshFolder("pixmend-stream-passed");
    const std::string path = (folder / "data.bin").string();
    const std::size_t size = std::size_t{5} << 20;
    writeWhole(path, patternBytes(size));
    const SharedBytes whole = readWholeFile(path, FileReading::Map);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 512)
        sum += whole.data()[i];
    EXPECT_GT(sum, 0u);
    EXPECT_GE(residentBytesOfMappingAt(whole.data()), size - (std::size_t{64} << 10));

    PassedPagesRelease release(whole.data());
    const std::size_t step = 300007;
    std::size_t passed = 0;
    for (; passed + step < size; passed += step) {
        release.passed(passed);
        EXPECT_LE(residentBytesOfMappingAt(whole.data()), size - passed + (std::size_t{1} << 20));
    }
    release.passed(size, true);
    EXPECT_EQ(residentBytesOfMappingAt(whole.data()), 0u);
    EXPECT_EQ(whole.toVector(), patternBytes(size)); // read from the file again
    std::filesystem::remove_all(folder);
}

// Large runs of a mapped file are written from file to file; what lands is
// what write would have put there, at the stream's place, before and after.
TEST(Streams, LargeRunsOfAMappedFileWriteAsTheFileHoldsThem) {
    const auto folder = freshFolder("pixmend-stream-copied");
    const std::string source = (folder / "source.bin").string();
    const std::string target = (folder / "target.bin").string();
    const std::vector<std::uint8_t> original = patternBytes(300000);
    writeWhole(source, original);

    const SharedBytes whole = readWholeFile(source, FileReading::Map);
    const SharedBytes run = whole.slice(1001, 200000);
    {
        FileStream out(target, FileStream::Mode::Create);
        out.writeBuffer("ab", 2);
        out.writeBuffer(run.data(), run.size());
        out.writeBuffer("c", 1);
    }
    std::vector<std::uint8_t> expected{'a', 'b'};
    expected.insert(expected.end(), original.begin() + 1001, original.begin() + 201001);
    expected.push_back('c');
    EXPECT_EQ(readWholeFile(target).toVector(), expected);
    std::filesystem::remove_all(folder);
}

// Another program that cuts a mapped file short makes its reads fail with a
// bus error: the process ends with the message and status 1, not a crash.
TEST(StreamsDeathTest, AMappedFileCutShortByAnotherProgramEndsWithTheMessage) {
    const auto folder = freshFolder("pixmend-stream-cut");
    const std::string path = (folder / "data.bin").string();
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Maps the file, cuts it short by name as another program would (not by
    // our own writer), then uses the bytes.
    const auto cutShortThen = [&](const std::function<void(const SharedBytes&)>& use) {
        writeWhole(path, patternBytes(4 * page));
        EXPECT_EXIT(
            {
                endOnCutShortFile("the file was cut short\n");
                const SharedBytes bytes = readWholeFile(path, FileReading::Map);
                ::truncate(path.c_str(), 0);
                use(bytes);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(1), "the file was cut short");
    };
    cutShortThen([&](const SharedBytes& bytes) {
        const volatile std::uint8_t byte = bytes[3 * page];
        (void)byte;
    });
    // A system call that meets the missing pages fails instead of raising
    // the bus error; writing them ends the same way.
    cutShortThen([&](const SharedBytes& bytes) {
        FileStream out((folder / "out.bin").string(), FileStream::Mode::Create);
        out.writeBuffer(bytes.data(), bytes.size());
    });
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace pixmend
