// Texture and image built-ins: sampling forms against glslangValidator, depth references, sparse results,
// fetches, size queries, image loads and stores, and the messages of bad calls.
#include "CompilerTestUtil.h"

#include <algorithm>
#include <map>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Shared declarations for the sampling, sparse and error tests, one uniform per sampled kind at
// its own binding; the input pq gives a value that is not constant, so an offset built from it is
// not a constant.
const char *const samplers =
	"layout(binding = 0) uniform sampler2D s;\n"
	"layout(binding = 1) uniform isampler2D is;\n"
	"layout(binding = 2) uniform sampler2DShadow ss;\n"
	"layout(binding = 3) uniform samplerCubeArrayShadow sca;\n"
	"layout(binding = 4) uniform sampler2DArray sa;\n"
	"layout(binding = 5) uniform samplerCube sc;\n"
	"layout(binding = 6) uniform sampler2DMS ms;\n"
	"layout(binding = 7) uniform samplerBuffer sb;\n"
	"layout(binding = 8) uniform usampler2D us;\n"
	"layout(location = 0) in vec4 pq;\n";

// Wraps declarations and a body into a version 450 shader with a main function; only a compute
// stage gets the 8 by 8 local size line, so other stages get just the version, declarations and
// main.
std::string shader(const std::string &declarations, const std::string &body, uint32_t stage) {
	std::string text = "#version 450\n";
	if(stage == Compute) text += "layout(local_size_x = 8, local_size_y = 8) in;\n";
	return text + declarations + "void main() {\n" + body + "\n}\n";
}

// Type codes of the type ids of a module, rebuilt from its type instructions.
std::map<uint32_t, std::string> type_codes(const std::vector<uint32_t> &words) {
	std::map<uint32_t, std::string> codes;
	for(const Instruction &i : instructions(words)) {
		const std::vector<uint32_t> &o = i.operands;
		if(i.opcode == SpvOpTypeBool) codes[o[0]] = "b32";
		if(i.opcode == SpvOpTypeFloat) codes[o[0]] = "f" + std::to_string(o[1]);
		// Operand 2 of OpTypeInt is the signedness flag, operand 1 the width.
		if(i.opcode == SpvOpTypeInt) codes[o[0]] = (o[2] ? "i" : "u") + std::to_string(o[1]);
		if(i.opcode == SpvOpTypeVector) codes[o[0]] = codes[o[1]] + "v" + std::to_string(o[2]);
		if(i.opcode == SpvOpTypeStruct) {
			std::string code = "{";
			// Members are joined with commas and the last one closes the brace; a struct with no
			// members would stay as a lone "{".
			for(size_t m = 1; m < o.size(); m++) code += codes[o[m]] + (m + 1 < o.size() ? "," : "}");
			codes[o[0]] = code;
		}
	}
	return codes;
}

// Opcode, image operand mask and result type of the first image instruction.
struct ImageCall {
	// Zero when the module has no image instruction in the ranges below.
	uint32_t opcode = 0;
	// Zero when the instruction carries no operand mask.
	uint32_t mask = 0;
	// Empty for OpImageWrite, which has no result type.
	std::string type;
	std::vector<uint32_t> operands;
};

// Both ranges rely on the opcode order in the SPIR-V header: the plain sample, fetch, gather, read
// and write forms in one block, and the sparse sample, fetch and gather forms in another. Query
// opcodes fall outside both.
bool is_image_opcode(uint32_t opcode) {
	return (opcode >= SpvOpImageSampleImplicitLod && opcode <= SpvOpImageWrite) || (opcode >= SpvOpImageSparseSampleImplicitLod && opcode <= SpvOpImageSparseDrefGather);
}

