// 64-bit and 16-bit integer literals keep their type and value, in statements and in folded const initializers: each
// value is written to a buffer by our module and by glslangValidator's module of the same text on the CPU Vulkan
// driver, and both buffers must match bit for bit. Literals too large for their type, 64-bit ones narrowed implicitly
// and 16-bit ones without the 16-bit integer extension are refused as glslangValidator refuses them.
#include "CompilerTestUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

// Empty fixture, so every test below takes its setup and teardown from VelkTest::GpuTest.
class CompilerLiteralsRunGpuTest : public VelkTest::GpuTest { };

// Whether glslangValidator refuses a compute shader text.
bool reference_refuses(const std::string &source) {
	// The file is named with the .comp extension because glslangValidator picks the shader stage
	// from the extension; the module goes to the same temporary directory, and only the exit
	// status is kept, so any nonzero status counts as a refusal.
	VelkTest::TempDir dir;
	std::string input = dir.file("shader.comp");
	VelkTest::writeFile(input, source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), input }).status != 0;
}

// The int64 extension makes uint64_t and the l/ul suffixes legal, and the std430 array of uint64_t
// gives each value 8 bytes, which is what the buffer size below assumes.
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

// Each value in the table is checked twice, once folded in a module-level const and once left to
// the generated code, and both results must match what glslangValidator's module computes from the
// plain statement.
TEST_F(CompilerLiteralsRunGpuTest, SixtyFourBitLiteralsKeepTheirValue) {
	// Follows the table, so a new entry in values grows the source and the buffer without further
	// edits; with the 25 entries shown, 50 slots and 400 bytes.
	const size_t count = sizeof(values) / sizeof(values[0]);
	std::string source = header;
	// For i = 0 this emits "const uint64_t c0 = 0xdeadbeefdeadbeeful;", which makes the compiler
	// fold the expression itself.
	for(size_t i = 0; i < count; i++) source += "const uint64_t c" + std::to_string(i) + " = " + values[i] + ";\n";
	source += "void main() {\n";
	// Value i lands in two slots: o[2i] reads the folded constant and o[2i+1] evaluates the
	// expression as a statement, so for i = 3 these are o[6] and o[7].
	for(size_t i = 0; i < count; i++) {
		source += "  o[" + std::to_string(2 * i) + "] = c" + std::to_string(i) + ";\n";
		source += "  o[" + std::to_string(2 * i + 1) + "] = " + values[i] + ";\n";
	}
	source += "}\n";

	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << source << ours.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	// An empty word vector means glslangValidator failed on the text, so there is nothing to
	// compare against.
	ASSERT_FALSE(reference.empty()) << source;
	ComputeRun a, b;
	a.bindings.resize(1);
	// Every byte starts as 0xa5, so a slot that a module never writes reads 0xa5a5a5a5a5a5a5a5
	// rather than a plausible zero.
	a.bindings[0].data.assign(count * 2 * 8, 0xa5);
	// Copied before either run, so both modules start from the same bytes; each run writes its
	// results back into its own bindings.
	b.bindings = a.bindings;
	a.words = ours.words;
	b.words = reference;
	ASSERT_TRUE(VelkTest::runCompute(a));
	ASSERT_TRUE(VelkTest::runCompute(b));
	std::vector<uint64_t> got = VelkTest::fromBytes<uint64_t>(a.bindings[0].data), want = VelkTest::fromBytes<uint64_t>(b.bindings[0].data);
	// Two slots per value; a different size means the buffer was not sized by count.
	ASSERT_EQ(got.size(), 2 * count);
	// the oracle itself must hold the full values
	EXPECT_EQ(want[1], 0xdeadbeefdeadbeefull);
	// Slot 3 is the statement form of the second value, 18446744073709551615UL, which must have
	// all 64 bits set; with slot 1 this shows the reference kept the upper halves.
	EXPECT_EQ(want[3], ~0ull);
	for(size_t i = 0; i < count; i++) {
		// Both of our slots are compared with the reference's statement slot want[2i + 1]; the
		// reference's own folded slot want[2i] is never used as the expected value.
		EXPECT_EQ(got[2 * i], want[2 * i + 1]) << "const " << values[i];
		EXPECT_EQ(got[2 * i + 1], want[2 * i + 1]) << values[i];
	}
}

