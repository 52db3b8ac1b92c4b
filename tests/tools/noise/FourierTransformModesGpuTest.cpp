// Every storage mode of the GPU Fourier transform, in all four operations, against numpy: python makes the inputs in
// each mode's texel packing with the expected results, the GPU transforms them, python unpacks and compares.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/Compute.h"
#include "device/Texture.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"
#include "tools/noise/FourierTransform.h"

using namespace Velk;

namespace {

// Packing and unpacking of each mode's texels, shared by the two scripts below.
const char *const packing_script = R"(
import numpy as np, sys, os

CHANNELS = [1, 1, 2, 2, 3, 3, 3, 3]
HALF = [True, False, True, False, False, False, True, False]

def f16(x):
    return x.astype(np.float16).astype(np.float64)

def pack_f21(f):
    u = f.astype(np.float32).view(np.uint32)
    h = (u & 0x80000000) >> 11
    em = (u & 0x7fffffff) - np.uint32(0x30000000)
    return np.where(em < 0x1f800000, h | (em >> 9), h).astype(np.uint32)

def unpack_f21(h):
    h = h.astype(np.uint32)
    return (((h & 0x100000) << 11) | (((h & 0xfffff) << 9) + np.uint32(0x30000000))).astype(np.uint32).view(np.float32).astype(np.float64)

def quantize(mode, x):
    # the values a mode can hold exactly
    if mode in (0, 2, 4, 6):
        return f16(x)
    if mode == 5:
        return unpack_f21(pack_f21(x))
    return x.astype(np.float32).astype(np.float64)

def f21x3(v):
    a, b, c = pack_f21(v[..., 0]), pack_f21(v[..., 1]), pack_f21(v[..., 2])
    return np.stack([a | ((c & 0x7ff) << 21), b | ((c & 0x1ff800) << 10)], -1).astype(np.uint32)

def un_f21x3(w):
    x, y = w[..., 0], w[..., 1]
    c = ((x >> 21) & 0x7ff) | ((y >> 10) & 0x1ff800)
    return np.stack([unpack_f21(x & 0x1fffff), unpack_f21(y & 0x1fffff), unpack_f21(c)], -1)

def pack_complex(mode, z):
    # z: (h, w, channels) complex; the bytes of the mode's work texture (layers first)
    re, im = z.real, z.imag
    if mode in (0, 1, 2, 3):
        t = np.concatenate([re, im], -1)
        return t.astype(np.float16 if HALF[mode] else np.float32).tobytes()
    if mode == 4:
        lo = re.astype(np.float16).view(np.uint16).astype(np.uint32)
        hi = im.astype(np.float16).view(np.uint16).astype(np.uint32)
        t = np.concatenate([lo | (hi << 16), np.zeros(re.shape[:2] + (1,), np.uint32)], -1)
        return t.astype(np.uint32).tobytes()
    if mode == 5:
        return np.concatenate([f21x3(re), f21x3(im)], -1).tobytes()
    zero = np.zeros(re.shape[:2] + (1,))
    t = np.stack([np.concatenate([re, zero], -1), np.concatenate([im, zero], -1)])
    return t.astype(np.float16 if HALF[mode] else np.float32).tobytes()

def unpack_complex(mode, data, h, w):
    c = CHANNELS[mode]
    if mode in (0, 1, 2, 3):
        t = np.frombuffer(data, np.float16 if HALF[mode] else np.float32).reshape(h, w, 2 * c).astype(np.float64)
        return t[..., :c] + 1j * t[..., c:]
    if mode == 4:
        t = np.frombuffer(data, np.uint32).reshape(h, w, 4)[..., :3]
        lo = (t & 0xffff).astype(np.uint16).view(np.float16).astype(np.float64)
        hi = (t >> 16).astype(np.uint16).view(np.float16).astype(np.float64)
        return lo + 1j * hi
    if mode == 5:
        t = np.frombuffer(data, np.uint32).reshape(h, w, 4)
        return un_f21x3(t[..., 0:2]) + 1j * un_f21x3(t[..., 2:4])
    t = np.frombuffer(data, np.float16 if HALF[mode] else np.float32).reshape(2, h, w, 4).astype(np.float64)
    return t[0, ..., :3] + 1j * t[1, ..., :3]

def real_dtype(mode):
    return np.float16 if mode in (0, 2, 4, 5, 6) else np.float32

def pack_real(mode, x):
    # Rf16, Rf32, RGf16, RGf32, then four channels of which three are used
    if CHANNELS[mode] == 3:
        x = np.concatenate([x, np.zeros(x.shape[:2] + (1,))], -1)
    return x.astype(real_dtype(mode)).tobytes()

def unpack_real(mode, data, h, w):
    n = 4 if CHANNELS[mode] == 3 else CHANNELS[mode]
    return np.frombuffer(data, real_dtype(mode)).reshape(h, w, n)[..., :CHANNELS[mode]].astype(np.float64)
)";

