#include "dib/palette_file.h"

#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "dib/png_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pixmend {

namespace {

[[noreturn]] void refuse(std::string advice) {
    EInvalidGraphic error(kPaletteNotValid);
    error.setAdvice({}, std::move(advice));
    throw error;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// --- Text forms: GIMP and JASC ---

// The lines of a text file, without their line ends (LF, CRLF or CR), a
// leading byte-order mark left out.
std::vector<std::string_view> textLines(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
        if (text.starts_with("\r\n"))
            text.remove_prefix(2);
        else if (!text.empty())
            text.remove_prefix(1);
    }
    return lines;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Up to count whole numbers at the start of line, separated by blanks;
// whatever follows them (a colour's name) is left.
std::vector<long> leadingNumbers(std::string_view line, std::size_t count) {
    std::vector<long> numbers;
    while (numbers.size() < count) {
        line = trimmed(line);
        long value = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc() ||
            (end != line.data() + line.size() && *end != ' ' && *end != '\t'))
            break;
        numbers.push_back(value);
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    }
    return numbers;
}

// A colour line's red, green and blue, each 0 to 255.
Rgb colorOfLine(std::string_view line, std::size_t lineNumber) {
    const std::vector<long> numbers = leadingNumbers(line, 3);
    const std::string where = "line " + std::to_string(lineNumber);
    if (numbers.size() < 3)
        refuse(where + " is not a colour (three numbers, red, green and blue)");
    for (const long value : numbers)
        if (value < 0 || value > 255)
            refuse(where + " has a value outside 0 to 255");
    return {static_cast<std::uint8_t>(numbers[2]), static_cast<std::uint8_t>(numbers[1]),
            static_cast<std::uint8_t>(numbers[0]), 0};
}

void addColor(std::vector<Rgb>& colors, Rgb color) {
    if (colors.size() >= static_cast<std::size_t>(bmp::kMaxColors))
        refuse("it has more than 256 colours");
    colors.push_back(color);
}

// GIMP writes "GIMP Palette", then "Name:" and "Columns:" lines, comments
// starting with "#", and a line per colour: red, green, blue and a name.
// Newer versions may add "Channels: RGBA" and a fourth number, which is
// read past.
std::vector<Rgb> decodeGimp(const std::vector<std::string_view>& lines) {
    std::vector<Rgb> colors;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (line.empty() || line.starts_with('#') || line.starts_with("Name:") ||
            line.starts_with("Columns:") || line.starts_with("Channels:"))
            continue;
        addColor(colors, colorOfLine(line, i + 1));
    }
    return colors;
}

// JASC-PAL, the version 0100, the number of colours, then that many lines
// of red, green and blue.
std::vector<Rgb> decodeJasc(const std::vector<std::string_view>& lines) {
    if (lines.size() < 3 || trimmed(lines[1]) != "0100")
        refuse("its version line is not 0100");
    const std::vector<long> count = leadingNumbers(lines[2], 1);
    if (count.size() != 1 || trimmed(lines[2]).find_first_not_of("0123456789") != std::string::npos)
        refuse("its third line is not the number of colours");
    if (count[0] < 1 || count[0] > bmp::kMaxColors)
        refuse("it declares " + std::to_string(count[0]) + " colours (1 to 256 are allowed)");
    const auto declared = static_cast<std::size_t>(count[0]);
    std::vector<Rgb> colors;
    for (std::size_t i = 3; i < lines.size() && colors.size() < declared; ++i) {
        if (trimmed(lines[i]).empty())
            continue;
        addColor(colors, colorOfLine(lines[i], i + 1));
    }
    if (colors.size() < declared)
        refuse("it declares " + std::to_string(declared) + " colours and holds " +
               std::to_string(colors.size()));
    return colors;
}

// --- Binary forms: RIFF and Adobe ---

