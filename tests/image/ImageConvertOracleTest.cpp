// Numeric format conversions checked element by element against a float32 model in numpy.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace Velk;

namespace {

// The model: every operation in float32, rounded on its own; powf from the C library, as numpy's own power
// is vectorised and differs from it in the last bit.
const char *const model_script = R"PY(
import sys, ctypes, numpy as np
np.seterr(all='ignore')
f32 = np.float32
libm = ctypes.CDLL('libm.so.6')
libm.powf.restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
def powf(x, e):
    return np.array([libm.powf(float(v), float(e)) for v in x], dtype=f32)
def fb(b):
    return np.array([b], dtype=np.uint32).view(f32)[0]
UNIT = {8: fb(0x3B808081), 16: fb(0x37800080), 32: fb(0x2F800000)}
SLOPE = {8: fb(0x3B739B0B), 16: fb(0x3772A862), 32: fb(0x2F72A76F)}
LINEAR = {8: fb(0x399F22B4), 16: fb(0x359E8430), 32: fb(0x2D9E8391)}
SCALE = {8: f32(255), 16: f32(65535), 32: f32(4294967296)}
UTYPE = {8: np.uint8, 16: np.uint16, 32: np.uint32}
def decode(x, w):
    xf = x.astype(f32)
    return np.where(xf * UNIT[w] >= fb(0x3D25AED5), powf(xf * SLOPE[w] + fb(0x3D55891A), fb(0x4019999A)), xf * LINEAR[w])
def encode(f):
    return np.where(f >= fb(0x3B4D2E1C), powf(f, fb(0x3ED55555)) * fb(0x3F870A3D) + fb(0xBD6147AE), f * fb(0x414EB852))
def approx_pow(x, e):
    x = np.where(x < fb(0x24E69595), fb(0x24E69595), x).astype(f32)
    i = (x.view(np.uint32).astype(np.int64) - 0x3F79E59D).astype(np.int32)
    j = np.trunc(i.astype(f32) * e).astype(np.int64)
    return ((j + 0x3F79E59D) & 0xFFFFFFFF).astype(np.uint32).view(f32)
def parse(d):
    comps, rest = d.split(':')
    return dict(comps=int(comps), kind=rest[0], width=int(rest[1:3].rstrip('nsx')), norm='n' in rest[1:] or 's' in rest[1:], srgb='s' in rest[1:])
def colour(n, comps):
    return (np.arange(n) % comps) < 3
def model(src, dst, flags, data):
    if src['kind'] == 'f':
        x = np.frombuffer(data, dtype=np.float16 if src['width'] == 16 else f32).astype(f32)
    else:
        x = np.frombuffer(data, dtype=UTYPE[src['width']])
    c = colour(len(x), src['comps'])
    if src['kind'] == 'u' and dst['kind'] == 'u':
        if not (src['srgb'] or dst['srgb']):
            raise Exception('only the transfer route is modelled')
        f = x.astype(f32) * UNIT[src['width']]
        if src['srgb']: f = np.where(c, decode(x, src['width']), f)
        if dst['srgb']: f = np.where(c, encode(f), f)
        r = f * SCALE[dst['width']]
        top = 4294967295 if dst['width'] == 32 else int(SCALE[dst['width']])
        r = np.trunc(np.clip(r.astype(np.float64), 0, top))
        return r.astype(np.uint64).astype(UTYPE[dst['width']]).tobytes()
    if src['kind'] == 'u':
        norm = src['norm']
        if src['srgb'] or (flags & 0x100 and norm):
            v = np.where(c, decode(x, src['width']), x.astype(f32) * UNIT[src['width']])
        elif not norm:
            v = x.astype(f32)
        elif not flags & 0x80:
            v = x.astype(f32) * UNIT[src['width']]
        else:
            f = x.astype(f32) * UNIT[src['width']]
            v = np.where(c, approx_pow(f, fb(0x400CCCCD)), f)
        return v.astype(f32).tobytes()
    s, b = SCALE[dst['width']], f32(0)
    if flags & 0x40:
        mn, mx = min(f32(0), np.nanmin(x)), max(f32(0), np.nanmax(x))
        if mn < mx:
            s, b = f32(s / f32(mx - mn)), f32(-mn)
    norm = dst['norm']
    if dst['srgb'] or (flags & 0x100 and norm):
        t = (np.where(c, encode(x), x) + b) * s + f32(0.5)
    elif not norm:
        t = x + (b + f32(0.5))
    elif not flags & 0x80:
        t = (x + b) * s + f32(0.5)
    else:
        t = (np.where(c, approx_pow(x, fb(0x3EE8BA2E)), x) + b) * s + f32(0.5)
    t = np.trunc(t.astype(f32).astype(np.float64))
    if dst['width'] == 32:
        bad = ~np.isfinite(t) | (np.abs(t) >= 2.0 ** 63)
        return (np.where(bad, 0, t).astype(np.int64) & 0xFFFFFFFF).astype(np.uint32).tobytes()
    top = float(SCALE[dst['width']])
    t = np.where(np.isnan(t), 0, np.clip(t, 0, top))
    return t.astype(UTYPE[dst['width']]).tobytes()
folder = sys.argv[1]
for line in open(folder + '/cases'):
    name, src, dst, flags = line.split()
    out = model(parse(src), parse(dst), int(flags), open(folder + '/' + name + '.in', 'rb').read())
    open(folder + '/' + name + '.out', 'wb').write(out)
)PY";

