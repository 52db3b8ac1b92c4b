// Reading SPIR-V modules: refused headers and structures, names, lists, the registry of printers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ShaderTestBackend.h"
#include "shader/ShaderSpirv.h"
#include "support/SpirvVal.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;

namespace {

// The words spirv-as makes of an assembly text for Vulkan 1.1, ids kept as written.
std::vector<uint32_t> assemble(const std::string &text) { return VelkTest::assembleSpirv(text, "vulkan1.1"); }

// Copies the words into the Array that ShaderSpirv::load takes; the count is narrowed to unsigned
// int, so a vector longer than that range would be cut short.
Array<uint32_t> to_array(const std::vector<uint32_t> &words) {
	return Array<uint32_t>(words.data(), (unsigned int)words.size());
}

const char *const header =
	"OpCapability Shader\n"
	"%1 = OpExtInstImport \"GLSL.std.450\"\n"
	"OpMemoryModel Logical GLSL450\n";

// a compute entry point around a body of function-scope code
std::string module(const std::string &names, const std::string &body) {
	// The names string lands between the execution mode and the types, where OpName belongs, and
	// the body goes between the entry label %8 and its OpReturn. Bodies may use %5 (signed 32-bit
	// int), %6 (a function pointer to it) and %7 (the constant 7). The LocalSize 8 4 2 here is
	// what the refusal test reads back.
	return std::string(header) +
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"OpExecutionMode %4 LocalSize 8 4 2\n" + names +
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeInt 32 1\n"
		"%6 = OpTypePointer Function %5\n"
		"%7 = OpConstant %5 7\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n" + body +
		"OpReturn\n"
		"OpFunctionEnd\n";
}

// One input that load must refuse: a label for SCOPED_TRACE, the words to load, and a text that
// must appear somewhere in the captured log.
struct Refusal {
	const char *name;
	std::vector<uint32_t> words;
	const char *message;
};

} // namespace

// Each malformed input starts from the same valid module with the same empty body, so only the one
// broken part makes load fail.
TEST(ShaderSpirvReader, RefusesBadHeadersAndStructures) {
	std::vector<uint32_t> good = assemble(module("", ""));
	ASSERT_FALSE(good.empty());
	std::vector<uint32_t> bad_magic = good;
	bad_magic[0] = 0x03022307u;
	std::vector<uint32_t> bad_version = good;
	bad_version[1] = 0x0000ffffu;
	// The first case keeps only five words, exactly the header's length, so no instruction follows
	// it. The label case puts a second label straight after %8, which leaves %8 without a branch.
	// The branch case adds an OpReturn after the block has already ended, so no label comes before
	// it.
	std::vector<Refusal> cases = {
		{ "five words", std::vector<uint32_t>(good.begin(), good.begin() + 5), "ShaderSpirv::load(): invalid data size 5\n" },
		{ "magic", bad_magic, "ShaderSpirv::load(): invalid magic 0x03022307\n" },
		{ "version", bad_version, "ShaderSpirv::load(): invalid version 0x0000ffff\n" },
		{ "no entry point", assemble(std::string(header) + "%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpFunction %2 None %3\n%8 = OpLabel\nOpReturn\nOpFunctionEnd\n"),
			"ShaderSpirv::load(): entry target is not defined\n" },
		{ "entry is no function", assemble(std::string(header) + "OpEntryPoint GLCompute %2 \"main\"\n%2 = OpTypeVoid\n"), "ShaderSpirv::load(): entry target is not defined\n" },
		{ "label without branch", assemble(module("", "%9 = OpLabel\n")), "ShaderSpirv::load(): label without branch\n" },
		{ "branch without label", assemble(module("", "OpReturn\n")), "ShaderSpirv::load(): end of branch without label\n" },
	};
	for(const Refusal &test : cases) {
		SCOPED_TRACE(test.name);
		ShaderSpirv spirv;
		LogCapture capture;
		// Every case gets its own ShaderSpirv and LogCapture, so no state or log text carries over
		// from one case to the next. The message is matched with find, so other log lines may come
		// with it.
		EXPECT_FALSE(spirv.load(to_array(test.words)));
		EXPECT_NE(capture.text.find(test.message), std::string::npos) << capture.text;
	}
	// the lowest version word that counts as a version is accepted
	good[1] = 0x00010000u;
	ShaderSpirv spirv;
	// 0x00010000 is version 1.0 in the header's encoding, with the major number in the third byte,
	// and the good module must load with it.
	EXPECT_TRUE(spirv.load(to_array(good)));
	EXPECT_EQ(spirv.local_size[0], 8u);
	EXPECT_EQ(spirv.local_size[1], 4u);
	EXPECT_EQ(spirv.local_size[2], 2u);
	EXPECT_EQ(std::string(spirv.getEntryName().get()), "main");
}

