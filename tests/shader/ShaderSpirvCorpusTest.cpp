// Printing whole modules from both compilers, and damaged modules that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ShaderTestBackend.h"
#include "compiler/Compiler.h"
#include "shader/ShaderSpirv.h"
#include "support/SpirvVal.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;

namespace {

struct Source {
	const char *name;
	const char *stage;
	Shader::Type type;
	const char *text;
};

const Source corpus[] = {
	{ "reduce", "comp", Shader::Compute,
		"#version 450\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) buffer Data { float values[]; } data;\n"
		"layout(binding = 1) uniform Params { uint count; float scale; } params;\n"
		"shared float cache[64];\n"
		"float twice(float x) { return x * 2.0; }\n"
		"void store(out float r, float v) { r = v; }\n"
		"void main() {\n"
		"	uint id = gl_GlobalInvocationID.x;\n"
		"	float sum = 0.0;\n"
		"	for(uint i = 0u; i < params.count; i++) {\n"
		"		sum += data.values[i] * params.scale;\n"
		"		if(sum > 100.0) break;\n"
		"	}\n"
		"	if(id < 4u) { sum = twice(sum); } else { sum -= 1.0; }\n"
		"	cache[gl_LocalInvocationIndex] = sum;\n"
		"	barrier();\n"
		"	float r;\n"
		"	store(r, sum);\n"
		"	switch(id & 3u) { case 0u: r += 1.0; break; case 1u: r += 2.0; default: r *= 3.0; }\n"
		"	int k = 0;\n"
		"	do { k++; } while(k < 3);\n"
		"	while(r > 1.0) { r *= 0.5; }\n"
		"	data.values[id] = r + float(k) + cache[id & 63u];\n"
		"}\n" },
	{ "image", "comp", Shader::Compute,
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(binding = 0, r32ui) uniform uimage2D counts;\n"
		"layout(binding = 1, rgba8) uniform writeonly image2D result;\n"
		"layout(binding = 2) uniform sampler2D source;\n"
		"layout(std430, binding = 3) buffer Total { uint total; int minimum; };\n"
		"void main() {\n"
		"	ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
		"	vec4 c = textureLod(source, (vec2(p) + 0.5) / vec2(textureSize(source, 0)), 0.0);\n"
		"	uint old = imageAtomicAdd(counts, p, 1u);\n"
		"	atomicAdd(total, old);\n"
		"	atomicMin(minimum, int(c.x * 255.0));\n"
		"	imageStore(result, p, vec4(clamp(c.rgb, vec3(0.0), vec3(1.0)), mix(c.a, 1.0, 0.5)));\n"
		"	memoryBarrierImage();\n"
		"}\n" },
	{ "vertex", "vert", Shader::Vertex,
		"#version 450\n"
		"layout(location = 0) in vec3 position;\n"
		"layout(location = 1) in vec2 coord;\n"
		"layout(location = 0) out vec2 out_coord;\n"
		"layout(binding = 0) uniform Transform { mat4 projection; mat4 modelview; } transform;\n"
		"void main() {\n"
		"	out_coord = coord.yx;\n"
		"	gl_Position = transform.projection * (transform.modelview * vec4(position, 1.0));\n"
		"}\n" },
	{ "fragment", "frag", Shader::Fragment,
		"#version 450\n"
		"layout(location = 0) in vec2 coord;\n"
		"layout(location = 0) out vec4 color;\n"
		"layout(binding = 1) uniform sampler2D base;\n"
		"layout(binding = 2) uniform sampler2DShadow depth;\n"
		"void main() {\n"
		"	vec4 c = texture(base, coord);\n"
		"	if(c.a < 0.5) discard;\n"
		"	float shadow = texture(depth, vec3(coord, 0.5));\n"
		"	color = vec4(normalize(c.xyz) * shadow, dFdx(coord.x) + fwidth(coord.y));\n"
		"}\n" },
};

Array<uint32_t> to_array(const std::vector<uint32_t> &words) {
	return Array<uint32_t>(words.data(), (unsigned int)words.size());
}

std::vector<uint32_t> engine_spirv(const Source &source) {
	Compiler compiler;
	uint32_t offset = 0;
	LogCapture capture;
	bool ok = compiler.compileGLSL(source.type, source.text, nullptr, offset, Compiler::OptionDebugNames);
	EXPECT_TRUE(ok) << capture.text;
	if(!ok) return {};
	const Array<uint32_t> &words = compiler.getWords();
	return std::vector<uint32_t>(words.get(), words.get() + words.size());
}

// The printed text of a module, which must come without any message.
std::string print(const std::vector<uint32_t> &words) {
	ShaderSpirv spirv;
	LogCapture capture;
	EXPECT_TRUE(spirv.load(to_array(words)));
	std::string text = spirv.getSource().get();
	EXPECT_EQ(capture.text, "");
	return text;
}

// Loads and prints a damaged module; whatever load answers, nothing may read outside the words.
void print_damaged(const std::vector<uint32_t> &words) {
	ShaderSpirv spirv;
	LogCapture capture;
	if(spirv.load(to_array(words))) spirv.getSource();
}

} // namespace