// One conversion checked two ways: the script reads `name.in`, writes `name.out`, and `toFormat`
// must give the same bytes. The flags are written to the case list as a decimal number, so the
// model tests the same bits that `Image` receives.
struct Case {
	std::string name;
	Format src;
	Format dst;
	Image::Flags flags;
	// Raw source elements as they sit in the image. They must fill whole pixels, because
	// `makeImage` sizes the image by whole pixels.
	std::string bytes;	// source elements
};

// "components:kind width [n|s]" as the model reads it
std::string describe(Format format) {
	// Builds the "components:kind width suffix" text that the script's `parse` splits at the
	// colon. For example, RGBAu8ns gives "4:u08s" and Rf16 gives "1:f16". Any format that is
	// neither 8 nor 16 bits is described as 32.
	std::string ret = std::to_string(getFormatComponents(format)) + ":";
	ret += isFloatFormat(format) ? "f" : "u";
	ret += is8BitFormat(format) ? "08" : is16BitFormat(format) ? "16" : "32";
	// sRGB is tested first, so an sRGB format carries only "s". The script counts "s" as both
	// normalised and sRGB.
	if(isSRGBFormat(format)) ret += "s";
	else if(isNormFormat(format)) ret += "n";
	return ret;
}

// Copies the vector's elements into a string in memory order. These are the exact bytes written to
// the `.in` file and placed in the image.
template <class T> std::string toBytes(const std::vector<T> &values) {
	return std::string((const char*)values.data(), values.size() * sizeof(T));
}

// A one-row 2D image holding the bytes.
Image makeImage(Format format, const std::string &bytes) {
	Image image;
	// The width is the whole number of pixels in the bytes. This is why `floatSweep`, `finiteOnly`
	// and the 16-bit list pad their lengths to a multiple of four.
	uint32_t pixels = (uint32_t)(bytes.size() / getFormatPixelSize(format));
	image.create2D(format, pixels, 1u);
	memcpy(image.getData(), bytes.data(), bytes.size());
	return image;
}

std::string imageBytes(const Image &image) {
	// Copies the image's data into a string so it can be compared byte for byte with the model's
	// `.out` file.
	return std::string((const char*)image.getData(), image.getDataSize(1));
}

