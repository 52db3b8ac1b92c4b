// Growable arrays that own their buffer or borrow one (ArrayStack's inline room).
#pragma once

#include <cstddef>
#include <compare>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "core/Allocator.h"

namespace Velk {

// A position in an array that knows the array's bounds; ordered by position.
template <class T>
class ArrayIterator {
public:
	ArrayIterator() = default;
	ArrayIterator(T *begin, T *end, T *current) : begin_ptr(begin), end_ptr(end), ptr(current) {}
	template <class U>
		requires std::is_same_v<const U, T>
	ArrayIterator(const ArrayIterator<U> &it) : begin_ptr(it.getBegin()), end_ptr(it.getEnd()), ptr(it.get()) {}

	T &operator*() const { return *ptr; }
	T *operator->() const { return ptr; }
	T &operator[](ptrdiff_t index) const { return ptr[index]; }

	ArrayIterator &operator++() { ptr++; return *this; }
	ArrayIterator &operator--() { ptr--; return *this; }
	ArrayIterator operator++(int) { ArrayIterator ret = *this; ptr++; return ret; }
	ArrayIterator operator--(int) { ArrayIterator ret = *this; ptr--; return ret; }
	ArrayIterator &operator+=(ptrdiff_t offset) { ptr += offset; return *this; }
	ArrayIterator &operator-=(ptrdiff_t offset) { ptr -= offset; return *this; }
	ArrayIterator operator+(ptrdiff_t offset) const { return ArrayIterator(begin_ptr, end_ptr, ptr + offset); }
	ArrayIterator operator-(ptrdiff_t offset) const { return ArrayIterator(begin_ptr, end_ptr, ptr - offset); }
	ptrdiff_t operator-(const ArrayIterator &it) const { return ptr - it.ptr; }

	bool operator==(const ArrayIterator &it) const { return ptr == it.ptr; }
	std::strong_ordering operator<=>(const ArrayIterator &it) const { return ptr <=> it.ptr; }

	// false at the end position and for an iterator over nothing
	explicit operator bool() const { return ptr != end_ptr; }

	T *get() const { return ptr; }
	T *getBegin() const { return begin_ptr; }
	T *getEnd() const { return end_ptr; }
	bool isEnd() const { return ptr == end_ptr; }
	unsigned int getIndex() const { return (unsigned int)(ptr - begin_ptr); }
	unsigned int getRemaining() const { return (unsigned int)(end_ptr - ptr); }

private:
	T *begin_ptr = nullptr;
	T *end_ptr = nullptr;
	T *ptr = nullptr;
};

template <class T, class A = Allocator>
class Array {
public:
	enum : unsigned int {
		MaxSize = 0x7fffffffu,
		OwnerBit = 0x80000000u,
		None = 0xffffffffu,
	};

	using Type = T;
	using Iterator = ArrayIterator<T>;
	using ConstIterator = ArrayIterator<const T>;

	Array() = default;
	explicit Array(unsigned int size) { resize(size, false, false); }
	Array(unsigned int size, const T &value) { resize(size, value); }
	Array(const T *src, unsigned int count) { append(src, count); }
	Array(const Array &other) { copy(other.data_ptr, other.num); }
	Array(Array &&other) { operator=(static_cast<Array&&>(other)); }
	~Array() { release(); }

	Array &operator=(const Array &other) {
		if(this != &other) copy(other.data_ptr, other.num);
		return *this;
	}
	// takes over an owned buffer; a borrowed one is copied, since its storage belongs to the other object
	Array &operator=(Array &&other) {
		if(this == &other) return *this;
		if(!other.isOwner()) {
			copy(other.data_ptr, other.num);
			return *this;
		}
		if(isOwner()) A::freeArray(data_ptr, capacity());
		cap = other.cap;
		num = other.num;
		data_ptr = other.data_ptr;
		other.cap = 0;
		other.num = 0;
		other.data_ptr = nullptr;
		return *this;
	}

	// Frees an owned buffer (all fields zero); a borrowed buffer is kept and only the size drops to 0.
	void release() {
		if(isOwner()) {
			A::freeArray(data_ptr, capacity());
			cap = 0;
			data_ptr = nullptr;
		}
		num = 0;
	}