// Arguments: folder, then cases "mode:width:height:operation". Writes in_K.raw (texture bytes) and exp_K.npy.
const char *const prepare_script = R"(
folder = sys.argv[1]
rng = np.random.default_rng(7)
for k, case in enumerate(sys.argv[2:]):
    mode, w, h, op = map(int, case.split(':'))
    c = CHANNELS[mode]
    half_w = w // 2
    if op in (0, 1):
        z = quantize(mode, rng.uniform(-1, 1, (h, w, c))) + 1j * quantize(mode, rng.uniform(-1, 1, (h, w, c)))
        data = pack_complex(mode, z)
        if op == 0:
            expected = np.fft.fft2(z, axes=(0, 1)) / np.sqrt(w * h)
        else:
            expected = np.fft.ifft2(z, axes=(0, 1)) * np.sqrt(w * h)
    elif op == 2:
        x = quantize(mode, rng.uniform(0, 1, (h, w, c)))
        if real_dtype(mode) == np.float16:
            x = f16(x)
        data = pack_real(mode, x)
        expected = np.fft.rfft2(x, axes=(0, 1)) / np.sqrt(half_w * h)
    else:
        x = rng.uniform(0, 1, (h, w, c))
        spectrum = np.fft.rfft2(x, axes=(0, 1)) / np.sqrt(half_w * h)
        spectrum = quantize(mode, spectrum.real) + 1j * quantize(mode, spectrum.imag)
        data = pack_complex(mode, spectrum)
        expected = np.fft.irfft2(spectrum, s=(h, w), axes=(0, 1)) * np.sqrt(half_w * h)
    open(os.path.join(folder, 'in_%d.raw' % k), 'wb').write(data)
    np.save(os.path.join(folder, 'exp_%d.npy' % k), expected)
)";

// Same arguments; reads out_K.raw and prints one line per case: the largest error relative to the largest value.
const char *const compare_script = R"(
folder = sys.argv[1]
for k, case in enumerate(sys.argv[2:]):
    mode, w, h, op = map(int, case.split(':'))
    expected = np.load(os.path.join(folder, 'exp_%d.npy' % k))
    data = open(os.path.join(folder, 'out_%d.raw' % k), 'rb').read()
    if op == 3:
        got = unpack_real(mode, data, h, w)
    else:
        got = unpack_complex(mode, data, h, expected.shape[1])
    print('%.3g' % (np.abs(got - expected).max() / np.abs(expected).max()))
)";

// One transform run. Its place in the cases vector is the k of the in_k.raw, exp_k.npy and
// out_k.raw files, so both scripts must see the cases in the same order.
struct Case {
	FourierTransform::Mode mode;
	uint32_t width, height;
	FourierTransform::Operation operation;
};

// The scripts split this on ':' and read each part with int. The enum values are printed as plain
// numbers, so mode 5 on 16 by 256 with operation 3 becomes "5:16:256:3".
std::string caseName(const Case &c) {
	return std::to_string(c.mode) + ":" + std::to_string(c.width) + ":" + std::to_string(c.height) + ":" + std::to_string(c.operation);
}

