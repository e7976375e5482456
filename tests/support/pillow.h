// Pillow (Debian's python3-pil) as an independent decoder and writer of
// picture files for the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace pixmend::testing {

inline const char* const kPython = "/usr/bin/python3";

inline bool pillowAvailable() {
    const std::string command = std::string(kPython) + " -c 'import PIL' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Runs a Python program with Pillow imported as Image and sys.argv[1] the
// file; answers what it printed.
inline std::string runPillow(const std::string& program, const std::string& file) {
    const std::string command =
        std::string(kPython) + " -c 'import sys; from PIL import Image\n" + program + "' " + file;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        out += buffer;
    return out;
}

} // namespace pixmend::testing
