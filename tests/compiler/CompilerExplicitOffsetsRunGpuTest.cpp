// Members placed by offset and align qualifiers: both modules run on the CPU Vulkan driver beside glslangValidator's
// module of the same text and must leave the same bytes.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerExplicitOffsetsRunGpuTest : public VelkTest::GpuTest { };

} // namespace

// An offset given beside an align (of the member or of the block) is rounded up to that align; the members after it
// follow from there.
TEST_F(CompilerExplicitOffsetsRunGpuTest, OffsetsRoundedUpToAlign) {
	const char *const blocks[] = {
		"layout(std430, binding = 0) buffer B { float a; layout(offset = 20, align = 16) float f; float g; layout(offset = 40, align = 8) vec2 h; float k; };\n",
		"layout(std140, binding = 0) uniform B { float a; layout(offset = 36, align = 32) float f; float g; layout(offset = 72, align = 64) vec2 h; float k; };\n",
		"layout(std430, binding = 0, align = 16) buffer B { float a; layout(offset = 24) float f; float g; layout(offset = 72) vec2 h; float k; };\n",
	};
	for(const char *block : blocks) {
		ComputeRun run;
		run.bindings = { binding(ramp(64), strstr(block, "uniform") != nullptr), binding(std::vector<uint8_t>(64, 0)) };
		expectSameRun<float>(std::string("#version 450\nlayout(local_size_x = 1) in;\n") + block +
			"layout(binding = 1) buffer O { float o[16]; };\n"
			"void main() { o[0] = a; o[1] = f; o[2] = g; o[3] = h.y; o[4] = k; }\n", run);
	}
}
