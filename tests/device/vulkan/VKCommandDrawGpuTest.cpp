// Every kind of draw of the render encoder on the CPU driver, each painting cells of a grid that is read back; the
// barriers that buffers and textures need are recorded ahead of the target's render pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/Buffer.h"
#include "device/Command.h"
#include "device/Pipeline.h"
#include "device/Target.h"
#include "device/Texture.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// a quad moved by its instance's offset
const char *const vertex_source =
	"#version 450\n"
	"layout(location = 0) in vec2 in_position;\n"
	"layout(location = 1) in vec4 in_color;\n"
	"layout(location = 2) in vec2 in_offset;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() {\n"
	"	gl_Position = vec4(in_position + in_offset, 0.0, 1.0);\n"
	"	out_color = in_color;\n"
	"}\n";

const char *const color_source =
	"#version 450\n"
	"layout(location = 0) in vec4 in_color;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = in_color; }\n";

// the texel under the fragment, of an 8 x 8 texture
const char *const texture_source =
	"#version 450\n"
	"#extension GL_EXT_samplerless_texture_functions : require\n"
	"layout(binding = 0, set = 0) uniform texture2D in_texture;\n"
	"layout(location = 0) in vec4 in_color;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = texelFetch(in_texture, ivec2(gl_FragCoord.xy) % 8, 0); }\n";

struct Vertex {
	float x, y;
	float r, g, b, a;
};

// A 32 x 32 target in a 4 x 4 grid of 8 x 8 cells; instance k moves a quad of cell 0 to cell k.
const uint32_t Size = 32;
const uint32_t Cell = 8;

struct Paint {
	uint8_t r, g, b;
};
const Paint Clear = { 0, 0, 0 };
const Paint Red = { 255, 0, 0 }, Green = { 0, 255, 0 }, Blue = { 0, 0, 255 }, Yellow = { 255, 255, 0 };
const Paint Magenta = { 255, 0, 255 }, Cyan = { 0, 255, 255 }, White = { 255, 255, 255 };

// the four corners (indexed draws) or six vertices (array draws) of cell 0's quad
void quad(std::vector<Vertex> &vertices, const Paint &c, bool list) {
	const float x0 = -1.0f, x1 = -0.5f, y0 = -1.0f, y1 = -0.5f;
	auto v = [&](float x, float y) { vertices.push_back({ x, y, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f }); };
	if(list) {
		v(x0, y0); v(x1, y0); v(x1, y1);
		v(x0, y0); v(x1, y1); v(x0, y1);
	} else {
		v(x0, y0); v(x1, y0); v(x1, y1); v(x0, y1);
	}
}

class VKCommandDrawGpuTest : public DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		if(HasFatalFailure()) return;
		color = device->createTexture2D(FormatRGBAu8n, Size, Size, Texture::FlagTarget | Texture::FlagSource);
		ASSERT_NE(color, nullptr);
		target.reset(device->createTarget());
		target->setColorTexture(color, Target::OperationClear | Target::OperationStore);
		target->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
		// instance k: the offset of cell k
		float offsets[2 * 16];
		for(uint32_t k = 0; k < 16; k++) {
			offsets[2 * k] = 0.5f * (float)(k % 4);
			offsets[2 * k + 1] = 0.5f * (float)(k / 4);
		}
		instances.reset(device->createBuffer(Buffer::FlagVertex, offsets, sizeof(offsets)));
		ASSERT_NE(instances, nullptr);
	}
	void TearDown() override {
		if(device != nullptr) device->finish();
		target.reset();
		instances.reset();
		delete color;
		DeviceGpuTest::TearDown();
	}

	std::unique_ptr<Pipeline> pipeline(const char *fragment, bool texture) {
		std::unique_ptr<Pipeline> ret(device->createPipeline(nullptr));
		ret->addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, offsetof(Vertex, x), sizeof(Vertex));
		ret->addAttribute(Pipeline::AttributeColor, FormatRGBAf32, 0, offsetof(Vertex, r), sizeof(Vertex));
		ret->addAttribute(Pipeline::AttributeCustom, FormatRGf32, 1, 0, 2 * sizeof(float), 1);
		ret->setColorFormat(0, FormatRGBAu8n);
		if(texture) ret->setTextureMask(0, Shader::MaskFragment);
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Vertex, vertex_source));
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Fragment, fragment));
		EXPECT_TRUE(ret->create());
		return ret;
	}

	// every pixel of each cell has its cell's colour
	void expectCells(const Paint (&cells)[16]) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, Size, Size));
		ASSERT_TRUE(device->getTexture(color, image));
		for(uint32_t y = 0; y < Size; y++) {
			for(uint32_t x = 0; x < Size; x++) {
				uint32_t k = (y / Cell) * 4 + x / Cell;
				const uint8_t *p = image.getData() + (y * Size + x) * 4;
				ASSERT_TRUE(p[0] == cells[k].r && p[1] == cells[k].g && p[2] == cells[k].b)
					<< "cell " << k << " at " << x << " " << y << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
			}
		}
	}

	Texture *color = nullptr;
	std::unique_ptr<Target> target;
	std::unique_ptr<Buffer> instances;
};

} // namespace

