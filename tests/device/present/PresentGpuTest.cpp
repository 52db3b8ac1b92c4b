// Rendering into an X11 window through its swapchain: the surface target's pass, the flipped y axis, and the pixels
// of the presented image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "device/Command.h"
#include "device/Pipeline.h"
#include "device/Target.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKTarget.h"
#include "support/GpuSupport.h"
#include "XlibWindow.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::XlibWindow;

namespace {

const char *const vertex_source =
	"#version 450\n"
	"layout(location = 0) in vec2 in_position;\n"
	"void main() { gl_Position = vec4(in_position, 0.0, 1.0); }\n";

const char *const fragment_source =
	"#version 450\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = vec4(0.0, 1.0, 0.0, 1.0); }\n";

class PresentGpuTest : public OffscreenGpuTest {
protected:
	// a green quad over the whole viewport, the viewport being the half of the target where y is below half the height
	static void draw(Device &device, Target *target, Pipeline *pipeline) {
		target->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
		ASSERT_TRUE(target->begin());
		{
			std::unique_ptr<Command> command(device.createCommand(target));
			command->setPipeline(pipeline);
			Viewport viewport;
			viewport.width = (float)target->getWidth();
			viewport.height = (float)(target->getHeight() / 2);
			command->setViewport(0, viewport);
			const float quad[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f };
			command->setVertexData(0, quad, sizeof(quad));
			command->drawArrays(6);
		}
		target->end();
	}
	// the rows of the pixels (BGRA) that are green, all others being the clear blue
	static std::vector<bool> green_rows(const std::vector<uint8_t> &pixels, uint32_t width, uint32_t height) {
		std::vector<bool> rows(height);
		for(uint32_t y = 0; y < height; y++) {
			uint32_t green = 0, blue = 0;
			for(uint32_t x = 0; x < width; x++) {
				const uint8_t *p = &pixels[((size_t)y * width + x) * 4];
				if(p[0] == 0 && p[1] == 255 && p[2] == 0) green++;
				if(p[0] == 255 && p[1] == 0 && p[2] == 0) blue++;
			}
			EXPECT_TRUE(green == width || blue == width) << "row " << y;
			rows[y] = (green == width);
		}
		return rows;
	}
};

} // namespace

TEST_F(PresentGpuTest, SurfaceTargetDrawsFlippedIntoThePresentedImage) {
	XlibWindow window;
	ASSERT_TRUE(window.create(offscreen->getContext(), 64, 48)) << window.error();
	const uint32_t width = window.getWidth(), height = window.getHeight();
	ASSERT_EQ(height % 2, 0u);
	VKDevice device(&window, nullptr);
	ASSERT_EQ(device.getContext(), offscreen->getContext());

	std::unique_ptr<Pipeline> pipeline(device.createPipeline(nullptr));
	pipeline->addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, 0, sizeof(float) * 2);
	pipeline->setColorFormat(0, FormatBGRAu8n);
	ASSERT_TRUE(pipeline->createShaderGLSL(Shader::Vertex, vertex_source));
	ASSERT_TRUE(pipeline->createShaderGLSL(Shader::Fragment, fragment_source));
	ASSERT_TRUE(pipeline->create());

	// a texture target of the same size takes the viewport's y as its rows: the upper rows are green
	std::unique_ptr<Texture> texture(device.createTexture2D(FormatBGRAu8n, width, height, Texture::FlagTarget | Texture::FlagSource));
	ASSERT_NE(texture, nullptr);
	std::unique_ptr<Target> texture_target(device.createTarget({ texture.get() }, Target::OperationClear | Target::OperationStore));
	draw(device, texture_target.get(), pipeline.get());
	Image image(Image::Type2D, FormatBGRAu8n, Size(width, height, 1));
	ASSERT_TRUE(device.getTexture(texture.get(), image));
	std::vector<uint8_t> pixels(image.getData(), image.getData() + image.getDataSize());
	std::vector<bool> rows = green_rows(pixels, width, height);
	for(uint32_t y = 0; y < height; y++) EXPECT_EQ(rows[y], y < height / 2) << "texture row " << y;

	// the surface target turns the same viewport over: the lower rows of the window are green
	ASSERT_TRUE(window.acquire());
	std::unique_ptr<Target> target(device.createTarget(&window));
	ASSERT_NE(target, nullptr);
	EXPECT_TRUE(target->isFlipped());
	EXPECT_EQ(target->getWidth(), width);
	EXPECT_EQ(target->getColorFormat(0), FormatBGRAu8n);
	draw(device, target.get(), pipeline.get());
	EXPECT_EQ(static_cast<VKTarget*>(target.get())->getRenderHeight(), height);
	ASSERT_TRUE(window.copyImage());
	ASSERT_TRUE(window.present());
	ASSERT_TRUE(device.finish());
	std::vector<uint8_t> presented;
	ASSERT_TRUE(window.readImage(presented));
	rows = green_rows(presented, width, height);
	for(uint32_t y = 0; y < height; y++) EXPECT_EQ(rows[y], y >= height / 2) << "swapchain row " << y;

	// the X server shows what was presented once the presentation engine is through with it
	std::vector<uint8_t> shown;
	for(uint32_t i = 0; i < 200; i++) {
		ASSERT_TRUE(window.grabWindow(shown));
		if(shown == presented) break;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	EXPECT_TRUE(shown == presented) << "the window does not show the presented image";
}
