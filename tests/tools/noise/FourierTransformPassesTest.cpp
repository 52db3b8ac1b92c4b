// The pass plan of the Fourier transform: radices, kinds, strides and textures, and a CPU run of its passes
// against a plain discrete Fourier transform.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tools/noise/FourierTransform.h"

using namespace Velk;
using Pass = FourierTransform::Pass;
using Complex = std::complex<double>;

namespace {

// One radix pass over every line of a dimension, as a kernel does it: load, butterfly, twiddle, scale, store.
void runPass(const Pass &pass, std::vector<Complex> &data, uint32_t width, uint32_t height, bool vertical) {
	// size is the length transformed along this pass's dimension, and lines is how many such lines
	// the image holds.
	const FourierTransform::Parameters &p = pass.parameters;
	uint32_t size = vertical ? height : width, lines = vertical ? width : height, radix = pass.radix;
	std::vector<Complex> out(data.size());
	// Data is row-major at the full width. A vertical pass walks down column line, and a
	// horizontal pass along row line.
	auto at = [&](uint32_t line, uint32_t index) -> size_t { return vertical ? (size_t)index * width + line : (size_t)line * width + index; };
	for(uint32_t line = 0; line < lines; line++) {
		// Each gx is one butterfly over radix points, so a line of size points takes size/radix of
		// them.
		for(uint32_t gx = 0; gx < size / radix; gx++) {
			// The low bits of gx, under imask, pick the offset within a stride group; the high
			// bits select the block of radix * stride. With radix 64, istride 4 and size 256, gx =
			// 2 gives index 2 and points 2, 6, ..., 254.
			uint32_t index = (gx & ~p.imask) * radix + (gx & p.imask);
			std::vector<Complex> points(radix), outputs(radix);
			for(uint32_t k = 0; k < radix; k++) points[k] = data[at(line, index + p.istride * k)];
			for(uint32_t k = 0; k < radix; k++) {
				// A plain radix-point discrete Fourier transform. direction 1 gives the forward
				// kernel exp(-2πi jk/radix), and -1 gives the backward one.
				for(uint32_t j = 0; j < radix; j++) outputs[k] += points[j] * std::polar(1.0, -2.0 * M_PI * p.direction * j * k / radix);
				// The twiddle angle grows with the offset in the group and the output index. A
				// pass with imask 0 has no twiddle, and scale is applied to every output.
				outputs[k] *= std::polar(1.0, (double)p.phase * (gx & p.imask) * k) * (double)p.scale;
			}
			// The outputs go out with ostride the way the inputs came in with istride, so a pass
			// can reorder the data for the next one.
			uint32_t dest = (gx & ~p.omask) * radix + (gx & p.omask);
			for(uint32_t k = 0; k < radix; k++) out[at(line, dest + p.ostride * k)] = outputs[k];
		}
	}
	// Results go to a separate buffer and replace the data only at the end, so no butterfly reads
	// a value another has already written.
	data = out;
}

} // namespace

TEST(FourierTransformPasses, PlanOfAReal256Transform) {
	Array<Pass> passes;
	// A 256 by 256 real image, planned on its 128-wide half width: two vertical passes of 64 and
	// 4, two horizontal passes of 64 and 2, then the real-to-complex step.
	ASSERT_TRUE(FourierTransform::get_passes(passes, FourierTransform::ForwardRtoC, 128, 256));
	ASSERT_EQ(passes.size(), 5u);
	struct Expected {
		Pass::Type type;
		uint32_t radix, kind, istride, ostride;
		FourierTransform::Target input, output;
		uint32_t threads_x, threads_y;
	} expected[] = {
		{ Pass::TypeRadix, 64, 5, 4, 4, FourierTransform::TargetSource, FourierTransform::TargetTemp1, 32, 128 },
		{ Pass::TypeRadix, 4, 3, 1, 64, FourierTransform::TargetTemp1, FourierTransform::TargetTemp0, 64, 128 },
		{ Pass::TypeRadix, 64, 0, 2, 2, FourierTransform::TargetTemp0, FourierTransform::TargetTemp1, 16, 256 },
		{ Pass::TypeRadix, 2, 2, 1, 64, FourierTransform::TargetTemp1, FourierTransform::TargetTemp0, 64, 256 },
		{ Pass::TypeRtoC, 0, 0, 0, 0, FourierTransform::TargetTemp0, FourierTransform::TargetDest, 256, 65 },
	};
	for(uint32_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		const Pass &pass = passes[i];
		EXPECT_EQ(pass.type, expected[i].type);
		EXPECT_EQ(pass.input, expected[i].input);
		EXPECT_EQ(pass.output, expected[i].output);
		EXPECT_EQ(pass.threads_x, expected[i].threads_x);
		EXPECT_EQ(pass.threads_y, expected[i].threads_y);
		EXPECT_EQ(pass.parameters.width, 128u);
		EXPECT_EQ(pass.parameters.height, 256u);
		if(pass.type != Pass::TypeRadix) continue;
		EXPECT_EQ(pass.radix, expected[i].radix);
		EXPECT_EQ(pass.kind, expected[i].kind);
		// Kernels are numbered six per radix exponent, from radix 2 up. Radix 64 with kind 5 gives
		// 6 * 6 - 6 + 5 = 35, and radix 2 with kind 2 gives 2.
		EXPECT_EQ(pass.kernel, (uint32_t)std::log2(pass.radix) * 6 - 6 + pass.kind);
		EXPECT_EQ(pass.parameters.istride, expected[i].istride);
		// Each mask is its stride minus one, which holds as a low-bit mask only because strides
		// are powers of two.
		EXPECT_EQ(pass.parameters.imask, expected[i].istride - 1);
		EXPECT_EQ(pass.parameters.ostride, expected[i].ostride);
		EXPECT_EQ(pass.parameters.omask, expected[i].ostride - 1);
		EXPECT_EQ(pass.parameters.direction, 1.0f);
		EXPECT_LT(pass.parameters.phase, 0.0f);
	}
	// The scale falls only on the last pass of each dimension. The first vertical pass keeps 1,
	// the radix-4 pass carries 1/sqrt(256) = 1/16, and the radix-2 horizontal pass carries
	// 1/sqrt(128).
	EXPECT_EQ(passes[0].parameters.scale, 1.0f);
	EXPECT_EQ(passes[1].parameters.scale, std::sqrt(1.0f / 256.0f));
	EXPECT_EQ(passes[3].parameters.scale, std::sqrt(1.0f / 128.0f));
	// -2π divided by 4, about -1.5708.
	EXPECT_EQ(passes[1].parameters.phase, -6.2831855f / 4.0f);
}

