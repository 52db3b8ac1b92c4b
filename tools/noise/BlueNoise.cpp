/*
 * Builds a blue-noise rank image on a device. The input is thresholded into a binary pattern, then
 * each step convolves the pattern with a filter through forward and backward Fourier transforms,
 * picks the largest void or tightest cluster, flips that texel and records its rank in the
 * sequence buffer. create() must run first: it makes the FourierTransform, the seven kernels and
 * both storage buffers. dispatch() then makes textures sized to the image, runs the scheduled
 * batches phase by phase, inverts the pattern, renders the ranks and reads them back;
 * dispatchForward() reuses the same transform to return an image's spectrum.
 */
#include "tools/noise/BlueNoise.h"

#include "core/Blob.h"
#include "core/Log.h"
#include "core/Time.h"
#include "device/Buffer.h"
#include "device/Compute.h"
#include "device/Device.h"
#include "device/Kernel.h"
#include "device/Texture.h"
#include "image/ImageSampler.h"
#include "tools/noise/FourierTransform.h"

namespace Velk {

// The shader source for every kernel, stored as rows of 256 bytes and read as one string in
// create().
extern const unsigned char BlueNoise_blob_src[][256];

namespace {

// replacing a member deletes what it held
template <class T> void replace(T *&member, T *object) {
	// Deleting first means that passing null frees the held object, and that a failed creation
	// still releases the previous one.
	delete member;
	member = object;
}

// Texture objects that one dispatch makes for itself.
struct TextureGuard {
	// Deletes the texture on every return path of a dispatch; the fail lambdas call finish()
	// before returning, so recorded work is done before these textures go.
	~TextureGuard() { delete texture; }
	Texture *texture = nullptr;
};

}

BlueNoise::BlueNoise() {
}

BlueNoise::~BlueNoise() {
	// Every owned object is freed through replace with null; the transform holder is cleared last.
	replace(position_buffer, (Buffer*)nullptr);
	replace(sequence_buffer, (Buffer*)nullptr);
	replace(backward_texture, (Texture*)nullptr);
	replace(filter_texture, (Texture*)nullptr);
	replace(forward_texture, (Texture*)nullptr);
	replace(convolution_texture, (Texture*)nullptr);
	replace(render_kernel, (Kernel*)nullptr);
	replace(update_kernel, (Kernel*)nullptr);
	replace(position_kernel, (Kernel*)nullptr);
	replace(max_sample_kernel, (Kernel*)nullptr);
	replace(min_sample_kernel, (Kernel*)nullptr);
	replace(filter_kernel, (Kernel*)nullptr);
	replace(inverse_kernel, (Kernel*)nullptr);
	fourier_transform.clear();
}

bool BlueNoise::create(const Device *device, uint32_t width, uint32_t height) {
	Blob blob(BlueNoise_blob_src);
	String source = blob.gets();

	// Every later transform dispatch uses the Rf32i mode that this transform is created with.
	fourier_transform = new FourierTransform();
	if(!fourier_transform->create(device, FourierTransform::ModeRf32i, width, height)) {
		Log::print(Log::Error, "BlueNoise::create(): can't create FourierTransform\n");
		return false;
	}

	// member, macros, group size and the textures, surfaces, uniforms and storages it binds
	struct {
		// A pointer to member, so that one loop can create each kernel and store it in its own
		// field.
		Kernel *BlueNoise::*kernel;
		const char *format;
		uint32_t group_size;
		// Counts of textures, surfaces, uniforms and storages, in the order of the setter chain
		// below.
		uint32_t resources[4];
	} kernels[] = {
		{ &BlueNoise::inverse_kernel, "INVERSE_SHADER=1; GROUP_SIZE=%u", 16, { 1, 1, 0, 0 } },
		{ &BlueNoise::filter_kernel, "FILTER_SHADER=1; GROUP_SIZE=%u", 16, { 2, 1, 0, 0 } },
		{ &BlueNoise::min_sample_kernel, "MIN_SAMPLE_SHADER=1; GROUP_SIZE=%u", 16, { 2, 0, 1, 1 } },
		{ &BlueNoise::max_sample_kernel, "MAX_SAMPLE_SHADER=1; GROUP_SIZE=%u", 16, { 2, 0, 1, 1 } },
		{ &BlueNoise::position_kernel, "POSITION_SHADER=1; GROUP_SIZE=%u", 256, { 0, 0, 1, 1 } },
		{ &BlueNoise::update_kernel, "UPDATE_SHADER=1; GROUP_SIZE=%u", 1, { 0, 1, 1, 2 } },
		{ &BlueNoise::render_kernel, "RENDER_SHADER=1; GROUP_SIZE=%u", 16, { 0, 1, 1, 1 } },
	};
	for(const auto &k : kernels) {
		Kernel *kernel = device->createKernel();
		// The member is replaced before the null check, so a failed kernel leaves it null; kernels
		// made earlier stay in their members until the destructor frees them.
		replace(this->*k.kernel, kernel);
		if(kernel == nullptr) return false;
		kernel->setTextures(k.resources[0])->setSurfaces(k.resources[1])->setUniforms(k.resources[2])->setStorages(k.resources[3]);
		if(!kernel->createShaderGLSL(source.get(), k.format, k.group_size)) return false;
		if(!kernel->create()) return false;
	}

	// 16 bytes for each texel and for each 16 x 16 group
	uint64_t texels = (uint64_t)width * height;
	// Groups round up in each axis: 64 x 32 gives 4 x 2 = 8 groups, so 128 bytes, while the 2048
	// texels take 32768 bytes.
	uint64_t groups = (uint64_t)((height + 15) >> 4) * ((width + 15) >> 4);
	replace(sequence_buffer, device->createBuffer(Buffer::FlagSource | Buffer::FlagStorage, texels * 16, FormatUnknown));
	replace(position_buffer, device->createBuffer(Buffer::FlagSource | Buffer::FlagStorage, groups * 16, FormatUnknown));
	// Both buffers are replaced before the check, so a failure of either one fails create().
	return sequence_buffer != nullptr && position_buffer != nullptr;
}

// Records one step into compute: transform the pattern, combine its spectrum with the filter's,
// transform back to get the energy, find the winning texel, then update it. Only a failed
// transform returns false; the other recorded calls have no status to check.
bool BlueNoise::dispatch_kernel(const Device *device, Compute *compute, Texture *texture, Kernel *kernel, float value, uint32_t index) {
	if(!fourier_transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::ForwardRtoC, forward_texture, texture)) {
		Log::print(Log::Error, "BlueNoise::dispatch_kernel(): can't dispatch forward transform\n");
		return false;
	}