TEST_F(CompilerLiteralsRunGpuTest, RefusesLiteralsTooLargeForTheirType) {
	struct Case {
		const char *declaration;
		const char *message;
	};
	// Each case pairs a declaration with text that must appear in our error; for "4294967296 +
	// 1ul" only the unsuffixed 32-bit literal is named, because it is too large before the
	// addition widens anything.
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
	// Without glslangValidator the refusal checks below could not confirm that the reference
	// refuses too, so the test stops here.
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	for(const Case &c : cases) {
		SCOPED_TRACE(c.declaration);
		for(bool global : { false, true }) {
			std::string body = std::string(c.declaration);
			// Local form of "uint v = 1ul;" is "void main() {\n  uint v = 1ul;\n  o[0] =
			// uint64_t(v);\n}\n"; the store reads v in both forms, so a declaration is never left
			// unused.
			std::string source = std::string(header) + (global ? body + "\nvoid main() { o[0] = uint64_t(v); }\n" : "void main() {\n  " + body + "\n  o[0] = uint64_t(v);\n}\n");
			// a const is tested where it is declared; the others only inside main
			if(global && body.rfind("const ", 0) != 0) continue;
			// Keeps each case one that glslangValidator also refuses, so this compiler is never
			// stricter than the reference here.
			EXPECT_TRUE(reference_refuses(source)) << "glslangValidator accepts\n" << source;
			// A substring search, so whatever else the error text carries around the message does
			// not matter.
			EXPECT_NE(error(source).find(c.message), std::string::npos) << source << error(source);
		}
	}
}

