// Best-fit allocator of byte ranges inside one block; an allocation may swallow up to N bytes of slack.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/Set.h"

namespace Velk {

template <uint32_t N>
class HeapPool {
public:
	void init(uint32_t size) {
		shutdown();
		insert_free(0, size);
	}

	void shutdown() {
		free_sizes.release();
		free_offsets.release();
		allocated.release();
		allocated_bytes = 0;
	}

	// the offset of a range of size bytes aligned to alignment, 0xffffffff when none fits
	uint32_t allocate(uint32_t alignment, uint32_t size) {
		if(size == 0) return ~0u;
		if(alignment == 0) alignment = 1;
		// free blocks in size order, from the smallest that can hold the size
		for(auto it = free_sizes.next(((uint64_t)size << 32) - 1); it; ++it) {
			uint64_t block_size = *it >> 32;
			uint64_t offset = *it & 0xffffffffu;
			uint64_t aligned = (offset + alignment - 1) / alignment * alignment;
			uint64_t pad = aligned - offset;
			if(size + pad > block_size) continue;
			remove_free((uint32_t)offset, (uint32_t)block_size);
			if(pad != 0) insert_free((uint32_t)offset, (uint32_t)pad);
			uint32_t rest = (uint32_t)(block_size - pad - size);
			if(rest <= N && !free_sizes.empty()) size += rest;
			// a tail of no bytes is no block: it would sit on the next allocation's offset
			else if(rest != 0) insert_free((uint32_t)aligned + size, rest);
			allocated.append((uint32_t)aligned, size);
			allocated_bytes += size;
			return (uint32_t)aligned;
		}
		return ~0u;
	}

	void free(uint32_t offset) {
		if(offset == ~0u) return;
		auto it = allocated.find(offset);
		if(!it) return;
		uint32_t size = it->value;
		allocated.remove(it);
		allocated_bytes -= size;
		auto next = free_offsets.find(offset + size);
		if(next) {
			uint32_t next_size = next->value;
			remove_free(offset + size, next_size);
			size += next_size;
		}
		auto prev = free_offsets.prev(offset);
		if(prev && prev->key + prev->value == offset) {
			uint32_t prev_offset = prev->key, prev_size = prev->value;
			remove_free(prev_offset, prev_size);
			offset = prev_offset;
			size += prev_size;
		}
		insert_free(offset, size);
	}

	uint32_t getAllocatedBytes() const { return allocated_bytes; }
	uint32_t getNumAllocations() const { return allocated.size(); }
	// free blocks by offset, and allocated blocks by offset, both to their sizes
	const Map<uint32_t, uint32_t> &getFreeBlocks() const { return free_offsets; }
	const Map<uint32_t, uint32_t> &getAllocatedBlocks() const { return allocated; }

private:
	void insert_free(uint32_t offset, uint32_t size) {
		free_sizes.append(((uint64_t)size << 32) | offset);
		free_offsets.append(offset, size);
	}
	void remove_free(uint32_t offset, uint32_t size) {
		free_sizes.remove(((uint64_t)size << 32) | offset);
		free_offsets.remove(offset);
	}

	Set<uint64_t> free_sizes;
	Map<uint32_t, uint32_t> free_offsets;
	Map<uint32_t, uint32_t> allocated;
	uint32_t allocated_bytes = 0;
};

} // namespace Velk
