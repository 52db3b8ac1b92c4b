#!/usr/bin/env python3
"""Seeds made by outside writers (PIL, glslangValidator) and by hand, beside those of the engine's own writers.

usage: seeds.py <output dir>; each target's seeds go to <output dir>/<target>/.
"""
import base64
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

out = sys.argv[1]
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
count = 0


def seed(target, name, data):
    global count
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    count += 1


def ramp(w, h, channels, dtype=np.uint8):
    top = np.iinfo(dtype).max if np.issubdtype(dtype, np.integer) else 1.0
    y, x = np.mgrid[0:h, 0:w]
    planes = [(x * 7 + y * 13 + c * 29) % 64 / 63.0 * top for c in range(channels)]
    a = np.stack(planes, axis=-1).astype(dtype)
    return a[..., 0] if channels == 1 else a


def pil(mode, w=5, h=3):
    if mode == "1":
        return Image.fromarray(ramp(w, h, 1) > 100)
    if mode == "P":
        return Image.fromarray(ramp(w, h, 3)).convert("P", palette=Image.ADAPTIVE, colors=8)
    if mode == "I;16":
        return Image.fromarray(ramp(w, h, 1, np.uint16))
    if mode == "F":
        return Image.fromarray(ramp(w, h, 1, np.float32))
    channels = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}[mode]
    img = Image.fromarray(ramp(w, h, channels) if channels > 1 else ramp(w, h, 1), "RGBA" if channels == 4 else None)
    return img if img.mode == mode else img.convert(mode)


def saved(img, fmt, **options):
    buffer = io.BytesIO()
    img.save(buffer, fmt, **options)
    return buffer.getvalue()


def images():
    variants = {
        "fuzz_image_bmp": ("BMP", [("1", {}), ("L", {}), ("P", {}), ("RGB", {}), ("RGBA", {})]),
        "fuzz_image_png": ("PNG", [("1", {}), ("L", {}), ("LA", {}), ("P", {}), ("P", {"transparency": 2}),
                                   ("RGB", {}), ("RGBA", {}), ("I;16", {}), ("RGB", {"optimize": True})]),
        "fuzz_image_jpeg": ("JPEG", [("L", {}), ("RGB", {}), ("CMYK", {}), ("RGB", {"progressive": True}),
                                     ("RGB", {"subsampling": 0}), ("RGB", {"subsampling": 2, "optimize": True})]),
        "fuzz_image_tiff": ("TIFF", [("1", {}), ("1", {"compression": "group4"}), ("L", {}), ("P", {}),
                                     ("RGB", {"compression": "tiff_lzw"}), ("RGB", {"compression": "packbits"}),
                                     ("RGBA", {"compression": "tiff_adobe_deflate"}), ("I;16", {}), ("F", {}),
                                     ("CMYK", {}), ("RGB", {"compression": "jpeg"})]),
        "fuzz_image_tga": ("TGA", [("L", {}), ("P", {}), ("RGB", {}), ("RGBA", {}), ("RGB", {"compression": "tga_rle"}),
                                   ("RGBA", {"compression": "tga_rle"})]),
        "fuzz_image_sgi": ("SGI", [("L", {}), ("RGB", {}), ("RGBA", {})]),
        "fuzz_image_ppm": ("PPM", [("1", {}), ("L", {}), ("RGB", {}), ("I;16", {})]),
        "fuzz_image_ico": ("ICO", [("RGBA", {"sizes": [(5, 3)]}), ("RGB", {"sizes": [(4, 4)]})]),
        "fuzz_image_dds": ("DDS", [("RGB", {}), ("RGBA", {})]),
    }
    for target, (fmt, cases) in variants.items():
        for i, (mode, options) in enumerate(cases):
            try:
                data = saved(pil(mode), fmt, **options)
            except (OSError, ValueError, KeyError):
                continue  # a writer this PIL lacks
            seed(target, "pil-%d-%s.%s" % (i, mode.replace(";", ""), fmt.lower()), data)

    # plain netpbm texts; P1 digits with and without blanks between them
    seed("fuzz_image_ppm", "plain-p1.pbm", b"P1\n# bits\n4 2\n0101\n1 0 1 0\n")
    seed("fuzz_image_ppm", "plain-p2.pgm", b"P2\n3 2\n255\n0 128 255\n17 34 51\n")
    seed("fuzz_image_ppm", "plain-p3.ppm", b"P3\n2 2\n15\n0 0 0 15 15 15\n1 2 3 4 5 6\n")

    # radiance: flat pixels, and run-length rows (width 8 and more)
    header = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n"
    flat = bytes((x * 31) % 256 if c < 3 else 128 for x in range(6) for c in range(4))
    seed("fuzz_image_hdr", "flat.hdr", header + b"-Y 2 +X 3\n" + flat)
    rows = b""
    for y in range(2):
        rows += bytes([2, 2, 0, 8])
        for c in range(4):
            rows += bytes([128 + 5, 100 + c, 2, 10 + y, 20 + c])  # a run of five, then three literals
    seed("fuzz_image_hdr", "rle.hdr", header + b"-Y 2 +X 8\n" + rows)

    # elevation grids: the length gives the side
    seed("fuzz_image_hgt", "grid-3.hgt", ramp(3, 3, 1, np.uint16).astype(">i2").tobytes())
    seed("fuzz_image_hgt", "grid-16.hgt", ramp(16, 16, 1, np.uint16).astype(">i2").tobytes())

    # files made by outside tools for the readers' tests
    for target, folder, ext in (("fuzz_image_exr", "exr", ".exr"), ("fuzz_image_astc", "astc", ".astc")):
        path = os.path.join(root, "tests", "imagestream", "data", folder)
        for name in sorted(os.listdir(path)):
            full = os.path.join(path, name)
            if name.endswith(ext) and os.path.getsize(full) <= 8192:
                with open(full, "rb") as f:
                    seed(target, name, f.read())


