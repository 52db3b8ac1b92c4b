// Graphics pipeline descriptions and Vulkan pipelines: counts, state record, shared layouts and render passes, failures.
#include <gtest/gtest.h>

#include <memory>

#include "core/Blob.h"
#include "device/Pipeline.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKPipeline.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

const char *const vertex_source =
	"#version 450\n"
	"layout(location = 0) in vec2 in_position;\n"
	"void main() { gl_Position = vec4(in_position, 0.0, 1.0); }\n";

const char *const fragment_source =
	"#version 450\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = vec4(1.0); }\n";

// Saves a pipeline's state into a Blob and returns the bytes as a string, so tests can compare
// sizes, offsets and byte runs. It uses EXPECT because a helper that returns a value can't use
// ASSERT.
std::string state(const Pipeline &pipeline) {
	Blob blob;
	EXPECT_TRUE(pipeline.saveState(blob));
	return std::string((const char*)blob.getData(), blob.getSize());
}

class VKPipelineGpuTest : public DeviceGpuTest {
protected:
	// Builds a Vulkan pipeline with one vec2 position attribute in stream 0 at an 8-byte stride
	// and one RGBA8 colour target, and compiles both shaders. It leaves create() to the caller, so
	// each test can change state first. The static_cast relies on this device's createPipeline
	// returning a VKPipeline.
	std::unique_ptr<VKPipeline> pipeline() {
		std::unique_ptr<VKPipeline> ret(static_cast<VKPipeline*>(device->createPipeline(nullptr)));
		ret->addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, 0, 8);
		ret->setColorFormat(0, FormatRGBAu8n);
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Vertex, vertex_source));
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Fragment, fragment_source));
		return ret;
	}
};

} // namespace

TEST(PipelineTest, FreshStateRecord) {
	Pipeline pipeline;
	std::string record = state(pipeline);
	// A fresh pipeline's record has a fixed size, and the offsets checked below depend on it.
	ASSERT_EQ(record.size(), 571u);
	// counts and masks are zero up to the attribute count; then primitive 6, fill 1, cull 0, front 0
	EXPECT_EQ(record.find_first_not_of('\0'), 525u);
	EXPECT_EQ(record.substr(525, 4), std::string("\x06\x01\x00\x00", 4));
	// multisample 1, no sample mask, depth clip, multisample raster
	EXPECT_EQ(record.substr(541, 10), std::string("\x01\x00\x01\x00\x00\x00\x00\x00\x01\x00", 10));
	// no colours, one identity swizzle, then clip distances 0, depth mask 2
	EXPECT_EQ(record.substr(551, 8), std::string("\x00\x01\x00\x02\x04\x06\x00\x02", 8));
}

TEST(PipelineTest, ResourceCountsAndArrays) {
	Pipeline pipeline;
	// A single texture mask does not raise the texture count, but setTextureMasks over a range
	// does.
	pipeline.setTextureMask(2, Shader::MaskFragment);
	EXPECT_EQ(pipeline.getNumTextures(), 0u);
	pipeline.setTextureMasks(0, 3, Shader::MaskFragment, true);
	EXPECT_EQ(pipeline.getNumTextures(), 3u);
	// With the array flag set, each slot holds how many slots remain in the array from it: 3, 2,
	// 1.
	const uint8_t *marks = pipeline.getTextureArrays();
	EXPECT_EQ(marks[0], 3u);
	EXPECT_EQ(marks[1], 2u);
	EXPECT_EQ(marks[2], 1u);
	pipeline.setUniformMasks(0, 2, Shader::MaskVertex)->setUniformMask(1, Shader::MaskFragment);
	EXPECT_EQ(pipeline.getNumUniforms(), 2u);
	// getUniformMasks ORs the masks over the range [0, 2), and an empty range yields 0.
	EXPECT_EQ(pipeline.getUniformMasks(0, 2), (uint32_t)(Shader::MaskVertex | Shader::MaskFragment));
	EXPECT_EQ(pipeline.getUniformMasks(0, 0), 0u);
	// The sampler array mark is set to the length 2 and then cleared back to 0.
	pipeline.setSamplerArray(0, 2, true);
	EXPECT_EQ(pipeline.getSamplerArrays()[0], 2u);
	pipeline.setSamplerArray(0, 2, false);
	EXPECT_EQ(pipeline.getSamplerArrays()[0], 0u);
}

