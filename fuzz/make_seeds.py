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
import zlib

HERE = pathlib.Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def clear(target):
    folder = HERE / "corpus" / target
    for seed in folder.glob("seed-*"):
        seed.unlink()


def hostile_driver():
    clear("hostile_driver")
    source = (HERE / "hostile_driver_fuzz.cpp").read_text()
    exports = len(re.findall(r"\[\]\(void\* h, FuzzSource&", source))
    # byte 0: the family (value % 5: CVBS, HD, Zal, USB, none of them) and its
    # variant (value / 5: the HD input, the flash type).
    families = {"cvbs": 0, "hd1": 1, "hd0": 6, "zal": 2, "usb": 3, "other": 4}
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
        # the same with a flash that holds a length marker
        data = bytes([code + 10, 2]) + data[2:]
        write("hostile_driver", "seed-%s-all-marker" % family, data)


def image_file():
    clear("image_file")

    def image(body, model=b"ZQ-HD200", model_byte=0x21, version=0x07, length=None, total=None):
        header = b"ZFB1" + model.ljust(16, b"\0")[:16] + bytes([model_byte, version, 0, 0])
        header += struct.pack("<III", 0x00010203, len(body) if length is None else length,
                              (sum(body) if total is None else total) & 0xFFFFFFFF)
        return header + body

    body = bytes((i * 7 + 1) % 251 for i in range(3000))
    for n in (1, 255, 256, 1000, 3000):
        write("image_file", "seed-valid-%d" % n, image(body[:n]))
    write("image_file", "seed-other-model", image(body[:512], model=b"ZQ-HD300"))
    write("image_file", "seed-unterminated-model", image(body[:512], model=b"ZQ-HD200ZQ-HD200"))
    write("image_file", "seed-other-model-byte", image(body[:512], model_byte=0x22))
    write("image_file", "seed-other-version", image(body[:512], version=0x08))
    write("image_file", "seed-checksum-off", image(body[:512], total=sum(body[:512]) + 1))
    write("image_file", "seed-one-byte-long", image(body[:512]) + b"\0")
    write("image_file", "seed-length-short", image(body[:512], length=511))
    write("image_file", "seed-header-only", image(b""))
    write("image_file", "seed-bad-magic", b"ZFB2" + image(body[:64])[4:])
    write("image_file", "seed-short-header", image(body[:64])[:20])
    write("image_file", "seed-empty", b"")


def device_path():
    clear("device_path")
    paths = [
        b"\\\\?\\pci#ven_1cd7&dev_0010&subsys_00101cd7&rev_01#4&2b2c6d0&0&00e0#"
        b"{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
        b"\\\\?\\usb#vid_1cd7&pid_0005&mi_00#7&1a2b3c4d&0&0000#"
        b"{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
        b"\\\\?\\USB#VID_1CD7&PID_0005&MI_02#7&1A2B3C4D&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}",
        b"usb#mi_#{",
        b"pci#{",
    ]
    ids = [b"USB\\VID_1CD7&PID_0005&MI_00\\7&1A2B3C4D&0&0000", b"usb\\vid_1cd7&pid_0005&mi_02\\7&1a2b3c4d&0&0002",
           b"HID\\VID_1CD7&PID_0005&MI_02\\8&2c3d&0&0000", b""]
    n = 0
    for path in paths:
        for ident in ids:
            write("device_path", "seed-%02d" % n, struct.pack("<H", len(path)) + path + ident)
            n += 1
    long_path = b"usb#mi_01" + b"a" * 300 + b"#{"
    write("device_path", "seed-too-long", struct.pack("<H", len(long_path)) + long_path + ids[0])