std::uint32_t loadLE32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// "RIFF", the length of what follows, "PAL ", then chunks; the "data"
// chunk holds a logical palette: version 0x0300, the number of entries,
// then red, green, blue and flags of each.
std::vector<Rgb> decodeRiff(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "PAL ", 4) != 0)
        refuse("it is a RIFF file, but not a palette");
    const std::uint64_t declared = std::uint64_t{loadLE32(bytes.data() + 4)} + 8;
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(declared, bytes.size()));
    std::size_t at = 12;
    while (at + 8 <= end) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint32_t length = loadLE32(chunk + 4);
        if (length > end - at - 8)
            refuse("a chunk runs past the end of the file");
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (length < 4)
                refuse("its data chunk is too short");
            const std::uint8_t* data = chunk + 8;
            const unsigned count = data[2] | unsigned{data[3]} << 8;
            if (count < 1 || count > bmp::kMaxColors)
                refuse("it declares " + std::to_string(count) + " colours (1 to 256 are allowed)");
            if (4 + std::size_t{count} * 4 > length)
                refuse("its data chunk is shorter than its " + std::to_string(count) + " colours");
            std::vector<Rgb> colors;
            colors.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                const std::uint8_t* entry = data + 4 + 4 * i;
                colors.push_back({entry[2], entry[1], entry[0], 0});
            }
            return colors;
        }
        at += 8 + length + (length & 1); // chunks are padded to even lengths
    }
    refuse("it has no data chunk");
}

// 256 triples of red, green and blue, and in Photoshop's longer form the
// number of colours used and the transparent index, 16 bits big-endian.
std::vector<Rgb> decodeAct(std::span<const std::uint8_t> bytes) {
    std::size_t count = 256;
    if (bytes.size() == 772) {
        count = std::size_t{bytes[768]} << 8 | bytes[769];
        if (count < 1 || count > 256)
            refuse("it declares " + std::to_string(count) + " colours (1 to 256 are allowed)");
    }
    std::vector<Rgb> colors;
    colors.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        colors.push_back({bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i], 0});
    return colors;
}

