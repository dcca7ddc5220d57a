#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Seeds are the starting points of a fuzz run: inputs that reach each export on
each family with a well-behaved driver. Crash inputs found later are added to
the same folders by hand (scripts/fuzz prints where the engine put them) and
are kept, so that the corpus replay shows a fixed crash stays fixed.

Usage: fuzz/make_seeds.py [target...]   (all targets when none is named)
"""
import pathlib
import re
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def hostile_driver():
    source = (HERE / "hostile_driver_fuzz.cpp").read_text()
    exports = len(re.findall(r"\[\]\(void\* h, FuzzSource&", source))
    # byte 0 family: 0 CVBS, 4 HD on input 1, 1 HD on input 0, 2 none of the
    # property sets (found through another family or not at all).
    families = {"cvbs": 0, "hd1": 4, "hd0": 1, "other": 2}
    calm = bytes(1536)  # driver answers: 0 lets the simulated answer stand
    for family, code in families.items():
        for op in range(exports):
            script = bytes([op]) + bytes([9] * 24)
            data = bytes([code, 2]) + struct.pack("<H", len(script)) + script + calm
            write("hostile_driver", "seed-%s-%02d" % (family, op), data)
        # every export once, in order, its arguments all 9
        script = b"".join(bytes([op]) + bytes([9] * 12) for op in range(exports))
        data = bytes([code, 2]) + struct.pack("<H", len(script)) + script + bytes(8192)
        write("hostile_driver", "seed-%s-all" % family, data)


TARGETS = {"hostile_driver": hostile_driver}

if __name__ == "__main__":
    for name in sys.argv[1:] or TARGETS:
        TARGETS[name]()
