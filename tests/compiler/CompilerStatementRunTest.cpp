// Behaviour of compiled bodies: each program runs on the CPU through spirv-cross's C++ output, once as compiled here
// and once as glslangValidator compiles it; both must leave the same values in the buffer.
#include "CompilerTestUtil.h"

#include <cstring>
#include <sstream>

#include "support/TestSupport.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

// The buffer holds 16 ints, 16 floats and four vec4s, 48 four-byte words in all. The floats start
// at word 16 and the vectors at word 32, which is where run_modules fills and prints them in its
// data[48] array.
const char *const header =
	"#version 450\n"
	"layout(local_size_x = 1) in;\n"
	"layout(binding = 0) buffer Data { int values[16]; float floats[16]; vec4 vectors[4]; };\n";

// Inputs sit in the first eight elements of values and floats and in the first two vectors; results go to the rest.
const char *const programs[] = {
	// precedence and the integer operators
	"void main() {\n"
	"  int a = values[1], b = values[2], c = values[3];\n"
	"  values[8] = a + b * c - (a - b) / 2 % 3;\n"
	"  values[9] = a << 2 | b & 7 ^ c;\n"
	"  values[10] = -a * ~b + -(-c);\n"
	"  values[11] = a > b ? a : (b < c ? c : b);\n"
	"  values[12] = (a < b) == (b < c) ? 1 : 0;\n"
	"  values[13] = (a - b) >> 1;\n"
	"  values[14] = a++ + ++b * c--;\n"
	"  values[15] = a * 100 + b * 10 + c;\n"
	"}\n",
	// loops with break and continue
	"void main() {\n"
	"  int s = 0;\n"
	"  for(int i = 0; i < 8; i++) { if(values[i] < 0) continue; if(i == 6) break; s += values[i]; }\n"
	"  values[8] = s;\n"
	"  int n = 0, j = 20;\n"
	"  while(j > 1) { if(j % 2 == 0) j /= 2; else j = 3 * j + 1; n++; }\n"
	"  values[9] = n;\n"
	"  int k = 0;\n"
	"  do { k += 3; if(k == 9) continue; values[10] += k; } while(k < 15);\n"
	"  for(int x = 0, y = 10; x < y; x++, y--) values[11] += x * y;\n"
	"  for(int p = 0; p < 3; p++) for(int q = 0; q < 3; q++) { if(q > p) break; values[12] += p * 3 + q; }\n"
	"  int t = 0;\n"
	"  for(;;) { t++; if(t > 5) break; }\n"
	"  values[13] = t;\n"
	"}\n",
	// switch: shared labels, fall-through, default in the middle, nesting in loops
	"void main() {\n"
	"  for(int i = 0; i < 8; i++) {\n"
	"    int r = 0;\n"
	"    switch(values[i] & 3) {\n"
	"      case 0: r = 10;\n"
	"      case 1: r += 1; break;\n"
	"      default: r = 7;\n"
	"      case 3: r *= 2; if(i > 4) { break; } r += 100; break;\n"
	"    }\n"
	"    values[8 + i] = r;\n"
	"  }\n"
	"}\n",
	// calls: by value with writes, out, inout, and of each other
	"int twice(int a) { a *= 2; return a; }\n"
	"void split(int v, out int high, out int low) { high = v / 10; low = v % 10; }\n"
	"void bump(inout int v, int by) { v += by; }\n"
	"int sum3(int a, int b, int c) { return twice(a) + b + c; }\n"
	"void main() {\n"
	"  int h, l;\n"
	"  split(values[7] + 40, h, l);\n"
	"  values[8] = h;\n"
	"  values[9] = l;\n"
	"  int v = values[1];\n"
	"  bump(v, 5); bump(v, twice(v));\n"
	"  values[10] = v;\n"
	"  values[11] = sum3(values[2], twice(values[3]), 1);\n"
	"  uint u = 3u;\n"
	"  values[12] = twice(int(u)) + twice(values[4]);\n"
	"}\n",
	// compound assignments, chains, constants
	"const int Scale = 3;\n"
	"void main() {\n"
	"  const int local = Scale * 2;\n"
	"  int a = values[5];\n"
	"  a += 3; a *= Scale; a -= local; a <<= 2; a >>= 1; a |= 5; a &= 0xfc; a ^= 0x11; a %= 50; a /= 3;\n"
	"  values[8] = a;\n"
	"  int b, c;\n"
	"  b = c = values[6];\n"
	"  b++; --c; c--;\n"
	"  values[9] = b * 10 + c;\n"
	"  uint u = uint(values[7]) * 2654435761u;\n"
	"  u ^= u >> 13u; u *= 3u; u %= 1000u;\n"
	"  values[10] = int(u);\n"
	"  values[11] = local + Scale;\n"
	"  bool p = values[1] > 0, q = values[2] > 0;\n"
	"  values[12] = (p && !q || p != q) ? 1 : 0;\n"
	"}\n",
	// floats and conversions
	"void main() {\n"
	"  float x = floats[1], y = floats[2];\n"
	"  floats[8] = x * 2.0 + y / 3.0 - 1.5;\n"
	"  floats[9] = float(values[3]) * 0.5;\n"
	"  values[8] = int(floats[5] * 10.0);\n"
	"  floats[10] = x > y ? x - y : y - x;\n"
	"  float acc = 1.0;\n"
	"  for(int i = 0; i < 5; i++) acc = acc * 1.5 + float(i);\n"
	"  floats[11] = acc;\n"
	"  floats[12] = -x * y;\n"
	"  x += 2; x *= 0.25; x /= 2.0; x -= 1.0;\n"
	"  floats[13] = x;\n"
	"  values[9] = int(uint(floats[6] * 4.0));\n"
	"}\n",
	// vectors, swizzles, constructors and matrix products
	"void main() {\n"
	"  vec4 a = vectors[0], b = vectors[1];\n"
	"  vectors[2] = a * 2.0 + b.wzyx - vec4(b.xy, a.zw);\n"
	"  vec3 c = a.xyz; c.zx = b.xy; c.y += 1.0; c *= 0.5; c.xy *= vec2(2.0, 3.0);\n"
	"  vectors[3] = vec4(c, dot(a, b));\n"
	"  mat2 m = mat2(a.xy, b.xy); vec2 p = m * a.zw; vec2 q = a.zw * m;\n"
	"  floats[8] = p.x; floats[9] = p.y; floats[10] = q.x; floats[11] = q.y;\n"
	"  mat3 r = mat3(2.0); r[1] = c; r[2].z = 5.0; vec3 s = r * c; floats[12] = s.x + s.y * 2.0 + s.z * 3.0;\n"
	"  ivec2 i = ivec2(a.xy * 4.0 + 10.0); values[8] = i.x * 100 + i.y;\n"
	"  floats[13] = (a.x > 0.0 ? a : b).y + vec3(b).z;\n"
	"  vec2 w = vec2(floats[2]); w.y = -w.y; floats[14] = w.x - w.y + float(a.length());\n"
	"  vec4 v = b; v.x++; v.yw = v.wy; v.z = v.x * 2.0; floats[15] = v.x + v.y * 10.0 + v.z * 100.0 + v.w * 1000.0;\n"
	"  values[9] = ivec3(b.xyz * 2.0).z + int(uvec2(7u, 9u).y);\n"
	"  mat3 big = mat3(mat2(a.x, a.y, b.x, b.y)); values[10] = int(big[2][2] * 10.0 + big[0][1] * 100.0);\n"
	"  bvec2 flags = bvec2(a.x > b.x, a.y < b.y); values[11] = flags.x ? 1 : 0; values[12] = flags.y ? 1 : 0;\n"
	"}\n",
	// matrices from constant matrices, and vectors that differ in some components only
	"void main() {\n"
	"  vec4 d = vec4(mat2(1.0, 2.0, 3.0, 4.0));\n"
	"  floats[8] = d.x + d.y * 10.0 + d.z * 100.0 + d.w * 1000.0;\n"
	"  mat3 c = mat3(mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));\n"
	"  floats[9] = c[1][2] * 100.0 + c[2][0] * 10.0 + c[0][1];\n"
	"  mat2 e = mat2(mat3(vectors[0].xyz, vectors[1].xyz, vectors[0].wxy));\n"
	"  floats[10] = e[1][0] * 10.0 + e[0][1];\n"
	"  vec2 p = vectors[0].xy, q = vec2(vectors[0].x, vectors[1].y);\n"
	"  values[8] = p != q ? 1 : 0;\n"
	"  values[9] = p != p ? 1 : 0;\n"
	"  values[10] = (p.x != q.x) ? 1 : 0;\n"
	"  values[11] = any(notEqual(p, q)) ? 1 : 0;\n"
	"}\n",
};

