// The command line of the noise program: words, aliases, dashes, values and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/noise/NoiseOptions.h"

using namespace Velk;

namespace {

// Puts "noise" in front as the program name, as a real argument vector has it. The vector is a
// copy, so the caller's list is unchanged.
NoiseOptions::Result parse(NoiseOptions &options, std::vector<const char*> args) {
	args.insert(args.begin(), "noise");
	return options.parse((int)args.size(), args.data());
}

} // namespace

TEST(NoiseOptions, DefaultsAndUsage) {
	NoiseOptions options;
	EXPECT_EQ(options.width, 256u);
	EXPECT_EQ(options.height, 256u);
	EXPECT_EQ(options.bits, 8u);
	EXPECT_EQ(options.init, 10u);
	EXPECT_EQ(options.sigma, 2.0f);
	EXPECT_EQ(options.epsilon, 0.01f);
	EXPECT_EQ(options.device, 0xffffffffu);
	// The seed starts nonzero without any option. Tests that check it set it to a known value
	// first.
	EXPECT_NE(options.seed, 0u);
	EXPECT_TRUE(options.input_name.empty() && options.output_name.empty() && options.forward_name.empty() && options.histogram_name.empty());

	// No arguments, or -h as the first argument, give Usage, whatever follows.
	EXPECT_EQ(parse(options, {}), NoiseOptions::Usage);
	EXPECT_EQ(parse(options, { "-h" }), NoiseOptions::Usage);
	EXPECT_EQ(parse(options, { "-h", "-size" }), NoiseOptions::Usage);
	// two dashes in front, or a later place, make it the histogram option
	NoiseOptions histogram;
	// A double dash reaches the histogram option even in first place, and a later -h with no value
	// following is refused under its own name.
	EXPECT_EQ(parse(histogram, { "--h", "hist.txt" }), NoiseOptions::Run);
	EXPECT_STREQ(histogram.histogram_name.get(), "hist.txt");
	EXPECT_EQ(parse(histogram, { "-size", "64", "-h" }), NoiseOptions::Invalid);
	EXPECT_STREQ(histogram.invalid_argument, "-h");
}

TEST(NoiseOptions, WordsSetTheirSettings) {
	// The cases show the short forms: -w width, -b bits, -r seed, -p init, -d device, -s sigma, -e
	// epsilon. "---bits" is accepted too.
	struct Case {
		std::vector<const char*> args;
		uint32_t width, height, bits, init, device;
		uint64_t seed;
		float sigma, epsilon;
	} cases[] = {
		{ { "-size", "512", "-width", "64" }, 64, 512, 8, 10, ~0u, 7, 2.0f, 0.01f },
		{ { "-w", "32", "-height", "16", "-b", "16" }, 32, 16, 16, 10, ~0u, 7, 2.0f, 0.01f },
		{ { "---bits", "32", "-r", "12345", "-p", "0", "-d", "1" }, 256, 256, 32, 0, 1, 12345, 2.0f, 0.01f },
		{ { "-seed", "4294967295", "-init", "25", "-device", "0" }, 256, 256, 8, 25, 0, 4294967295u, 2.0f, 0.01f },
		{ { "-sigma", "1.5", "-e", "0.25" }, 256, 256, 8, 10, ~0u, 7, 1.5f, 0.25f },
		{ { "-s", "3", "-epsilon", "1e-3" }, 256, 256, 8, 10, ~0u, 7, 3.0f, 0.001f },
		// numbers are read whole; range checks come later, in the program
		{ { "-size", "300", "-bits", "0", "-sigma", "-2.5", "-e", ".5e+1" }, 300, 300, 0, 10, ~0u, 7, -2.5f, 5.0f },
		// a later option wins; a value may begin with a dash
		{ { "-size", "64", "-size", "128", "-width", "0", "-s", "-.25" }, 0, 128, 8, 10, ~0u, 7, -0.25f, 0.01f },
	};
	for(const Case &c : cases) {
		NoiseOptions options;
		// The seed is preset to 7, so every case that gives no seed expects 7.
		options.seed = 7;
		ASSERT_EQ(parse(options, c.args), NoiseOptions::Run) << c.args[0];
		EXPECT_EQ(options.width, c.width) << c.args[0];
		EXPECT_EQ(options.height, c.height) << c.args[0];
		EXPECT_EQ(options.bits, c.bits) << c.args[0];
		EXPECT_EQ(options.init, c.init) << c.args[0];
		EXPECT_EQ(options.device, c.device) << c.args[0];
		EXPECT_EQ(options.seed, c.seed) << c.args[0];
		EXPECT_FLOAT_EQ(options.sigma, c.sigma) << c.args[0];
		EXPECT_FLOAT_EQ(options.epsilon, c.epsilon) << c.args[0];
	}
	NoiseOptions options;
	// A value that begins with a dash, such as "-out.png", is taken as a value, not as an option.
	EXPECT_EQ(parse(options, { "-i", "in.png", "-o", "-out.png", "-f", "f.tiff", "-h", "h.txt" }), NoiseOptions::Run);
	EXPECT_STREQ(options.input_name.get(), "in.png");
	EXPECT_STREQ(options.output_name.get(), "-out.png");
	EXPECT_STREQ(options.forward_name.get(), "f.tiff");
	EXPECT_STREQ(options.histogram_name.get(), "h.txt");
}

// An unknown word, a stray value or an option with no value is named itself. A value that fails to
// parse is named instead of its option.
TEST(NoiseOptions, RefusedArgumentsAreNamedAsGiven) {
	struct Case {
		std::vector<const char*> args;
		const char *invalid;
	} cases[] = {
		{ { "-o" }, "-o" },
		{ { "-size", "64", "-o" }, "-o" },
		{ { "-" }, "-" },
		{ { "size", "64" }, "size" },
		{ { "-size", "64", "out.png" }, "out.png" },
		{ { "--Size", "64" }, "--Size" },
		{ { "-sizes", "64" }, "-sizes" },
		{ { "-x", "1" }, "-x" },
		{ { "-width" }, "-width" },
		// a value that is not wholly a number of its option's type is named itself
		{ { "-size", "abc" }, "abc" },
		{ { "-size", "300x" }, "300x" },
		{ { "-size", "" }, "" },
		{ { "-size", "-5" }, "-5" },
		{ { "-size", "+64" }, "+64" },
		{ { "-size", " 64" }, " 64" },
		{ { "-width", "4294967296" }, "4294967296" },
		{ { "-seed", "x" }, "x" },
		{ { "-seed", "18446744073709551616" }, "18446744073709551616" },
		{ { "-bits", "8.0" }, "8.0" },
		{ { "-sigma", "foo" }, "foo" },
		{ { "-sigma", "-2.5q" }, "-2.5q" },
		{ { "-sigma", "" }, "" },
		{ { "-sigma", "." }, "." },
		{ { "-sigma", "1e" }, "1e" },
		{ { "-sigma", "nan" }, "nan" },
		{ { "-epsilon", "inf" }, "inf" },
		{ { "-device", "0x1" }, "0x1" },
	};
	// The 32-bit fields refuse 4294967296, and the 64-bit seed refuses 2^64 =
	// 18446744073709551616. Signs, spaces, hex, nan and inf are all refused.
	for(const Case &c : cases) {
		NoiseOptions options;
		EXPECT_EQ(parse(options, c.args), NoiseOptions::Invalid) << c.invalid;
		EXPECT_STREQ(options.invalid_argument, c.invalid);
	}
}