// the precision of what holds the values: full floats, the 21-bit floats of mode 5, half floats (also the real
// textures that mode 5 writes)
float tolerance(const Case &c) {
	// Single-float modes get 1e-5. Mode ModeRGBf21c gets 2e-4 unless it is writing the real output
	// of BackwardCtoR, which the scripts store as half floats (real_dtype includes mode 5). Every
	// other mode falls to the half-float bound of 4e-3.
	FourierTransform::Mode mode = c.mode;
	if(mode == FourierTransform::ModeRf32i || mode == FourierTransform::ModeRGf32i || mode == FourierTransform::ModeRGBf32p) return 1e-5f;
	if(mode == FourierTransform::ModeRGBf21c && c.operation != FourierTransform::BackwardCtoR) return 2e-4f;
	return 4e-3f;
}

class FourierTransformModesGpuTest : public VelkTest::DeviceGpuTest {
protected:
	// the texture a case reads, filled with the prepared bytes, and the one it writes
	Texture *input(const Case &c, const std::string &bytes) {
		// The two planar modes keep real and imaginary parts in separate layers. That is why
		// pack_complex stacks them on a leading axis of 2 for those modes.
		bool planar = (c.mode == FourierTransform::ModeRGBf16p || c.mode == FourierTransform::ModeRGBf32p);
		Format format = FourierTransform::transform_mode_surface_formats[c.mode];
		uint32_t width = c.width, layers = planar ? 2 : 1;
		// A real-to-complex case reads the mode's real format, in one layer, at full width.
		if(c.operation == FourierTransform::ForwardRtoC) {
			format = FourierTransform::transform_mode_real_formats[c.mode];
			layers = 1;
		} else if(c.operation == FourierTransform::BackwardCtoR) {
			// A complex-to-real case reads the half spectrum, w/2+1 texels wide: 9 for width 16,
			// 65 for width 128.
			width = c.width / 2 + 1;
		}
		Image image;
		EXPECT_TRUE(image.create2D(format, width, c.height, layers, false));
		// A mismatch means the script and this code disagree on the packing. Returning null stops
		// the memcpy from over- or under-reading, and the caller's ASSERT_NE ends the test.
		EXPECT_EQ(image.getDataSize(), bytes.size());
		if(image.getDataSize() != bytes.size()) return nullptr;
		memcpy(image.getData(), bytes.data(), bytes.size());
		return device->createTexture(image, Texture::FlagSource);
	}
	// Mirrors input. Real-to-complex writes a half-width complex texture, and complex-to-real
	// writes one layer of the real format at full width.
	Texture *output(const Case &c) {
		bool planar = (c.mode == FourierTransform::ModeRGBf16p || c.mode == FourierTransform::ModeRGBf32p);
		Format format = FourierTransform::transform_mode_surface_formats[c.mode];
		uint32_t width = c.width, layers = planar ? 2 : 1;
		if(c.operation == FourierTransform::BackwardCtoR) {
			format = FourierTransform::transform_mode_real_formats[c.mode];
			layers = 1;
		} else if(c.operation == FourierTransform::ForwardRtoC) {
			width = c.width / 2 + 1;
		}
		return device->createTexture2D(format, width, c.height, layers, Texture::FlagSource | Texture::FlagSurface);
	}
	// Reads every layer, so a planar result arrives as both layers back to back. This matches
	// unpack_complex's reshape of those modes to (2, h, w, 4).
	std::string bytes(Texture *texture) {
		Image image;
		EXPECT_TRUE(image.create2D(texture->getFormat(), texture->getWidth(), texture->getHeight(), texture->getLayers(), false));
		EXPECT_TRUE(device->getTexture(texture, image));
		return std::string((const char*)image.getData(), image.getDataSize());
	}
};

} // namespace

