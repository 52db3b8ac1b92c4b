// Function bodies: statements and control flow compile to modules that pass spirv-val; their errors and where they point.
#include "CompilerTestUtil.h"

#include <cstring>

using namespace Velk;
using namespace CompilerTest;

namespace {

// The prologue every body is wrapped in: one invocation per group and a buffer with a fixed 16-int
// array `values` and a runtime float array `floats`. The error tests compare against messages, and
// the offset tests take offsets, in texts that start with this prologue.
const char *const header = "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[16]; float floats[]; };\n";

// Places `functions` between the prologue and main, so bodies can call helpers defined there. The
// newline before the closing brace keeps it out of a trailing line comment: the "comments" body
// ends in "// done", which would otherwise swallow the brace. For example, shader("return;") gives
// the prologue followed by "void main() {\nreturn;\n}\n".
std::string shader(const char *body, const char *functions = "") {
	return std::string(header) + functions + "void main() {\n" + body + "\n}\n";
}

// One body to compile. `name` is printed when it fails and also picks out the case that gets an
// extra opcode check; an empty `functions` adds no helpers.
struct Case {
	const char *name;
	const char *body;
	const char *functions;
};

std::string dump(const Result &result) {
	return result.ok ? VelkTest::disassembleSpirv(result.words.data(), result.words.size()) : result.log;
}

} // namespace