TEST(PipelineTest, VertexLayoutAndFixedState) {
	Pipeline pipeline;
	pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 12);
	pipeline.addAttribute(Pipeline::AttributeTexCoord, FormatRGf32, 1, 0, 8, 1);
	EXPECT_EQ(pipeline.getNumAttributes(), 2u);
	// Attributes in buffers 0 and 1 make two vertex streams, each with its own stride, and the
	// second stream takes the rate 1 passed last.
	EXPECT_EQ(pipeline.getNumVertices(), 2u);
	EXPECT_EQ(pipeline.getVertexStride(0), 12u);
	EXPECT_EQ(pipeline.getVertexStride(1), 8u);
	EXPECT_EQ(pipeline.getVertexRate(1), 1u);
	// The requested stride of 300 is not kept as given; the test expects 44 for both the attribute
	// and its stream.
	pipeline.setAttributeStride(1, 300);
	EXPECT_EQ(pipeline.getAttributeStride(1), 44u);
	EXPECT_EQ(pipeline.getVertexStride(1), 44u);

	// A sample count of 0 is raised to 1.
	pipeline.setMultisample(0);
	EXPECT_EQ(pipeline.getMultisample(), 1u);
	// One call sets the function and the pass op for both faces, and leaves the fail and
	// depth-fail ops at Keep.
	pipeline.setStencilFunc(Pipeline::StencilFuncEqual, Pipeline::StencilOpReplace);
	for(uint32_t face = 0; face < 2; face++) {
		EXPECT_EQ(pipeline.getStencilFunc(face), Pipeline::StencilFuncEqual);
		EXPECT_EQ(pipeline.getStencilFailOp(face), Pipeline::StencilOpKeep);
		EXPECT_EQ(pipeline.getStencilDepthFailOp(face), Pipeline::StencilOpKeep);
		EXPECT_EQ(pipeline.getStencilPassOp(face), Pipeline::StencilOpReplace);
	}
	EXPECT_TRUE(pipeline.isStencilEnabled());
	EXPECT_FALSE(pipeline.isStencilIndependent());
	// Stencil counts as independent only once the two faces differ, here through the front mask.
	pipeline.setStencilFrontMask(0x0f);
	EXPECT_TRUE(pipeline.isStencilIndependent());

	// setBlend without an index applies to all 8 colour records. None alpha functions then turn
	// blending off for all of them again.
	pipeline.setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne);
	for(uint32_t i = 0; i < 8; i++) EXPECT_TRUE(pipeline.isBlendEnabled(i));
	pipeline.setBlendAlpha(Pipeline::BlendOpAdd, Pipeline::BlendFuncNone, Pipeline::BlendFuncNone);
	for(uint32_t i = 0; i < 8; i++) EXPECT_FALSE(pipeline.isBlendEnabled(i));

	struct { Pipeline::Primitive primitive; uint32_t patch; } patches[] = {
		{ Pipeline::PrimitiveTriangle, 0 }, { Pipeline::PrimitivePointPatch, 1 }, { Pipeline::PrimitiveLinePatch, 2 },
		{ Pipeline::PrimitiveTrianglePatch, 3 }, { Pipeline::PrimitiveQuadrilateralPatch, 4 }, { Pipeline::PrimitiveLineStrip, 0 },
	};
	// Each patch primitive gives a patch size from 1 to 4 according to its type; the other
	// primitives give 0.
	for(const auto &c : patches) {
		pipeline.setPrimitive(c.primitive);
		EXPECT_EQ(pipeline.getPatchSize(), c.patch) << c.primitive;
	}
}

