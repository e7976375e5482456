#!/usr/bin/python3
"""Dumps a DXG file as PNG and as BMP with pixmend-cli and checks, with
Pillow, that each PNG shows the same colours as its BMP, is indexed with the
BMP's table length where the picture is, and that unDump of the PNGs then
Save gives back the same file.

    png_dump_check.py PIXMEND_CLI DXG_FILE
"""
import os
import subprocess
import sys
import tempfile
import warnings

from PIL import Image


def chunks(path):
    data = open(path, "rb").read()
    found, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        found[data[at + 4:at + 8]] = data[at + 8:at + 8 + length]
        at += 12 + length
    return found


def main():
    warnings.simplefilter("ignore")
    cli, dxg = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([cli, "-q", "load", dxg, "dump", folder + "/set.png",
                        "dump", folder + "/set.bmp"], check=True)
        pngs = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
        assert pngs, "no PNG written"
        for name in pngs:
            png = os.path.join(folder, name)
            bmp = png[:-4] + ".bmp"
            if not os.path.exists(bmp):
                continue  # a PNG stored as it is, under another program's kind
            theirs, ours = Image.open(bmp), Image.open(png)
            assert list(theirs.convert("RGB").getdata()) == list(ours.convert("RGB").getdata()), name
            header = chunks(png)[b"IHDR"]
            if theirs.mode == "P":
                assert ours.mode == "P" and header[9] == 3, name
                assert header[8] == int.from_bytes(open(bmp, "rb").read()[28:30], "little"), name
                assert len(ours.palette.palette) == len(theirs.palette.palette), name
                assert list(ours.getdata()) == list(theirs.getdata()), name
            print(name, ours.mode, header[8], "tRNS" if b"tRNS" in chunks(png) else "-")
        subprocess.run([cli, "-q", "load", dxg, "undump", folder + "/set.0000.png",
                        "save", folder + "/again.dxg"], check=True)
        assert open(dxg, "rb").read() == open(folder + "/again.dxg", "rb").read()
    print("ok")


main()
