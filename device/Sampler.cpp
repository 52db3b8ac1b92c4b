/*
 * Copies the eleven description fields one by one from another sampler; a null source, or the
 * sampler itself, leaves everything unchanged.
 */
#include "device/Sampler.h"

namespace Velk {

void Sampler::setParameters(const Sampler *sampler) {
	if(sampler == nullptr || sampler == this) return;
	filter = sampler->filter;
	anisotropy = sampler->anisotropy;
	wrap_s = sampler->wrap_s;
	wrap_t = sampler->wrap_t;
	wrap_r = sampler->wrap_r;
	lod_min = sampler->lod_min;
	lod_max = sampler->lod_max;
	lod_bias = sampler->lod_bias;
	border_color = sampler->border_color;
	compare_func = sampler->compare_func;
	reduction_mode = sampler->reduction_mode;
}

} // namespace Velk