TEST(PipelineTest, BlendQueries) {
	Pipeline pipeline;
	// In this overload the format comes first and the count second, giving three colour targets.
	pipeline.setColorFormat(FormatRGBAu8n, 3);
	EXPECT_EQ(pipeline.getNumColors(), 3u);
	EXPECT_FALSE(pipeline.isBlendIndependent());
	EXPECT_FALSE(pipeline.hasBlendFactor());
	// a record past the count is not looked at
	pipeline.setBlend(4, Pipeline::BlendOpAdd, Pipeline::BlendFuncFactorColor, Pipeline::BlendFuncSrc1Alpha);
	EXPECT_FALSE(pipeline.isBlendIndependent());
	EXPECT_FALSE(pipeline.hasBlendFactor());
	EXPECT_FALSE(pipeline.hasBlendDualSource());
	// Record 2 lies inside the count of 3. It now differs from records 0 and 1, and its factor and
	// dual-source functions show in the queries.
	pipeline.setBlend(2, Pipeline::BlendOpAdd, Pipeline::BlendFuncFactorColor, Pipeline::BlendFuncSrc1Alpha);
	EXPECT_TRUE(pipeline.isBlendIndependent());
	EXPECT_TRUE(pipeline.hasBlendFactor());
	EXPECT_TRUE(pipeline.hasBlendDualSource());
	EXPECT_FALSE(pipeline.hasSwizzleMode());
	// A swizzle with a negative X is enough to make hasSwizzleMode true.
	pipeline.setSwizzleMode(0, Pipeline::SwizzleModeNegativeX, Pipeline::SwizzleModePositiveY, Pipeline::SwizzleModePositiveZ, Pipeline::SwizzleModePositiveW);
	EXPECT_TRUE(pipeline.hasSwizzleMode());
}

TEST_F(VKPipelineGpuTest, LayoutsAndRenderPassesAreShared) {
	auto a = pipeline();
	a->setTextureMasks(0, 2, Shader::MaskFragment)->setSurfaceMask(0, Shader::MaskFragment);
	ASSERT_TRUE(a->create());
	// the surface follows the two textures in the image set
	EXPECT_EQ(a->getSurfaceOffset(), 2u);

	auto b = pipeline();
	b->setTextureMasks(0, 2, Shader::MaskFragment)->setSurfaceMask(0, Shader::MaskFragment);
	// b differs from a only in its blending, and the three objects checked below are reused.
	b->setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne);
	ASSERT_TRUE(b->create());
	EXPECT_EQ(a->getImageLayout(), b->getImageLayout());
	EXPECT_EQ(a->getPipelineLayout(), b->getPipelineLayout());
	EXPECT_EQ(a->getRenderPass(), b->getRenderPass());

	// another mask makes another image layout; another depth format only another render pass
	auto c = pipeline();
	// Adding the vertex stage to the texture masks is enough to make a new image layout.
	c->setTextureMasks(0, 2, Shader::MaskFragment | Shader::MaskVertex)->setSurfaceMask(0, Shader::MaskFragment);
	ASSERT_TRUE(c->create());
	EXPECT_NE(a->getImageLayout(), c->getImageLayout());
	auto d = pipeline();
	d->setTextureMasks(0, 2, Shader::MaskFragment)->setSurfaceMask(0, Shader::MaskFragment);
	d->setDepthFormat(FormatDf32);
	ASSERT_TRUE(d->create());
	EXPECT_EQ(a->getImageLayout(), d->getImageLayout());
	// A depth format changes the render pass but not the image layout.
	EXPECT_NE(a->getRenderPass(), d->getRenderPass());
}

TEST_F(VKPipelineGpuTest, FailuresAreReported) {
	auto rate = pipeline();
	// VKPipeline::create refuses input rate 2 and leaves the pipeline not created.
	rate->setAttributeRate(0, 2);
	{
		LogCapture log;
		EXPECT_FALSE(rate->create());
		EXPECT_TRUE(log.hasMessage("VKPipeline::create(): unsupported input rate 2\n")) << log.text;
		EXPECT_FALSE(rate->isCreated());
	}

	// a pipeline whose only shader is a fragment shader has no vertex stage
	std::unique_ptr<Pipeline> p(device->createPipeline(nullptr));
	p->setColorFormat(0, FormatRGBAu8n);
	ASSERT_TRUE(p->createShaderGLSL(Shader::Fragment, fragment_source));
	LogCapture log;
	EXPECT_FALSE(p->create());
	EXPECT_TRUE(log.hasMessage("VKPipeline::create(): vertex shader is null\n")) << log.text;

	// a failing shader keeps the one before
	auto q = pipeline();
	Shader *vertex = q->getShader(0);
	EXPECT_FALSE(q->createShaderGLSL(Shader::Vertex, "#version 450\nvoid main() { undefined(); }\n"));
	// The shader in slot 0 is still the one pipeline() compiled.
	EXPECT_EQ(q->getShader(0), vertex);
	Shader *stageless = device->createShader();
	// addShader refuses a shader made without a stage; the test still owns it, so it deletes it
	// itself.
	EXPECT_FALSE(q->addShader(stageless, true));
	delete stageless;
}