// The module is assembled by hand because it needs two variables with the same name in one
// function, which glslang would not emit from GLSL.
TEST(ShaderSpirvReader, NamesOfFunctionsVariablesAndUnnamedIds) {
	// two variables named i in one function, and the same name again in the next function
	std::string text = std::string(header) +
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"OpName %4 \"main(\"\n"
		"OpName %30 \"helper(i1;\"\n"
		"OpName %20 \"i\"\n"
		"OpName %21 \"i\"\n"
		"OpName %31 \"i\"\n"
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeInt 32 1\n"
		"%6 = OpTypePointer Function %5\n"
		"%7 = OpConstant %5 7\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n"
		"%20 = OpVariable %6 Function\n"
		"%21 = OpVariable %6 Function\n"
		"OpStore %20 %7\n"
		"OpStore %21 %7\n"
		"%42 = OpFunctionCall %2 %30\n"
		"OpReturn\n"
		"OpFunctionEnd\n"
		"%30 = OpFunction %2 None %3\n"
		"%32 = OpLabel\n"
		"%31 = OpVariable %6 Function\n"
		"OpStore %31 %7\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	ShaderSpirv spirv;
	ASSERT_TRUE(spirv.load(to_array(assemble(text))));
	// OpName strings are cut at the '(' of a mangled name, so "main(" becomes main and
	// "helper(i1;" becomes helper.
	EXPECT_EQ(std::string(spirv.attributes[4].name.get()), "main");
	EXPECT_EQ(std::string(spirv.attributes[30].name.get()), "helper");
	EXPECT_EQ(std::string(spirv.attributes[20].name.get()), "i");
	// The second i in the same function gets _v followed by its id, 21. Variable %31 in helper
	// keeps a plain i because names only clash inside one function.
	EXPECT_EQ(std::string(spirv.attributes[21].name.get()), "i_v21");
	EXPECT_EQ(std::string(spirv.attributes[31].name.get()), "i");
	// unnamed ids of a compute shader: the prefix and the id in hexadecimal
	EXPECT_EQ(std::string(spirv.attributes[0x2a].name.get()), "_c2a");
	// the entry point is last whatever its place in the module
	ASSERT_EQ(spirv.functions.size(), 2u);
	EXPECT_EQ(spirv.functions[0], 30u);
	EXPECT_EQ(spirv.functions[1], 4u);
	// The printed source shows the declaration merged with its first store, and helper printed
	// before main, matching functions.
	std::string source = spirv.getSource().get();
	EXPECT_EQ(source,
		"void helper() {\n"
		"\t[function] i32 i = 7;\n"
		"}\n"
		"void main() {\n"
		"\t[function] i32 i = 7;\n"
		"\t[function] i32 i_v21 = 7;\n"
		"\thelper();\n"
		"}\n");
}