TEST(ShaderSpirvCorpus, ModulesOfBothCompilersPrint) {
	for(const Source &source : corpus) {
		SCOPED_TRACE(source.name);
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(source.text, source.stage);
		ASSERT_FALSE(reference.empty());
		std::string text = print(reference);
		EXPECT_NE(text.find("void main() {\n"), std::string::npos) << text;
		std::vector<uint32_t> own = engine_spirv(source);
		ASSERT_FALSE(own.empty());
		std::string own_text = print(own);
		EXPECT_NE(own_text.find("void main() {\n"), std::string::npos) << own_text;
	}
}

TEST(ShaderSpirvCorpus, DamagedModulesFailCleanly) {
	std::vector<std::vector<uint32_t>> modules;
	for(const Source &source : corpus) {
		modules.push_back(VelkTest::referenceSpirv(source.text, source.stage));
		modules.push_back(engine_spirv(source));
	}
	std::mt19937 random(1234);
	for(const std::vector<uint32_t> &words : modules) {
		ASSERT_GT(words.size(), 5u);
		// every cut
		for(size_t size = 0; size < words.size(); size++) print_damaged(std::vector<uint32_t>(words.begin(), words.begin() + size));
		uint32_t bound = words[3];
		for(uint32_t round = 0; round < 600; round++) {
			std::vector<uint32_t> damaged = words;
			uint32_t position = 5 + random() % (uint32_t)(words.size() - 5);
			switch(round % 5) {
				case 0: damaged[position] = bound + random() % 1000; break;
				case 1: damaged[position] = random() % bound; break;
				case 2: damaged[position] = (damaged[position] & 0xffffu) | ((random() % 8) << 16); break;
				case 3: damaged[position] = (damaged[position] & 0xffffu) | 0xffff0000u; break;
				default: damaged[position] = random(); break;
			}
			print_damaged(damaged);
		}
	}
	// a bound beyond all reason, and instructions that run past the end, are refused before anything is indexed
	std::vector<uint32_t> words = modules[0];
	words[3] = 0xfffffff0u;
	LogCapture capture;
	ShaderSpirv spirv;
	EXPECT_FALSE(spirv.load(to_array(words)));
	EXPECT_NE(capture.text.find("ShaderSpirv::load(): invalid bound"), std::string::npos) << capture.text;
}

TEST(ShaderSpirvCorpus, ValuesThatReferToThemselvesStop) {
	// no valid module has these, but a damaged one may: a value that is its own operand, a type that contains itself
	std::string text =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"OpName %12 \"S\"\n"
		"OpMemberName %12 0 \"S\"\n"
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeInt 32 1\n"
		"%6 = OpTypePointer Private %5\n"
		"%12 = OpTypeStruct %12\n"
		"%13 = OpTypePointer Private %12\n"
		"%14 = OpVariable %13 Private\n"
		"%7 = OpVariable %6 Private\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n"
		"%9 = OpIAdd %5 %9 %9\n"
		"OpStore %7 %9\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	std::vector<uint32_t> words = VelkTest::assembleSpirv(text);
	ASSERT_FALSE(words.empty());
	ShaderSpirv spirv;
	LogCapture capture;
	ASSERT_TRUE(spirv.load(to_array(words)));
	spirv.getSource();
	EXPECT_NE(capture.text.find("ShaderSpirv::getSource(): can't print a module nested this deep or this large\n"), std::string::npos) << capture.text;
}

