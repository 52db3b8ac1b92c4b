// Render targets on textures: colour counts, sizes, shared render passes, layer views, depth-only passes and resolves.
#include <gtest/gtest.h>

#include <memory>

#include "device/Target.h"
#include "device/Window.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKSurface.h"
#include "device/vulkan/VKTarget.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// Fixture on DeviceGpuTest, which supplies the `device` and `offscreen` members that every test
// here uses.
class VKTargetGpuTest : public DeviceGpuTest {
protected:
	// Casts the generic Target from createTarget() down to VKTarget so the tests can reach
	// Vulkan-only accessors such as get_render_pass() and getFramebuffer(); the caller owns the
	// result, and each test wraps it in a unique_ptr.
	VKTarget *target() { return static_cast<VKTarget*>(device->createTarget()); }
};

} // namespace

// Checks three things: the colour count stops at the first empty slot, the target size is the
// smallest of the counted attachments at their chosen level, and targets whose formats and
// operations match get the same render pass.
TEST_F(VKTargetGpuTest, ColorCountSizesAndSharedPasses) {
	// Mipmaps are needed so the first target can attach level 1 of this 256x128 texture, which is
	// 128x64.
	Texture *a = device->createTexture2D(FormatRGBAu8n, 256, 128, Texture::FlagTarget | Texture::FlagMipmaps);
	Texture *b = device->createTexture2D(FormatRGBAu8n, 64, 64, Texture::FlagTarget);
	Texture *depth = device->createTexture2D(FormatDf32, 100, 100, Texture::FlagTarget);
	ASSERT_TRUE(a && b && depth);
	std::unique_ptr<VKTarget> first(target()), second(target());
	// slot 1 unused: slot 2 does not count
	first->setColorTexture(0, a, Target::OperationClear | Target::OperationStore, Slice(0, 1, 0, 1, 1, 1));
	first->setColorTexture(2, b, Target::OperationClear | Target::OperationStore);
	EXPECT_EQ(first->getNumColors(), 1u);
	first->setDepthTexture(depth, Target::OperationClear | Target::OperationStore);
	// 256 wide at level 1 is 128; the depth texture is 100
	EXPECT_EQ(first->getWidth(), 100u);
	// The width of 100 rather than 64 also shows that the uncounted 64x64 texture in slot 2 plays
	// no part in the size; the height is min(64 from level 1, 100 from depth) = 64.
	EXPECT_EQ(first->getHeight(), 64u);
	// A target counts only the one level it attaches, not the texture's whole chain.
	EXPECT_EQ(first->getMipmaps(), 1u);
	EXPECT_EQ(first->getColorFormat(0), FormatRGBAu8n);
	// Slot 1 holds no texture, so its format reads as unknown.
	EXPECT_EQ(first->getColorFormat(1), FormatUnknown);
	EXPECT_EQ(first->getDepthFormat(), FormatDf32);
	EXPECT_EQ(first->getMultisample(), 1u);

	second->setColorTexture(0, b, Target::OperationClear | Target::OperationStore);
	second->setDepthTexture(depth, Target::OperationClear | Target::OperationStore);
	// Both targets have an RGBAu8n colour and a Df32 depth with clear and store operations, and
	// the test expects one shared VkRenderPass even though the textures, sizes and levels differ.
	EXPECT_EQ(first->get_render_pass(), second->get_render_pass());
	// resolve textures are not part of the pass
	second->setColorResolve(0, a);
	EXPECT_EQ(first->get_render_pass(), second->get_render_pass());
	second->setColorTexture(0, b, Target::OperationLoad | Target::OperationStore);
	// Only the colour load operation changed from clear to load, and that alone gives a different
	// pass.
	EXPECT_NE(first->get_render_pass(), second->get_render_pass());

	// The render size is taken at begin and matches getWidth() and getHeight() from above.
	ASSERT_TRUE(first->begin());
	EXPECT_EQ(first->getRenderWidth(), 100u);
	EXPECT_EQ(first->getRenderHeight(), 64u);
	// The handle is kept so that later calls can be checked for whether they keep or drop this
	// framebuffer.
	VkFramebuffer framebuffer = first->getFramebuffer();
	first->end();
	// the same attachment keeps the framebuffer; another one drops it
	first->setColorTexture(0, a, Target::OperationClear | Target::OperationStore, Slice(0, 1, 0, 1, 1, 1));
	// Setting the identical texture, operations and slice again does not rebuild the framebuffer,
	// and neither does a new clear colour on the next line.
	EXPECT_EQ(first->getFramebuffer(), framebuffer);
	first->setClearColor(1, 0, 0, 1);
	EXPECT_EQ(first->getFramebuffer(), framebuffer);
	first->setDepthTexture(nullptr, Target::OperationNone);
	// With the depth attachment removed, the framebuffer handle is null until the next begin()
	// builds one for the colour-only target.
	EXPECT_EQ(first->getFramebuffer(), (VkFramebuffer)VK_NULL_HANDLE);
	ASSERT_TRUE(first->begin());
	first->end();
	// The targets are reset before the textures they attach are deleted.
	ASSERT_TRUE(device->finish());
	first.reset();
	second.reset();
	delete a;
	delete b;
	delete depth;
}

