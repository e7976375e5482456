#!/usr/bin/python3
"""Makes PNG files the way the encoders users have make them, and small
hand-made ones, then reads each into picture 0 of a DXG file:

    pixmend-cli load ships.dxg undump SET.0000.png compress save out.dxg

A valid file gives status 0 and the pixels ImageMagick decodes (16-bit
channels by their high byte; pixels of alpha 0 take the picture's transparent
colour, black); a damaged one gives status 1, a second line naming the file,
and no out.dxg. Nothing is committed: the corpus is made here, each run.

    png_corpus_check.py PIXMEND_CLI SHIPS_DXG
"""
import concurrent.futures
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zlib

from PIL import Image, PngImagePlugin

CONVERT = "/usr/bin/convert"
TOOLS = [CONVERT, "/usr/bin/pngquant", "/usr/bin/optipng", "/usr/bin/zopflipng",
         "/usr/bin/pngcrush", "/usr/bin/advpng"]
SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The ship's transparent colour (clBlack), which pixels of alpha 0 take.
TRANSPARENT = (0, 0, 0)
# The warning lines files of these names give (SET.0000.png is the file read).
WARNINGS = [
    ("im-16", "SET.0000.png has 16-bit channels; reduced to 8 bits"),
    ("im-interlaced-16", "SET.0000.png has 16-bit channels; reduced to 8 bits"),
    ("pil-16bit", "SET.0000.png has 16-bit channels; reduced to 8 bits"),
    ("rgba", "SET.0000.png has 960 pixels of partial transparency"),
    ("pngquant.png", "pixels of partial transparency"),
    ("past-palette-8bit", "has 6 pixels whose index lies past its palette of 2 colours; "
                          "they take index 0"),
    ("past-palette-4bit", "has 6 pixels whose index lies past its palette of 3 colours"),
]


def run(args, **more):
    return subprocess.run(args, check=True, capture_output=True, **more)


# The PNG chunk structure, for the hand-made files.

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def chunks_of(data):
    found, at = [], 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        found.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return found


def assemble(parts):
    return SIGNATURE + b"".join(chunk(kind, data) for kind, data in parts)


def around_idat(data, before=(), after=()):
    """The file with the chunks before its first IDAT and after its last."""
    parts = chunks_of(data)
    first = next(i for i, (kind, _) in enumerate(parts) if kind == b"IDAT")
    last = max(i for i, (kind, _) in enumerate(parts) if kind == b"IDAT")
    return assemble(parts[:first] + list(before) + parts[first:last + 1] + list(after) +
                    parts[last + 1:])


