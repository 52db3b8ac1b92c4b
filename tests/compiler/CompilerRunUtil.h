// A text's module from this compiler run beside glslangValidator's module of the same text on the CPU Vulkan driver,
// with the same buffers: what the two leave behind is the oracle of the run tests.
#pragma once

#include "CompilerTestUtil.h"
#include "support/GpuCompute.h"

namespace CompilerTest {

// Floats 1, 1.5, 2, ... as the bytes of a buffer: whatever layout reads them sees distinct values.
inline std::vector<uint8_t> ramp(uint32_t count) {
	std::vector<float> values(count);
	for(uint32_t i = 0; i < count; i++) values[i] = 1.0f + 0.5f * (float)i;
	return VelkTest::toBytes(values);
}

inline VelkTest::ComputeBinding binding(std::vector<uint8_t> data, bool uniform = false) {
	VelkTest::ComputeBinding ret;
	ret.data = std::move(data);
	ret.uniform = uniform;
	return ret;
}

// Runs both modules on copies of the run; false, with a test failure saying why, when either can't be made or run.
inline bool runBoth(const std::string &source, const VelkTest::ComputeRun &run, VelkTest::ComputeRun &ours, VelkTest::ComputeRun &reference) {
	Result result = compile(source);
	EXPECT_TRUE(result.ok) << source << result.log;
	std::vector<uint32_t> words = VelkTest::referenceSpirv(source);
	EXPECT_FALSE(words.empty()) << source;
	if(!result.ok || words.empty()) return false;
	ours = run;
	reference = run;
	ours.words = result.words;
	reference.words = words;
	bool ran = VelkTest::runCompute(ours) && VelkTest::runCompute(reference);
	EXPECT_TRUE(ran) << source;
	return ran;
}

// Runs both modules and compares every buffer byte for byte, printed as T where they differ; returns the buffers
// this compiler's module left (none when the run failed).
template <class T>
std::vector<VelkTest::ComputeBinding> expectSameRun(const std::string &source, const VelkTest::ComputeRun &run) {
	VelkTest::ComputeRun ours, reference;
	if(!runBoth(source, run, ours, reference)) return {};
	for(size_t i = 0; i < ours.bindings.size(); i++) {
		const std::vector<uint8_t> &got = ours.bindings[i].data, &want = reference.bindings[i].data;
		EXPECT_EQ(got, want) << "binding " << i << " of\n" << source << "\nthis compiler: "
			<< testing::PrintToString(VelkTest::fromBytes<T>(got)) << "\nreference: " << testing::PrintToString(VelkTest::fromBytes<T>(want));
	}
	return ours.bindings;
}

} // namespace CompilerTest
