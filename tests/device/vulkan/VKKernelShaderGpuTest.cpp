// Vulkan shader modules: backend macros, stage support, execution modes and the hash of the words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Blob.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKShader.h"
#include "support/GpuCompute.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

// SPIR-V words made by glslangValidator from GLSL source of a stage
Array<uint32_t> glslang(const std::string &source, const char *stage) {
	// The helper returns an empty array when glslangValidator is missing or the source can't be
	// written, and callers then fail their size check. Trailing bytes that do not fill a whole
	// word are dropped.
	Array<uint32_t> words;
	VelkTest::TempDir dir;
	std::string src = dir.file(std::string("shader.") + stage);
	std::string out = dir.file("shader.spv");
	if(!VelkTest::requireTool("glslangValidator") || !VelkTest::writeFile(src, source)) return words;
	VelkTest::CommandResult result = VelkTest::run({ "glslangValidator", "-V", "--target-env", "vulkan1.1", "-o", out, src });
	EXPECT_EQ(result.status, 0) << result.out << result.err;
	std::string bytes = VelkTest::readFile(out);
	words.resize((uint32_t)(bytes.size() / 4));
	memcpy(words.get(), bytes.data(), words.size() * 4);
	return words;
}

std::vector<uint32_t> to_vector(const Array<uint32_t> &words) {
	return std::vector<uint32_t>(words.get(), words.get() + words.size());
}

// the first contiguous run of OpExecutionMode instructions, found by python
std::vector<uint32_t> python_modes(const Array<uint32_t> &words) {
	// The script skips the 5-word module header. Each instruction's first word holds its word
	// count in the high 16 bits and its opcode in the low 16. It collects instructions with opcode
	// 16 and stops at the first other opcode after a run, printing one line of numbers.
	const char *script =
		"import struct, sys\n"
		"data = sys.stdin.buffer.read()\n"
		"w = struct.unpack('<%dI' % (len(data) // 4), data)\n"
		"i, out = 5, []\n"
		"while i < len(w):\n"
		"    n, op = w[i] >> 16, w[i] & 0xffff\n"
		"    if op == 16: out += w[i:i + n]\n"
		"    elif out: break\n"
		"    i += n\n"
		"print(' '.join(str(x) for x in out))\n";
	VelkTest::CommandResult result = VelkTest::runPython(script, {}, std::string((const char*)words.get(), words.size() * 4));
	EXPECT_EQ(result.status, 0) << result.err;
	std::vector<uint32_t> modes;
	size_t pos = 0;
	// stoul reports how many characters it consumed, which moves pos past each number before the
	// spaces are skipped.
	while(pos < result.out.size() && result.out[pos] != '\n') {
		size_t end = 0;
		modes.push_back((uint32_t)std::stoul(result.out.substr(pos), &end));
		pos += end;
		while(pos < result.out.size() && result.out[pos] == ' ') pos++;
	}
	return modes;
}

class VKShaderGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		// If the offscreen setup already failed fatally, the adapter is left null and the test
		// body is skipped.
		if(HasFatalFailure()) return;
		adapter = offscreen->getAdapter();
	}
	VKAdapter *adapter = nullptr;
};

// The 16 x 16 group is chosen only when VELK_VK, VELK_GLSL and _LINUX are all defined, so the test
// expects a Linux build.
const char *const macro_source =
	"#version 450\n"
	"#if defined(VELK_VK) && defined(VELK_GLSL) && defined(_LINUX)\n"
	"layout(local_size_x = 16, local_size_y = 16) in;\n"
	"#else\n"
	"layout(local_size_x = 1) in;\n"
	"#endif\n"
	"layout(std430, binding = 0) buffer Data { uint values[]; } data;\n"
	"void main() { data.values[gl_GlobalInvocationID.x] = 1u; }\n";

} // namespace

