// How shaders read a texture: filter, anisotropy, wrap modes, level-of-detail range, border, comparison and reduction.
#pragma once

#include <cstdint>

#include "core/Color.h"
#include "shader/PlatformBase.h"

namespace Velk {

// A description kept in plain fields that the setters change freely; the backend's create turns it
// into a device object.
class Sampler : public PlatformBase {
public:
	// the values index the backend's mapping tables
	enum Filter : uint32_t {
		FilterPoint = 0,
		FilterLinear,
		FilterPointMipmap,
		FilterLinearMipmap,
		FilterTrilinear,
		NumFilters,
	};

	enum WrapMode : uint32_t {
		WrapModeClamp = 0,
		WrapModeRepeat,
		WrapModeMirror,
		WrapModeBorder,
		NumWrapModes,
	};

	enum CompareFunc : uint32_t {
		CompareFuncNone = 0,
		CompareFuncEqual,
		CompareFuncLess,
		CompareFuncGreater,
		CompareFuncNotEqual,
		CompareFuncLessEqual,
		CompareFuncGreaterEqual,
		NumCompareFuncs,
	};

	enum ReductionMode : uint32_t {
		ReductionModeAverage = 0,
		ReductionModeMin,
		ReductionModeMax,
		NumReductionModes,
	};

	// The adapter is fixed here: no setter changes it, and setParameters leaves it as it is.
	explicit Sampler(uint32_t adapter_index) : adapter_index(adapter_index) { }
	~Sampler() override { }
	Sampler(const Sampler&) = delete;
	Sampler &operator=(const Sampler&) = delete;

	Platform getPlatform() const override = 0;
	virtual void clear() = 0;
	virtual bool isCreated() const = 0;
	// a change of the description takes effect here
	virtual bool create() = 0;

	uint32_t getAdapterIndex() const { return adapter_index; }

	// copies the description; the adapter and any created object stay
	void setParameters(const Sampler *sampler);

	void setFilter(Filter f) { filter = f; }
	// Only the low eight bits of the argument are kept, so 300 is stored as 44.
	void setAnisotropy(uint32_t a) { anisotropy = (uint8_t)a; }
	// One mode for all three axes; the three-argument form and the single-axis setters set them
	// separately.
	void setWrapMode(WrapMode mode) { wrap_s = wrap_t = wrap_r = mode; }
	void setWrapMode(WrapMode s, WrapMode t, WrapMode r) { wrap_s = s; wrap_t = t; wrap_r = r; }
	void setWrapModeS(WrapMode mode) { wrap_s = mode; }
	void setWrapModeT(WrapMode mode) { wrap_t = mode; }
	void setWrapModeR(WrapMode mode) { wrap_r = mode; }
	// The three values are stored as given; nothing orders min against max or limits the bias.
	void setLod(float min, float max, float bias) { lod_min = min; lod_max = max; lod_bias = bias; }
	void setLodMin(float min) { lod_min = min; }
	void setLodMax(float max) { lod_max = max; }
	void setLodBias(float bias) { lod_bias = bias; }
	void setBorderColor(const Color &color) { border_color = color; }
	void setBorderColor(float r, float g, float b, float a) { border_color = Color(r, g, b, a); }
	void setCompareFunc(CompareFunc func) { compare_func = func; }
	void setReductionMode(ReductionMode mode) { reduction_mode = mode; }

	Filter getFilter() const { return filter; }
	uint32_t getAnisotropy() const { return anisotropy; }
	WrapMode getWrapModeS() const { return wrap_s; }
	WrapMode getWrapModeT() const { return wrap_t; }
	WrapMode getWrapModeR() const { return wrap_r; }
	float getLodMin() const { return lod_min; }
	float getLodMax() const { return lod_max; }
	float getLodBias() const { return lod_bias; }
	const Color &getBorderColor() const { return border_color; }
	CompareFunc getCompareFunc() const { return compare_func; }
	ReductionMode getReductionMode() const { return reduction_mode; }

protected:
	uint32_t adapter_index;
	// Defaults: filtering across mipmaps, anisotropy 16, repeat on every axis and no comparison.
	Filter filter = FilterLinearMipmap;
	uint8_t anisotropy = 16;
	WrapMode wrap_s = WrapModeRepeat;
	WrapMode wrap_t = WrapModeRepeat;
	WrapMode wrap_r = WrapModeRepeat;
	// The lowest and highest finite floats, so by default the level-of-detail range sets no limit.
	float lod_min = -3.40282347e38f;
	float lod_max = 3.40282347e38f;
	float lod_bias = 0.0f;
	Color border_color = Color::zero;
	CompareFunc compare_func = CompareFuncNone;
	// Average is the default reduction, the first of the three modes.
	ReductionMode reduction_mode = ReductionModeAverage;
};

} // namespace Velk
