#include "device/Command.h"

namespace Velk {

namespace {

// copies a list into local storage of N entries; longer lists are cut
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

} // namespace

void Command::setSamplers(uint32_t index, std::initializer_list<Sampler*> samplers) {
	List<Sampler*, 16> list(samplers);
	setSamplers(index, list.data, list.count);
}

void Command::setTextures(uint32_t index, std::initializer_list<Texture*> textures) {
	List<Texture*, 32> list(textures);
	setTextures(index, list.data, list.count);
}

void Command::setSurfaceTextures(uint32_t index, std::initializer_list<Texture*> textures) {
	List<Texture*, 16> list(textures);
	setSurfaceTextures(index, list.data, list.count);
}

void Command::setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
	List<Buffer*, 16> list(buffers);
	setUniformBuffers(index, list.data, list.count, nullptr);
}

void Command::setUniformBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
	// an offset list shorter than its buffer list leaves the missing offsets at 0
	List<Buffer*, 16> list(buffers);
	List<uint64_t, 16> offset_list(offsets);
	setUniformBuffers(index, list.data, list.count, offset_list.data);
}

void Command::setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
	List<Buffer*, 16> list(buffers);
	setStorageBuffers(index, list.data, list.count, nullptr);
}

void Command::setStorageBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
	List<Buffer*, 16> list(buffers);
	List<uint64_t, 16> offset_list(offsets);
	setStorageBuffers(index, list.data, list.count, offset_list.data);
}

void Command::setTexelBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
	List<Buffer*, 16> list(buffers);
	setTexelBuffers(index, list.data, list.count);
}

void Command::setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
	List<Buffer*, 16> list(buffers);
	setVertexBuffers(index, list.data, list.count, nullptr);
}

void Command::setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
	List<Buffer*, 16> list(buffers);
	List<uint64_t, 16> offset_list(offsets);
	setVertexBuffers(index, list.data, list.count, offset_list.data);
}

} // namespace Velk