TEST_F(VKShaderGpuTest, BackendMacrosAndLocalSize) {
	VKShader shader(adapter->index);
	EXPECT_EQ(shader.getPlatform(), PlatformBase::Vulkan);
	EXPECT_FALSE(shader.isCreated());
	ASSERT_TRUE(shader.createGLSL(Shader::Compute, macro_source));
	EXPECT_TRUE(shader.isCreated());
	EXPECT_NE(shader.getModule(), (VkShaderModule)VK_NULL_HANDLE);
	EXPECT_EQ(shader.getType(), Shader::Compute);
	// the macros took the branch with the 16 x 16 group: LocalSize 16 16 1, six words
	const Array<uint32_t> &modes = shader.getExecutionModes();
	ASSERT_EQ(modes.size(), 6u);
	// Word 0 is 6 << 16 | 16, an instruction 6 words long with opcode 16. Word 1, the entry point,
	// is not checked. Word 2 is mode 17, followed by the sizes 16, 16, 1.
	EXPECT_EQ(modes[0], (6u << 16) | 16u);
	EXPECT_EQ(modes[2], 17u);
	EXPECT_EQ(modes[3], 16u);
	EXPECT_EQ(modes[4], 16u);
	EXPECT_EQ(modes[5], 1u);
	// The hash is 40 characters, the hexadecimal length of a SHA-1 digest.
	EXPECT_EQ(shader.getHash().size(), 40u);

	shader.clear();
	EXPECT_FALSE(shader.isCreated());
	EXPECT_EQ(shader.getType(), Shader::Unknown);
	EXPECT_TRUE(shader.getExecutionModes().empty());
	EXPECT_TRUE(shader.getHash().empty());
}

namespace {

// a Vulkan shader that keeps the words it was made from
class WordsShader : public VKShader {
public:
	using VKShader::VKShader;
	using VKShader::compile;
	// The override copies the words before the base compile runs, so a test can load the same
	// module elsewhere. The using declaration keeps the other compile overloads visible.
	bool compile(Type t, const Array<uint32_t> &w, State &state) override {
		words.assign(w.get(), w.get() + w.size());
		return VKShader::compile(t, w, state);
	}
	std::vector<uint32_t> words;
};

} // namespace

// GLSL's predefined macros as glslangValidator's modules see them on the device, -1 for an undefined one
TEST_F(VKShaderGpuTest, PredefinedMacrosMatchGlslang) {
	// Each slot receives a macro's value, or -1 when it is undefined, so both modules write
	// comparable buffers.
	const char *body =
		"layout(local_size_x = 1) in;\n"
		"layout(std430, binding = 0) buffer Data { int values[4]; } data;\n"
		"void main() {\n"
		"	data.values[0] = __VERSION__;\n"
		"#ifdef GL_core_profile\n	data.values[1] = GL_core_profile;\n#else\n	data.values[1] = -1;\n#endif\n"
		"#if defined(VULKAN)\n	data.values[2] = VULKAN;\n#else\n	data.values[2] = -1;\n#endif\n"
		"#ifdef GL_ES\n	data.values[3] = GL_ES;\n#else\n	data.values[3] = -1;\n#endif\n"
		"}\n";
	// The version lines cover a plain version, a core profile, a comment before #version and an es
	// profile.
	const char *versions[] = { "#version 450\n", "#version 460 core\n", "// lead\n#version 430\n", "#version 310 es\n" };
	for(const char *version : versions) {
		SCOPED_TRACE(version);
		std::string source = std::string(version) + body;
		WordsShader shader(adapter->index);
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source.c_str()));
		Array<uint32_t> reference = glslang(source, "comp");
		ASSERT_GT(reference.size(), 5u);
		// Both modules run on the same zeroed buffer of four ints, and the results must agree.
		// got[2] == 100 means VULKAN is defined as 100.
		VelkTest::ComputeRun ours, theirs;
		ours.words = shader.words;
		theirs.words = to_vector(reference);
		ours.bindings.resize(1);
		ours.bindings[0].data = VelkTest::toBytes(std::vector<int32_t>(4, 0));
		theirs.bindings = ours.bindings;
		ASSERT_TRUE(VelkTest::runCompute(ours) && VelkTest::runCompute(theirs));
		std::vector<int32_t> got = VelkTest::fromBytes<int32_t>(ours.bindings[0].data);
		EXPECT_EQ(got, VelkTest::fromBytes<int32_t>(theirs.bindings[0].data));
		EXPECT_EQ(got[2], 100);
	}
}