	// the energy: the pattern convolved with the filter
	compute->setKernel(filter_kernel);
	compute->setTextures(0, { forward_texture, convolution_texture });
	compute->setSurfaceTexture(0, filter_texture);
	compute->dispatch(filter_texture);
	compute->barrier(filter_texture);
	if(!fourier_transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::BackwardCtoR, backward_texture, filter_texture)) {
		Log::print(Log::Error, "BlueNoise::dispatch_kernel(): can't dispatch backward transform\n");
		return false;
	}

	// the best candidate of every 16 x 16 group, then of all groups
	uint32_t num_groups = (texture->getWidth() + 15) >> 4;
	compute->setKernel(kernel);
	compute->setUniformData(0, &num_groups, sizeof(num_groups));
	compute->setStorageBuffer(0, position_buffer, 0, 0);
	compute->setTextures(0, { texture, backward_texture });
	compute->dispatch(texture);
	// The barrier lets the position kernel read every group's candidate.
	compute->barrier(position_buffer);

	// All groups of the image: 64 x 32 gives 2 rows of 4, so 8 positions for the single reducing
	// dispatch.
	uint32_t num_positions = ((texture->getHeight() + 15) >> 4) * num_groups;
	compute->setKernel(position_kernel);
	compute->setUniformData(0, &num_positions, sizeof(num_positions));
	compute->setStorageBuffer(0, position_buffer, 0, 0);
	compute->dispatch(1, 1, 1);
	compute->barrier(position_buffer);

	// the winner changes the pattern and takes its rank
	struct {
		float value;
		uint32_t index;
	} parameters = { value, index };
	compute->setKernel(update_kernel);
	compute->setUniformData(0, &parameters, sizeof(parameters));
	compute->setStorageBuffers(0, { sequence_buffer, position_buffer });
	compute->setSurfaceTexture(0, texture);
	compute->dispatch(1, 1, 1);
	compute->barrier(texture);
	return true;
}

void BlueNoise::print_progress(uint32_t progress, uint64_t begin) const {
	uint64_t elapsed = Time::current() - begin;
	// progress runs from 0 to 10000 in hundredths of a percent. At 2500 after 10 s, remain is 7500
	// * 10 / 2500 = 30 s. Progress 0 or 1 divides by 1.
	uint64_t remain = (uint64_t)(10000u - progress) * elapsed / ((progress > 1) ? progress : 1);
	String elapsed_text = String::fromTime(elapsed, 2);
	String remain_text = String::fromTime(remain, 2);
	// The carriage returns and trailing spaces overwrite the previous progress line in place.
	Log::printf("\rProgress: %3.2f%% Time: %s Remain: %s                \r", (double)progress * 0.01, elapsed_text.get(), remain_text.get());
}