TEST(ShaderSpirvCorpus, RepeatedOperandTextIsBounded) {
	// a shuffle repeats an operand's text once per run of its components; on a value that is its own operand
	// the text grows by a factor of eight per level until memory runs out, unless the repeats count
	std::string text =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeFloat 32\n"
		"%10 = OpTypeVector %5 4\n"
		"%6 = OpTypePointer Private %10\n"
		"%7 = OpVariable %6 Private\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n"
		"%9 = OpVectorShuffle %10 %9 %9 0 4 1 5 2 6 3 7\n"
		"OpStore %7 %9\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	std::vector<uint32_t> words = VelkTest::assembleSpirv(text);
	ASSERT_FALSE(words.empty());
	ShaderSpirv spirv;
	LogCapture capture;
	ASSERT_TRUE(spirv.load(to_array(words)));
	String source = spirv.getSource();
	EXPECT_NE(capture.text.find("ShaderSpirv::getSource(): can't print a module nested this deep or this large\n"), std::string::npos) << capture.text;
	EXPECT_LT(source.size(), 1u << 27);
}

namespace {

// A compute module whose main computes %v<count> from a private float through count values, each made by
// step from the one before (%prev) and named %this, with helpers %aux and %bux of its own, and stores it back.
std::string chain_module(uint32_t count, const char *step) {
	std::string text =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%vec2 = OpTypeVector %float 2\n"
		"%one = OpConstant %float 1\n"
		"%ptr = OpTypePointer Private %float\n"
		"%var = OpVariable %ptr Private\n"
		"%main = OpFunction %void None %fn\n"
		"%label = OpLabel\n"
		"%v0 = OpLoad %float %var\n";
	for(uint32_t i = 1; i <= count; i++) {
		std::string line = std::string(step) + "\n";
		const std::pair<const char*, std::string> names[] = { { "%prev", "%v" + std::to_string(i - 1) },
			{ "%this", "%v" + std::to_string(i) }, { "%aux", "%a" + std::to_string(i) }, { "%bux", "%b" + std::to_string(i) } };
		for(const auto &name : names) {
			for(size_t p; (p = line.find(name.first)) != std::string::npos;) line.replace(p, strlen(name.first), name.second);
		}
		text += line;
	}
	text += "OpStore %var %v" + std::to_string(count) + "\nOpReturn\nOpFunctionEnd\n";
	return text;
}

// Every name of a value is declared (a type, then the name) on an earlier line, or before its use on the same
// line; the count of names declared.
size_t expect_names_declared(const std::string &text) {
	std::regex declaration("^\\s*\\w+ (_c[0-9a-f]+)\\b");
	std::regex name("_c[0-9a-f]+");
	std::set<std::string> declared;
	std::istringstream lines(text);
	for(std::string line; std::getline(lines, line);) {
		std::smatch match;
		bool declares = std::regex_search(line, match, declaration);
		std::string rest = declares ? match.suffix().str() : line;
		std::set<std::string> undeclared;
		for(std::sregex_iterator it(rest.begin(), rest.end(), name), end; it != end; ++it) {
			if(!declared.count(it->str())) undeclared.insert(it->str());
		}
		EXPECT_TRUE(undeclared.empty()) << *undeclared.begin() << " in " << line.substr(0, 200);
		if(declares) declared.insert(match[1].str());
	}
	return declared.size();
}

} // namespace

TEST(ShaderSpirvCorpus, TextGrowsWithTheModuleOnly) {
	// Inlining every value where it is used makes text exponential in a chain of values used twice each, and
	// a chain of single uses nests deeper than the printer goes; a long value is named where it is made.
	struct Case {
		const char *name;
		std::string text;
	};
	const Case cases[] = {
		{ "squares", chain_module(2000, "%this = OpFMul %float %prev %prev") },
		{ "sums", chain_module(2000, "%this = OpFAdd %float %prev %one") },
		{ "shuffles", chain_module(1000, "%aux = OpCompositeConstruct %vec2 %prev %prev\n"
			"%bux = OpVectorShuffle %vec2 %aux %aux 0 3\n%this = OpCompositeExtract %float %bux 1") },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = VelkTest::assembleSpirv(c.text);
		ASSERT_FALSE(words.empty());
		std::string text = print(words);
		EXPECT_LE(text.size(), 16 * 4 * words.size());
		EXPECT_GT(expect_names_declared(text), 12u);
	}
}