ImageCall image_call(const std::vector<uint32_t> &words) {
	ImageCall call;
	std::map<uint32_t, std::string> codes = type_codes(words);
	for(const Instruction &i : instructions(words)) {
		// OpImage, which splits an image out of a combined sampler, is skipped so that the call
		// recorded is the sampling or access itself.
		if(!is_image_opcode(i.opcode) || i.opcode == SpvOpImage) continue;
		call.opcode = i.opcode;
		call.operands = i.operands;
		// OpImageWrite has no result type or id: its operands are image, coordinate and texel, so
		// the mask sits at index 3.
		if(i.opcode == SpvOpImageWrite) {
			if(i.operands.size() > 3) call.mask = i.operands[3];
			return call;
		}
		// Depth-reference and gather forms carry one extra operand, the reference or the
		// component, before the mask. This moves the mask from index 4 (after result type, result
		// id, image and coordinate) to index 5.
		bool extra = (i.opcode == SpvOpImageGather || i.opcode == SpvOpImageDrefGather || i.opcode == SpvOpImageSparseGather || i.opcode == SpvOpImageSparseDrefGather ||
			i.opcode == SpvOpImageSampleDrefImplicitLod || i.opcode == SpvOpImageSampleDrefExplicitLod ||
			i.opcode == SpvOpImageSparseSampleDrefImplicitLod || i.opcode == SpvOpImageSparseSampleDrefExplicitLod);
		size_t position = extra ? 5 : 4;
		if(i.operands.size() > position) call.mask = i.operands[position];
		// The result type is rendered through the codes of type_codes, so a sparse call gives a
		// struct code such as "{i32,f32}".
		call.type = codes[i.operands[0]];
		return call;
	}
	return call;
}

// One sampling case: the GLSL type of the local that receives the call, the call text, and the
// expected opcode, operand mask and result type code.
struct SampleCase {
	const char *result;
	const char *call;
	uint32_t opcode;
	uint32_t mask;
	const char *type;
};

} // namespace

