// The matrix order of a block reaches the matrices of every structure it holds, however deep, and a member's own
// order overrides the block's for the structure it holds: both modules run on the CPU Vulkan driver beside
// glslangValidator's module of the same text and must leave the same bytes.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerMatrixOrderRunGpuTest : public VelkTest::GpuTest { };

} // namespace

TEST_F(CompilerMatrixOrderRunGpuTest, OrderReachesNestedStructures) {
	const char *const header = "#version 450\nlayout(local_size_x = 1) in;\nstruct M { mat3 a; mat2x3 b; };\n";
	const char *const programs[] = {
		// a structure reached only through another structure
		"struct N { float f; M m; };\n"
		"layout(std430, row_major, binding = 0) buffer B { float h; N n; };\n"
		"void main() { o[0] = n.m.a[1][2]; o[1] = n.m.b[1][0]; o[2] = n.m.a[2][0]; n.m.a[0] = vec3(1.0, 2.0, 3.0); }\n",
		// the order of the member holding the structure
		"layout(std430, binding = 0) buffer B { float h; layout(row_major) M m; layout(row_major) M ms[2]; };\n"
		"void main() { o[0] = m.a[1][2]; o[1] = m.b[1][0]; o[2] = ms[1].a[2][0]; m.a[0] = vec3(1.0, 2.0, 3.0); ms[0].b[1].z = 4.0; }\n",
		"layout(std140, row_major, binding = 0) buffer B { float h; layout(column_major) M m; mat3 a; mat2x3 b; };\n"
		"void main() { o[0] = m.a[1][2]; o[1] = m.b[1][0]; o[2] = a[2][0]; o[3] = b[0][2]; m.a[0] = a[1]; b[1] = m.b[0]; }\n",
		// two blocks of one order, after a default order
		"layout(row_major) buffer;\nstruct N { M m[2]; };\n"
		"layout(std430, binding = 0) buffer B { M m; N n; };\n"
		"layout(std430, binding = 2) buffer C { N p; };\n"
		"void main() { o[0] = m.a[1][2]; o[1] = n.m[1].b[0][2]; o[2] = p.m[0].a[2][1]; n.m[0] = p.m[1]; }\n",
	};
	for(const char *program : programs) {
		ComputeRun run;
		run.bindings = { binding(ramp(64)), binding(std::vector<uint8_t>(64, 0)), binding(ramp(64)) };
		expectSameRun<float>(std::string(header) + "layout(binding = 1) buffer O { float o[16]; };\n" + program, run);
	}
}
