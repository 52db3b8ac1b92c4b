// TIFF sample layouts against libtiff: float differencing in either byte order, with one to four channels in pixels
// or planes, white-is-zero grey with alpha in pixels or planes, and pixels of five samples.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Writes <name>.tif and <name>.raw (the little-endian samples a loader must give) with a manifest line "name format"
// per file. Float files (by tiffcp, ImageMagick and by hand): what libtiff's decoder makes of them, read back from its
// uncompressed little-endian rewrite (tiffcp -c none -L); for the files written by hand in the published layout (byte
// planes most significant first in either byte order) that is also the values written, which the script checks.
// White-is-zero grey with alpha: the grey turned over and the alpha as stored, in files libtiff splits into planes
// (tiffcp -p separate) and written by hand.
const char *const MakeScript = R"PY(
import struct, subprocess, sys, zlib
import numpy as np
out = sys.argv[1]
W, H = 23, 5
rng = np.random.default_rng(31)
manifest = []

def write_tiff(path, strips, w, h, bits, photometric, order='<', sf=None, planar=1, predictor=1, compression=1, extra=()):
    n = len(bits)
    tags = {256: (4, [w]), 257: (4, [h]), 258: (3, bits), 259: (3, [compression]), 262: (3, [photometric]), 273: (4, [0] * len(strips)),
            277: (3, [n]), 278: (4, [h]), 279: (4, [len(s) for s in strips]), 284: (3, [planar]), 317: (3, [predictor])}
    if sf: tags[339] = (3, [sf] * n)
    if n in (2, 4): tags[338] = (3, [2])
    for tag, typ, vals in extra: tags[tag] = (typ, vals)
    def pack(typ, vals): return b''.join(struct.pack(order + ('H' if typ == 3 else 'I'), v) for v in vals)
    tags_order = sorted(tags)
    blob_at = 8 + 2 + 12 * len(tags_order) + 4
    data_at = blob_at + sum(len(pack(*tags[t])) for t in tags_order if len(pack(*tags[t])) > 4)
    offsets, at = [], data_at
    for s in strips:
        offsets.append(at)
        at += len(s)
    tags[273] = (4, offsets)
    entries, blobs = b'', b''
    for tag in tags_order:
        typ, vals = tags[tag]
        p = pack(typ, vals)
        if len(p) <= 4: entries += struct.pack(order + 'HHI', tag, typ, len(vals)) + p.ljust(4, b'\0')
        else:
            entries += struct.pack(order + 'HHII', tag, typ, len(vals), blob_at + len(blobs))
            blobs += p
    magic = b'II*\0' if order == '<' else b'MM\0*'
    with open(path, 'wb') as f:
        f.write(magic + struct.pack(order + 'IH', 8, len(tags_order)) + entries + b'\0\0\0\0' + blobs + b''.join(strips))

