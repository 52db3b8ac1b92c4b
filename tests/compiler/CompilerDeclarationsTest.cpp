// Declaration-only compute shaders against glslangValidator's modules, and the declaration rules.
#include "CompilerTestUtil.h"

#include <algorithm>
#include <map>
#include <set>

#include "support/TestSupport.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

// Sets, bindings, formats, resource kinds and the work group, from two reflections.
const char *reflection_summary = R"(
import json, sys
def summary(path):
    d = json.load(open(path))
    out = []
    for ep in d.get('entryPoints', []):
        out.append(('workgroup', tuple(ep.get('workgroup_size', []))))
    for kind in ('textures', 'separate_images', 'separate_samplers', 'images', 'ubos', 'ssbos'):
        for r in d.get(kind, []):
            out.append((kind, r.get('set', 0), r.get('binding', -1), r.get('format', ''), r.get('type', '')[:1] != '_'))
    return sorted(out)
a, b = summary(sys.argv[1]), summary(sys.argv[2])
print(a == b)
print(a)
print(b)
)";

// Compiles the source with our compiler and takes the reference module for the same text, reflects
// both to JSON, and lets the Python summary decide. Because the summary sorts its tuples,
// declaration order and id numbering don't matter; only work group sizes, set, binding, format and
// whether the reported type name begins with an underscore are compared.
void expect_same_reflection(const std::string &source) {
	Result result = compile(source);
	// In a gtest helper an ASSERT returns from this function only; the failure is still recorded
	// against the calling test.
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	// An empty reference means no module came back for this source, so there is nothing to compare
	// against.
	ASSERT_FALSE(reference.empty());
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("ours.json"), VelkTest::reflectSpirv(result.words.data(), result.words.size()));
	VelkTest::writeFile(dir.file("reference.json"), VelkTest::reflectSpirv(reference.data(), reference.size()));
	// Our reflection is the first argument and the reference is the second, so on a mismatch the
	// printed output shows our summary above the reference one.
	VelkTest::CommandResult summary = VelkTest::runPython(reflection_summary, { dir.file("ours.json"), dir.file("reference.json") });
	EXPECT_EQ(summary.status, 0) << summary.err;
	// Only the first five characters are checked: the script prints "True" or "False" first, and
	// the two summaries after it are there for the failure message.
	EXPECT_EQ(summary.out.substr(0, 5), "True\n") << summary.out << summary.err << source;
}

// Linear search by name over the compiler's variable table; it returns the index of the first
// match, not the SPIR-V id. A name that appears twice in the table resolves to its earliest entry.
uint32_t find_variable(const CompilerTestAccess &compiler, const char *name) {
	for(uint32_t i = 0; i < compiler.variables.size(); i++) {
		if(compiler.variables[i].name == name) return i;
	}
	// ~0u marks a missing name, and every caller asserts against it before indexing.
	return ~0u;
}

// The storage class of the OpVariable of an id, ~0u when the module has none.
uint32_t variable_storage(const std::vector<uint32_t> &words, uint32_t id) {
	// Operands are counted from the word after the opcode, so for OpVariable [0] is the result
	// type, [1] the result id and [2] the storage class; the first matching variable wins.
	for(const Instruction &i : instructions(words)) {
		if(i.opcode == SpvOpVariable && i.operands[1] == id) return i.operands[2];
	}
	return ~0u;
}

} // namespace

// Each source has an empty main, so only the resource interface and the work group size can differ
// from the reference.
TEST(CompilerDeclarations, KernelResourcesMatchReference) {
	const char *sources[] = {
		// sampling kernel
		"#version 430 core\n"
		"layout(local_size_x = 16, local_size_y = 16) in;\n"
		"layout(binding = 0, set = 1) uniform sampler2D in_texture_0;\n"
		"layout(binding = 1, set = 1) uniform sampler2D in_texture_1;\n"
		"layout(std140, binding = 0) uniform SampleParameters { uint num_groups; };\n"
		"layout(std430, binding = 1) buffer PositionBuffer { ivec4 position_buffer[]; };\n"
		"shared float weights[256];\nshared ivec2 positions[256];\n"
		"void main() { }\n",
		// update kernel
		"#version 430 core\n"
		"layout(local_size_x = 1) in;\n"
		"layout(r32f, binding = 0, set = 1) uniform image2D out_surface;\n"
		"layout(std140, binding = 0) uniform UpdateParameters { float value; uint index; };\n"
		"layout(std430, binding = 1) buffer SequenceBuffer { ivec4 sequence_buffer[]; };\n"
		"layout(std430, binding = 2) buffer PositionBuffer { ivec4 position_buffer[]; };\n"
		"void main() { }\n",
		// filter and inverse kernels
		"#version 430 core\n"
		"layout(local_size_x = 16, local_size_y = 16) in;\n"
		"layout(binding = 0) uniform texture2D in_texture_0;\n"
		"layout(binding = 1) uniform sampler2D in_texture_1;\n"
		"layout(rg32f, binding = 2) writeonly uniform image2D out_surface;\n"
		"layout(r32f, binding = 3) writeonly uniform image2D inverse_surface;\n"
		"void main() { }\n",
		// transform passes of the planar and packed modes
		"#version 430 core\n"
		"layout(local_size_x = 64) in;\n"
		"layout(binding = 0, set = 1) uniform sampler2DArray in_texture;\n"
		"layout(rgba16f, binding = 1, set = 1) writeonly uniform image2DArray out_surface;\n"
		"layout(rg16f, binding = 2, set = 1) writeonly uniform image2D out_rg16f;\n"
		"layout(r16f, binding = 3, set = 1) writeonly uniform image2D out_r16f;\n"
		"layout(rgba32f, binding = 4, set = 1) writeonly uniform image2D out_rgba32f;\n"
		"layout(std140, binding = 0) uniform FFTParameters {\n"
		"  uint width; uint height; uint istride; uint imask; uint ostride; uint omask;\n"
		"  float direction; float phase; float scale;\n"
		"};\n"
		"shared vec3 real_data[64 * 8];\nshared vec3 imag_data[64 * 8];\n"
		"const float Pi = 3.141592653589793;\nconst uint GROUP_SIZE = 64u;\n"
		"void main() { }\n",
		// render kernel with a named block instance and constants in sizes
		"#version 430 core\n"
		"const uint SIZE = 8u;\n"
		"layout(local_size_x = 16, local_size_y = 16) in;\n"
		"shared int ranks[SIZE * 2u];\n"
		"layout(r32f, binding = 0, set = 1) writeonly uniform image2D out_surface;\n"
		"layout(std140, binding = 0) uniform RenderParameters { int width; int height; } parameters;\n"
		"layout(std430, binding = 1) readonly buffer SequenceBuffer { ivec4 sequence_buffer[]; } sequence;\n"
		"void main() { }\n",
	};
	// Each kernel is checked on its own, so a failure message carries the source that produced it.
	for(const char *source : sources) expect_same_reflection(source);
}

