// The backend-independent face of one GPU queue: capabilities, object creation, transfers and submission.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/Array.h"
#include "core/String.h"
#include "device/Buffer.h"
#include "device/Fence.h"
#include "shader/PlatformBase.h"
#include "device/Query.h"
#include "device/Sampler.h"
#include "device/Target.h"
#include "device/Texture.h"
#include "image/Image.h"
#include "shader/Shader.h"

namespace Velk {

class Command;
class Compute;
class Kernel;
class Pipeline;
class Stream;
class Surface;
class Window;

// Most members are pure virtual slots that a backend subclass fills. A few create overloads are
// virtual with a default body that a backend may keep or replace. The conveniences at the end are
// non-virtual and cannot be overridden.
class Device : public PlatformBase {
public:
	// the enumerations of the query, fence and sampler classes
	typedef Query::Type QueryType;
	// These aliases let callers and backends name the fence, sampler and query enumerations in
	// Device terms, as the createFence, createSampler and hasQuery overloads do.
	typedef Fence::Flags FenceFlags;
	typedef Sampler::Filter SamplerFilter;
	typedef Sampler::WrapMode SamplerWrapMode;

	// What the adapter can do; one record per adapter that lives as long as the program.
	struct Features {
		// Every field starts false or 0, so a capability that a backend leaves unset reads as
		// absent. Callers get the record through getFeatures.
		bool baseFeatures = false;			// always true
		bool sparseBuffer = false;
		bool sparseTexture2D = false;
		bool sparseTexture2DArray = false;	// follows sparseTexture2D
		bool cubeArrayTexture = false;
		bool computeShader = false;			// always true
		bool drawParameters = false;
		bool drawIndirectCount = false;
		bool multiDrawIndirect = false;		// always true
		bool viewportLayerIndex = false;
		bool geometryPassthrough = false;
		bool stencilExport = false;
		bool dualSourceBlend = false;
		bool depthBoundsClamp = false;		// never set
		bool conservativeRaster = false;
		bool viewportSwizzle = false;
		bool conditionalRendering = false;
		bool subgroupVote = false;
		bool subgroupArithmetic = false;
		bool subgroupShuffle = false;
		uint32_t subgroupSize = 0;
		// The alignments and limits are values the adapter reports; 0 is the default left when no
		// value was filled in.
		uint32_t uniformAlignment = 0;
		uint32_t storageAlignment = 0;
		uint32_t maxMultisample = 0;
		uint32_t maxTexture2DSize = 0;
		uint32_t maxTexture3DSize = 0;
		uint32_t maxTextureLayers = 0;
		// Indexed 0, 1, 2 for x, y and z. Kernel stores its group size in 16 bits per axis, so
		// compare against these values before calling setGroupSize.
		uint32_t maxGroupSize[3] = {};
		uint32_t maxGroupCount[3] = {};
		uint32_t maxMeshTasks = 0;
		uint32_t maxViewports = 0;
		uint32_t maxClipDistances = 0;
		// These are 64-bit, unlike the other limits, matching the uint64_t sizes that the buffer
		// calls take.
		uint64_t maxUniformSize = 0;
		uint64_t maxStorageSize = 0;
	};

	// Explicit, so an integer never converts silently into a Device.
	explicit Device(uint32_t index) : adapter_index(index) { }
	virtual ~Device();

	// Copy and assignment are deleted, so a Device is held by pointer, as createDevice and the
	// other device factories return it.
	Device(const Device&) = delete;
	Device &operator=(const Device&) = delete;

	// Re-declared pure so Device stays abstract whatever PlatformBase supplies; each backend must
	// name its platform.
	Platform getPlatform() const override = 0;

	uint32_t getAdapterIndex() const { return adapter_index; }

