// The Vulkan offscreen context: holds a reference on the loader and owns a three-frame context on the graphics queue.
#pragma once

#include "device/Offscreen.h"

namespace Velk {

class VKAdapter;
class VKContext;

class VKOffscreen : public Offscreen {
public:
	explicit VKOffscreen(uint32_t index = ~0u);
	virtual ~VKOffscreen();
	VKOffscreen(const VKOffscreen&) = delete;
	VKOffscreen &operator=(const VKOffscreen&) = delete;

	Platform getPlatform() const override { return Vulkan; }

	bool isCreated() const override;
	bool create() override;
	bool flush() override;
	bool finish() override;

	VKAdapter *getAdapter() const;
	// stays owned by the offscreen; a device made over it must be destroyed first
	VKContext *getContext() const;

private:
	class VKOffscreenImpl;
	VKOffscreenImpl *impl;
};

} // namespace Velk
