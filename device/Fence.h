// Orders work between the host and the GPU, or between two contexts: a fence, or a semaphore, maybe shared.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "shader/PlatformBase.h"

namespace Velk {

class Fence : public PlatformBase {
public:
	typedef uint32_t Flags;
	enum : uint32_t {
		None = 0,
		Semaphore = 1u << 0,		// a GPU-to-GPU semaphore instead of a fence
		Signaled = 1u << 1,			// the first wait passes without a signal
		Shared = 1u << 2,			// exported, so that another device or context can import it
		NumFlags = 3,
	};

	explicit Fence(uint32_t adapter_index) : adapter_index(adapter_index) { }
	~Fence() override { }
	Fence(const Fence&) = delete;
	Fence &operator=(const Fence&) = delete;

	Platform getPlatform() const override = 0;
	virtual void clear() { flags = None; }
	virtual bool isCreated() const = 0;
	virtual String getFlagsName() const { return getFlagsName(flags); }
	virtual String getDescription() const { return getFlagsName(); }
	virtual bool create(Flags flags) = 0;

	static String getFlagsName(Flags flags);

	uint32_t getAdapterIndex() const { return adapter_index; }
	Flags getFlags() const { return flags; }
	bool hasFlag(Flags flag) const { return (flags & flag) != 0; }

protected:
	// for the backend's create; the second form takes the flags of a fence to import
	bool init(Flags flags);
	bool init(const Fence *fence);

	uint32_t adapter_index;
	Flags flags = None;
};

} // namespace Velk