	// Adopts an outside buffer without owning it.
	void init(T *buffer, unsigned int capacity, unsigned int size) {
		if(isOwner()) A::freeArray(data_ptr, this->capacity());
		if(buffer == nullptr || capacity == 0) {
			cap = 0;
			num = 0;
			data_ptr = nullptr;
			return;
		}
		if(capacity > MaxSize) capacity = MaxSize;
		cap = capacity;
		num = (size < capacity) ? size : capacity;
		data_ptr = buffer;
	}

	// Room for count elements, growing to (3n + 2) / 2; false (array unchanged) when it can't be had.
	bool reserve(unsigned int count, bool discard = false) {
		if(count <= capacity()) return true;
		if(count > MaxSize) return false;
		return grow(grown(count), discard);
	}

	// Sets the size; a larger buffer is exactly count elements unless reserve asks for growth room.
	bool resize(unsigned int count, bool reserve = false, bool discard = false) {
		if(count > capacity()) {
			if(count > MaxSize) return false;
			if(!grow(reserve ? grown(count) : count, discard)) return false;
		}
		num = count;
		return true;
	}
	// Every one of the count elements (not only new ones) becomes value.
	bool resize(unsigned int count, const T &value, bool reserve = false)
		requires(!std::is_same_v<T, bool>)
	{
		if(count > capacity() && is_inside(&value)) {
			T tmp(value);
			return resize(count, tmp, reserve);
		}
		if(!resize(count, reserve, true)) return false;
		for(unsigned int i = 0; i < count; i++) data_ptr[i] = value;
		return true;
	}

	// Shrinks or regrows the size within the current storage.
	bool setSize(unsigned int size) {
		if(size > capacity()) return false;
		num = size;
		return true;
	}
	void clear() { num = 0; }

	bool append(const T &value) {
		if(num == capacity() && is_inside(&value)) {
			T tmp(value);
			return append(static_cast<T&&>(tmp));
		}
		if(!reserve(num + 1)) return false;
		data_ptr[num++] = value;
		return true;
	}
	bool append(T &&value) {
		if(num == capacity() && is_inside(&value)) {
			T tmp(static_cast<T&&>(value));
			return append(static_cast<T&&>(tmp));
		}
		if(!reserve(num + 1)) return false;
		data_ptr[num++] = static_cast<T&&>(value);
		return true;
	}
	bool append(const T *src, unsigned int count) {
		if(count == 0) return true;
		if((unsigned long long)num + count > MaxSize) return false;
		// values from this array's own buffer are found again after the buffer moves
		size_t offset = is_inside(src) ? (size_t)(src - data_ptr) : ~size_t(0);
		if(!reserve(num + count)) return false;
		if(offset != ~size_t(0)) src = data_ptr + offset;
		for(unsigned int i = 0; i < count; i++) data_ptr[num + i] = src[i];
		num += count;
		return true;
	}
	bool append(std::initializer_list<T> values) { return append(values.begin(), (unsigned int)values.size()); }
	bool append(const Array &other) { return append(other.data_ptr, other.num); }

	// Replaces the contents by element-wise assignment.
	bool copy(const T *src, unsigned int count) {
		if(count > capacity() && !resize(count, false, true)) return false;
		if(src != data_ptr) {
			for(unsigned int i = 0; i < count; i++) data_ptr[i] = src[i];
		}
		num = count;
		return true;
	}
	bool copy(std::initializer_list<T> values) { return copy(values.begin(), (unsigned int)values.size()); }
	bool copy(const Array &other) { return copy(other.data_ptr, other.num); }

	// Removes count elements at position, keeping the order of the rest.
	bool remove(unsigned int position, unsigned int count = 1) {
		if(position >= num) return false;
		if(count > num - position) count = num - position;
		for(unsigned int i = position + count; i < num; i++) data_ptr[i - count] = static_cast<T&&>(data_ptr[i]);
		num -= count;
		return true;
	}

	// Removes and returns the last element.
	T pop() {
		if(num == 0) return T();
		return static_cast<T&&>(data_ptr[--num]);
	}

