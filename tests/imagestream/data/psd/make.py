# A complete 1x1 multichannel document of 30 channels with raw data: 70 bytes, no more than the samples need. The
# channels hold 10, 11, ..., 39; the script stops unless PIL reads the first channel and ImageMagick the first three
# as those values. Run: /usr/bin/python3 make.py (in this folder).
import struct
import subprocess
from PIL import Image

channels = 30
data = b'8BPS' + struct.pack('>H6xHIIHH', 1, channels, 1, 1, 8, 7) + struct.pack('>IIIH', 0, 0, 0, 0) + bytes(range(10, 10 + channels))
assert len(data) == 70
open('multichannel30_raw.psd', 'wb').write(data)
assert list(Image.open('multichannel30_raw.psd').getdata()) == [10]
magick = subprocess.run(['convert', 'multichannel30_raw.psd', '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
assert magick == bytes([10, 11, 12]), magick
