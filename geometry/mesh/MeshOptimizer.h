// Welding of fixed-size byte records: the distinct records and, per input record, the number of its copy.
#pragma once

#include <cstdint>

#include "core/Array.h"

namespace Velk {

class MeshOptimizer {
public:
	MeshOptimizer() = default;
	MeshOptimizer(const void *data, uint32_t num, uint32_t size);
	~MeshOptimizer();

	MeshOptimizer(const MeshOptimizer &) = delete;
	MeshOptimizer &operator=(const MeshOptimizer &) = delete;

	void clear();
	void create(const void *data, uint32_t num, uint32_t size);

	// after create: the number of distinct records, their stride, the records and the input-to-record map
	uint32_t num = 0;
	uint32_t size = 0;
	unsigned char *data = nullptr;
	Array<uint32_t> indices;

private:
	template <class T>
	void optimize(Array<uint32_t> &order);
};

} // namespace Velk