def sim_script():
    """zqpctl's --sim-state scripts: every key and form a script may hold, and
    the documents and files it refuses. The files named are those the target
    makes in its scratch folder (edid.bin, edid.hex, flash.bin, fifo, folder)."""
    clear("sim_script")
    seeds = {
        "example": b'{"device": "sim:hd", "signal": "720p50", "input": 1, "auto_input": false, '
                   b'"edid": "edid.bin", "flash": "flash.bin", "call_delay_ms": 2, '
                   b'"changes": [{"after_ms": 500, "signal": "none"}, '
                   b'{"after_ms": 100, "signal": "1080i50"}], '
                   b'"faults": [{"call": "flash_write", "skip": 2, "times": 1, '
                   b'"result": "0x8007001F"}]}\n',
        "empty": b"{}",
        "device-case": b'{"device": "SIM:ZAL"}',
        "signal-object": b'{"signal": {"present": true, "width": 1280, "height": 720, '
                         b'"frame_rate": 59.94, "interlaced": false}}',
        "signal-absent": b'{"signal": {"present": false}}',
        "signal-width": b'{"signal": "1280x720p59.94"}',
        "signal-fields": b'{"changes": [{"after_ms": 0, "signal": "576i50"}]}',
        "edid-hex": b'{"edid": "edid.hex"}',
        "faults-all": b'{"faults": [{"call": "flash_erase"}, {"call": "flash_read", "times": 3}, '
                      b'{"call": "flash_write", "result": "0x80004005"}]}',
        "unknown-key": b'{"colour": 1}',
        "wrong-type": b'{"input": "hdmi", "auto_input": 1}',
        "out-of-limits": b'{"call_delay_ms": 10001}',
        "unsigned": b'{"input": 18446744073709551615}',
        "overflow-integer": b'{"input": 99999999999999999999}',
        "overflow-nested": b'{"changes": [{"after_ms": 1e999, "signal": "none"}]}',
        "repeated-key": b'{"input": 1, "input": 2}',
        "repeated-nested": b'{"signal": {"height": 720, "height": 576}}',
        "depth-32": b'{"changes": ' + b"[" * 31 + b"]" * 31 + b"}",
        "depth-33": b'{"changes": ' + b"[" * 32 + b"]" * 32 + b"}",
        "second-document": b'{"input": 1} {"input": 2}',
        "nul-after": b'{"input": 1}\0{"input": 2}',
        "nul-inside": b'{"input": \0}',
        "byte-order-mark": b'\xef\xbb\xbf{"input": 1}',
        "not-json": b'{"input": 1,}',
        "fifo-edid": b'{"edid": "fifo"}',
        "fifo-flash": b'{"flash": "fifo"}',
        "folder-edid": b'{"edid": "folder"}',
        "missing-flash": b'{"flash": "missing.bin"}',
    }
    for name, data in seeds.items():
        write("sim_script", "seed-" + name, data)



def stored_state():
    clear("stored_state")

    def state_text(entries, device="sim:hd"):
        text = "zqp-sim-state 1\ndevice %s\n" % device
        for name in sorted(entries):
            text += "%s %s\n" % (name, entries[name].hex())
        return (text + "crc32 %08x\n" % zlib.crc32(text.encode())).encode()

    def flash_file(content):
        return b"ZQPFLASH" + struct.pack("<II", 1, zlib.crc32(content)) + content

    def entry(content, token=None):
        value = struct.pack("<II", len(content), zlib.crc32(content))
        return value + (struct.pack("<Q", token)[:6] if token is not None else b"")

    def seed(name, placement, state, flash=b""):
        write("stored_state", "seed-" + name, bytes([placement]) + struct.pack("<H", len(state)) + state + flash)

    content = bytes((i * 7 + 3) % 256 for i in range(2048))
    settings = {"colour.brightness": struct.pack("<ii", 50, 1), "hd.input": struct.pack("<i", 2)}
    named = dict(settings, flash=entry(content, 0x0123456789AB))
    earlier = dict(settings, flash=entry(content))
    seed("sound", 0b011, state_text(named), flash_file(content))
    seed("sound-with-an-earlier-copy", 0b111, state_text(named), flash_file(content))
    seed("earlier-version", 0b001, state_text(earlier), flash_file(content))
    seed("no-flash", 0b000, state_text(settings))
    seed("flash-missing", 0b000, state_text(named))
    seed("flash-damaged", 0b011, state_text(named), flash_file(content)[:-1] + b"\0")
    seed("flash-of-other-content", 0b011, state_text(named), flash_file(content[::-1]))
    seed("flash-entry-of-another-form", 0b011, state_text(dict(settings, flash=b"\1" * 10)),
         flash_file(content))
    text = state_text(named)
    seed("checksum-off", 0b011, text[:-3] + (b"0" if text[-3:-2] != b"0" else b"1") + text[-2:],
         flash_file(content))
    seed("cut-before-its-flash", 0b011, text[:text.index(b"\nflash ") + 1], flash_file(content))
    seed("cut-short", 0b011, text[:-5], flash_file(content))
    seed("another-device", 0b011, state_text(named, "sim:zal"), flash_file(content))
    seed("another-version", 0b011, text.replace(b"state 1", b"state 2"), flash_file(content))
    seed("garbage", 0b001, b"\x01\x02garbage", b"ZQPFLASH")
    seed("empty", 0b000, b"")


TARGETS = {"hostile_driver": hostile_driver, "image_file": image_file, "device_path": device_path,
           "sim_script": sim_script, "stored_state": stored_state}

if __name__ == "__main__":
    for name in sys.argv[1:] or TARGETS:
        TARGETS[name]()
