# Tiny files whose headers claim images of hundreds of megabytes (or sizes of 0), without the data for them.
# Each must be refused before the image is made. Run: /usr/bin/python3 make.py (in this folder).
import io
import struct
import zlib
from PIL import Image

def write(name, data):
    open(name, 'wb').write(data)

def le32(*v): return b''.join(struct.pack('<I', x) for x in v)
def be16(*v): return b''.join(struct.pack('>H', x) for x in v)
def be32(*v): return b''.join(struct.pack('>I', x) for x in v)

# KTX: 8192x8192 RGBA8, one level, no data; and the same with a level count of 0
ktx = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A]) + le32(0x04030201)
write('huge.ktx', ktx + le32(0x1401, 1, 0x1908, 0x8058, 0x1908, 8192, 8192, 0, 0, 1, 1, 0))
write('levels0.ktx', ktx + le32(0x1401, 1, 0x1908, 0x8058, 0x1908, 8192, 8192, 0, 0, 1, 0, 0))
# BMP: 8000x8000 at 24 bits, the 54-byte header alone
write('huge.bmp', b'BM' + le32(54 + 24000 * 8000, 0, 54, 40, 8000, 8000) + struct.pack('<HH', 1, 24) + le32(0, 0, 0, 0, 0, 0))
# PPM: 8000x8000 RGB in 20 bytes
write('huge.ppm', b'P6\n8000 8000\n255\n\0\0\0')
# DDS: PIL's 1x1 RGBA file with its size patched to 8192x8192, cut after the header
out = io.BytesIO()
Image.new('RGBA', (1, 1)).save(out, 'DDS')
dds = bytearray(out.getvalue()[:128])
dds[12:20] = le32(8192, 8192)
write('huge.dds', bytes(dds))
# PSD: 8000x8000 RGB in the 26-byte header; and a height of 0
psd = lambda w, h: b'8BPS' + be16(1) + bytes(6) + be16(3) + be32(h, w) + be16(8, 3)
write('huge.psd', psd(8000, 8000))
write('height0.psd', psd(8, 0) + be32(0, 0, 0) + be16(0) + bytes(24))
# TGA: 8000x8000 run-length true colour, the 18-byte header and three bytes
write('huge.tga', bytes([0, 0, 10]) + bytes(9) + struct.pack('<HHBB', 8000, 8000, 24, 0) + b'\x81\0\0')
# ASTC: 16384x16384 in 4x4 blocks, the 16-byte header alone
write('huge.astc', le32(0x5CA1AB13) + bytes([4, 4, 1]) + b''.join(struct.pack('<I', v)[:3] for v in (16384, 16384, 1)))
# HDR: 8000x8000 in the text header alone
write('huge.hdr', b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8000 +X 8000\n')
# PNG: 16384x16384 RGBA without IDAT; and a 1x1 image with a text chunk that claims 1.3 GB
def chunk(kind, data, length=None):
    n = len(data) if length is None else length
    return be32(n) + kind + data + be32(zlib.crc32(kind + data) & 0xffffffff)
sig = b'\x89PNG\r\n\x1a\n'
write('huge.png', sig + chunk(b'IHDR', be32(16384, 16384) + bytes([8, 6, 0, 0, 0])) + chunk(b'IDAT', zlib.compress(bytes(8))))
write('chunk.png', sig + chunk(b'IHDR', be32(1, 1) + bytes([8, 0, 0, 0, 0])) + be32(0x50000000) + b'tEXt' + b'k\0')
# SGI: run-length 8000x8000x4, the 512-byte header alone
write('huge.sgi', (be16(0x01DA) + bytes([1, 1]) + be16(3, 8000, 8000, 4) + be32(0, 255)).ljust(512, b'\0'))
# JPEG: PIL's 8x8 grey picture with its frame patched to 16000x16000, cut inside the scan
out = io.BytesIO()
Image.new('L', (8, 8), 128).save(out, 'JPEG', quality=50)
jpeg = bytearray(out.getvalue())
sof = jpeg.index(b'\xff\xc0')
jpeg[sof + 5:sof + 9] = be16(16000, 16000)
write('huge.jpg', bytes(jpeg[:jpeg.index(b'\xff\xda') + 20]))
# TIFF: 16000x16000 8-bit grey, one uncompressed strip of 16 bytes; and a width of 0
def tiff(width, height):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (262, 3, 1), (273, 4, 8 + 2 + 12 * 6 + 4), (279, 4, 16)]
    ifd = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', t, k, 1, v) for t, k, v in entries) + le32(0)
    return b'II*\0' + le32(8) + ifd + bytes(16)
write('huge.tif', tiff(16000, 16000))
write('width0.tif', tiff(0, 4))
# The engine's container: 16384x16384 RGBAu8n (format 17) in a 2D image (type 1), one level, no data.
# Its numbers are varints of 7-bit groups, least significant first, the last group marked by bit 7.
def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append(v & 0x7f)
        v >>= 7
    return bytes(out + bytes([v | 0x80]))