TEST(ShaderSpirvCorpus, ValuesInACycleStopAtOnce) {
	// a value that is its own operand through others: the kept fuzz finding, and a shuffle of itself
	std::vector<std::vector<uint32_t>> modules;
	std::string data = VelkTest::readFile(VELK_TEST_SOURCE_DIR "/fuzz/regressions/fuzz_spirv/shuffle-cycle.spv");
	ASSERT_EQ(data.size(), 192u);
	modules.emplace_back(data.size() / 4);
	memcpy(modules.back().data(), data.data(), data.size());
	modules.push_back(VelkTest::assembleSpirv(
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeFloat 32\n"
		"%10 = OpTypeVector %5 4\n"
		"%6 = OpTypePointer Private %10\n"
		"%7 = OpVariable %6 Private\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n"
		"%11 = OpCompositeExtract %5 %9 0\n"
		"%12 = OpCompositeConstruct %10 %11 %11 %11 %11\n"
		"%9 = OpVectorShuffle %10 %12 %9 0 4 1 5 2 6 3 7\n"
		"OpStore %7 %9\n"
		"OpReturn\n"
		"OpFunctionEnd\n"));
	for(const std::vector<uint32_t> &words : modules) {
		ASSERT_FALSE(words.empty());
		ShaderSpirv spirv;
		LogCapture capture;
		ASSERT_TRUE(spirv.load(to_array(words)));
		String source = spirv.getSource();
		EXPECT_NE(capture.text.find("ShaderSpirv::getSource(): can't print a module nested this deep or this large\n"), std::string::npos) << capture.text;
		EXPECT_LE(source.size(), 16 * 4 * words.size()) << source.get();
	}
}

namespace {

// A compute module whose main computes %v<count> from a private float as chain_module does, placed as the
// flow asks: in the block that tests a while, for or do-while loop, in the block before an if, or in the step
// of a for loop; %cond tests %v<count> unless the step computes it.
std::string flow_module(const char *flow, uint32_t count, const char *step) {
	std::string chain = chain_module(count, step);
	size_t begin = chain.find("%v0 = OpLoad");
	size_t end = chain.find("OpStore %var");
	std::string values = chain.substr(begin, end - begin);
	std::string last = "%v" + std::to_string(count);
	std::string test = "%cond = OpFOrdLessThan %bool " + last + " %one\n";
	std::string text =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %i \"i\"\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%bool = OpTypeBool\n"
		"%vec2 = OpTypeVector %float 2\n"
		"%one = OpConstant %float 1\n"
		"%ptr = OpTypePointer Private %float\n"
		"%fptr = OpTypePointer Function %float\n"
		"%var = OpVariable %ptr Private\n"
		"%main = OpFunction %void None %fn\n"
		"%entry = OpLabel\n"
		"%i = OpVariable %fptr Function\n";
	std::string f = flow;
	if(f == "if") {
		text += values + test + "OpSelectionMerge %merge None\nOpBranchConditional %cond %then %merge\n"
			"%then = OpLabel\nOpStore %var %one\nOpBranch %merge\n";
	} else if(f == "do") {
		text += "OpBranch %header\n%header = OpLabel\nOpLoopMerge %merge %continue None\nOpBranch %body\n"
			"%body = OpLabel\nOpStore %var %one\nOpBranch %continue\n"
			"%continue = OpLabel\n" + values + test + "OpBranchConditional %cond %header %merge\n";
	} else {
		// while: an empty step; for: a step that counts i; after: the tested value is stored after the loop
		bool counts = (f == "for" || f == "step");
		if(counts) text += "OpStore %i %one\n";
		text += "OpBranch %header\n%header = OpLabel\nOpLoopMerge %merge %continue None\nOpBranch %check\n%check = OpLabel\n";
		if(f == "step") text += "%li = OpLoad %float %i\n%cond = OpFOrdLessThan %bool %li %one\n";
		else text += values + test;
		text += "OpBranchConditional %cond %body %merge\n%body = OpLabel\nOpStore %var %one\nOpBranch %continue\n%continue = OpLabel\n";
		if(f == "step") text += values + "OpStore %i " + last + "\n";
		else if(counts) text += "%ci = OpLoad %float %i\n%ni = OpFAdd %float %ci %one\nOpStore %i %ni\n";
		text += "OpBranch %header\n";
		if(f == "after") text += "%merge = OpLabel\nOpStore %var " + last + "\nOpReturn\nOpFunctionEnd\n";
	}
	if(f != "after") text += "%merge = OpLabel\nOpReturn\nOpFunctionEnd\n";
	return text;
}

} // namespace

