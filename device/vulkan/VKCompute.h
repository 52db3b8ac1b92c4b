// The Vulkan compute encoder: notes bindings, batches layout and access changes, and records them at each dispatch.
#pragma once

#include "device/Compute.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKEncoder.h"

namespace Velk {

class VKAdapter;
class VKBuffer;
class VKContext;
class VKKernel;
class VKTexture;

// Implements the Compute interface on a VKEncoder. The using declarations keep the base class's
// other overloads of these names visible, since the overrides declared below would otherwise hide
// them.
class VKCompute : public VKEncoder<Compute> {
public:
	explicit VKCompute(VKContext *context);
	~VKCompute() override;

	using Compute::dispatch;
	using Compute::setBuffer;
	using Compute::copyBuffer;
	using Compute::clearBuffer;
	using Compute::setTexture;
	using Compute::copyTexture;
	using Compute::clearTexture;
	using Compute::barrier;

	void setKernel(Kernel *kernel) override;
	Kernel *getKernel() const override;

	// Height and depth default to 1, so a one-dimensional dispatch passes only a width.
	void dispatch(uint32_t width, uint32_t height = 1, uint32_t depth = 1) override;
	void dispatchIndirect() override;

	bool setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) override;
	bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) override;
	bool clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) override;
	bool setTexture(Texture *texture, const Origin &origin, const Slice &slice, const Image &image, const Slice &image_slice) const override;
	bool copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const override;
	bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const override;

	// Barriers are queued rather than recorded at once. Each array overload skips null entries and
	// any entry equal to the one before it.
	void barrier(Texture **textures, uint32_t count) override;
	void barrier(Buffer **buffers, uint32_t count) override;
	void barrier(Texture *texture) override;
	void barrier(Buffer *buffer) override;

	void beginConditional(Buffer *buffer, uint64_t offset) override;
	void endConditional() override;

	bool beginQuery(Query *query) override;
	void endQuery(Query *query) override;

private:
	uint32_t get_group_count(uint32_t size, uint32_t group) const;

	// Descriptor sets are allocated from context, while adapter's device and entry points write,
	// bind and record them.
	VKContext *context = nullptr;
	VKAdapter *adapter = nullptr;
	// The current kernel. Descriptor updates are skipped while it is null or not yet created, and
	// the pending flags are kept until it is.
	VKKernel *kernel = nullptr;
};

} // namespace Velk