TEST_F(VKTargetGpuTest, LayersAndDepthOnlyPasses) {
	// each layer of an array texture cleared to its own colour through a view of its own
	Texture *layers = device->createTexture2D(FormatRGBAu8n, 8, 8, 3, Texture::FlagTarget | Texture::FlagSource);
	ASSERT_NE(layers, nullptr);
	std::unique_ptr<VKTarget> t(target());
	for(uint32_t layer = 0; layer < 3; layer++) {
		// Slice arguments are face, face count, layer, layer count, level and level count, so only
		// the one layer at level 0 is attached on each pass.
		t->setColorTexture(layers, Target::OperationClear | Target::OperationStore, Slice(0, 1, layer, 1, 0, 1));
		// Layer 0 is cleared to red, layer 1 to green and layer 2 to blue, with alpha 1 on all
		// three.
		t->setClearColor(layer == 0 ? 1.0f : 0.0f, layer == 1 ? 1.0f : 0.0f, layer == 2 ? 1.0f : 0.0f, 1.0f);
		ASSERT_TRUE(t->begin());
		t->end();
	}
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 8, 8, 3, false));
	ASSERT_TRUE(device->getTexture(layers, image));
	for(uint32_t layer = 0; layer < 3; layer++) {
		// 4 * (3 * 8 + 5) = byte 116, the texel at x = 5, y = 3 in rows of 8 four-byte texels.
		const uint8_t *p = image.getData(Slice(0, 1, layer, 1, 0, 1)) + 4 * (3 * 8 + 5);
		EXPECT_EQ(p[0], layer == 0 ? 255 : 0) << layer;
		EXPECT_EQ(p[1], layer == 1 ? 255 : 0) << layer;
		EXPECT_EQ(p[2], layer == 2 ? 255 : 0) << layer;
	}

	// a depth-only pass clears the depth texture alone; a depth resolve is refused at every end
	Texture *depth = device->createTexture2D(FormatDf32, 16, 16, Texture::FlagTarget | Texture::FlagSource);
	Texture *resolve = device->createTexture2D(FormatDf32, 16, 16, Texture::FlagTarget);
	ASSERT_TRUE(depth && resolve);
	std::unique_ptr<VKTarget> d(target());
	// The Resolve operation together with a resolve texture is what sends end() into the refused
	// depth resolve.
	d->setDepthTexture(depth, Target::OperationClear | Target::OperationStore | Target::OperationResolve);
	d->setDepthResolve(resolve);
	// Depth 0.25 and stencil 3; the stencil value is read back on the next line.
	d->setClearDepth(0.25f, 3);
	EXPECT_EQ(d->getClearStencil(), 3u);
	ASSERT_TRUE(d->begin());
	// The capture starts after begin(), so the message checked below comes from end().
	LogCapture log;
	d->end();
	EXPECT_TRUE(log.hasMessage("VKTarget::end(): depth texture resolve is not supported\n")) << log.text;
	// After the refused resolve, isEnabled() reads false.
	EXPECT_FALSE(d->isEnabled());
	Image depths;
	ASSERT_TRUE(depths.create2D(FormatDf32, 16, 16));
	ASSERT_TRUE(device->getTexture(depth, depths));
	// Index 16 * 7 + 9 = 121 is the texel at x = 9, y = 7. It holds the clear depth, so the clear
	// and store still happened even though the resolve was refused.
	EXPECT_EQ(((const float*)depths.getData())[16 * 7 + 9], 0.25f);
	ASSERT_TRUE(device->finish());
	t.reset();
	d.reset();
	delete layers;
	delete depth;
	delete resolve;
}