namespace {

// Like the 64-bit header but with the int16 extension, and an int output array: every 16-bit
// result is widened to a 4-byte word before it is stored.
const char *const header16 =
	"#version 450\n"
	"#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require\n"
	"layout(local_size_x = 1) in;\n"
	"layout(std430, binding = 0) buffer O { int o[]; };\n";

// Programs on 16-bit literals: globals, then the body of main. The buffer starts as 7, -3, 40000, then a filler; the
// reference compiles the same text unless a program names another.
struct Program16 {
	// Shown by SCOPED_TRACE, so a failure names the program.
	const char *name;
	const char *globals;
	const char *body;
	// Null means the reference compiles the same body; otherwise it gets this text, which computes
	// the same values in a form glslangValidator accepts.
	const char *reference_body;
};

const Program16 programs16[] = {
	{ "statements", "",
		"int16_t s = int16_t(o[0]); uint16_t u = uint16_t(o[1]); int16_t w = int16_t(o[2]);\n"
		"int16_t a = 5s; uint16_t b = u + 7us; int16_t c = s * -3s; int16_t d = 32767s + s; uint16_t e = u * 0xFFFFUS;\n"
		"int16_t f = ~s ^ 0x7ffS; int16_t g = w >> 2s; uint16_t h = u >> 3us; int16_t m = -32768s / s; int16_t n = (w + 32000s) % 7s;\n"
		"int16_t p = 32768s; uint16_t q = -1us; int16_t r = 0177777s; s += 100s; s++;\n"
		"o[0] = a; o[1] = int(b); o[2] = c; o[3] = d; o[4] = int(e); o[5] = f; o[6] = g; o[7] = int(h); o[8] = m; o[9] = n;\n"
		"o[10] = p; o[11] = int(q); o[12] = r; o[13] = s; o[14] = int(uint16_t(w) / 1000us);\n"
		"o[15] = 32767s + 1s; o[16] = int(0us - 1us); o[17] = 300s * 300s; o[18] = int(~0us);\n", nullptr },
	{ "folded constants",
		"const int16_t k0 = 2s + 3s;\nconst int16_t k1 = 32767s + 1s;\nconst uint16_t k2 = 0us - 1us;\n"
		"const int16_t k3 = -32768s / -1s;\nconst uint16_t k4 = 0xffffus * 0xffffus;\nconst int16_t k5 = ~5s;\n"
		"const int16_t k6 = 32768s;\nconst int k7 = 65535us + 1;\nconst uint k8 = -1s + 0u;\nconst int16_t k9 = -5s >> 1s;\n"
		"const uint16_t k10 = 0x8000us >> 3us;\nconst float k11 = 32768s;\nconst int16_t k12 = 300s * 300s;\n"
		"const uint16_t k13 = uint16_t(-2s) / 3us;\nconst int16_t k14 = int16_t(65535us) - int16_t(0xfff9us) / -7s;\nconst int k15 = int(40000us) + int(-40s);\n",
		"o[0] = k0; o[1] = k1; o[2] = int(k2); o[3] = k3; o[4] = int(k4); o[5] = k5; o[6] = k6; o[7] = k7; o[8] = int(k8 >> 4u);\n"
		"o[9] = k9; o[10] = int(k10); o[11] = int(k11); o[12] = k12; o[13] = int(k13); o[14] = k14; o[15] = k15;\n"
		"int16_t local[3] = int16_t[3](k0, -k1, k5 * 2s); o[16] = local[1] + local[2];\n", nullptr },
	// the reference refuses a 16-bit selector, so it switches on the same value as an int
	{ "switch",
		"",
		"int16_t s = int16_t(o[0]); uint16_t u = uint16_t(o[1]); int t = 0;\n"
		"switch(int(s)) { case 3s: t = 1; break; case 7s: t = 2; break; case 32767s: t = 3; break; default: t = 4; }\n"
		"o[0] = t; t = 0;\n"
		"switch(s) { case -3s: t = 1; break; case 7s: t = 2; break; default: t = 4; }\n"
		"o[1] = t; t = 0;\n"
		"switch(u) { case 7us: t = 1; break; case 65533us: t = 2; break; default: t = 4; }\n"
		"o[2] = t;\n",
		"int16_t s = int16_t(o[0]); uint16_t u = uint16_t(o[1]); int t = 0;\n"
		"switch(int(s)) { case 3s: t = 1; break; case 7s: t = 2; break; case 32767s: t = 3; break; default: t = 4; }\n"
		"o[0] = t; t = 0;\n"
		"switch(int(s)) { case -3: t = 1; break; case 7: t = 2; break; default: t = 4; }\n"
		"o[1] = t; t = 0;\n"
		"switch(uint(u)) { case 7u: t = 1; break; case 65533u: t = 2; break; default: t = 4; }\n"
		"o[2] = t;\n" },
	// the reference refuses an integer narrowed without a constructor, so it names the constructor
	{ "narrowed without a constructor",
		"",
		"int16_t a = 5; uint16_t b = o[1]; int16_t c; c = o[2]; i16vec2 v = ivec2(o[0], 70000);\n"
		"o[0] = a; o[1] = int(b); o[2] = c; o[3] = v.x + v.y; o[4] = -a;\n",
		"int16_t a = int16_t(5); uint16_t b = uint16_t(o[1]); int16_t c; c = int16_t(o[2]); i16vec2 v = i16vec2(ivec2(o[0], 70000));\n"
		"o[0] = a; o[1] = int(b); o[2] = c; o[3] = v.x + v.y; o[4] = -a;\n" },
	{ "function arguments",
		"int16_t twice(int16_t x) { return x * 2s; }\nuint16_t add(uint16_t x, uint16_t y) { return x + y; }\n"
		"int pick(int x) { return 1; }\nint pick(int16_t x) { return 2; }\n",
		"o[0] = twice(3s); o[1] = twice(-20000s); o[2] = int(add(65535us, 2us)); o[3] = pick(5s); o[4] = pick(5);\n"
		"o[5] = pick(-5s); o[6] = twice(int16_t(o[1]));\n", nullptr },
	{ "mixed with 32 bits",
		"",
		"int16_t s = int16_t(o[0]);\n"
		"o[3] = int(s) + 100000; o[4] = int(5s) * 70000; o[5] = int(uint16_t(o[2]) + 1us); o[6] = int(int16_t(o[2]));\n"
		"o[7] = int(uint(-1s) >> 16u); o[8] = int(float(-7s) * 1.5); o[9] = o[0] + 3s; o[10] = int(4000000000u + 0xffffs);\n"
		"o[11] = int(int16_t(o[1]) * 11000s); o[12] = int(uint16_t(-3s)); o[13] = int(-3s) >> 1;\n", nullptr },
};

} // namespace