TEST_F(VKCommandDrawGpuTest, IndexedInstancedIndirectCountAndConditionalDraws) {
	VKAdapter *adapter = offscreen->getAdapter();
	ASSERT_TRUE(adapter->KHR_draw_indirect_count);
	ASSERT_TRUE(adapter->EXT_conditional_rendering);
	auto p = pipeline(color_source, false);

	// vertex, index, indirect and count data in device buffers: their uploads wait in barriers before the pass
	std::vector<Vertex> vertices;
	quad(vertices, Red, false);			// 0: indexed
	quad(vertices, Green, false);		// 4: indexed with a vertex offset
	quad(vertices, Blue, true);			// 8: array
	quad(vertices, Yellow, true);		// 14: array, indirect
	quad(vertices, Magenta, false);		// 20: indexed, indirect
	quad(vertices, Cyan, false);		// 24: indexed, indirect with a count
	quad(vertices, White, true);		// 28: array, conditional
	std::unique_ptr<Buffer> vertex_buffer(device->createBuffer(Buffer::FlagVertex, vertices.data(), vertices.size() * sizeof(Vertex)));
	// four indices that must be skipped, then the quad's two triangles
	const uint16_t indices[] = { 9, 9, 9, 9, 0, 1, 2, 0, 2, 3 };
	std::unique_ptr<Buffer> index_buffer(device->createBuffer(Buffer::FlagIndex, indices, sizeof(indices)));
	// array draws (count, instances, first vertex, first instance) at 0 and 32; indexed ones (count, instances,
	// first index, vertex offset, first instance) at 80
	const uint32_t commands[] = {
		6, 1, 14, 4, 6, 1, 14, 5,
		6, 1, 14, 8, 6, 1, 14, 9, 6, 1, 14, 10,
		6, 1, 4, 24, 12, 6, 1, 4, 24, 13,
	};
	std::unique_ptr<Buffer> indirect(device->createBuffer(Buffer::FlagIndirect, commands, sizeof(commands)));
	const uint32_t counts[] = { 2, 1 };
	std::unique_ptr<Buffer> count_buffer(device->createBuffer(Buffer::FlagIndirect, counts, sizeof(counts)));
	const uint32_t conditions[] = { 0, 1 };
	std::unique_ptr<Buffer> condition(device->createBuffer(Buffer::FlagConditional, conditions, sizeof(conditions)));
	ASSERT_TRUE(vertex_buffer && index_buffer && indirect && count_buffer && condition);

	ASSERT_TRUE(target->begin());
	{
		std::unique_ptr<Command> command(device->createCommand(target.get()));
		command->setPipeline(p.get());
		command->setVertexBuffers(0, { vertex_buffer.get(), instances.get() });
		// 8 bytes into the buffer: the first index is index 4
		command->setIndexBuffer(FormatRu16, index_buffer.get(), 8);
		command->drawElements(0, 6);
		command->drawElementsInstanced(0, 6, 4, 2, 1);
		command->drawArraysInstanced(6, 8, 1, 3);
		command->setIndirectBuffer(indirect.get());
		command->drawArraysIndirect(2, 16);
		// the indexed command of cell 6 as data of the frame; indirect first indices count from the buffer's start
		const uint32_t magenta[] = { 6, 1, 4, 20, 6 };
		command->setIndirectData(magenta, sizeof(magenta));
		command->drawElementsIndirect(1, 20);
		// a count of 2 of at most 3 array draws, and of 1 of at most 2 indexed ones
		command->setIndirectBuffer(indirect.get(), 32);
		command->drawArraysIndirect(count_buffer.get(), 0, 3, 16);
		command->setIndirectOffset(80);
		command->drawElementsIndirect(count_buffer.get(), 4, 2, 20);
		// a zero condition skips cell 14, a one draws cell 15
		command->beginConditional(condition.get(), 0);
		command->drawArraysInstanced(6, 28, 1, 14);
		command->endConditional();
		command->beginConditional(condition.get(), 4);
		command->drawArraysInstanced(6, 28, 1, 15);
		command->endConditional();
		// no mesh shading here: nothing is drawn, and nothing is said
		LogCapture log;
		command->drawMesh(1);
		command->drawMesh(1, 0);
		EXPECT_TRUE(log.messages.empty());
	}
	target->end();
	const Paint cells[16] = {
		Red, Green, Green, Blue,
		Yellow, Yellow, Magenta, Clear,
		Yellow, Yellow, Clear, Clear,
		Cyan, Clear, Clear, White,
	};
	expectCells(cells);
}