TEST_F(VKTargetGpuTest, MultisampleColorResolves) {
	// the resolve copies out of the multisampled texture, which so needs the Source flag
	Texture *samples = device->createTexture2D(FormatRGBAu8n, 16, 16, Texture::FlagTarget | Texture::FlagSource | Texture::Flag4x);
	Texture *resolved = device->createTexture2D(FormatRGBAu8n, 16, 16, Texture::FlagTarget | Texture::FlagSource);
	ASSERT_TRUE(samples && resolved);
	std::unique_ptr<VKTarget> t(target());
	// No Store operation is set; the test reads only the resolved texture, not the multisampled
	// one.
	t->setColorTexture(samples, Target::OperationClear | Target::OperationResolve);
	t->setColorResolve(resolved);
	t->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
	EXPECT_EQ(t->getMultisample(), 4u);
	EXPECT_TRUE(t->hasMultisample());
	ASSERT_TRUE(t->begin());
	t->end();
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 16, 16));
	ASSERT_TRUE(device->getTexture(resolved, image));
	// Byte 4 * (16 * 5 + 11) = 364, the texel at x = 11, y = 5. The red, green and alpha channels
	// are checked against the green clear colour.
	const uint8_t *p = image.getData() + 4 * (16 * 5 + 11);
	EXPECT_EQ(p[0], 0);
	EXPECT_EQ(p[1], 255);
	EXPECT_EQ(p[3], 255);
	ASSERT_TRUE(device->finish());
	t.reset();
	delete samples;
	delete resolved;
}

namespace {

// a surface and window of a windowing layer, with nothing to present
class BareSurface : public VKSurface {
public:
	// Fills the VKSurface fields directly, with no swapchain behind them: 4 samples, a BGRA colour
	// format and a Df32 depth format, which the target test below expects to see reported.
	BareSurface(VKContext *c, uint32_t w, uint32_t h) {
		context = c;
		adapter_index = c->getAdapter()->index;
		width = w;
		height = h;
		samples = 4;
		color_format = FormatBGRAu8n;
		depth_format = FormatDf32;
	}
};

// isCreated() is true only when a surface is given, which lets one instance stand for a window
// that is not created.
class BareWindow : public Window {
public:
	explicit BareWindow(Surface *surface) : surface(surface) { }
	bool isCreated() const override { return surface != nullptr; }
	Surface *getSurface() const override { return surface; }
	// The window does not own the surface; the test keeps the surface on the stack.
	Surface *surface;
};

} // namespace

TEST_F(VKTargetGpuTest, SurfaceTargetsTakeTheSurfacesDescription) {
	// The surface uses the offscreen context, so the target and the devices below can be compared
	// against that context.
	BareSurface surface(offscreen->getContext(), 320, 200);
	BareWindow window(&surface), closed(nullptr);
	LogCapture log;
	// A window without a surface is refused with a log message before any target is built.
	EXPECT_EQ(device->createTarget(&closed), nullptr);
	EXPECT_TRUE(log.hasMessage("Device::createTarget(): window is not created\n")) << log.text;

	std::unique_ptr<Target> target(device->createTarget(&window));
	ASSERT_NE(target, nullptr);
	VKTarget *vk_target = static_cast<VKTarget*>(target.get());
	EXPECT_EQ(target->getSurface(), &surface);
	EXPECT_EQ(vk_target->getContext(), offscreen->getContext());
	// Surface targets report themselves as flipped.
	EXPECT_TRUE(target->isFlipped());
	EXPECT_EQ(target->getNumColors(), 1u);
	// Without any attachment calls, a surface target clears and stores both its colour and its
	// depth.
	EXPECT_EQ(target->getColorOperation(0), Target::OperationClear | Target::OperationStore);
	EXPECT_EQ(target->getDepthOperation(), Target::OperationClear | Target::OperationStore);
	EXPECT_EQ(target->getWidth(), 320u);
	EXPECT_EQ(target->getHeight(), 200u);
	EXPECT_EQ(target->getDepth(), 1u);
	EXPECT_EQ(target->getLayers(), 1u);
	// Index 5 lies past getNumColors() of 1, yet a surface target still answers with the surface's
	// colour format, unlike the texture target above, which gave FormatUnknown for an unset slot.
	EXPECT_EQ(target->getColorFormat(5), FormatBGRAu8n);
	EXPECT_EQ(target->getDepthFormat(), FormatDf32);
	EXPECT_EQ(target->getMultisample(), 4u);
	EXPECT_TRUE(target->hasMultisample());
	// a surface without a current image has no framebuffer to begin on
	log.clear();
	// BareSurface never acquires an image, so begin() fails and logs a message.
	EXPECT_FALSE(target->begin());
	EXPECT_TRUE(log.hasMessage("VKTarget::begin(): surface has no framebuffer\n")) << log.text;

	// devices on a surface or window render with its context unless given one, and never own it
	VKDevice on_surface(&surface, nullptr), on_window(&window, nullptr);
	EXPECT_EQ(on_surface.getContext(), offscreen->getContext());
	EXPECT_EQ(on_window.getContext(), offscreen->getContext());
	// A device built on a window's surface does not own the context it uses.
	EXPECT_FALSE(on_window.isOwner());
	EXPECT_EQ(on_window.getAdapterIndex(), surface.getAdapterIndex());
}