// Converts every case and compares the result with the model's bytes, naming the first differing element.
void checkCases(const std::vector<Case> &cases) {
	// The directory holds every `.in` file and the `cases` list. The script receives its path as
	// `argv[1]` and writes each `.out` file beside the input.
	VelkTest::TempDir dir;
	std::string list;
	for(const Case &c : cases) {
		ASSERT_TRUE(VelkTest::writeFile(dir.file(c.name + ".in"), c.bytes));
		// One line per case with four fields separated by spaces, matching the script's
		// `line.split()` into name, source, destination and flags.
		list += c.name + " " + describe(c.src) + " " + describe(c.dst) + " " + std::to_string(c.flags) + "\n";
	}
	ASSERT_TRUE(VelkTest::writeFile(dir.file("cases"), list));
	// The script runs once for all cases. A nonzero status stops the test before any comparison is
	// made.
	VelkTest::CommandResult result = VelkTest::runPython(model_script, { dir.path() });
	ASSERT_EQ(result.status, 0);
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image src = makeImage(c.src, c.bytes);
		// The same flags go to the conversion as went to the model. A case disagrees whenever the
		// two read a flag bit differently.
		Image dst = src.toFormat(c.dst, c.flags);
		ASSERT_TRUE(dst.hasData());
		ASSERT_EQ(dst.getFormat(), c.dst);
		std::string expected = VelkTest::readFile(dir.file(c.name + ".out"));
		std::string got = imageBytes(dst);
		ASSERT_EQ(got.size(), expected.size());
		// Destination element width in bytes, used to step through both byte strings one element
		// at a time.
		size_t element = is8BitFormat(c.dst) ? 1 : is16BitFormat(c.dst) ? 2 : 4;
		for(size_t i = 0; i < got.size(); i += element) {
			if(memcmp(got.data() + i, expected.data() + i, element) != 0) {
				uint32_t g = 0, e = 0, s = 0;
				// Source bytes per destination element, assuming every case keeps its element
				// count. For example, f16 to u8n gives 2, since each 2-byte half becomes one byte.
				size_t src_element = c.bytes.size() / (got.size() / element);
				memcpy(&g, got.data() + i, element);
				memcpy(&e, expected.data() + i, element);
				// At most four source bytes are shown, which is all that `s` holds.
				memcpy(&s, c.bytes.data() + i / element * src_element, src_element < 4 ? src_element : 4);
				ADD_FAILURE() << "element " << i / element << " source bits 0x" << std::hex << s << ": got 0x" << g << ", model 0x" << e;
				// Only the first differing element of a case is reported, so a wholesale mismatch
				// prints one line instead of thousands.
				break;
			}
		}
	}
}

// Every value of `T` from zero to its maximum; uint8_t gives 256 values. `T` must be narrower than
// 32 bits, otherwise `i <= max` never fails.
template <class T> std::vector<T> allValues() {
	std::vector<T> ret;
	for(uint32_t i = 0; i <= std::numeric_limits<T>::max(); i++) ret.push_back((T)i);
	return ret;
}

// Every byte value in every channel of a four-channel pixel.
std::vector<uint8_t> allPixels8() {
	std::vector<uint8_t> ret;
	// Each channel is offset by 64 per channel, so every channel meets all 256 values but in
	// different pixels. Pixel 200, for example, holds 200, 8, 72 and 136, the later ones wrapping
	// at 256.
	for(uint32_t i = 0; i < 256; i++) for(uint32_t c = 0; c < 4; c++) ret.push_back((uint8_t)(i + c * 64));
	return ret;
}

// Values around the rounding steps of a scale, the unit range and beyond, and the special values.
std::vector<float> floatSweep(float scale, uint32_t steps) {
	// For each step `i`, the midpoint `(i + 0.5) / scale` and its two float neighbours probe the
	// rounding, and `i / scale` gives the exact value. With scale 255 and i = 0, the midpoint is
	// 0.5/255, about 0.00196.
	std::vector<float> ret;
	for(uint32_t i = 0; i <= steps; i++) {
		float v = ((float)i + 0.5f) / scale;
		ret.push_back(v);
		ret.push_back(std::nextafter(v, 0.0f));
		ret.push_back(std::nextafter(v, 2.0f));
		ret.push_back((float)i / scale);
	}
	// A fixed seed makes the random part repeat from run to run. The range from -0.5 to 1.5
	// reaches past both ends of the unit range, so clamping is exercised.
	std::mt19937 random(7);
	std::uniform_real_distribution<float> range(-0.5f, 1.5f);
	for(uint32_t i = 0; i < 2000; i++) ret.push_back(range(random));
	// Zeros of both signs, values past the unit range and at the sRGB knee, huge values, NaN, both
	// infinities and the smallest denormal.
	const float specials[] = { 0.0f, -0.0f, -0.25f, 1.5f, 0.5f, 1.0f, 1e-8f, 0.0031308f, 3.4f, 3.5f, 300.0f, -3.7f, 1e10f, -1e10f, 1e30f,
		std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
		std::numeric_limits<float>::denorm_min() };
	ret.insert(ret.end(), std::begin(specials), std::end(specials));
	// whole pixels for the four-channel cases
	while(ret.size() % 4) ret.push_back(0.25f);
	return ret;
}