TEST_F(VKShaderGpuTest, StageSupport) {
	const VkPhysicalDeviceFeatures *features = adapter->getFeatures();
	struct {
		Shader::Type type;
		bool expected;
	} cases[] = {
		{ Shader::Unknown, false },
		{ Shader::Vertex, true },
		{ Shader::Control, features->tessellationShader != VK_FALSE },
		{ Shader::Evaluate, features->tessellationShader != VK_FALSE },
		{ Shader::Geometry, features->geometryShader != VK_FALSE },
		{ Shader::Fragment, true },
		{ Shader::Compute, true },
		{ Shader::Task, adapter->NV_mesh_shader && adapter->getMeshShaderFeaturesNV()->taskShader },
		{ Shader::Mesh, adapter->NV_mesh_shader && adapter->getMeshShaderFeaturesNV()->meshShader },
		{ Shader::RayGen, adapter->KHR_ray_tracing_pipeline },
		{ Shader::Callable, adapter->KHR_ray_tracing_pipeline },
		{ Shader::NumTypes, false },
		{ (Shader::Type)0x7fffffff, false },
	};
	// Each row compares check() for the adapter with the expected support, including Unknown,
	// NumTypes and an out-of-range value.
	for(const auto &c : cases) EXPECT_EQ(VKShader::check(adapter->index, c.type), c.expected) << c.type;
	// stages outside the table never reach an adapter, not even a missing one
	EXPECT_FALSE(VKShader::check(7, Shader::Unknown));
	EXPECT_FALSE(VKShader::check(7, Shader::NumTypes));
	// Compute is expected to pass at index 7 as well, so it too is answered without an adapter.
	EXPECT_TRUE(VKShader::check(7, Shader::Compute));

	// a stage the adapter lacks is refused and leaves the shader cleared
	if(!VKShader::check(adapter->index, Shader::Task)) {
		LogCapture log;
		VKShader shader(adapter->index);
		EXPECT_FALSE(shader.createSPIRV(Shader::Task, glslang(macro_source, "comp")));
		EXPECT_TRUE(log.hasMessage("VKShader::compile(): unsupported Task shader type\n")) << log.text;
		EXPECT_FALSE(shader.isCreated());
		EXPECT_EQ(shader.getType(), Shader::Unknown);
	}
}

