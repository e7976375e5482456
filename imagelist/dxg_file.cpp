// The DXG file: one resource entry header, then a property stream whose root
// is a transient PictureCollectionComponent holding the collection as List.
#include "base/errors.h"
#include "base/format.h"
#include "base/stream.h"
#include "imagelist/picture_collection.h"
#include "imagelist/property_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pixmend {

namespace {

// The resource name every DXG file carries.
constexpr std::uint8_t kResourceName[] = {0x44, 0x45, 0x4C, 0x50, 0x48, 0x49, 0x58, 0x50,
                                          0x49, 0x43, 0x54, 0x55, 0x52, 0x45, 0x43, 0x4F,
                                          0x4C, 0x4C, 0x45, 0x43, 0x54, 0x49, 0x4F, 0x4E};

constexpr std::uint8_t kResourceMarker = 0xFF;
constexpr std::uint16_t kResourceTypeRawData = 0x000A;
constexpr std::uint16_t kResourceFlags = 0x1030; // moveable, pure, discardable
constexpr std::size_t kMaxResourceName = 63;
// The reader looks for the name's end within this many bytes.
constexpr std::size_t kHeaderScan = 79;

// Writes a resource entry header with a zero size field and returns the
// position of the first byte after it.
std::int64_t writeResourceHeader(Stream& stream, std::string_view name) {
    std::vector<std::uint8_t> header;
    header.push_back(kResourceMarker);
    header.push_back(kResourceTypeRawData & 0xFF);
    header.push_back(kResourceTypeRawData >> 8);
    for (char c : name.substr(0, kMaxResourceName))
        header.push_back(static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
    header.push_back(0);
    header.push_back(kResourceFlags & 0xFF);
    header.push_back(kResourceFlags >> 8);
    header.insert(header.end(), 4, 0); // size, fixed once the data is written
    stream.writeBuffer(header.data(), header.size());
    return stream.position();
}

// Checks the marker and type, then moves to just after the header. The name,
// flags and size are not interpreted.
void skipResourceHeader(Stream& stream) {
    const std::int64_t start = stream.position();
    std::uint8_t bytes[kHeaderScan];
    const std::size_t count = stream.read(bytes, sizeof bytes);
    if (count < 3 || bytes[0] != kResourceMarker || bytes[1] != (kResourceTypeRawData & 0xFF) ||
        bytes[2] != (kResourceTypeRawData >> 8))
        throw EInvalidImage(kInvalidStreamFormat);
    const auto* nameEnd = std::find(bytes + 3, bytes + count, 0);
    if (nameEnd == bytes + count) {
        // A file that ends inside the name is cut short; a name too long to
        // end within the scan is not a container's.
        if (count < kHeaderScan)
            throw EReadError(kStreamReadError);
        throw EInvalidImage(kInvalidStreamFormat);
    }
    stream.setPosition(start + (nameEnd - bytes) + 1 + 6);
}

// A name beside target for the new file; unique within this process, and
// created exclusively so that nothing else is overwritten.
std::string siblingTempName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Where a save goes. A regular file (or a new one) is replaced by a complete
// sibling; anything whose identity others rely on is written where it is: a
// device or pipe, a file with other hard links, a link whose target does not
// exist yet.
struct SaveTarget {
    std::string path;     // the file a sibling replaces; a link is followed
    bool inPlace = false; // write through the name as given instead
    bool exists = false;
    struct stat existing {};
};

SaveTarget resolveSaveTarget(const std::string& fileName) {
    SaveTarget target{fileName};
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* real = ::realpath(fileName.c_str(), nullptr);
        if (real == nullptr) {
            target.inPlace = true;
            return target;
        }
        target.path = real;
        std::free(real);
    }
    target.exists = ::stat(target.path.c_str(), &target.existing) == 0;
    if (target.exists && !S_ISDIR(target.existing.st_mode) &&
        (!S_ISREG(target.existing.st_mode) || target.existing.st_nlink > 1))
        target.inPlace = true;
    return target;
}

// Creates the new file exclusively beside target; none when the folder does
// not allow it.
std::optional<std::string> createSiblingFile(const std::string& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = siblingTempName(target);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    return std::nullopt;
}

// Removes the new file unless the save went through.
struct TempFileGuard {
    std::string name;
    bool keep = false;
    ~TempFileGuard() {
        if (!keep)
            ::unlink(name.c_str());
    }
};

// Creates or truncates the file and writes into it; "Cannot create file %s"
// when it cannot be created.
void saveInPlace(PictureCollection& collection, const std::string& fileName) {
    FileStream file(fileName, FileStream::Mode::Create);
    struct stat info {};
    if (::fstat(file.handle(), &info) == 0 && S_ISREG(info.st_mode)) {
        collection.saveToStream(file);
        return;
    }
    // A pipe or device cannot go back to fill in the size field, so the
    // file is built whole before it is handed over.
    MemoryStream whole;
    collection.saveToStream(whole);
    file.writeBuffer(whole.bytes().data(), whole.bytes().size());
}

} // namespace

void PictureCollection::saveToStream(Stream& stream) {
    PictureCollectionComponent root(this);
    const std::int64_t dataStart =
        writeResourceHeader(stream, std::string_view(reinterpret_cast<const char*>(kResourceName),
                                                     sizeof kResourceName));
    {
        PropertyWriter writer(stream);
        writer.writeRootComponent(root);
    }
    const std::int64_t dataEnd = stream.position();
    stream.setPosition(dataStart - 4);
    stream.writeU32(static_cast<std::uint32_t>(dataEnd - dataStart));
    stream.setPosition(dataEnd);
}

void PictureCollection::loadFromStream(Stream& stream) {
    clear();
    PictureCollectionComponent root(this);
    skipResourceHeader(stream);
    PropertyReader reader(stream);
    reader.readRootComponent(root);
}

void PictureCollection::loadFromFile(const std::string& fileName) {
    // One read of the whole file; the payloads keep slices of it.
    BytesStream stream(readWholeFile(fileName));
    loadFromStream(stream);
}

// The whole file is written beside the target first and replaces it only
// once complete, so a save that fails leaves the previous file as it was.
// Where no sibling can replace the target, the file is written in place.
void PictureCollection::saveToFile(const std::string& fileName) {
    const SaveTarget target = resolveSaveTarget(fileName);
    const struct stat& existing = target.existing;
    if (target.exists && (S_ISDIR(existing.st_mode) || ::access(target.path.c_str(), W_OK) != 0))
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));
    std::optional<std::string> sibling;
    if (!target.inPlace)
        sibling = createSiblingFile(target.path);
    if (!sibling) {
        saveInPlace(*this, fileName);
        return;
    }

    TempFileGuard temp{*sibling};
    {
        std::unique_ptr<FileStream> opened;
        try {
            opened = std::make_unique<FileStream>(temp.name, FileStream::Mode::OpenReadWrite);
        } catch (const EFOpenError&) {
            throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));
        }
        FileStream& file = *opened;
        // The new file takes the old one's owner (where allowed) and mode.
        if (target.exists) {
            (void)::fchown(file.handle(), existing.st_uid, existing.st_gid);
            (void)::fchmod(file.handle(), existing.st_mode & 07777);
        }
        saveToStream(file);
        if (::fsync(file.handle()) != 0)
            throw EWriteError(kStreamWriteError);
    }
    if (::rename(temp.name.c_str(), target.path.c_str()) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));
    temp.keep = true;
}

} // namespace pixmend