// Each body must compile; compile() also runs spirv-val on every module that succeeds, so a case
// passes only if its module validates.
TEST(CompilerStatement, BodiesPassValidation) {
	// "value in both branches" has an empty body: main does nothing, and f and g are reached only
	// through `unused`, which main never calls, yet they must still compile. "global by reference"
	// passes a module-level int to an inout parameter.
	const Case cases[] = {
		{ "locals", "int a = 1; int b = a + 2, c; c = b; values[0] = c;", "" },
		{ "block scopes", "int a = 1; { int b = a; { int a2 = b; values[0] = a2; } } values[1] = a;", "" },
		{ "if", "int a = values[0]; if(a > 1) values[1] = 2;", "" },
		{ "if else", "int a = values[0]; if(a > 1) { values[1] = 2; } else { values[1] = 3; }", "" },
		{ "comments before else", "if(values[0] > 1) values[1] = 2; // two\n/* or */ else { values[1] = 3; } // done\n", "" },
		{ "else if chain", "int a = values[0]; if(a == 1) values[1] = 1; else if(a == 2) values[1] = 2; else values[1] = 3;", "" },
		{ "for", "int s = 0; for(int i = 0; i < 4; i++) { s += i; } values[0] = s;", "" },
		{ "for with steps", "int s = 0; for(int i = 0, j = 8; i < j; i++, j--) s += j - i; values[0] = s;", "" },
		{ "for ever", "int i = 0; for(;;) { i++; if(i > 10) break; } values[0] = i;", "" },
		{ "while", "int i = values[0]; while(i < 10) i += 3; values[1] = i;", "" },
		{ "do while", "int i = 0; do { i += 2; } while(i < 10); values[0] = i;", "" },
		{ "break continue", "int s = 0; for(int i = 0; i < 10; i++) { if(i == 2) continue; if(i == 7) break; s += i; } values[0] = s;", "" },
		{ "nested loops", "int s = 0; for(int i = 0; i < 3; i++) { int j = 0; while(j < i) { s += j; j++; } } values[0] = s;", "" },
		{ "switch", "switch(values[0]) { case 1: case 2: values[1] = 1; break; default: values[1] = 2; break; }", "" },
		{ "switch fall through", "switch(values[0]) { case 0: values[1] = 0; case 1: values[1] += 1; break; case 2: { values[1] = 5; } }", "" },
		{ "switch without default", "switch(values[0]) { case 3: values[1] = 3; break; }", "" },
		{ "switch with if in case", "switch(values[0]) { case 3: if(values[1] > 0) { values[1] = 3; break; } values[2] = 1; case 4: values[3] = 4; }", "" },
		{ "case ending in a construct", "switch(values[0]) { case 1: if(values[1] > 0) { values[2] = 1; } case 2: for(int i = 0; i < 2; i++) { values[i] = i; } default: if(values[1] > 1) values[3] = 1; }", "" },
		{ "empty switch", "switch(values[0]) { }", "" },
		{ "loop in switch", "switch(values[0]) { case 1: for(int i = 0; i < 3; i++) { if(i == 1) break; values[i] = i; } break; }", "" },
		{ "switch in loop", "for(int i = 0; i < 3; i++) { switch(i) { case 1: values[i] = 1; break; default: break; } values[i] = i; }", "" },
		{ "return", "values[0] = 1; return; values[0] = 2;", "" },
		{ "calls", "values[0] = f(2); g(values[1]); values[2] = h(3u);", "int f(int a) { return a * 2; }\nvoid g(int a) { values[3] = a; }\nint h(int x) { return x; }\n" },
		{ "parameter written", "values[0] = f(3);", "int f(int a) { a += 1; return a; }\n" },
		{ "out parameter", "int r = 0; f(r); values[0] = r;", "void f(out int a) { a = 5; }\n" },
		{ "uint by reference", "uint u = 1u; f(u); values[0] = int(u);", "void f(inout uint v) { v += 1u; }\n" },
		{ "global by reference", "f(counter); values[0] = counter;", "int counter;\nvoid f(inout int v) { v += 1; }\n" },
		{ "const local", "const float h = 1; floats[0] = h / 2;", "" },
		{ "precision and const", "highp float a = 1.0; mediump int b = 2; const int c = 3; values[0] = b + c; floats[0] = a;", "" },
		{ "attributes", "[[unroll]] for(int i = 0; i < 4; i++) { values[i] = i; } [[flatten]] if(values[0] > 0) values[1] = 1; [[branch]] if(values[0] > 1) values[1] = 2; else if(values[0] > 2) values[1] = 3; [[loop]] while(values[2] < 3) values[2]++;", "" },
		{ "comments", "// a comment\nint a = 1; /* another */ values[0] = a; // done", "" },
		{ "gl_ variables", "uint i = gl_GlobalInvocationID.x + gl_LocalInvocationIndex; values[i] = int(gl_WorkGroupSize.x);", "" },
		{ "endless loop", "while(true) { values[0]++; }", "" },
		{ "loop ending in break", "for(int i = 0; i < 4; i++) { values[i] = i; break; }", "" },
		{ "loop ending in return", "for(int i = 0; i < 4; i++) { if(values[i] == 0) continue; return; }", "" },
		{ "do with continue", "int i = 0; do { i++; if(i < 3) continue; values[i] = i; } while(i < 5);", "" },
		{ "braceless bodies", "int i = 0; while(i < 4) if(values[i] > 0) i += 2; else i++; for(int j = 0; j < 2; j++) do i--; while(i > 8); if(i > 0) do i--; while(i > 8); else i = 1; values[0] = i;", "" },
		{ "both branches return", "if(values[0] > 0) { return; } else { return; }", "" },
		{ "value in both branches", "", "int f(int a) { if(a > 0) return 1; else return 2; }\nint g(int a) { switch(a) { case 0: return 1; default: return 2; } }\nvoid unused() { values[0] = f(1) + g(2); }\n" },
		{ "calls of calls", "values[0] = f(f(1) + f(2));", "int f(int a) { return a + 1; }\n" },
		{ "runtime array length", "values[0] = floats.length(); values[1] = int(floats.length()) + 1;", "" },
		{ "pre increment statement", "int i = 0; ++i; --i; i++; values[0] = i;", "" },
	};
	for(const Case &c : cases) {
		Result result = compile(shader(c.body, c.functions));
		// The log is printed with the case name so a failing body can be found among the shared
		// cases.
		EXPECT_TRUE(result.ok) << c.name << "\n" << result.log;
		// floats.length() appears twice in that body, and each use must produce its own
		// OpArrayLength, giving two.
		if(std::string(c.name) == "runtime array length") EXPECT_EQ(count_opcode(result.words, SpvOpArrayLength), 2u);
	}
}

