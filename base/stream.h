// Byte streams over memory and files. Readers go strictly forwards; reading
// past the end fails with "Stream read error", a target that takes fewer bytes
// than offered with "Stream write error".
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

enum class SeekOrigin { Begin, Current, End };

class Stream {
  public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Partial transfers: return how many bytes moved.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t seek(std::int64_t offset, SeekOrigin origin) = 0;

    // Fail with "Stream write error" when the stream cannot tell or move to
    // the position (writers go back to fill in a field they measured).
    std::int64_t position();
    void setPosition(std::int64_t position);
    virtual std::int64_t size();
    // False for a stream that only goes forwards, such as a pipe or a
    // terminal: its position cannot be asked or set, so a writer that fills
    // in a field after the data it describes must know its value before.
    virtual bool canSeek() { return true; }
    // Bytes between the position and the end; 0 when the position is past it.
    std::int64_t remaining();

    // Whole transfers: fail with EReadError / EWriteError when short.
    void readBuffer(void* buffer, std::size_t count);
    void writeBuffer(const void* buffer, std::size_t count);

    // Reads exactly count bytes. Streams that hold their bytes in shared memory
    // hand out a slice without copying; others copy once. Fails with
    // "Stream read error" before allocating when fewer bytes remain.
    virtual SharedBytes readShared(std::size_t count);

    // Little-endian fields.
    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
    void writeU8(std::uint8_t value) { writeBuffer(&value, 1); }
    void writeU16(std::uint16_t value);
    void writeU32(std::uint32_t value);
    void writeI32(std::int32_t value) { writeU32(static_cast<std::uint32_t>(value)); }

    // Copies count bytes from source at its position (all remaining when
    // count is 0) and returns how many were copied.
    std::int64_t copyFrom(Stream& source, std::int64_t count);

  protected:
    // The file and errno value behind the last short transfer, for the
    // errors that readBuffer and writeBuffer raise; none by default.
    struct FailureReason {
        std::string fileName;
        int systemError = 0;
    };
    virtual FailureReason failureReason() const { return {}; }
};

// What the two streams over memory share: reading and seeking over the bytes
// they hold. Seeking past the end is allowed; reads there find nothing.
class InMemoryStream : public Stream {
  public:
    std::size_t read(void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return static_cast<std::int64_t>(held().size()); }

  protected:
    virtual std::span<const std::uint8_t> held() const = 0;

    std::size_t position_ = 0;
};

// A growable stream in memory; grows geometrically.
class MemoryStream : public InMemoryStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::size_t write(const void* buffer, std::size_t count) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> takeBytes();
    void clear();

  private:
    std::span<const std::uint8_t> held() const override { return bytes_; }

    std::vector<std::uint8_t> bytes_;
};

// A read-only stream over shared bytes; readShared hands out slices.
class BytesStream : public InMemoryStream {
  public:
    explicit BytesStream(SharedBytes bytes) : bytes_(std::move(bytes)) {}

    std::size_t write(const void* buffer, std::size_t count) override;
    SharedBytes readShared(std::size_t count) override;

    const SharedBytes& bytes() const { return bytes_; }

  private:
    std::span<const std::uint8_t> held() const override { return {bytes_.data(), bytes_.size()}; }

    SharedBytes bytes_;
};

// A stream over a file. Opening fails with EFOpenError "Cannot open file %s",
// creating with EFCreateError "Cannot create file %s" (the name as given);
// these and failed transfers carry the file name and errno value.
class FileStream : public Stream {
  public:
    enum class Mode {
        OpenRead,      // an existing file, reading only
        OpenReadWrite, // an existing file, reading and writing
        Create,        // created, or truncated when it exists; reading and writing
    };
    FileStream(const std::string& fileName, Mode mode);
    // Takes over fd, a file open as fileName.
    FileStream(int fd, std::string fileName) : fileName_(std::move(fileName)), fd_(fd) {}
    ~FileStream() override;

    // Closes the file; fails with "Stream write error" when the system
    // reports that written data did not reach it.
    void close();

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override;
    // Only regular files and block devices can seek; pipes, sockets and
    // character devices take their bytes in order.
    bool canSeek() override;

    const std::string& fileName() const { return fileName_; }
    int handle() const { return fd_; }

  protected:
    FailureReason failureReason() const override { return {fileName_, lastError_}; }

  private:
    std::string fileName_;
    int fd_ = -1;
    int lastError_ = 0; // errno of the last failed read or write
};

// Opens an existing file for reading only. A named pipe does not wait for a
// writer (reading one without a writer finds it empty); reads block as usual.
// Returns the descriptor, or -1 with errno set.
int openForReading(const std::string& fileName);

// A descriptor from openForReading, closed on every path.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& fileName) : fd_(openForReading(fileName)) {}
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// How readWholeFile takes a regular file: the caller says, for each file.
enum class FileReading {
    // Into fresh memory: the bytes stay what the file held when it was read,
    // whatever other programs do to the file later.
    Copy,
    // Mapped (SharedBytes::mappedFromFile): nothing is copied or read before
    // it is used. For a command that ends soon after: another program that
    // writes into the file meanwhile changes what is read, and one that cuts
    // it short makes reads fail with a bus error (see endOnCutShortFile).
    // Pixmend's own writes into a file in use keep what was read.
    Map,
    // Mapped while the system lets Pixmend hear of another program opening
    // the file to write it, before it may (a lease): the bytes still used are
    // then copied out first, so they stay what was read (see
    // filesChangedWhileHeld). Copied when no lease can be had. For a program
    // the user keeps open while the file may change.
    MapWhileLeased,
};

// Reads a whole file into shared memory in one pass ("Cannot open file %s"
// when it cannot be opened, "Stream read error" when reading fails).
SharedBytes readWholeFile(const std::string& fileName, FileReading reading = FileReading::Copy);
// The same, told after each piece read how many of the file's bytes are in;
// pieceRead may throw to stop the read.
using PieceRead = std::function<void(std::size_t read, std::size_t total)>;
SharedBytes readWholeFile(const std::string& fileName, FileReading reading,
                          const PieceRead& pieceRead);

} // namespace pixmend
