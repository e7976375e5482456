// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test is done, and whole-file helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif
#include <vector>

namespace pixmend::testing {

// Owns one freshly made folder and removes it, with its contents, on destruction; copying is
// deleted so only one object ever removes it.
class TempFolder {
  public:
    TempFolder() {
#ifdef _WIN32
        // Windows has no mkdtemp: a name of this process's own, made exclusively.
        static unsigned counter = 0;
        // Names join the process id and a counter shared by every TempFolder in the process.
        // create_directory answers false when the name already exists, so a clash moves on to the
        // next counter, at most 100 times.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() /
                ("pixmend-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                path_ = candidate.generic_string();
        }
        if (path_.empty())
            throw std::runtime_error("cannot make a temporary folder");
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pixmend-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the folder under a name no other caller
        // gets; pattern.data() is writable storage.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
#endif
    }
    ~TempFolder() {
        // Removal errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const {
        return path_;
    }
    // file joins with "/" as plain text, while operator/ builds a filesystem path.
    std::string file(const std::string& name) const {
        return path_ + "/" + name;
    }
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(path_) / name;
    }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // directory_iterator gives no set order, hence the sort; it throws if the folder cannot be
        // read.
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string readFileText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

inline void writeFileBytes(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
    // Failures to open or write the file are not reported.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void writeFileText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace pixmend::testing