TEST_F(CompilerLiteralsRunGpuTest, SixteenBitLiteralsKeepTheirValue) {
	for(const Program16 &program : programs16) {
		SCOPED_TRACE(program.name);
		// Both texts share the header and the globals and differ only in the body of main.
		auto source = [&](const char *body) { return std::string(header16) + program.globals + "void main() {\n" + body + "}\n"; };
		std::string ours_text = source(program.body);
		Result ours = compile(ours_text);
		ASSERT_TRUE(ours.ok) << ours_text << ours.log;
		std::string reference_text = source(program.reference_body ? program.reference_body : program.body);
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(reference_text);
		ASSERT_FALSE(reference.empty()) << reference_text;
		// 24 words filled with 0xa5a5a5a5, then the three inputs; 40000 does not fit in int16_t,
		// so int16_t(o[2]) wraps to 40000 - 65536 = -25536, and uint16_t(o[1]) turns -3 into
		// 65533, the value the switch program matches.
		std::vector<int32_t> input(24, (int32_t)0xa5a5a5a5);
		input[0] = 7;
		input[1] = -3;
		input[2] = 40000;
		ComputeRun a, b;
		a.bindings.resize(1);
		a.bindings[0].data = VelkTest::toBytes(input);
		b.bindings = a.bindings;
		a.words = ours.words;
		b.words = reference;
		ASSERT_TRUE(VelkTest::runCompute(a));
		ASSERT_TRUE(VelkTest::runCompute(b));
		std::vector<int32_t> got = VelkTest::fromBytes<int32_t>(a.bindings[0].data), want = VelkTest::fromBytes<int32_t>(b.bindings[0].data);
		ASSERT_EQ(got.size(), want.size());
		// All 24 words are compared, including ones neither module writes, which must both still
		// hold the filler.
		for(size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], want[i]) << "o[" << i << "]\n" << ours_text;
	}
}

// Out-of-range 16-bit literals must name the literal, and a 16-bit suffix without the int16
// arithmetic extension must name that extension, even when the 16-bit storage extension is
// enabled.
TEST_F(CompilerLiteralsRunGpuTest, RefusesSixteenBitLiteralsOutOfRangeOrWithoutTheExtension) {
	struct Case {
		const char *extension;
		const char *declaration;
		const char *message;
		// glslangValidator cuts a hexadecimal or octal 16-bit literal to 16 bits silently; it is refused here too
		bool reference_refuses;
	};
	// Extension line for the cases that enable 16-bit arithmetic; an empty extension in a case
	// leaves the source without any #extension line.
	const char *const int16 = "#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require\n";
	// For "-65536s" the message names 65536s, because the minus sign is applied to a literal that
	// is already out of range.
	const Case cases[] = {
		{ int16, "int16_t v = 70000s;", "integer literal 70000s is too large for its type", true },
		{ int16, "uint16_t v = 65536us;", "integer literal 65536us is too large for its type", true },
		{ int16, "const int16_t v = 1s + 99999S;", "integer literal 99999S is too large for its type", true },
		{ int16, "int16_t v = -65536s;", "integer literal 65536s is too large for its type", true },
		{ int16, "uint16_t v = 0x10000US;", "integer literal 0x10000US is too large for its type", false },
		{ int16, "int16_t v = 0200000s;", "integer literal 0200000s is too large for its type", false },
		{ "", "int v = 5s;", "integer literal 5s needs the GL_EXT_shader_explicit_arithmetic_types_int16 extension", true },
		{ "#extension GL_EXT_shader_16bit_storage : require\n", "const uint v = 5us;", "integer literal 5us needs the GL_EXT_shader_explicit_arithmetic_types_int16 extension", true },
	};
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	for(const Case &c : cases) {
		SCOPED_TRACE(c.declaration);
		for(bool global : { false, true }) {
			std::string body = std::string(c.declaration);
			// a const is tested where it is declared; the others only inside main
			if(global && body.rfind("const ", 0) != 0) continue;
			std::string source = std::string("#version 450\n") + c.extension + "layout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer O { int o[]; };\n" +
				(global ? body + "\nvoid main() { o[0] = int(v); }\n" : "void main() {\n  " + body + "\n  o[0] = int(v);\n}\n");
			// Hexadecimal and octal cases skip this check, since their reference_refuses field is
			// false; our error is still checked for them.
			if(c.reference_refuses) EXPECT_TRUE(reference_refuses(source)) << "glslangValidator accepts\n" << source;
			EXPECT_NE(error(source).find(c.message), std::string::npos) << source << error(source);
		}
	}
}