TEST(ShaderSpirvCorpus, LongValuesOutsideStatementsAreDeclared) {
	// a value whose text grows long where the block printer makes no statement of its own (the test of a loop,
	// the step of a for loop, a constant) is still printed with every name it uses declared before
	struct Case {
		const char *name;
		std::string text;
		// printed within the size of the output of the other chains; or printed whole, or not at all (with the message)
		bool bounded;
		bool exhausted;
	};
	std::string table =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%uint = OpTypeInt 32 0\n"
		"%size = OpConstant %uint 2000\n"
		"%one = OpConstant %float 1\n"
		"%two = OpConstant %float 2\n"
		"%arr = OpTypeArray %float %size\n"
		"%ptr = OpTypePointer Private %arr\n"
		"%var = OpVariable %ptr Private\n"
		"%table = OpConstantComposite %arr";
	for(uint32_t i = 0; i < 2000; i++) table += (i % 2) ? " %one" : " %two";
	table += "\n%main = OpFunction %void None %fn\n%entry = OpLabel\nOpStore %var %table\nOpReturn\nOpFunctionEnd\n";
	// constants nested 40 deep, each holding the two below it: their text has no end but the budget
	std::string nested =
		"OpCapability Shader\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%t0 = OpTypeFloat 32\n"
		"%uint = OpTypeInt 32 0\n"
		"%size = OpConstant %uint 2\n"
		"%k0 = OpConstant %t0 1\n"
		"%m0 = OpConstant %t0 2\n";
	for(uint32_t i = 1; i <= 40; i++) {
		std::string t = "%t" + std::to_string(i), k = "%k" + std::to_string(i), m = "%m" + std::to_string(i);
		std::string tb = "%t" + std::to_string(i - 1), kb = "%k" + std::to_string(i - 1), mb = "%m" + std::to_string(i - 1);
		nested += t + " = OpTypeArray " + tb + " %size\n" + k + " = OpConstantComposite " + t + " " + kb + " " + mb + "\n" +
			m + " = OpConstantComposite " + t + " " + mb + " " + kb + "\n";
	}
	nested += "%ptr = OpTypePointer Private %t40\n%var = OpVariable %ptr Private\n"
		"%main = OpFunction %void None %fn\n%entry = OpLabel\nOpStore %var %k40\nOpReturn\nOpFunctionEnd\n";
	// squares double the text at each step: unnamed, 60 of them would pass any budget
	const char *squares = "%this = OpFMul %float %prev %prev";
	const Case cases[] = {
		{ "while", flow_module("while", 60, squares), true, false },
		{ "for", flow_module("for", 60, squares), true, false },
		{ "do", flow_module("do", 60, squares), true, false },
		{ "if", flow_module("if", 60, squares), true, false },
		{ "after the loop", flow_module("after", 60, squares), true, false },
		{ "step", flow_module("step", 60, squares), true, false },
		{ "constant", table, false, false },
		{ "nested constants", nested, false, true },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = VelkTest::assembleSpirv(c.text, "vulkan1.1");
		ASSERT_FALSE(words.empty());
		EXPECT_TRUE(VelkTest::validateSpirv(words));
		ShaderSpirv spirv;
		LogCapture capture;
		ASSERT_TRUE(spirv.load(to_array(words)));
		std::string text = spirv.getSource().get();
		EXPECT_EQ(capture.text, c.exhausted ? "ShaderSpirv::getSource(): can't print a module nested this deep or this large\n" : "");
		if(c.bounded) EXPECT_LE(text.size(), 16 * 4 * words.size());
		expect_names_declared(text);
	}
}

