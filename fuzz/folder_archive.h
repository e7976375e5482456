// An unpacked folder in one fuzz input: pictures.json's text, then each file
// after a line "#file NAME". Simple enough that the fuzzer's mutations keep
// the parts apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend::fuzz {

// Beginning with a newline, the separator matches only at the start of a line, and that newline
// belongs to neither the text before it nor the bytes after it.
inline constexpr std::string_view kFileLine = "\n#file ";

struct FolderArchive {
    std::string list;                                       // pictures.json
    std::map<std::string, std::vector<std::uint8_t>> files; // by name
};

// The list is everything before the first separator, or the whole input if there is none. Each
// name runs to the next newline, and its bytes run to the next separator or the end. A name with
// no newline after it ends the walk and is dropped, and of two parts with one name, emplace keeps
// the first. Example: "L\n#file a\nxy" gives list "L" and file a holding "xy".
inline FolderArchive folderOf(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FolderArchive folder;
    std::size_t at = input.find(kFileLine);
    folder.list = input.substr(0, at);
    while (at != std::string_view::npos) {
        const std::size_t nameStart = at + kFileLine.size();
        const std::size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos)
            break;
        const std::size_t next = input.find(kFileLine, nameEnd + 1);
        const std::string_view bytes =
            input.substr(nameEnd + 1, next == std::string_view::npos ? next : next - nameEnd - 1);
        folder.files.emplace(std::string(input.substr(nameStart, nameEnd - nameStart)),
                             std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        at = next;
    }
    return folder;
}

// The map gives the files in name order. folderOf reads the result back to the same folder when no
// name holds a newline and no text or bytes hold the separator.
inline std::vector<std::uint8_t> archiveOf(const FolderArchive& folder) {
    std::vector<std::uint8_t> out(folder.list.begin(), folder.list.end());
    for (const auto& [name, bytes] : folder.files) {
        out.insert(out.end(), kFileLine.begin(), kFileLine.end());
        out.insert(out.end(), name.begin(), name.end());
        out.push_back('\n');
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

} // namespace pixmend::fuzz
