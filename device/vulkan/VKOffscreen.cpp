/*
 * Implements VKOffscreen through a private VKOffscreenImpl, which holds a Vulkan loader reference
 * for the object's whole life and owns the VKContext that create() builds on the adapter's
 * graphics queue. flush() and finish() pass straight through to that context and fail while it
 * doesn't exist.
 */
#include "device/vulkan/VKOffscreen.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

class VKOffscreen::VKOffscreenImpl {
public:
	explicit VKOffscreenImpl(VKOffscreen *owner) : offscreen(owner) {
		if(VK::retain() && !VK::open()) Log::print(Log::Error, "VKOffscreen::VKOffscreen(): can't open Vulkan\n");
	}
	// The context is deleted before the loader reference is dropped and the loader possibly
	// closed.
	~VKOffscreenImpl() {
		release_context();
		if(VK::release()) VK::close();
	}

	bool create_context() {
		uint32_t index = offscreen->getAdapterIndex();
		adapter = VK::getAdapter(index);
		if(adapter == nullptr) {
			// Index ~0u asks for the default adapter, so the message names it instead of a number.
			if(index < ~0u) Log::printf(Log::Error, "VKOffscreen::create_context(): can't get %u adapter\n", index);
			else Log::print(Log::Error, "VKOffscreen::create_context(): can't get default adapter\n");
			return false;
		}
		context = new VKContext(adapter, adapter->graphics_family, adapter->graphics_index);
		// The context is asked for primary command buffers with a count of 3; on failure the
		// half-made context is deleted again.
		if(!context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 3)) {
			Log::print(Log::Error, "VKOffscreen::create_context(): can't create command context\n");
			release_context();
			return false;
		}
		return true;
	}

	void release_context() {
		delete context;
		context = nullptr;
		// adapter is cleared together with the context, so getAdapter() and isCreated() agree.
		adapter = nullptr;
	}

	VKOffscreen *offscreen;
	VKAdapter *adapter = nullptr;
	VKContext *context = nullptr;
};

VKOffscreen::VKOffscreen(uint32_t index) : Offscreen(index), impl(new VKOffscreenImpl(this)) {
}

VKOffscreen::~VKOffscreen() {
	delete impl;
}

bool VKOffscreen::isCreated() const {
	return impl->context != nullptr;
}

bool VKOffscreen::create() {
	if(!VK::isOpened()) {
		Log::print(Log::Error, "VKOffscreen::create(): Vulkan is not opened\n");
		return false;
	}
	// Calling create() again keeps the existing context.
	if(isCreated()) return true;
	if(!impl->create_context()) {
		Log::print(Log::Error, "VKOffscreen::create(): can't create context\n");
		return false;
	}
	return true;
}

bool VKOffscreen::flush() {
	if(!isCreated()) return false;
	if(!impl->context->flip(true, true)) {
		Log::print(Log::Error, "VKOffscreen::flush(): can't flush context\n");
		return false;
	}
	return true;
}

bool VKOffscreen::finish() {
	if(!isCreated()) return false;
	if(!impl->context->finish(true, true)) {
		Log::print(Log::Error, "VKOffscreen::finish(): can't finish context\n");
		return false;
	}
	return true;
}

VKAdapter *VKOffscreen::getAdapter() const {
	return impl->adapter;
}

VKContext *VKOffscreen::getContext() const {
	return impl->context;
}

} // namespace Velk