// Just enough of the interface that spirv-cross's C++ output expects, for one invocation of a compute shader.
const char *const stub =
	"#pragma once\n"
	"#include <array>\n"
	"#include <cstdint>\n"
	"#define GLM_FORCE_SWIZZLE\n"
	"#include <glm/glm.hpp>\n"
	"struct spirv_cross_shader {\n"
	"  void *slots[4][4] = {};\n"
	"  template <class R> void register_resource(R &resource, unsigned set, unsigned binding) { resource.slot = &slots[set][binding]; }\n"
	"  virtual ~spirv_cross_shader() = default;\n"
	"  virtual void invoke() = 0;\n"
	"};\n"
	"typedef spirv_cross_shader spirv_cross_shader_t;\n"
	"struct spirv_cross_interface {\n"
	"  spirv_cross_shader_t *(*construct)(void);\n"
	"  void (*destruct)(spirv_cross_shader_t *);\n"
	"  void (*invoke)(spirv_cross_shader_t *);\n"
	"};\n"
	"namespace spirv_cross {\n"
	"namespace internal { template <class T> struct Resource { void **slot = nullptr; T &get() { return *static_cast<T*>(*slot); } }; }\n"
	"struct ComputeResources { void init(spirv_cross_shader &) { } };\n"
	"struct ComputePrivateResources { };\n"
	"template <class S, class R, unsigned X, unsigned Y, unsigned Z> struct ComputeShader : spirv_cross_shader {\n"
	"  R resources; S shader;\n"
	"  ComputeShader() { resources.init(*this); shader.__res = &resources; }\n"
	"  void invoke() override { shader.main(); }\n"
	"};\n"
	"}\n";

