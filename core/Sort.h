// Iterative quicksort: middle pivot, Hoare partitioning, the smaller part first on an explicit stack.
#pragma once

#include <cstring>
#include <utility>

namespace Velk {

template <class T>
struct QuickCompare {
	bool operator()(const T &a, const T &b) const { return a < b; }
};

namespace SortImpl {

// below(j): the pivot orders before element j; above(i): element i orders before the pivot.
template <unsigned int Stack, class Pivot, class Below, class Above, class Exchange>
void quick_sort(unsigned int count, Pivot &&set_pivot, Below &&below, Above &&above, Exchange &&exchange) {
	// smaller parts first keep the stack within about 33 ranges for any 32-bit count
	static_assert(Stack >= 68 && Stack % 2 == 0, "quickSort needs a deeper stack");
	if(count < 2) return;
	unsigned int stack[Stack];
	unsigned int depth = 2;
	stack[0] = 0;
	stack[1] = count - 1;
	while(depth != 0) {
		long long l = stack[depth - 2];
		long long r = stack[depth - 1];
		set_pivot((unsigned int)((l + r) / 2));
		long long i = l;
		long long j = r;
		while(i <= j) {
			while(j > l && below((unsigned int)j)) j--;
			while(i < r && above((unsigned int)i)) i++;
			if(i < j) {
				exchange((unsigned int)i, (unsigned int)j);
				i++;
				j--;
			} else {
				if(i == j) {
					i = j + 1;
					j = j - 1;
				}
				break;
			}
		}
		bool left = (l < j);
		bool right = (i < r);
		if(left && right) {
			// the larger part waits in the top slot, the smaller one goes above it
			if(j - l > r - i) {
				stack[depth - 2] = (unsigned int)l;
				stack[depth - 1] = (unsigned int)j;
				stack[depth++] = (unsigned int)i;
				stack[depth++] = (unsigned int)r;
			} else {
				stack[depth - 2] = (unsigned int)i;
				stack[depth - 1] = (unsigned int)r;
				stack[depth++] = (unsigned int)l;
				stack[depth++] = (unsigned int)j;
			}
		} else if(left) {
			stack[depth - 1] = (unsigned int)j;
		} else if(right) {
			stack[depth - 2] = (unsigned int)i;
		} else {
			depth -= 2;
		}
	}
}

} // namespace SortImpl

// Sorts keys ascending by compare(a, b) (a orders before b); not stable.
template <class T, class Compare = QuickCompare<T>, unsigned int Stack = 512>
void quickSort(T *keys, unsigned int count, Compare compare = Compare()) {
	if(count < 2) return;
	T pivot = keys[0];
	SortImpl::quick_sort<Stack>(
		count, [&](unsigned int index) { pivot = keys[index]; },
		[&](unsigned int j) { return compare(pivot, keys[j]); },
		[&](unsigned int i) { return compare(keys[i], pivot); },
		[&](unsigned int i, unsigned int j) {
			using std::swap;
			swap(keys[i], keys[j]);
		});
}

// Sorts keys ascending and applies every exchange to the parallel values.
template <class T, class V, class Compare = QuickCompare<T>, unsigned int Stack = 512>
void quickSort(T *keys, V *values, unsigned int count, Compare compare = Compare()) {
	if(count < 2) return;
	T pivot = keys[0];
	SortImpl::quick_sort<Stack>(
		count, [&](unsigned int index) { pivot = keys[index]; },
		[&](unsigned int j) { return compare(pivot, keys[j]); },
		[&](unsigned int i) { return compare(keys[i], pivot); },
		[&](unsigned int i, unsigned int j) {
			using std::swap;
			swap(keys[i], keys[j]);
			swap(values[i], values[j]);
		});
}

// Sorts count records of stride bytes by compare(const void *a, const void *b) and permutes order alongside;
// false for records longer than the 1024-byte pivot buffer.
template <class Compare, unsigned int Stack = 512>
bool quickSort(void *data, unsigned int stride, unsigned int *order, unsigned int count, Compare compare) {
	enum : unsigned int { MaxStride = 1024 };
	if(stride > MaxStride) return false;
	if(count < 2 || stride == 0) return true;
	unsigned char *records = static_cast<unsigned char*>(data);
	unsigned char pivot[MaxStride];
	unsigned char temp[MaxStride];
	SortImpl::quick_sort<Stack>(
		count, [&](unsigned int index) { memcpy(pivot, records + (size_t)stride * index, stride); },
		[&](unsigned int j) { return compare(static_cast<const void*>(pivot), static_cast<const void*>(records + (size_t)stride * j)); },
		[&](unsigned int i) { return compare(static_cast<const void*>(records + (size_t)stride * i), static_cast<const void*>(pivot)); },
		[&](unsigned int i, unsigned int j) {
			unsigned char *a = records + (size_t)stride * i;
			unsigned char *b = records + (size_t)stride * j;
			memcpy(temp, a, stride);
			memcpy(a, b, stride);
			memcpy(b, temp, stride);
			if(order != nullptr) std::swap(order[i], order[j]);
		});
	return true;
}

} // namespace Velk