// error() strips the log prefix, so each message is compared with its trailing newline exactly as
// the compiler writes it.
TEST(CompilerStatement, Errors) {
	struct Case {
		const char *body, *functions, *message;
	};
	// Duplicate case labels are found after constant folding: "case 2 - 3" folds to -1, so the
	// later "case -1" is the duplicate, and the message prints the folded value. "discard;" is
	// refused here only because the shader is compute; the fragment compile after the loop accepts
	// it.
	const Case cases[] = {
		{ "return 1;", "", "void function can't return value\n" },
		{ "values[0] = f();", "int f() { return; }\n", "non-void function must return value\n" },
		{ "[[flatten]] while(true) { }", "", "invalid flow \"flatten\" for \"while\"\n" },
		{ "[[unroll]] if(true) { }", "", "invalid flow \"unroll\" for \"if\"\n" },
		{ "[[unroll for(;;) { }", "", "expecting \"]]\"\n" },
		{ "break;", "", "break not in the loop or switch\n" },
		{ "if(true) { break; }", "", "break not in the loop or switch\n" },
		{ "continue;", "", "continue not in the loop\n" },
		{ "switch(values[0]) { case 0: continue; }", "", "continue not in the loop\n" },
		{ "switch(values[0]) { case 1: case 1: break; }", "", "1 target is already declared\n" },
		{ "switch(values[0]) { case 2 - 3: break; case -1: break; }", "", "-1 target is already declared\n" },
		{ "switch(values[0]) { default: default: break; }", "", "default target is already declared\n" },
		{ "switch(values[0]) { other: break; }", "", "unexpected \"other\"\n" },
		{ "switch(floats[0]) { case 1: break; }", "", "invalid switch selector f32\n" },
		{ "case 1: values[0] = 1;", "", "case not in the switch\n" },
		{ "for(;;) { default: }", "", "default not in the switch\n" },
		{ "discard;", "", "instruction is not valid\n" },
		{ "if(true) values[0] = { 1 };", "", "can't parse statement\n" },
		{ "g(1.0);", "void g(int a) { }\n", "unknown function g(f32;)\n" },
		{ "values[0] = g(1, 2);", "int g(int a) { return a; }\n", "unknown function g(i32;i32;)\n" },
		{ "nothing = 1;", "", "unexpected \"nothing\"\n" },
		{ "const const int a = 1;", "", "too many constant qualifiers\n" },
		{ "const int a;", "", "constants must be initialized\n" },
		{ "const;", "", "unused constant qualifier\n" },
		{ "int i = 0; const i = 1;", "", "unused constant qualifier\n" },
		{ "lowp highp float a;", "", "too many precision qualifiers\n" },
		{ "highp;", "", "unused precision qualifier\n" },
		{ "for(;;) { break values[0] = 1; }", "", "expecting ';'\n" },
		{ "int a = 1; a = 2 a = 3;", "", "unknown operator\n" },
		{ "int a = 1; a++ a++;", "", "expecting ';'\n" },
		{ "int a = ;", "", "unexpected ';'\n" },
		{ "vec3 a = vec2(1.0);", "", "can't assign f32v2 to f32v3\n" },
		{ "int a; int a;", "", "\"a\" name redefined\n" },
		{ "do { } until(true);", "", "unexpected \"until\"\n" },
		{ "if(true, 1) { }", "", "can't use the comma operator outside a for loop's steps\n" },
		{ "for(int i = 0; i < 2 i++) { }", "", "expecting ';'\n" },
		{ "while() { }", "", "invalid expression\n" },
		{ "if(values[0]) { }", "", "can't convert i32 to b32\n" },
		{ "int a[];", "", "local array a needs a size\n" },
		{ "values[0] = f()[0];", "int[2] f() { return int[2](1, 2); }\n", "function f can't return an array\n" },
		{ "const int a[2] = int[2](1, 2, 3);", "", "too many arguments for i32[2]\n" },
		{ "const P p = P(1, 2);", "struct P { int x; float y[2]; };\n", "can't convert f32 to f32[2]\n" },
		{ "const P p = P(1); values[0] = p.z;", "struct P { int x; };\n", "can't find \"z\" member in \"P\" structure\n" },
		{ "const int a[2] = int[2](1, 2); int b[a[0]];", "", "can't use constant array a in a constant expression\n" },
		{ "const int a[2] = float[2](1.0, 2.0);", "", "can't assign f32 to i32\n" },
		{ "int a[] = values[0];", "", "local array a needs a size\n" },
		{ "g(gl_GlobalInvocationID.x);", "void g(inout uint v) { v = 1u; }\n", "can't write to read-only variable gl_GlobalInvocationID\n" },
		{ "int a[2] = int[3](1, 2, 3);", "", "can't assign i32 to i32\n" },
		{ "int a[2] = int[2](1, 2, 3);", "", "too many arguments for i32[2]\n" },
		{ "int a[2] = int[2](1.5, 2);", "", "can't convert f32 to i32\n" },
		// a name is not known in its own initializer
		{ "int c = c;", "", "unexpected \"c\"\n" },
		{ "const int c = c + 1;", "", "unexpected \"c\"\n" },
		{ "int c[2] = int[2](1, c[0]);", "", "unexpected \"c\"\n" },
		{ "for(int i = i; i < 2; i++) { }", "", "unexpected \"i\"\n" },
		{ "int a = 1, b = b + a;", "", "unexpected \"b\"\n" },
	};
	// The body is streamed on failure because several cases share one message.
	for(const Case &c : cases) EXPECT_EQ(error(shader(c.body, c.functions)), c.message) << c.body;
	// Fragment selects the fragment stage, where discard is allowed; this shader is complete, so
	// it is compiled without shader().
	Result result = compile("layout(location = 0) out vec4 color;\nvoid main() {\n if(gl_FragCoord.x > 1.0) discard;\n color = vec4(gl_FragCoord.xy, 0.0, 1.0);\n}\n", Fragment);
	EXPECT_TRUE(result.ok) << result.log;
	// One discard statement yields exactly one OpKill.
	EXPECT_EQ(count_opcode(result.words, SpvOpKill), 1u);
}

