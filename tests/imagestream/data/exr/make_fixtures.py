#!/usr/bin/python3
# Makes the OpenEXR test files of this folder. Sources are plain uncompressed scanline files written below; every
# other file comes from the OpenEXR tools (exrmaketiled, exrstdattr, exrmultipart) or ImageMagick (convert) as the
# commands printed to commands.txt. Each <name>.raw holds the pixels a loader must give: level 0 of the first layer
# (or every layer, one after another), components R, G, B, A of the mapped channels, little-endian.
# Run from this folder: /usr/bin/python3 make_fixtures.py
import os, struct, subprocess, numpy as np

rng = np.random.default_rng(20000630)
commands = []

def run(*argv):
    commands.append(' '.join(argv))
    subprocess.run(argv, check=True)

def attr(name, kind, data):
    return name.encode() + b'\0' + kind.encode() + b'\0' + struct.pack('<I', len(data)) + data

TYPES = {'<u4': 0, '<f2': 1, '<f4': 2}

def write_exr(path, channels, envmap=None):
    """channels: name -> (H, W) array of '<u4', '<f2' or '<f4'; an uncompressed single-part scanline file"""
    names = sorted(channels)
    H, W = channels[names[0]].shape
    chlist = b''.join(n.encode() + b'\0' + struct.pack('<iB3xii', TYPES[channels[n].dtype.str], 0, 1, 1) for n in names) + b'\0'
    box = struct.pack('<4i', 0, 0, W - 1, H - 1)
    head = attr('channels', 'chlist', chlist) + attr('compression', 'compression', b'\0') + attr('dataWindow', 'box2i', box)
    head += attr('displayWindow', 'box2i', box) + attr('lineOrder', 'lineOrder', b'\0') + attr('pixelAspectRatio', 'float', struct.pack('<f', 1))
    head += attr('screenWindowCenter', 'v2f', struct.pack('<2f', 0, 0)) + attr('screenWindowWidth', 'float', struct.pack('<f', 1))
    if envmap is not None: head += attr('envmap', 'envmap', bytes([envmap]))
    out = struct.pack('<2I', 20000630, 2) + head + b'\0'
    table = len(out)
    out += b'\0' * 8 * H
    offsets = []
    for y in range(H):
        data = b''.join(channels[n][y].tobytes() for n in names)
        offsets.append(len(out))
        out += struct.pack('<iI', y, len(data)) + data
    out = out[:table] + struct.pack(f'<{H}Q', *offsets) + out[table + 8 * H:]
    open(path, 'wb').write(out)

def read_plain_exr(path):
    """channels of an uncompressed single-part scanline file: name -> (H, W) array"""
    data = open(path, 'rb').read()
    assert struct.unpack_from('<2I', data, 0) == (20000630, 2)
    pos, channels, attrs = 8, [], {}
    while data[pos] != 0:
        name_end = data.index(b'\0', pos); type_end = data.index(b'\0', name_end + 1)
        name = data[pos:name_end].decode(); size = struct.unpack_from('<I', data, type_end + 1)[0]
        value = data[type_end + 5:type_end + 5 + size]
        attrs[name] = value
        pos = type_end + 5 + size
    pos += 1
    assert attrs['compression'] == b'\0'
    x0, y0, x1, y1 = struct.unpack('<4i', attrs['dataWindow'])
    W, H = x1 - x0 + 1, y1 - y0 + 1
    chl, q = attrs['channels'], 0
    while chl[q] != 0:
        e = chl.index(b'\0', q); channels.append((chl[q:e].decode(), ['<u4', '<f2', '<f4'][struct.unpack_from('<i', chl, e + 1)[0]])); q = e + 17
    out = {n: np.zeros((H, W), dtype=t) for n, t in channels}
    offsets = struct.unpack_from(f'<{H}Q', data, pos)
    for off in offsets:
        y, size = struct.unpack_from('<iI', data, off); p = off + 8
        for n, t in channels:
            n_bytes = W * np.dtype(t).itemsize
            out[n][y - y0] = np.frombuffer(data[p:p + n_bytes], dtype=t); p += n_bytes
    return out

def raw(path, planes):
    np.stack(planes, axis=-1).tofile(path)

def grid(H, W):
    return np.meshgrid(np.arange(W), np.arange(H))

def halfs(H, W):
    # smooth enough to compress, with a little noise, both signs, zeros, a denormal and the largest half
    x, y = grid(H, W)
    phase = rng.uniform(0, 6)
    v = (np.sin(x / 6 + phase) * np.cos(y / 5) * 50 + rng.uniform(-0.01, 0.01, (H, W))).astype('<f2')
    v[0, :5] = np.array([0.0, -0.0, 6e-8, 65504, -65504], dtype='<f2')
    return v

def floats(H, W):
    x, y = grid(H, W)
    phase = rng.uniform(0, 6)
    return (np.round((np.sin(x / 7 + phase) * np.cos(y / 9) * 1000 + rng.integers(0, 3, (H, W))) * 16) / 16).astype('<f4')

def uints(H, W):
    x, y = grid(H, W)
    return (x * 1000 + y * 50000 + rng.integers(0, 16, (H, W)) + rng.integers(0, 2**31)).astype('<u4')

# half RGBA, the source of the tiled and ImageMagick files
W, H = 37, 23
rgba = {c: halfs(H, W) for c in 'RGBA'}
write_exr('src_rgba_half.exr', rgba)
raw('src_rgba_half.raw', [rgba[c] for c in 'RGBA'])
for z in ['none', 'rle', 'zip', 'piz', 'pxr24']:
    run('exrmaketiled', '-t', '16', '8' if z != 'piz' else '24', '-z', z, 'src_rgba_half.exr', f'tiled_{z}_rgba_half.exr')
    raw(f'tiled_{z}_rgba_half.raw', [rgba[c] for c in 'RGBA'])