// Every sampling and fetch form: the instruction and operand mask match glslangValidator's, the result type its kind.
TEST(CompilerBuiltinTextures, FormsMatchReference) {
	// Masks are the SPIR-V image operand bits: Bias 0x1, Lod 0x2, Grad 0x4, ConstOffset 0x8,
	// Offset 0x10 and Sample 0x40. For example, textureLodOffset gives 0xa = 0x2 | 0x8. An offset
	// from pq.xy is not constant, so it sets 0x10 instead. A gather component sets no bit, and a
	// buffer fetch has neither a level nor a sample, so it gives 0x0.
	const SampleCase cases[] = {
		{ "vec4", "texture(s, vec2(0.5))", SpvOpImageSampleImplicitLod, 0x0, "f32v4" },
		{ "vec4", "texture(s, vec2(0.5), 1.0)", SpvOpImageSampleImplicitLod, 0x1, "f32v4" },
		{ "vec4", "textureLod(s, vec2(0.5), 2.0)", SpvOpImageSampleExplicitLod, 0x2, "f32v4" },
		{ "vec4", "textureGrad(s, vec2(0.5), vec2(0.1), vec2(0.2))", SpvOpImageSampleExplicitLod, 0x4, "f32v4" },
		{ "vec4", "textureProj(s, vec3(0.5, 0.5, 2.0))", SpvOpImageSampleProjImplicitLod, 0x0, "f32v4" },
		{ "vec4", "textureProj(s, vec3(0.5, 0.5, 2.0), 1.0)", SpvOpImageSampleProjImplicitLod, 0x1, "f32v4" },
		{ "vec4", "textureProjLod(s, vec3(0.5, 0.5, 2.0), 1.0)", SpvOpImageSampleProjExplicitLod, 0x2, "f32v4" },
		{ "vec4", "textureProjGrad(s, vec3(0.5, 0.5, 2.0), vec2(0.1), vec2(0.2))", SpvOpImageSampleProjExplicitLod, 0x4, "f32v4" },
		{ "vec4", "textureGather(s, vec2(0.5))", SpvOpImageGather, 0x0, "f32v4" },
		{ "vec4", "textureGather(s, vec2(0.5), 2)", SpvOpImageGather, 0x0, "f32v4" },
		{ "vec4", "textureOffset(s, vec2(0.5), ivec2(1, 0))", SpvOpImageSampleImplicitLod, 0x8, "f32v4" },
		{ "vec4", "textureOffset(s, vec2(0.5), ivec2(1, 0), 2.0)", SpvOpImageSampleImplicitLod, 0x9, "f32v4" },
		{ "vec4", "textureLodOffset(s, vec2(0.5), 1.0, ivec2(1, 0))", SpvOpImageSampleExplicitLod, 0xa, "f32v4" },
		{ "vec4", "textureGradOffset(s, vec2(0.5), vec2(0.1), vec2(0.2), ivec2(0, 1))", SpvOpImageSampleExplicitLod, 0xc, "f32v4" },
		{ "vec4", "textureProjOffset(s, vec3(0.5, 0.5, 2.0), ivec2(1, 0))", SpvOpImageSampleProjImplicitLod, 0x8, "f32v4" },
		{ "vec4", "textureProjOffset(s, vec3(0.5, 0.5, 2.0), ivec2(1, 0), 1.0)", SpvOpImageSampleProjImplicitLod, 0x9, "f32v4" },
		{ "vec4", "textureProjLodOffset(s, vec3(0.5, 0.5, 2.0), 1.0, ivec2(1, 0))", SpvOpImageSampleProjExplicitLod, 0xa, "f32v4" },
		{ "vec4", "textureProjGradOffset(s, vec3(0.5, 0.5, 2.0), vec2(0.1), vec2(0.2), ivec2(1, 0))", SpvOpImageSampleProjExplicitLod, 0xc, "f32v4" },
		{ "vec4", "textureGatherOffset(s, vec2(0.5), ivec2(1, 0))", SpvOpImageGather, 0x8, "f32v4" },
		{ "vec4", "textureGatherOffset(s, vec2(0.5), ivec2(1, 0), 2)", SpvOpImageGather, 0x8, "f32v4" },
		{ "vec4", "textureGatherOffset(s, vec2(0.5), ivec2(pq.xy))", SpvOpImageGather, 0x10, "f32v4" },
		{ "ivec4", "texture(is, vec2(0.5))", SpvOpImageSampleImplicitLod, 0x0, "i32v4" },
		{ "uvec4", "textureLod(us, vec2(0.5), 0.0)", SpvOpImageSampleExplicitLod, 0x2, "u32v4" },
		{ "vec4", "texture(sa, vec3(0.5, 0.5, 1.0))", SpvOpImageSampleImplicitLod, 0x0, "f32v4" },
		{ "vec4", "texture(sc, vec3(0.5, 0.5, 1.0))", SpvOpImageSampleImplicitLod, 0x0, "f32v4" },
		{ "float", "texture(ss, vec3(0.5, 0.5, 0.3))", SpvOpImageSampleDrefImplicitLod, 0x0, "f32" },
		{ "float", "texture(ss, vec3(0.5, 0.5, 0.3), 1.0)", SpvOpImageSampleDrefImplicitLod, 0x1, "f32" },
		{ "float", "textureLod(ss, vec3(0.5, 0.5, 0.3), 0.0)", SpvOpImageSampleDrefExplicitLod, 0x2, "f32" },
		{ "float", "textureOffset(ss, vec3(0.5, 0.5, 0.3), ivec2(1, 0))", SpvOpImageSampleDrefImplicitLod, 0x8, "f32" },
		{ "float", "texture(sca, vec4(0.5, 0.5, 1.0, 2.0), 0.3)", SpvOpImageSampleDrefImplicitLod, 0x0, "f32" },
		{ "vec4", "textureGather(ss, vec2(0.5), 0.3)", SpvOpImageDrefGather, 0x0, "f32v4" },
		{ "vec4", "textureGatherOffset(ss, vec2(0.5), 0.3, ivec2(1, 0))", SpvOpImageDrefGather, 0x8, "f32v4" },
		{ "vec4", "texelFetch(s, ivec2(1, 2), 0)", SpvOpImageFetch, 0x2, "f32v4" },
		{ "vec4", "texelFetchOffset(s, ivec2(1, 2), 0, ivec2(1, 0))", SpvOpImageFetch, 0xa, "f32v4" },
		{ "ivec4", "texelFetch(is, ivec2(1, 2), 1)", SpvOpImageFetch, 0x2, "i32v4" },
		{ "vec4", "texelFetch(ms, ivec2(1, 2), 3)", SpvOpImageFetch, 0x40, "f32v4" },
		{ "vec4", "texelFetch(sb, 3)", SpvOpImageFetch, 0x0, "f32v4" },
	};
	for(const SampleCase &c : cases) {
		SCOPED_TRACE(c.call);
		// Each call becomes the initializer of a local r in a fragment shader built from the
		// shared declarations.
		std::string source = shader(samplers, std::string(c.result) + " r = " + c.call + ";", Fragment);
		Result result = compile(source, Fragment);
		// An ASSERT ends the whole test, so a failed compile stops the remaining cases instead of
		// reading empty words.
		ASSERT_TRUE(result.ok) << result.log;
		ImageCall ours = image_call(result.words);
		EXPECT_EQ(ours.opcode, c.opcode);
		EXPECT_EQ(ours.mask, c.mask);
		EXPECT_EQ(ours.type, c.type);
		// The same source compiled by glslangValidator for the frag stage. Comparing against both
		// the table and the reference means a wrong table entry also shows up.
		ImageCall reference = image_call(VelkTest::referenceSpirv(source, "frag"));
		EXPECT_EQ(ours.opcode, reference.opcode);
		EXPECT_EQ(ours.mask, reference.mask);
		EXPECT_EQ(ours.type, reference.type);
	}
}

