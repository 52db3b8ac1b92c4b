// The resource slots that the compute and the render encoder share: samplers, textures, surfaces, uniform, storage
// and texel buffers bound by index within each kind, indirect arguments, conditions and queries; with the list forms
// of the setters, which copy their list into local storage (16 entries, 32 textures; longer lists are cut).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "image/Image.h"

namespace Velk {

class Buffer;
class Query;
class Sampler;
class Texture;

class EncoderResources {
public:
	virtual void setSampler(uint32_t index, Sampler *sampler) = 0;
	virtual void setSamplers(uint32_t index, Sampler **samplers, uint32_t count) = 0;
	virtual void setTexture(uint32_t index, Texture *texture) = 0;
	virtual void setTexture(uint32_t index, Texture *texture, const Slice &slice) = 0;
	virtual void setTextures(uint32_t index, Texture **textures, uint32_t count) = 0;
	virtual void setSurfaceTexture(uint32_t index, Texture *texture) = 0;
	virtual void setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice) = 0;
	virtual void setSurfaceTextures(uint32_t index, Texture **textures, uint32_t count) = 0;
	// host memory for uniform data bound at the index; null on failure
	virtual void *getUniformData(uint32_t index, uint64_t size) = 0;
	virtual void setUniformData(uint32_t index, const void *data, uint64_t size) = 0;
	// size 0 runs to the buffer's end
	virtual void setUniformBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0, uint64_t size = 0) = 0;
	virtual void setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) = 0;
	virtual void setUniformOffset(uint32_t index, uint64_t offset, bool relative = false) = 0;
	virtual void *getStorageData(uint32_t index, uint64_t size) = 0;
	virtual void setStorageData(uint32_t index, const void *data, uint64_t size) = 0;
	virtual void setStorageBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0, uint64_t size = 0) = 0;
	virtual void setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) = 0;
	virtual void setStorageOffset(uint32_t index, uint64_t offset, bool relative = false) = 0;
	virtual void setTexelBuffer(uint32_t index, Buffer *buffer) = 0;
	virtual void setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t count) = 0;
	virtual void *getIndirectData(uint64_t size) = 0;
	virtual void setIndirectData(const void *data, uint64_t size) = 0;
	virtual void setIndirectBuffer(Buffer *buffer, uint64_t offset = 0) = 0;
	virtual void setIndirectOffset(uint64_t offset, bool relative = false) = 0;

	// following work runs only when the 32-bit value at the offset is not zero
	virtual void beginConditional(Buffer *buffer, uint64_t offset) = 0;
	virtual void endConditional() = 0;

	virtual bool beginQuery(Query *query) = 0;
	virtual void endQuery(Query *query) = 0;

	void setSamplers(uint32_t index, std::initializer_list<Sampler*> samplers) {
		List<Sampler*, 16> list(samplers);
		setSamplers(index, list.data, list.count);
	}
	void setTextures(uint32_t index, std::initializer_list<Texture*> textures) {
		List<Texture*, 32> list(textures);
		setTextures(index, list.data, list.count);
	}
	void setSurfaceTextures(uint32_t index, std::initializer_list<Texture*> textures) {
		List<Texture*, 16> list(textures);
		setSurfaceTextures(index, list.data, list.count);
	}
	void setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		setUniformBuffers(index, list.data, list.count, nullptr);
	}
	// an offset list shorter than its buffer list leaves the missing offsets at 0
	void setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
		List<Buffer*, 16> list(buffers);
		List<uint64_t, 16> offset_list(offsets);
		setUniformBuffers(index, list.data, list.count, offset_list.data);
	}
	void setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		setStorageBuffers(index, list.data, list.count, nullptr);
	}
	void setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
		List<Buffer*, 16> list(buffers);
		List<uint64_t, 16> offset_list(offsets);
		setStorageBuffers(index, list.data, list.count, offset_list.data);
	}
	void setTexelBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		setTexelBuffers(index, list.data, list.count);
	}

protected:
	~EncoderResources() { }

	// a list copied into local storage of N entries
	template <class T, uint32_t N> struct List {
		explicit List(std::initializer_list<T> list) {
			for(T value : list) {
				if(count == N) break;
				data[count++] = value;
			}
		}
		T data[N] = {};
		uint32_t count = 0;
	};
};

} // namespace Velk
