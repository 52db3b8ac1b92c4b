// The kernel description: array marks, the cache-key record, parameter copies and shader ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Blob.h"
#include "device/Kernel.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

// A backend shader that keeps what the front end hands it and counts the living ones.
class RecordShader : public Shader {
public:
	// The static alive count lets the tests see when the kernel deletes a shader it owns and when
	// it leaves one alone.
	explicit RecordShader(bool result) : result(result) { alive++; }
	~RecordShader() override { alive--; }
	Platform getPlatform() const override { return Vulkan; }
	bool isCreated() const override { return created; }
	bool saveState(Stream &) const override { return true; }
	// GLSL goes through compile_glsl; the test below expects the words to start with the SPIR-V
	// magic number, which means GLSL reaches the words overload.
	bool compile(Type t, const String &source, State &state) override { return compile_glsl(t, source, state); }
	// Keeps the type, words and macro text it is given, and succeeds only when result says so.
	bool compile(Type t, const Array<uint32_t> &w, State &state) override {
		type = t;
		words.assign(w.get(), w.get() + w.size());
		seen_macros = state.get_macros().get();
		return created = result;
	}
	bool result;
	bool created = false;
	std::vector<uint32_t> words;
	std::string seen_macros;
	static int alive;
};
int RecordShader::alive = 0;

// A backend kernel whose next shaders compile or fail as the test says.
class RecordKernel : public Kernel {
public:
	using Kernel::Kernel;
	// Each new shader takes the kernel's current result, so setting result to false makes the next
	// backend compile fail.
	Shader *create_shader(const Kernel *) const override { return new RecordShader(result); }
	// The cast holds only while the kernel's shader was made by a RecordKernel, as in these tests.
	RecordShader *record() const { return static_cast<RecordShader*>(getShader()); }
	bool result = true;
};

// Returns the raw saved bytes so records can be compared byte by byte.
std::string state_of(const Kernel &kernel) {
	Blob blob;
	EXPECT_TRUE(kernel.saveState(blob));
	return std::string((const char*)blob.getData(), blob.getSize());
}

Array<uint32_t> words_of(std::initializer_list<uint32_t> list) {
	Array<uint32_t> words;
	words.append(list);
	return words;
}

const char *const compute_source = "#version 450\nlayout(local_size_x = 4) in;\nvoid main() { }\n";

} // namespace

TEST(Kernel, FreshKernelIsEmpty) {
	Kernel kernel(3);
	EXPECT_EQ(kernel.getAdapterIndex(), 3u);
	EXPECT_EQ(kernel.getPlatform(), PlatformBase::Unknown);
	EXPECT_EQ(kernel.getShader(), nullptr);
	EXPECT_FALSE(kernel.isCreated());
	EXPECT_FALSE(kernel.create());
	EXPECT_EQ(kernel.create_shader(&kernel), nullptr);
	// 82 bytes, all zero: counts, offsets, array marks and group size all start at zero.
	EXPECT_EQ(state_of(kernel), std::string(82, '\0'));
	// without a backend no shader can be made
	EXPECT_FALSE(kernel.createShaderSPIRV(Array<uint32_t>()));
	EXPECT_EQ(kernel.getShader(), nullptr);
}

TEST(Kernel, ArrayMarks) {
	RecordKernel kernel;
	// Each marked entry holds the number of array elements left from it, so entries 2..5 get 4, 3,
	// 2, 1; clearing the same range sets them back to zero.
	kernel.setTextureArray(2, 4, true);
	const uint32_t expected[8] = { 0, 0, 4, 3, 2, 1, 0, 0 };
	for(uint32_t i = 0; i < 8; i++) EXPECT_EQ(kernel.getTextureArray(i), expected[i]) << i;
	kernel.setTextureArray(2, 4, false);
	for(uint32_t i = 0; i < 8; i++) EXPECT_EQ(kernel.getTextureArray(i), 0u) << i;
	// the last entries of each kind
	kernel.setSamplerArray(14, 2, true)->setSurfaceArray(15, 1, true)->setTextureArray(30, 2, true);
	EXPECT_EQ(kernel.getSamplerArray(14), 2u);
	EXPECT_EQ(kernel.getSamplerArray(15), 1u);
	EXPECT_EQ(kernel.getSurfaceArray(15), 1u);
	EXPECT_EQ(kernel.getTextureArray(30), 2u);
	EXPECT_EQ(kernel.getTextureArray(31), 1u);
}

