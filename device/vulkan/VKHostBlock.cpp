/*
 * Makes a zeroed host block and counts its holders atomically: create starts the count at one,
 * retain adds one, and the release that drops it from one frees the block and its bytes.
 */
#include "device/vulkan/VKHostBlock.h"

#include <cstring>
#include <new>

namespace Velk {

VKHostBlock *VKHostBlock::create(size_t size) {
	VKHostBlock *block = new(std::nothrow) VKHostBlock();
	if(block == nullptr) return nullptr;
	block->data = new(std::nothrow) uint8_t[size];
	if(block->data == nullptr) {
		delete block;
		return nullptr;
	}
	memset(block->data, 0, size);
	return block;
}

VKHostBlock::~VKHostBlock() {
	delete [] data;
}

VKHostBlock *VKHostBlock::retain() {
	references.fetch_add(1);
	return this;
}

void VKHostBlock::release() {
	if(references.fetch_sub(1) == 1) delete this;
}

} // namespace Velk