// Each search resumes after the inserted text, so a replacement that contains the searched text
// isn't matched again. For example, "namespace Impl {" becomes "namespace Impl0 {", and the next
// search starts 15 characters on, past "namespace Impl0".
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
	for(size_t position = text.find(from); position != std::string::npos; position = text.find(from, position + to.size())) text.replace(position, from.size(), to);
	return text;
}

// Builds and runs one program that runs every module; returns what it prints.
std::string run_modules(const VelkTest::TempDir &dir, const std::vector<std::vector<uint32_t>> &modules, const std::string &name) {
	// All modules go into one source file and one binary, which is why each module's generated
	// code is renamed below to keep its symbols apart.
	std::string source = "#include <cstdio>\n#include <cstring>\n";
	for(size_t i = 0; i < modules.size(); i++) {
		std::string path = dir.file(name + std::to_string(i) + ".spv");
		// The words are written as raw bytes, four per word, in the host's byte order.
		VelkTest::writeFile(path, std::string((const char*)modules[i].data(), modules[i].size() * 4));
		// A failure is recorded, but the loop goes on and adds whatever spirv-cross printed.
		VelkTest::CommandResult cross = VelkTest::run({ "spirv-cross", path, "--cpp" });
		EXPECT_EQ(cross.status, 0) << cross.err;
		std::string id = std::to_string(i);
		// Every generated module declares the same namespace and entry functions; suffixing them
		// with the module index, as Impl0 and construct0, lets them sit in one translation unit.
		// The namespace is renamed before its qualified uses, and neither result contains the
		// other's search text.
		std::string text = replace_all(cross.out, "namespace Impl", "namespace Impl" + id);
		text = replace_all(text, "Impl::", "Impl" + id + "::");
		text = replace_all(text, "spirv_cross_construct", "construct" + id);
		text = replace_all(text, "spirv_cross_destruct", "destruct" + id);
		text = replace_all(text, "spirv_cross_invoke", "invoke" + id);
		text = replace_all(text, "spirv_cross_get_interface", "get_interface" + id);
		// Every occurrence of vtable is renamed, including inside longer identifiers.
		text = replace_all(text, "vtable", "vtable" + id);
		source += text;
	}
	source += "int main() {\n";
	for(size_t i = 0; i < modules.size(); i++) {
		std::string id = std::to_string(i);
		// Each module runs on a fresh buffer with the same inputs: values[0..7] are i*7-13, so
		// values[1] is -6 and values[7] is 36, and the rest are zero.
		source += "  {\n    int32_t data[48];\n    for(int i = 0; i < 16; i++) data[i] = (i < 8) ? i * 7 - 13 : 0;\n";
		// floats[0..7] are i*0.75-1.25, from -1.25 up to 4.0, stored in the int array as their bit
		// patterns through memcpy.
		source += "    for(int i = 0; i < 16; i++) { float f = (i < 8) ? i * 0.75f - 1.25f : 0.0f; memcpy(&data[16 + i], &f, 4); }\n";
		// Words 32 to 39 fill vectors[0] and vectors[1] with i*0.375-0.5, so vectors[0] is (-0.5,
		// -0.125, 0.25, 0.625); vectors[2] and vectors[3] start at zero.
		source += "    for(int i = 0; i < 16; i++) { float f = (i < 8) ? i * 0.375f - 0.5f : 0.0f; memcpy(&data[32 + i], &f, 4); }\n";
		// slots[0][0] is set 0, binding 0, the slot that the stub's register_resource points a
		// resource at for the header's buffer. The shader works on data in place, and data is
		// printed after destruct.
		source += "    spirv_cross_shader *s = construct" + id + "();\n    s->slots[0][0] = data;\n    invoke" + id + "(s);\n    destruct" + id + "(s);\n";
		source += "    printf(\"program " + id + ":\");\n    for(int i = 0; i < 16; i++) printf(\" %d\", data[i]);\n";
		// %.9g prints enough digits to tell any two distinct floats apart, so a difference in the
		// last bit between the two runs shows up in the compared lines.
		source += "    for(int i = 16; i < 48; i++) { float f; memcpy(&f, &data[i], 4); printf(\" %.9g\", f); }\n    printf(\"\\n\");\n  }\n";
	}
	source += "  return 0;\n}\n";
	// Written under dir.path(), which the build command passes with -I, so an include of
	// spirv_cross/internal_interface.hpp finds the stub.
	VelkTest::writeFile(dir.file("spirv_cross/internal_interface.hpp"), stub);
	VelkTest::writeFile(dir.file("spirv_cross/external_interface.h"), "#pragma once\n");
	VelkTest::writeFile(dir.file(name + ".cpp"), source);
	std::string binary = dir.file(name);
	// -w silences warnings from the generated code.
	VelkTest::CommandResult build = VelkTest::run({ "c++", "-std=c++17", "-O0", "-w", "-I", dir.path(), dir.file(name + ".cpp"), "-o", binary });
	EXPECT_EQ(build.status, 0) << build.err.substr(0, 4000);
	// An empty string tells the caller that the build failed.
	if(build.status != 0) return std::string();
	VelkTest::CommandResult result = VelkTest::run({ binary });
	EXPECT_EQ(result.status, 0) << result.err;
	return result.out;
}

} // namespace

