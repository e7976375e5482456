/*
 * Finds the package's documents from the running program's own path, read through /proc/self/exe,
 * and falls back to the build's PIXMEND_DOC_DIR.
 */
#include "app/commands/installed_documents.h"

#include <filesystem>
#include <system_error>

namespace pixmend {

std::string documentFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside =
            program.parent_path().parent_path() / "share" / "doc" / "pixmend";
        // The error-code overload returns false instead of throwing when the README is absent or
        // unreadable.
        if (std::filesystem::is_regular_file(beside / "README.md", error))
            return beside.lexically_normal().string();
    }
    return PIXMEND_DOC_DIR;
}

std::string manualFile() {
    return documentFolder() + "/README.md";
}

} // namespace pixmend