// Nesting of blocks and constructs in the text is capped instead of exhausting the stack.
TEST(CompilerStatement, NestingIsCapped) {
	// 300 opening braces followed by 300 closing ones must stop with the nesting message instead
	// of recursing until the stack runs out.
	EXPECT_EQ(error(shader((std::string(300, '{') + std::string(300, '}')).c_str())), "nesting is too deep\n");
	std::string ifs;
	// 300 chained braceless ifs hit the same cap, so the cap applies to nested constructs and not
	// only to braces.
	for(int i = 0; i < 300; i++) ifs += "if(values[0] > 0) ";
	ifs += "values[1] = 1;";
	EXPECT_EQ(error(shader(ifs.c_str())), "nesting is too deep\n");
	std::string loops;
	// Twenty nested loops with distinct counters i0..i19 must still compile, which puts the cap
	// above this depth and below the 300 levels above.
	for(int i = 0; i < 20; i++) loops += "for(int i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < 2; i" + std::to_string(i) + "++) { ";
	loops += "values[1]++;" + std::string(20, '}');
	// error() returns "<compiled>" when compilation succeeds.
	EXPECT_EQ(error(shader(loops.c_str())), "<compiled>");
}

// The error offset points at the statement that failed, also inside a braceless body.
TEST(CompilerStatement, ErrorOffsets) {
	struct Case {
		const char *body, *statement;
	};
	// The third case has no ';' after break, and the error points at the following '}', the token
	// where the semicolon was expected.
	const Case cases[] = {
		{ "int a = 1;\n  a = nothing;\n", "a = nothing;" },
		{ "int a = 1;\n  if(a > 0)\n    a = nothing;\n", "a = nothing;" },
		{ "for(int i = 0; i < 2; i++) {\n  values[i] = i;\n  break\n}\n", "}" },
		{ "int a = 1;\n  while(a < 2) a = a + nothing;\n", "a = a + nothing;" },
	};
	for(const Case &c : cases) {
		// The offset counts from the start of the whole text, prologue included, so the expected
		// statement is searched in the same string that was compiled.
		std::string source = shader(c.body);
		Result result = compile(source);
		ASSERT_FALSE(result.ok) << c.body;
		// Checked first so that substr gets a start inside the text; substr throws when the start
		// passes the end.
		ASSERT_LT(result.error_offset, source.size()) << c.body;
		// Only the statement's own length is compared, so the error must point at its first
		// character.
		EXPECT_EQ(source.substr(result.error_offset, strlen(c.statement)), c.statement) << c.body;
	}
}