Image BlueNoise::dispatch(const Device *device, const Image &image, float sigma, float epsilon) {
	uint32_t width = image.getWidth();
	uint32_t height = image.getHeight();
	// width & (width - 1) clears the lowest set bit, so only powers of two give zero: 48 & 47 = 32
	// is rejected, 64 & 63 = 0 passes.
	if((width & (width - 1)) != 0 || (height & (height - 1)) != 0) {
		Log::printf(Log::Error, "BlueNoise::dispatch(): invalid image size %ux%u\n", width, height);
		return Image();
	}
	uint64_t begin = Time::current();

	// the start pattern: texels above one half are set
	Image noise = image.toFormat(FormatRf32);
	if(!noise.hasData()) {
		Log::print(Log::Error, "BlueNoise::dispatch(): can't create noise image\n");
		return Image();
	}
	uint32_t num_set = 0;
	{
		ImageSampler sampler(noise, Slice(0, 1, 0, 1, 0, 1));
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				bool set = (sampler.get2D(x, y).f[0] > 0.5f);
				sampler.set2D(x, y, ImageColor(set ? 1.0f : 0.0f));
				num_set += set ? 1 : 0;
			}
		}
	}

	TextureGuard noise_texture, kernel_texture, copy_texture;
	// the work recorded so far ends before the textures of this call go
	auto fail = [device](const char *message) {
		device->finish();
		Log::print(Log::Error, message);
		return Image();
	};
	noise_texture.texture = device->createTexture(noise, Texture::FlagSource | Texture::FlagSurface);
	if(noise_texture.texture == nullptr) return fail("BlueNoise::dispatch(): can't create noise texture\n");
	Image filter;
	// A failed create_filter leaves kernel_texture null and takes the same failure path as a
	// failed texture creation.
	if(create_filter(filter, width, height, sigma, epsilon)) kernel_texture.texture = device->createTexture(filter, Texture::FlagNone);
	if(kernel_texture.texture == nullptr) return fail("BlueNoise::dispatch(): can't create kernel texture\n");

	// the filter's spectrum, once per run
	Texture::Flags flags = Texture::FlagSource | Texture::FlagSurface;
	// A real-to-complex spectrum keeps width / 2 + 1 columns: 64 gives 33.
	replace(convolution_texture, device->createTexture2D(FormatRGf32, width / 2 + 1, height, flags));
	{
		Compute *compute = device->createCompute();
		bool status = (convolution_texture != nullptr && compute != nullptr);
		status = status && fourier_transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::ForwardRtoC, convolution_texture, kernel_texture.texture);
		// The compute is deleted before the status check, so it is freed on both paths.
		delete compute;
		if(!status) {
			return fail("BlueNoise::dispatch(): can't create convolution texture\n");
		}
	}
	replace(forward_texture, device->createTexture2D(FormatRGf32, width / 2 + 1, height, flags));
	replace(filter_texture, device->createTexture2D(FormatRGf32, width / 2 + 1, height, flags));
	if(forward_texture == nullptr || filter_texture == nullptr) {
		return fail("BlueNoise::dispatch(): can't create forward textures\n");
	}
	replace(backward_texture, device->createTexture2D(FormatRf32, width, height, flags));
	if(backward_texture == nullptr) {
		return fail("BlueNoise::dispatch(): can't create backward textures\n");
	}

	// The schedule splits each phase into batches with a phase number, a range of steps and a
	// running done count used for progress.
	Array<Batch> batches;
	if(!get_batches(batches, width, height, num_set)) {
		return fail("BlueNoise::dispatch(): can't create schedule\n");
	}
	uint64_t total = get_progress_total(width, height, num_set);
	// a step that can't be recorded ends the run: the ranks after it would be wrong
	auto run = [&](uint32_t phase, Texture *texture) {
		for(const Batch &batch : batches) {
			if(batch.phase != phase) continue;
			Compute *compute = device->createCompute();
			if(compute == nullptr) return false;
			bool status = true;
			for(uint32_t i = batch.begin; i < batch.end && status; i++) {
				// relax: the largest void gets a texel, then the tightest cluster loses one
				if(phase == 1) {
					status = dispatch_kernel(device, compute, texture, min_sample_kernel, 1.0f, 0xffffffffu);
					status = status && dispatch_kernel(device, compute, texture, max_sample_kernel, 0.0f, 0xffffffffu);
				} else if(phase == 3) {
					// As i rises the rank falls: with num_set 205, i = 0 ranks the removed cluster
					// texel 204.
					status = dispatch_kernel(device, compute, texture, max_sample_kernel, 0.0f, num_set - 1 - i);
				} else if(phase == 4) {
					// Voids of the relaxed original are filled with ranks counting up from the
					// batch range.
					status = dispatch_kernel(device, compute, texture, min_sample_kernel, 1.0f, i);
				} else {
					// On the inverted copy a removed cluster is a texel still empty in the
					// pattern, so it takes rank i.
					status = dispatch_kernel(device, compute, texture, max_sample_kernel, 0.0f, i);
				}
			}
			delete compute;
			if(!status || !device->flip()) return false;
			print_progress((uint32_t)(batch.done * 10000 / total), begin);
		}
		return true;
	};
	// Phase 1 relaxes the pattern before the copy, so phase 3 removes from a copy of the relaxed
	// pattern while phase 4 adds to the original.
	if(!run(1, noise_texture.texture)) return fail("BlueNoise::dispatch(): can't dispatch schedule\n");
	copy_texture.texture = device->createTexture2D(FormatRf32, width, height, flags);
	if(copy_texture.texture == nullptr) return fail("BlueNoise::dispatch(): can't create copy texture\n");
	if(!device->copyTexture(copy_texture.texture, noise_texture.texture)) return fail("BlueNoise::dispatch(): can't copy noise texture\n");
	if(!run(3, copy_texture.texture) || !run(4, noise_texture.texture)) return fail("BlueNoise::dispatch(): can't dispatch schedule\n");

	// the inverted pattern: its set texels are the ones still empty
	Compute *compute = device->createCompute();
	if(compute == nullptr) return fail("BlueNoise::dispatch(): can't create compute\n");
	compute->setKernel(inverse_kernel);
	compute->setTexture(0, noise_texture.texture);
	compute->setSurfaceTexture(0, copy_texture.texture);
	compute->dispatch(copy_texture.texture);
	compute->barrier(copy_texture.texture);
	delete compute;
	if(!run(6, copy_texture.texture)) return fail("BlueNoise::dispatch(): can't dispatch schedule\n");

	// every texel takes its rank
	compute = device->createCompute();
	if(compute == nullptr) return fail("BlueNoise::dispatch(): can't create compute\n");
	// The render kernel gets the full size, including depth, as uniform data.
	uint32_t size[3] = { width, height, noise_texture.texture->getDepth() };
	compute->setKernel(render_kernel);
	compute->setUniformData(0, size, sizeof(size));
	compute->setStorageBuffer(0, sequence_buffer, 0, 0);
	compute->setSurfaceTexture(0, noise_texture.texture);
	compute->dispatch(noise_texture.texture);
	compute->barrier(noise_texture.texture);
	delete compute;

	// finish() waits for all recorded work, and the newline ends the progress line.
	bool finished = device->finish();
	Log::print("\n");
	// The ranks are read back into noise, which is already Rf32 at the image size.
	if(!finished || !device->getTexture(noise_texture.texture, noise)) return fail("BlueNoise::dispatch(): can't get noise texture\n");
	return noise;
}