TEST_F(VKShaderGpuTest, HashOfTheWords) {
	Array<uint32_t> words = glslang(macro_source, "comp");
	ASSERT_GT(words.size(), 5u);
	VelkTest::TempDir dir;
	ASSERT_TRUE(VelkTest::writeFile(dir.file("a.spv"), std::string((const char*)words.get(), words.size() * 4)));
	ASSERT_TRUE(VelkTest::requireTool("sha1sum"));
	// sha1sum over the raw SPIR-V file gives the reference digest for getHash().
	std::string sha1 = VelkTest::run({ "sha1sum", dir.file("a.spv") }).out.substr(0, 40);

	VKShader a(adapter->index), b(adapter->index);
	ASSERT_TRUE(a.createSPIRV(Shader::Compute, words));
	ASSERT_TRUE(b.createSPIRV(Shader::Compute, words));
	EXPECT_EQ(std::string(a.getHash().get()), sha1);
	EXPECT_EQ(a.getHash(), b.getHash());

	// the state record: type byte and the 40 digits
	Blob blob;
	ASSERT_TRUE(a.saveState(blob));
	// The state record is 1 + 40 = 41 bytes, with the type byte expected to be 6 for Compute.
	ASSERT_EQ(blob.getSize(), 41u);
	EXPECT_EQ(blob.getData()[0], 6);
	EXPECT_EQ(std::string((const char*)blob.getData() + 1, 40), sha1);

	// one changed word (the local size x) changes the hash and the modes
	uint32_t index = 0;
	// The loop steps through instructions by their word counts. It looks for the OpExecutionMode
	// (16) whose mode word is 17; the x size then sits at i + 3.
	for(uint32_t i = 5; i < words.size(); i += words[i] >> 16) {
		if((words[i] & 0xffff) == 16 && words[i + 2] == 17) index = i + 3;
	}
	ASSERT_NE(index, 0u);
	words[index] = 8;
	ASSERT_TRUE(b.createSPIRV(Shader::Compute, words));
	EXPECT_NE(a.getHash(), b.getHash());
	// The recreated shader's modes show the patched size in word 3, the same slot as in
	// BackendMacrosAndLocalSize.
	EXPECT_EQ(b.getExecutionModes()[3], 8u);

	// recreating clears the old module first
	ASSERT_TRUE(b.createSPIRV(Shader::Compute, glslang(macro_source, "comp")));
	EXPECT_EQ(a.getHash(), b.getHash());
}

TEST_F(VKShaderGpuTest, ExecutionModesOfOtherStages) {
	struct {
		const char *stage;
		const char *source;
	} cases[] = {
		// Invocations, input and output primitives and the vertex count: modes of 4 and 3 words
		{ "geom", "#version 450\nlayout(points, invocations = 2) in;\nlayout(line_strip, max_vertices = 2) out;\n"
			"void main() { gl_Position = vec4(0.0); EmitVertex(); gl_Position = vec4(1.0); EmitVertex(); EndPrimitive(); }\n" },
		// OriginUpperLeft and EarlyFragmentTests: modes without operands
		{ "frag", "#version 450\nlayout(early_fragment_tests) in;\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1.0); }\n" },
		{ "vert", "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n" },
		{ "comp", "#version 450\nlayout(local_size_x = 64, local_size_y = 2, local_size_z = 3) in;\nvoid main() { }\n" },
	};
	for(const auto &c : cases) {
		Array<uint32_t> words = glslang(c.source, c.stage);
		std::string stage = c.stage;
		// The stage suffix picks the shader type, and any other suffix falls back to Compute.
		Shader::Type type = (stage == "geom") ? Shader::Geometry : (stage == "frag") ? Shader::Fragment : (stage == "vert") ? Shader::Vertex : Shader::Compute;
		// Stages the adapter lacks, such as geometry, are skipped rather than failed.
		if(!VKShader::check(adapter->index, type)) continue;
		VKShader shader(adapter->index);
		ASSERT_TRUE(shader.createSPIRV(type, words)) << c.stage;
		std::vector<uint32_t> expected = python_modes(words);
		EXPECT_EQ(to_vector(shader.getExecutionModes()), expected) << c.stage;
		// Only the vertex shader may yield no execution modes.
		if(stage != "vert") {
			EXPECT_FALSE(expected.empty()) << c.stage;
		}
	}
}

TEST_F(VKShaderGpuTest, EmptyWordsAreRefused) {
	LogCapture log;
	VKShader shader(adapter->index);
	EXPECT_FALSE(shader.createSPIRV(Shader::Compute, Array<uint32_t>()));
	EXPECT_TRUE(log.hasMessage("VKShader::compile(): can't create Compute shader from \"memory\" file\n\n")) << log.text;
	EXPECT_FALSE(shader.isCreated());
	EXPECT_EQ(shader.getType(), Shader::Unknown);
	EXPECT_TRUE(shader.getHash().empty());
}