// Image operands follow the mask in increasing bit order; gathers carry their component before the mask.
TEST(CompilerBuiltinTextures, OperandOrder) {
	// A bias with a constant offset sets mask 0x9. The bias bit 0x1 is lower, so the operands are
	// result type, id, image, coordinate, mask, bias and offset: seven in all.
	Result result = compile(shader(samplers, "vec4 r = textureOffset(s, vec2(0.5), ivec2(1, 0), 2.0);", Fragment), Fragment);
	ASSERT_TRUE(result.ok) << result.log;
	ImageCall call = image_call(result.words);
	ASSERT_EQ(call.operands.size(), 7u);
	// the bias is the float 2.0, the offset the composite (1, 0)
	std::map<uint32_t, Instruction> constants;
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode == SpvOpConstant || i.opcode == SpvOpConstantComposite) constants[i.operands[1]] = i;
	}
	EXPECT_EQ(constants[call.operands[5]].opcode, (uint32_t)SpvOpConstant);
	// 0x40000000 is the IEEE-754 single-precision bit pattern of 2.0, the first literal word of
	// the constant.
	EXPECT_EQ(constants[call.operands[5]].operands[2], 0x40000000u);
	EXPECT_EQ(constants[call.operands[6]].opcode, (uint32_t)SpvOpConstantComposite);

	// A gather's component sits at index 4, ahead of the mask. When it is omitted, the expected
	// value is 0, so the compiler must still emit a constant component.
	const struct {
		const char *call;
		uint32_t component;
	} gathers[] = {
		{ "textureGather(s, vec2(0.5))", 0 },
		{ "textureGather(s, vec2(0.5), 3)", 3 },
		{ "textureGatherOffset(s, vec2(0.5), ivec2(1, 0), 2)", 2 },
	};
	for(const auto &g : gathers) {
		SCOPED_TRACE(g.call);
		result = compile(shader(samplers, std::string("vec4 r = ") + g.call + ";", Fragment), Fragment);
		ASSERT_TRUE(result.ok) << result.log;
		call = image_call(result.words);
		constants.clear();
		for(const Instruction &i : instructions(result.words)) {
			if(i.opcode == SpvOpConstant) constants[i.operands[1]] = i;
		}
		// The component must be an OpConstant id; checking the count first keeps the lookup from
		// inserting an empty instruction and reading past its operands.
		ASSERT_EQ(constants.count(call.operands[4]), 1u);
		EXPECT_EQ(constants[call.operands[4]].operands[2], g.component);
	}
}