// Needs create() to have run: the status check fails when there is no transform.
Image BlueNoise::dispatchForward(const Device *device, const Image &image) {
	uint32_t width = image.getWidth();
	uint32_t height = image.getHeight();
	if((width & (width - 1)) != 0 || (height & (height - 1)) != 0) {
		Log::printf(Log::Error, "BlueNoise::dispatchForward(): invalid image size %ux%u\n", width, height);
		return Image();
	}
	TextureGuard source_texture, spectrum_texture;
	// the work recorded so far ends before the textures of this call go
	auto fail = [device](const char *message) {
		device->finish();
		Log::print(Log::Error, message);
		return Image();
	};
	source_texture.texture = device->createTexture(image, Texture::FlagNone);
	if(source_texture.texture == nullptr) return fail("BlueNoise::dispatchForward(): can't create noise texture\n");
	// The spectrum keeps width / 2 + 1 complex columns, as in dispatch().
	spectrum_texture.texture = device->createTexture2D(FormatRGf32, width / 2 + 1, height, Texture::FlagSource | Texture::FlagSurface);
	Compute *compute = device->createCompute();
	bool status = (spectrum_texture.texture != nullptr && compute != nullptr && fourier_transform);
	status = status && fourier_transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::ForwardRtoC, spectrum_texture.texture, source_texture.texture);
	delete compute;
	if(!status) return fail("BlueNoise::dispatchForward(): can't create forward texture\n");
	Image spectrum, result;
	// The transform must finish before its texture is read back into the matching RGf32 image.
	status = device->finish() && spectrum.create2D(FormatRGf32, width / 2 + 1, height, false, Image::FlagNone);
	// create_forward turns the half spectrum into the returned image at the full width and height.
	if(!status || !device->getTexture(spectrum_texture.texture, spectrum) || !create_forward(result, spectrum, width, height)) {
		return fail("BlueNoise::dispatchForward(): can't get forward texture\n");
	}
	return result;
}

} // namespace Velk
