// Samplers on the CPU driver: the Vulkan description of each setting, and a kernel sampling a texture through them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/Sampler.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKSampler.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// each invocation samples the texture at one coordinate
const char *const sample_source =
	"#version 450\n"
	"layout(local_size_x = 8) in;\n"
	"layout(std430, set = 0, binding = 0) buffer Data { vec4 coords[8]; float values[8]; };\n"
	"layout(set = 1, binding = 0) uniform texture2D source;\n"
	"layout(set = 2, binding = 0) uniform sampler linear;\n"
	"void main() {\n"
	"	uint i = gl_GlobalInvocationID.x;\n"
	"	values[i] = textureLod(sampler2D(source, linear), coords[i].xy, 0.0).x;\n"
	"}\n";

class VKSamplerGpuTest : public DeviceGpuTest {};

} // namespace

TEST(SamplerTest, DescriptionBecomesVulkanState) {
	VKSampler sampler(0);
	// get_create_info maps the sampler's current settings to a VkSamplerCreateInfo. The defaults
	// are linear filtering, repeat, 16x anisotropy, the full float LOD range, no comparison and a
	// transparent black border.
	VkSamplerCreateInfo info = sampler.get_create_info();
	EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
	EXPECT_EQ(info.minFilter, VK_FILTER_LINEAR);
	EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
	EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_REPEAT);
	EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);
	EXPECT_TRUE(info.anisotropyEnable);
	EXPECT_EQ(info.maxAnisotropy, 16.0f);
	EXPECT_EQ(info.minLod, -3.4028235e38f);
	EXPECT_EQ(info.maxLod, 3.4028235e38f);
	EXPECT_FALSE(info.compareEnable);
	EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);

	// Only 2 enables anisotropy in this table; 0, 1, 256 and 257 all leave it off.
	struct { uint32_t anisotropy; bool enabled; } anisotropies[] = { { 0, false }, { 1, false }, { 2, true }, { 256, false }, { 257, false } };
	for(const auto &c : anisotropies) {
		sampler.setAnisotropy(c.anisotropy);
		EXPECT_EQ((bool)sampler.get_create_info().anisotropyEnable, c.enabled) << c.anisotropy;
	}

	struct { Sampler::Filter filter; VkFilter vk; VkSamplerMipmapMode mipmap; bool lods; } filters[] = {
		{ Sampler::FilterPoint, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },
		{ Sampler::FilterLinear, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },
		{ Sampler::FilterPointMipmap, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, true },
		{ Sampler::FilterTrilinear, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, true },
	};
	// The LOD range is 1 to 5 with a bias of 0.5. Only the mipmapped filters keep that range, the
	// others set minLod and maxLod to 0, and the bias passes through for all four.
	sampler.setLod(1.0f, 5.0f, 0.5f);
	for(const auto &c : filters) {
		sampler.setFilter(c.filter);
		info = sampler.get_create_info();
		EXPECT_EQ(info.minFilter, c.vk) << c.filter;
		EXPECT_EQ(info.mipmapMode, c.mipmap) << c.filter;
		EXPECT_EQ(info.minLod, c.lods ? 1.0f : 0.0f) << c.filter;
		EXPECT_EQ(info.maxLod, c.lods ? 5.0f : 0.0f) << c.filter;
		EXPECT_EQ(info.mipLodBias, 0.5f);
	}

	struct { Color color; VkBorderColor vk; } borders[] = {
		{ Color(0, 0, 0, 0), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
		{ Color(0, 0, 0, 1), VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK },
		{ Color(1, 1, 1, 1), VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE },
		{ Color(0.5f, 0.5f, 0.5f, 1), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
	};
	// Only exact transparent black, opaque black and opaque white have a Vulkan border colour; the
	// grey case falls back to transparent black.
	for(const auto &c : borders) {
		sampler.setBorderColor(c.color);
		EXPECT_EQ(sampler.get_create_info().borderColor, c.vk);
	}

	struct { Sampler::CompareFunc func; VkCompareOp op; } compares[] = {
		{ Sampler::CompareFuncEqual, VK_COMPARE_OP_EQUAL }, { Sampler::CompareFuncLess, VK_COMPARE_OP_LESS },
		{ Sampler::CompareFuncGreater, VK_COMPARE_OP_GREATER }, { Sampler::CompareFuncNotEqual, VK_COMPARE_OP_NOT_EQUAL },
		{ Sampler::CompareFuncLessEqual, VK_COMPARE_OP_LESS_OR_EQUAL }, { Sampler::CompareFuncGreaterEqual, VK_COMPARE_OP_GREATER_OR_EQUAL },
	};
	// Each of the six compare functions turns comparison on and maps to its own VkCompareOp.
	for(const auto &c : compares) {
		sampler.setCompareFunc(c.func);
		EXPECT_TRUE(sampler.get_create_info().compareEnable);
		EXPECT_EQ(sampler.get_create_info().compareOp, c.op);
	}

	// a copy takes the description, not the adapter
	VKSampler copy(3, &sampler);
	EXPECT_EQ(copy.getAdapterIndex(), 3u);
	// The copy keeps the last filter and compare function set on sampler, along with the 0.5 bias.
	EXPECT_EQ(copy.getFilter(), Sampler::FilterTrilinear);
	EXPECT_EQ(copy.getCompareFunc(), Sampler::CompareFuncGreaterEqual);
	EXPECT_EQ(copy.getLodBias(), 0.5f);
}

TEST_F(VKSamplerGpuTest, KernelSamplesThroughEachSampler) {
	Image image;
	// A 2 x 1 float texture with texels 0 and 1, whose centres lie at u = 0.25 and u = 0.75.
	ASSERT_TRUE(image.create2D(FormatRf32, 2, 1));
	const float texels[2] = { 0.0f, 1.0f };
	memcpy(image.getData(), texels, sizeof(texels));
	Texture *texture = device->createTexture(image);
	ASSERT_NE(texture, nullptr);

	std::unique_ptr<Kernel> kernel(device->createKernel());
	kernel->setStorages(1)->setTextures(1)->setSamplers(1);
	ASSERT_TRUE(kernel->createShaderGLSL(sample_source));
	ASSERT_TRUE(kernel->create());

	struct Case {
		const char *name;
		Sampler::Filter filter;
		Sampler::WrapMode wrap;
		Color border;
		float u[8];
		float expected[8];
	} cases[] = {
		// texel centres at 0.25 and 0.75
		{ "linear repeat", Sampler::FilterLinearMipmap, Sampler::WrapModeRepeat, Color::zero,
			{ 0.25f, 0.75f, 0.5f, 0.0f, 1.0f, 0.375f, 1.25f, -0.25f }, { 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.25f, 0.0f, 1.0f } },
		{ "linear clamp", Sampler::FilterLinear, Sampler::WrapModeClamp, Color::zero,
			{ 0.25f, 0.75f, 0.5f, 0.0f, 1.0f, 0.375f, 1.25f, -0.25f }, { 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f } },
		{ "point clamp", Sampler::FilterPoint, Sampler::WrapModeClamp, Color::zero,
			{ 0.25f, 0.75f, 0.49f, 0.51f, 1.0f, 0.0f, 2.0f, -1.0f }, { 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f } },
		{ "point mirror", Sampler::FilterPoint, Sampler::WrapModeMirror, Color::zero,
			{ -0.25f, -0.75f, 1.25f, 1.75f, 0.25f, 0.75f, 2.25f, 2.75f }, { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f } },
		{ "white border", Sampler::FilterPoint, Sampler::WrapModeBorder, Color(1, 1, 1, 1),
			{ -0.5f, 1.5f, 0.25f, 0.75f, -0.25f, 1.25f, 0.5f, 3.0f }, { 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
		{ "grey border is transparent black", Sampler::FilterPoint, Sampler::WrapModeBorder, Color(0.5f, 0.5f, 0.5f, 1),
			{ -0.5f, 1.5f, 0.25f, 0.75f, -0.25f, 1.25f, 0.5f, 3.0f }, { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f } },
	};
	// Some worked values for linear repeat: u = 0.375 lies a quarter of the way from 0.25 to 0.75,
	// giving 0.25. u = 0 sits between texel 1 wrapped round and texel 0, giving 0.5. u = 1.25
	// wraps to 0.25 and gives 0. Under clamp, u = 0 and u = 1.25 take the edge texels, 0 and 1.
	// Point sampling moves to texel 1 at u = 0.5, so 0.49 gives 0 and 0.51 gives 1.
	for(const Case &c : cases) {
		std::unique_ptr<Sampler> sampler(device->createSampler(nullptr));
		ASSERT_NE(sampler, nullptr);
		EXPECT_FALSE(sampler->isCreated());
		sampler->setFilter(c.filter);
		sampler->setWrapMode(c.wrap);
		// With a border, u outside [0, 1] returns the border colour: 1 for white and 0 for the
		// grey that becomes transparent black. Meanwhile u = 0.5 point-samples texel 1.
		sampler->setBorderColor(c.border);
		// Anisotropy 1 keeps anisotropic filtering off, as the description test shows, so the
		// filter alone decides each result.
		sampler->setAnisotropy(1);
		ASSERT_TRUE(sampler->create()) << c.name;
		// a second create replaces the first sampler
		ASSERT_TRUE(sampler->create()) << c.name;

		float data[8 * 4 + 8] = {};
		// Each coordinate fills one vec4 of coords with u and v = 0.5, the middle of the single
		// row. The 8 results land after the 32 coordinate floats, at data[32] onward.
		for(uint32_t i = 0; i < 8; i++) data[i * 4 + 0] = c.u[i], data[i * 4 + 1] = 0.5f;
		Buffer *buffer = device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, data, sizeof(data));
		ASSERT_NE(buffer, nullptr);
		Compute *compute = device->createCompute();
		compute->setKernel(kernel.get());
		compute->setTexture(0, texture);
		compute->setSampler(0, sampler.get());
		compute->setStorageBuffer(0, buffer);
		compute->dispatch(8);
		delete compute;
		ASSERT_TRUE(device->getBuffer(buffer, data));
		for(uint32_t i = 0; i < 8; i++) EXPECT_NEAR(data[32 + i], c.expected[i], 1.0f / 256.0f) << c.name << " u " << c.u[i];
		device->finish();
		delete buffer;
	}

	// the device's form creates at once with its filter, wrap mode and anisotropy
	std::unique_ptr<Sampler> made(device->createSampler(Sampler::FilterPoint, Sampler::WrapModeMirror, 4));
	ASSERT_NE(made, nullptr);
	EXPECT_TRUE(made->isCreated());
	// The wrap mode given to the device's form applies to T as well.
	EXPECT_EQ(made->getWrapModeT(), Sampler::WrapModeMirror);
	EXPECT_EQ(made->getAnisotropy(), 4u);
	// After clear the sampler reports it is no longer created.
	made->clear();
	EXPECT_FALSE(made->isCreated());
	delete texture;
}