	unsigned int findIndex(const T &value, unsigned int offset = 0) const {
		for(unsigned int i = offset; i < num; i++) {
			if(data_ptr[i] == value) return i;
		}
		return None;
	}
	Iterator find(const T &value) {
		unsigned int index = findIndex(value);
		return Iterator(data_ptr, data_ptr + num, data_ptr + (index == None ? num : index));
	}
	ConstIterator find(const T &value) const {
		unsigned int index = findIndex(value);
		return ConstIterator(data_ptr, data_ptr + num, data_ptr + (index == None ? num : index));
	}

	T &operator[](unsigned int index) { return data_ptr[index]; }
	const T &operator[](unsigned int index) const { return data_ptr[index]; }
	T &back() { return data_ptr[num - 1]; }
	const T &back() const { return data_ptr[num - 1]; }

	Iterator begin() { return Iterator(data_ptr, data_ptr + num, data_ptr); }
	Iterator end() { return Iterator(data_ptr, data_ptr + num, data_ptr + num); }
	ConstIterator begin() const { return ConstIterator(data_ptr, data_ptr + num, data_ptr); }
	ConstIterator end() const { return ConstIterator(data_ptr, data_ptr + num, data_ptr + num); }

	unsigned int size() const { return num; }
	unsigned int capacity() const { return cap & MaxSize; }
	bool empty() const { return num == 0; }
	bool isOwner() const { return (cap & OwnerBit) != 0; }
	T *data() { return data_ptr; }
	const T *data() const { return data_ptr; }
	T *get() { return data_ptr; }
	const T *get() const { return data_ptr; }

private:
	static unsigned int grown(unsigned int count) {
		unsigned long long size = (3ull * count + 2) / 2;
		return (size > MaxSize) ? MaxSize : (unsigned int)size;
	}

	// whether values start in this array's own storage
	bool is_inside(const T *src) const {
		return data_ptr != nullptr && src >= data_ptr && src < data_ptr + capacity();
	}

	// Replaces the buffer with an owned one of exactly capacity elements.
	bool grow(unsigned int capacity, bool discard) {
		T *data = A::template allocate<T>(capacity);
		if(data == nullptr) return false;
		if(!discard && num != 0) {
			if constexpr(is_plain_v<T>) {
				memcpy(static_cast<void*>(data), data_ptr, sizeof(T) * num);
			} else {
				for(unsigned int i = 0; i < num; i++) data[i] = static_cast<T&&>(data_ptr[i]);
			}
		}
		if(isOwner()) A::freeArray(data_ptr, this->capacity());
		cap = capacity | OwnerBit;
		data_ptr = data;
		return true;
	}

	unsigned int cap = 0;
	unsigned int num = 0;
	T *data_ptr = nullptr;
};

// An Array that starts on inline room for N elements and moves to the heap only when it outgrows it.
template <class T, unsigned int N, class A = Allocator>
class ArrayStack : public Array<T, A> {
	using Base = Array<T, A>;

public:
	ArrayStack() { Base::init(storage, N, 0); }
	explicit ArrayStack(unsigned int size) : ArrayStack() { Base::resize(size, false, false); }
	ArrayStack(unsigned int size, const T &value) : ArrayStack() { Base::resize(size, value); }
	ArrayStack(const T *src, unsigned int count) : ArrayStack() { Base::append(src, count); }
	ArrayStack(const Base &other) : ArrayStack() { Base::append(other.data(), other.size()); }
	ArrayStack(const ArrayStack &other) : ArrayStack() { Base::append(other.data(), other.size()); }
	ArrayStack(Base &&other) : ArrayStack() { Base::operator=(static_cast<Base&&>(other)); }
	ArrayStack(ArrayStack &&other) : ArrayStack() { Base::operator=(static_cast<Base&&>(other)); }

	ArrayStack &operator=(const Base &other) { Base::operator=(other); return *this; }
	ArrayStack &operator=(const ArrayStack &other) { Base::operator=(other); return *this; }
	ArrayStack &operator=(Base &&other) { Base::operator=(static_cast<Base&&>(other)); return *this; }
	ArrayStack &operator=(ArrayStack &&other) { Base::operator=(static_cast<Base&&>(other)); return *this; }

private:
	alignas(alignof(T) > 32 ? alignof(T) : 32) T storage[N];
};

} // namespace Velk
