// The window's time to show a large list, for bench/window_load.sh:
//
//   window_load make FILE [N]  writes N pictures (4,000 unless given) of
//                           172 x 172, 8 bits (30 KB each: 120 MB) to FILE
//   window_load show FILE   opens the window (offscreen works), loads FILE as
//                           the Load button does, and prints the milliseconds
//                           from the click until every name is listed and the
//                           window has painted
//   window_load memory FILE loads FILE in the window, presses Compress, and
//                           prints the peak memory (resident) before the
//                           load, after it and after Compress, in bytes
#include "app/commands/modules.h"
#include "app/window/main_window.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace pixmend;

constexpr int kPictures = 4000; // unless given
constexpr int kSide = 172;

void makeList(const std::string& fileName, int pictures) {
    ImageList list;
    std::mt19937 random(24);
    for (int i = 0; i < pictures; ++i) {
        Dib dib;
        RgbTable colours{};
        for (int c = 0; c < 256; ++c)
            colours[std::size_t(c)] = {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c * 7),
                                       0};
        dib.colorTable() = colours;
        dib.resize(kSide, kSide, 8);
        std::uint8_t* pixels = dib.pixelsForWriting();
        const auto size = std::size_t(dib.rowStride()) * kSide;
        for (std::size_t p = 0; p < size; ++p)
            pixels[p] = std::uint8_t(p / 64 + random() % 4);
        // Held as a bitmap read from its BMP file image, as editors store them.
        MemoryStream file;
        dib.saveToStream(file);
        file.setPosition(0);
        Bitmap bitmap;
        bitmap.loadFromStream(file);
        PictureItem& item = list.items().addItem();
        item.setName("picture" + std::to_string(i));
        item.picture().setGraphic(&bitmap);
    }
    list.items().saveToFile(fileName);
}

int showList(int argc, char* argv[], const std::string& fileName) {
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    if (!window.openFile(fileName))
        return 1;
    // Whatever the load left queued (names, repaints) is shown too.
    QApplication::processEvents();
    window.repaint();
    const qint64 elapsed = clock.elapsed();
    const int listed = window.findChild<QListWidget*>(QStringLiteral("names"))->count();
    std::printf("%lld ms, %d names\n", static_cast<long long>(elapsed), listed);
    return 0;
}

// The peak resident memory of this process so far, in bytes.
long long peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

int measureMemory(int argc, char* argv[], const std::string& fileName) {
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    const long long shown = peakResidentBytes();
    if (!window.openFile(fileName))
        return 1;
    QApplication::processEvents();
    const long long loaded = peakResidentBytes();
    window.compressClicked();
    QApplication::processEvents();
    const long long compressed = peakResidentBytes();
    std::printf("window shown %lld, loaded %lld, compressed %lld\n", shown, loaded, compressed);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool make = argc >= 3 && std::strcmp(argv[1], "make") == 0;
    const bool memory = argc == 3 && std::strcmp(argv[1], "memory") == 0;
    if (!(make && argc <= 4) && !memory && !(argc == 3 && std::strcmp(argv[1], "show") == 0)) {
        std::fprintf(stderr, "usage: window_load make FILE [N] | show FILE | memory FILE\n");
        return 2;
    }
    try {
        ModuleLifetime modules;
        if (make) {
            makeList(argv[2], argc == 4 ? std::atoi(argv[3]) : kPictures);
            return 0;
        }
        if (memory)
            return measureMemory(argc, argv, argv[2]);
        return showList(argc, argv, argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_load: %s\n", error.what());
        return 1;
    }
}
