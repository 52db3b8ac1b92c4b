// The kernel sources: the embedded rows inflate to the files, and every kernel compiles with glslangValidator
// and with the engine's own compiler, each module passing spirv-val.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/Compiler.h"
#include "core/Blob.h"
#include "core/Log.h"
#include "shader/Shader.h"
#include "support/SpirvVal.h"
#include "support/TestSupport.h"
#include "tools/noise/FourierTransform.h"
#include "support/LogCapture.h"

namespace Velk {
// Each source is held as 256-byte rows that Blob reads back into text.
extern const unsigned char BlueNoise_blob_src[][256];
extern const unsigned char VelkFourierTransform_blob_src[][256];
}

using namespace Velk;

namespace {

std::string kernelPath(const char *name) {
	return std::string(VELK_TEST_SOURCE_DIR) + "/../tools/noise/" + name;
}

// Blob takes the rows and gets returns the whole text, copied here into a std::string for
// comparison.
std::string unpack(const unsigned char (*rows)[256]) {
	Blob blob(rows);
	String text = blob.gets();
	return std::string(text.get(), text.size());
}

// "A=1; B=inout float" as a list of NAME=value items
std::vector<std::string> splitMacros(const std::string &macros) {
	// Items are split on "; " exactly, so a value may hold spaces. An empty string gives no items,
	// and a trailing "; " adds no empty item.
	std::vector<std::string> items;
	size_t begin = 0;
	while(begin < macros.size()) {
		size_t end = macros.find("; ", begin);
		if(end == std::string::npos) end = macros.size();
		items.push_back(macros.substr(begin, end - begin));
		begin = end + 2;
	}
	return items;
}

// glslang's preprocessor takes no u suffix in conditions, so the reference compile gets plain numbers
std::string withoutSuffix(std::string macros) {
	// A 'u' is removed only when it follows a digit and comes before ';'. "GROUP_SIZE=64u; A"
	// becomes "GROUP_SIZE=64; A". After an erase, p stays on the ';', and the next search moves on
	// from there.
	for(size_t p = macros.find("u;"); p != std::string::npos; p = macros.find("u;", p)) {
		if(p > 0 && isdigit((unsigned char)macros[p - 1])) macros.erase(p, 1);
		else p++;
	}
	return macros;
}

void expectReference(const std::string &path, const std::string &macros) {
	// -V makes Vulkan SPIR-V and -S comp sets the compute stage. Each macro item becomes a -D
	// define.
	std::vector<std::string> argv = { "glslangValidator", "-V", "-S", "comp", "--target-env", "vulkan1.1" };
	for(const std::string &item : splitMacros(withoutSuffix(macros))) argv.push_back("-D" + item);
	VelkTest::TempDir dir;
	argv.push_back("-o");
	argv.push_back(dir.file("kernel.spv"));
	argv.push_back(path);
	VelkTest::CommandResult result = VelkTest::run(argv);
	ASSERT_EQ(result.status, 0) << macros << "\n" << result.out << result.err;
	std::string binary = VelkTest::readFile(dir.file("kernel.spv"));
	// SPIR-V is a stream of 32-bit words, so any other length means a broken output file.
	ASSERT_EQ(binary.size() % 4, 0u);
	std::vector<uint32_t> words(binary.size() / 4);
	memcpy(words.data(), binary.data(), binary.size());
	EXPECT_TRUE(VelkTest::validateSpirv(words)) << macros;
}

using VelkTest::LogCapture;

void expectEngine(Compiler &compiler, const std::string &source, const std::string &macros) {
	LogCapture log;
	// The preprocessor gets the same macro string; an empty result counts as failure. LogCapture
	// keeps the engine's log for the failure message.
	String text = Shader::preprocessor(source.c_str(), String(macros.c_str()));
	ASSERT_FALSE(text.empty()) << macros << "\n" << log.text;
	uint32_t error_offset = 0;
	bool status = compiler.compileGLSL(6, text.get(), macros.c_str(), error_offset, 0);
	ASSERT_TRUE(status) << macros << "\n" << log.text;
	const Array<uint32_t> &words = compiler.getWords();
	EXPECT_TRUE(VelkTest::validateSpirv(words.get(), words.size())) << macros;
}

struct KernelSource {
	const char *file;
	std::string macros;
};

std::vector<KernelSource> blueNoiseKernels() {
	std::vector<KernelSource> kernels;
	const char *formats[] = {
		"INVERSE_SHADER=1; GROUP_SIZE=16", "FILTER_SHADER=1; GROUP_SIZE=16", "MIN_SAMPLE_SHADER=1; GROUP_SIZE=16",
		"MAX_SAMPLE_SHADER=1; GROUP_SIZE=16", "POSITION_SHADER=1; GROUP_SIZE=256", "UPDATE_SHADER=1; GROUP_SIZE=1",
		"RENDER_SHADER=1; GROUP_SIZE=16",
	};
	for(const char *format : formats) kernels.push_back({ "BlueNoise.comp", format });
	return kernels;
}

// every kernel of the mode the generator uses; of the other modes their loads and stores of every kind
std::vector<KernelSource> transformKernels() {
	std::vector<KernelSource> kernels;
	for(uint32_t mode = 0; mode < FourierTransform::NumModes; mode++) {
		std::string macros = FourierTransform::transform_mode_macros[mode];
		kernels.push_back({ "FourierTransform.comp", "RTOC_SHADER=1; GROUP_SIZE=64u; " + macros });
		kernels.push_back({ "FourierTransform.comp", "CTOR_SHADER=1; GROUP_SIZE=64u; " + macros });
		for(uint32_t exponent = 1; exponent <= 6; exponent++) {
			for(uint32_t kind = 0; kind < FourierTransform::NumKinds; kind++) {
				bool all = (mode == FourierTransform::ModeRf32i);
				bool sample = (exponent == 6 && kind == 0) || (exponent == 3 && kind == 4) || (exponent == 4 && kind == 5);
				if(!all && !sample) continue;
				std::string text = "TRANSFORM_SHADER=" + std::to_string(1u << exponent) + "u; GROUP_SIZE=64u; " + macros + "; " + FourierTransform::transform_pass_macros[kind];
				kernels.push_back({ "FourierTransform.comp", text });
			}
		}
	}
	return kernels;
}

} // namespace

