// BMP files written by ImageMagick and Pillow load with the pixels those tools
// decode, and the files we write decode in them to the pixels we hold.
#include "base/canvas.h"
#include "imagelist/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fixed install paths: a tool counts as present only when its file exists here and a trial command
// run through it succeeds.
const char* const kConvert = "/usr/bin/convert";
const char* const kPython = "/usr/bin/python3";

// Runs through the shell, so the command must already be quoted for it; stderr is sent where
// stdout goes, so a probe that sends stdout to /dev/null silences both, and success means an exit
// status of zero.
bool run(const std::string& command) {
    return std::system((command + " 2>&1").c_str()) == 0;
}

// Probes with -version, so a binary that is present but fails to run counts as missing and its
// cases are skipped, not failed.
bool haveImageMagick() {
    return fs::exists(kConvert) && run(std::string(kConvert) + " -version >/dev/null");
}

bool havePillow() {
    return fs::exists(kPython) && run(std::string(kPython) + " -c 'import PIL' >/dev/null");
}

// Reads the whole file as bytes; a missing or unreadable file yields an empty vector, which then
// fails the comparison it feeds.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A picture with runs of equal pixels (for RLE) and more colours than 4 bits
// hold; its odd width pads the rows of every depth.
void writeSourcePpm(const fs::path& path) {
    // Must agree with the "37 23" in the header below; P6 rows follow without padding, three bytes
    // per pixel.
    const int width = 37, height = 23;
    std::string ppm = "P6\n37 23\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Colour index: x / 5 gives runs of five equal pixels for RLE, y / 3 repeats each band
            // for three rows, and the modulus keeps 40 indices, more than the 16 a 4-bit palette
            // holds. Example: x = 12, y = 7 gives (2 + 2 * 8) % 40 = 18.
            const int i = (x / 5 + (y / 3) * 8) % 40;
            // For i = 18 the channels are 154, 142 and 21; since 37 is odd, red alone differs for
            // each of the 40 indices.
            ppm += static_cast<char>((i * 37) % 256);
            ppm += static_cast<char>((i * 91 + 40) % 256);
            ppm += static_cast<char>((255 - i * 13) % 256);
        }
    writeFile(path, ppm);
}

