// The Vulkan device: the factory of every Vulkan object over one context, forwarding transfers and submission to it.
#pragma once

#include "device/Device.h"

namespace Velk {

class Surface;
class VKContext;
class Window;

// Each device forwards to its one context, and the constructors decide ownership. The (index,
// frames) constructor and create_queue_device own their context; the surface and window
// constructors borrow theirs.
class VKDevice : public Device {
public:
	// a borrowed context unless owner is set
	VKDevice(VKContext *context, bool owner);
	// a device that renders with the given context, or the surface's when none is given; never the owner
	VKDevice(Surface *surface, VKContext *context);
	VKDevice(Window *window, VKContext *context);
	// a device of its own on the adapter's graphics queue; null context when it can't be made
	VKDevice(uint32_t index, uint32_t frames);
	~VKDevice() override;

	// VKDevice::execute compares a device's platform with Vulkan before casting it to VKDevice.
	Platform getPlatform() const override { return Vulkan; }

	// This is null when construction failed, and most operations then return false or null.
	VKContext *getContext() const { return context; }
	// Tells whether the destructor deletes the context.
	bool isOwner() const { return owner; }

	// the conveniences of Device stay reachable through a VKDevice
	using Device::createBuffer;
	using Device::createTexture;
	using Device::createQuery;
	using Device::createFence;
	using Device::createSampler;
	using Device::createShader;
	using Device::setBuffer;
	using Device::getBuffer;
	using Device::mapBuffer;
	using Device::copyBuffer;
	using Device::clearBuffer;
	using Device::bindBuffer;
	using Device::flushBuffers;
	using Device::setTexture;
	using Device::getTexture;
	using Device::copyTexture;
	using Device::clearTexture;
	using Device::bindTexture;
	using Device::createMipmaps;
	using Device::flushTexture;
	using Device::flushTextures;
	using Device::copyQueries;
	using Device::createTarget;

	String getName() const override;
	String getVendor() const override;
	String getVersion() const override;
	// The reference points into a static per-adapter cache, so every device on the same adapter
	// shares it.
	const Features &getFeatures() const override;
	bool hasQuery(QueryType type) const override;
	bool hasShader(Shader::Type type) const override;		// VKDeviceCompute.cpp
	bool hasTarget(Format format) const override;
	bool hasTexture(Format format) const override;
	bool hasSurface(Format format) const override;

	// Returns null and logs an error when the new device gets no context.
	Device *createDevice(uint32_t index, uint32_t frames) const override;
	// The command device records secondary command buffers on the graphics queue. The compute and
	// copy devices use primary buffers on the adapter's compute and transfer queues.
	Device *createCommandDevice(uint32_t frames) const override;
	Device *createComputeDevice(uint32_t frames) const override;
	// Returns null when the adapter has no transfer queue.
	Device *createCopyDevice(uint32_t frames) const override;

	Query *createQuery() const override;
	Fence *createFence() const override;
	Fence *createFence(Fence *fence) const override;
	Buffer *createBuffer() const override;
	Buffer *createBuffer(Buffer *buffer) const override;
	// Needs a context, unlike createBuffer() and createBuffer(other).
	Buffer *createBuffer(Buffer::Flags flags, const void *data, uint64_t size, Format format = FormatUnknown) const override;
	Sampler *createSampler(const Sampler *sampler) const override;
	Texture *createTexture() const override;
	Texture *createTexture(Texture *texture) const override;
	Texture *createTexture(const Image &image, Texture::Flags flags = Texture::FlagNone) const override;
	Shader *createShader() const override;							// VKDeviceCompute.cpp
	Kernel *createKernel(const Kernel *kernel = nullptr) const override;	// VKDeviceCompute.cpp
	void releaseKernel(Kernel *kernel) const override;				// VKDeviceCompute.cpp
	Pipeline *createPipeline(const Pipeline *pipeline) const override;
	void releasePipeline(Pipeline *pipeline) const override;
	Target *createTarget() const override;
	Target *createTarget(Surface *surface) const override;
	Compute *createCompute() const override;						// VKDeviceCompute.cpp
	Command *createCommand() const override;
	Command *createCommand(Target *target) const override;

	bool setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) const override;
	bool getBuffer(Buffer *buffer, uint64_t offset, void *dest, uint64_t size) const override;
	void *mapBuffer(Buffer *buffer, uint64_t offset, uint64_t size) const override;
	bool unmapBuffer(Buffer *buffer) const override;
	bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) const override;
	bool clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) const override;
	bool bindBuffer(Buffer *buffer, const uint64_t *offsets, const uint64_t *sizes, uint32_t count, bool bind, Fence *fence) const override;
	bool flushBuffer(Buffer *buffer, Buffer::Flags flags) const override;
	// Records one batched barrier for all the buffers; more than MaxBarriers buffers fails the
	// call.
	bool flushBuffers(Buffer **buffers, uint32_t count, Buffer::Flags flags) const override;
	void releaseBuffer(Buffer *buffer) const override;

	bool setTexture(Texture *texture, const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const override;
	bool getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) const override;
	bool copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const override;
	bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const override;
	bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool bind, Fence *fence) const override;
	bool createMipmaps(Texture *texture, const Slice &slice) const override;
	bool flushTexture(Texture *texture, const Slice &slice, Texture::Flags flags) const override;
	// Uses the same batching, with every texture going to one layout.
	bool flushTextures(Texture **textures, uint32_t count, Texture::Flags flags) const override;
	void releaseTexture(Texture *texture) const override;

	bool beginQuery(Query *query) const override;
	void endQuery(Query *query) const override;
	bool copyQuery(Query *query, Buffer *buffer, uint64_t offset) const override;
	bool copyQueries(Query **queries, uint32_t count, Buffer *buffer, uint64_t offset, uint64_t stride) const override;
	bool waitFence(Fence *fence) const override;
	// flip calls this first when it is given a fence.
	bool signalFence(Fence *fence) const override;

	bool execute(Device *device) const override;
	bool flip(Fence *fence = nullptr) const override;
	bool flush() const override;
	bool finish() const override;
	// Always reports success for this device.
	bool check() const override { return true; }

	// the driver version as text, the shortest form that keeps every non-zero part
	static String get_version(uint32_t version);

private:
	// This is the length of the stack barrier arrays in flushBuffers and flushTextures; larger
	// counts make them return false.
	enum : uint32_t { MaxBarriers = 1024 };

	// filled marks an entry whose features have been read from its adapter; entries start
	// unfilled.
	struct AdapterFeatures {
		Features features;
		bool filled = false;
	};
	// Indexed by adapter index; getFeatures returns an empty table for index 8 and above.
	static AdapterFeatures adapter_features[8];

	// Null when the device could not make or find a context.
	VKContext *context = nullptr;
	// Only the (index, frames) constructor and create_queue_device set this, and the destructor
	// deletes the context only when it is set.
	bool owner = false;
};

} // namespace Velk
