// Writes the inputs of the peer comparison (bench/peers.sh) into a folder,
// with our own DIB and image-list code:
//
//   sprite8.bmp     4096 x 4096, 8 bits, RLE8, sprite-like (runs, dithering, noise)
//   photo4.bmp      4096 x 4096, 4 bits, RLE4, photo-like (short runs, mostly literals)
//   one.bmp         2048 x 2048, 8 bits, uncompressed; one.dxg holds it as its only picture
//   many/pic.NNNN.bmp  100 pictures of 256 x 256, 8 bits; many.dxg holds them
//   huge.dxg        one 4096 x 4096 8-bit picture
//   big.dxg         300 pictures of 640 x 640, 8 bits (about 123 MB)
//   mid.dxg         60 photo-like pictures of 1024 x 1024, 8 bits (about 63 MB)
//
//   peer_make_inputs FOLDER
#include "app/commands/modules.h"
#include "base/stream.h"
#include "dib/dib.h"
#include "imagelist/bitmap.h"
#include "imagelist/picture_collection.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace pixmend;

using Painter = std::function<void(std::uint8_t* row, int y)>;

RgbTable colourRamp() {
    RgbTable colours{};
    for (int i = 0; i < 256; ++i)
        colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 7), 0};
    return colours;
}

// Gives dib rows (top row first) from paint; compressed when asked.
void paintDib(Dib& dib, int width, int height, int bitCount, bool rle, const Painter& paint) {
    dib.colorTable() = colourRamp();
    dib.resize(width, height, bitCount);
    std::uint8_t* pixels = dib.pixelsForWriting();
    const auto stride = static_cast<std::size_t>(dib.rowStride());
    for (int y = 0; y < height; ++y)
        paint(pixels + static_cast<std::size_t>(height - 1 - y) * stride, y);
    if (rle)
        dib.compress();
}

void writeBmp(const Dib& dib, const std::string& fileName) {
    FileStream file(fileName, FileStream::Mode::Create);
    dib.saveToStream(file);
}

// The picture held as a bitmap read from its BMP file image, as editors store them.
void addPicture(PictureCollection& pictures, const Dib& dib, const std::string& name) {
    MemoryStream file;
    dib.saveToStream(file);
    file.setPosition(0);
    Bitmap bitmap;
    bitmap.loadFromStream(file);
    PictureItem& item = pictures.addItem();
    item.setName(name);
    item.picture().setGraphic(&bitmap);
}

// Mostly background and solid runs, some dithering, some noise.
Painter spritePainter(int width, unsigned seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, width](std::uint8_t* row, int) {
        std::mt19937& r = *random;
        for (int x = 0; x < width;) {
            const int kind = static_cast<int>(r() % 8);
            const int length = 4 + static_cast<int>(r() % 60);
            const auto a = static_cast<std::uint8_t>(r());
            const auto b = static_cast<std::uint8_t>(r());
            for (int i = 0; i < length && x < width; ++i, ++x)
                row[x] = kind < 3    ? 0
                         : kind < 6  ? a
                         : kind == 6 ? (i & 1 ? a : b)
                                     : static_cast<std::uint8_t>(r());
        }
    };
}

// Smooth shading with grain: neighbours differ often, runs stay short.
Painter photoPainter4(int width) {
    auto random = std::make_shared<std::mt19937>(7);
    return [random, width](std::uint8_t* row, int y) {
        std::mt19937& r = *random;
        for (int x = 0; x < width; ++x) {
            const int shade = ((x / 300 + y / 200) + static_cast<int>(r() % 3)) & 15;
            if (x & 1)
                row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | shade);
            else
                row[x / 2] = static_cast<std::uint8_t>(shade << 4);
        }
    };
}

// The same in 8 bits: codes about as large as the pixels.
Painter photoPainter8(int width, unsigned seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, width](std::uint8_t* row, int y) {
        std::mt19937& r = *random;
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint8_t>(x / 40 + y / 50 + static_cast<int>(r() % 4));
    };
}

std::string numbered(const std::string& folder, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "pic.%04d.bmp", i);
    return folder + "/" + name;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: peer_make_inputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        ModuleLifetime modules;
        std::filesystem::create_directories(folder + "/many");

        {
            Dib sprite;
            paintDib(sprite, 4096, 4096, 8, true, spritePainter(4096, 2024));
            writeBmp(sprite, folder + "/sprite8.bmp");
            Dib photo;
            paintDib(photo, 4096, 4096, 4, true, photoPainter4(4096));
            writeBmp(photo, folder + "/photo4.bmp");
        }
        {
            Dib one;
            paintDib(one, 2048, 2048, 8, false, spritePainter(2048, 1));
            writeBmp(one, folder + "/one.bmp");
            ImageList list;
            addPicture(list.items(), one, "one");
            list.items().saveToFile(folder + "/one.dxg");
        }
        {
            ImageList list;
            for (int i = 0; i < 100; ++i) {
                Dib pic;
                paintDib(pic, 256, 256, 8, false,
                         spritePainter(256, 100 + static_cast<unsigned>(i)));
                writeBmp(pic, numbered(folder + "/many", i));
                addPicture(list.items(), pic, "pic" + std::to_string(i));
            }
            list.items().saveToFile(folder + "/many.dxg");
        }
        {
            ImageList list;
            Dib huge;
            paintDib(huge, 4096, 4096, 8, false, spritePainter(4096, 3));
            addPicture(list.items(), huge, "huge");
            list.items().saveToFile(folder + "/huge.dxg");
        }
        {
            ImageList list;
            for (int i = 0; i < 300; ++i) {
                Dib pic;
                paintDib(pic, 640, 640, 8, false,
                         spritePainter(640, 1000 + static_cast<unsigned>(i)));
                addPicture(list.items(), pic, "big" + std::to_string(i));
            }
            list.items().saveToFile(folder + "/big.dxg");
        }
        {
            ImageList list;
            for (int i = 0; i < 60; ++i) {
                Dib pic;
                paintDib(pic, 1024, 1024, 8, false,
                         photoPainter8(1024, 5000 + static_cast<unsigned>(i)));
                addPicture(list.items(), pic, "mid" + std::to_string(i));
            }
            list.items().saveToFile(folder + "/mid.dxg");
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "peer_make_inputs: %s\n", error.what());
        return 1;
    }
}
