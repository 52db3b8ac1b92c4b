# Makes the KTX fixtures from the file layout (rows 4-byte aligned, bottom row first unless "T=d"), and beside each
# <name>.raw with the data a loader must give: layer by layer, face by face, each a mip chain, rows top first, packed.
# Run: python3 make.py (in this folder).
import struct
import numpy as np

rng = np.random.default_rng(5)
IDENT = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])

def kv(key, value):
    entry = key + b'\0' + value
    return struct.pack('<I', len(entry)) + entry + b'\0' * (-len(entry) % 4)

def rows_of(level, pixel):
    # level: array (depth, height, width*pixel) of bytes; each row padded to 4 bytes
    pad = -level.shape[2] % 4
    return b''.join(r.tobytes() + b'\0' * pad for s in level for r in s)

def write(name, gl, w, h, d, layers, faces, nlevels, keys, levels, expected, single_cube=False):
    gltype, typesize, glformat, internal = gl
    head = IDENT + struct.pack('<13I', 0x04030201, gltype, typesize, glformat, internal, glformat, w, h, d, layers, faces, nlevels, len(keys))
    body = b''
    for faces_data in levels:
        size = len(faces_data[0]) if single_cube else sum(len(f) for f in faces_data)
        body += struct.pack('<I', size) + b''.join(f + b'\0' * (-len(f) % 4) for f in faces_data)
    open(name + '.ktx', 'wb').write(head + keys + body)
    open(name + '.raw', 'wb').write(expected)

def image(d, h, w, c):
    return rng.integers(0, 256, size=(d, h, w * c), dtype=np.uint8)

# RGBA through the unsized internal format, bottom row first and then top first
a = image(1, 3, 5, 4)
write('rgba_unsized', (0x1401, 1, 0x1908, 0x1908), 5, 3, 0, 0, 1, 1, b'', [[rows_of(a, 4)]], a[:, ::-1].tobytes())
write('rgba_topdown', (0x1401, 1, 0x1908, 0x1908), 5, 3, 0, 0, 1, 1, kv(b'KTXorientation', b'S=r,T=d'), [[rows_of(a, 4)]], a.tobytes())
# RGB8 with a full chain of three levels whose rows need padding
levels = [image(1, 3, 5, 3), image(1, 1, 2, 3), image(1, 1, 1, 3)]
write('rgb8_mips', (0x1401, 1, 0x1907, 0x8051), 5, 3, 0, 0, 1, 3, kv(b'other', b'T=d'), [[rows_of(l, 3)] for l in levels],
    b''.join(l[:, ::-1].tobytes() for l in levels))
# a cube of one layer stores one face's size
cube = [image(1, 2, 2, 2) for f in range(6)]
write('rg8_cube', (0x1401, 1, 0x8227, 0x822B), 2, 2, 0, 0, 6, 1, b'', [[rows_of(f, 2) for f in cube]],
    b''.join(f[:, ::-1].tobytes() for f in cube), single_cube=True)
# BC1 array of two layers with two of four levels: blocks are never flipped, missing levels are zero
blocks = [[rng.integers(0, 256, size=32, dtype=np.uint8).tobytes(), rng.integers(0, 256, size=8, dtype=np.uint8).tobytes()] for l in range(2)]
write('bc1_array', (0, 1, 0, 0x83F1), 8, 8, 0, 2, 1, 2, b'', [[blocks[0][0], blocks[1][0]], [blocks[0][1], blocks[1][1]]],
    b''.join(b[0] + b[1] + b'\0' * 16 for b in blocks))
# a float volume stored top first
v = np.frombuffer(rng.random(3 * 2 * 2, dtype=np.float32).tobytes(), dtype=np.uint8).reshape(2, 2, 12)
write('r32f_volume', (0x1406, 4, 0x1903, 0x822E), 3, 2, 2, 0, 1, 1, kv(b'KTXorientation', b'S=r,T=d,R=i'), [[rows_of(v, 4)]], v.tobytes())
