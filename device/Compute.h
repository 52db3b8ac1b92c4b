// A short-lived compute command encoder: binds a kernel and its resources, dispatches, barriers and transfers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "device/Buffer.h"
#include "device/EncoderResources.h"
#include "shader/PlatformBase.h"
#include "device/Texture.h"
#include "image/Format.h"
#include "image/Image.h"

namespace Velk {

// Declared only; this header names them by pointer.
class Kernel;
class Query;
class Sampler;

// Abstract like Command: backends implement the pure virtual slots, and the overloads after the
// marker forward to them.
class Compute : public PlatformBase, public EncoderResources {
public:
	// adapter_index defaults to ~0u when no adapter is given.
	explicit Compute(uint32_t adapter_index = ~0u) : adapter_index(adapter_index) { }
	~Compute() override { }

	Platform getPlatform() const override = 0;

	// the kernel; its resources are bound through the EncoderResources slots
	virtual void setKernel(Kernel *kernel) = 0;
	virtual Kernel *getKernel() const = 0;

	// sizes are thread counts: each size above 1 is divided by the kernel's group size, rounding up
	virtual void dispatch(uint32_t width, uint32_t height = 1, uint32_t depth = 1) = 0;
	virtual void dispatchIndirect() = 0;

	// transfers recorded into this encoder's frame
	virtual bool setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) = 0;
	// Destination comes first in every copy, both for buffers and for textures.
	virtual bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) = 0;
	virtual bool clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) = 0;
	virtual bool setTexture(Texture *texture, const Origin &origin, const Slice &slice, const Image &image, const Slice &image_slice) const = 0;
	virtual bool copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const = 0;
	virtual bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const = 0;

	// make earlier shader writes visible to later dispatches
	virtual void barrier(Texture **textures, uint32_t count) = 0;
	virtual void barrier(Buffer **buffers, uint32_t count) = 0;
	virtual void barrier(Texture *texture) = 0;
	virtual void barrier(Buffer *buffer) = 0;

	//
	// ---- conveniences over the slots above (Compute.cpp) ----
	//

	using EncoderResources::setTexture;
	// Declaring setTexture here hides every inherited setTexture overload, so this using brings
	// the EncoderResources versions back into overload resolution.
	void dispatch(const Texture *texture);
	// Size fields are read as thread counts, each divided by the kernel's group size just like the
	// three-number dispatch.
	void dispatch(const Size &size);

	bool setBuffer(Buffer *buffer, const void *src, uint64_t size);
	// Writes the whole buffer from offset 0, so src must hold getSize() bytes.
	bool setBuffer(Buffer *buffer, const void *src);
	bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t size);
	bool copyBuffer(Buffer *dest, Buffer *src, uint64_t size);
	bool copyBuffer(Buffer *dest, Buffer *src);
	bool clearBuffer(Buffer *buffer, Format format, const void *value, uint64_t size);
	bool clearBuffer(Buffer *buffer, Format format, const void *value);
	// Clears the whole buffer with no format and no value.
	bool clearBuffer(Buffer *buffer);

	bool setTexture(Texture *texture, const Origin &origin, const Image &image) const;
	bool setTexture(Texture *texture, const Slice &slice, const Image &image) const;
	bool setTexture(Texture *texture, const Image &image) const;
	bool copyTexture(Texture *dest, const Origin &origin, Texture *src, const Region &region) const;
	bool copyTexture(Texture *dest, const Slice &dest_slice, Texture *src, const Slice &src_slice) const;
	bool copyTexture(Texture *dest, Texture *src) const;
	bool clearTexture(Texture *texture, const Region &region, const void *value) const;
	bool clearTexture(Texture *texture, const Slice &slice, const void *value) const;
	// value defaults to null, so clearTexture(texture) clears the whole texture with no value.
	bool clearTexture(Texture *texture, const void *value = nullptr) const;

	void barrier(std::initializer_list<Texture*> textures);
	// Only buffer pointers may appear in this list; mixing buffers and textures needs two calls.
	void barrier(std::initializer_list<Buffer*> buffers);

protected:
	// Set only by the constructor.
	uint32_t adapter_index;
};

} // namespace Velk
