// TIFF reading against outside tools: files that tiffcp and ImageMagick make with every compression, predictor,
// byte order, strip and tile layout load pixel-exact; damaged and unsupported files fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamTIFF.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Writes base files of one uncompressed strip, converts them with tiffcp and ImageMagick, and for each file <name>.tif
// writes <name>.raw with the bytes a loader must give (little-endian samples, every level in order) and a manifest
// line "name format width height levels".
const char *const MakeScript = R"PY(
import struct, subprocess, sys
import numpy as np
out = sys.argv[1]
W, H = 37, 21
rng = np.random.default_rng(11)
manifest = []

def write_tiff(path, data, w, h, bits, photometric, sf=None, extra=()):
    """A little-endian TIFF of one uncompressed strip holding data."""
    n = len(bits)
    tags = {256: (4, [w]), 257: (4, [h]), 258: (3, bits), 259: (3, [1]), 262: (3, [photometric]), 273: (4, [0]),
            277: (3, [n]), 278: (4, [h]), 279: (4, [len(data)]), 284: (3, [1])}
    if sf: tags[339] = (3, [sf] * n)
    for tag, typ, vals in extra: tags[tag] = (typ, vals)
    order = sorted(tags)
    ifd_size = 2 + 12 * len(order) + 4
    blob_at = 8 + ifd_size
    blobs = b''
    entries = b''
    def pack(typ, vals): return b''.join(struct.pack('<H' if typ == 3 else '<I', v) for v in vals)
    sizes = {tag: len(pack(*tags[tag])) for tag in order}
    strip_at = blob_at + sum(s for t, s in sizes.items() if s > 4)
    tags[273] = (4, [strip_at])
    for tag in order:
        typ, vals = tags[tag]
        p = pack(typ, vals)
        if len(p) <= 4:
            entries += struct.pack('<HHI', tag, typ, len(vals)) + p.ljust(4, b'\0')
        else:
            entries += struct.pack('<HHII', tag, typ, len(vals), blob_at + len(blobs))
            blobs += p
    with open(path, 'wb') as f:
        f.write(b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', len(order)) + entries + b'\0\0\0\0' + blobs + data)

def raw_strips(path):
    """The pixel bytes of an uncompressed contiguous TIFF in strips, as libtiff wrote them."""
    d = open(path, 'rb').read()
    e = '<' if d[:2] == b'II' else '>'
    off = struct.unpack(e + 'I', d[4:8])[0]
    n = struct.unpack(e + 'H', d[off:off + 2])[0]
    vals = {}
    for i in range(n):
        tag, typ, cnt, v = struct.unpack(e + 'HHI4s', d[off + 2 + 12 * i: off + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(typ, 1)
        fmt = e + ('H' if typ == 3 else 'I' if typ == 4 else 'B') * cnt
        src = v if size * cnt <= 4 else d[struct.unpack(e + 'I', v)[0]:][:size * cnt]
        vals[tag] = struct.unpack(fmt, src[:size * cnt])
    assert vals[259] == (1,), vals[259]
    return b''.join(d[o:o + c] for o, c in zip(vals[273], vals[279]))

def tiffcp(src, dst, *opts):
    subprocess.run(['tiffcp', *opts, src, dst], check=True, capture_output=True)

def case(name, fmt, expected, w=W, h=H, levels=1):
    open(f'{out}/{name}.raw', 'wb').write(expected)
    manifest.append(f'{name} {fmt} {w} {h} {levels}')

def base(name, arr, photometric, fmt, sf=None, variants=()):
    """arr is (H, W, C) in the sample type; files of each variant hold the same pixels."""
    c = arr.shape[2]
    bits = [arr.dtype.itemsize * 8] * c
    extra = [(338, 3, [2] * (c - 1 if photometric == 1 else c - 3))] if c in (2, 4) else []
    path = f'{out}/{name}.tif'
    write_tiff(path, arr.astype(arr.dtype.newbyteorder('<')).tobytes(), arr.shape[1], arr.shape[0], bits, photometric, sf, extra)
    expected = arr.astype(arr.dtype.newbyteorder('<')).tobytes()
    case(name, fmt, expected)
    for v, opts in variants:
        tiffcp(path, f'{out}/{name}_{v}.tif', *opts)
        case(f'{name}_{v}', fmt, expected)

common = [('lzw', ['-c', 'lzw']), ('packbits', ['-c', 'packbits']), ('zip', ['-c', 'zip']),
          ('tiles', ['-t', '-w', '16', '-l', '16', '-c', 'lzw']), ('be', ['-B', '-c', 'zip']), ('big', ['-8', '-c', 'lzw']),
          ('bigbe', ['-8', '-B', '-c', 'packbits']), ('strips', ['-r', '4', '-c', 'packbits']), ('bigtiles', ['-8', '-t', '-w', '16', '-l', '32'])]
diff = [('lzw2', ['-c', 'lzw:2']), ('zip2be', ['-B', '-c', 'zip:2']), ('tiles2', ['-t', '-w', '32', '-l', '16', '-c', 'lzw:2'])]
sep = [('separate', ['-p', 'separate', '-c', 'lzw']), ('septiles', ['-p', 'separate', '-t', '-w', '16', '-l', '16', '-c', 'zip'])]
# (tiffcp -B with zip:3 lays the byte planes out least significant first on this host, which its own reader
# turns into other values, so big-endian float differencing is checked on data built by hand instead)
flt = [('zip3', ['-c', 'zip:3']), ('lzw3tiles', ['-t', '-w', '16', '-l', '16', '-c', 'lzw:3'])]

def u(bits, c): return rng.integers(0, 1 << bits, size=(H, W, c), dtype=np.uint64).astype(f'u{bits // 8}')
base('g8', u(8, 1), 1, 'Ru8n', None, common + diff)
base('ga8', u(8, 2), 1, 'RGu8n', None, common + diff + sep)
base('rgb8', u(8, 3), 2, 'RGBu8n', None, common + diff + sep)
base('rgba8', u(8, 4), 2, 'RGBAu8n', None, common + diff + sep)
base('g16', u(16, 1), 1, 'Ru16n', None, common + diff)
base('rgb16', u(16, 3), 2, 'RGBu16n', None, common + diff)
base('rgba16', u(16, 4), 2, 'RGBAu16n', None, common + diff)
base('gi8', u(8, 1).astype('i1'), 1, 'Ri8n', 2, common)
base('gi16', u(16, 1).astype('i2'), 1, 'Ri16n', 2, common + diff)
base('g32', u(32, 1), 1, 'Ru32', 1, common)
base('rgbi32', u(32, 3).astype('i4'), 2, 'RGBi32', 2, common)
f = rng.standard_normal((H, W, 1)).astype('f4')
base('gf32', f, 1, 'Rf32', 3, common + flt)
base('rgbaf32', rng.standard_normal((H, W, 4)).astype('f4'), 2, 'RGBAf32', 3, common + flt[:1])
base('gf16', rng.standard_normal((H, W, 1)).astype('f2'), 1, 'Rf16', 3, common + diff[:1])

# packed depths: 1-bit either way round, 4-bit grey, palettes
def packed(name, rows, bits, photometric, fmt, expected, extra=(), variants=()):
    path = f'{out}/{name}.tif'
    write_tiff(path, b''.join(rows), W, H, [bits], photometric, None, extra)
    case(name, fmt, expected)
    for v, opts in variants:
        tiffcp(path, f'{out}/{name}_{v}.tif', *opts)
        case(f'{name}_{v}', fmt, expected)
bi = rng.integers(0, 2, size=(H, W), dtype=np.uint8)
rows = [np.packbits(r).tobytes() for r in bi]
packed('bw1', rows, 1, 1, 'Ru8n', (bi * 255).astype('u1').tobytes(), variants=common[:3])
packed('wb1', rows, 1, 0, 'Ru8n', ((1 - bi) * 255).astype('u1').tobytes(), variants=common[:3])
nib = rng.integers(0, 16, size=(H, W), dtype=np.uint8)
def nibbles(a): return [bytes(((r[i] << 4) | (r[i + 1] if i + 1 < len(r) else 0)) for i in range(0, len(r), 2)) for r in a]
packed('g4', nibbles(nib), 4, 1, 'Ru8n', (nib * 17).astype('u1').tobytes(), variants=common[:3])
pal = rng.integers(0, 256, size=(3, 16), dtype=np.uint16)
packed('pal4', nibbles(nib), 4, 3, 'RGBu8n', np.stack([pal[k][nib] for k in range(3)], axis=2).astype('u1').tobytes(),
       extra=[(320, 3, pal.flatten().tolist())], variants=common[:3])
idx = rng.integers(0, 256, size=(H, W), dtype=np.uint8)
pal16 = rng.integers(0, 65536, size=(3, 256), dtype=np.uint16)
packed('pal8', [r.tobytes() for r in idx], 8, 3, 'RGBu16n', np.stack([pal16[k][idx] for k in range(3)], axis=2).astype('<u2').tobytes(),
       extra=[(320, 3, pal16.flatten().tolist())], variants=common[:4])

# packed samples of several channels follow one another within a pixel, rows padded to whole bytes; an even width
# (a multiple of 8 for one bit) gives rows as long as those of one channel stored alone
def packed_rows(a, bits):
    return [np.packbits(np.unpackbits(r.reshape(-1, 1), axis=1)[:, 8 - bits:].reshape(-1)).tobytes() for r in a]
for w in (37, 40):
    for name, c, bits, photometric, fmt, extra in (('rgb4', 3, 4, 2, 'RGBu8n', []), ('ga4', 2, 4, 1, 'RGu8n', [(338, 3, [2])]),
                                                    ('rgba4', 4, 4, 2, 'RGBAu8n', [(338, 3, [2])]), ('rgb1', 3, 1, 2, 'RGBu8n', [])):
        a = rng.integers(0, 1 << bits, size=(H, w, c), dtype=np.uint8)
        n = f'{name}_{w}'
        write_tiff(f'{out}/{n}.tif', b''.join(packed_rows(a, bits)), w, H, [bits] * c, photometric, None, extra)
        expected = (a * (255 // ((1 << bits) - 1))).astype('u1').tobytes()
        case(n, fmt, expected, w=w)
        for v, opts in common[:3]:
            tiffcp(f'{out}/{n}.tif', f'{out}/{n}_{v}.tif', *opts)
            case(f'{n}_{v}', fmt, expected, w=w)
        # and as ImageMagick writes them, with the pixels it reads back (its 4-bit alpha comes back requantised)
        subprocess.run(['/usr/bin/convert', f'{out}/{n}.tif', '-compress', 'zip', f'{out}/{n}_im.tif'], check=True, capture_output=True)
        mode = {2: 'graya', 3: 'rgb', 4: 'rgba'}[c]
        read = subprocess.run(['/usr/bin/convert', f'{out}/{n}_im.tif', '-depth', '8', f'{mode}:-'], check=True, capture_output=True).stdout
        assert len(read) == H * w * c
        case(f'{n}_im', fmt, read, w=w)

# JPEG: libtiff's own decoding of the same file is the reference
for name, src, opts in (('rgb8_jpeg', 'rgb8', ['-c', 'jpeg:r:90']), ('g8_jpeg', 'g8', ['-c', 'jpeg']),
                        ('rgb8_jpegtiles', 'rgb8', ['-t', '-w', '16', '-l', '16', '-c', 'jpeg:r']), ('g8_jpegbe', 'g8', ['-B', '-r', '8', '-c', 'jpeg'])):
    tiffcp(f'{out}/{src}.tif', f'{out}/{name}.tif', *opts)
    tiffcp(f'{out}/{name}.tif', f'{out}/{name}_plain.tif', '-c', 'none', '-s')
    fmt = 'RGBu8n' if src == 'rgb8' else 'Ru8n'
    case(name, fmt, raw_strips(f'{out}/{name}_plain.tif')[:W * H * (3 if src == 'rgb8' else 1)])

# ImageMagick's writer
for name, src, fmt, opts in (('rgb8_im_lzw', 'rgb8', 'RGBu8n', ['-compress', 'lzw']), ('rgb8_im_zip', 'rgb8', 'RGBu8n', ['-compress', 'zip']),
                             ('rgb8_im_rle', 'rgb8', 'RGBu8n', ['-compress', 'rle']), ('g16_im_zip', 'g16', 'Ru16n', ['-compress', 'zip']),
                             ('g8_im_msb', 'g8', 'Ru8n', ['-endian', 'MSB', '-compress', 'lzw'])):
    subprocess.run(['/usr/bin/convert', f'{out}/{src}.tif', *opts, f'{out}/{name}.tif'], check=True, capture_output=True)
    case(name, fmt, open(f'{out}/{src}.raw', 'rb').read())

# a mip chain of pages, and pages of unrelated sizes
chain = []
w, h = W, H
while True:
    a = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
    chain.append(a)
    write_tiff(f'{out}/level{len(chain)}.tif', a.tobytes(), w, h, [8, 8, 8], 2)
    if w == 1 and h == 1: break
    w, h = max(1, w // 2), max(1, h // 2)
subprocess.run(['tiffcp', '-c', 'zip:2', *[f'{out}/level{i + 1}.tif' for i in range(len(chain))], f'{out}/chain.tif'], check=True)
case('chain', 'RGBu8n', b''.join(a.tobytes() for a in chain), levels=len(chain))
subprocess.run(['tiffcp', '-c', 'lzw', f'{out}/rgb8.tif', f'{out}/level3.tif', f'{out}/pages.tif'], check=True)
case('pages', 'RGBu8n', open(f'{out}/rgb8.raw', 'rb').read())
open(f'{out}/manifest.txt', 'w').write('\n'.join(manifest) + '\n')
print('ok')
)PY";

struct Fixture {
	std::string name;
	std::string format;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t levels = 0;
};

// Copies getDataSize(1) bytes from the start of the image data, the span compared with a .raw file
// that holds every level one after another, so for the mip chain fixture it must cover all levels.
std::vector<uint8_t> image_bytes(const Image &image) {
	const uint8_t *data = image.getData();
	return std::vector<uint8_t>(data, data + image.getDataSize(1));
}

// Turns a whole file into the same vector type as image_bytes, so the two compare with a plain ==.
std::vector<uint8_t> file_bytes(const std::string &path) {
	std::string data = readFile(path);
	return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

// The script runs once for the whole suite, not once per test, since it makes hundreds of files
// through tiffcp and ImageMagick; every test here reads the same directory and manifest.
class ImageStreamTIFFFiles : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		// The directory is made before the tool checks, so the script always has somewhere to
		// write and TearDownTestSuite has something to delete.
		dir = new TempDir();
		ASSERT_TRUE(requireTool("tiffcp"));
		ASSERT_TRUE(requireTool("/usr/bin/convert"));
		// The script gets the directory as its only argument and prints "ok" only after the
		// manifest is written, so any earlier failure shows its stderr here.
		CommandResult result = runPython(MakeScript, { dir->path() });
		ASSERT_EQ(result.out, "ok\n") << result.err;
		std::istringstream manifest(readFile(dir->file("manifest.txt")));
		// One Fixture is reused for every line and copied on each push_back. The loop stops at the
		// first line that does not yield all five fields, which is the end of the file, because
		// names hold no spaces.
		Fixture fixture;
		while(manifest >> fixture.name >> fixture.format >> fixture.width >> fixture.height >> fixture.levels) fixtures->push_back(fixture);
	}
	static void TearDownTestSuite() {
		// The pointer is reset and the fixture list emptied rather than deleted, so the static
		// vector made at start-up stays valid for a later setup.
		delete dir;
		dir = nullptr;
		fixtures->clear();
	}
	// Maps a manifest name to its .tif path in the suite's directory, the same directory in which
	// the matching .raw file lies.
	static std::string file(const std::string &name) { return dir->file(name + ".tif"); }
	static TempDir *dir;
	static std::vector<Fixture> *fixtures;
};

TempDir *ImageStreamTIFFFiles::dir = nullptr;
// Allocated during static initialisation, before SetUpTestSuite runs, so the setup can push into
// it straight away.
std::vector<Fixture> *ImageStreamTIFFFiles::fixtures = new std::vector<Fixture>();

TEST_F(ImageStreamTIFFFiles, OutsideFilesLoadPixelExact) {
	// A lower bound on the manifest. If the script wrote only a few cases, the loop below would
	// pass over almost nothing, so a shortened manifest fails here instead.
	ASSERT_GE(fixtures->size(), 200u);
	for(const Fixture &f : *fixtures) {
		// One test walks every fixture, so the trace puts the file's name on each failure.
		SCOPED_TRACE(f.name);
		// Collects whatever the loader logs during both load() and info() below, so the log checks
		// at the end cover both calls.
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(file(f.name).c_str())) << log.text;
		EXPECT_EQ(image.getType(), Image::Type2D);
		// Formats are compared by their names, the same strings the script wrote into the
		// manifest, for example "RGBu8n".
		EXPECT_EQ(getFormatName(image.getFormat()), f.format);
		EXPECT_EQ(image.getSize(), Size(f.width, f.height, 1));
		// One level for every fixture but "chain", whose pages halve down to 1x1 and load as
		// mipmaps.
		EXPECT_EQ(image.getMipmaps(), f.levels);
		EXPECT_TRUE(image_bytes(image) == file_bytes(dir->file(f.name + ".raw")));
		Image header;
		// info() reads only the header. It must give the same description as the full load but
		// hold no pixel data.
		ASSERT_TRUE(header.info(file(f.name).c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		// "pages" joins two pages of unrelated sizes. The expected log holds the array message
		// twice while the file still loads as its first page. Every other fixture must log nothing
		// at all.
		if(f.name == "pages") EXPECT_EQ(log.text, "ImageStreamTIFF::create(): can't create array\nImageStreamTIFF::create(): can't create array\n");
		else EXPECT_EQ(log.text, "");
	}
}

// Each base file is loaded once as the reference, and each variant must compare equal to it pixel
// for pixel.
TEST_F(ImageStreamTIFFFiles, ByteOrdersAndLayoutsAgree) {
	// the same samples stored either way round, in strips, tiles and planes, with and without differencing
	for(const char *name : { "g16", "rgb8", "gf32" }) {
		Image reference;
		ASSERT_TRUE(reference.load(file(name).c_str()));
		// The script does not make every variant for every base: g16 and rgb8 have no _zip3, and
		// gf32 has no _zip2be or _lzw2. Those paths read back empty and are skipped.
		for(const char *variant : { "_be", "_bigbe", "_tiles", "_strips", "_zip2be", "_zip3", "_lzw2" }) {
			std::string path = file(std::string(name) + variant);
			if(readFile(path).empty()) continue;
			SCOPED_TRACE(path);
			Image image;
			ASSERT_TRUE(image.load(path.c_str()));
			// compare() gives 0 only when the images match.
			EXPECT_EQ(image.compare(reference), 0);
		}
	}
	// a nameless stream is found by its magic, whichever of the four it has
	for(const char *name : { "rgb8", "rgb8_be", "rgb8_big", "rgb8_bigbe" }) {
		SCOPED_TRACE(name);
		std::string bytes = readFile(file(name));
		// The blob has no name, so nothing but the leading bytes can choose the TIFF reader. The
		// four files cover both byte orders ("_be") in classic TIFF and in BigTIFF ("_big").
		Blob blob((const unsigned char*)bytes.data(), bytes.size());
		Image image;
		EXPECT_TRUE(image.load(blob));
		EXPECT_EQ(image.getFormat(), FormatRGBu8n);
	}
}

TEST_F(ImageStreamTIFFFiles, MetaTextCarriesOrientation) {
	Image image;
	// tiffcp's JPEG copy carries an orientation value of 1, which the loader turns into this XML
	// text.
	ASSERT_TRUE(image.load(file("rgb8_jpeg").c_str()));
	EXPECT_EQ(std::string(image.getMetaInfo().get()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<orientation>1</orientation>\n</meta>\n");
	// the base files carry no orientation tag and so no text
	ASSERT_TRUE(image.load(file("rgb8").c_str()));
	// Loading again into the same Image replaces the earlier meta text, so an empty result shows
	// that the base file gave none.
	EXPECT_TRUE(image.getMetaInfo().empty());
}

// libtiff's files with the bits of each byte stored least significant first (FillOrder 2) are refused rather than
// loaded as other pixels.
TEST_F(ImageStreamTIFFFiles, ReversedFillOrderIsRefused) {
	// A 1-bit file and an 8-bit LZW file, so the refusal is checked for both packed and compressed
	// data.
	for(const char *name : { "bw1", "rgb8_lzw" }) {
		SCOPED_TRACE(name);
		std::string path = dir->file(std::string(name) + "_lsb.tif");
		// tiffcp's lsb2msb option rewrites the file with its bits stored least significant first.
		ASSERT_EQ(run({ "tiffcp", "-f", "lsb2msb", file(name), path }).status, 0);
		LogCapture log;
		Image image;
		// Both the header read and the full load must fail. The message is searched for anywhere
		// in the log, so other lines may come with it.
		EXPECT_FALSE(image.info(path.c_str()));
		EXPECT_FALSE(image.load(path.c_str()));
		EXPECT_NE(log.text.find("ImageStreamTIFF::create(): unsupported fill order 2\n"), std::string::npos) << log.text;
	}
}

// A compressed file that claims more rows than its strips hold loads with those rows black, never with what the
// memory held before: a freed block full of 0xAB is likely to be handed back for the image.
TEST(ImageStreamTIFF, RowsNoStripCoversAreBlack) {
	TempDir dir;
	// PIL writes a 17x13 RGB image in three compressions, with sample values from 1 to 255. The
	// script then changes only the ImageLength entry (tag 257) to 225 rows, in whichever of short
	// or long the entry uses, so the strips still hold just 13 rows.
	CommandResult result = runPython(
		"import struct, sys, numpy\n"
		"from PIL import Image\n"
		"a = numpy.random.default_rng(3).integers(1, 256, (13, 17, 3), dtype=numpy.uint8)\n"
		"for name, compression in (('lzw', 'tiff_lzw'), ('deflate', 'tiff_adobe_deflate'), ('packbits', 'packbits')):\n"
		"    path = sys.argv[1] + '/' + name + '.tif'\n"
		"    Image.fromarray(a).save(path, compression=compression)\n"
		"    data = bytearray(open(path, 'rb').read())\n"
		"    assert data[:2] == b'II'\n"
		"    ifd = struct.unpack_from('<I', data, 4)[0]\n"
		"    for i in range(struct.unpack_from('<H', data, ifd)[0]):\n"
		"        at = ifd + 2 + 12 * i\n"
		"        tag, kind = struct.unpack_from('<HH', data, at)\n"
		"        if tag == 257:\n"
		"            struct.pack_into('<H' if kind == 3 else '<I', data, at + 8, 225)\n"
		"    open(path, 'wb').write(bytes(data))\n"
		"print('ok')\n",
		{ dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	for(const char *name : { "lzw", "deflate", "packbits" }) {
		SCOPED_TRACE(name);
		{
			// A block the size of the loaded image (17 * 225 * 3 = 11475 bytes) is filled with
			// 0xab and freed at the closing brace, just before the load. Reading its last byte
			// makes the buffer used before it goes.
			std::vector<uint8_t> dirty(17 * 225 * 3, 0xab);
			ASSERT_EQ(dirty[dirty.size() - 1], 0xab);
		}
		LogCapture log;
		Image image;
		// Refusing the file is allowed too. Only a file that does load must have black rows past
		// its data.
		if(!image.load(dir.file(std::string(name) + ".tif").c_str())) continue;
		ASSERT_EQ(image.getHeight(), 225u);
		const uint8_t *data = image.getData();
		// The strips cover 17 * 13 * 3 = 663 bytes. Every byte from there to 11475 must be zero.
		// Counting the bad bytes gives one failure with a total, not thousands.
		size_t stored = 17 * 13 * 3;
		size_t nonzero = 0;
		for(size_t i = stored; i < 17 * 225 * 3; i++) nonzero += (data[i] != 0);
		EXPECT_EQ(nonzero, 0u);
	}
}

// One BitsPerSample value stands for every sample, as PIL and libtiff read it: RGB and grey with unassociated
// alpha load with all their channels; a count that is neither one nor SamplesPerPixel is refused.
TEST(ImageStreamTIFF, OneBitsPerSampleValueServesEverySample) {
	TempDir dir;
	// write_tiff puts entries with more than two values behind an offset and the rest inline. The
	// script writes rgb8, ga8 (with unassociated alpha) and rgb16 with a single BitsPerSample
	// value, and rgb8_two with two values for three samples. PIL's decode of the 8-bit files is
	// the reference, and libtiff's uncompressed rewrite of rgb16 is the reference for that file.
	CommandResult result = runPython(R"PY(
import struct, subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
W, H = 19, 11
rng = np.random.default_rng(27)

def write_tiff(path, data, bits, samples, photometric, extra=()):
    tags = {256: [W], 257: [H], 258: bits, 259: [1], 262: [photometric], 273: [0], 277: [samples], 278: [H], 279: [len(data)]}
    for tag, vals in extra: tags[tag] = vals
    order = sorted(tags)
    blob_at = 8 + 2 + 12 * len(order) + 4
    blobs = b''.join(struct.pack('<%dH' % len(tags[t]), *tags[t]) for t in order if len(tags[t]) > 2)
    tags[273] = [blob_at + len(blobs)]
    entries, at = b'', blob_at
    for tag in order:
        vals = tags[tag]
        kind = 4 if tag in (256, 257, 273, 278, 279) else 3
        if len(vals) > 2:
            entries += struct.pack('<HHII', tag, 3, len(vals), at)
            at += 2 * len(vals)
        else:
            entries += struct.pack('<HHI', tag, kind, len(vals)) + b''.join(struct.pack('<I' if kind == 4 else '<H', v) for v in vals).ljust(4, b'\0')
    open(path, 'wb').write(b'II*\0' + struct.pack('<IH', 8, len(order)) + entries + b'\0\0\0\0' + blobs + data)

rgb = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
ga = rng.integers(0, 256, (H, W, 2), dtype=np.uint8)
rgb16 = rng.integers(0, 65536, (H, W, 3), dtype=np.uint16).astype('<u2')
write_tiff(f'{out}/rgb8.tif', rgb.tobytes(), [8], 3, 2)
write_tiff(f'{out}/ga8.tif', ga.tobytes(), [8], 2, 1, [(338, [2])])
write_tiff(f'{out}/rgb16.tif', rgb16.tobytes(), [16], 3, 2)
write_tiff(f'{out}/rgb8_two.tif', rgb.tobytes(), [8, 8], 3, 2)
# PIL's pixels of the 8-bit files; libtiff's rewrite of the 16-bit one with a value for each sample
for name, mode in (('rgb8', 'RGB'), ('ga8', 'LA')):
    image = Image.open(f'{out}/{name}.tif')
    assert image.mode == mode, image.mode
    open(f'{out}/{name}.raw', 'wb').write(np.asarray(image).tobytes())
subprocess.run(['tiffcp', '-c', 'none', f'{out}/rgb16.tif', f'{out}/rgb16_full.tif'], check=True, capture_output=True)
print('ok')
)PY", { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	struct Case {
		const char *name;
		Format format;
	};
	// The three-sample file must load as RGB and the grey-plus-alpha file as two channels, both
	// matching PIL's bytes.
	for(const Case &c : { Case { "rgb8", FormatRGBu8n }, Case { "ga8", FormatRGu8n } }) {
		SCOPED_TRACE(c.name);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(dir.file(std::string(c.name) + ".tif").c_str())) << log.text;
		EXPECT_EQ(image.getFormat(), c.format);
		EXPECT_EQ(image.getSize(), Size(19, 11, 1));
		EXPECT_TRUE(image_bytes(image) == file_bytes(dir.file(std::string(c.name) + ".raw")));
		EXPECT_EQ(log.text, "");
	}
	Image image, full;
	// The 16-bit file is checked against libtiff's rewrite, which lists one bits value for each
	// sample, so the single value must be read as 16 for all three channels.
	ASSERT_TRUE(image.load(dir.file("rgb16.tif").c_str()));
	ASSERT_TRUE(full.load(dir.file("rgb16_full.tif").c_str()));
	EXPECT_EQ(image.getFormat(), FormatRGBu16n);
	EXPECT_EQ(image.compare(full), 0);
	LogCapture log;
	// The header read alone must refuse a count of two for three samples, so the check happens
	// before any pixel data is read.
	EXPECT_FALSE(image.info(dir.file("rgb8_two.tif").c_str()));
	EXPECT_NE(log.text.find("ImageStreamTIFF::create(): invalid bits per sample count 2 for 3 samples\n"), std::string::npos) << log.text;
}
