#!/usr/bin/env python3
"""Writes the six built-in firmware images as firmware files.

The data bytes only have to look like a real image to the updater: it checks the record syntax
and checksums and compares echoes, but never interprets the data. They come from a small seeded
generator implemented here (not Python's random module), so that every run on every Python 3
writes the same files byte for byte. Run it only to recreate the images:

    python3 firmware/tools/generate_images.py firmware/images
"""

import os
import sys

SEED = 0x4B4C5835360000F1
BLOCK = 64


def byte_range(first, last):
    """Byte addresses of the 64-byte records from first to last, both included."""
    return list(range(first, last + 1, BLOCK))


def block_range(first, last):
    """Block numbers of the 64-byte records from first to last, both included."""
    return list(range(first, last + 1))


# file name, header lines, address fields of the data records in programming order
IMAGES = [
    ("klx56_v1_08.klx",
     (2, 0, 26118, 1, 8, 1, 2, "20.11.2009 14:06:34"),
     byte_range(0x2800, 0xBB40) + [0xF780, 0xF7C0]),
    ("klx56_v1_14.klx",
     (2, 0, 26118, 1, 14, 4, 6, "25.08.2010 13:17:30"),
     byte_range(0x4400, 0xDA40) + [0xF780, 0xF7C0]),
    ("klx56_v1_24.klx",
     (2, 0, 26118, 1, 24, 4, 10, "29.04.2011 11:28:40"),
     byte_range(0x4400, 0xD200) + [0xF7C0]),
    ("klx56_v1_44.klx",
     (2, 1, 26118, 1, 44, 4, 10, "18.08.2015 10:44:28"),
     byte_range(0x4400, 0xD9C0) + [0xF600, 0xF7C0]),
    ("klx56_v1_69.klx",
     (3, 0, 26118, 1, 69, 12, 22, "29.10.2014 07:46:48"),
     block_range(0x128, 0x302) + [0x3D8, 0x3DF]),
    ("klx56_v2_00.klx",
     (3, 0, 26118, 2, 0, 12, 18, "05.07.2017 09:23:56"),
     block_range(0x128, 0x360) + [0x3D8, 0x3DF]),
]

KEYS = ("bootloader", "bootloader version", "class", "versionH", "versionL", "platform",
        "print", "date")

MASK64 = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def bytes(self, count):
        out = bytearray()
        while len(out) < count:
            out += self.next().to_bytes(8, "little")
        return bytes(out[:count])


def record_line(address, data):
    fields = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    checksum = (-sum(fields)) & 0xFF
    return ":" + (fields + bytes([checksum])).hex().upper()


def image_text(slot, header, addresses):
    rng = SplitMix64(SEED + slot)
    lines = ["%s=%s" % (key, value) for key, value in zip(KEYS, header)]
    lines += [record_line(address, rng.bytes(BLOCK)) for address in addresses]
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: generate_images.py <output directory>\n")
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for slot, (name, header, addresses) in enumerate(IMAGES, start=1):
        with open(os.path.join(argv[1], name), "w", encoding="ascii", newline="\n") as out:
            out.write(image_text(slot, header, addresses))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
