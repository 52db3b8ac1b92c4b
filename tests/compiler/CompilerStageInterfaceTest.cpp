// The interface of the vertex, tessellation, geometry and fragment stages: the decorations, execution modes and
// capabilities of ours against glslangValidator's module of the same text, and interfaces GLSL doesn't allow.
#include "CompilerTestUtil.h"

#include <algorithm>
#include <map>
#include <set>

#include "support/TestSupport.h"

using namespace CompilerTest;

namespace {

// A stage as the tests use it: the number that compile() and error() take as the stage, paired
// with the file extension used to name the source file handed to glslangValidator and
// referenceSpirv.
struct Stage {
	// Passed unchanged as the second argument of compile() and error().
	uint32_t type;
	// Given without the dot, since reference_accepts puts "shader." before it; glslangValidator
	// picks the stage from this extension.
	const char *extension;
};

const Stage VertexStage = { Vertex, "vert" };
// Only Vertex and Fragment exist as names, so the other stages give their numbers directly; every
// Case and Refusal below takes one of these six constants.
const Stage ControlStage = { 2, "tesc" };
const Stage EvaluateStage = { 3, "tese" };
const Stage GeometryStage = { 4, "geom" };
const Stage FragmentStage = { Fragment, "frag" };
const Stage MeshStage = { 8, "mesh" };

// The decorations of the input and output variables by name, the execution modes and the capabilities, as words.
struct Interface {
	// Each entry is a variable's name followed by the decoration's operands, or a block's name, a
	// dot, the member index and the operands for a member decoration. Keying by name rather than
	// by id lets the two compilers' modules be compared even though they number ids differently.
	std::set<std::string> decorations;
	// Each entry is the operands after the first one, as text from text().
	std::set<std::string> modes;
	// A set, so a capability declared twice counts once; the test only requires glslang's
	// capabilities to be a subset of ours.
	std::set<uint32_t> capabilities;
};

// Turns the operands from index first onwards into text, each with a leading space: operands {5,
// 6, 7} with first 1 give " 6 7". A first at or past the end gives an empty string, so an
// instruction with nothing after the name adds no operand text.
std::string text(const std::vector<uint32_t> &operands, size_t first) {
	std::string ret;
	for(size_t i = first; i < operands.size(); i++) ret += " " + std::to_string(operands[i]);
	return ret;
}

// Reads the module in two passes. The first pass gathers the name of each id and which ids are
// Input or Output variables. The second pass uses those complete sets, so a decoration is matched
// to its variable wherever that variable appears in the word list.
Interface interface(const std::vector<uint32_t> &words) {
	std::map<uint32_t, std::string> names;
	std::set<uint32_t> variables;
	// Both passes walk this same list of split instructions.
	std::vector<Instruction> list = instructions(words);
	for(const Instruction &i : list) {
		// Reads the literal string packed into the words from the second operand onwards, up to
		// its terminating zero byte; a later instruction for the same id replaces the earlier
		// name.
		if(i.opcode == 5 && i.operands.size() > 1) names[i.operands[0]] = reinterpret_cast<const char*>(&i.operands[1]);
		// OpVariable in Input or Output storage
		if(i.opcode == 59 && (i.operands[2] == 1 || i.operands[2] == 3)) variables.insert(i.operands[1]);
	}
	Interface ret;
	for(const Instruction &i : list) {
		// The first operand alone goes into the set, as a number.
		if(i.opcode == 17) ret.capabilities.insert(i.operands[0]);
		if(i.opcode == 16) ret.modes.insert(text(i.operands, 1));
		// Only decorations on the variables found in the first pass count. An id without a name
		// maps to the empty string, which names[] inserts, so two unnamed variables with the same
		// decoration collapse into one entry.
		if(i.opcode == 71 && variables.count(i.operands[0])) ret.decorations.insert(names[i.operands[0]] + text(i.operands, 1));
		// member locations of interface blocks
		if(i.opcode == 72 && i.operands[2] == 30) ret.decorations.insert(names[i.operands[0]] + "." + std::to_string(i.operands[1]) + text(i.operands, 2));
	}
	return ret;
}

// The set is already sorted, so the joined text doesn't depend on the order in which a compiler
// emitted its instructions. One entry per line lets a failing EXPECT_EQ show which entries differ:
// {"a", "b"} gives "a\nb\n", and an empty set gives "".
std::string join(const std::set<std::string> &set) {
	std::string ret;
	for(const std::string &s : set) ret += s + "\n";
	return ret;
}

// Whether glslangValidator takes the text for the stage; a missing tool fails the test.
bool reference_accepts(const std::string &source, const Stage &stage) {
	// glslangValidator is run only when requireTool succeeds; otherwise false comes back without
	// anything being run.
	if(!VelkTest::requireTool("glslangValidator")) return false;
	// Each call gets its own temporary directory for the source and the module.
	VelkTest::TempDir dir;
	std::string input = dir.file(std::string("shader.") + stage.extension);
	VelkTest::writeFile(input, source);
	// Only the exit status counts; the module written to shader.spv is never read back.
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), input }).status == 0;
}