TEST(ShaderSpirvReader, ListsCountersAndAnonymousBlocks) {
	const char *source =
		"#version 450\n"
		"layout(local_size_x = 1) in;\n"
		"layout(binding = 3) uniform Late { vec4 late_value; };\n"
		"layout(binding = 1) uniform Early { vec4 value; } early;\n"
		"layout(std430, binding = 2) buffer Store { float data[]; };\n"
		"layout(binding = 4) uniform sampler2D color;\n"
		"layout(binding = 5) uniform texture2D plain;\n"
		"layout(binding = 6) uniform sampler point;\n"
		"layout(binding = 7, r32f) uniform image2D surface;\n"
		"layout(binding = 8) uniform samplerBuffer texels;\n"
		"struct Pair { float a; int b; };\n"
		"Pair pair;\n"
		"shared float cache[4];\n"
		"void main() {\n"
		"	pair.a = late_value.x + early.value.y + texture(color, vec2(0.5)).x + texelFetch(texels, 0).x;\n"
		"	cache[0] = pair.a + texture(sampler2D(plain, point), vec2(0.0)).y;\n"
		"	imageStore(surface, ivec2(0), vec4(cache[0]));\n"
		"	data[0] = cache[0];\n"
		"}\n";
	// The module comes from glslang, so the variable ids and the order of the declarations are
	// whatever that compiler gives them.
	std::vector<uint32_t> words = VelkTest::referenceSpirv(source);
	ShaderSpirv spirv;
	ASSERT_TRUE(spirv.load(to_array(words)));
	// The two counted uniforms are the blocks Late and Early. The storage buffer and the shared
	// array add nothing to these counts.
	EXPECT_EQ(spirv.uniform_count, 2u);
	EXPECT_EQ(spirv.texture_count, 1u);
	EXPECT_EQ(spirv.surface_count, 1u);
	EXPECT_EQ(spirv.sampler_count, 1u);
	// a combined sampler of a buffer image is a texel buffer
	EXPECT_EQ(spirv.texel_count, 1u);
	std::vector<uint32_t> bindings;
	// Decoration 33 is the SPIR-V Binding decoration. Binding 2 (the buffer Store) does not
	// appear, so storage buffers are not listed in uniforms.
	for(uint32_t i = 0; i < spirv.uniforms.size(); i++) bindings.push_back(spirv.attributes[spirv.uniforms[i]].decorations.find(33)->value);
	// UniformConstant (0) variables sort before Uniform (2) ones
	EXPECT_EQ(bindings, (std::vector<uint32_t>{ 4, 5, 6, 7, 8, 1, 3 }));
	std::string text = spirv.getSource().get();
	// the plain struct first, then the private variable of it in full
	EXPECT_EQ(text.find("struct Pair {\n\tf32 a;\n\ti32 b;\n};\nstruct Pair {\n\tf32 a;\n\ti32 b;\n} pair;\n"), 0u) << text;
	// the block without an instance name closes without one, and its members print alone
	EXPECT_NE(text.find("[uniform, binding = 3, set = 0] Late {\n\t[offset = 0] f32v4 late_value;\n};\n"), std::string::npos) << text;
	EXPECT_NE(text.find("} early;\n"), std::string::npos) << text;
	EXPECT_NE(text.find("late_value.x + early.value.y"), std::string::npos) << text;
	// a storage-buffer variable is never declared
	EXPECT_EQ(text.find("Store {"), std::string::npos) << text;
	EXPECT_NE(text.find("[constant, binding = 4, set = 0] sampler2D color;\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[constant, binding = 5, set = 0] texture2D plain;\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[constant, binding = 8, set = 0] samplerBuffer texels;\n"), std::string::npos) << text;
	EXPECT_NE(text.find("[shared] f32 cache[4u];\n"), std::string::npos) << text;
}

TEST(ShaderSpirvReader, RegistryOfNamedPrinters) {
	class Named : public ShaderSpirv {
	public:
		using ShaderSpirv::ShaderSpirv;
		// Overriding instance is what makes a named prototype able to hand out new printers of its
		// own class.
		ShaderSpirv *instance() const override { return new Named(); }
	};
	// No prototype called named exists yet, and a failed get logs the name it looked for.
	EXPECT_FALSE(ShaderSpirv::check("named"));
	{
		LogCapture capture;
		EXPECT_EQ(ShaderSpirv::get("named"), nullptr);
		EXPECT_EQ(capture.text, "ShaderSpirv::get(): can't find \"named\" shader format\n");
	}
	// A null name gives a plain ShaderSpirv that the caller owns and must delete.
	ShaderSpirv *plain = ShaderSpirv::get(nullptr);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(dynamic_cast<Named*>(plain), nullptr);
	delete plain;
	{
		// Constructing with a name registers the object as a prototype until it is destroyed. The
		// checks after this block show both names are gone once the scope closes.
		Named prototype("named");
		ShaderSpirv plain_prototype("plain");
		EXPECT_TRUE(ShaderSpirv::check("named"));
		ShaderSpirv *made = ShaderSpirv::get("named");
		EXPECT_NE(dynamic_cast<Named*>(made), nullptr);
		delete made;
		// a plain prototype makes no printers
		EXPECT_EQ(ShaderSpirv::get("plain"), nullptr);
	}
	EXPECT_FALSE(ShaderSpirv::check("named"));
	EXPECT_FALSE(ShaderSpirv::check("plain"));
}