	// capabilities
	virtual String getName() const = 0;
	virtual String getVendor() const = 0;
	virtual String getVersion() const = 0;
	virtual const Features &getFeatures() const = 0;
	// Check hasQuery, hasShader and the format tests before the matching create call; the create
	// functions report failure only as null.
	virtual bool hasQuery(QueryType type) const = 0;
	virtual bool hasShader(Shader::Type type) const = 0;
	virtual bool hasTarget(Format format) const = 0;
	virtual bool hasTexture(Format format) const = 0;
	virtual bool hasSurface(Format format) const = 0;

	// other devices
	virtual Device *createDevice(uint32_t index, uint32_t frames) const = 0;
	// These are variants of createDevice that take no adapter index; the kind of queue is given by
	// the name.
	virtual Device *createCommandDevice(uint32_t frames) const = 0;
	virtual Device *createComputeDevice(uint32_t frames) const = 0;
	virtual Device *createCopyDevice(uint32_t frames) const = 0;

	// objects; the caller owns what a create returns, null on failure
	virtual Query *createQuery() const = 0;
	// Virtual but not pure, so a backend can keep this typed form as it is or override it. The
	// same holds for the other non-pure create overloads in this block.
	virtual Query *createQuery(QueryType type) const;
	virtual Fence *createFence() const = 0;
	// Compare Fence::init(const Fence *), which accepts only a created fence carrying Shared and
	// keeps that fence's flags minus Shared.
	virtual Fence *createFence(Fence *fence) const = 0;
	virtual Fence *createFence(FenceFlags flags) const;
	virtual Buffer *createBuffer() const = 0;
	virtual Buffer *createBuffer(Buffer *buffer) const = 0;
	virtual Buffer *createBuffer(Buffer::Flags flags, uint64_t size, Format format = FormatUnknown) const;
	virtual Buffer *createBuffer(Buffer::Flags flags, const void *data, uint64_t size, Format format = FormatUnknown) const = 0;
	virtual Sampler *createSampler(const Sampler *sampler) const = 0;
	virtual Sampler *createSampler(SamplerFilter filter, SamplerWrapMode mode, uint32_t anisotropy = 0) const;
	virtual Texture *createTexture() const = 0;
	virtual Texture *createTexture(Texture *texture) const = 0;
	// A four-argument call with a Size can only reach the unlayered form below, because this
	// layered form needs its flags argument too.
	virtual Texture *createTexture(Texture::Type type, Format format, const Size &size, uint32_t layers, Texture::Flags flags) const;
	virtual Texture *createTexture(Texture::Type type, Format format, const Size &size, Texture::Flags flags = Texture::FlagNone) const;
	virtual Texture *createTexture(const Image &image, Texture::Flags flags = Texture::FlagNone) const = 0;
	virtual Shader *createShader() const = 0;
	// Unlike the other objects in this block, kernels and pipelines have a matching release call
	// on the device; pair each create with it.
	virtual Kernel *createKernel(const Kernel *kernel = nullptr) const = 0;
	virtual void releaseKernel(Kernel *kernel) const = 0;
	virtual Pipeline *createPipeline(const Pipeline *pipeline) const = 0;
	virtual void releasePipeline(Pipeline *pipeline) const = 0;
	virtual Target *createTarget() const = 0;
	virtual Target *createTarget(Surface *surface) const = 0;
	virtual Compute *createCompute() const = 0;
	virtual Command *createCommand() const = 0;
	virtual Command *createCommand(Target *target) const = 0;