TEST_F(FourierTransformModesGpuTest, EveryModeAndOperationMatchesNumpy) {
	// 16 x 256: radix 16 across, 64 then 4 down, radix 8 across the half width of a real image;
	// 128 x 32: 64 then 2 across, 32 down, 64 across the half width
	const uint32_t sizes[][2] = { { 16, 256 }, { 128, 32 } };
	std::vector<Case> cases;
	std::vector<std::string> args;
	VelkTest::TempDir dir;
	// sys.argv[1] in both scripts is this folder, and the cases follow from sys.argv[2]. The
	// scripts' enumerate index is therefore the k used here.
	args.push_back(dir.path());
	// Every mode, on both sizes, with every operation from Forward to BackwardCtoR gives a case.
	// Each case's name is appended to the script arguments as it is made.
	for(uint32_t mode = 0; mode < FourierTransform::NumModes; mode++) {
		for(const auto &size : sizes) {
			for(uint32_t operation = FourierTransform::Forward; operation <= FourierTransform::BackwardCtoR; operation++) {
				cases.push_back({ (FourierTransform::Mode)mode, size[0], size[1], (FourierTransform::Operation)operation });
				args.push_back(caseName(cases.back()));
			}
		}
	}
	// The packing functions and the preparing loop run as one program, so prepare_script can call
	// pack_complex and quantize. On failure the script's stderr is printed.
	VelkTest::CommandResult prepared = VelkTest::runPython(std::string(packing_script) + prepare_script, args);
	ASSERT_EQ(prepared.status, 0) << prepared.err;

	// one transform object for all modes: work textures of the largest size serve the smaller ones
	FourierTransform transform;
	// A single create at 256 by 256 covers both test sizes, whose largest dimension is 256, with
	// the low eight flag bits all set.
	ASSERT_TRUE(transform.create(device, (FourierTransform::Flags)0xff, 256, 256));
	for(size_t k = 0; k < cases.size(); k++) {
		const Case &c = cases[k];
		SCOPED_TRACE(caseName(c));
		// If prepare_script wrote the wrong number of bytes for this case, input returns null and
		// the ASSERT below stops the test.
		Texture *src = input(c, VelkTest::readFile(dir.file("in_" + std::to_string(k) + ".raw")));
		Texture *dest = output(c);
		ASSERT_NE(src, nullptr);
		ASSERT_NE(dest, nullptr);
		// A fresh Compute for each case carries that case's dispatch. The result is read back
		// through the device by bytes.
		Compute *compute = device->createCompute();
		EXPECT_TRUE(transform.dispatch(compute, c.mode, c.operation, dest, src));
		delete compute;
		// Raw texture bytes are written unchanged. compare_script unpacks them by mode; for
		// complex output it takes the row width from the expected array, which is w/2+1 for
		// real-to-complex cases.
		ASSERT_TRUE(VelkTest::writeFile(dir.file("out_" + std::to_string(k) + ".raw"), bytes(dest)));
		delete dest;
		delete src;
	}

	VelkTest::CommandResult compared = VelkTest::runPython(std::string(packing_script) + compare_script, args);
	ASSERT_EQ(compared.status, 0) << compared.err;
	std::vector<float> errors;
	// Each case is one line holding a number formatted with %.3g. A last line without a newline
	// ends at the string's size, and a trailing newline leaves start equal to the size, which ends
	// the loop.
	for(size_t start = 0; start < compared.out.size();) {
		size_t end = compared.out.find('\n', start);
		if(end == std::string::npos) end = compared.out.size();
		errors.push_back(std::stof(compared.out.substr(start, end - start)));
		start = end + 1;
	}
	// A count that differs from the cases means compare_script skipped or added lines, so matching
	// errors to cases by index would be wrong.
	ASSERT_EQ(errors.size(), cases.size());
	for(size_t k = 0; k < cases.size(); k++) {
		EXPECT_LT(errors[k], tolerance(cases[k])) << caseName(cases[k]);
	}
}