TEST(FourierTransformPasses, KindsTexturesAndDirections) {
	Array<Pass> passes;
	// a short real input: its only vertical pass reads the real texels and carries the vertical scale
	ASSERT_TRUE(FourierTransform::get_passes(passes, FourierTransform::ForwardRtoC, 8, 64));
	ASSERT_EQ(passes.size(), 3u);
	EXPECT_EQ(passes[0].kind, 5u);
	EXPECT_EQ(passes[0].parameters.scale, 0.125f);

	// the complex-to-real step comes first, writes the second work texture, and the last pass writes real texels
	ASSERT_TRUE(FourierTransform::get_passes(passes, FourierTransform::BackwardCtoR, 16, 32));
	ASSERT_EQ(passes.size(), 3u);
	EXPECT_EQ(passes[0].type, Pass::TypeCtoR);
	EXPECT_EQ(passes[0].output, FourierTransform::TargetTemp1);
	EXPECT_EQ(passes[1].input, FourierTransform::TargetTemp1);
	EXPECT_EQ(passes[1].output, FourierTransform::TargetTemp0);
	EXPECT_EQ(passes[1].kind, 3u);
	EXPECT_EQ(passes[2].kind, 4u);
	EXPECT_EQ(passes[2].output, FourierTransform::TargetDest);
	EXPECT_EQ(passes[2].barrier, FourierTransform::TargetTemp1);
	for(const Pass &pass : passes) {
		if(pass.type != Pass::TypeRadix) continue;
		EXPECT_EQ(pass.parameters.direction, -1.0f);
		EXPECT_GT(pass.parameters.phase, 0.0f);
	}

	// odd lengths and lengths below 2 can't be transformed
	EXPECT_FALSE(FourierTransform::get_passes(passes, FourierTransform::Forward, 96, 16));
	EXPECT_FALSE(FourierTransform::get_passes(passes, FourierTransform::Forward, 16, 12));
	EXPECT_FALSE(FourierTransform::get_passes(passes, FourierTransform::Forward, 16, 1));
	EXPECT_FALSE(FourierTransform::get_passes(passes, FourierTransform::ForwardRtoC, 1, 16));
}

TEST(FourierTransformPasses, PassesComputeTheTransform) {
	struct Case {
		uint32_t width, height;
		FourierTransform::Operation operation;
	} cases[] = {
		{ 8, 4, FourierTransform::Forward },
		{ 32, 16, FourierTransform::Forward },
		{ 2, 128, FourierTransform::Forward },
		{ 256, 2, FourierTransform::Backward },
		{ 512, 4, FourierTransform::Forward },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		Array<Pass> passes;
		ASSERT_TRUE(FourierTransform::get_passes(passes, c.operation, c.width, c.height));
		std::vector<Complex> input(c.width * c.height);
		// Deterministic values with both real and imaginary parts, so any wrong sign or index
		// shows in the comparison.
		for(size_t i = 0; i < input.size(); i++) input[i] = Complex(std::sin(0.7 * i) + 0.1 * (i % 7), std::cos(1.3 * i));
		std::vector<Complex> data = input;
		uint32_t vertical = 0;
		for(const Pass &pass : passes) {
			// Kinds 1, 3 and 5 are taken as vertical passes here, and the rest as horizontal.
			bool is_vertical = (pass.kind == 1 || pass.kind == 3 || pass.kind == 5);
			vertical += is_vertical ? 1 : 0;
			runPass(pass, data, c.width, c.height, is_vertical);
		}
		// Every case has a height of at least 4, so at least one vertical pass must run; otherwise
		// only rows would have been transformed.
		EXPECT_GT(vertical, 0u);

		// the unitary two-dimensional transform
		double sign = (c.operation == FourierTransform::Forward) ? -1.0 : 1.0, error = 0.0;
		double scale = 1.0 / std::sqrt((double)c.width * c.height);
		for(uint32_t v = 0; v < c.height; v++) {
			for(uint32_t u = 0; u < c.width; u++) {
				Complex sum;
				for(uint32_t y = 0; y < c.height; y++) {
					for(uint32_t x = 0; x < c.width; x++) {
						double angle = sign * 2.0 * M_PI * ((double)u * x / c.width + (double)v * y / c.height);
						sum += input[y * c.width + x] * std::polar(1.0, angle);
					}
				}
				error = std::max(error, std::abs(sum * scale - data[v * c.width + u]));
			}
		}
		EXPECT_LT(error, 1e-4);
	}
}