def text(s): return varint(len(s)) + s
write('huge.image', le32(0x67616d69, 20200315) + bytes([1, 17]) + text(b'2D') + text(b'RGBAu8n') + varint(16384) + varint(16384) + varint(1) + bytes([1]) + bytes(8))
# Sizes of 0 in the header of each format
write('width0.bmp', b'BM' + le32(54 + 4, 0, 54, 40, 0, 1) + struct.pack('<HH', 1, 24) + le32(0, 0, 0, 0, 0, 0) + bytes(4))
write('width0.tga', bytes([0, 0, 2]) + bytes(9) + struct.pack('<HHBB', 0, 1, 24, 0) + bytes(3))
write('height0.sgi', (be16(0x01DA) + bytes([0, 1]) + be16(2, 1, 0, 1) + be32(0, 255)).ljust(512, b'\0'))
write('width0.hdr', b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 0\n' + bytes(8))
write('width0.astc', le32(0x5CA1AB13) + bytes([4, 4, 1]) + b''.join(struct.pack('<I', v)[:3] for v in (0, 4, 1)) + bytes(16))
dds[12:20] = le32(4, 0)
write('width0.dds', bytes(dds) + bytes(64))
write('width0.ktx', ktx + le32(0x1401, 1, 0x1908, 0x8058, 0x1908, 0, 4, 0, 0, 1, 1, 0) + le32(16) + bytes(16))
write('width0.image', le32(0x67616d69, 20200315) + bytes([1, 17]) + text(b'2D') + text(b'RGBAu8n') + varint(0) + varint(4) + varint(1) + bytes([1]) + bytes(8))
# BMP whose info header claims 1.6 GB: a file seeks past its end to skip it, and nothing is left there
write('pastend.bmp', b'BM' + le32(102, 0, 0x41630036, 0x60800000, 8000, 8000) + struct.pack('<HH', 1, 24) + le32(0, 0, 0, 0, 0, 0) + bytes(25))

# Headers that once made libpng or libjpeg allocate gigabytes before any pixel came, for info as for load.
# PNG: 2147483647x1 grey, cut inside its first IDAT (41 bytes); the same width in 16-bit RGBA with a cut IDAT
write('wide.png', bytes.fromhex('89504e470d0a1a0a0000000d494844527fffffff000000010800000000855d6c010000005449444154'))
write('wide16.png', sig + chunk(b'IHDR', be32(0x7fffffff, 1) + bytes([16, 6, 0, 0, 0])) + chunk(b'IDAT', zlib.compress(bytes(100000), 9)[:96]))
# JPEG: a progressive frame of 30000x30000 grey and the start of its first scan, 21 bytes
write('frame.jpg', bytes.fromhex('ffd8ffc2000b087530753001011100ffda00080101'))
# JPEG: cjpeg's arithmetic-coded 8x8 grey picture (SOF9 with its DAC conditioning) with the frame patched to 30000x30000
import subprocess
pgm = b'P5\n8 8\n255\n' + bytes([128]) * 64
jpeg = bytearray(subprocess.run(['cjpeg', '-arithmetic', '-grayscale'], input=pgm, capture_output=True, check=True).stdout)
sof = jpeg.index(b'\xff\xc9')
assert b'\xff\xcc' in jpeg
jpeg[sof + 5:sof + 9] = be16(30000, 30000)
write('arithmetic.jpg', bytes(jpeg))
# JPEG: PIL's progressive 8x8 grey picture with the frame patched to 20000x20000, whose coefficients alone take 800 MB
out = io.BytesIO()
Image.new('L', (8, 8), 128).save(out, 'JPEG', quality=50, progressive=True)
jpeg = bytearray(out.getvalue())
sof = jpeg.index(b'\xff\xc2')
jpeg[sof + 5:sof + 9] = be16(20000, 20000)
write('progressive.jpg', bytes(jpeg))
# PNG: 100000000x1 16-bit RGBA, 800 MB of image that libpng would hold twice more in its own rows
write('rows.png', sig + chunk(b'IHDR', be32(100000000, 1) + bytes([16, 6, 0, 0, 0])) + chunk(b'IDAT', zlib.compress(bytes(64))))
# OpenEXR: 16384x16384 half grey, scan lines without compression, the header alone
def attribute(name, kind, data): return name + b'\0' + kind + b'\0' + le32(len(data)) + data
box = le32(0, 0, 16383, 16383)
write('huge.exr', le32(20000630, 2) + attribute(b'channels', b'chlist', b'Y\0' + le32(1, 0, 1, 1) + b'\0')
    + attribute(b'compression', b'compression', b'\0') + attribute(b'dataWindow', b'box2i', box)
    + attribute(b'displayWindow', b'box2i', box) + attribute(b'lineOrder', b'lineOrder', b'\0')
    + attribute(b'pixelAspectRatio', b'float', struct.pack('<f', 1)) + attribute(b'screenWindowCenter', b'v2f', bytes(8))
    + attribute(b'screenWindowWidth', b'float', struct.pack('<f', 1)) + b'\0')
# ICO: one 256x256 entry whose data claims 1 GB, followed by huge.png
png = open('huge.png', 'rb').read()
write('huge.ico', struct.pack('<HHH', 0, 1, 1) + bytes([0, 0, 0, 0]) + struct.pack('<HH', 1, 32) + le32(0x3ff00000, 22) + png)
# TIFF: 16x16 grey whose strip offsets claim 100 million entries and whose JPEG tables claim 1 GB, both past the end;
# a stream that can't tell its size can't back them either
entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (262, 3, 1, 1), (273, 4, 100000000, 8), (279, 4, 1, 256)]
ifd = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', t, k, n, v) for t, k, n, v in entries) + le32(0)
write('strips.tif', b'II*\0' + le32(8) + ifd)
entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 7), (262, 3, 1, 1), (273, 4, 1, 8), (279, 4, 1, 256), (347, 7, 0x3ff00000, 8)]
ifd = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', t, k, n, v) for t, k, n, v in entries) + le32(0)
write('tables.tif', b'II*\0' + le32(8) + ifd)
