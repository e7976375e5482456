// The DXG file: one resource entry header, then a property stream whose root
// is a transient TPictureCollectionComponent holding the collection as List.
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
std::int64_t writeResourceHeader(TStream& stream, std::string_view name) {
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
void skipResourceHeader(TStream& stream) {
    const std::int64_t start = stream.position();
    std::uint8_t bytes[kHeaderScan];
    const std::size_t count = stream.read(bytes, sizeof bytes);
    if (count < 3 || bytes[0] != kResourceMarker || bytes[1] != (kResourceTypeRawData & 0xFF) ||
        bytes[2] != (kResourceTypeRawData >> 8))
        throw EInvalidImage(kInvalidStreamFormat);
    const auto* nameEnd = std::find(bytes + 3, bytes + count, 0);
    if (nameEnd == bytes + count)
        throw EInvalidImage(kInvalidStreamFormat);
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

// The file a save really replaces: a symbolic link is followed, so that the
// link stays and its target gets the new contents.
std::string resolveSaveTarget(const std::string& fileName) {
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(fileName.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return fileName;
}

// Creates the new file exclusively beside target; "Cannot create file %s"
// names what the user chose when that is not possible.
std::string createSiblingFile(const std::string& target, const std::string& shownName) {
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
    throw EFCreateError(formatMessage(kCannotCreateFile, shownName.c_str()));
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

} // namespace

void TPictureCollection::saveToStream(TStream& stream) {
    TPictureCollectionComponent root(this);
    const std::int64_t dataStart =
        writeResourceHeader(stream, std::string_view(reinterpret_cast<const char*>(kResourceName),
                                                     sizeof kResourceName));
    {
        TWriter writer(stream);
        writer.writeRootComponent(root);
    }
    const std::int64_t dataEnd = stream.position();
    stream.setPosition(dataStart - 4);
    stream.writeU32(static_cast<std::uint32_t>(dataEnd - dataStart));
    stream.setPosition(dataEnd);
}

void TPictureCollection::loadFromStream(TStream& stream) {
    clear();
    TPictureCollectionComponent root(this);
    skipResourceHeader(stream);
    TReader reader(stream);
    reader.readRootComponent(root);
}

void TPictureCollection::loadFromFile(const std::string& fileName) {
    // One read of the whole file; the payloads keep slices of it.
    TBytesStream stream(readWholeFile(fileName));
    loadFromStream(stream);
}

// The whole file is written beside the target first and replaces it only
// once complete, so a save that fails leaves the previous file as it was.
void TPictureCollection::saveToFile(const std::string& fileName) {
    const std::string target = resolveSaveTarget(fileName);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));

    TempFileGuard temp{createSiblingFile(target, fileName)};
    {
        std::unique_ptr<TFileStream> opened;
        try {
            opened = std::make_unique<TFileStream>(temp.name, TFileStream::Mode::OpenReadWrite);
        } catch (const EFOpenError&) {
            throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));
        }
        TFileStream& file = *opened;
        // The new file takes the old one's owner (where allowed) and mode.
        if (exists) {
            (void)::fchown(file.handle(), existing.st_uid, existing.st_gid);
            (void)::fchmod(file.handle(), existing.st_mode & 07777);
        }
        saveToStream(file);
        if (::fsync(file.handle()) != 0)
            throw EWriteError(kStreamWriteError);
    }
    if (::rename(temp.name.c_str(), target.c_str()) != 0)
        throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()));
    temp.keep = true;
}

} // namespace pixmend