// Loop and selection controls, case labels and the blocks that follow a terminator.
TEST(CompilerStatement, StructureOfConstructs) {
	// Three loops in source order: [[unroll]], [[loop]] and one without an attribute.
	Result result = compile(shader("[[unroll]] for(int i = 0; i < 4; i++) { } [[loop]] while(values[0] > 0) values[0]--; do { } while(false);"));
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<uint32_t> controls;
	for(const Instruction &i : instructions(result.words)) {
		// Operand 2 of OpLoopMerge is the loop control word; operands 0 and 1 are the merge and
		// continue blocks.
		if(i.opcode == SpvOpLoopMerge) controls.push_back(i.operands[2]);
	}
	// The controls map unroll to Unroll, loop to DontUnroll and no attribute to None, in the order
	// the loops appear.
	EXPECT_EQ(controls, std::vector<uint32_t>({ SpvLoopControlUnrollMask, SpvLoopControlDontUnrollMask, SpvLoopControlMaskNone }));

	// The [[branch]] attribute stands before an if with an else-if; the third if has no attribute.
	result = compile(shader("[[branch]] if(values[0] == 1) { values[1] = 1; } else if(values[0] == 2) { values[1] = 2; } if(values[0] == 3) { }"));
	ASSERT_TRUE(result.ok) << result.log;
	controls.clear();
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode == SpvOpSelectionMerge) controls.push_back(i.operands[1]);
	}
	// Operand 1 of OpSelectionMerge is the selection control. Two DontFlatten entries show the
	// attribute also reaches the chained else-if, while the plain if gets None.
	EXPECT_EQ(controls, std::vector<uint32_t>({ SpvSelectionControlDontFlattenMask, SpvSelectionControlDontFlattenMask, SpvSelectionControlMaskNone }));

	result = compile(shader("switch(values[0]) { case 1: case 2: values[1] = 1; break; default: values[1] = 2; break; }"));
	ASSERT_TRUE(result.ok) << result.log;
	bool found = false;
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode != SpvOpSwitch) continue;
		found = true;
		// OpSwitch operands are the selector, the default label, then literal/label pairs, so six
		// operands means exactly the two case literals.
		ASSERT_EQ(i.operands.size(), 6u);
		EXPECT_EQ(i.operands[2], 1u);
		EXPECT_EQ(i.operands[4], 2u);
		// The labels of cases 1 and 2 are operands 3 and 5.
		EXPECT_EQ(i.operands[3], i.operands[5]) << "cases 1 and 2 share their block";
		// The default label must differ from the shared case label.
		EXPECT_NE(i.operands[1], i.operands[3]);
	}
	EXPECT_TRUE(found);

	// the store after return lands in a block of its own
	result = compile(shader("int x = 1; return; x = 2;"));
	ASSERT_TRUE(result.ok) << result.log;
	// Two stores are expected, the initializer and the store after return, so code after a return
	// is kept rather than dropped.
	EXPECT_EQ(count_opcode(result.words, SpvOpStore), 2u);

	// an unsigned variable reaches f(int) converted, and f(inout uint) by reference
	result = compile(shader("uint u = 1u; values[0] = f(u);", "int f(int a) { return a; }\n"));
	ASSERT_TRUE(result.ok) << result.log;
	// A uint passed to an int value parameter takes exactly one OpBitcast.
	EXPECT_EQ(count_opcode(result.words, SpvOpBitcast), 1u);
	result = compile(shader("uint u = 1u; f(u); values[0] = int(u);", "void f(inout uint v) { v = 2u; }\n"));
	ASSERT_TRUE(result.ok) << result.log;
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode == SpvOpFunctionCall) EXPECT_EQ(count_opcode(result.words, SpvOpLoad) >= 1, true);
	}
}