def libtiff_reads(name):
    """The samples libtiff decodes from a file, interleaved, from its uncompressed little-endian rewrite."""
    plain = f'{out}/{name}_plain.tif'
    subprocess.run(['tiffcp', '-c', 'none', '-L', f'{out}/{name}.tif', plain], check=True, capture_output=True)
    d = open(plain, 'rb').read()
    assert d[:2] == b'II'
    off = struct.unpack('<I', d[4:8])[0]
    vals = {}
    for i in range(struct.unpack('<H', d[off:off + 2])[0]):
        tag, typ, cnt, v = struct.unpack('<HHI4s', d[off + 2 + 12 * i: off + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(typ, 1)
        src = v if size * cnt <= 4 else d[struct.unpack('<I', v)[0]:][:size * cnt]
        vals[tag] = struct.unpack('<' + ('H' if typ == 3 else 'I' if typ == 4 else 'B') * cnt, src[:size * cnt])
    assert vals[259] == (1,), name
    data = b''.join(d[o:o + c] for o, c in zip(vals[273], vals[279]))
    if vals.get(284, (1,)) == (1,): return data
    # planes one after another: each sample's bytes go back beside the others of its pixel
    c, size = vals[277][0], vals[258][0] // 8
    return np.frombuffer(data, 'u1').reshape(c, -1, size).transpose(1, 0, 2).tobytes()

def case(name, fmt, expected):
    open(f'{out}/{name}.raw', 'wb').write(expected)
    manifest.append(f'{name} {fmt}')

def float_planes(a, order, stride):
    """Rows of a (rows, values) float array in the published layout: byte planes most significant first, bytes
    differenced across the row with a stride of the samples per pixel."""
    out_rows = b''
    for row in a:
        b = np.frombuffer(row.astype('>f4').tobytes(), 'u1').reshape(-1, 4)
        planes = b.T.reshape(-1).astype(np.int32)
        d = planes.copy()
        d[stride:] = planes[stride:] - planes[:-stride]
        out_rows += (d & 255).astype('u1').tobytes()
    return out_rows

# float samples with one, three and four channels; -39.5 and other exact values among random ones
for c, fmt in ((1, 'Rf32'), (3, 'RGBf32'), (4, 'RGBAf32')):
    a = (rng.standard_normal((H, W, c)) * 100).astype('f4')
    a[0, 0, 0] = -39.5
    a[0, 1, :] = 1.0
    base = f'f{c}'
    write_tiff(f'{out}/{base}.tif', [a.astype('<f4').tobytes()], W, H, [32] * c, 1 if c == 1 else 2, '<', 3)
    # tiffcp splits only 8-bit samples into planes, so the planes of the source are laid out here
    if c > 1: write_tiff(f'{out}/{base}sep.tif', [a[:, :, k].astype('<f4').tobytes() for k in range(c)], W, H, [32] * c, 2, '<', 3, 2)
    for v, opts in (('lzw3be', ['-B', '-c', 'lzw:3']), ('zip3be', ['-B', '-c', 'zip:3']), ('lzw3', ['-L', '-c', 'lzw:3']),
                    ('sep3be', ['-B', '-c', 'zip:3']), ('sep3', ['-L', '-c', 'lzw:3'])):
        if v.startswith('sep') and c == 1: continue
        name = f'{base}_{v}'
        source = f'{out}/{base}sep.tif' if v.startswith('sep') else f'{out}/{base}.tif'
        subprocess.run(['tiffcp', *opts, source, f'{out}/{name}.tif'], check=True, capture_output=True)
        case(name, fmt, libtiff_reads(name))
    # ImageMagick's big-endian writer goes through libtiff's
    name = f'{base}_im_be'
    subprocess.run(['/usr/bin/convert', f'{out}/{base}.tif', '-define', 'tiff:endian=msb', '-define', 'quantum:format=floating-point', '-depth', '32',
                    '-define', 'tiff:predictor=3', '-compress', 'zip', f'{out}/{name}.tif'], check=True, capture_output=True)
    assert open(f'{out}/{name}.tif', 'rb').read(2) == b'MM', name
    case(name, fmt, libtiff_reads(name))
    # by hand, in either byte order, pixels and planes, Deflate
    for order in ('<', '>'):
        e = 'le' if order == '<' else 'be'
        name = f'{base}_hand_{e}'
        write_tiff(f'{out}/{name}.tif', [zlib.compress(float_planes(a.reshape(H, -1), order, c))], W, H, [32] * c, 1 if c == 1 else 2,
                   order, 3, 1, 3, 8)
        assert libtiff_reads(name) == a.astype('<f4').tobytes(), name
        case(name, fmt, a.astype('<f4').tobytes())
        if c > 1:
            name = f'{base}_handsep_{e}'
            strips = [zlib.compress(float_planes(a[:, :, k], order, 1)) for k in range(c)]
            write_tiff(f'{out}/{name}.tif', strips, W, H, [32] * c, 2, order, 3, 2, 3, 8)
            assert libtiff_reads(name) == a.astype('<f4').tobytes(), name
            case(name, fmt, a.astype('<f4').tobytes())

# white-is-zero grey with unassociated alpha: only the grey turns over
for bits, fmt in ((8, 'RGu8n'), (16, 'RGu16n')):
    dt = 'u1' if bits == 8 else '<u2'
    a = rng.integers(0, 1 << bits, (H, W, 2), dtype=np.uint64).astype(dt)
    expected = a.copy()
    expected[:, :, 0] = (1 << bits) - 1 - a[:, :, 0]
    base = f'wga{bits}'
    write_tiff(f'{out}/{base}.tif', [a.tobytes()], W, H, [bits] * 2, 0)
    case(base, fmt, expected.tobytes())
    name = f'{base}_hand_planes'
    write_tiff(f'{out}/{name}.tif', [a[:, :, k].tobytes() for k in range(2)], W, H, [bits] * 2, 0, planar=2)
    assert libtiff_reads(name) == a.tobytes(), name
    case(name, fmt, expected.tobytes())
    if bits == 8:
        for v, opts in (('planes', ['-p', 'separate']), ('planes_lzw', ['-p', 'separate', '-c', 'lzw']), ('planes_be', ['-B', '-p', 'separate', '-c', 'zip'])):
            name = f'{base}_{v}'
            subprocess.run(['tiffcp', *opts, f'{out}/{base}.tif', f'{out}/{name}.tif'], check=True, capture_output=True)
            assert libtiff_reads(name) == a.tobytes(), name
            case(name, fmt, expected.tobytes())
# five samples a pixel (colour, alpha and one more extra sample): the first four are kept, also from compressed strips
for bits, fmt in ((8, 'RGBAu8n'), (16, 'RGBAu16n')):
    dt = 'u1' if bits == 8 else '<u2'
    a = rng.integers(0, 1 << bits, (H, W, 5), dtype=np.uint64).astype(dt)
    base = f'x5_{bits}'
    write_tiff(f'{out}/{base}.tif', [a.tobytes()], W, H, [bits] * 5, 2, extra=((338, 3, [2, 0]),))
    case(base, fmt, a[:, :, :4].tobytes())
    for v, opts in (('lzw', ['-c', 'lzw']), ('lzw2', ['-c', 'lzw:2']), ('zip_be', ['-B', '-c', 'zip']), ('packbits', ['-c', 'packbits']),
                    ('tiles', ['-c', 'zip:2', '-t', '-w', '16', '-l', '16'])):
        name = f'{base}_{v}'
        subprocess.run(['tiffcp', *opts, f'{out}/{base}.tif', f'{out}/{name}.tif'], check=True, capture_output=True)
        if v != 'tiles': assert libtiff_reads(name) == a.tobytes(), name
        case(name, fmt, a[:, :, :4].tobytes())
open(f'{out}/manifest.txt', 'w').write('\n'.join(manifest) + '\n')
print('ok')
)PY";

struct Fixture {
	std::string name;
	std::string format;
};

} // namespace

