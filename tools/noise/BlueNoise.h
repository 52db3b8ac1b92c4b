// Void-and-cluster blue noise on the GPU: the energy of a pattern by Fourier transforms, seven kernels that move
// one texel per step and record its rank, and the centred Fourier magnitude of a result.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/AutoPtr.h"
#include "image/Image.h"

namespace Velk {

class Buffer;
class Compute;
class Device;
class FourierTransform;
class Kernel;
class Texture;

class BlueNoise {
public:
	BlueNoise();
	~BlueNoise();
	BlueNoise(const BlueNoise&) = delete;
	BlueNoise &operator=(const BlueNoise&) = delete;

	// the transform, the kernels and the buffers for one image size
	bool create(const Device *device, uint32_t width, uint32_t height);

	// an Rf32 image of the pattern's size holding rank / (width x height - 1), empty on failure
	Image dispatch(const Device *device, const Image &image, float sigma, float epsilon);

	// the centred Fourier magnitude of the image as an Rf32 image of its size, empty on failure
	Image dispatchForward(const Device *device, const Image &image);

	// One batch of the schedule: steps [begin, end) of a phase, recorded on one compute and submitted at once.
	struct Batch {
		uint32_t phase;		// 1 relax, 3 rank the set texels, 4 fill the voids, 6 rank the inverted pattern
		uint32_t begin;
		uint32_t end;
		uint64_t done;		// progress after the batch, out of get_progress_total
	};
	enum : uint32_t { MaxBatchSteps = 512 };

	// the batches of a run over width x height texels of which num_set are set at the start
	static bool get_batches(Array<Batch> &batches, uint32_t width, uint32_t height, uint32_t num_set);
	static uint64_t get_progress_total(uint32_t width, uint32_t height, uint32_t num_set);

	// The periodic energy filter exp(-d / (sigma^2 + 1e-6)) + epsilon / (d + 1) of the squared wrap-around
	// distance d from texel (0, 0), scaled so that it sums to the width.
	static bool create_filter(Image &image, uint32_t width, uint32_t height, float sigma, float epsilon);

	// The magnitudes of an RGf32 half spectrum of (width / 2 + 1) x height, mirrored into a width x height Rf32
	// image with the zero frequency at column width / 2 and row height / 2 - 1.
	static bool create_forward(Image &image, const Image &spectrum, uint32_t width, uint32_t height);

private:
	bool dispatch_kernel(const Device *device, Compute *compute, Texture *texture, Kernel *kernel, float value, uint32_t index);
	void print_progress(uint32_t progress, uint64_t begin) const;

	AutoPtr<FourierTransform> fourier_transform;

	Kernel *inverse_kernel = nullptr;
	Kernel *filter_kernel = nullptr;
	Kernel *min_sample_kernel = nullptr;
	Kernel *max_sample_kernel = nullptr;
	Kernel *position_kernel = nullptr;
	Kernel *update_kernel = nullptr;
	Kernel *render_kernel = nullptr;

	Texture *convolution_texture = nullptr;
	Texture *forward_texture = nullptr;
	Texture *filter_texture = nullptr;
	Texture *backward_texture = nullptr;

	Buffer *sequence_buffer = nullptr;
	Buffer *position_buffer = nullptr;
};

} // namespace Velk
