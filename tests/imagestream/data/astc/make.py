# Makes the ASTC fixtures from the file layout: magic, block width, height and depth, three 24-bit sizes, the blocks.
# Run: python3 make.py (in this folder).
import struct
import numpy as np

rng = np.random.default_rng(9)

def write(name, bw, bh, bd, w, h, d, blocks):
    head = struct.pack('<I3B', 0x5CA1AB13, bw, bh, bd) + b''.join(struct.pack('<I', v)[:3] for v in (w, h, d))
    open(name + '.astc', 'wb').write(head + rng.integers(0, 256, size=blocks * 16, dtype=np.uint8).tobytes())

write('footprint54', 5, 4, 1, 13, 7, 1, 3 * 2)       # 13x7 in 5x4 blocks: 3 across, 2 down
write('volume44', 4, 4, 1, 8, 4, 4, 2 * 1 * 4)       # 8x4x4 in 4x4x1 blocks
write('depth0', 8, 8, 1, 9, 9, 0, 2 * 2)             # a depth of 0 is a 2D image
write('footprint45', 4, 5, 1, 4, 5, 1, 1)            # no such footprint
