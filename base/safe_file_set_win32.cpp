#include "base/safe_file_set.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/platform_win32.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <algorithm>
#include <optional>

namespace pixmend {

namespace {

constexpr const char* kFilesFolder = "files";
constexpr const char* kRecordName = "switch";
constexpr const char* kRecordPart = "switch.part";
constexpr char kComes = '+';
constexpr char kGoes = '-';

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') || folder.ends_with('\\') ? folder + name : folder + "/" + name;
}

[[noreturn]] void failCreate(const std::string& fileName, int reason) {
    throw EFCreateError(formatMessage(kCannotCreateFile, fileName.c_str()), fileName, reason);
}

int lastErrno() {
    return win::errnoOf(::GetLastError());
}

// Removes a work folder and what it holds.
void removeWork(const std::string& work) {
    std::vector<std::string> names;
    const std::string files = inFolder(work, kFilesFolder);
    win::listFolder(files, names);
    for (const std::string& name : names)
        ::DeleteFileW(win::widePath(inFolder(files, name)).c_str());
    ::RemoveDirectoryW(win::widePath(files).c_str());
    ::DeleteFileW(win::widePath(inFolder(work, kRecordPart)).c_str());
    ::DeleteFileW(win::widePath(inFolder(work, kRecordName)).c_str());
    ::RemoveDirectoryW(win::widePath(work).c_str());
}

// The record of a switch in work: nothing when there is none.
std::optional<std::string> readRecord(const std::string& work) {
    const win::Handle file(win::createFile(inFolder(work, kRecordName), GENERIC_READ,
                                           FILE_SHARE_READ, OPEN_EXISTING, 0));
    if (!file.valid())
        return std::nullopt;
    std::string record;
    char buffer[4096];
    DWORD got = 0;
    while (win::readFile(file.get(), buffer, sizeof buffer, &got) && got > 0)
        record.append(buffer, got);
    return record;
}

// Carries out the recorded switch in work: each new file renamed into
// place, then the lacking ones removed, then the work folder. Every step can
// be taken again after a kill.
void completeSwitch(const std::string& folder, const std::string& work, const std::string& record) {
    const std::string files = inFolder(work, kFilesFolder);
    for (const char pass : {kComes, kGoes}) {
        std::size_t at = 0;
        while (at < record.size()) {
            const std::size_t end = record.find('\0', at);
            if (end == std::string::npos)
                break;
            const std::string entry = record.substr(at, end - at);
            at = end + 1;
            if (entry.size() < 2 || entry[0] != pass)
                continue;
            const std::string name = entry.substr(1);
            const std::string target = inFolder(folder, name);
            if (pass == kComes) {
                const std::string source = inFolder(files, name);
                if (win::attributesOf(source) == INVALID_FILE_ATTRIBUTES &&
                    ::GetLastError() == ERROR_FILE_NOT_FOUND)
                    continue; // moved before
                if (!win::moveFile(source, target,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                    failCreate(target, lastErrno());
            } else if (!win::removeFile(target) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                failCreate(target, lastErrno());
            }
        }
    }
    removeWork(work);
}

// The work folders of the set called key in folder.
std::vector<std::string> workFoldersOf(const std::string& folder, const std::string& key) {
    std::vector<std::string> names;
    std::vector<std::string> works;
    win::listFolder(folder, names);
    const std::string prefix = "." + key + ".set.pixmend.";
    for (const std::string& name : names)
        if (name.starts_with(prefix) && name.ends_with(".tmp"))
            works.push_back(name);
    return works;
}

void releaseLock(int& lock) {
    if (lock < 0)
        return;
    OVERLAPPED whole{};
    ::UnlockFileEx(win::handleOf(lock), 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(win::handleOf(lock));
    lock = -1;
}

} // namespace

// The lock is a file beside the set, locked with LockFileEx: Windows locks
// byte ranges of files, not folders. It stays for the next run (removing it
// while another waits on it would let two writers in).
FileSetLock::FileSetLock(const std::string& folder, const std::string& key) {
    const std::string lockName = inFolder(folder, "." + key + ".set.pixmend.lock");
    const HANDLE file = win::createFile(lockName, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    if (file == INVALID_HANDLE_VALUE)
        return; // a folder that is missing or read-only is read without the lock
    OVERLAPPED whole{};
    if (win::fails(platform::Call::Lock) ||
        ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
        ::CloseHandle(file);
        return;
    }
    folder_ = win::descriptorOf(file);
    // Under the lock no other run is switching: every recorded switch is
    // completed, and work of runs that are gone is removed.
    for (const std::string& name : workFoldersOf(folder, key)) {
        const std::string work = inFolder(folder, name);
        if (const std::optional<std::string> record = readRecord(work)) {
            try {
                completeSwitch(folder, work, *record);
            } catch (...) {
                releaseLock(folder_);
                throw;
            }
        } else if (leftByGoneProcess(name)) {
            removeWork(work);
        }
    }
}

FileSetLock::~FileSetLock() {
    releaseLock(folder_);
}

FileSetWriter::FileSetWriter(std::string folder, std::string workPath)
    : folder_(std::move(folder)), workPath_(std::move(workPath)) {}

void FileSetWriter::write(const std::string& name, const std::function<void(Stream&)>& write) {
    const std::string fileName = inFolder(folder_, name);
    if (files_ < 0) {
        if (!win::makeFolder(workPath_) || !win::makeFolder(inFolder(workPath_, kFilesFolder)))
            failCreate(fileName, lastErrno());
        files_ = 1;
    }
    const std::string workFile = inFolder(inFolder(workPath_, kFilesFolder), name);
    const HANDLE handle = win::createFile(workFile, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    if (handle == INVALID_HANDLE_VALUE)
        failCreate(fileName, lastErrno());
    written_.push_back(name);
    FileStream file(win::descriptorOf(handle), fileName);
    write(file);
    if (!win::flushFile(win::handleOf(file.handle())))
        throw EWriteError(kStreamWriteError, fileName, lastErrno());
    file.close();
}

void replaceFileSet(const std::string& folder, const std::string& key,
                    const std::function<bool(const std::string&)>& inSet,
                    const std::function<void(FileSetWriter&)>& write) {
    const std::string workPath = workNameBeside(inFolder(folder, key + ".set"));
    FileSetWriter writer(folder, workPath);
    try {
        write(writer);
        if (writer.files_ < 0) {
            const FileSetLock lock(folder, key);
            return;
        }
        failIfMappedFileChanged();
    } catch (...) {
        removeWork(workPath);
        throw;
    }
    const std::string firstFile = inFolder(folder, writer.written().front());
    std::optional<FileSetLock> lock;
    std::string record;
    try {
        lock.emplace(folder, key);
        std::vector<std::string> comes = writer.written();
        std::sort(comes.begin(), comes.end());
        for (const std::string& name : writer.written())
            record += kComes + name + '\0';
        std::vector<std::string> names;
        if (!win::listFolder(folder, names))
            failCreate(firstFile, lastErrno());
        for (const std::string& name : names) {
            if (!inSet(name) || std::binary_search(comes.begin(), comes.end(), name))
                continue;
            const DWORD attributes = win::attributesOf(inFolder(folder, name));
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                if (::GetLastError() == ERROR_FILE_NOT_FOUND)
                    continue;
                failCreate(inFolder(folder, name), lastErrno());
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                record += kGoes + name + '\0';
        }
        // The record is written whole, then named: a kill leaves none or all.
        const std::string part = inFolder(workPath, kRecordPart);
        win::Handle file(
            win::createFile(part, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH));
        DWORD done = 0;
        if (!file.valid() ||
            !win::writeFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &done) ||
            done != record.size() || !win::flushFile(file.get()))
            failCreate(firstFile, lastErrno());
        file.reset();
        if (!win::moveFile(part, inFolder(workPath, kRecordName),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failCreate(firstFile, lastErrno());
    } catch (...) {
        removeWork(workPath);
        throw;
    }
    // From here on the switch is recorded: a step that fails is tried once
    // more, and failing again is left for the next run on the set.
    try {
        completeSwitch(folder, workPath, record);
    } catch (const EFCreateError&) {
        completeSwitch(folder, workPath, record);
    }
}

} // namespace pixmend
