// Host memory that Shared buffers and textures import into the device, counted by the objects whose memory
// reaches it: the one that made it and every one that shares its memory. The last release frees it, so no
// imported memory outlives its block, whichever object is cleared first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Velk {

class VKHostBlock {
public:
	// a zeroed block of size bytes held by its caller; null when the memory can't be had
	static VKHostBlock *create(size_t size);

	// one more holder; the block itself, for a member to keep
	VKHostBlock *retain();
	// one holder less; the last frees the block
	void release();

	uint8_t *getData() const { return data; }
	uint32_t getReferences() const { return references.load(); }

private:
	VKHostBlock() = default;
	~VKHostBlock();
	VKHostBlock(const VKHostBlock&) = delete;
	VKHostBlock &operator=(const VKHostBlock&) = delete;

	std::atomic<uint32_t> references { 1 };
	uint8_t *data = nullptr;
};

} // namespace Velk