// One accepted program; its source is compiled for this stage by both compilers and the two
// interfaces are compared.
struct Case {
	Stage stage;
	const char *source;
};

// One refused program, with the exact log that error() must return, trailing newline included.
struct Refusal {
	Stage stage;
	const char *source;
	const char *message;
};

}

// Every module passes spirv-val (compile() checks it); the interface variables carry glslang's decorations, the entry
// point its execution modes, and every capability glslang declares is declared (ours adds Shader beside Geometry).
TEST(CompilerStageInterface, DecorationsMatchReference) {
	// Every source here must compile with both compilers; a case glslangValidator refuses fails at
	// the empty-reference check below.
	const Case cases[] = {
		{ VertexStage, "#version 450\nlayout(location = 0) in vec3 pos;\nlayout(location = 1) in mat4 model;\nlayout(location = 5) in ivec2 bones;\n"
			"layout(location = 0) out vec2 o_uv[2];\nlayout(location = 2) flat out int o_id;\n"
			"void main() { o_uv[0] = pos.xy; o_uv[1] = vec2(bones); o_id = gl_VertexIndex + gl_InstanceIndex; gl_Position = model * vec4(pos, 1.0); gl_PointSize = 2.0; }\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) in vec4 pos;\nlayout(location = 1, component = 0) out vec2 o_a;\nlayout(location = 1, component = 2) out vec2 o_b;\n"
			"layout(location = 2, component = 3) out float o_c;\nlayout(location = 3) invariant out vec4 o_v;\n"
			"void main() { o_a = pos.xy; o_b = pos.zw; o_c = pos.x; o_v = pos; gl_Position = pos; }\n" },
		// sample interpolation needs sample rate shading
		{ VertexStage, "#version 450\nlayout(location = 0) in vec4 pos;\nlayout(location = 0) flat out ivec2 o_i;\nlayout(location = 1) noperspective out vec2 o_np;\n"
			"layout(location = 2) centroid out vec3 o_c;\nlayout(location = 3) sample out vec4 o_s;\n"
			"void main() { o_i = ivec2(1); o_np = pos.xy; o_c = pos.xyz; o_s = pos; gl_Position = pos; }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) flat in int id;\nlayout(location = 1) flat in uvec2 u;\nlayout(location = 2) flat in dvec2 d;\n"
			"layout(location = 3) noperspective in vec2 a;\nlayout(location = 4) centroid in vec3 b;\nlayout(location = 5) centroid noperspective in float c;\n"
			"layout(location = 0) out vec4 color;\nlayout(location = 1) out ivec4 color1;\n"
			"void main() { color = vec4(float(id), vec2(u), float(d.x)) + vec4(a, b.x, c); color1 = ivec4(id); }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) sample in vec4 s;\nlayout(location = 0) out vec4 color;\nvoid main() { color = s; }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 1, component = 0) in vec2 a;\nlayout(location = 1, component = 2) in vec2 b;\n"
			"layout(location = 2, component = 3) flat in float c;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(a, b) * c; }\n" },
		{ FragmentStage, "#version 450\nlayout(early_fragment_tests) in;\nlayout(location = 0, index = 0) out vec4 c0;\nlayout(location = 0, index = 1) out vec4 c1;\n"
			"void main() { c0 = gl_FragCoord; c1 = vec4(gl_FrontFacing ? 1.0 : 0.0); }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) in float d;\nlayout(location = 0) out vec4 color;\n"
			"void main() { if(d < 0.0) discard; color = vec4(dFdx(d), fwidth(d), interpolateAtCentroid(d), interpolateAtOffset(d, vec2(0.25))); gl_FragDepth = d * 0.5; }\n" },
		{ FragmentStage, "#version 450\nlayout(depth_greater) out float gl_FragDepth;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = vec4(1.0); gl_FragDepth = gl_FragCoord.z + 0.1; }\n" },
		// integer built-in inputs of the fragment stage are flat; the primitive id and layer need the geometry capability
		{ FragmentStage, "#version 450\nlayout(location = 0) in vec4 c;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = interpolateAtSample(c, gl_SampleID) + vec4(gl_SamplePosition, float(gl_SampleMaskIn[0]), 0.0); gl_SampleMask[0] = 1; }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(gl_PointCoord, float(gl_PrimitiveID), 0.0); }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(float(gl_Layer), float(gl_ViewportIndex), 0.0, 1.0); }\n" },
		{ GeometryStage, "#version 450\nlayout(points, invocations = 4) in;\nlayout(points, max_vertices = 1) out;\nlayout(location = 0) in vec4 vcol[];\n"
			"layout(location = 0) flat out int inv;\nlayout(location = 1) out vec4 gcol;\n"
			"void main() { gl_Position = gl_in[0].gl_Position; gcol = vcol[0]; inv = gl_InvocationID + gl_PrimitiveIDIn; gl_Layer = gl_InvocationID; gl_PrimitiveID = gl_PrimitiveIDIn; EmitVertex(); }\n" },
		{ ControlStage, "#version 450\nlayout(vertices = 3) out;\nlayout(location = 0) in vec2 uv[];\nlayout(location = 0) out vec2 ouv[];\nlayout(location = 1) patch out float pf;\n"
			"void main() { gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; ouv[gl_InvocationID] = uv[gl_InvocationID];\n"
			"  if(gl_InvocationID == 0) { gl_TessLevelOuter[0] = 2.0; gl_TessLevelOuter[1] = 2.0; gl_TessLevelOuter[2] = 2.0; gl_TessLevelInner[0] = 3.0; pf = 1.0; } }\n" },
		{ EvaluateStage, "#version 450\nlayout(triangles, equal_spacing, ccw) in;\nlayout(location = 0) in vec2 uv[];\nlayout(location = 1) patch in float pf;\nlayout(location = 0) out vec2 ouv;\n"
			"void main() { gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n"
			"  ouv = uv[0] * gl_TessCoord.x + uv[1] * gl_TessCoord.y + uv[2] * gl_TessCoord.z + pf + float(gl_PrimitiveID); }\n" },
		// locations on block members: on every member, or following the block's
		{ VertexStage, "#version 450\nlayout(location = 0) in vec4 pos;\nout Data { layout(location = 2) vec4 a; layout(location = 4) flat int b; } vout;\n"
			"void main() { vout.a = pos; vout.b = 1; gl_Position = pos; }\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) in vec4 pos;\n"
			"layout(location = 1) out Data { vec4 a; layout(location = 3) flat dvec4 d; mat3 m; float f[2]; vec2 e; } vout;\n"
			"void main() { vout.a = pos; vout.d = dvec4(1); vout.m = mat3(1); vout.f[0] = 1.0; vout.f[1] = 2.0; vout.e = pos.xy; gl_Position = pos; }\n" },
		{ FragmentStage, "#version 450\nlayout(location = 2) in Data { vec4 a; layout(location = 5) flat int b; } fin;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = fin.a * float(fin.b); }\n" },
		// a dvec3 takes two locations, two doubles share one
		{ VertexStage, "#version 450\nlayout(location = 0) in dvec3 d;\nlayout(location = 2) in vec4 p;\nlayout(location = 3, component = 0) in double e;\n"
			"layout(location = 3, component = 2) in double f;\nvoid main() { gl_Position = vec4(d.xy, e, f) + p; }\n" },
		// mesh outputs are sized by the vertex or the primitive count; a per-primitive input needs the mesh capability
		{ MeshStage, "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
			"layout(location = 0) out vec4 col[];\nlayout(location = 1) perprimitiveNV out vec4 pcol[];\n"
			"void main() { for(int i = 0; i < 3; i++) { gl_MeshVerticesNV[i].gl_Position = vec4(float(i)); col[i] = vec4(1.0); gl_PrimitiveIndicesNV[i] = i; }\n"
			"  pcol[0] = vec4(0.0); gl_PrimitiveCountNV = 1; }\n" },
		{ FragmentStage, "#version 450\n#extension GL_NV_mesh_shader : require\nlayout(location = 1) perprimitiveNV in vec4 pcol;\nlayout(location = 0) out vec4 color;\n"
			"void main() { color = pcol; }\n" },
	};
	// An ASSERT inside the loop ends the whole test at the first failing case, so the later cases
	// aren't checked.
	for(const Case &c : cases) {
		// Failures raised inside the loop report the source of the case being checked.
		SCOPED_TRACE(c.source);
		// Fails if our compiler refuses the source, printing its log.
		Result result = compile(c.source, c.stage.type);
		ASSERT_TRUE(result.ok) << result.log;
		// An empty result fails here, before an empty module could yield empty sets that compare
		// as a mismatch of every entry.
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(c.source, c.stage.extension);
		ASSERT_FALSE(reference.empty());
		Interface ours = interface(result.words), theirs = interface(reference);
		// Decorations and modes must match exactly, by name and operands, with nothing extra on
		// either side.
		EXPECT_EQ(join(ours.decorations), join(theirs.decorations));
		EXPECT_EQ(join(ours.modes), join(theirs.modes));
		// The check goes only one way: each capability glslang declares must be in ours, while
		// extra ones in ours pass. The message gives the missing capability's number.
		for(uint32_t capability : theirs.capabilities) EXPECT_TRUE(ours.capabilities.count(capability)) << "capability " << capability;
	}
	// redeclared clip and cull distances are variables of their own here (members of the output block there)
	Result result = compile("#version 450\nlayout(location = 0) in vec4 pos;\nout float gl_ClipDistance[2];\nout float gl_CullDistance[1];\n"
		"void main() { gl_Position = pos; gl_ClipDistance[0] = pos.x; gl_ClipDistance[1] = pos.y; gl_CullDistance[0] = pos.z; }\n", Vertex);
	ASSERT_TRUE(result.ok) << result.log;
	Interface ours = interface(result.words);
	// This module gets no reference comparison; only these two capabilities are checked, which the
	// messages label ClipDistance and CullDistance.
	EXPECT_TRUE(ours.capabilities.count(32)) << "ClipDistance";
	EXPECT_TRUE(ours.capabilities.count(33)) << "CullDistance";
}

