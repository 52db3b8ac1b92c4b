// The noise program's kernel sources, with every macro set the program builds them with, through the shader front end
// and this compiler: each module passes spirv-val, and glslangValidator accepts the same preprocessed text.
#include "compiler/CompilerTestUtil.h"

#include <string>
#include <vector>

#include "shader/Shader.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace CompilerTest;
using VelkTest::LogCapture;

namespace {

// A backend that keeps the words and the preprocessed text the front end hands it.
class WordsShader : public Shader {
public:
	// This backend reports Vulkan; it counts as created once words are stored and saves nothing.
	Platform getPlatform() const override { return Vulkan; }
	bool isCreated() const override { return !words.empty(); }
	bool saveState(Stream &) const override { return true; }
	// VELK_VK is added here and the base class adds the rest, the same way the real backend
	// defines its macros.
	void set_macros(State &state) const override {
		state.set_macro("VELK_VK", "1");
		Shader::set_macros(state);
	}
	// Text handed to the backend is only kept. The word overload below is the one the checks rely
	// on, since the test expects words.
	bool compile(Type, const String &source, State &) override {
		text = source.get();
		return true;
	}
	bool compile(Type, const Array<uint32_t> &w, State &) override {
		words.assign(w.get(), w.get() + w.size());
		return true;
	}
	std::string text;
	std::vector<uint32_t> words;
};

// file is the kernel source's name under tools/noise; macros is the "; "-separated list it is
// built with.
struct Kernel {
	std::string file;
	std::string macros;
};

// The macro lists of the generator's seven kernels and of every transform kernel of every mode.
std::vector<Kernel> noise_kernels() {
	std::vector<Kernel> ret;
	// Each entry pairs the macro that selects a generator kernel with its GROUP_SIZE.
	const char *const generator[][2] = {
		{ "INVERSE_SHADER=1", "16" }, { "FILTER_SHADER=1", "16" }, { "MIN_SAMPLE_SHADER=1", "16" }, { "MAX_SAMPLE_SHADER=1", "16" },
		{ "POSITION_SHADER=1", "256" }, { "UPDATE_SHADER=1", "1" }, { "RENDER_SHADER=1", "16" },
	};
	// For example: "INVERSE_SHADER=1; GROUP_SIZE=16".
	for(const auto &k : generator) ret.push_back({ "BlueNoise.comp", std::string(k[0]) + "; GROUP_SIZE=" + k[1] });
	const char *const modes[] = {
		"MODE_RF16I=1; MODE_R=1; TYPE=float; RTYPE=inout float; SURFACE_FORMAT=rg16f; REAL_FORMAT=r16f",
		"MODE_RF32I=1; MODE_R=1; TYPE=float; RTYPE=inout float; SURFACE_FORMAT=rg32f; REAL_FORMAT=r32f",
		"MODE_RGF16I=1; MODE_RG=1; TYPE=vec2; RTYPE=inout vec2; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rg16f",
		"MODE_RGF32I=1; MODE_RG=1; TYPE=vec2; RTYPE=inout vec2; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rg32f",
		"MODE_RGBF16C=1; MODE_RGB=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba16f",
		"MODE_RGBF21C=1; MODE_RGB=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba16f",
		"MODE_RGBF16P=1; MODE_RGB=1; MODE_PLANAR=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rgba16f",
		"MODE_RGBF32P=1; MODE_RGB=1; MODE_PLANAR=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba32f",
	};
	const char *const passes[] = {
		"TRANSFORM_X_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1",
		"TRANSFORM_Y_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1",
		"TRANSFORM_X_SHADER=1; TRANSFORM_OUT_SHADER=1",
		"TRANSFORM_Y_SHADER=1; TRANSFORM_OUT_SHADER=1",
		"TRANSFORM_X_SHADER=1; TRANSFORM_OUT_SHADER=1; TRANSFORM_REAL_OUT_SHADER=1",
		"TRANSFORM_Y_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1; TRANSFORM_REAL_IN_SHADER=1",
	};
	for(const char *mode : modes) {
		ret.push_back({ "FourierTransform.comp", std::string("RTOC_SHADER=1; GROUP_SIZE=64u; ") + mode });
		ret.push_back({ "FourierTransform.comp", std::string("CTOR_SHADER=1; GROUP_SIZE=64u; ") + mode });
		// The radices are 2, 4, 8, 16, 32 and 64: six values, each built with all six passes.
		for(uint32_t radix = 2; radix <= 64; radix *= 2) {
			for(const char *pass : passes) {
				// For example: "TRANSFORM_SHADER=2u; GROUP_SIZE=64u; MODE_RF16I=1; …;
				// TRANSFORM_X_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1".
				ret.push_back({ "FourierTransform.comp", "TRANSFORM_SHADER=" + std::to_string(radix) + "u; GROUP_SIZE=64u; " + mode + "; " + pass });
			}
		}
	}
	return ret;
}

} // namespace

TEST(CompilerNoiseKernels, EveryVariantPassesValidation) {
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	std::vector<Kernel> kernels = noise_kernels();
	// 7 generator kernels plus, for each of the 8 modes, 2 conversion kernels and 6 radices × 6
	// passes: 7 + 8 × 38 = 311.
	ASSERT_EQ(kernels.size(), 7u + 8u * (2u + 6u * 6u));
	std::string sources[2] = { VelkTest::readFile(VelkTest::sourcePath("../tools/noise/BlueNoise.comp")), VelkTest::readFile(VelkTest::sourcePath("../tools/noise/FourierTransform.comp")) };
	ASSERT_FALSE(sources[0].empty());
	ASSERT_FALSE(sources[1].empty());
	uint32_t checked = 0;
	for(const Kernel &kernel : kernels) {
		SCOPED_TRACE(kernel.file + ": " + kernel.macros);
		// The comparison picks the source: false (0) is BlueNoise.comp and true (1) is
		// FourierTransform.comp.
		const std::string &source = sources[kernel.file == "FourierTransform.comp"];
		WordsShader shader;
		LogCapture capture;
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source.c_str(), String(kernel.macros.c_str()))) << capture.text;
		ASSERT_FALSE(shader.words.empty());
		// On failure the disassembly is cut to 20000 characters to keep the report readable.
		EXPECT_TRUE(VelkTest::validateSpirv(shader.words)) << VelkTest::disassembleSpirv(shader.words.data(), shader.words.size()).substr(0, 20000);
		// the reference compiler on the same text tells a fault of the kernel from one of this compiler
		String text = Shader::preprocessor(source.c_str(), String(kernel.macros.c_str()));
		// Because of the post-increment, the first kernel and every eighth one after it go to the
		// reference compiler: indices 0 to 304, 39 of the 311 kernels.
		if(checked++ % 8 == 0) EXPECT_FALSE(VelkTest::referenceSpirv(text.get()).empty());
	}
}
