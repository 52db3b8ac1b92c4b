// A windowing layer for the presentation tests: an X11 window with a Vulkan swapchain behind the engine's Window and
// Surface. The X11 headers stay in XlibWindow.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "device/Window.h"
#include "device/vulkan/VK.h"

namespace Velk {
class VKContext;
class VKSurface;
}

namespace VelkTest {

class XlibWindow : public Velk::Window {
public:
	XlibWindow();
	~XlibWindow() override;
	XlibWindow(const XlibWindow&) = delete;
	XlibWindow &operator=(const XlibWindow&) = delete;

	// opens the display named by DISPLAY, maps a window and builds its swapchain on the context's queue; false with
	// the reason in error()
	bool create(Velk::VKContext *context, uint32_t width, uint32_t height);
	bool isCreated() const override;
	Velk::Surface *getSurface() const override;
	const char *error() const { return reason; }

	// takes the next swapchain image: the surface's framebuffer becomes its, and the context's next submission
	// waits for it
	bool acquire();
	// records a copy of the current image into host memory, read by readImage() once the work is done
	bool copyImage();
	// submits the context's work and presents the current image
	bool present();
	// the copied image as tightly packed BGRA rows
	bool readImage(std::vector<uint8_t> &pixels);
	// the window's pixels as the X server holds them, as BGRA rows
	bool grabWindow(std::vector<uint8_t> &pixels);

	uint32_t getWidth() const;
	uint32_t getHeight() const;

private:
	struct Impl;
	Impl *impl;
	const char *reason = "not created";
};

} // namespace VelkTest