// Counts the zero bits below the mask's lowest set bit, the shift that brings that channel down to
// bit 0; a zero mask gives 0. Example: 0x00FF0000 gives 16.
int maskShift(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Top-down RGB triples of the held pixels, for the depths the tools write.
Bytes rgbOf(const DibView& view) {
    // A negative height marks rows stored top-down; its magnitude is the row count.
    const int rows = view.height < 0 ? -view.height : view.height;
    // Rows are padded to whole 32-bit words. At width 37: 24 bits gives (888 + 31) / 32 * 4 = 112
    // bytes, 8 bits gives 40, 4 bits 20 and 1 bit 8.
    const std::size_t stride =
        ((static_cast<std::size_t>(view.width) * view.bitCount + 31) / 32) * 4;
    Bytes out;
    for (int r = 0; r < rows; ++r) {
        // Bottom-up files store the last picture row first, so output row r reads stored row rows
        // - 1 - r.
        const std::uint8_t* row = view.bits + stride * (view.height < 0 ? r : rows - 1 - r);
        for (int x = 0; x < view.width; ++x) {
            std::uint8_t blue, green, red;
            if (view.bitCount <= 8) {
                // Palette depths pack pixels from the high bits down. Example at 4 bits, x = 3:
                // perByte is 2 and shift is 8 - 4 * 2 = 0, so the pixel is the low nibble of byte
                // 1.
                const int perByte = 8 / view.bitCount;
                const int shift = 8 - view.bitCount * (x % perByte + 1);
                const int index = (row[x / perByte] >> shift) & ((1 << view.bitCount) - 1);
                // Colour table entries are four bytes: blue, green, red, then one unused.
                const std::uint8_t* entry = view.colorTable + 4 * index;
                blue = entry[0], green = entry[1], red = entry[2];
            } else if (view.bitCount == 24 || view.compression == bmp::Compression::None) {
                const std::uint8_t* p = row + x * (view.bitCount / 8);
                blue = p[0], green = p[1], red = p[2];
            } else {
                // Other 32-bit pixels go through the view's channel masks: the little-endian word
                // is masked and shifted down for each channel, and only the low eight bits are
                // kept.
                const std::uint8_t* p = row + 4 * x;
                const std::uint32_t v =
                    p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                red = static_cast<std::uint8_t>((v & view.redMask) >> maskShift(view.redMask));
                green =
                    static_cast<std::uint8_t>((v & view.greenMask) >> maskShift(view.greenMask));
                blue = static_cast<std::uint8_t>((v & view.blueMask) >> maskShift(view.blueMask));
            }
            // Red first, the order of the rgb output both tools give.
            out.insert(out.end(), {red, green, blue});
        }
    }
    return out;
}

enum class Tool { ImageMagick, Pillow };

class BmpInteropTest : public testing::Test {
  protected:
    // Each test finds which tools are installed and is skipped only when neither is; a missing
    // tool skips its own cases through available.
    void SetUp() override {
        magick_ = haveImageMagick();
        pillow_ = havePillow();
        if (!magick_ && !pillow_)
            GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
        // Named after the process id, so test runs at the same time do not share files.
        dir_ = fs::temp_directory_path() / ("pixmend-bmp-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        writeSourcePpm(dir_ / "source.ppm");
        // write.py takes source, output and mode: "1" converts to one bit without dithering, "P"
        // to an adaptive 64-colour palette, "RGB" keeps the pixels, and any other mode is
        // converted to as named.
        writeFile(dir_ / "write.py", "import sys\n"
                                     "from PIL import Image\n"
                                     "im = Image.open(sys.argv[1])\n"
                                     "mode = sys.argv[3]\n"
                                     "if mode == '1':\n"
                                     "    im = im.convert('1', dither=0)\n"
                                     "elif mode == 'P':\n"
                                     "    im = im.convert('P', palette=Image.ADAPTIVE, colors=64)\n"
                                     "elif mode != 'RGB':\n"
                                     "    im = im.convert(mode)\n"
                                     "im.save(sys.argv[2], 'BMP')\n");
        // rgb.py writes Pillow's decoding of a file as raw RGB bytes, the form rgbOf produces.
        writeFile(dir_ / "rgb.py", "import sys\n"
                                   "from PIL import Image\n"
                                   "data = Image.open(sys.argv[1]).convert('RGB').tobytes()\n"
                                   "open(sys.argv[2], 'wb').write(data)\n");
    }
    void TearDown() override {
        // SetUp can skip before dir_ is set, and an empty path must not reach remove_all.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    bool available(Tool tool) const { return tool == Tool::ImageMagick ? magick_ : pillow_; }

    // How the tool decodes file, as top-down RGB triples.
    Bytes decode(Tool tool, const fs::path& file) {
        // The old output is removed first, so a failed command yields empty bytes and not the
        // previous decoding.
        const fs::path out = dir_ / "decoded.rgb";
        fs::remove(out);
        const std::string command =
            tool == Tool::ImageMagick
                ? std::string(kConvert) + " " + file.string() + " -depth 8 rgb:" + out.string()
                : std::string(kPython) + " " + (dir_ / "rgb.py").string() + " " + file.string() +
                      " " + out.string();
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a void function; a failure
        // still prints the command.
        EXPECT_TRUE(run(command)) << command;
        return readFile(out);
    }

    // ImageMagick's options end in the output format prefix ("BMP3:").
    fs::path write(Tool tool, const std::string& options, const std::string& name) {
        // For ImageMagick the options are joined to the path without a space, so a format prefix
        // ends up glued to the file name; for Pillow the options are the mode argument.
        const fs::path file = dir_ / name;
        const std::string source = (dir_ / "source.ppm").string();
        const std::string command =
            tool == Tool::ImageMagick
                ? std::string(kConvert) + " " + source + " " + options + file.string()
                : std::string(kPython) + " " + (dir_ / "write.py").string() + " " + source + " " +
                      file.string() + " " + options;
        EXPECT_TRUE(run(command)) << command;
        return file;
    }

    // Our file decodes in every tool at hand to the pixels we hold.
    void expectToolsRead(const Bitmap& bitmap, const Bytes& held, const std::string& name) {
        const fs::path ours = dir_ / name;
        // Writes our file, then compares each installed tool's decoding of it with the pixels we
        // hold.
        bitmap.saveToFile(ours.string());
        for (Tool tool : {Tool::ImageMagick, Tool::Pillow}) {
            if (!available(tool))
                continue;
            EXPECT_EQ(decode(tool, ours), held)
                << (tool == Tool::ImageMagick ? "ImageMagick" : "Pillow") << " on " << name;
        }
    }

    fs::path dir_;
    bool magick_ = false;
    bool pillow_ = false;
};

TEST_F(BmpInteropTest, ToolFilesLoadAndOurFilesDecodeInTheTools) {
    // bitCount is the depth the loader must report; rle says whether the loader must keep the
    // file's own bytes.
    struct Case {
        const char* name;
        Tool tool;
        std::string options;
        int bitCount;
        bool rle;
    };
    const std::vector<Case> cases = {
        {"im1", Tool::ImageMagick, "-colors 2 -type palette -compress None BMP3:", 1, false},
        {"im4", Tool::ImageMagick, "-colors 16 -type palette -compress None BMP3:", 4, false},
        {"im4core", Tool::ImageMagick, "-colors 16 -type palette BMP2:", 4, false},
        {"im8", Tool::ImageMagick, "-type palette -compress None BMP3:", 8, false},
        {"im24", Tool::ImageMagick, "-type truecolor BMP3:", 24, false},
        {"im32", Tool::ImageMagick, "-alpha set BMP:", 32, false},
        {"im32rgb", Tool::ImageMagick, "-alpha set -define bmp3:alpha=true BMP3:", 32, false},
        {"imrle8", Tool::ImageMagick, "-type palette -compress RLE BMP3:", 8, true},
        {"pil1", Tool::Pillow, "1", 1, false},
        {"pil8", Tool::Pillow, "P", 8, false},
        {"pil24", Tool::Pillow, "RGB", 24, false},
        {"pil32", Tool::Pillow, "RGBA", 32, false},
    };
    for (const Case& c : cases) {
        if (!available(c.tool))
            continue;
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const fs::path file = write(c.tool, c.options, name + ".bmp");

        Bitmap bitmap;
        bitmap.loadFromFile(file.string());
        EXPECT_EQ(bitmap.bitCount(), c.bitCount);
        EXPECT_EQ(bitmap.hasRetainedSource(), c.rle);
        const Bytes held = rgbOf(bitmap.pixelView());
        // Every depth must yield 37 * 23 pixels of three bytes, 2553 bytes in all.
        ASSERT_EQ(held.size(), 37u * 23u * 3u);
        // Our decoding must equal the decoding of the tool that wrote the file.
        EXPECT_EQ(held, decode(c.tool, file));

        expectToolsRead(bitmap, held, name + "-ours.bmp");
        if (c.rle) {
            // Unchanged it writes the source's own bytes; once its pixels
            // were handed out it writes them uncompressed.
            const Bytes ours = readFile(dir_ / (name + "-ours.bmp"));
            const Bytes theirs = readFile(file);
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_TRUE(std::equal(ours.begin() + 14, ours.end(), theirs.begin() + 14));
            // The plain rewrite must decode in the tools to the same pixels as the compressed
            // file.
            bitmap.takePixelStore();
            expectToolsRead(bitmap, held, name + "-plain.bmp");
        }
    }
}

} // namespace
} // namespace pixmend