	// buffers
	virtual bool setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) const = 0;
	virtual bool getBuffer(Buffer *buffer, uint64_t offset, void *dest, uint64_t size) const = 0;
	// Pair each mapped pointer with unmapBuffer on the same buffer.
	virtual void *mapBuffer(Buffer *buffer, uint64_t offset, uint64_t size) const = 0;
	virtual bool unmapBuffer(Buffer *buffer) const = 0;
	virtual bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) const = 0;
	virtual bool clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) const = 0;
	// offsets and sizes are parallel arrays of count entries. bind selects binding or unbinding
	// those ranges, and fence may be null.
	virtual bool bindBuffer(Buffer *buffer, const uint64_t *offsets, const uint64_t *sizes, uint32_t count, bool bind, Fence *fence) const = 0;
	virtual bool flushBuffer(Buffer *buffer, Buffer::Flags flags) const = 0;
	// Array form of flushBuffer, with one flags value for all count buffers.
	virtual bool flushBuffers(Buffer **buffers, uint32_t count, Buffer::Flags flags) const = 0;
	virtual void releaseBuffer(Buffer *buffer) const = 0;

	// textures
	virtual bool setTexture(Texture *texture, const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const = 0;
	virtual bool getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) const = 0;
	virtual bool copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const = 0;
	virtual bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const = 0;
	// regions and slices are separate arrays, each with its own count.
	virtual bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool bind, Fence *fence) const = 0;
	virtual bool createMipmaps(Texture *texture, const Slice &slice) const = 0;
	virtual bool flushTexture(Texture *texture, const Slice &slice, Texture::Flags flags) const = 0;
	virtual bool flushTextures(Texture **textures, uint32_t count, Texture::Flags flags) const = 0;
	virtual void releaseTexture(Texture *texture) const = 0;

	// queries and fences
	virtual bool beginQuery(Query *query) const = 0;
	// endQuery returns nothing, so only beginQuery can report a failure; pair each endQuery with a
	// beginQuery.
	virtual void endQuery(Query *query) const = 0;
	virtual bool copyQuery(Query *query, Buffer *buffer, uint64_t offset) const = 0;
	virtual bool copyQueries(Query **queries, uint32_t count, Buffer *buffer, uint64_t offset, uint64_t stride) const = 0;
	virtual bool waitFence(Fence *fence) const = 0;
	virtual bool signalFence(Fence *fence) const = 0;

	// submission
	virtual bool execute(Device *device) const = 0;
	virtual bool flip(Fence *fence = nullptr) const = 0;
	virtual bool flush() const = 0;
	virtual bool finish() const = 0;
	virtual bool check() const = 0;

	//
	// ---- conveniences over the slots above (Device.cpp) ----
	//

	Texture *createTexture2D(Format format, uint32_t size, Texture::Flags flags = Texture::FlagNone) const;
	Texture *createTexture3D(Format format, uint32_t size, Texture::Flags flags = Texture::FlagNone) const;
	Texture *createTextureCube(Format format, uint32_t size, Texture::Flags flags = Texture::FlagNone) const;
	// flags has no default in the width-height forms. A three-argument call can therefore only
	// resolve to the single-size form above, so pass flags to reach this one.
	Texture *createTexture2D(Format format, uint32_t width, uint32_t height, Texture::Flags flags) const;
	Texture *createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Texture::Flags flags) const;
	// Same leading arguments as the 3D form, with layers in the place of depth; the two are told
	// apart by name, not by their arguments.
	Texture *createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Texture::Flags flags) const;
	Texture *createTextureCube(Format format, uint32_t size, uint32_t layers, Texture::Flags flags) const;
	Texture *loadTexture(const char *name, Texture::Flags flags = Texture::FlagNone, Image::Flags image_flags = Image::FlagNone, uint32_t mipmap = 0) const;
	Texture *loadTexture(Stream &stream, Texture::Flags flags = Texture::FlagNone, Image::Flags image_flags = Image::FlagNone, uint32_t mipmap = 0) const;

	// A call with only type and name takes the String form below with its null macros. A string
	// literal as the third argument matches const char *format exactly, so it takes this variadic
	// form.
	Shader *loadShader(Shader::Type type, const char *name, const char *format, ...) const;
	Shader *loadShader(Shader::Type type, const char *name, const String &macros = String::null) const;
	Shader *loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...) const;
	Shader *loadShaderGLSL(Shader::Type type, const char *name, const String &macros = String::null) const;
	Shader *loadShaderSPIRV(Shader::Type type, const char *name) const;
	Shader *createShader(Shader::Type type, const char *source, const char *format, ...) const;
	Shader *createShader(Shader::Type type, const char *source, const String &macros = String::null) const;
	Shader *createShaderGLSL(Shader::Type type, const char *source, const char *format, ...) const;
	Shader *createShaderGLSL(Shader::Type type, const char *source, const String &macros = String::null) const;
	Shader *createShaderSPIRV(Shader::Type type, const Array<uint32_t> &words) const;

	// setBuffer, createShader, createTarget and the other shared names overload virtual slots. A
	// backend that overrides one overload of a name hides every other overload of that name,
	// conveniences included. Add a using-declaration such as using Device::setBuffer to keep them
	// visible.
	bool setBuffer(Buffer *buffer, const void *src, uint64_t size) const;
	bool setBuffer(Buffer *buffer, const void *src) const;
	bool getBuffer(Buffer *buffer, void *dest, uint64_t size) const;
	bool getBuffer(Buffer *buffer, void *dest) const;
	void *mapBuffer(Buffer *buffer, uint64_t size) const;
	void *mapBuffer(Buffer *buffer) const;
	bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t size) const;
	bool copyBuffer(Buffer *dest, Buffer *src, uint64_t size) const;
	bool copyBuffer(Buffer *dest, Buffer *src) const;
	bool clearBuffer(Buffer *buffer, Format format, const void *value, uint64_t size) const;
	bool clearBuffer(Buffer *buffer, Format format, const void *value) const;
	bool clearBuffer(Buffer *buffer) const;
	bool bindBuffer(Buffer *buffer, uint64_t offset, uint64_t size, bool bind, Fence *fence = nullptr) const;
	// Takes a brace list of buffers in place of a pointer and a count.
	bool flushBuffers(std::initializer_list<Buffer*> buffers, Buffer::Flags flags) const;

	bool setTexture(Texture *texture, const Origin &origin, const Image &image) const;
	bool setTexture(Texture *texture, const Slice &slice, const Image &image) const;
	bool setTexture(Texture *texture, const Image &image) const;
	bool getTexture(Texture *texture, Image &image, const Slice &slice) const;
	bool getTexture(Texture *texture, Image &image) const;
	bool copyTexture(Texture *dest, const Origin &origin, Texture *src, const Region &region) const;
	bool copyTexture(Texture *dest, const Slice &dest_slice, Texture *src, const Slice &src_slice) const;
	bool copyTexture(Texture *dest, Texture *src) const;
	bool clearTexture(Texture *texture, const Region &region, const void *value) const;
	bool clearTexture(Texture *texture, const Slice &slice, const void *value) const;
	bool clearTexture(Texture *texture, const void *value = nullptr) const;
	bool bindTexture(Texture *texture, const Region &region, const Slice &slice, bool bind, Fence *fence = nullptr) const;
	bool bindTexture(Texture *texture, const Region &region, bool bind, Fence *fence = nullptr) const;
	bool bindTexture(Texture *texture, const Slice &slice, bool bind, Fence *fence = nullptr) const;
	bool createMipmaps(Texture *texture) const;
	bool flushTexture(Texture *texture, Texture::Flags flags) const;
	bool flushTextures(std::initializer_list<Texture*> textures, Texture::Flags flags) const;

	bool copyQueries(std::initializer_list<Query*> queries, Buffer *buffer, uint64_t offset, uint64_t stride = 0) const;

	// a target on the window's surface; null when the window is not created
	Target *createTarget(Window *window) const;
	// a target of textures: colour formats fill the colour slots in list order, a depth format the depth attachment
	Target *createTarget(std::initializer_list<Texture*> textures, Target::Operation operation) const;

protected:
	// the Vulkan device learns its index from its context after construction
	uint32_t adapter_index = ~0u;
};

} // namespace Velk