// Kernels in the style of the program's own: shared arrays, barriers, reductions, textures, images and helpers.
TEST(CompilerStatement, KernelsPassValidation) {
	// Both kernels are complete shaders with their own version and layouts, so they are compiled
	// directly, without shader(). The first does a shared-memory max reduction over 256 entries
	// with barriers between steps. The second does butterfly steps over 128 shared vec2 values
	// using helper functions and images.
	const char *const kernels[] = {
		R"(
#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(std140, binding = 0) uniform SampleParameters { uint num_groups; };
layout(std430, binding = 1) buffer PositionBuffer { ivec4 position_buffer[]; };
layout(binding = 0, set = 1) uniform texture2D in_texture_0;
layout(binding = 1, set = 1) uniform texture2D in_texture_1;
shared float weights[256];
shared ivec2 positions[256];
void main() {
	ivec2 global_id = ivec2(gl_GlobalInvocationID.xy);
	ivec2 local_id = ivec2(gl_LocalInvocationID.xy);
	float value = texelFetch(in_texture_0, global_id, 0).x;
	float weight = texelFetch(in_texture_1, global_id, 0).x;
	if(value > 0.5) weight = -1e9;
	else weight = -weight;
	uint local_index = uint(local_id.y * 16 + local_id.x);
	weights[local_index] = weight;
	positions[local_index] = global_id;
	memoryBarrierShared(); barrier();
	for(uint offset = 1u; offset < 256u; offset *= 2u) {
		uint i = 2u * offset * local_index;
		if(i + offset < 256u) {
			if(weights[i] < weights[i + offset]) {
				weights[i] = weights[i + offset];
				positions[i] = positions[i + offset];
			}
		}
		memoryBarrierShared(); barrier();
	}
	if(local_index == 0u) {
		uint index = num_groups * gl_WorkGroupID.y + gl_WorkGroupID.x;
		position_buffer[index] = ivec4(positions[0], floatBitsToInt(weights[0]), 0);
	}
}
)",
		R"(
#version 430 core
layout(local_size_x = 64) in;
layout(std140, binding = 0) uniform Parameters { uint size; uint step; int inverse; };
layout(binding = 1, rg32f) uniform readonly image2D src_surface;
layout(binding = 2, rg32f) uniform writeonly image2D dest_surface;
const float PI = 3.141592653589793;
shared vec2 data[128];
vec2 mul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
vec2 twiddle(uint k, uint n) {
	float angle = -2.0 * PI * float(k) / float(n);
	if(inverse != 0) angle = -angle;
	return vec2(cos(angle), sin(angle));
}
void main() {
	uint x = gl_LocalInvocationID.x;
	int y = int(gl_WorkGroupID.y);
	data[x] = imageLoad(src_surface, ivec2(int(x), y)).xy;
	data[x + 64u] = imageLoad(src_surface, ivec2(int(x + 64u), y)).xy;
	barrier();
	for(uint n = 2u; n <= 128u; n <<= 1) {
		uint half_n = n >> 1;
		uint k = x % half_n;
		uint i = (x / half_n) * n + k;
		vec2 t = mul(twiddle(k, n), data[i + half_n]);
		vec2 u = data[i];
		barrier();
		data[i] = u + t;
		data[i + half_n] = u - t;
		barrier();
	}
	float scale = (inverse != 0) ? 1.0 / 128.0 : 1.0;
	imageStore(dest_surface, ivec2(int(x), y), vec4(data[x] * scale, 0.0, 0.0));
	imageStore(dest_surface, ivec2(int(x + 64u), y), vec4(data[x + 64u].xy * scale, 0.0, 0.0));
}
)",
	};
	for(const char *kernel : kernels) {
		Result result = compile(kernel);
		// The kernel text is printed with the log so the failing one can be told apart.
		EXPECT_TRUE(result.ok) << kernel << "\n" << result.log;
	}
}

