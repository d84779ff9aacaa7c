"""Packs PNG images into one Windows .ico (PNG-compressed entries, as Windows Vista and later read).
Usage: pack_ico.py out.ico 16.png 24.png 32.png 48.png 64.png 256.png"""
import struct
import sys

out, images = sys.argv[1], sys.argv[2:]
entries, blobs = [], []
offset = 6 + 16 * len(images)
for path in images:
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])  # from the PNG IHDR chunk
    entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset))
    blobs.append(data)
    offset += len(data)
with open(out, "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, len(images)))
    f.write(b"".join(entries))
    f.write(b"".join(blobs))