def lz4_block(data):
    """A raw LZ4 block by a greedy matcher with a 4-byte hash window."""
    out = bytearray()
    table = {}
    literal_start = i = 0

    def count(n):
        while n >= 255:
            out.append(255)
            n -= 255
        out.append(n)

    while i + 12 <= len(data):
        key = data[i:i + 4]
        j = table.get(key)
        table[key] = i
        if j is None or i - j > 65535:
            i += 1
            continue
        length = 4
        while i + length + 5 < len(data) and data[j + length] == data[i + length]:
            length += 1
        literals = data[literal_start:i]
        out.append((min(len(literals), 15) << 4) | min(length - 4, 15))
        if len(literals) >= 15:
            count(len(literals) - 15)
        out += literals
        out += struct.pack("<H", i - j)
        if length - 4 >= 15:
            count(length - 4 - 15)
        i += length
        literal_start = i
    literals = data[literal_start:]
    out.append(min(len(literals), 15) << 4)
    if len(literals) >= 15:
        count(len(literals) - 15)
    out += literals
    return bytes(out)


GLSL = [
    b"#version 450\n#define SIZE 8\n#define SQUARE(x) ((x) * (x))\nlayout(local_size_x = SIZE) in;\n"
    b"layout(std430, binding = 0) buffer Data { float values[]; };\n"
    b"#if SIZE > 4 && defined(SQUARE)\nvoid main() { values[gl_GlobalInvocationID.x] = SQUARE(values[0]); }\n"
    b"#else\n#error small\n#endif\n",
    b"#version 450\n#extension GL_KHR_shader_subgroup_basic : require\n#pragma optimize(off)\n"
    b"#include \"b.h\"\n#undef A\n#ifdef B\nlayout(local_size_x = N * 2) in;\n#endif\n"
    b"#define CAT(a, b) a ## b\n#define STR(a) #a\nuint CAT(gl, _) = __LINE__;\nvoid main() { }\n",
    b"#version 450\nlayout(location = 0) in vec4 color;\nlayout(location = 0) out vec4 result;\n"
    b"layout(push_constant) uniform Push { vec4 tint; uint flags; };\n"
    b"void main() {\n\tvec4 c = color;\n\tfor(uint i = 0u; i < 3u; ++i) c.rgb = mix(c.rgb, tint.rgb, 0.5);\n"
    b"\tresult = ((flags & 1u) != 0u) ? c.bgra : c;\n}\n",
]


def shaders():
    for i, text in enumerate(GLSL):
        seed("fuzz_preprocessor", "outside-%d.glsl" % i, text)
        stage = b"F" if b"out vec4 result" in text else b"C"
        seed("fuzz_compiler", "outside-%d.glsl" % i, stage + text)
    # modules of another compiler, to read and print
    with tempfile.TemporaryDirectory() as tmp:
        sources = {"comp": GLSL[0], "frag": GLSL[2]}
        for stage, text in sources.items():
            src = os.path.join(tmp, "s." + stage)
            with open(src, "wb") as f:
                f.write(text)
            for name, options in (("debug", ["-g"]), ("plain", [])):
                spv = os.path.join(tmp, "s.spv")
                subprocess.run(["glslangValidator", "-V", "--target-env", "vulkan1.1", *options, "-o", spv, src],
                               check=True, stdout=subprocess.DEVNULL)
                with open(spv, "rb") as f:
                    seed("fuzz_spirv", "glslang-%s-%s.spv" % (stage, name), f.read())


def data():
    text = b"".join(GLSL)
    seed("fuzz_lz4", "text.lz4", lz4_block(text))
    seed("fuzz_lz4", "runs.lz4", lz4_block(bytes(300) + b"abc" * 100 + bytes(range(256))))
    seed("fuzz_lz4", "literals.lz4", lz4_block(b"0123456789abcdefghij"))
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    seed("fuzz_zip", "raw.bin", bytes([1, 0, 0]) + raw.compress(text) + raw.flush())
    gz = zlib.compressobj(6, zlib.DEFLATED, 31)
    seed("fuzz_zip", "gzip.bin", bytes([2, 0, 0]) + gz.compress(text) + gz.flush())
    seed("fuzz_base64", "lines.b64", base64.encodebytes(bytes(range(200))))
    seed("fuzz_base64", "padded.b64", b"YQ== YWI=\nYWJj")
    # a cache of one entry written by hand: data, then magic, names, offsets and sizes, then the index size;
    # lengths and numbers are 7-bit groups, the last one marked by the top bit
    index = b"VelkShader01" + struct.pack("<I", 1) + bytes([0x81]) + b"a" + bytes([0x80]) + bytes([0x80, 0x85])
    index += struct.pack("<I", len(index) + 4)
    seed("fuzz_cache", "one-entry.cache", b"hello" + index)


images()
shaders()
data()
print("seeds.py: %d seeds" % count)