// Compiles each program with compile() and with glslangValidator, runs all of one compiler's
// modules in a single binary, and compares the printed lines.
TEST(CompilerStatementRun, SameResultsAsReference) {
	ASSERT_TRUE(VelkTest::requireTool("spirv-cross"));
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	ASSERT_TRUE(VelkTest::requireTool("c++"));
	VelkTest::TempDir dir;
	// run_modules writes the stub headers into this subdirectory.
	ASSERT_EQ(VelkTest::run({ "mkdir", "-p", dir.file("spirv_cross") }).status, 0);
	std::vector<std::vector<uint32_t>> ours, reference;
	for(const char *program : programs) {
		std::string source = std::string(header) + program;
		// compile() is called here without a stage argument.
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << program << "\n" << result.log;
		ours.push_back(result.words);
		// SPIR-V 1.0 keeps storage buffers in Uniform storage, as this compiler does, which the C++ output handles
		std::string path = dir.file("reference.spv");
		VelkTest::writeFile(dir.file("program.comp"), source);
		VelkTest::CommandResult glslang = VelkTest::run({ "glslangValidator", "-V", dir.file("program.comp"), "-o", path });
		ASSERT_EQ(glslang.status, 0) << glslang.out << glslang.err;
		std::string bytes = VelkTest::readFile(path);
		// The file's bytes become words, four bytes each; a size that isn't a multiple of four
		// drops the trailing bytes.
		reference.emplace_back(bytes.size() / 4);
		memcpy(reference.back().data(), bytes.data(), reference.back().size() * 4);
	}
	// The two binaries have different names in the same directory, and each run rewrites the same
	// stub headers with the same text.
	std::string expected = run_modules(dir, reference, "reference");
	std::string actual = run_modules(dir, ours, "ours");
	ASSERT_FALSE(expected.empty());
	std::istringstream e(expected), a(actual);
	std::string expected_line, actual_line;
	// There is one line per program, each starting with "program i:", so a failing line shows
	// which program differs. The loop follows the reference's lines, and a missing line in ours
	// stops the test.
	while(std::getline(e, expected_line)) {
		ASSERT_TRUE((bool)std::getline(a, actual_line));
		EXPECT_EQ(actual_line, expected_line);
	}
}
