// A window-less GPU context: opens the graphics platform, picks an adapter and records into its queue.
#pragma once

#include <cstdint>

#include "shader/PlatformBase.h"

namespace Velk {

class Offscreen : public PlatformBase {
public:
	// ~0u is the default adapter
	explicit Offscreen(uint32_t index) : adapter_index(index) { }
	virtual ~Offscreen() { }

	Platform getPlatform() const override = 0;

	virtual bool isCreated() const = 0;
	virtual bool create() = 0;
	// submits the recorded work and moves to the next frame
	virtual bool flush() = 0;
	// submits the recorded work and waits for the queue
	virtual bool finish() = 0;

	uint32_t getAdapterIndex() const { return adapter_index; }

protected:
	uint32_t adapter_index;
};

} // namespace Velk