// The storage classes are checked in the emitted words through the variable's id, not only in the
// compiler's own tables.
TEST(CompilerDeclarations, StorageClassesOfGlobals) {
	CompilerTestAccess compiler;
	// Compiling through a CompilerTestAccess object leaves its variable and structure tables
	// readable after the call. There is no #version line here.
	Result result = compile(compiler,
		"layout(local_size_x = 1) in;\n"
		"float g;\n"
		"struct S { float a; vec3 b; } s;\n"
		"layout(binding = 0) uniform sampler2D t;\n"
		"layout(binding = 1) uniform Block { mat3 m; vec3 a; float b; } block;\n"
		"layout(push_constant) uniform Constants { mat4 m; } pc;\n"
		"shared uint counter;\n"
		"void main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	// descriptor_set says whether a DescriptorSet decoration is expected; resources get one, while
	// private, push constant and shared variables must not.
	struct Case {
		const char *name;
		uint32_t storage;
		bool descriptor_set;
	};
	// Plain globals, including the structure instance s, are Private; the sampler is
	// UniformConstant, the named block Uniform, push_constant PushConstant and shared Workgroup.
	const Case cases[] = {
		{ "g", SpvStorageClassPrivate, false },
		{ "s", SpvStorageClassPrivate, false },
		{ "t", SpvStorageClassUniformConstant, true },
		{ "block", SpvStorageClassUniform, true },
		{ "pc", SpvStorageClassPushConstant, false },
		{ "counter", SpvStorageClassWorkgroup, false },
	};
	for(const Case &c : cases) {
		uint32_t index = find_variable(compiler, c.name);
		ASSERT_NE(index, ~0u) << c.name;
		const Compiler::Variable &variable = compiler.variables[index];
		EXPECT_EQ(variable_storage(result.words, variable.id), c.storage) << c.name;
		// The found decoration tests as a bool for presence and gives its operand through ->value.
		auto set = variable.decorations.find(SpvDecorationDescriptorSet);
		EXPECT_EQ((bool)set, c.descriptor_set) << c.name;
		// No set qualifier appears in the source, so every decorated resource must land in set 0.
		if(set) EXPECT_EQ(set->value, 0u) << c.name;
	}
	// std140, the default of uniform blocks: mat3 at 0 with stride 16, vec3 at 48, the float in its last component
	uint32_t block = find_variable(compiler, "block");
	// The loop does not break, so if several structures pointed at the block the last one would be
	// checked.
	const Compiler::Structure *structure = nullptr;
	for(const Compiler::Structure &s : compiler.structures) {
		if(s.variable == block) structure = &s;
	}
	ASSERT_NE(structure, nullptr);
	// Worked layout: the three mat3 columns take 16 bytes each, 0 to 48; vec3 a takes bytes 48 to
	// 60; float b fits at 60, the fourth component of that 16-byte slot.
	const uint32_t offsets[] = { 0, 48, 60 };
	for(uint32_t i = 0; i < 3; i++) {
		const Compiler::Variable &member = compiler.variables[structure->members[i]];
		EXPECT_EQ(member.decorations.find(SpvDecorationOffset)->value, offsets[i]) << i;
	}
	EXPECT_EQ(compiler.variables[structure->members[0]].decorations.find(SpvDecorationMatrixStride)->value, 16u);
	EXPECT_TRUE(compiler.variables[structure->members[0]].decorations.find(SpvDecorationColMajor));
	// b ends at 60 + 4 = 64, which is already a multiple of 16, so the block has no tail padding.
	EXPECT_EQ(structure->size, 64u);
}

TEST(CompilerDeclarations, ConstantsKeepTheirType) {
	CompilerTestAccess compiler;
	Result result = compile(compiler,
		"layout(local_size_x = 1) in;\n"
		"const float h = 1;\nconst uint n = 3;\nconst int k = 2 * 3;\nconst vec2 v = vec2(1, 2);\n"
		"void main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	// The stored values are text in the compiler's own notation: the int literal given to a float
	// shows as "1.0", the uint keeps its "u" suffix, 2 * 3 is folded to "6" and the vec2 built
	// from ints is written as f32v2(1, 2).
	const std::pair<const char*, const char*> values[] = { { "h", "1.0" }, { "n", "3u" }, { "k", "6" }, { "v", "f32v2(1, 2)" } };
	for(const auto &value : values) {
		uint32_t index = find_variable(compiler, value.first);
		ASSERT_NE(index, ~0u);
		// value is an owned C string, so STREQ compares contents, not pointers.
		EXPECT_STREQ(compiler.variables[index].value.get(), value.second) << value.first;
	}
	// The scope still holds the constants after compiling, so new expressions fold against them: h
	// / 2 stays float as 0.5 and n * 2 stays uint as 6u.
	EXPECT_STREQ(compiler.evaluate_constant("h / 2", &compiler.scope).get(), "0.5");
	EXPECT_STREQ(compiler.evaluate_constant("n * 2", &compiler.scope).get(), "6u");
	// a const has no variable in the module
	EXPECT_EQ(count_opcode(result.words, SpvOpVariable), 0u);
}

// None of these functions is called and none returns a value, yet each return type, including a
// structure, must compile.
TEST(CompilerDeclarations, UncalledFunctionsOfAnyReturnType) {
	Result result = compile(
		"layout(local_size_x = 1) in;\n"
		"struct S { float a; };\n"
		"S make() { }\nint count() { }\nvec3 direction() { }\nvoid nothing() { }\n"
		"void main() { }\n");
	EXPECT_TRUE(result.ok) << result.log;
}

// Each case expects the exact text error() gives for the source, newline included. The cases that
// expect "<compiled>" are the sources that must compile.
TEST(CompilerDeclarations, Errors) {
	struct Case {
		const char *source;
		const char *message;
	};
	// Some messages carry the compiler's own spelling of a type, such as f32 in function
	// signatures, or the format's number. Empty or trailing-comma layout lists fail both on the
	// execution line and on blocks, while blanks around qualifiers are accepted. A runtime array
	// must be last in buffer blocks and plain structures. A bool is refused inside a block laid
	// out by std140 or std430, even when it sits in nested structures, but is accepted in a push
	// constant, shared or private storage.
	const Case cases[] = {
		{ "#version 450\n#version 450\nvoid main() { }", "too many #version directives\n" },
		{ "#version 450 foo\nvoid main() { }", "unknown #version profile \"foo\"\n" },
		{ "#extension GL_EXT_foo : maybe\nvoid main() { }", "unknown #extension qualifier \"maybe\"\n" },
		{ "void main() { }", "work group size is not declared\n" },
		{ "layout(local_size_x = 1) in; void other() { }", "can't find entry function\n" },
		{ "layout(max_vertices = 3) out; layout(local_size_x = 1) in; void main() { }", "unknown execution qualifier \"max_vertices\"\n" },
		{ "layout(local_size_x = 1, ) in; void main() { }", "invalid layout qualifiers\n" },
		{ "layout( ) in; layout(local_size_x = 1) in; void main() { }", "invalid layout qualifiers\n" },
		{ "layout(local_size_x = 1) in; layout() buffer B { int b[]; }; void main() { }", "invalid layout qualifiers\n" },
		{ "layout(local_size_x = 1) in; layout(\t) buffer B { int b[]; }; void main() { }", "invalid layout qualifiers\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0, ) buffer B { int b[]; }; void main() { }", "invalid layout qualifiers\n" },
		// blanks around the last qualifier, one without a value too
		{ "layout(local_size_x = 1 ,\tlocal_size_y = 1\n) in; layout(binding = 0, r32f ) uniform image2D i; void main() { imageStore(i, ivec2(0), vec4(1.0)); }", "<compiled>" },
		{ "layout(local_size_x = 1) in; layout(rgba8) uniform vec4 x; void main() { }", "unused format qualifier\n" },
		{ "layout(local_size_x = 1) in; const float k; void main() { }", "constants must be initialized\n" },
		{ "layout(local_size_x = 1) in; float x = ; void main() { }", "unexpected ';'\n" },
		{ "layout(local_size_x = 1) in; float vec3; void main() { }", "\"vec3\" name reserved\n" },
		{ "layout(local_size_x = 1) in; float a; int a; void main() { }", "\"a\" name redefined\n" },
		{ "layout(local_size_x = 1) in; vec4 f(float x); float f(float x) { return x; } void main() { }", "invalid f(f32;) function type\n" },
		{ "layout(local_size_x = 1) in; void f() { } void f() { } void main() { }", "body of f() function is already declared\n" },
		{ "layout(local_size_x = 1) in; layout(foo = 1) uniform float x; void main() { }", "unknown layout qualifier \"foo\"\n" },
		{ "layout(local_size_x = 1) in; uniform sampler2D t; void main() { }", "t has no binding\n" },
		{ "layout(local_size_x = 1) in; in vec4 c; void main() { }", "c has no location\n" },
		{ "#pragma foo\nlayout(local_size_x = 1) in; void main() { }", "unknown preprocessor directive pragma\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0, r32ui) uniform iimage2D i; void main() { }", "invalid format 33 for image2DI image\n" },
		{ "layout(local_size_x = 1) in; float a[2] void main() { }", "expecting ';'\n" },
		{ "layout(local_size_x = 1) in; struct S { float a; } s", "expecting ';'\n" },
		{ "layout(local_size_x = 1) in; void f(", "unfinished function declaration\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0) buffer B { int a[]; float b[]; }; void main() { }", "runtime array \"a\" is not the last member of \"B\"\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0) buffer B { uint n; int a[]; vec4 v; } b; void main() { }", "runtime array \"a\" is not the last member of \"B\"\n" },
		{ "layout(local_size_x = 1) in; struct S { float a[]; int n; }; void main() { }", "runtime array \"a\" is not the last member of \"S\"\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0) buffer B { uint n; vec4 v[2]; int a[]; }; void main() { a[n] = a.length(); }", "<compiled>" },
		{ "layout(local_size_x = 1) in; layout(binding = 0) buffer B { bool q[2]; int r; }; void main() { }", "bool member \"q\" of \"B\" has no memory layout\n" },
		{ "layout(local_size_x = 1) in; layout(binding = 0) uniform U { float x; bvec2 f[3]; }; void main() { }", "bool member \"f\" of \"U\" has no memory layout\n" },
		{ "layout(local_size_x = 1) in; layout(push_constant) uniform P { bool p; } pc; void main() { }", "<compiled>" },
		{ "layout(local_size_x = 1) in; struct S { int a; bool b; }; struct T { S s[3]; }; layout(binding = 0) buffer B { T t[2]; }; void main() { }", "bool member \"b\" of \"B\" has no memory layout\n" },
		{ "layout(local_size_x = 1) in; struct S { int a; bool b; }; S s[2]; shared bool w; void main() { s[1].b = w; }", "<compiled>" },		// a global initializer gives a private variable its first value; other storage has none
		{ "layout(local_size_x = 1) in; shared uint s = 0u; void main() { s = 1u; }", "can't initialize s in its storage class\n" },
		{ "layout(local_size_x = 1) in; uint n = 0u; vec2 v = vec2(1.0, 2.0); void main() { n += 1u; v.x = float(n); }", "<compiled>" },
		// a name is not known in its own initializer
		{ "layout(local_size_x = 1) in; int g = g + 1; void main() { }", "unexpected \"g\"\n" },
		{ "layout(local_size_x = 1) in; const int k = 2 * k; void main() { }", "unexpected \"k\"\n" },
		{ "layout(local_size_x = 1) in; const int k[2] = int[2](1, k[0]); void main() { }", "unexpected \"k\"\n" },
	};
	// Printing the source with each failure shows which of the many cases broke.
	for(const Case &c : cases) EXPECT_EQ(error(c.source), c.message) << c.source;
}

// Arrays of structures in blocks: elements on 16 bytes like members of structure type, strides and offsets as
// glslangValidator lays out the same block, and access through them.
TEST(CompilerDeclarations, ArraysOfStructuresInBlocks) {
	// The body indexes through the nested arrays with a runtime index and reads rest.length(), so
	// the access chains through arrays of structures are emitted as well as the layout.
	const std::string source =
		"#version 450\nlayout(local_size_x = 1) in;\n"
		"struct S { int a; vec3 b; };\nstruct T { S s[2]; float w; };\n"
		"layout(binding = 0) buffer B { int n; T t[3]; vec2 z; T rest[]; };\n"
		"void main() { t[n].s[1].b.y = t[0].w + float(rest[n].s[0].a); n = rest.length(); }\n";
	Result result = compile(source);
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	// strides in order of value, and member offsets of every structure in declaration order
	auto layout = [](const std::vector<uint32_t> &words) {
		std::vector<uint32_t> strides, offsets;
		for(const Instruction &i : instructions(words)) {
			// OpDecorate operands are target, decoration, value; OpMemberDecorate operands are
			// structure, member index, decoration, value.
			if(i.opcode == SpvOpDecorate && i.operands[1] == SpvDecorationArrayStride) strides.push_back(i.operands[2]);
			if(i.opcode == SpvOpMemberDecorate && i.operands[2] == SpvDecorationOffset) offsets.push_back(i.operands[3]);
		}
		std::sort(strides.begin(), strides.end());
		return std::make_pair(strides, offsets);
	};
	EXPECT_EQ(layout(result.words), layout(reference));
	// Worked strides under the buffer's default std430: in S, int a is at 0 and vec3 b at 16,
	// ending at 28, rounded to 16 gives 32. In T, s[2] takes 64 and w sits at 64, ending at 68,
	// rounded up gives 80. So S[2] has stride 32, and both t[3] and rest[] have stride 80.
	EXPECT_EQ(layout(result.words).first, (std::vector<uint32_t>{ 32, 80, 80 }));
}

// A multisampled storage image needs its capability even when the shader never reads or writes it.
TEST(CompilerDeclarations, MultisampledStorageImages) {
	// The first two images are never used, and the last two are used only in main2, which nothing
	// calls, so the capability cannot come from code in main.
	const char *const declarations[] = {
		"layout(binding = 0, rgba8) uniform image2DMS i;",
		"layout(binding = 0, r32ui) uniform uimage2DMSArray i;",
		"layout(binding = 0, rgba8) uniform image2DMS i; void main2() { ivec2 s = imageSize(i); }",
		"layout(binding = 0, rgba8) uniform image2DMS i; void main2() { imageStore(i, ivec2(0), 1, imageLoad(i, ivec2(1), 0)); }",
	};
	for(const char *declaration : declarations) {
		SCOPED_TRACE(declaration);
		// Each declaration goes between the work group line and an empty main.
		Result result = compile(std::string("layout(local_size_x = 1) in;\n") + declaration + "\nvoid main() { }\n");
		ASSERT_TRUE(result.ok) << result.log;
		size_t found = 0;
		// Counting rather than searching also catches the capability being declared more than
		// once.
		for(const Instruction &i : instructions(result.words)) found += (i.opcode == SpvOpCapability && i.operands[0] == SpvCapabilityStorageImageMultisample);
		EXPECT_EQ(found, 1u);
	}
	// a sampled multisampled texture has no such need
	Result result = compile("layout(local_size_x = 1) in;\nlayout(binding = 0) uniform sampler2DMS t;\nvoid main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	for(const Instruction &i : instructions(result.words)) EXPECT_FALSE(i.opcode == SpvOpCapability && i.operands[0] == SpvCapabilityStorageImageMultisample);
}

// 1000 nested int( constructors in a constant initializer must stop with the nesting error, while
// three levels compile, so the cap lies somewhere between the two.
TEST(CompilerDeclarations, NestingIsCapped) {
	std::string deep = "layout(local_size_x = 1) in;\nconst int a = ";
	for(int i = 0; i < 1000; i++) deep += "int(";
	deep += "1";
	for(int i = 0; i < 1000; i++) deep += ")";
	deep += ";\nvoid main() { }\n";
	// The error must come from the nesting check itself, not from whatever a very deep recursion
	// would do.
	EXPECT_EQ(error(deep), "nesting is too deep\n");
	std::string shallow = "layout(local_size_x = 1) in;\nconst int a = int(int(int(1)));\nvoid main() { }\n";
	EXPECT_EQ(error(shallow), "<compiled>");
}

TEST(CompilerDeclarations, DirectivesAndModes) {
	CompilerTestAccess compiler;
	// One extension is enabled and the other is only set to warn, so the test can tell which
	// behaviour records an extension.
	Result result = compile(compiler, "#version 310 es\n#extension GL_EXT_foo : enable\n#extension GL_EXT_bar : warn\nlayout(local_size_x = 64) in;\nvoid main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	// Only x is declared; y and z default to 1.
	EXPECT_EQ(compiler.local_size[0], 64u);
	EXPECT_EQ(compiler.local_size[1], 1u);
	EXPECT_EQ(compiler.local_size[2], 1u);
	// Only the extension set to enable is recorded; the one set to warn is not.
	EXPECT_TRUE(compiler.extensions.find(String("GL_EXT_foo")));
	EXPECT_FALSE(compiler.extensions.find(String("GL_EXT_bar")));
	bool source = false;
	for(const Instruction &i : instructions(result.words)) {
		// The loop keeps the result of the last OpSource. A source language of 1 is ESSL in the
		// SPIR-V enumeration, and 310 is the version from the #version line.
		if(i.opcode == SpvOpSource) source = (i.operands[0] == 1 && i.operands[1] == 310);
	}
	EXPECT_TRUE(source);
	// The second header word is the SPIR-V version, and 0x00010000 encodes 1.0.
	EXPECT_EQ(result.words[1], 0x00010000u);
	// a second compile on the same object gives the same module
	Result again = compile(compiler, "#version 310 es\n#extension GL_EXT_foo : enable\n#extension GL_EXT_bar : warn\nlayout(local_size_x = 64) in;\nvoid main() { }\n");
	EXPECT_EQ(again.words, result.words);
	// generated names without the debug option
	Result plain = compile("layout(local_size_x = 1) in; layout(binding = 0) uniform sampler2D tex; void main() { }", Compute, 0);
	ASSERT_TRUE(plain.ok) << plain.log;
	EXPECT_EQ(VelkTest::disassembleSpirv(plain.words.data(), plain.words.size()).find("\"tex\""), std::string::npos);
}

// Specialization constants where the module can't carry them are refused, never folded to their default.
TEST(CompilerDeclarations, SpecializationConstantRefusals) {
	// Every case starts with the specialization constant N, whose default is 4, so each refusal is
	// about using N and not about a missing declaration.
	const char *const head = "layout(local_size_x = 1) in;\nlayout(constant_id = 0) const int N = 4;\n";
	struct Case {
		const char *source;
		const char *message;
	};
	// The cases cover N in a block member's array size, in a parameter's size, through a local
	// const M, as a case label and in a derived float constant. They also cover a vector or array
	// specialization constant, one that is not const, and constant_id on a uniform block.
	const Case cases[] = {
		{ "layout(binding = 0) buffer B { float v[N]; };\nvoid main() { }", "can't use specialization constant N in a constant expression\n" },
		{ "void f(float a[N]) { }\nvoid main() { }", "can't use specialization constant N in a constant expression\n" },
		{ "float p[N] = float[4](1.0, 2.0, 3.0, 4.0);\nvoid main() { }", "can't initialize p, whose size is specialized\n" },
		{ "void main() { const int M = N; float a[M]; }", "can't use specialization constant M in a constant expression\n" },
		{ "void main() { switch(N) { case N: break; } }", "can't use specialization constant N in a constant expression\n" },
		{ "const float F = float(N) * 0.5; void main() { }", "can't compute F from specialization constants at compile time\n" },
		{ "layout(constant_id = 1) const vec2 V = vec2(1.0); void main() { }", "specialization constant V can't be of f32v2 type\n" },
		{ "layout(constant_id = 1) const int A[2] = 1; void main() { }", "specialization constant A can't be an array\n" },
		{ "layout(constant_id = 1) float x; void main() { }", "specialization constant x must be const\n" },
		{ "layout(constant_id = 1) uniform U { float x; }; void main() { }", "can't specialize structure U\n" },
	};
	// Every case is checked against the exact message, so each way of reaching a specialization
	// constant must fail at the point named.
	for(const Case &c : cases) EXPECT_EQ(error(std::string(head) + c.source), c.message) << c.source;
}

// An array size is an int or a uint constant, as glslangValidator has it: 16- and 64-bit integers, floats and bools
// are refused rather than converted, wherever the size stands.
TEST(CompilerDeclarations, ArraySizesAreIntOrUint) {
	// The int16 and int64 extensions are required so that the s, us and l suffixes parse; the
	// refusals are then about the type of the size, not about unknown syntax.
	const char *const head = "#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\nlayout(local_size_x = 1) in;\n";
	struct Case {
		const char *source;
		const char *message;	// null: it compiles
	};
	const Case cases[] = {
		{ "void main() { float x[3s]; x[0] = 1.0; }", "array size 3s is not an int or uint constant\n" },
		{ "shared float x[2us]; void main() { x[0] = 1.0; }", "array size 2us is not an int or uint constant\n" },
		{ "const int16_t n = 3s; void main() { float x[n]; x[0] = 1.0; }", "array size n is not an int or uint constant\n" },
		{ "void f(float a[1s + 1s]) { } void main() { }", "array size 1s + 1s is not an int or uint constant\n" },
		{ "void main() { float x[4l]; x[0] = 1.0; }", "array size 4l is not an int or uint constant\n" },
		{ "void main() { float x[2.5]; x[0] = 1.0; }", "array size 2.5 is not an int or uint constant\n" },
		{ "void main() { float x[true]; x[0] = 1.0; }", "array size true is not an int or uint constant\n" },
		{ "const uint n = 3u; void main() { float x[n * 2u], y[int(3s) + 1]; x[0] = 1.0; y[0] = x[0]; }", nullptr },
	};
	// Every case is also run through glslangValidator, so without the tool the test stops here
	// instead of reporting half of its checks.
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	// The last case compiles because both sizes are int or uint: n * 2u is uint, and int(3s) + 1
	// converts the 16-bit value before it becomes a size.
	for(const Case &c : cases) {
		std::string source = std::string(head) + c.source + "\n";
		EXPECT_EQ(error(source), c.message ? c.message : "<compiled>") << source;
		VelkTest::TempDir dir;
		VelkTest::writeFile(dir.file("shader.comp"), source);
		// A zero exit status from glslangValidator for the Vulkan 1.1 target counts as acceptance,
		// and it must agree case by case with our verdict.
		bool accepted = VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
		EXPECT_EQ(accepted, c.message == nullptr) << source;
	}
}

// Per-vertex arrays declared without a size take the size of their stage, as glslangValidator's modules have them;
// where the stage gives none the declaration is refused.
TEST(CompilerDeclarations, UnsizedStageArrays) {
	// type is the stage passed to our compile, and stage is the name passed to the reference tool
	// for the same shader.
	struct Case {
		uint32_t type;
		const char *stage;
		const char *source;
	};
	// The geometry case reads c[3]; lines_adjacency gives four input vertices, so that index is
	// inside the size the array must take.
	const Case cases[] = {
		{ 2, "tesc",
			"#version 450\nlayout(vertices = 3) out;\n"
			"layout(location = 0) in vec4 p[];\nlayout(location = 1) in Vertex { vec2 uv; } vin[];\nlayout(location = 0) out vec4 q[];\n"
			"void main() { q[gl_InvocationID] = p[gl_InvocationID] + vec4(vin[gl_InvocationID].uv, 0.0, 0.0); gl_TessLevelOuter[0] = 1.0; }\n" },
		{ 3, "tese",
			"#version 450\nlayout(triangles) in;\nlayout(location = 0) in vec4 q[];\n"
			"void main() { gl_Position = q[0] * gl_TessCoord.x + q[1] * gl_TessCoord.y + q[2] * gl_TessCoord.z; }\n" },
		{ 4, "geom",
			"#version 450\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
			"layout(location = 0) in vec4 c[];\nlayout(location = 0) out vec4 o;\n"
			"void main() { o = c[3]; gl_Position = vec4(1.0); EmitVertex(); }\n" },
	};
	// the lengths of the arrays of the stage interface, in declaration order of the variables
	auto lengths = [](const std::vector<uint32_t> &words) {
		// constants maps a constant id to its first value word, arrays maps an array type to its
		// length (0 for a runtime array), and pointers maps a pointer type to its pointee. A
		// length constant the map has not seen reads as 0.
		std::map<uint32_t, uint32_t> constants, arrays, pointers;
		std::vector<uint32_t> ret;
		for(const Instruction &i : instructions(words)) {
			if(i.opcode == SpvOpConstant) constants[i.operands[1]] = i.operands[2];
			// OpTypeArray operands are the result id, the element type and the id of the length
			// constant, so the length is resolved through constants.
			if(i.opcode == SpvOpTypeArray) arrays[i.operands[0]] = constants[i.operands[2]];
			if(i.opcode == SpvOpTypeRuntimeArray) arrays[i.operands[0]] = 0;
			if(i.opcode == SpvOpTypePointer) pointers[i.operands[0]] = i.operands[2];
			// Only Input and Output variables count; the variable's result type is a pointer, and
			// the pointer's pointee must be one of the recorded arrays.
			bool io = (i.opcode == SpvOpVariable && (i.operands[2] == SpvStorageClassInput || i.operands[2] == SpvStorageClassOutput));
			if(io && arrays.count(pointers[i.operands[0]])) ret.push_back(arrays[pointers[i.operands[0]]]);
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.stage);
		Result result = compile(c.source, c.type);
		ASSERT_TRUE(result.ok) << result.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(c.source, c.stage);
		ASSERT_FALSE(reference.empty());
		std::vector<uint32_t> ours = lengths(result.words);
		// Each stage declares at least one unsized interface array, so an empty result means none
		// was given an array type.
		EXPECT_FALSE(ours.empty());
		// the reference also counts its own built-in blocks, so each of ours must be among its lengths
		std::vector<uint32_t> theirs = lengths(reference);
		// The check is membership, not equality, since the reference's list also contains its own
		// built-in blocks.
		for(uint32_t length : ours) EXPECT_NE(std::find(theirs.begin(), theirs.end(), length), theirs.end()) << length;
		// A zero length would mean an interface array was left as a runtime array or its size
		// constant was not found.
		EXPECT_EQ(std::count(ours.begin(), ours.end(), 0u), 0);
	}
	// The vertex stage has no per-vertex arrays, so an unsized input there is refused.
	EXPECT_EQ(error("#version 450\nlayout(location = 0) in vec4 p[];\nvoid main() { gl_Position = p[0]; }\n", Vertex), "can't declare p[] without a size in this stage\n");
	// A geometry shader with no input primitive declared has nothing to size c[] from.
	EXPECT_EQ(error("#version 450\nlayout(location = 0) in vec4 c[];\nlayout(location = 0) out vec4 o;\nvoid main() { o = c[0]; }\n", 4), "can't size c[] before the input primitive\n");
	// A control shader with no vertices = n output layout has no count to size q[] with.
	EXPECT_EQ(error("#version 450\nlayout(location = 0) out vec4 q[];\nvoid main() { }\n", 2), "can't size q[] before the output vertex count\n");
}

// A runtime array of blocks is an array of resources: descriptor indexing, no stride, as in the reference module.
TEST(CompilerDeclarations, RuntimeArraysOfBlocks) {
	// bufs is an unsized array of blocks indexed by a runtime value, and cs is a sized array of
	// blocks, so both forms of block arrays are compared.
	const std::string source =
		"#version 450\n#extension GL_EXT_nonuniform_qualifier : require\nlayout(local_size_x = 1) in;\n"
		"layout(binding = 0) buffer B { uint n; float v[]; } bufs[];\n"
		"layout(binding = 1) buffer C { float w[4]; } cs[2];\n"
		"void main() { int i = int(bufs[0].n); bufs[i].v[2] = bufs[2].v[0] + cs[1].w[3]; bufs[0].n = uint(bufs[i + 1].v.length()); }\n";
	Result result = compile(source);
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	// Capabilities other than Shader are kept in emission order, while strides are sorted; a
	// stride on the block arrays themselves or a missing descriptor indexing capability would make
	// the two summaries differ.
	auto summary = [](const std::vector<uint32_t> &words) {
		std::vector<uint32_t> strides, capabilities;
		for(const Instruction &i : instructions(words)) {
			if(i.opcode == SpvOpDecorate && i.operands[1] == SpvDecorationArrayStride) strides.push_back(i.operands[2]);
			if(i.opcode == SpvOpCapability && i.operands[0] != SpvCapabilityShader) capabilities.push_back(i.operands[0]);
		}
		std::sort(strides.begin(), strides.end());
		return std::make_pair(strides, capabilities);
	};
	EXPECT_EQ(summary(result.words), summary(reference));
}

// Offsets, array strides and matrix strides of std140 and std430 blocks are those of the reference module. They are
// compared as sets, since the reference repeats a structure type for each rule it is laid out by.
TEST(CompilerDeclarations, BlockLayoutsMatchReference) {
	// Each block list declares s with a float member f, since the shared main writes s.f. The
	// lists cover std140 and std430 rules, row_major and column_major matrices, doubles, push
	// constants, explicit align and offset, and sizes given by a constant.
	const char *const blocks[] = {
		"struct A { float x; vec3 y; };\nstruct B { A a[2]; float z; mat3 m; };\nstruct C { vec2 p; float q; };\n"
		"layout(std430, binding = 0) buffer S { float f; dvec3 d; float g; B b; vec3 v[3]; mat3 m3; layout(row_major) mat3x2 rm[2]; mat2x3 cm; C c[2]; float tail[]; } s;\n"
		"layout(binding = 1) uniform U { float f; vec3 v[2]; mat3 m3; layout(row_major) mat2x3 rm; A a; float after; C c[2]; ivec3 iv; uint u; } u;\n",
		"layout(push_constant) uniform P { vec2 a; float b[3]; dvec2 d; mat4x2 m; int i; } p;\n"
		"layout(binding = 0) buffer S { float f; } s;\n",
		"struct L { vec3 c; float r; vec2 uv[2]; };\n"
		"layout(std140, binding = 0) buffer S { float f; ivec2 i[3]; } s;\n"
		"layout(std430, binding = 1) buffer T { float g; L l[2]; uvec3 u; double d; } t;\n"
		"layout(binding = 2, row_major) uniform U { mat2 a; mat3x4 b[2]; layout(column_major) mat4x3 c; } u;\n",
		"layout(std430, binding = 0) buffer S { float f; layout(align = 32) float b; vec2 c; layout(offset = 80) float d; layout(align = 16) vec3 e[2]; } s;\n"
		"layout(std140, binding = 1, align = 64) uniform U { float x; vec2 y; } u;\n",
		"const int K = 3;\nlayout(std430, binding = 0) buffer S { float f; vec2 v[K]; float w[K * 2]; } s;\n",
	};
	// Ids are dropped from each entry: strides are kept as (decoration, stride) and member entries
	// as (decoration, member index, value). Repeated structure types therefore collapse into one
	// entry, and the sets compare equal whenever the same numbers occur.
	auto layout = [](const std::vector<uint32_t> &words) {
		std::set<std::vector<uint32_t>> ret;
		for(const Instruction &i : instructions(words)) {
			if(i.opcode == SpvOpDecorate && i.operands[1] == SpvDecorationArrayStride) ret.insert({ i.operands[1], i.operands[2] });
			bool member = (i.opcode == SpvOpMemberDecorate && (i.operands[2] == SpvDecorationOffset || i.operands[2] == SpvDecorationMatrixStride));
			if(member) ret.insert({ i.operands[2], i.operands[1], i.operands[3] });
		}
		return ret;
	};
	for(const char *block : blocks) {
		// Every source gets the same header and a main that writes s.f, so each layout must hold
		// up under an actual access.
		std::string source = std::string("#version 450\nlayout(local_size_x = 1) in;\n") + block + "void main() { s.f = 1.0; }\n";
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << block << result.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
		ASSERT_FALSE(reference.empty());
		EXPECT_EQ(layout(result.words), layout(reference)) << block;
	}
	// These cases check the layout rules that are refused, each by its own message.
	struct Case {
		const char *source, *message;
	};
	// A structure takes the layout of the first block that holds it, and a later block of the
	// other packing refuses it. std430 is refused on a uniform block, two packing qualifiers on
	// one block are refused, and align is refused on a plain global. An std140 float array, stride
	// 16, can't be passed by reference where the other layout is expected.
	const Case cases[] = {
		{ "struct S { float w[2]; };\nlayout(binding = 0) buffer B { S s; };\nlayout(binding = 1) uniform U { S t; };\nvoid main() { }\n",
			"structure \"S\" laid out by std430 can't take the std140 layout of \"U\"\n" },
		{ "struct Inner { float x; };\nstruct Other { float a; Inner b; };\nlayout(binding = 0) uniform U { Other o; };\nlayout(binding = 1) buffer B { Other p; };\nvoid main() { }\n",
			"structure \"Other\" laid out by std140 can't take the std430 layout of \"B\"\n" },
		{ "layout(std430, binding = 1) uniform U { float w[2]; };\nvoid main() { }\n", "uniform block \"U\" can't have the std430 layout\n" },
		{ "layout(std430, std140, binding = 1) buffer B { float w[2]; };\nvoid main() { }\n", "too many packing qualifiers\n" },
		{ "layout(align = 16) float g;\nvoid main() { }\n", "align qualifier of g has no layout to change\n" },
		{ "layout(binding = 1) buffer C { float p[4]; };\nlayout(std140, binding = 0) buffer B { float o[4]; } b;\nvoid twice(inout float a[4]) { a[0] *= 2.0; }\nvoid main() { twice(b.o); }\n",
			"can't pass an array of another layout to twice(&f32[4];) by reference\n" },
	};
	// Each source gets the work group line in front, so only the block rules can fail.
	for(const Case &c : cases) EXPECT_EQ(error(std::string("layout(local_size_x = 1) in;\n") + c.source), c.message) << c.source;
}

// A variable has one array length: a second pair of brackets is refused by name wherever it is declared.
TEST(CompilerDeclarations, ArraysOfArraysRefused) {
	// Every source names its variable t: shared, local, structure member, the float[4] t[2]
	// spelling and an array of blocks.
	const char *const sources[] = {
		"shared float t[4][4];\nvoid main() { }\n",
		"void main() { float t[4][4]; }\n",
		"struct S { int t[2][2]; };\nvoid main() { }\n",
		"shared float[4] t[2];\nvoid main() { }\n",
		"layout(binding = 0) buffer B { float f; } t[2][2];\nvoid main() { }\n",
	};
	// The message must name t however the second dimension is written.
	for(const char *source : sources) EXPECT_EQ(error(std::string("layout(local_size_x = 1) in;\n") + source), "array of arrays t is not supported\n") << source;
}

// A structure's matrices take one order, that of the first block (or block member) holding it: a block of the other
// order refuses it by name, as do order qualifiers on the members of a plain structure (GLSL has none there).
TEST(CompilerDeclarations, MatrixOrderOfStructuresRefused) {
	struct Case {
		const char *source, *message;
	};
	// Order follows the first block that reaches the structure, even through an outer structure
	// member marked row_major; a matrix order qualifier inside a plain structure is refused
	// outright.
	const Case cases[] = {
		{ "struct M { mat3 a; };\nlayout(row_major, binding = 0) buffer B { M m; };\nlayout(binding = 1) buffer C { M k; };\nvoid main() { }\n",
			"structure \"M\" laid out row_major can't take the column_major order of \"C\"\n" },
		{ "struct M { mat3 a; };\nstruct N { M m; };\nlayout(binding = 1) buffer C { M k; };\nlayout(binding = 0) buffer B { layout(row_major) N n; };\nvoid main() { }\n",
			"structure \"M\" laid out column_major can't take the row_major order of \"B\"\n" },
		{ "struct M { layout(row_major) mat3 a; };\nvoid main() { }\n", "member \"a\" of structure \"M\" can't have a layout qualifier\n" },
		{ "struct M { layout(column_major) mat2 a; float b; };\nvoid main() { }\n", "member \"a\" of structure \"M\" can't have a layout qualifier\n" },
	};
	// Each matrix-order case gets the same work group line in front.
	for(const Case &c : cases) EXPECT_EQ(error(std::string("layout(local_size_x = 1) in;\n") + c.source), c.message) << c.source;
	// a structure without matrices takes either order
	EXPECT_EQ(error("layout(local_size_x = 1) in;\nstruct P { vec3 a; float b; };\nlayout(row_major, binding = 0) buffer B { P p; };\n"
		"layout(binding = 1) buffer C { P q; };\nvoid main() { q = p; }\n"), "<compiled>");
}

// Offset and align qualifiers that GLSL refuses are refused by name: an offset off the member's own alignment, one
// inside or before the member in front of it, an align that is not a power of 2.
TEST(CompilerDeclarations, InvalidOffsetsAndAlignsRefused) {
	struct Case {
		const char *block, *message;
	};
	// Worked checks: in std430 a vec2 aligns to 8, so offset 4 fails. Under the uniform blocks'
	// std140 a vec3, a float array and the structure S all align to 16, so 20, 8 and 4 fail. A
	// vec4 at 0 ends at 16, so offset 8 overlaps it, and offset 0 lies before a member placed at
	// 16. Neither 12 nor 0 is a power of 2.
	const Case cases[] = {
		{ "buffer B { float a; layout(offset = 4) vec2 v; };", "offset qualifier of v must be a multiple of 8\n" },
		{ "uniform B { float a; layout(offset = 20) vec3 v; };", "offset qualifier of v must be a multiple of 16\n" },
		{ "uniform B { float a; layout(offset = 8) float f[2]; };", "offset qualifier of f must be a multiple of 16\n" },
		{ "uniform B { float a; layout(offset = 4) S s; };", "offset qualifier of s must be a multiple of 16\n" },
		{ "buffer B { vec4 a; layout(offset = 8) float f; };", "offset qualifier of f lies before the end of the member in front of it\n" },
		{ "buffer B { layout(offset = 16) float a; layout(offset = 0) float f; };", "offset qualifier of f lies before the end of the member in front of it\n" },
		{ "buffer B { float a; layout(align = 12) float f; };", "align qualifier of f must be a power of 2\n" },
		{ "layout(push_constant) uniform P { float a; layout(align = 0) float f; } p;", "align qualifier of f must be a power of 2\n" },
	};
	for(const Case &c : cases) {
		// Blocks that already start with a layout, such as the push constant, get no binding
		// prefix; the others get binding 0.
		std::string qualifiers = (strncmp(c.block, "layout", 6) == 0) ? "" : "layout(binding = 0) ";
		// The structure S is declared in every source so that the case with a structure member can
		// refer to it.
		std::string source = "layout(local_size_x = 1) in;\nstruct S { float x; };\n" + qualifiers + c.block + "\nvoid main() { }\n";
		EXPECT_EQ(error(source), c.message) << c.block;
	}
}

// An array without a size is the last member of a buffer block only, and is indexed or measured there: elsewhere
// (shared, private, parameters, plain structures, uniform blocks) and as a whole value it is refused by name, as
// nothing sizes arrays by their indices.
TEST(CompilerDeclarations, ArraysWithoutSizeRefused) {
	struct Case {
		const char *source, *message;
	};
	// Unsized arrays are refused in shared and private storage, as parameters, in plain
	// structures, inside a structure that is itself an element of an unsized block array, and in
	// uniform blocks. Copying one runtime array into another as a whole value is refused as well.
	const Case cases[] = {
		{ "shared float s[];\nvoid main() { s[0] = 1.0; }\n", "can't declare array s without a size\n" },
		{ "float p[];\nvoid main() { p[0] = 1.0; }\n", "can't declare array p without a size\n" },
		{ "layout(binding = 0) buffer A { float t[]; };\nfloat g(float a[]) { return a[1]; }\nvoid main() { t[0] = g(t); }\n", "can't declare array a without a size\n" },
		{ "struct S { float a[]; };\nshared S s;\nvoid main() { s.a[0] = 1.0; }\n", "can't declare array a without a size\n" },
		{ "struct S { float x; float a[]; };\nlayout(binding = 0) buffer B { S s[]; };\nvoid main() { s[0].x = 1.0; }\n", "can't declare array a without a size\n" },
		{ "layout(binding = 0) uniform U { float x; float a[]; };\nlayout(binding = 1) buffer O { float o[]; };\nvoid main() { o[0] = a[1]; }\n", "can't declare array a without a size\n" },
		{ "layout(binding = 0) buffer A { float t[]; };\nlayout(binding = 1) buffer B { float y[]; };\nvoid main() { y = t; }\n", "can't use an array without a size as a value\n" },
	};
	// Each source gets the same work group line in front, so any failure comes from the unsized
	// array rule.
	for(const Case &c : cases) EXPECT_EQ(error(std::string("layout(local_size_x = 1) in;\n") + c.source), c.message) << c.source;
}
