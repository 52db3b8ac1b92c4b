#!/bin/sh
# Bilevel files as PIL and libtiff write them: BitsPerSample and SamplesPerPixel are left out, being the
# defaults. bilevel.pgm holds the pixels PIL reads from them. Run: sh make.sh (in this folder).
set -e
/usr/bin/python3 - <<'PY'
from PIL import Image
import numpy as np
rng = np.random.default_rng(5)
a = (rng.integers(0, 2, size=(7, 13)) * 255).astype('uint8')
Image.fromarray(a).convert('1').save('bilevel_pil.tif')
Image.open('bilevel_pil.tif').convert('L').save('bilevel.pgm')
PY
tiffcp -c lzw bilevel_pil.tif bilevel_lzw.tif
tiffcp -c packbits -s -r 3 bilevel_pil.tif bilevel_packbits.tif