TEST_F(VKCommandDrawGpuTest, MeshShadersAreRefusedWithoutTheExtension) {
	ASSERT_FALSE(offscreen->getAdapter()->NV_mesh_shader);
	const char *const mesh_source =
		"#version 450\n"
		"#extension GL_NV_mesh_shader : require\n"
		"layout(local_size_x = 1) in;\n"
		"layout(triangles, max_vertices = 3, max_primitives = 1) out;\n"
		"void main() { gl_PrimitiveCountNV = 0u; }\n";
	LogCapture log;
	std::unique_ptr<Pipeline> p(device->createPipeline(nullptr));
	p->setColorFormat(0, FormatRGBAu8n);
	EXPECT_FALSE(p->createShaderGLSL(Shader::Mesh, mesh_source));
	EXPECT_TRUE(log.hasMessage("VKShader::compile(): unsupported Mesh shader type\n")) << log.text;
	// without a created mesh shader, nor a vertex shader, there is nothing to draw with
	EXPECT_FALSE(p->create());
	EXPECT_TRUE(log.hasMessage("VKPipeline::create(): vertex shader is null\n")) << log.text;
}

TEST_F(VKCommandDrawGpuTest, TextureLayoutsChangeBeforeTheRenderPassAndAreRefusedInsideIt) {
	// two textures cleared by transfers: sampling them needs a layout change each
	const uint8_t red[4] = { 255, 0, 0, 255 }, blue[4] = { 0, 0, 255, 255 };
	std::unique_ptr<Texture> first(device->createTexture2D(FormatRGBAu8n, Cell, Cell, Texture::FlagNone));
	std::unique_ptr<Texture> second(device->createTexture2D(FormatRGBAu8n, Cell, Cell, Texture::FlagNone));
	ASSERT_TRUE(first && second);
	ASSERT_TRUE(device->clearTexture(first.get(), red));
	ASSERT_TRUE(device->clearTexture(second.get(), blue));
	auto p = pipeline(texture_source, true);
	std::vector<Vertex> vertices;
	quad(vertices, White, true);

	ASSERT_TRUE(target->begin());
	{
		std::unique_ptr<Command> command(device->createCommand(target.get()));
		command->setPipeline(p.get());
		command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
		command->setVertexBuffer(1, instances.get());
		// asked for before the first draw: the change goes ahead of the pass
		command->setTexture(0, first.get());
		command->drawArraysInstanced(6, 0, 1, 0);
		// asked for inside the begun pass: refused, and the first texture stays bound
		LogCapture log;
		command->setTexture(0, second.get());
		EXPECT_TRUE(log.hasMessage("VKCommand::update(): can't change texture layout inside render pass\n")) << log.text;
		command->drawArraysInstanced(6, 0, 1, 5);
	}
	target->end();
	Paint cells[16] = {};
	cells[0] = Red;
	cells[5] = Red;
	expectCells(cells);

	// once the pass is over the second texture may be sampled in a new pass
	target->setColorTexture(color, Target::OperationLoad | Target::OperationStore);
	ASSERT_TRUE(target->begin());
	{
		std::unique_ptr<Command> command(device->createCommand(target.get()));
		command->setPipeline(p.get());
		command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
		command->setVertexBuffer(1, instances.get());
		command->setTexture(0, second.get());
		command->drawArraysInstanced(6, 0, 1, 10);
	}
	target->end();
	cells[10] = Blue;
	expectCells(cells);
}