TEST(Kernel, StateRecordLayout) {
	RecordKernel kernel;
	kernel.setSamplers(2)->setSamplerOffset(3)->setSamplerArray(0, 2, true)
		->setTextures(5)->setTextureOffset(6)->setTextureArray(31, 1, true)
		->setSurfaces(7)->setSurfaceOffset(8)->setSurfaceArray(1, 3, true)
		->setUniforms(9)->setUniformOffset(10)->setStorages(11)->setStorageOffset(12)->setTexels(13)->setTexelOffset(14);
	// Each group size keeps only its low 16 bits: 0x10203 becomes 0x0203 and 0x1ffff becomes
	// 0xffff.
	kernel.setGroupSize(0x10203, 2, 0x1ffff);
	EXPECT_EQ(kernel.getGroupSizeX(), 0x0203u);
	EXPECT_EQ(kernel.getGroupSizeZ(), 0xffffu);

	std::string expected;
	auto bytes = [&](std::initializer_list<int> list) { for(int b : list) expected += (char)b; };
	// Sampler count and offset, then 16 sampler marks; later come texture count and offset with 32
	// marks, then surface count and offset with 16 marks.
	bytes({ 2, 3, 2, 1 });
	expected += std::string(14, '\0');
	bytes({ 5, 6 });
	expected += std::string(31, '\0');
	bytes({ 1, 7, 8, 0, 3, 2, 1 });
	expected += std::string(12, '\0');
	// uniforms and storages come before the texel buffers
	bytes({ 9, 10, 11, 12, 13, 14, 3, 2, 2, 0, 0xff, 0xff });
	EXPECT_EQ(state_of(kernel), expected);

	// a stream that takes nothing fails the record
	struct Full : Blob {
		size_t write(const void *, size_t) override { return 0; }
	} full;
	EXPECT_FALSE(kernel.saveState(full));
}

TEST(Kernel, ParametersBorrowTheShader) {
	RecordKernel source;
	ASSERT_TRUE(source.createShaderSPIRV(words_of({ 0x07230203u, 1, 2, 3, 4 })));
	source.setTextures(2)->setTextureArray(0, 2, true)->setSurfaces(1)->setUniforms(1)->setStorages(3)->setStorageOffset(4)->setTexels(2);
	source.setGroupSize(8, 4, 2);
	EXPECT_EQ(RecordShader::alive, 1);
	{
		RecordKernel copy;
		ASSERT_TRUE(copy.createShaderSPIRV(words_of({ 0x07230203u })));
		EXPECT_EQ(RecordShader::alive, 2);
		// setParameters copies every field of the record, deletes the kernel's own shader and
		// borrows the source's.
		copy.setParameters(&source);
		// the owned shader is deleted, the other kernel's one borrowed
		EXPECT_EQ(RecordShader::alive, 1);
		EXPECT_EQ(copy.getShader(), source.getShader());
		EXPECT_FALSE(copy.isShaderOwned());
		EXPECT_EQ(state_of(copy), state_of(source));
		// Copying from itself leaves the record unchanged.
		copy.setParameters(&copy);
		EXPECT_EQ(state_of(copy), state_of(source));
	}
	// the borrower's end leaves the shader alive
	EXPECT_EQ(RecordShader::alive, 1);
	EXPECT_NE(source.record(), nullptr);

	// a kernel without shader keeps the receiver's shader
	RecordKernel empty;
	RecordKernel keeper;
	ASSERT_TRUE(keeper.createShaderSPIRV(words_of({ 1u })));
	Shader *kept = keeper.getShader();
	// The empty kernel has no shader, so the keeper keeps its own; its parameters are still reset
	// to zeros.
	keeper.setParameters(&empty);
	EXPECT_EQ(keeper.getShader(), kept);
	EXPECT_TRUE(keeper.isShaderOwned());
	EXPECT_EQ(state_of(keeper), std::string(82, '\0'));
}

