// Render targets, graphics pipelines and the render encoder on the CPU driver: triangles drawn and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/Command.h"
#include "device/Pipeline.h"
#include "device/Target.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKCommand.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKPipeline.h"
#include "device/vulkan/VKTarget.h"
#include "device/vulkan/VKTexture.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// positions in clip space, one colour per vertex
const char *const vertex_source =
	"#version 450\n"
	"layout(location = 0) in vec2 in_position;\n"
	"layout(location = 1) in vec4 in_color;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() {\n"
	"	gl_Position = vec4(in_position, 0.0, 1.0);\n"
	"	out_color = in_color;\n"
	"}\n";

// Passes the interpolated colour straight through; each triangle here has one colour on all three
// vertices, so every covered pixel gets exactly that colour.
const char *const fragment_source =
	"#version 450\n"
	"layout(location = 0) in vec4 in_color;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = in_color; }\n";

// Matches the two attributes set up in pipeline(): position at offset 0, colour at offset 8, and a
// stride of sizeof(Vertex), which is 24 bytes.
struct Vertex {
	float x, y;
	float r, g, b, a;
};

class VKCommandGpuTest : public DeviceGpuTest {
protected:
	// Returns a pipeline whose shaders are compiled but which is not yet created, so the caller
	// must call create() before binding it. Both attributes read buffer 0, and compile failures
	// are recorded without stopping the test.
	std::unique_ptr<Pipeline> pipeline(const char *fragment, Format format) {
		std::unique_ptr<Pipeline> ret(device->createPipeline(nullptr));
		ret->addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, offsetof(Vertex, x), sizeof(Vertex));
		ret->addAttribute(Pipeline::AttributeColor, FormatRGBAf32, 0, offsetof(Vertex, r), sizeof(Vertex));
		ret->setColorFormat(0, format);
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Vertex, vertex_source));
		EXPECT_TRUE(ret->createShaderGLSL(Shader::Fragment, fragment));
		return ret;
	}
	// Sizes the image from the texture's own format and dimensions, then copies the texture back
	// into it. Failures are non-fatal, so the caller still gets an image.
	Image read(Texture *texture) {
		Image image;
		EXPECT_TRUE(image.create2D(texture->getFormat(), texture->getWidth(), texture->getHeight()));
		EXPECT_TRUE(device->getTexture(texture, image));
		return image;
	}
};

// Assumes 4 bytes per pixel with rows packed tightly; for example, (3, 2) in a 64-wide image
// starts at byte (2 * 64 + 3) * 4 = 524.
const uint8_t *pixel(const Image &image, uint32_t x, uint32_t y) {
	return image.getData() + ((size_t)y * image.getWidth() + x) * 4;
}

} // namespace

TEST_F(VKCommandGpuTest, TriangleFromEngineShadersReadsBack) {
	const uint32_t size = 64;
	// FlagTarget lets the texture be drawn into, and FlagSource lets read() copy it back.
	Texture *color = device->createTexture2D(FormatRGBAu8n, size, size, Texture::FlagTarget | Texture::FlagSource);
	ASSERT_NE(color, nullptr);
	auto p = pipeline(fragment_source, FormatRGBAu8n);
	ASSERT_TRUE(p->create());

	std::unique_ptr<Target> target(device->createTarget());
	// Clear fills the texture with the blue clear colour at begin(), and Store keeps the drawn
	// pixels after end() so the read-back sees them.
	target->setColorTexture(color, Target::OperationClear | Target::OperationStore);
	target->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
	EXPECT_EQ(target->getWidth(), size);
	ASSERT_TRUE(target->begin());
	EXPECT_TRUE(target->isEnabled());
	{
		std::unique_ptr<Command> command(device->createCommand(target.get()));
		command->setPipeline(p.get());
		// the left half of the texture in red, and a triangle over the top right quarter in green
		const Vertex vertices[] = {
			{ -1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f }, { 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f }, { -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f },
			{ 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f }, { -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f },
			{ 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f }, { 1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f }, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f },
		};
		command->setVertexData(0, vertices, sizeof(vertices));
		// The first six vertices are the two red triangles that cover the left half.
		command->drawArrays(6);
		// Draws three vertices starting at vertex 6, which is the green triangle.
		command->drawArrays(3, 6);
	}
	target->end();
	EXPECT_FALSE(target->isEnabled());

	Image image = read(color);
	for(uint32_t y = 0; y < size; y++) {
		for(uint32_t x = 0; x < size; x++) {
			// pixels on the diagonal edge belong to one side by the fill rule
			if(x == y + size / 2) continue;
			const uint8_t *p = pixel(image, x, y);
			// y runs down in Vulkan framebuffer coordinates: clip y -1 is row 0
			float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
			// u < 0.5 holds exactly for columns 0 to 31.
			bool red = u < 0.5f;
			// the green triangle (0.5, 0), (1, 0), (1, 0.5): right of the line v = u - 0.5
			bool green = !red && v < u - 0.5f;
			EXPECT_EQ(p[0], red ? 255 : 0) << x << " " << y;
			EXPECT_EQ(p[1], green ? 255 : 0) << x << " " << y;
			// Blue is the clear colour, so it shows only where neither draw covered the pixel.
			EXPECT_EQ(p[2], (red || green) ? 0 : 255) << x << " " << y;
			EXPECT_EQ(p[3], 255) << x << " " << y;
		}
	}
	delete color;
}