// Text that ends inside a statement, a block or a function body is refused, wherever it is cut.
TEST(CompilerStatement, TruncatedTextFails) {
	// Each text stops at a different point of main. The expected message names the token that is
	// missing when the text runs out.
	const char *const messages[][2] = {
		{ "void main() { values[0] = 1", "expecting ';'\n" },
		{ "void main() { values[0] = 1;", "expecting '}'\n" },
		{ "void main() { if(values[0] > 0) { values[1] = 1; }", "expecting '}'\n" },
		{ "void main() { if(values[0] > 0) values[1] = 1", "expecting ';'\n" },
		{ "void main() { for(int i = 0; i < 2; i++) { values[i] = i; }", "expecting '}'\n" },
		{ "void main() { { values[0] = 1; }", "expecting '}'\n" },
		{ "void main() { return", "expecting ';'\n" },
	};
	// Only the prologue is prepended here, since shader() would close main.
	for(const auto &m : messages) EXPECT_EQ(error(std::string(header) + m[0]), m[1]) << m[0];

	// every prefix that ends inside a function body of a complete shader
	const char *const source =
		"shared int partial[16];\n"
		"int sum(int n) { int s = 0; for(int i = 0; i < n; i++) s += values[i]; return s; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  partial[i] = values[i] * 2;\n"
		"  barrier();\n"
		"  for(uint stride = 8u; stride > 0u; stride >>= 1u) {\n"
		"    if(i < stride) partial[i] += partial[i + stride];\n"
		"    barrier();\n"
		"  }\n"
		"  switch(partial[0] & 3) { case 0: values[0] = sum(4); break; default: values[1] = 2; }\n"
		"  do { floats[i] *= 0.5; } while(floats[i] > 1.0);\n"
		"  values[2] = (i == 0u) ? partial[0] : -1;\n"
		"}\n";
	std::string text = std::string(header) + source;
	// The untruncated text must compile, so any failure in the loop below comes from the cut
	// alone.
	ASSERT_EQ(error(text), "<compiled>");
	// The position of the brace that opens the body of sum; prefixes start one character past it.
	size_t first = text.find('{', text.find("int sum"));
	uint32_t compiled = 0;
	// The last length is size - 2, so no prefix includes main's closing "}\n".
	for(size_t length = first + 1; length < text.size() - 1; length++) {
		std::string message = error(text.substr(0, length));
		if(message == "<compiled>") {
			// A prefix that compiles is a failure; the 40 characters before the cut are printed to
			// locate it.
			ADD_FAILURE() << "compiled: ..." << text.substr(length > 40 ? length - 40 : 0, 40);
			// Stops after the fifth such prefix to keep the output short.
			if(++compiled > 4) break;
		}
	}
}