// Interfaces GLSL doesn't allow, which would give modules spirv-val refuses, are refused by name.
TEST(CompilerStageInterface, InvalidInterfacesRefusedByName) {
	// Each source must fail in our compiler with exactly its message, and glslangValidator must
	// refuse it too.
	const Refusal refusals[] = {
		{ FragmentStage, "#version 450\nlayout(location = 0) in int id;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(float(id)); }\n",
			"fragment input id must be flat\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) in uvec2 u[2];\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(u[1], 0.0, 0.0); }\n",
			"fragment input u must be flat\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) in double d;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(float(d)); }\n",
			"fragment input d must be flat\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) flat in bool b;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(b ? 1.0 : 0.0); }\n",
			"input or output b can't be bool\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) out bvec2 b;\nvoid main() { b = bvec2(true); gl_Position = vec4(0.0); }\n",
			"input or output b can't be bool\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) flat in vec4 pos;\nvoid main() { gl_Position = pos; }\n",
			"vertex input pos can't have an interpolation qualifier\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) centroid in vec4 pos;\nvoid main() { gl_Position = pos; }\n",
			"vertex input pos can't have an interpolation qualifier\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) flat out vec4 color;\nvoid main() { color = vec4(1.0); }\n",
			"fragment output color can't have an interpolation qualifier\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) noperspective out vec4 color;\nvoid main() { color = vec4(1.0); }\n",
			"fragment output color can't have an interpolation qualifier\n" },
		{ FragmentStage, "#version 450\nlayout(origin_lower_left) in vec4 gl_FragCoord;\nlayout(location = 0) out vec4 color;\nvoid main() { color = gl_FragCoord; }\n",
			"layout qualifier \"origin_lower_left\" is not valid for Vulkan\n" },
		{ VertexStage, "#version 450\nlayout(depth_greater) out float gl_FragDepth;\nvoid main() { gl_Position = vec4(0.0); }\n",
			"layout qualifier \"depth_greater\" is only valid in a fragment shader\n" },
		{ VertexStage, "#version 450\nout Data { vec4 a; layout(location = 3) vec4 b; } vout;\nvoid main() { vout.a = vec4(0.0); vout.b = vec4(1.0); gl_Position = vec4(0.0); }\n",
			"a has no location\n" },
		{ GeometryStage, "#version 450\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nin Vdata { layout(location = 2) vec2 uv; vec3 n; } vin[];\n"
			"layout(location = 0) out vec2 uv;\nvoid main() { for(int i = 0; i < 3; i++) { gl_Position = gl_in[i].gl_Position; uv = vin[i].uv + vin[i].n.xy; EmitVertex(); } }\n",
			"n has no location\n" },
		// two inputs or two outputs never share a component of a location
		{ FragmentStage, "#version 450\nlayout(location = 0) out vec4 c;\nlayout(location = 0) out vec4 d;\nvoid main() { c = vec4(1.0); d = vec4(0.0); }\n",
			"d overlaps the locations of c\n" },
		{ VertexStage, "#version 450\nlayout(location = 1) in mat4 m;\nlayout(location = 2) in vec4 p;\nvoid main() { gl_Position = m * p; }\n",
			"p overlaps the locations of m\n" },
		{ FragmentStage, "#version 450\nlayout(location = 0) in vec4 a[2];\nlayout(location = 1) in vec4 b;\nlayout(location = 0) out vec4 c;\nvoid main() { c = a[1] + b; }\n",
			"b overlaps the locations of a\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) out vec4 p;\nlayout(location = 0, component = 3) out float q;\nvoid main() { p = vec4(0.0); q = 1.0; gl_Position = p; }\n",
			"q overlaps the locations of p\n" },
		// derivatives and interpolation at a point exist in fragment shaders only
		{ VertexStage, "#version 450\nlayout(location = 0) in vec2 uv;\nvoid main() { gl_Position = vec4(dFdx(uv.x)); }\n", "dFdx is valid only in a fragment shader\n" },
		{ GeometryStage, "#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nlayout(location = 0) in vec2 uv[];\n"
			"void main() { gl_Position = vec4(fwidthCoarse(uv[0]), 0.0, 1.0); EmitVertex(); }\n", "fwidthCoarse is valid only in a fragment shader\n" },
		{ VertexStage, "#version 450\nlayout(location = 0) in vec2 uv;\nvoid main() { gl_Position = vec4(interpolateAtCentroid(uv), 0.0, 1.0); }\n",
			"interpolateAtCentroid is valid only in a fragment shader\n" },
		{ EvaluateStage, "#version 450\nlayout(triangles) in;\nlayout(location = 0) in vec2 uv[];\nvoid main() { gl_Position = vec4(interpolateAtOffset(uv[0], vec2(0.0)), 0.0, 1.0); }\n",
			"interpolateAtOffset is valid only in a fragment shader\n" },
		{ VertexStage, "#version 450\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n", "built-in gl_VertexID is not valid for Vulkan\n" },
		{ VertexStage, "#version 450\nvoid main() { gl_Position = vec4(float(gl_InstanceID)); }\n", "built-in gl_InstanceID is not valid for Vulkan\n" },
	};
	for(const Refusal &r : refusals) {
		SCOPED_TRACE(r.source);
		// The whole log is compared with the message, so an extra or reordered line fails the
		// case.
		EXPECT_EQ(error(r.source, r.stage.type), r.message);
		// Ties each refusal to the reference: a program that glslangValidator accepts fails here
		// even if our message matches.
		EXPECT_FALSE(reference_accepts(r.source, r.stage));
	}
	// glslangValidator takes these and makes modules spirv-val refuses: a dvec3 vertex input takes two locations in
	// Vulkan, and Vulkan has no integer pixel centres
	EXPECT_EQ(error("#version 450\nlayout(location = 0) in dvec3 d;\nlayout(location = 1) in vec4 p;\nvoid main() { gl_Position = vec4(d, 1.0) + p; }\n", Vertex),
		"p overlaps the locations of d\n");
	// No reference_accepts check follows either of these two; only our message is compared.
	EXPECT_EQ(error("#version 450\nlayout(pixel_center_integer) in vec4 gl_FragCoord;\nlayout(location = 0) out vec4 color;\nvoid main() { color = gl_FragCoord; }\n", Fragment),
		"layout qualifier \"pixel_center_integer\" is not valid for Vulkan\n");
}
