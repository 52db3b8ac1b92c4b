// The noise program run as a process on the CPU Vulkan driver, with the validation layer watching it: the
// written images hold every rank once, the forward image and the histogram are written, the depths convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/GpuSupport.h"
#include "support/TestSupport.h"

namespace {

const std::string program = std::string(VELK_BINARY_DIR) + "/tools/noise/noise";

class NoiseProgramGpuTest : public VelkTest::GpuTest {
protected:
	VelkTest::CommandResult runNoise(std::vector<std::string> args) {
		args.insert(args.begin(), program);
		return VelkTest::run(args);
	}
	// the shader cache goes to the temporary home folder
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
};

// "values counts" of an image as PIL reads it: its size, mode and how often each value occurs
std::string describe(const std::string &path) {
	VelkTest::CommandResult result = VelkTest::runPython(
		"import sys, numpy\n"
		"from PIL import Image\n"
		"image = Image.open(sys.argv[1])\n"
		"a = numpy.array(image)\n"
		"values, counts = numpy.unique(a, return_counts=True)\n"
		"print(image.size[0], image.size[1], image.mode.split(';')[0], len(values), counts.min(), counts.max(), repr(float(a.min())), repr(float(a.max())))\n",
		{ path });
	return result.out;
}

} // namespace

TEST_F(NoiseProgramGpuTest, EightBitRunWithForwardImageAndHistogram) {
	std::string out = dir.file("noise.png"), forward = dir.file("forward.tiff"), histogram = dir.file("histogram.txt");
	VelkTest::CommandResult result = runNoise({ "-size", "16", "-seed", "12345", "-o", out, "-f", forward, "-h", histogram });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_NE(result.out.find("Size: 16x16 Sigma: 2 Epsilon: 0.01 Init: 10% Seed: 12345\n"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("Progress: 100.00%"), std::string::npos);

	// 256 texels, each 8-bit value once
	EXPECT_EQ(describe(out), "16 16 L 256 1 1 0.0 255.0\n");
	// the forward image: float magnitudes of the same size
	std::string text = describe(forward);
	EXPECT_EQ(text.substr(0, 8), "16 16 F ") << text;
	// 256 counters of 1: 8 lines of 32
	std::string expected;
	for(uint32_t i = 0; i < 256; i++) expected += ((i + 1) % 32 == 0) ? "1\n" : "1 ";
	EXPECT_EQ(VelkTest::readFile(histogram), expected);

	// the same seed makes the same file, also with the device index that means the default adapter
	std::string again = dir.file("again.png");
	ASSERT_EQ(runNoise({ "-size", "16", "-seed", "12345", "-o", again, "-device", "4294967295" }).status, 0);
	EXPECT_EQ(VelkTest::readFile(again), VelkTest::readFile(out));
}

TEST_F(NoiseProgramGpuTest, ResultIsBlueNoise) {
	std::string out = dir.file("noise.tiff"), histogram = dir.file("histogram.txt");
	VelkTest::CommandResult result = runNoise({ "-size", "32", "-seed", "7", "-bits", "32", "-o", out, "-h", histogram });
	ASSERT_EQ(result.status, 0) << result.err;
	// every rank k / 1023 once, so every counter of the float histogram holds 1
	std::string counters = VelkTest::readFile(histogram);
	EXPECT_EQ(counters.size(), 1024u * 2u);
	EXPECT_EQ(counters.find_first_not_of("1 \n"), std::string::npos);

	// half of the ranks as a pattern: far less power at low frequencies than at high ones
	VelkTest::CommandResult ratio = VelkTest::runPython(
		"import sys, numpy\n"
		"from PIL import Image\n"
		"a = numpy.array(Image.open(sys.argv[1])).astype(numpy.float64)\n"
		"assert sorted(numpy.round(a.flatten() * 1023).astype(int).tolist()) == list(range(1024))\n"
		"n = a.shape[0]\n"
		"m = (a < 0.5).astype(numpy.float64)\n"
		"p = numpy.abs(numpy.fft.fft2(m - m.mean())) ** 2\n"
		"f = numpy.fft.fftfreq(n) * n\n"
		"r = numpy.sqrt(f[:, None] ** 2 + f[None, :] ** 2)\n"
		"print(p[(r > 0) & (r <= n / 8)].mean() / p[r >= n / 4].mean())\n",
		{ out });
	EXPECT_LT(std::stod(ratio.out), 0.2) << ratio.out;
}

TEST_F(NoiseProgramGpuTest, DepthsSizesAndInputs) {
	// 16 bits on a 16 x 32 run: 512 distinct values
	std::string out16 = dir.file("noise16.png");
	VelkTest::CommandResult result = runNoise({ "-size", "32", "-width", "16", "-bits", "16", "-init", "0", "-o", out16 });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_NE(result.out.find("Size: 16x32 Sigma: 2 Epsilon: 0.01 Init: 0% Seed: "), std::string::npos) << result.out;
	EXPECT_EQ(describe(out16), "16 32 I 512 1 1 0.0 65535.0\n");

	// sides below a group and more than half of the texels set at the start still rank every texel once
	std::string out8 = dir.file("noise8.png");
	result = runNoise({ "-size", "8", "-init", "100", "-o", out8 });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(describe(out8), "8 8 L 64 1 1 0.0 255.0\n");

	// a depth other than 8, 16 or 32 is refused before the run, with nothing written
	std::string out12 = dir.file("noise12.png");
	result = runNoise({ "-size", "16", "-bits", "12", "-o", out12 });
	EXPECT_EQ(result.status, 1);
	EXPECT_NE(result.err.find(program + ": invalid image bits 12\n"), std::string::npos) << result.err;
	EXPECT_EQ(result.out.find("Progress:"), std::string::npos);
	EXPECT_EQ(VelkTest::readFile(out12), "");

	// an input image gives the size and the start pattern; its grey values above one half are set
	std::string input = dir.file("input.png"), output = dir.file("output.png");
	VelkTest::runPython(
		"import sys, numpy\n"
		"from PIL import Image\n"
		"a = (numpy.random.default_rng(3).random((16, 32)) * 255).astype(numpy.uint8)\n"
		"Image.fromarray(a, 'L').save(sys.argv[1])\n",
		{ input });
	result = runNoise({ "-i", input, "-size", "64", "-o", output });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_NE(result.out.find("Size: 32x16 Sigma: 2 Epsilon: 0.01\n"), std::string::npos) << result.out;
	EXPECT_EQ(result.out.find("Seed:"), std::string::npos);
	EXPECT_EQ(describe(output), "32 16 L 256 2 2 0.0 255.0\n");
}

// The least sizes the program takes, a width of 4 and a height of 2, still rank every texel once.
TEST_F(NoiseProgramGpuTest, LeastSizesMakeAFullRanking) {
	for(const std::vector<std::string> &size : { std::vector<std::string> { "-width", "4", "-height", "2" },
			std::vector<std::string> { "-size", "4" }, std::vector<std::string> { "-width", "4", "-height", "16" } }) {
		std::string out = dir.file("least.tiff");
		std::vector<std::string> args = { "-seed", "3", "-bits", "32", "-o", out };
		args.insert(args.end(), size.begin(), size.end());
		VelkTest::CommandResult result = runNoise(args);
		ASSERT_EQ(result.status, 0) << result.err;
		VelkTest::CommandResult ranks = VelkTest::runPython(
			"import sys, numpy\n"
			"from PIL import Image\n"
			"a = numpy.array(Image.open(sys.argv[1])).astype(numpy.float64)\n"
			"k = a.flatten() * (a.size - 1)\n"
			"print(a.shape[1], a.shape[0], sorted(numpy.round(k).astype(int).tolist()) == list(range(a.size)), numpy.abs(k - numpy.round(k)).max() < 1e-3)\n",
			{ out });
		std::string expected = (size.size() == 2) ? "4 4" : "4 " + size[3];
		EXPECT_EQ(ranks.out, expected + " True True\n") << size[1];
	}
}

// An input image is one 2D pattern: of a mipmapped one the first level is the pattern, as if the file held it alone,
// while a cube, an array or a volume is refused before the device is opened, with nothing written.
TEST_F(NoiseProgramGpuTest, InputImagesAreOne2DPattern) {
	std::string pattern = dir.file("pattern.png");
	// the pattern as a PNG, and as DDS files (DX10 header, R8_UNORM) with a mipmap chain of other values, six cube
	// faces, two layers or a depth of two
	const char *script =
		"import sys, struct, numpy\n"
		"from PIL import Image\n"
		"a = ((numpy.random.default_rng(3).random((16, 16)) < 0.15) * 255).astype(numpy.uint8)\n"
		"Image.fromarray(a, 'L').save(sys.argv[1])\n"
		"for kind, path in zip(['mipmaps', 'cube', 'array', 'volume'], sys.argv[2:]):\n"
		"    levels, misc, dim, count, depth, flags = [a], 0, 3, 1, 1, 0x1 | 0x2 | 0x4 | 0x1000\n"
		"    if kind == 'mipmaps':\n"
		"        levels += [numpy.full((16 >> n, 16 >> n), 255, numpy.uint8) for n in range(1, 5)]\n"
		"        flags |= 0x20000\n"
		"    data = b''.join(l.tobytes() for l in levels)\n"
		"    if kind == 'cube': misc, data = 0x4, data * 6\n"
		"    if kind == 'array': count, data = 2, data * 2\n"
		"    if kind == 'volume': dim, depth, flags, data = 4, 2, flags | 0x800000, data * 2\n"
		"    header = b'DDS ' + struct.pack('<7I', 124, flags, 16, 16, 16, depth, len(levels)) + bytes(44)\n"
		"    header += struct.pack('<2I', 32, 0x4) + b'DX10' + bytes(20) + struct.pack('<4I', 0x1000, 0, 0, 0) + bytes(4)\n"
		"    header += struct.pack('<5I', 61, dim, misc, count, 0)\n"
		"    open(path, 'wb').write(header + data)\n";
	std::vector<std::string> inputs = { dir.file("mipmaps.dds"), dir.file("cube.dds"), dir.file("array.dds"), dir.file("volume.dds") };
	std::vector<std::string> args = { pattern };
	args.insert(args.end(), inputs.begin(), inputs.end());
	ASSERT_EQ(VelkTest::runPython(script, args).status, 0);

	std::string plain = dir.file("plain.tiff"), mipmapped = dir.file("mipmapped.tiff");
	VelkTest::CommandResult result = runNoise({ "-i", pattern, "-bits", "32", "-o", plain });
	ASSERT_EQ(result.status, 0) << result.err;
	result = runNoise({ "-i", inputs[0], "-bits", "32", "-o", mipmapped });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_NE(result.out.find("Size: 16x16 Sigma: 2 Epsilon: 0.01\n"), std::string::npos) << result.out;
	EXPECT_FALSE(VelkTest::readFile(plain).empty());
	// the same file: one page of the same ranks
	EXPECT_TRUE(VelkTest::readFile(mipmapped) == VelkTest::readFile(plain));

	for(size_t i = 1; i < inputs.size(); i++) {
		std::string output = dir.file("refused.tiff");
		result = runNoise({ "-i", inputs[i], "-bits", "32", "-o", output });
		EXPECT_EQ(result.status, 1) << inputs[i];
		EXPECT_NE(result.err.find(program + ": can't load input image\n"), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Size:"), std::string::npos) << result.out;
		EXPECT_FALSE(std::filesystem::exists(output)) << inputs[i];
	}
}
