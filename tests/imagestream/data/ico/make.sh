#!/bin/sh
# Icons whose bitmap entries carry a transparency (AND) mask, and <name>.rgba with the RGBA pixels ImageMagick and
# PIL both read from each (the script stops when they differ; both take the mask as alpha): ImageMagick's 1-, 4- and
# 8-bit palette icons and 32-bit icon; 24-bit and 32-bit icons made here, the 32-bit one with alpha bytes all 0 so
# that the mask alone marks its transparent pixels; and PIL's grey PNG entry. Run: sh make.sh (in this folder).
set -e
/usr/bin/python3 - <<'PY'
import os, struct, subprocess
import numpy as np
from PIL import Image
rng = np.random.default_rng(23)
W, H = 12, 10
def picture(colours):
    pal = rng.integers(0, 256, size=(colours, 3), dtype=np.uint8)
    a = np.dstack([pal[rng.integers(0, colours, size=(H, W))], np.full((H, W), 255, np.uint8)])
    a[rng.integers(0, 3, size=(H, W)) == 0, 3] = 0
    return a
def magick(name, a, *options):
    Image.fromarray(a, 'RGBA').save('src.png')
    subprocess.run(['convert', 'src.png', *options, name + '.ico'], check=True)
    os.remove('src.png')
magick('im_p1', picture(2), '-colors', '2', '-type', 'PaletteAlpha')
magick('im_p4', picture(12), '-colors', '12')
magick('im_p8', picture(40), '-colors', '40')
magick('im_b32', picture(200))
# a bitmap entry: colour rows bottom first (blue, green, red and for 32 bits a fourth byte), then the mask rows
# (1 = transparent), every row padded to 4 bytes, in a header of twice the height
def handmade(name, a, bits):
    pixels = np.dstack([a[:, :, 2], a[:, :, 1], a[:, :, 0]] + ([np.zeros((H, W), np.uint8)] if bits == 32 else []))[::-1]
    rows = pixels.reshape(H, -1)
    colour = np.hstack([rows, np.zeros((H, -rows.shape[1] % 4), np.uint8)]).tobytes()
    mask = np.packbits(a[::-1, :, 3] == 0, axis=1)
    mask = np.hstack([mask, np.zeros((H, -mask.shape[1] % 4), np.uint8)]).tobytes()
    dib = struct.pack('<IiiHHIIiiII', 40, W, 2 * H, 1, bits, 0, len(colour) + len(mask), 0, 0, 0, 0) + colour + mask
    open(name + '.ico', 'wb').write(struct.pack('<HHHBBBBHHII', 0, 1, 1, W, H, 0, 0, 1, bits, len(dib), 22) + dib)
handmade('b24', picture(200), 24)
handmade('b32_zero_alpha', picture(200), 32)
Image.fromarray(picture(200)[:, :, 0], 'L').save('pil_grey_png.ico', sizes=[(W, H)])
for name in ('im_p1', 'im_p4', 'im_p8', 'im_b32', 'b24', 'b32_zero_alpha', 'pil_grey_png'):
    pil = np.array(Image.open(name + '.ico').convert('RGBA'))
    magick = subprocess.run(['convert', name + '.ico', '-depth', '8', 'rgba:-'], check=True, capture_output=True).stdout
    assert pil.tobytes() == magick, name
    open(name + '.rgba', 'wb').write(magick)
PY