TEST(NoiseKernelSource, EmbeddedRowsHoldTheSources) {
	struct {
		const unsigned char (*rows)[256];
		const char *file;
	} cases[] = {
		{ BlueNoise_blob_src, "BlueNoise.comp" },
		{ VelkFourierTransform_blob_src, "FourierTransform.comp" },
	};
	for(const auto &c : cases) {
		std::string text = unpack(c.rows);
		EXPECT_EQ(text, VelkTest::readFile(kernelPath(c.file))) << c.file;
		// rfind at position 0 matches only a prefix, so this checks that the text starts with a
		// newline and the version line.
		EXPECT_EQ(text.rfind("\n#version 430 core\n", 0), 0u) << c.file;
		// every row but the end row carries 1 to 254 payload bytes
		uint32_t row = 0;
		// A first byte of 255 marks the end row. Every row before it must have a first byte below
		// 254, and at least one such row must exist.
		for(; c.rows[row][0] != 255; row++) EXPECT_LT(c.rows[row][0], 254) << c.file << " row " << row;
		EXPECT_GT(row, 0u);
	}
}

TEST(NoiseKernelSource, ReferenceCompilerAcceptsEveryKernel) {
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	std::vector<KernelSource> kernels = blueNoiseKernels();
	std::vector<KernelSource> transforms = transformKernels();
	kernels.insert(kernels.end(), transforms.begin(), transforms.end());
	// a reference compile takes a good fraction of a second: four at a time
	std::atomic<size_t> next(0);
	std::vector<std::thread> workers;
	for(int i = 0; i < 4; i++) {
		workers.emplace_back([&] {
			for(size_t k = next++; k < kernels.size(); k = next++) expectReference(kernelPath(kernels[k].file), kernels[k].macros);
		});
	}
	for(std::thread &worker : workers) worker.join();
}

TEST(NoiseKernelSource, EngineCompilerAcceptsEveryKernel) {
	std::vector<KernelSource> kernels = blueNoiseKernels();
	std::vector<KernelSource> transforms = transformKernels();
	kernels.insert(kernels.end(), transforms.begin(), transforms.end());
	// A single Compiler compiles every kernel in turn. Each kernel's source is unpacked from the
	// embedded rows, not read from the file.
	Compiler compiler;
	for(const KernelSource &kernel : kernels) {
		std::string source = kernel.file == std::string("BlueNoise.comp") ? unpack(BlueNoise_blob_src) : unpack(VelkFourierTransform_blob_src);
		expectEngine(compiler, source, kernel.macros);
	}
}