namespace {

// A compute module with private floats v and n, an int i, a private array a of three floats, o of two such
// arrays, l of 2000 floats and a structure s of two floats, whose main has an int j and runs body, where the
// values named k and r keep their names.
std::string printed_module(const std::string &body) {
	std::string names;
	for(const char *name : { "k", "r" }) {
		if(body.find(std::string("%") + name + " = ") != std::string::npos) names += std::string("OpName %") + name + " \"" + name + "\"\n";
	}
	return
		"OpCapability Shader\n"
		"%std = OpExtInstImport \"GLSL.std.450\"\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %main \"main\"\n"
		"OpExecutionMode %main LocalSize 1 1 1\n"
		"OpName %v \"v\"\nOpName %n \"n\"\nOpName %i \"i\"\nOpName %a \"a\"\nOpName %o \"o\"\nOpName %l \"l\"\n"
		"OpName %j \"j\"\n" + names +
		"OpName %S \"S\"\nOpMemberName %S 0 \"x\"\nOpMemberName %S 1 \"y\"\nOpName %s \"s\"\n"
		"%void = OpTypeVoid\n"
		"%fn = OpTypeFunction %void\n"
		"%float = OpTypeFloat 32\n"
		"%int = OpTypeInt 32 1\n"
		"%uint = OpTypeInt 32 0\n"
		"%bool = OpTypeBool\n"
		"%one = OpConstant %float 1\n"
		"%two = OpConstant %float 2\n"
		"%ten = OpConstant %float 10\n"
		"%i1 = OpConstant %int 1\n"
		"%i10 = OpConstant %int 10\n"
		"%u2 = OpConstant %uint 2\n"
		"%u3 = OpConstant %uint 3\n"
		"%u2000 = OpConstant %uint 2000\n"
		"%arr = OpTypeArray %float %u3\n"
		"%arr2 = OpTypeArray %arr %u2\n"
		"%long = OpTypeArray %float %u2000\n"
		"%fptr = OpTypePointer Private %float\n"
		"%iptr = OpTypePointer Private %int\n"
		"%aptr = OpTypePointer Private %arr\n"
		"%a2ptr = OpTypePointer Private %arr2\n"
		"%lptr = OpTypePointer Private %long\n"
		"%S = OpTypeStruct %float %float\n"
		"%sptr = OpTypePointer Private %S\n"
		"%jptr = OpTypePointer Function %int\n"
		"%v = OpVariable %fptr Private\n"
		"%n = OpVariable %fptr Private\n"
		"%i = OpVariable %iptr Private\n"
		"%a = OpVariable %aptr Private\n"
		"%o = OpVariable %a2ptr Private\n"
		"%l = OpVariable %lptr Private\n"
		"%s = OpVariable %sptr Private\n"
		"%splat = OpConstantComposite %arr %one %one %one\n"
		"%mixed = OpConstantComposite %arr %one %two %one\n"
		"%nest = OpConstantComposite %arr2 %splat %mixed\n"
		"%pair = OpConstantComposite %S %one %one\n"
		"%ones = OpConstantComposite %long" + [] { std::string s; for(int k = 0; k < 2000; k++) s += " %one"; return s; }() + "\n"
		"%main = OpFunction %void None %fn\n"
		"%entry = OpLabel\n"
		"%j = OpVariable %jptr Function\n" + body + "OpReturn\nOpFunctionEnd\n";
}

} // namespace

