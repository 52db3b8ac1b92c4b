// Append-only array for one appender at a time with readers on other threads.
#pragma once

#include <atomic>
#include <new>

namespace Velk {

template <class T>
class AtomicArray {
public:
	enum : unsigned int { MaxSize = 0x7fffffffu };

	AtomicArray() = default;
	AtomicArray(const AtomicArray&) = delete;
	AtomicArray &operator=(const AtomicArray&) = delete;
	~AtomicArray() { release(); }

	// Room for count elements; false (array unchanged) when it can't be had.
	bool reserve(unsigned int count) {
		if(count <= cap) return true;
		if(count > MaxSize) return false;
		unsigned int new_capacity = (unsigned int)((3ull * count + 2) / 2);
		T *buffer = new(std::nothrow) T[new_capacity];
		if(buffer == nullptr) return false;
		// size and buffer are read again before every step, so an element published meanwhile is carried over
		for(unsigned int i = 0;; i++) {
			std::atomic_thread_fence(std::memory_order_seq_cst);
			if(i >= num.load(std::memory_order_seq_cst)) break;
			std::atomic_thread_fence(std::memory_order_seq_cst);
			buffer[i] = data.load(std::memory_order_seq_cst)[i];
		}
		delete[] data.load(std::memory_order_relaxed);
		cap = new_capacity;
		data.store(buffer, std::memory_order_release);
		return true;
	}

	// Stores the value before the size publishes it, so a reader never sees an unwritten slot.
	bool append(const T &value) {
		unsigned int index = num.load(std::memory_order_relaxed);
		if(!reserve(index + 1)) return false;
		data.load(std::memory_order_relaxed)[index] = value;
		num.fetch_add(1, std::memory_order_seq_cst);
		return true;
	}

	// Removes count entries at position; the entries behind move forward in order.
	bool remove(unsigned int position, unsigned int count = 1) {
		unsigned int size = num.load(std::memory_order_seq_cst);
		if(position >= size) return false;
		if(count > size - position) count = size - position;
		T *buffer = data.load(std::memory_order_relaxed);
		for(unsigned int i = position + count; i < size; i++) buffer[i - count] = buffer[i];
		num.store(size - count, std::memory_order_seq_cst);
		return true;
	}

	void clear() { num.store(0, std::memory_order_seq_cst); }
	void release() {
		delete[] data.load(std::memory_order_relaxed);
		data.store(nullptr, std::memory_order_relaxed);
		num.store(0, std::memory_order_relaxed);
		cap = 0;
	}

	unsigned int size() const { return num.load(std::memory_order_acquire); }
	unsigned int capacity() const { return cap; }
	T *get() const { return data.load(std::memory_order_acquire); }
	T &operator[](unsigned int index) const { return data.load(std::memory_order_acquire)[index]; }

private:
	std::atomic<unsigned int> num { 0 };
	unsigned int cap = 0;
	std::atomic<T*> data { nullptr };
};

} // namespace Velk
