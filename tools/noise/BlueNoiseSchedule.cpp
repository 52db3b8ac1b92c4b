#include "tools/noise/BlueNoise.h"

namespace Velk {

uint64_t BlueNoise::get_progress_total(uint32_t width, uint32_t height, uint32_t num_set) {
	return (uint64_t)(width * height) + 2 * (uint64_t)num_set;
}

bool BlueNoise::get_batches(Array<Batch> &batches, uint32_t width, uint32_t height, uint32_t num_set) {
	batches.clear();
	uint32_t size = width * height;
	if(num_set > size) return false;
	// ranks below num_set go to the set texels; with more than half of the texels set nothing is left to fill
	uint32_t half = (num_set > size / 2) ? num_set : size / 2;
	auto append = [&](uint32_t phase, uint32_t begin, uint32_t end, uint64_t base, uint64_t factor) {
		for(uint32_t first = begin; first < end; first += (end - first < MaxBatchSteps) ? end - first : MaxBatchSteps) {
			uint32_t last = (end - first < MaxBatchSteps) ? end : first + MaxBatchSteps;
			if(!batches.append(Batch { phase, first, last, base + (uint64_t)last * factor })) return false;
		}
		return true;
	};
	return append(1, 0, num_set, 0, 2) && append(3, 0, num_set, 2 * (uint64_t)num_set, 1) &&
		append(4, num_set, half, 2 * (uint64_t)num_set, 1) && append(6, half, size, 2 * (uint64_t)num_set, 1);
}

} // namespace Velk