// Stretching to the range found is only meaningful without infinities and NaN.
std::vector<float> finiteOnly(std::vector<float> values) {
	// The stretch flag takes its range from the minimum and maximum of the data. An infinity would
	// make that range useless, so non-finite values are dropped and the length is padded back to
	// whole pixels.
	std::erase_if(values, [](float v) { return !std::isfinite(v); });
	while(values.size() % 4) values.push_back(0.75f);
	return values;
}

std::vector<float> floatElements(const Image &image) {
	// Reads the data as 4-byte floats, so it only suits f32 images.
	std::vector<float> ret(image.getDataSize(1) / 4);
	memcpy(ret.data(), image.getData(), ret.size() * 4);
	return ret;
}

} // namespace

// The program's own road: unit-range values to and from 8 and 16 bits, every integer value of both.
TEST(ImageConvertOracle, NormalisedToFloatAndBack) {
	// Every 8-bit and 16-bit value, converted to float once here. The results feed both the
	// round-trip check and the model's float-to-integer cases.
	std::vector<uint8_t> u8 = allValues<uint8_t>();
	std::vector<uint16_t> u16 = allValues<uint16_t>();
	Image f8 = makeImage(FormatRu8n, toBytes(u8)).toFormat(FormatRf32);
	Image f16 = makeImage(FormatRu16n, toBytes(u16)).toFormat(FormatRf32);
	ASSERT_TRUE(f8.hasData() && f16.hasData());
	// every value comes back unchanged
	EXPECT_EQ(imageBytes(f8.toFormat(FormatRu8n)), toBytes(u8));
	EXPECT_EQ(imageBytes(f16.toFormat(FormatRu16n)), toBytes(u16));

	// The floats the program itself produced, followed by the sweep, so the f32-to-integer cases
	// cover both the exact steps and the neighbours of each rounding boundary.
	std::vector<float> back8 = floatElements(f8), back16 = floatElements(f16);
	std::vector<float> sweep8 = floatSweep(255.0f, 255), sweep16 = floatSweep(65535.0f, 65535);
	back8.insert(back8.end(), sweep8.begin(), sweep8.end());
	back16.insert(back16.end(), sweep16.begin(), sweep16.end());
	// The cases cover plain scaling both ways, stretching to the found range, and f32 to a
	// non-normalised u8, where the model adds 0.5 and truncates without scaling.
	checkCases({
		{ "u8n_f32", FormatRu8n, FormatRf32, 0, toBytes(u8) },
		{ "u16n_f32", FormatRu16n, FormatRf32, 0, toBytes(u16) },
		{ "f32_u8n", FormatRf32, FormatRu8n, 0, toBytes(back8) },
		{ "f32_u16n", FormatRf32, FormatRu16n, 0, toBytes(back16) },
		{ "f32_u8n_stretch", FormatRf32, FormatRu8n, Image::FlagStretch, toBytes(finiteOnly(sweep8)) },
		{ "f32_u16n_stretch", FormatRf32, FormatRu16n, Image::FlagStretch, toBytes(finiteOnly(sweep16)) },
		{ "f32_u8", FormatRf32, FormatRu8, 0, toBytes(sweep8) },
	});
}

