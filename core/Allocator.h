// Aligned block allocator behind every Array buffer and the raw byte blocks of blobs, images and meshes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace Velk {

// Live-memory counters shared by every allocator instance.
class AllocatorCounters {
public:
	static std::atomic<unsigned long long> memory_usage;
	static std::atomic<unsigned int> num_allocations;
};

// Element types that are neither constructed nor destroyed and copy as bytes.
template <class T>
inline constexpr bool is_plain_v = std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

template <unsigned int Alignment = 32>
class AllocatorImpl : public AllocatorCounters {
	static_assert(Alignment >= 2 && Alignment <= 128 && (Alignment & (Alignment - 1)) == 0, "bad alignment");

public:
	enum : unsigned char { TypedMarker = 'R', RawMarker = 0x9c };

	// Typed block of count elements; class types are default-constructed in every slot.
	template <class T>
	static T *allocate(size_t count) {
		static_assert(alignof(T) <= Alignment, "element alignment exceeds the allocator's");
		if(count == 0 || count > (~size_t(0) - Alignment) / sizeof(T)) return nullptr;
		size_t size = count * sizeof(T);
		unsigned char *data = allocate_block(size, Alignment, TypedMarker);
		if(data == nullptr) return nullptr;
		T *ret = reinterpret_cast<T*>(data);
		if constexpr(!std::is_trivially_default_constructible_v<T>) {
			for(size_t i = 0; i < count; i++) new(ret + i) T();
		}
		return ret;
	}

	// Raw byte block with a guard byte just past its end.
	static unsigned char *allocate(size_t size) {
		if(size == 0 || size > ~size_t(0) - Alignment - 1) return nullptr;
		unsigned char *data = allocate_block(size, Alignment + 1, RawMarker);
		if(data != nullptr) data[size] = RawMarker;
		return data;
	}

	// Destroys count elements and frees a typed block; null does nothing.
	template <class T>
	static void freeArray(T *data, size_t count) {
		if(data == nullptr) return;
		if constexpr(!std::is_trivially_destructible_v<T>) {
			for(size_t i = 0; i < count; i++) data[i].~T();
		}
		free_block(reinterpret_cast<unsigned char*>(data), count * sizeof(T));
	}

	// Frees a raw block; size is the size it was allocated with.
	static void free(unsigned char *data, size_t size) {
		if(data == nullptr) return;
		free_block(data, size);
	}

private:
	static unsigned char *allocate_block(size_t size, size_t extra, unsigned char marker) {
		unsigned char *block = static_cast<unsigned char*>(::malloc(size + extra));
		if(block == nullptr) return nullptr;
		size_t offset = Alignment - (reinterpret_cast<size_t>(block) & (Alignment - 1));
		unsigned char *data = block + offset;
		data[-1] = marker;
		// malloc aligns to 16 bytes at least, so the offset is 16 or 32 and both header bytes lie inside the block
		data[-2] = (unsigned char)offset;
		memory_usage.fetch_add(size, std::memory_order_relaxed);
		num_allocations.fetch_add(1, std::memory_order_relaxed);
		return data;
	}

	static void free_block(unsigned char *data, size_t size) {
		memory_usage.fetch_sub(size, std::memory_order_relaxed);
		num_allocations.fetch_sub(1, std::memory_order_relaxed);
		::free(data - data[-2]);
	}
};

using Allocator = AllocatorImpl<32>;

} // namespace Velk