no_filter = ['-f', 'R', '-f', 'G', '-f', 'B', '-f', 'A']
run('exrmaketiled', '-m', *no_filter, '-t', '8', '8', '-z', 'zip', 'src_rgba_half.exr', 'mip_down_rgba_half.exr')
run('exrmaketiled', '-m', '-u', *no_filter, '-t', '8', '8', '-z', 'rle', 'src_rgba_half.exr', 'mip_up_rgba_half.exr')
run('exrmaketiled', '-r', *no_filter, '-t', '16', '16', '-z', 'piz', 'src_rgba_half.exr', 'rip_rgba_half.exr')
for name in ['mip_down', 'mip_up', 'rip']: raw(f'{name}_rgba_half.raw', [rgba[c] for c in 'RGBA'])

# ImageMagick writes scanline files in each compression from the same quantised pixels of 0 to 1; its
# uncompressed file tells the values
unit = {c: np.abs(halfs(H, W).astype(np.float32) / 50).clip(0, 1).astype('<f2') for c in 'RGBA'}
write_exr('src_unit_half.exr', unit)
for z in ['None', 'RLE', 'ZipS', 'Zip', 'Piz', 'Pxr24']:
    run('convert', 'src_unit_half.exr', '-compress', z, f'magick_{z.lower()}_rgba_half.exr')
magick = read_plain_exr('magick_none_rgba_half.exr')
for z in ['none', 'rle', 'zips', 'zip', 'piz', 'pxr24']: raw(f'magick_{z}_rgba_half.raw', [magick[c] for c in 'RGBA'])
os.remove('src_unit_half.exr')

# channel sets
bgr = {c: halfs(H, W) for c in 'BGR'}
write_exr('src_bgr_half.exr', bgr)
raw('src_bgr_half.raw', [bgr[c] for c in 'RGB'])
mixed = {'A': halfs(H, W), 'B': floats(H, W), 'G': floats(H, W), 'R': floats(H, W)}
write_exr('src_mixed.exr', mixed)
depth = {'depth': floats(H, W)}
write_exr('src_depth.exr', depth)
raw('src_depth.raw', [depth['depth']])
zdepth = {'Z': floats(H, W), 'depth': halfs(H, W)}
write_exr('src_z_depth.exr', zdepth)
raw('src_z_depth.raw', [zdepth['Z']])
yuint = {'Y': uints(H, W)}
write_exr('src_y_uint.exr', yuint)
raw('src_y_uint.raw', [yuint['Y']])

# 32-bit channels through every compression; PIZ over more than 16384 values takes the 16-bit wavelet
rgb = {c: uints(H, W) for c in 'RGB'}
write_exr('src_rgb_uint.exr', rgb)
for z in ['rle', 'zip', 'piz', 'pxr24']:
    run('exrmaketiled', '-t', '40', '24', '-z', z, 'src_rgb_uint.exr', f'tiled_{z}_rgb_uint.exr')
    raw(f'tiled_{z}_rgb_uint.raw', [rgb[c] for c in 'RGB'])
rg = {c: floats(24, 40) for c in 'RG'}
write_exr('src_rg_float.exr', rg)
for z in ['zip', 'piz', 'pxr24']:
    run('exrmaketiled', '-t', '40', '24', '-z', z, 'src_rg_float.exr', f'tiled_{z}_rg_float.exr')
    raw(f'tiled_{z}_rg_float.raw', [rg[c] for c in 'RG'])

# a ramp whose low halves are all different: PIZ's index table passes 16384 and it takes the 16-bit wavelet
ramp = {'R': (1.0 + np.arange(128 * 128, dtype=np.float64).reshape(128, 128) * 2.0**-22).astype('<f4')}
write_exr('src_ramp_float.exr', ramp)
run('exrmaketiled', '-t', '128', '128', '-z', 'piz', 'src_ramp_float.exr', 'tiled_piz_ramp_float.exr')
raw('tiled_piz_ramp_float.raw', [ramp['R']])
os.remove('src_ramp_float.exr')

# a cube environment map (6 faces of 8 x 8 stacked) and parts as layers
cube = {c: halfs(48, 8) for c in 'RGB'}
write_exr('src_strip.exr', cube)
run('exrstdattr', '-envmap', 'CUBE', 'src_strip.exr', 'cube_rgb_half.exr')
raw('cube_rgb_half.raw', [cube[c] for c in 'RGB'])
second = {c: halfs(H, W) for c in 'RGBA'}
write_exr('src_rgba_half_2.exr', second)
run('exrmaketiled', '-t', '16', '8', '-z', 'zip', 'src_rgba_half_2.exr', 'tiled_zip_rgba_half_2.exr')
run('exrmultipart', '-combine', '-i', 'tiled_zip_rgba_half.exr::first', 'tiled_zip_rgba_half_2.exr::second', '-o', 'multi_tiled_rgba_half.exr')
np.concatenate([np.stack([rgba[c] for c in 'RGBA'], axis=-1), np.stack([second[c] for c in 'RGBA'], axis=-1)]).tofile('multi_tiled_rgba_half.raw')
run('exrmultipart', '-combine', '-i', 'src_rgba_half.exr::first', 'tiled_zip_rgba_half_2.exr::second', '-o', 'multi_mixed_rgba_half.exr')
raw('multi_mixed_rgba_half.raw', [rgba[c] for c in 'RGBA'])

for name in ['src_rgba_half_2.exr', 'tiled_zip_rgba_half_2.exr', 'src_strip.exr']:
    os.remove(name)
open('commands.txt', 'w').write('# made by make_fixtures.py from the src_*.exr files it writes\n' + '\n'.join(commands) + '\n')
print('ok')
