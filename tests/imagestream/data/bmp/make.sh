#!/bin/sh
# Bitmaps as PIL and ImageMagick write them, and <name>.rgba with the RGBA pixels both of them read from each
# (the script stops when they differ). PIL writes grey and bilevel palettes with the fourth byte equal to the
# others, and RGBA pixels as 32-bit uncompressed data, here with the fourth bytes all 0; ImageMagick writes
# palettes into V4/V5 headers that carry an alpha mask. Run: sh make.sh (in this folder).
set -e
/usr/bin/python3 - <<'PY'
import subprocess
from PIL import Image
import numpy as np
rng = np.random.default_rng(3)
Image.fromarray(rng.integers(0, 256, size=(5, 7), dtype=np.uint8)).save('grey_pil.bmp')
Image.fromarray((rng.integers(0, 2, size=(5, 7)) * 255).astype(np.uint8)).convert('1').save('bilevel_pil.bmp')
a = np.dstack([rng.integers(0, 256, size=(5, 7, 3), dtype=np.uint8), np.zeros((5, 7), np.uint8)])
Image.fromarray(a, 'RGBA').save('x8_pil.bmp')
subprocess.run(['convert', 'grey_pil.bmp', '-type', 'Palette', 'palette_im.bmp'], check=True)
subprocess.run(['convert', 'bilevel_pil.bmp', '-type', 'Bilevel', 'bilevel_im.bmp'], check=True)
for name in ('grey_pil', 'bilevel_pil', 'x8_pil', 'palette_im', 'bilevel_im'):
    pil = np.array(Image.open(name + '.bmp').convert('RGBA'))
    magick = subprocess.run(['convert', name + '.bmp', '-depth', '8', 'rgba:-'], check=True, capture_output=True).stdout
    assert pil.tobytes() == magick, name
    open(name + '.rgba', 'wb').write(magick)
PY
