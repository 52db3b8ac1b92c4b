// Record welding: sort the records by their signed words, then keep one copy of every run of equal records.
#include "geometry/mesh/MeshOptimizer.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/Sort.h"

namespace Velk {

MeshOptimizer::MeshOptimizer(const void *src, uint32_t n, uint32_t s) { create(src, n, s); }

MeshOptimizer::~MeshOptimizer() {
	clear();
	indices.release();
}

void MeshOptimizer::clear() {
	// the block was allocated for every input record, which indices still counts
	if(data != nullptr) Allocator::free(data, (size_t)size * indices.size());
	data = nullptr;
	indices.clear();
	num = 0;
	size = 0;
}

void MeshOptimizer::create(const void *src, uint32_t n, uint32_t s) {
	clear();
	num = n;
	size = s;
	if((size_t)n * s != 0) {
		data = Allocator::allocate((size_t)n * s);
		if(data == nullptr) {
			num = size = 0;
			return;
		}
		memcpy(data, src, (size_t)n * s);
	}
	indices.resize(n, ~0u);
	ArrayStack<uint32_t, 1024> order(n);
	for(uint32_t i = 0; i < n; i++) order[i] = i;
	if(s % 8 == 0) optimize<int64_t>(order);
	else if(s % 4 == 0) optimize<int32_t>(order);
	else if(s % 2 == 1) optimize<int8_t>(order);
	else optimize<int16_t>(order);
}

template <class T>
void MeshOptimizer::optimize(Array<uint32_t> &order) {
	const uint32_t words = size / sizeof(T);
	const uint32_t count = order.size();
	auto word = [](const unsigned char *record, uint32_t i) {
		T ret;
		memcpy(&ret, record + (size_t)i * sizeof(T), sizeof(T));
		return ret;
	};
	auto less = [&](const unsigned char *a, const unsigned char *b) {
		for(uint32_t i = 0; i < words; i++) {
			T x = word(a, i), y = word(b, i);
			if(x != y) return x < y;
		}
		return false;
	};
	// sorting the record numbers gives the same runs as sorting the records in place, without a size limit on a pivot copy
	const unsigned char *records = data;
	const size_t stride = size;
	quickSort(order.data(), count, [&](uint32_t a, uint32_t b) { return less(records + a * stride, records + b * stride); });
	// the sorted copies are gathered first so that compacting never overwrites a record still to be read
	unsigned char *sorted = nullptr;
	if(count != 0 && stride != 0) {
		sorted = Allocator::allocate((size_t)count * stride);
		if(sorted == nullptr) return;
		for(uint32_t i = 0; i < count; i++) memcpy(sorted + i * stride, records + order[i] * stride, stride);
	}
	num = 0;
	for(uint32_t i = 0; i < count; i++) {
		const unsigned char *record = (sorted != nullptr) ? sorted + i * stride : nullptr;
		uint32_t result = ~0u;
		for(uint32_t k = 1; k <= 3 && k <= num && result == ~0u; k++) {
			if(stride == 0 || memcmp(data + (num - k) * stride, record, stride) == 0) result = num - k;
		}
		if(result == ~0u) {
			if(stride != 0) memcpy(data + num * stride, record, stride);
			result = num++;
		}
		indices[order[i]] = result;
	}
	if(sorted != nullptr) Allocator::free(sorted, (size_t)count * stride);
}

} // namespace Velk
