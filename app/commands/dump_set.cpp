/*
 * Works out which folder, name prefix and picture extension make up a dump's numbered file set,
 * and tests plain file names against such a set. dumpSetOf strips the base name's extension and
 * splits the rest at the last "/". isDumpSetFile checks the prefix, then a dot with four or more
 * upper-case hex digits, then an accepted extension. isNumberedDumpFile builds a set from the
 * name's own prefix and passes it to isDumpSetFile.
 */
#include "app/commands/dump_set.h"

#include "app/commands/file_rules.h"
#include "dib/png_file.h"
#include "imagelist/embedded_image.h"

#include <algorithm>
#include <string_view>

namespace pixmend {

DumpSet dumpSetOf(const std::string& baseName) {
    // Replacing the extension with "" drops it, so "out/ships.png" gives the stem "out/ships",
    // then folder "out/", prefix "ships" and extension "png".
    const std::string stem = changeFileExt(baseName, "");
    const std::string folder = extractFilePath(stem);
    return {folder.empty() ? "." : folder, extractFileName(stem),
            isPngFileName(baseName) ? "png" : "bmp"};
}

bool isDumpSetFile(const std::string& name, const DumpSet& set) {
    if (!name.starts_with(set.prefix))
        return false;
    std::string_view rest = std::string_view(name).substr(set.prefix.size());
    // numberSuffix: a dot and at least four upper-case hexadecimal digits.
    if (!rest.starts_with('.'))
        return false;
    rest.remove_prefix(1);
    const auto dot = rest.find('.');
    // dot is the number's length: for "ships.000A.bmp" rest is "000A.bmp", dot is 4, every digit
    // passes and the extension is "bmp"; lower-case digits such as "000a" fail.
    if (dot == std::string_view::npos || dot < 4 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        return false;
    const std::string_view extension = rest.substr(dot + 1);
    // The comparison is exact, so "BMP" does not match a set whose extension is "bmp".
    return extension == set.extension || extension == embeddedExtension(EmbeddedFormat::Jpeg) ||
           extension == embeddedExtension(EmbeddedFormat::Gif);
}

bool isNumberedDumpFile(const std::string& name) {
    const std::size_t last = name.rfind('.');
    // last == 0 is refused because the next search starts at last - 1.
    if (last == std::string::npos || last == 0)
        return false;
    const std::size_t suffix = name.rfind('.', last - 1);
    if (suffix == std::string::npos)
        return false;
    // The dot before the last one ends the prefix: "ships.000A.bmp" gives last 10, suffix 5 and
    // prefix "ships".
    return isDumpSetFile(name, {".", name.substr(0, suffix), isPngFileName(name) ? "png" : "bmp"});
}

} // namespace pixmend