// sRGB decoding and encoding, the sRGB flag and the approximate gamma power, alpha left linear.
TEST(ImageConvertOracle, TransferFunctions) {
	std::string pixels = toBytes(allPixels8());
	std::vector<float> sweep = floatSweep(255.0f, 255);
	std::vector<uint16_t> u16;
	// Every seventh 16-bit value, padded with 65535 to whole RGBA pixels.
	for(uint32_t i = 0; i < 65536; i += 7) u16.push_back((uint16_t)i);
	while(u16.size() % 4) u16.push_back(65535);
	std::vector<uint32_t> u32;
	std::mt19937 random(3);
	// Random 32-bit words, plus zero, the top two values, the sign bit and a few words whose bytes
	// differ, for the u32 to sRGB route.
	for(uint32_t i = 0; i < 4096; i++) u32.push_back((uint32_t)random());
	u32.insert(u32.end(), { 0u, 1u, 0xffffffffu, 0xfffffffeu, 0x80000000u, 16843009u, 0xff000000u, 175000000u });
	// Four-channel formats throughout, so the model's colour mask applies the transfer to the
	// first three channels only and leaves alpha linear.
	checkCases({
		{ "u8s_f32", FormatRGBAu8ns, FormatRGBAf32, 0, pixels },
		{ "u8n_f32_srgb", FormatRGBAu8n, FormatRGBAf32, Image::FlagSRGB, pixels },
		{ "u8n_f32_gamma", FormatRGBAu8n, FormatRGBAf32, Image::FlagGamma, pixels },
		{ "u8s_u16n", FormatRGBAu8ns, FormatRGBAu16n, 0, pixels },
		{ "u8s_u32", FormatRGBAu8ns, FormatRGBAu32, 0, pixels },
		{ "u16n_u8s", FormatRGBAu16n, FormatRGBAu8ns, 0, toBytes(u16) },
		{ "u32_u8s", FormatRGBAu32, FormatRGBAu8ns, 0, toBytes(u32) },
		{ "f32_u8s", FormatRGBAf32, FormatRGBAu8ns, 0, toBytes(sweep) },
		{ "f32_u8n_srgb", FormatRGBAf32, FormatRGBAu8n, Image::FlagSRGB, toBytes(sweep) },
		{ "f32_u8n_gamma", FormatRGBAf32, FormatRGBAu8n, Image::FlagGamma, toBytes(sweep) },
		{ "f32_u16n_gamma", FormatRGBAf32, FormatRGBAu16n, Image::FlagGamma, toBytes(sweep) },
		{ "f32_u8n_gamma_stretch", FormatRGBAf32, FormatRGBAu8n, Image::FlagGamma | Image::FlagStretch, toBytes(finiteOnly(sweep)) },
	});
}

// Half sources are read exactly, half destinations written through truncation: the model's values in half precision.
TEST(ImageConvertOracle, HalfSides) {
	// `halves` holds all 65536 bit patterns. `finite` drops those whose exponent is all ones, the
	// infinities and NaNs, because stretching needs a finite range.
	std::vector<uint16_t> halves = allValues<uint16_t>(), finite;
	for(uint16_t h : halves) if((h & 0x7c00) != 0x7c00) finite.push_back(h);
	Image half = makeImage(FormatRf16, toBytes(halves));
	// Widened once so the final check can compare the float route against the direct half route.
	Image wide = half.toFormat(FormatRf32);
	ASSERT_TRUE(wide.hasData());
	checkCases({
		{ "f16_u8n", FormatRf16, FormatRu8n, 0, toBytes(halves) },
		{ "f16_u8n_stretch", FormatRf16, FormatRu8n, Image::FlagStretch, toBytes(finite) },
		{ "f16_u8", FormatRf16, FormatRu8, 0, toBytes(halves) },
		{ "f16_u32", FormatRf16, FormatRu32, 0, toBytes(halves) },
		{ "f16_u32_stretch", FormatRf16, FormatRu32, Image::FlagStretch, toBytes(finite) },
	});
	// the same values from float give the same integers
	EXPECT_EQ(imageBytes(wide.toFormat(FormatRu8n)), imageBytes(half.toFormat(FormatRu8n)));
}