// The depth reference: component 2 of a 2D coordinate, 3 of a cube or array one, or the third argument.
TEST(CompilerBuiltinTextures, DepthReference) {
	const char *declarations = "layout(binding = 0) uniform sampler2DShadow ss;\n"
		"layout(binding = 1) uniform samplerCubeShadow scs;\n"
		"layout(binding = 2) uniform sampler2DArrayShadow sas;\n"
		"layout(binding = 3) uniform samplerCubeArrayShadow sca;\n"
		"layout(location = 0) in vec4 pq;\n"
		"layout(location = 1) in float ref;\n";
	const struct {
		const char *call;
		// A samplerCubeArrayShadow coordinate already fills a vec4, so its reference is the
		// separate third argument and nothing is extracted.
		int component;  // the extracted component, or -1 for the third argument
	} cases[] = {
		{ "texture(ss, pq.xyz)", 2 },
		{ "texture(scs, pq)", 3 },
		{ "texture(sas, pq)", 3 },
		{ "texture(sca, pq, ref)", -1 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		Result result = compile(shader(declarations, std::string("float r = ") + c.call + ";", Fragment), Fragment);
		ASSERT_TRUE(result.ok) << result.log;
		ImageCall call = image_call(result.words);
		EXPECT_EQ(call.opcode, (uint32_t)SpvOpImageSampleDrefImplicitLod);
		// For a Dref sample, operand 3 is the coordinate and operand 4 the depth reference.
		uint32_t reference = call.operands[4];
		bool extracted = false;
		for(const Instruction &i : instructions(result.words)) {
			// The reference must be extracted from the coordinate id itself, at the component the
			// sampler kind dictates. For example, pq.xyz on a 2D shadow sampler gives index 2, and
			// a cube or 2D array coordinate gives index 3.
			if(i.opcode == SpvOpCompositeExtract && i.operands[1] == reference) {
				extracted = true;
				EXPECT_EQ(i.operands[2], call.operands[3]);
				EXPECT_EQ((int)i.operands[3], c.component);
			}
		}
		// Passes only if an extract was found exactly in the cases with a component, and none was
		// found for the third-argument case.
		EXPECT_EQ(extracted, c.component >= 0);
	}
}

// A projective depth sample divides x, y and the reference by q itself and samples without projection.
TEST(CompilerBuiltinTextures, ProjectiveDepth) {
	const char *declarations = "layout(binding = 0) uniform sampler2DShadow ss;\nlayout(location = 0) in vec4 pq;\n";
	const struct {
		const char *call;
		uint32_t opcode;
	} cases[] = {
		{ "textureProj(ss, pq)", SpvOpImageSampleDrefImplicitLod },
		{ "textureProjLod(ss, pq, 0.0)", SpvOpImageSampleDrefExplicitLod },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		Result result = compile(shader(declarations, std::string("float r = ") + c.call + ";", Fragment), Fragment);
		ASSERT_TRUE(result.ok) << result.log;
		// Only extracts, divisions, shuffles, vector scaling and image opcodes are collected, in
		// module order. Loads and other instructions do not affect the comparison.
		std::vector<uint32_t> sequence;
		for(const Instruction &i : instructions(result.words)) {
			if(i.opcode == SpvOpCompositeExtract || i.opcode == SpvOpFDiv || i.opcode == SpvOpVectorShuffle || i.opcode == SpvOpVectorTimesScalar || is_image_opcode(i.opcode)) sequence.push_back(i.opcode);
		}
		// The sequence pins an extract, one FDiv, one shuffle, one VectorTimesScalar, and then an
		// extract of the reference before a non-projective Dref sample. A projective opcode, or
		// any extra division, would fail the comparison.
		std::vector<uint32_t> expected = { SpvOpCompositeExtract, SpvOpFDiv, SpvOpVectorShuffle, SpvOpVectorTimesScalar, SpvOpCompositeExtract, c.opcode };
		EXPECT_EQ(sequence, expected);
	}
}

// Sparse calls declare {code, texel}, store the texel into the last argument and give the residency code.
TEST(CompilerBuiltinTextures, Sparse) {
	// An opcode of 0 marks a call that must fail to compile: here, a sparse gather given an
	// explicit component argument.
	const struct {
		const char *texel;
		const char *call;
		uint32_t opcode;
		const char *structure;
	} cases[] = {
		{ "vec4", "sparseTexture(s, vec2(0.5), texel)", SpvOpImageSparseSampleImplicitLod, "{i32,f32v4}" },
		{ "vec4", "sparseTextureLodOffset(s, vec2(0.5), 1.0, ivec2(1, 0), texel)", SpvOpImageSparseSampleExplicitLod, "{i32,f32v4}" },
		{ "vec4", "sparseTextureGather(s, vec2(0.5), texel, 1)", 0, "" },
		{ "vec4", "sparseTextureGather(s, vec2(0.5), texel)", SpvOpImageSparseGather, "{i32,f32v4}" },
		{ "float", "sparseTexture(ss, vec3(0.5, 0.5, 0.3), texel)", SpvOpImageSparseSampleDrefImplicitLod, "{i32,f32}" },
		{ "vec4", "sparseTexelFetch(s, ivec2(1, 2), 0, texel)", SpvOpImageSparseFetch, "{i32,f32v4}" },
		{ "ivec4", "sparseTexelFetch(is, ivec2(1, 2), 0, texel)", SpvOpImageSparseFetch, "{i32,i32v4}" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		// The texel local is declared first so it can be passed as the last argument, which
		// receives the sampled value.
		std::string body = std::string(c.texel) + " texel;\nint code = " + c.call + ";";
		Result result = compile(shader(samplers, body, Fragment), Fragment);
		// Failing cases check only the failure; there are no words to inspect.
		if(c.opcode == 0) {
			EXPECT_FALSE(result.ok);
			continue;
		}
		ASSERT_TRUE(result.ok) << result.log;
		ImageCall call = image_call(result.words);
		EXPECT_EQ(call.opcode, c.opcode);
		EXPECT_EQ(call.type, c.structure);
		// The shared declarations contain no struct, so the single struct type must be the
		// residency result.
		EXPECT_EQ(count_opcode(result.words, SpvOpTypeStruct), 1u);
		// two extracts, the texel stored into the output and the code into the local
		EXPECT_EQ(count_opcode(result.words, SpvOpCompositeExtract), 2u);
		// Exactly two stores means the result struct is not also written to a temporary.
		EXPECT_EQ(count_opcode(result.words, SpvOpStore), 2u);
	}
}

// Size and sample queries: the result shape by dimension, a combined sampler split first.
TEST(CompilerBuiltinTextures, Queries) {
	const char *declarations =
		"layout(binding = 0) uniform sampler2D s;\n"
		"layout(binding = 1) uniform sampler2DArray sa;\n"
		"layout(binding = 2) uniform samplerCube sc;\n"
		"layout(binding = 3) uniform sampler3D s3;\n"
		"layout(binding = 4) uniform sampler2DMS ms;\n"
		"layout(binding = 5, r32f) uniform image2D img;\n"
		"layout(binding = 6, r32f) uniform image3D img3;\n"
		"layout(binding = 7, rgba8) uniform image2DArray imga;\n";
	// split records whether the query works on a combined sampler, which needs one OpImage to get
	// the image first; storage images need none.
	const struct {
		const char *result;
		const char *call;
		uint32_t opcode;
		const char *type;
		// A cube size has two components, and an array adds its layer count as one more. Queries
		// on images with levels take a level and use QuerySizeLod. Multisample and storage images
		// use plain QuerySize.
		bool split;
	} cases[] = {
		{ "ivec2", "textureSize(s, 0)", SpvOpImageQuerySizeLod, "i32v2", true },
		{ "ivec3", "textureSize(sa, 1)", SpvOpImageQuerySizeLod, "i32v3", true },
		{ "ivec2", "textureSize(sc, 0)", SpvOpImageQuerySizeLod, "i32v2", true },
		{ "ivec3", "textureSize(s3, 0)", SpvOpImageQuerySizeLod, "i32v3", true },
		{ "ivec2", "textureSize(ms)", SpvOpImageQuerySize, "i32v2", true },
		{ "ivec2", "imageSize(img)", SpvOpImageQuerySize, "i32v2", false },
		{ "ivec3", "imageSize(img3)", SpvOpImageQuerySize, "i32v3", false },
		{ "ivec3", "imageSize(imga)", SpvOpImageQuerySize, "i32v3", false },
		{ "int", "textureSamples(ms)", SpvOpImageQuerySamples, "i32", true },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		Result result = compile(shader(declarations, std::string(c.result) + " r = " + c.call + ";", Compute));
		ASSERT_TRUE(result.ok) << result.log;
		std::map<uint32_t, std::string> codes = type_codes(result.words);
		bool found = false;
		for(const Instruction &i : instructions(result.words)) {
			if(i.opcode != c.opcode) continue;
			found = true;
			// Every instruction of the expected opcode must have the expected result type; found
			// then confirms there was at least one.
			EXPECT_EQ(codes[i.operands[0]], c.type);
		}
		EXPECT_TRUE(found);
		// One OpImage for a sampled query, none for a storage image.
		EXPECT_EQ(count_opcode(result.words, SpvOpImage), c.split ? 1u : 0u);
	}
}

// Loads and stores: the result kind, the sample or lod operand, and the capabilities a format-less image needs.
TEST(CompilerBuiltinTextures, Images) {
	const struct {
		const char *declaration;
		const char *statement;
		uint32_t opcode;
		uint32_t mask;
		const char *type;
		// The capabilities among the three checked below that this case must declare; any not
		// listed must be absent.
		std::vector<uint32_t> capabilities;
	} cases[] = {
		{ "layout(r32f) uniform image2D img;", "vec4 v = imageLoad(img, ivec2(1, 2));", SpvOpImageRead, 0, "f32v4", {} },
		{ "layout(r32ui) uniform uimage2D img;", "uvec4 v = imageLoad(img, ivec2(1, 2));", SpvOpImageRead, 0, "u32v4", {} },
		{ "layout(r32i) uniform iimage3D img;", "ivec4 v = imageLoad(img, ivec3(1, 2, 3));", SpvOpImageRead, 0, "i32v4", {} },
		{ "uniform image2D img;", "vec4 v = imageLoad(img, ivec2(1, 2));", SpvOpImageRead, 0, "f32v4", { SpvCapabilityStorageImageReadWithoutFormat } },
		{ "layout(rgba8) uniform image2DMS img;", "vec4 v = imageLoad(img, ivec2(1, 2), 1);", SpvOpImageRead, 0x40, "f32v4", { SpvCapabilityStorageImageMultisample } },
		{ "layout(r32f) uniform image2D img;", "imageStore(img, ivec2(1, 2), vec4(1.0));", SpvOpImageWrite, 0, "", {} },
		{ "uniform image2D img;", "imageStore(img, ivec2(1, 2), vec4(1.0));", SpvOpImageWrite, 0, "", { SpvCapabilityStorageImageWriteWithoutFormat } },
		{ "layout(rgba8) uniform image2DMS img;", "imageStore(img, ivec2(1, 2), 2, vec4(1.0));", SpvOpImageWrite, 0x40, "", { SpvCapabilityStorageImageMultisample } },
		{ "layout(r32ui) uniform uimage2D img;", "imageStore(img, ivec2(1, 2), uvec4(7u));", SpvOpImageWrite, 0, "", {} },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		// The binding is prefixed here so each case declares only its format and image type.
		Result result = compile(shader(std::string("layout(binding = 0) ") + c.declaration + "\n", c.statement, Compute));
		ASSERT_TRUE(result.ok) << result.log;
		ImageCall call = image_call(result.words);
		EXPECT_EQ(call.opcode, c.opcode);
		EXPECT_EQ(call.mask, c.mask);
		EXPECT_EQ(call.type, c.type);
		// Each of the three capabilities is checked both ways, so an unneeded capability fails
		// just as a missing one does; the streamed value names which one.
		for(uint32_t capability : { SpvCapabilityStorageImageReadWithoutFormat, SpvCapabilityStorageImageWriteWithoutFormat, SpvCapabilityStorageImageMultisample }) {
			bool expected = std::find(c.capabilities.begin(), c.capabilities.end(), capability) != c.capabilities.end();
			bool present = false;
			// The capability's enum value is the only operand of OpCapability.
			for(const Instruction &i : instructions(result.words)) present |= (i.opcode == SpvOpCapability && i.operands[0] == capability);
			EXPECT_EQ(present, expected) << capability;
		}
	}
}

// Calls whose form does not exist.
TEST(CompilerBuiltinTextures, Errors) {
	// Messages are compared whole with EXPECT_EQ against what error returns for the shared
	// fragment declarations.
	const struct {
		const char *statement;
		const char *message;
	} cases[] = {
		{ "vec4 r = textureGrad(s, vec2(0.5), vec2(0.1));", "unknown arguments for textureGrad\n" },
		{ "vec4 r = textureOffset(s, vec2(0.5));", "unknown arguments for textureOffset\n" },
		{ "vec4 r = texture(s, vec2(0.5), 1.0, 2.0);", "unknown arguments for texture\n" },
		{ "vec4 r = texelFetch(ms, ivec2(1, 2));", "unknown arguments for texelFetch\n" },
		{ "vec4 r = texelFetchOffset(ms, ivec2(1, 2), 0, ivec2(1, 0));", "unknown arguments for texelFetchOffset\n" },
		// a texel buffer has a size but no levels, and is fetched, not sampled
		{ "int r = textureSize(sb, 0);", "unknown arguments for textureSize\n" },
		{ "vec4 r = texelFetch(sb, 1, 0);", "unknown arguments for texelFetch\n" },
		{ "vec4 r = texture(sb, 0.5);", "unknown image type samplerBuffer\n" },
		{ "ivec2 r = textureSize(s, 0, 1);", "unknown arguments for textureSize\n" },
		{ "int r = textureSamples(s);", "is not a multisample texture" },
		{ "vec4 r = texture(s);", "unknown internal function texture with 1 arguments\n" },
		{ "ivec2 r = textureSize();", "unknown internal function textureSize with 0 arguments\n" },
		{ "vec4 r = texture(s, vec2(0.5),);", "invalid expression\n" },
		{ "vec4 r = texture(pq, vec2(0.5));", "unknown image type f32v4\n" },
		{ "vec4 r = texelFetch(pq.x, ivec2(0), 0);", "unknown image type f32\n" },
		{ "vec4 r = imageLoad(3, ivec2(0));", "unknown image type i32\n" },
		{ "vec4 texel; int r = sparseTexture(s, vec2(0.5), 1.0);", "unknown variable 1\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		EXPECT_EQ(error(shader(samplers, c.statement, Fragment), Fragment), c.message);
	}
}