class ImageStreamTIFFSamples : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		dir = new TempDir();
		ASSERT_TRUE(requireTool("tiffcp"));
		ASSERT_TRUE(requireTool("/usr/bin/convert"));
		CommandResult result = runPython(MakeScript, { dir->path() });
		ASSERT_EQ(result.out, "ok\n") << result.err;
		std::istringstream manifest(readFile(dir->file("manifest.txt")));
		Fixture fixture;
		while(manifest >> fixture.name >> fixture.format) fixtures->push_back(fixture);
	}
	static void TearDownTestSuite() {
		delete dir;
		dir = nullptr;
		fixtures->clear();
	}
	// every fixture whose name starts with prefix loads as its raw samples
	static void check(const std::string &prefix, size_t least) {
		size_t count = 0;
		for(const Fixture &f : *fixtures) {
			if(f.name.compare(0, prefix.size(), prefix) != 0) continue;
			SCOPED_TRACE(f.name);
			count++;
			LogCapture log;
			Image image;
			ASSERT_TRUE(image.load(dir->file(f.name + ".tif").c_str())) << log.text;
			EXPECT_EQ(getFormatName(image.getFormat()), f.format);
			EXPECT_EQ(image.getSize(), Size(23, 5, 1));
			EXPECT_TRUE(imageBytes(image) == fileBytes(dir->file(f.name + ".raw")));
			EXPECT_EQ(log.text, "");
		}
		EXPECT_GE(count, least);
	}
	static TempDir *dir;
	static std::vector<Fixture> *fixtures;
};

TempDir *ImageStreamTIFFSamples::dir = nullptr;
std::vector<Fixture> *ImageStreamTIFFSamples::fixtures = new std::vector<Fixture>();

// Float differencing groups the byte planes most significant first in either byte order, as libtiff's decoder reads
// them. libtiff's writer on this little-endian host lays the planes of its big-endian files least significant first,
// so their values come back byte-swapped from its own decoder, as they do here (PIL swaps them back on its own).
TEST_F(ImageStreamTIFFSamples, FloatDifferencingReadsAsLibtiffDecodes) {
	check("f", 26);
}

// White-is-zero turns over the grey only: an alpha stored in its own plane keeps its values, as it does beside the
// grey in each pixel.
TEST_F(ImageStreamTIFFSamples, WhiteIsZeroAlphaIsKeptInPlanes) {
	check("wga", 7);
}

// Pixels of more than four samples keep the first four; a compressed strip or tile decodes whole, every sample of it,
// before they are picked, as an uncompressed one is read.
TEST_F(ImageStreamTIFFSamples, FiveSamplesDecodeWhole) {
	check("x5", 12);
}