TEST(ShaderSpirvCorpus, PrintedTextDoesWhatTheModuleDoes) {
	// every fragment must appear, with each name declared before its use
	struct Case {
		const char *name;
		std::string body;
		std::vector<std::string> fragments;
	};
	std::string ones = "\tl = f32[2000u](";
	for(int k = 0; k < 2000; k++) ones += (k == 0) ? "1.0" : ", 1.0";
	ones += ");\n";
	const Case cases[] = {
		// an array constant has the array's type and every element, a repeated one too; so has a structure
		{ "array constants", "OpStore %a %splat\nOpStore %a %mixed\nOpStore %o %nest\nOpStore %l %ones\nOpStore %s %pair\n",
			{ "\ts = S(1.0, 1.0);\n", "\ta = f32[3u](1.0, 1.0, 1.0);\n", "\ta = f32[3u](1.0, 2.0, 1.0);\n",
				"\to = f32[3u][2u](f32[3u](1.0, 1.0, 1.0), f32[3u](1.0, 2.0, 1.0));\n", ones } },
		// the statements of the block that computes a loop's test run with each test
		{ "while test", "OpBranch %h\n%h = OpLabel\nOpLoopMerge %m %c None\nOpBranch %t\n%t = OpLabel\n%x = OpLoad %int %i\n"
			"%k = OpIAdd %int %x %i1\nOpStore %i %k\n%y = OpSLessThan %bool %k %i10\nOpBranchConditional %y %b %m\n"
			"%b = OpLabel\nOpStore %v %one\nOpBranch %c\n%c = OpLabel\nOpBranch %h\n%m = OpLabel\n",
			{ "\ti32 k;\n\twhile((k = i + 1, i = k, k < 10)) {\n\t\tv = 1.0;\n\t}\n" } },
		{ "for test", "OpStore %j %i1\nOpBranch %h\n%h = OpLabel\nOpLoopMerge %m %c None\nOpBranch %t\n%t = OpLabel\n"
			"OpStore %v %one\n%x = OpLoad %int %j\n%y = OpSLessThan %bool %x %i10\nOpBranchConditional %y %b %m\n"
			"%b = OpLabel\nOpStore %v %ten\nOpBranch %c\n%c = OpLabel\n%z = OpLoad %int %j\n%w = OpIAdd %int %z %i1\n"
			"OpStore %j %w\nOpBranch %h\n%m = OpLabel\n",
			{ "\t[function] i32 j = 1;\n\tfor(; (v = 1.0, j < 10); j++) {\n\t\tv = 10.0;\n\t}\n" } },
		{ "do-while test", "OpBranch %h\n%h = OpLabel\nOpLoopMerge %m %c None\nOpBranch %b\n%b = OpLabel\nOpStore %v %ten\n"
			"OpBranch %c\n%c = OpLabel\nOpStore %i %i1\n%x = OpLoad %float %n\n%y = OpFOrdLessThan %bool %x %ten\n"
			"OpBranchConditional %y %h %m\n%m = OpLabel\n",
			{ "\tdo {\n\t\tv = 10.0;\n\t} while((i = 1, n < 10.0));\n" } },
		// a value or local named in a do-while body is declared where the test sees it
		{ "do-while body value", "OpBranch %h\n%h = OpLabel\nOpLoopMerge %m %c None\nOpBranch %b\n%b = OpLabel\n"
			"%x = OpLoad %float %v\n%r = OpExtInst %float %std Sqrt %x\nOpStore %v %r\nOpBranch %c\n%c = OpLabel\n"
			"%z = OpFMul %float %r %two\n%y = OpFOrdLessThan %bool %z %ten\nOpBranchConditional %y %h %m\n%m = OpLabel\n",
			{ "\tf32 r;\n\tdo {\n\t\tr = sqrt(v);\n\t\tv = r;\n\t} while((r * 2.0) < 10.0);\n" } },
		{ "do-while body local", "OpBranch %h\n%h = OpLabel\nOpLoopMerge %m %c None\nOpBranch %b\n%b = OpLabel\n"
			"OpStore %j %i1\nOpStore %v %one\nOpBranch %c\n%c = OpLabel\n%x = OpLoad %int %j\n%y = OpSLessThan %bool %x %i10\n"
			"OpBranchConditional %y %h %m\n%m = OpLabel\n",
			{ "\t[function] i32 j;\n\tdo {\n\t\tj = 1;\n\t\tv = 1.0;\n\t} while(j < 10);\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<uint32_t> words = VelkTest::assembleSpirv(printed_module(c.body), "vulkan1.1");
		ASSERT_FALSE(words.empty());
		EXPECT_TRUE(VelkTest::validateSpirv(words));
		std::string text = print(words);
		expect_names_declared(text);
		for(const std::string &fragment : c.fragments) EXPECT_NE(text.find(fragment), std::string::npos) << fragment.substr(0, 200) << "\nin\n" << text.substr(0, 2000);
	}
}
