// 64-bit integer literals keep their full value, in statements and in folded const initializers: each value is
// written to a buffer by our module and by glslangValidator's module of the same text on the CPU Vulkan driver, and
// both buffers must match bit for bit. Literals too large for their type, and 64-bit ones narrowed implicitly, are
// refused as glslangValidator refuses them.
#include "CompilerTestUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerLiteralsRunGpuTest : public VelkTest::GpuTest { };

// Whether glslangValidator refuses a compute shader text.
bool reference_refuses(const std::string &source) {
	VelkTest::TempDir dir;
	std::string input = dir.file("shader.comp");
	VelkTest::writeFile(input, source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), input }).status != 0;
}

const char *const header =
	"#version 450\n"
	"#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\n"
	"layout(local_size_x = 1) in;\n"
	"layout(std430, binding = 0) buffer O { uint64_t o[]; };\n";

// Each expression is a uint64_t value; a const initializer folds it here, a statement leaves it to the module.
const char *const values[] = {
	"0xdeadbeefdeadbeeful",
	"18446744073709551615UL",
	"uint64_t(9223372036854775807l)",
	"uint64_t(-9223372036854775807L - 1l)",
	"1ul << 63",
	"0x1UL << 33",
	"4294967296UL + 1ul",
	"uint64_t(-1l)",
	"-1ul",
	"~0ul",
	"uint64_t(~0x0123456789abcdefl)",
	"0xfedcba9876543210ul >> 4",
	"uint64_t(-0x7edcba9876543210l >> 4)",
	"0xfffffffffffffffful / 3ul",
	"uint64_t(-9000000000000000000l / 7l)",
	"18446744073709551615ul % 1000000007ul",
	"0xdeadbeefdeadbeeful * 0x1234567ul",
	"(0xff00ff00ff00ff00ul & 0x0ff00ff00ff00ff0ul) | (0x1ul ^ 0x3ul)",
	"4294967295u + 1ul",
	"uint64_t(2000000000 * 3l)",
	"uint64_t(2147483647 + 1)",
	"uint64_t(0xffffffff)",
	"uint64_t(037777777777u) + 1ul",
	"uint64_t(uint(0xdeadbeefcafef00dul))",
	"uint64_t(int64_t(0xfffffffffffffff0ul) / 2l)",
};

} // namespace

TEST_F(CompilerLiteralsRunGpuTest, SixtyFourBitLiteralsKeepTheirValue) {
	const size_t count = sizeof(values) / sizeof(values[0]);
	std::string source = header;
	for(size_t i = 0; i < count; i++) source += "const uint64_t c" + std::to_string(i) + " = " + values[i] + ";\n";
	source += "void main() {\n";
	for(size_t i = 0; i < count; i++) {
		source += "  o[" + std::to_string(2 * i) + "] = c" + std::to_string(i) + ";\n";
		source += "  o[" + std::to_string(2 * i + 1) + "] = " + values[i] + ";\n";
	}
	source += "}\n";

	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << source << ours.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty()) << source;
	ComputeRun a, b;
	a.bindings.resize(1);
	a.bindings[0].data.assign(count * 2 * 8, 0xa5);
	b.bindings = a.bindings;
	a.words = ours.words;
	b.words = reference;
	ASSERT_TRUE(VelkTest::runCompute(a));
	ASSERT_TRUE(VelkTest::runCompute(b));
	std::vector<uint64_t> got = VelkTest::fromBytes<uint64_t>(a.bindings[0].data), want = VelkTest::fromBytes<uint64_t>(b.bindings[0].data);
	ASSERT_EQ(got.size(), 2 * count);
	// the oracle itself must hold the full values
	EXPECT_EQ(want[1], 0xdeadbeefdeadbeefull);
	EXPECT_EQ(want[3], ~0ull);
	for(size_t i = 0; i < count; i++) {
		EXPECT_EQ(got[2 * i], want[2 * i + 1]) << "const " << values[i];
		EXPECT_EQ(got[2 * i + 1], want[2 * i + 1]) << values[i];
	}
}

TEST_F(CompilerLiteralsRunGpuTest, RefusesLiteralsTooLargeForTheirType) {
	struct Case {
		const char *declaration;
		const char *message;
	};
	const Case cases[] = {
		{ "uint64_t v = 4294967296;", "integer literal 4294967296 is too large for its type" },
		{ "uint64_t v = 4294967296u;", "integer literal 4294967296u is too large for its type" },
		{ "uint64_t v = 0x100000000;", "integer literal 0x100000000 is too large for its type" },
		{ "uint64_t v = 040000000000;", "integer literal 040000000000 is too large for its type" },
		{ "uint64_t v = 18446744073709551616ul;", "integer literal 18446744073709551616ul is too large for its type" },
		{ "int64_t v = 0x1ffffffffffffffffl;", "integer literal 0x1ffffffffffffffffl is too large for its type" },
		{ "const uint64_t v = 4294967296 + 1ul;", "integer literal 4294967296 is too large for its type" },
		{ "uint v = 1ul;", "can't convert u64 to u32" },
		{ "const int v = 1l;", "can't convert i64 to i32" },
	};
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	for(const Case &c : cases) {
		SCOPED_TRACE(c.declaration);
		for(bool global : { false, true }) {
			std::string body = std::string(c.declaration);
			std::string source = std::string(header) + (global ? body + "\nvoid main() { o[0] = uint64_t(v); }\n" : "void main() {\n  " + body + "\n  o[0] = uint64_t(v);\n}\n");
			// a const is tested where it is declared; the others only inside main
			if(global && body.rfind("const ", 0) != 0) continue;
			EXPECT_TRUE(reference_refuses(source)) << "glslangValidator accepts\n" << source;
			EXPECT_NE(error(source).find(c.message), std::string::npos) << source << error(source);
		}
	}
}