def pillow(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


def photo(mode="RGB", size=(64, 32)):
    """A deterministic picture with many colours (and alphas)."""
    image = Image.new("RGBA", size)
    width, height = size
    image.putdata([((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 3 + 17) % 256,
                    (0, 255, 128, 255, 1, 254)[(x // 8 + y // 8) % 6])
                   for y in range(height) for x in range(width)])
    return image if mode == "RGBA" else image.convert(mode)


def text_chunks():
    """One text chunk of each kind: tEXt, zTXt, iTXt plain and compressed."""
    return {
        "tEXt": (b"tEXt", b"Comment\0edited in a paint program"),
        "zTXt": (b"zTXt", b"Description\0\0" + zlib.compress(b"a zTXt description " * 200)),
        "iTXt": (b"iTXt", b"Title\0\0\0ja\0" + "題名".encode() + b"\0" + "船の絵".encode()),
        "iTXt-z": (b"iTXt", b"Description\0\1\0fr\0" + "Légende".encode() + b"\0" +
                   zlib.compress("Un navire, dessiné à la main. ".encode() * 100)),
    }


def make_corpus(folder, ship):
    """Writes the corpus; answers the valid files, and the damaged ones with
    the words their refusal must say."""
    valid, damaged = {}, {}

    def write(name, data, into=valid):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(data)
        into[name] = path
        return path

    def tool(name, args):
        path = os.path.join(folder, name)
        run([arg.replace("OUT", path) for arg in args])
        valid[name] = path
        return path

    ship_file = write("ship.png", ship)
    photo_file = write("photo.png", pillow(photo()))
    rgba_file = write("rgba.png", pillow(photo("RGBA")))

    # ImageMagick, as users run it.
    tool("im-default.png", [CONVERT, photo_file, "OUT"])
    tool("im-comment.png", [CONVERT, ship_file, "-set", "comment", "a ship, edited", "OUT"])
    tool("im-rgba-comment.png", [CONVERT, rgba_file, "-set", "comment", "with alpha", "OUT"])
    for size in (16, 64, 160):
        tool("im-png8-%d.png" % size, [CONVERT, "-size", "%dx%d" % (size, size), "xc:red",
                                        "-fill", "blue", "-draw", "point 1,1", "PNG8:OUT"])
    tool("im-png8-ship.png", [CONVERT, ship_file, "-fill", "blue", "-draw", "point 1,1",
                              "PNG8:OUT"])
    tool("im-16.png", [CONVERT, photo_file, "-depth", "16", "PNG48:OUT"])
    tool("im-16-alpha.png", [CONVERT, rgba_file, "-depth", "16", "PNG64:OUT"])
    tool("im-16-gray.png", [CONVERT, photo_file, "-colorspace", "gray", "-depth", "16",
                            "OUT"])
    tool("im-interlaced.png", [CONVERT, photo_file, "-interlace", "PNG", "OUT"])
    tool("im-interlaced-png8.png", [CONVERT, ship_file, "-interlace", "PNG", "PNG8:OUT"])
    tool("im-interlaced-16.png", [CONVERT, rgba_file, "-interlace", "PNG", "-depth", "16",
                                  "PNG64:OUT"])
    tool("im-gray-2bit.png", [CONVERT, photo_file, "-colorspace", "gray", "-depth", "2",
                              "PNG:OUT"])

    # Pillow, with text chunks and optimize=True.
    info = PngImagePlugin.PngInfo()
    info.add_text("Comment", "plain text")
    info.add_text("Description", "compressed text " * 50, zip=True)
    info.add_itxt("Title", "船の絵", lang="ja", tkey="題名")
    info.add_itxt("Author", "someone", lang="en", tkey="Author", zip=True)
    source = Image.open(ship_file)
    write("pil-text-indexed.png", pillow(source, pnginfo=info,
                                         transparency=source.info.get("transparency")))
    write("pil-text-rgba.png", pillow(photo("RGBA"), pnginfo=info))
    write("pil-optimize-indexed.png", pillow(source, optimize=True,
                                             transparency=source.info.get("transparency")))
    write("pil-optimize-rgb.png", pillow(photo(), optimize=True))
    write("pil-gray.png", pillow(photo("L")))
    write("pil-gray-alpha.png", pillow(photo("LA")))
    write("pil-1bit.png", pillow(photo("1")))
    deep = Image.new("I", (64, 32))
    deep.putdata([(x * 1031 + y * 2053) % 65536 for y in range(32) for x in range(64)])
    write("pil-16bit-gray.png", pillow(deep))
    # The colour of the first pixel marked transparent in tRNS.
    write("pil-rgb-trns.png", pillow(photo(), transparency=photo().getpixel((0, 0))))
    write("pil-2bit.png", pillow(source.convert("RGB").quantize(4), bits=2))

    # The optimisers.
    tool("pngquant.png", ["/usr/bin/pngquant", "--force", "--speed", "10", "--output", "OUT",
                          "--", rgba_file])
    tool("pngquant-ship.png", ["/usr/bin/pngquant", "--force", "--speed", "10", "--output",
                               "OUT", "16", "--", ship_file])
    tool("optipng.png", ["/usr/bin/optipng", "-quiet", "-o7", "-out", "OUT", ship_file])
    tool("optipng-rgba.png", ["/usr/bin/optipng", "-quiet", "-o7", "-out", "OUT", rgba_file])
    tool("zopflipng.png", ["/usr/bin/zopflipng", "-y", "--iterations=3", ship_file, "OUT"])
    tool("zopflipng-rgba.png", ["/usr/bin/zopflipng", "-y", "--iterations=3", rgba_file,
                                "OUT"])
    tool("pngcrush.png", ["/usr/bin/pngcrush", "-q", ship_file, "OUT"])
    tool("pngcrush-photo.png", ["/usr/bin/pngcrush", "-q", photo_file, "OUT"])
    for name, source_file in (("advpng.png", ship_file), ("advpng-photo.png", photo_file)):
        shutil.copy(source_file, os.path.join(folder, name))
        tool(name, ["/usr/bin/advpng", "-q", "-z4", "OUT"])

    # Hand-made: every text chunk kind before and after the pixels, and the
    # other ancillary chunks, on an indexed and an RGB file.
    for kind, text in text_chunks().items():
        write("before-%s.png" % kind, around_idat(ship, before=[text]))
        write("after-%s.png" % kind, around_idat(pillow(photo()), after=[text]))
    # Text that needs far more memory than the file holds.
    write("before-big-zTXt.png", around_idat(ship, before=[
        (b"zTXt", b"Comment\0\0" + zlib.compress(b"x" * (8 << 20), 9))]))
    write("sPLT.png", around_idat(ship, before=[
        (b"sPLT", b"suggested\0\x08" + b"".join(bytes([i, 255 - i, i // 2, 255, 0, i])
                                                 for i in range(0, 256, 4)))]))
    write("colour-chunks.png", around_idat(pillow(photo()), before=[
        (b"iCCP", b"fake profile\0\0" + zlib.compress(b"\0" * 4000)),
        (b"gAMA", struct.pack(">I", 45455)),
        (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)),
        (b"sRGB", b"\0"), (b"bKGD", struct.pack(">3H", 1, 2, 3)),
        (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
        (b"tIME", struct.pack(">HBBBBB", 2026, 1, 2, 3, 4, 5)),
        (b"eXIf", b"MM\0*\0\0\0\x08\0\0")], after=[(b"tIME", struct.pack(">HBBBBB", 2026, 1, 2,
                                                                          3, 4, 6))]))
    write("private-chunk.png", around_idat(ship, before=[(b"prVt", b"\1\2\3" * 100)],
                                           after=[(b"zzZz", b"")]))
    # An ancillary chunk that fails its checksum is passed over.
    bad_text = bytearray(around_idat(ship, before=[text_chunks()["tEXt"]]))
    at = bad_text.index(b"tEXt")
    bad_text[at + 6] ^= 0x20
    write("bad-text-checksum.png", bytes(bad_text))
    # The pixel data in many small IDAT chunks, and bytes after IEND.
    parts = chunks_of(pillow(photo()))
    pixels = b"".join(data for kind, data in parts if kind == b"IDAT")
    small = [(b"IDAT", pixels[i:i + 50]) for i in range(0, len(pixels), 50)]
    write("many-idat.png", assemble([p for p in parts if p[0] not in (b"IDAT", b"IEND")] +
                                    small + [(b"IEND", b"")]))
    write("after-iend.png", pillow(photo()) + b"trailing bytes")
    # Indices past a palette of 2 and of 3 colours: index 0, as ImageMagick
    # reads them.
    for depth, values, name in ((8, [0, 1, 200, 1, 7, 0], "past-palette-8bit.png"),
                                (4, [0x01, 0x2F, 0xE1], "past-palette-4bit.png")):
        width = 6
        rows = b"".join(b"\0" + bytes(values) for _ in range(3))
        write(name, assemble([
            (b"IHDR", struct.pack(">IIBBBBB", width, 3, depth, 3, 0, 0, 0)),
            (b"PLTE", bytes([10, 20, 30, 200, 100, 50, 1, 2, 3][:3 * (2 if depth == 8 else 3)])),
            (b"IDAT", zlib.compress(rows)), (b"IEND", b"")]))

    # Damaged: refused, naming the file.
    idat = bytearray(ship)
    at = idat.index(b"IDAT")
    length = int.from_bytes(idat[at - 4:at], "big")
    idat[at + 4 + length // 2] ^= 0x01
    write("bad-idat-checksum.png", bytes(idat), damaged)
    damaged["bad-idat-checksum.png"] = (damaged["bad-idat-checksum.png"],
                                        "the image data is damaged (checksum)")
    header = bytearray(ship)
    header[16] ^= 0x01  # the width, inside IHDR
    write("bad-ihdr-checksum.png", bytes(header), damaged)
    damaged["bad-ihdr-checksum.png"] = (damaged["bad-ihdr-checksum.png"],
                                        "IHDR chunk is damaged (checksum)")
    for name, data, words in (
            ("cut-in-idat.png", ship[:at + 4 + length // 2], "the file is cut short"),
            ("cut-before-iend.png", ship[:-12], "the file is cut short"),
            ("cut-in-signature.png", ship[:5], "the file is cut short"),
            ("not-a-png.png", b"hello, this is text\n", "it is not a PNG file"),
            ("empty.png", b"", "the file is empty"),
            ("unknown-critical.png", around_idat(ship, before=[(b"CRIT", b"x")]),
             "a chunk CRIT")):
        write(name, data, damaged)
        damaged[name] = (damaged[name], words)
    return valid, damaged


def imagemagick_pixels(path):
    """RGB of each pixel as ImageMagick decodes the file: 16-bit samples by
    their high byte, alpha 0 as the transparent colour."""
    # ImageMagick's status is 1 after a warning (an index past the palette),
    # with the pixels all written.
    raw = subprocess.run([CONVERT, path, "-depth", "16", "-endian", "MSB", "rgba:-"],
                         capture_output=True).stdout
    width, height = size_of(path)
    assert len(raw) == width * height * 8, "ImageMagick did not decode %s" % path
    samples = struct.unpack(">%dH" % (len(raw) // 2), raw)
    pixels = []
    for i in range(0, len(samples), 4):
        red, green, blue, alpha = samples[i:i + 4]
        pixels.append(TRANSPARENT if alpha == 0 else (red >> 8, green >> 8, blue >> 8))
    return pixels


def size_of(path):
    """Width and height, from IHDR."""
    with open(path, "rb") as png:
        return struct.unpack(">II", png.read(24)[16:24])


def read_valid(cli, dxg, work, name, path):
    """Reads a valid file into the ship in a folder of its own; answers the
    lines to print, or raises AssertionError saying what differs."""
    target = work + "/SET.0000.png"
    shutil.copy(path, target)
    picture = work + "/picture.bmp"
    done = subprocess.run([cli, "load", dxg, "undump", target, "compress", "save",
                           work + "/out.dxg", "select", "0", "export", picture],
                          capture_output=True, text=True)
    assert done.returncode == 0, "status %d: %s" % (done.returncode, done.stderr)
    ours = Image.open(picture).convert("RGB")
    assert ours.size == size_of(path), "size %s, ImageMagick %s" % (ours.size, size_of(path))
    theirs = imagemagick_pixels(path)
    mine = list(ours.getdata())
    if mine != theirs:
        at = next(i for i in range(len(mine)) if mine[i] != theirs[i])
        raise AssertionError("pixel %d is %s, ImageMagick %s" % (at, mine[at], theirs[at]))
    notes = [line for line in done.stdout.splitlines() if line.startswith("Warning")]
    expected = [words for start, words in WARNINGS if name.startswith(start)]
    assert all(any(words in line for line in notes) for words in expected), \
        "warnings %r, expected %r" % (notes, expected)
    return ["ok " + name] + ["    " + line for line in notes]


def read_damaged(cli, dxg, work, name, path, words):
    """The same for a damaged file, which must be refused by name."""
    target, out = work + "/SET.0000.png", work + "/out.dxg"
    shutil.copy(path, target)
    done = subprocess.run([cli, "load", dxg, "undump", target, "compress", "save", out],
                          capture_output=True, text=True)
    lines = done.stderr.splitlines()
    second = "pixmend-cli: %s: " % target
    assert (done.returncode == 1 and len(lines) == 2 and lines[1].startswith(second) and
            words in lines[1] and not os.path.exists(out)), \
        "status %d, out.dxg %s, stderr %r" % (
            done.returncode, "written" if os.path.exists(out) else "not written", done.stderr)
    return ["refused %s: %s" % (name, lines[1][len(second):])]


def main():
    warnings.simplefilter("ignore")
    cli, dxg = sys.argv[1], os.path.abspath(sys.argv[2])
    missing = [t for t in TOOLS if not os.path.exists(t)]
    if missing:
        sys.exit("missing %s: scripts/setup.sh installs them" % " ".join(missing))
    failures, count = [], 0
    with tempfile.TemporaryDirectory() as folder:
        corpus = os.path.join(folder, "corpus")
        os.mkdir(corpus)
        run([cli, "-q", "load", dxg, "dump", folder + "/SET.png"])
        with open(folder + "/SET.0000.png", "rb") as dumped:
            ship = dumped.read()
        valid, damaged = make_corpus(corpus, ship)
        jobs = [(read_valid, name, path) for name, path in sorted(valid.items())]
        jobs += [(read_damaged, name, path, words)
                 for name, (path, words) in sorted(damaged.items())]
        count = len(jobs)

        # Each file in a folder of its own, beside the rest of the dumped
        # set, on every core.
        def check(job):
            work = os.path.join(folder, "work", job[1])
            os.makedirs(work)
            for i in range(1, 5):
                os.link(folder + "/SET.%04d.png" % i, work + "/SET.%04d.png" % i)
            try:
                return job[0](cli, dxg, work, *job[1:]), None
            except AssertionError as failure:
                return [], "%s: %s" % (job[1], failure)

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for lines, failure in pool.map(check, jobs):
                print(*lines, sep="\n")
                if failure:
                    failures.append(failure)

    for failure in failures:
        print("FAILED", failure)
    print("%d passed, %d failed" % (count - len(failures), len(failures)))
    sys.exit(1 if failures else 0)


main()