TEST(Kernel, SetShaderOwnership) {
	int before = RecordShader::alive;
	{
		RecordKernel kernel;
		RecordShader *a = new RecordShader(true);
		RecordShader b(true);
		kernel.setShader(a, true);
		kernel.setShader(a, true);  // setting the owned shader again keeps it
		EXPECT_EQ(RecordShader::alive, before + 2);
		// Moving to the unowned b deletes a; b is destroyed by its own scope, not by the kernel.
		kernel.setShader(&b, false);
		EXPECT_EQ(RecordShader::alive, before + 1);
		EXPECT_EQ(kernel.getShader(), &b);
	}
	EXPECT_EQ(RecordShader::alive, before);
}

TEST(Kernel, ShaderOperationsReplaceOnlyOnSuccess) {
	RecordKernel kernel;
	// The macro string is formatted with the arguments before it reaches the shader state.
	ASSERT_TRUE(kernel.createShaderGLSL(compute_source, "SIZE=%u; NAME=%s", 16u, "x"));
	RecordShader *first = kernel.record();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->getType(), Shader::Compute);
	EXPECT_NE(first->seen_macros.find("SIZE=16"), std::string::npos) << first->seen_macros;
	EXPECT_NE(first->seen_macros.find("NAME=x"), std::string::npos) << first->seen_macros;
	ASSERT_GT(first->words.size(), 5u);
	EXPECT_EQ(first->words[0], 0x07230203u);
	EXPECT_EQ(RecordShader::alive, 1);

	// failures of the front end and of the backend keep the first shader
	VelkTest::TempDir dir;
	// Each case fails in a different place (GLSL syntax, an #error directive, missing text or
	// binary files, the backend), and each must leave the first shader in place without creating a
	// new live one.
	struct Case {
		const char *what;
		bool (*run)(RecordKernel &kernel, const std::string &dir);
	} cases[] = {
		{ "syntax", [](RecordKernel &k, const std::string &) { return k.createShaderGLSL("#version 450\nvoid main() { x = ; }\n"); } },
		{ "error directive", [](RecordKernel &k, const std::string &) { return k.createShaderGLSL("#error stop\nvoid main() { }\n", String::null); } },
		{ "missing file", [](RecordKernel &k, const std::string &d) { return k.loadShaderGLSL((d + "/none.comp").c_str(), String::null); } },
		{ "missing binary", [](RecordKernel &k, const std::string &d) { return k.loadShaderSPIRV((d + "/none.spv").c_str()); } },
		{ "backend", [](RecordKernel &k, const std::string &) { k.result = false; bool r = k.createShaderSPIRV(words_of({ 1u })); k.result = true; return r; } },
	};
	for(const Case &c : cases) {
		VelkTest::LogCapture quiet;
		EXPECT_FALSE(c.run(kernel, dir.path())) << c.what;
		EXPECT_EQ(kernel.record(), first) << c.what;
		EXPECT_EQ(RecordShader::alive, 1) << c.what;
	}

	// a second success replaces and deletes the first shader
	ASSERT_TRUE(VelkTest::writeFile(dir.file("k.comp"), compute_source));
	ASSERT_TRUE(kernel.loadShaderGLSL(dir.file("k.comp").c_str(), "A=%d", 1));
	EXPECT_NE(kernel.record(), first);
	EXPECT_EQ(RecordShader::alive, 1);
	// A shader loaded from a file is named after its path.
	EXPECT_EQ(kernel.record()->getName(), String(dir.file("k.comp").c_str()));
	EXPECT_TRUE(kernel.isShaderOwned());
}
