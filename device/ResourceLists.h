// The list forms of an encoder's resource setters, written once for the compute and the render encoder: each copies
// its list into local storage (16 entries, 32 textures; longer lists are cut) and calls the encoder's array form.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace Velk {

class Buffer;
class Sampler;
class Texture;

template <class Encoder> class ResourceLists {
public:
	void setSamplers(uint32_t index, std::initializer_list<Sampler*> samplers) {
		List<Sampler*, 16> list(samplers);
		encoder()->setSamplers(index, list.data, list.count);
	}
	void setTextures(uint32_t index, std::initializer_list<Texture*> textures) {
		List<Texture*, 32> list(textures);
		encoder()->setTextures(index, list.data, list.count);
	}
	void setSurfaceTextures(uint32_t index, std::initializer_list<Texture*> textures) {
		List<Texture*, 16> list(textures);
		encoder()->setSurfaceTextures(index, list.data, list.count);
	}
	void setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		encoder()->setUniformBuffers(index, list.data, list.count, nullptr);
	}
	// an offset list shorter than its buffer list leaves the missing offsets at 0
	void setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
		List<Buffer*, 16> list(buffers);
		List<uint64_t, 16> offset_list(offsets);
		encoder()->setUniformBuffers(index, list.data, list.count, offset_list.data);
	}
	void setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		encoder()->setStorageBuffers(index, list.data, list.count, nullptr);
	}
	void setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
		List<Buffer*, 16> list(buffers);
		List<uint64_t, 16> offset_list(offsets);
		encoder()->setStorageBuffers(index, list.data, list.count, offset_list.data);
	}
	void setTexelBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
		List<Buffer*, 16> list(buffers);
		encoder()->setTexelBuffers(index, list.data, list.count);
	}

protected:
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

private:
	Encoder *encoder() { return static_cast<Encoder*>(this); }
};

} // namespace Velk
