#!/usr/bin/env python3
"""The release zip holds the two programs and nothing else, each without
debug sections.

    zip_test.py ZIP

Section names are read from the programs' own headers: a name longer than
eight characters (".debug_info") stands in the COFF string table.
"""

import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from process_support import expect, main  # noqa: E402


def section_names(image):
    expect(image[:2] == b"MZ", "not a program")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    expect(image[pe:pe + 4] == b"PE\0\0", "no PE header")
    count, = struct.unpack_from("<H", image, pe + 6)
    symbols, symbol_count = struct.unpack_from("<II", image, pe + 12)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    strings = symbols + symbol_count * 18
    names = []
    for index in range(count):
        raw = image[pe + 24 + optional_size + index * 40:][:8].rstrip(b"\0")
        if raw.startswith(b"/"):
            start = strings + int(raw[1:])
            raw = image[start:image.index(b"\0", start)]
        names.append(raw.decode("ascii", "replace"))
    return names


def check_zip(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    with zipfile.ZipFile(argv[0]) as archive:
        members = sorted(archive.namelist())
        expect(members == ["Velmuro1.exe", "Velmuro2.exe"], f"the zip holds {members}")
        for name in members:
            image = archive.read(name)
            sections = section_names(image)
            expect(".text" in sections and ".rsrc" in sections, f"{name}: sections {sections}")
            debug = [s for s in sections if s.startswith(".debug_")]
            expect(not debug, f"{name} carries {debug}")
            print(f"{name}: {len(image)} bytes, sections {' '.join(sections)}")


if __name__ == "__main__":
    main(None, check_zip)