// --- Lists of hex colours and palette images ---

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// RRGGBB, with or without a leading "#"; none for anything else.
std::optional<Rgb> hexColorOf(std::string_view text) {
    if (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::uint8_t parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        parts[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Rgb{parts[2], parts[1], parts[0], 0};
}

// A list of hex colours, one a line, blank lines left out; none when any
// line is something else, so that the other forms get their turn.
std::optional<std::vector<Rgb>> decodeHexLines(const std::vector<std::string_view>& lines) {
    std::vector<Rgb> colors;
    for (const std::string_view line : lines) {
        const std::string_view text = trimmed(line);
        if (text.empty())
            continue;
        const std::optional<Rgb> color = hexColorOf(text);
        if (!color)
            return std::nullopt;
        addColor(colors, *color);
    }
    if (colors.empty())
        return std::nullopt;
    return colors;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A palette image: its pixels in reading order, left to right and top to
// bottom, each an entry. Its size is read from its header before a pixel is
// decoded, so that a large picture is refused without being drawn.
std::vector<Rgb> decodePalettePng(std::span<const std::uint8_t> bytes) {
    // The signature, the header chunk's length and type, then its width and
    // height, big-endian.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        refuse("it is a PNG file without its header");
    const auto load32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const std::uint64_t pixels = std::uint64_t{load32(16)} * load32(20);
    if (pixels > static_cast<std::uint64_t>(kMaxPalettePngPixels))
        refuse("it is a picture of " + std::to_string(load32(16)) + "x" +
               std::to_string(load32(20)) + " pixels; a palette image has one pixel a colour, " +
               "at most " + std::to_string(kMaxPalettePngPixels));
    PngPixels image;
    try {
        image = decodePng(bytes, std::nullopt);
    } catch (const Exception& error) {
        refuse("it is not a valid PNG file (" + error.advice() + ")");
    }
    const std::size_t stride =
        (static_cast<std::size_t>(image.width) * image.bitCount + 31) / 32 * 4;
    std::vector<Rgb> colors;
    for (int y = 0; y < image.height; ++y) {
        // The rows are kept bottom row first.
        const std::uint8_t* row =
            image.rows.data() + static_cast<std::size_t>(image.height - 1 - y) * stride;
        for (int x = 0; x < image.width; ++x) {
            if (image.bitCount == 24) {
                const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
                addColor(colors, {pixel[0], pixel[1], pixel[2], 0});
                continue;
            }
            const int bit = x * image.bitCount;
            const int shift = 8 - image.bitCount - bit % 8;
            const int index = row[bit / 8] >> shift & ((1 << image.bitCount) - 1);
            Rgb color = image.colorTable[static_cast<std::size_t>(index)];
            color.reserved = 0;
            addColor(colors, color);
        }
    }
    return colors;
}

// --- Writing ---

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::string paddedNumber(int value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

} // namespace

std::optional<PaletteTarget> paletteTargetOf(const std::string& name) {
    static constexpr struct {
        std::string_view prefix;
        PaletteFormat format;
    } kPrefixes[] = {{"gpl:", PaletteFormat::Gimp}, {"jasc:", PaletteFormat::Jasc},
                     {"act:", PaletteFormat::Act},  {"riff:", PaletteFormat::Riff},
                     {"hex:", PaletteFormat::Hex},  {"png:", PaletteFormat::Png}};
    for (const auto& [prefix, format] : kPrefixes)
        if (lowerCase(name.substr(0, prefix.size())) == prefix && name.size() > prefix.size())
            return PaletteTarget{format, name.substr(prefix.size())};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return std::nullopt;
    const std::string extension = lowerCase(name.substr(dot + 1));
    if (extension == "gpl")
        return PaletteTarget{PaletteFormat::Gimp, name};
    if (extension == "pal")
        return PaletteTarget{PaletteFormat::Jasc, name};
    if (extension == "act")
        return PaletteTarget{PaletteFormat::Act, name};
    if (extension == "hex")
        return PaletteTarget{PaletteFormat::Hex, name};
    if (extension == "png")
        return PaletteTarget{PaletteFormat::Png, name};
    return std::nullopt;
}

std::vector<std::uint8_t> encodePalette(PaletteFormat format, std::span<const Rgb> colors,
                                        std::string_view name,
                                        std::optional<int> transparentEntry) {
    std::vector<std::uint8_t> out;
    const auto count = static_cast<int>(colors.size());
    switch (format) {
    case PaletteFormat::Gimp: {
        // As GIMP writes it: numbers right-aligned in three columns, a tab,
        // then the colour's name.
        std::string shownName;
        for (const char c : name)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                shownName += c;
        appendText(out, "GIMP Palette\nName: " + shownName + "\nColumns: 16\n#\n");
        for (int i = 0; i < count; ++i) {
            const Rgb& c = colors[static_cast<std::size_t>(i)];
            appendText(out, paddedNumber(c.red, 3) + " " + paddedNumber(c.green, 3) + " " +
                                paddedNumber(c.blue, 3) + "\tIndex " + std::to_string(i) + "\n");
        }
        break;
    }
    case PaletteFormat::Jasc:
        // Paint Shop Pro writes CRLF line ends.
        appendText(out, "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n");
        for (const Rgb& c : colors)
            appendText(out, std::to_string(c.red) + " " + std::to_string(c.green) + " " +
                                std::to_string(c.blue) + "\r\n");
        break;
    case PaletteFormat::Act:
        // Photoshop's longer form: 256 triples, unused ones black, then the
        // count and the transparent index (0xFFFF for none).
        out.assign(772, 0);
        for (int i = 0; i < count; ++i) {
            const Rgb& c = colors[static_cast<std::size_t>(i)];
            out[3 * static_cast<std::size_t>(i)] = c.red;
            out[3 * static_cast<std::size_t>(i) + 1] = c.green;
            out[3 * static_cast<std::size_t>(i) + 2] = c.blue;
        }
        out[768] = static_cast<std::uint8_t>(count >> 8);
        out[769] = static_cast<std::uint8_t>(count);
        {
            const int transparent =
                transparentEntry && *transparentEntry >= 0 && *transparentEntry < count
                    ? *transparentEntry
                    : 0xFFFF;
            out[770] = static_cast<std::uint8_t>(transparent >> 8);
            out[771] = static_cast<std::uint8_t>(transparent);
        }
        break;
    case PaletteFormat::Riff: {
        const std::uint32_t dataLength = 4 + 4 * static_cast<std::uint32_t>(count);
        ByteWriter writer;
        writer.bytes(reinterpret_cast<const std::uint8_t*>("RIFF"), 4);
        writer.u32(4 + 8 + dataLength);
        writer.bytes(reinterpret_cast<const std::uint8_t*>("PAL data"), 8);
        writer.u32(dataLength);
        writer.u16(0x0300); // the logical palette's version
        writer.u16(static_cast<std::uint16_t>(count));
        for (const Rgb& c : colors) {
            writer.u8(c.red);
            writer.u8(c.green);
            writer.u8(c.blue);
            writer.u8(0); // no flags
        }
        out = writer.release();
        break;
    }
    case PaletteFormat::Hex: {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (const Rgb& c : colors) {
            for (const std::uint8_t part : {c.red, c.green, c.blue}) {
                out.push_back(static_cast<std::uint8_t>(kDigits[part >> 4]));
                out.push_back(static_cast<std::uint8_t>(kDigits[part & 0xF]));
            }
            out.push_back('\n');
        }
        break;
    }
    case PaletteFormat::Png: {
        // One row of 24-bit pixels, as the BMP layout holds it (blue, green,
        // red), padded to four bytes.
        PngPixels image;
        image.width = count;
        image.height = 1;
        image.bitCount = 24;
        image.rows.assign((static_cast<std::size_t>(count) * 3 + 3) / 4 * 4, 0);
        for (int i = 0; i < count; ++i) {
            const Rgb& c = colors[static_cast<std::size_t>(i)];
            image.rows[3 * static_cast<std::size_t>(i)] = c.blue;
            image.rows[3 * static_cast<std::size_t>(i) + 1] = c.green;
            image.rows[3 * static_cast<std::size_t>(i) + 2] = c.red;
        }
        out = encodePng(image, std::nullopt);
        break;
    }
    }
    return out;
}

std::vector<Rgb> decodePalette(std::span<const std::uint8_t> bytes) {
    const auto startsWith = [&](std::string_view magic) {
        return bytes.size() >= magic.size() &&
               std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
    };
    std::vector<Rgb> colors;
    if (startsWith("RIFF")) {
        colors = decodeRiff(bytes);
    } else if (startsWith(std::string_view(reinterpret_cast<const char*>(kPngSignature),
                                           sizeof kPngSignature))) {
        colors = decodePalettePng(bytes);
    } else {
        const std::vector<std::string_view> lines = textLines(bytes);
        const std::string_view first = lines.empty() ? std::string_view() : trimmed(lines[0]);
        if (first == "GIMP Palette")
            colors = decodeGimp(lines);
        else if (first == "JASC-PAL")
            colors = decodeJasc(lines);
        else if (std::optional<std::vector<Rgb>> hexColors = decodeHexLines(lines))
            colors = std::move(*hexColors);
        else if (bytes.size() == 768 || bytes.size() == 772)
            // Adobe's table has no signature: it is known by its length.
            colors = decodeAct(bytes);
        else
            refuse("it is none of the palette forms read here (GIMP .gpl, JASC or RIFF .pal, "
                   "Adobe .act, .hex lines, a palette .png)");
    }
    if (colors.empty())
        refuse("it holds no colour");
    return colors;
}

std::vector<Rgb> readPaletteFile(const std::string& fileName) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    // One byte past the limit tells a file that is too long, whatever its
    // kind (a pipe or a device has no size to ask).
    std::vector<std::uint8_t> bytes(kMaxPaletteFileBytes + 1);
    std::size_t held = 0;
    while (held < bytes.size()) {
        const std::size_t read = file.read(bytes.data() + held, bytes.size() - held);
        if (read == 0)
            break;
        held += read;
    }
    try {
        if (held > kMaxPaletteFileBytes)
            refuse("it is longer than the 1 MB a palette file may hold");
        bytes.resize(held);
        return decodePalette(bytes);
    } catch (Exception& error) {
        error.setFileName(fileName);
        throw;
    }
}

void writePaletteFile(const PaletteTarget& target, std::span<const Rgb> colors,
                      std::string_view name, std::optional<int> transparentEntry) {
    const std::vector<std::uint8_t> bytes =
        encodePalette(target.format, colors, name, transparentEntry);
    replaceFile(target.fileName, [&](Stream& out) { out.writeBuffer(bytes.data(), bytes.size()); });
}

} // namespace pixmend
