// Two-dimensional Fourier transforms of textures on the GPU: radix 2 to 64 passes, vertical first, that
// ping-pong between two work textures, with real-to-complex and complex-to-real steps around them.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "image/Format.h"
#include "image/Image.h"

namespace Velk {

class Compute;
class Device;
class Kernel;
class Texture;

class FourierTransform {
public:
	// how complex values sit in the work textures
	enum Mode : uint32_t {
		ModeRf16i = 0,
		ModeRf32i,
		ModeRGf16i,
		ModeRGf32i,
		ModeRGBf16c,
		ModeRGBf21c,
		ModeRGBf16p,
		ModeRGBf32p,
		NumModes,
	};

	// bit m selects mode m
	using Flags = uint32_t;

	enum Operation : uint32_t {
		Forward = 0,
		Backward,
		ForwardRtoC,
		BackwardCtoR,
	};

	enum : uint32_t {
		NumRadices = 6,		// 2, 4, 8, 16, 32, 64
		NumKinds = 6,
		NumPassKernels = NumRadices * NumKinds,
		GroupSize = 64,
	};

	static const char *const transform_mode_macros[NumModes];
	static const Format transform_mode_surface_formats[NumModes];
	static const Format transform_mode_real_formats[NumModes];
	static const char *const transform_pass_macros[NumKinds];

	FourierTransform();
	~FourierTransform();
	FourierTransform(const FourierTransform&) = delete;
	FourierTransform &operator=(const FourierTransform&) = delete;

	void clear();
	bool isCreated(Mode mode) const;

	bool create(const Device *device, Mode mode, uint32_t width, uint32_t height);
	bool create(const Device *device, Flags flags, uint32_t width, uint32_t height);

	// records the transform of the source slice into the destination slice
	bool dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src, const Slice &dest_slice, const Slice &src_slice) const;
	bool dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src, const Slice &src_slice) const;
	bool dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src) const;

	// The parameters of one radix pass, as the kernels read them.
	struct Parameters {
		uint32_t width;
		uint32_t height;
		uint32_t istride;
		uint32_t imask;
		uint32_t ostride;
		uint32_t omask;
		float direction;
		float phase;
		float scale;
	};

	// Textures that a step reads or writes.
	enum Target : uint32_t {
		TargetSource = 0,
		TargetDest,
		TargetTemp0,
		TargetTemp1,
		TargetNone,
	};

	// One step of a transform: a radix pass, or the post- or pre-processing of a real transform.
	struct Pass {
		enum Type : uint32_t { TypeRadix = 0, TypeRtoC, TypeCtoR };
		Type type;
		uint32_t radix;
		uint32_t kind;
		uint32_t kernel;	// index among the mode's pass kernels
		Target input;
		Target output;
		Target barrier;
		Parameters parameters;
		uint32_t threads_x;
		uint32_t threads_y;
	};

	// The steps that transform a complex field of width x height (half the real width for ForwardRtoC, one less
	// than the half spectrum's width for BackwardCtoR); false for a length that is odd or below 2.
	static bool get_passes(Array<Pass> &passes, Operation operation, uint32_t width, uint32_t height);

private:
	bool create_kernels(const Device *device, Flags flags);
	bool create_textures(const Device *device, uint32_t width, uint32_t height, Flags flags);

	Kernel *rtoc_kernels[NumModes];
	Kernel *ctor_kernels[NumModes];
	Kernel *transform_kernels[NumModes][NumPassKernels];
	Texture *temp_textures[NumModes][2];
};

} // namespace Velk