namespace {

// The module without its names, as spirv-opt --strip-debug leaves it.
std::vector<uint32_t> strip_names(const std::vector<uint32_t> &words) {
	// Both files live in a temporary directory, so runs do not share files.
	VelkTest::TempDir dir;
	std::string in = dir.file("in.spv"), out = dir.file("out.spv");
	// The words are written as their raw bytes in host order, four bytes per word.
	EXPECT_TRUE(VelkTest::writeFile(in, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4)));
	VelkTest::CommandResult result = VelkTest::run({ "spirv-opt", "--strip-debug", in, "-o", out });
	// The exit status is only an EXPECT, so a failed run goes on and returns whatever bytes the
	// output file holds.
	EXPECT_EQ(result.status, 0) << result.err;
	std::string bytes = VelkTest::readFile(out);
	// A byte count that is not a multiple of four loses its tail. An empty or missing output gives
	// an empty vector, and the copy is skipped.
	std::vector<uint32_t> ret(bytes.size() / 4);
	if(!ret.empty()) memcpy(ret.data(), bytes.data(), ret.size() * 4);
	return ret;
}

} // namespace

TEST(ShaderSpirvReader, BuiltInsWithoutNamesPrintAsBuiltIns) {
	// the printer never declares a built-in, so one without a name in the module must print as the built-in itself
	ASSERT_TRUE(VelkTest::requireTool("spirv-opt"));
	struct Case {
		const char *stage;
		const char *source;
		std::vector<std::string> fragments;
	};
	const Case cases[] = {
		{ "vert",
			"#version 450\n"
			"layout(location = 0) in vec3 pos;\n"
			"void main() {\n"
			"	gl_Position = vec4(pos, float(gl_VertexIndex));\n"
			"	gl_PointSize = 2.0;\n"
			"}\n",
			{ "\tgl_Position = f32v4(", ", f32(gl_VertexIndex));\n", "\tgl_PointSize = 2.0;\n" } },
		{ "comp",
			"#version 450\n"
			"layout(local_size_x = 4) in;\n"
			"shared uint tile[4];\n"
			"void main() {\n"
			"	tile[gl_LocalInvocationIndex] = gl_GlobalInvocationID.x + gl_WorkGroupID.y;\n"
			"}\n",
			{ "[gl_LocalInvocationIndex] = gl_GlobalInvocationID.x + gl_WorkGroupID.y;\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.stage);
		std::vector<uint32_t> named = VelkTest::referenceSpirv(c.source, c.stage);
		ASSERT_FALSE(named.empty());
		// Each source is loaded twice: as compiled, and with its debug names stripped. The same
		// fragments must appear in both printed texts.
		for(const std::vector<uint32_t> &words : { named, strip_names(named) }) {
			ShaderSpirv spirv;
			ASSERT_TRUE(spirv.load(to_array(words)));
			std::string text = spirv.getSource().get();
			for(const std::string &fragment : c.fragments) EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\nin\n" << text;
		}
	}
}

TEST(ShaderSpirvReader, LocalSizeOfTheEntryPointRead) {
	struct Case {
		const char *name;
		std::string text;
		const char *target_env;
		uint32_t size[3];
	};
	const char *const types =
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeInt 32 0\n";
	const char *const functions =
		"%4 = OpFunction %2 None %3\n%8 = OpLabel\nOpReturn\nOpFunctionEnd\n"
		"%6 = OpFunction %2 None %3\n%9 = OpLabel\nOpReturn\nOpFunctionEnd\n";
	// OpExecutionModeId needs a newer SPIR-V than the other modules here, so this case assembles
	// for vulkan1.3. SpecId 3 makes %12 a specialization constant whose default, 5, becomes the z
	// size.
	std::vector<Case> cases = {
		// sizes given by constant ids, as newer modules write them; a specialization constant gives its default
		{ "size ids", std::string("OpCapability Shader\nOpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %4 \"main\"\n"
			"OpExecutionModeId %4 LocalSizeId %10 %11 %12\n"
			"OpDecorate %12 SpecId 3\n") + types +
			"%10 = OpConstant %5 16\n%11 = OpConstant %5 2\n%12 = OpSpecConstant %5 5\n"
			"%4 = OpFunction %2 None %3\n%8 = OpLabel\nOpReturn\nOpFunctionEnd\n",
			"vulkan1.3", { 16, 2, 5 } },
		// two entry points: the size of the one read (the last) even when the other's mode comes later
		{ "two entry points", std::string("OpCapability Shader\nOpMemoryModel Logical GLSL450\n"
			"OpEntryPoint GLCompute %4 \"first\"\n"
			"OpEntryPoint GLCompute %6 \"second\"\n"
			"OpExecutionMode %6 LocalSize 8 4 2\n"
			"OpExecutionMode %4 LocalSize 64 1 1\n") + types + functions,
			"vulkan1.1", { 8, 4, 2 } },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		std::vector<uint32_t> words = VelkTest::assembleSpirv(test.text, test.target_env);
		ASSERT_FALSE(words.empty());
		ShaderSpirv spirv;
		ASSERT_TRUE(spirv.load(to_array(words)));
		EXPECT_EQ(spirv.local_size[0], test.size[0]);
		EXPECT_EQ(spirv.local_size[1], test.size[1]);
		EXPECT_EQ(spirv.local_size[2], test.size[2]);
	}
}

TEST(ShaderSpirvReader, InstructionsOfUnknownSetsPrintNothing) {
	// debug information as a compiler writes it: instructions of a non-semantic set, at module scope and in the body
	std::string text = std::string("OpCapability Shader\nOpExtension \"SPV_KHR_non_semantic_info\"\n") +
		"%1 = OpExtInstImport \"GLSL.std.450\"\n"
		"%9 = OpExtInstImport \"NonSemantic.Test\"\n"
		"OpMemoryModel Logical GLSL450\n"
		"OpEntryPoint GLCompute %4 \"main\"\n"
		"OpExecutionMode %4 LocalSize 1 1 1\n"
		"OpName %4 \"main\"\n"
		"OpName %20 \"i\"\n"
		"%2 = OpTypeVoid\n"
		"%3 = OpTypeFunction %2\n"
		"%5 = OpTypeInt 32 1\n"
		"%6 = OpTypePointer Function %5\n"
		"%7 = OpConstant %5 7\n"
		"%10 = OpExtInst %2 %9 1 %7\n"
		"%4 = OpFunction %2 None %3\n"
		"%8 = OpLabel\n"
		"%20 = OpVariable %6 Function\n"
		"%11 = OpExtInst %2 %9 2 %10 %7\n"
		"OpStore %20 %7\n"
		"%12 = OpExtInst %2 %9 3 %11\n"
		"OpReturn\n"
		"OpFunctionEnd\n";
	std::vector<uint32_t> words = assemble(text);
	ASSERT_FALSE(words.empty());
	// The module is validated first, so a failure below points at the printer and not at a module
	// that is malformed.
	ASSERT_TRUE(VelkTest::validateSpirv(words));
	ShaderSpirv spirv;
	ASSERT_TRUE(spirv.load(to_array(words)));
	LogCapture capture;
	// The three OpExtInst of the NonSemantic.Test set leave no trace, even where one takes
	// another's result as an operand. Only the variable, with its store merged into the
	// declaration, remains.
	EXPECT_EQ(std::string(spirv.getSource().get()), "void main() {\n\t[function] i32 i = 7;\n}\n");
}
