/*
 * Runs two-dimensional GPU Fourier transforms for each selected value layout (mode). create()
 * compiles, per mode, a real-to-complex kernel, a complex-to-real kernel and one radix kernel for
 * each radix and pass kind, and makes two work textures. dispatch() checks the texture sizes and
 * formats and asks get_passes for the whole plan. It then records each pass with its kernel, its
 * source and target textures, its uniforms and a barrier, for every group of layers. A later
 * create() or clear() releases all of these objects.
 */
#include "tools/noise/FourierTransform.h"

#include "core/Blob.h"
#include "core/Log.h"
#include "device/Compute.h"
#include "device/Device.h"
#include "device/Kernel.h"
#include "device/Texture.h"

namespace Velk {

// The shader source that every kernel compiles, each with its own macro set.
extern const unsigned char VelkFourierTransform_blob_src[][256];

// Every pointer starts null, so clear() and isCreated() can run before any create().
FourierTransform::FourierTransform() {
	for(uint32_t mode = 0; mode < NumModes; mode++) {
		rtoc_kernels[mode] = nullptr;
		ctor_kernels[mode] = nullptr;
		for(uint32_t i = 0; i < NumPassKernels; i++) transform_kernels[mode][i] = nullptr;
		temp_textures[mode][0] = nullptr;
		temp_textures[mode][1] = nullptr;
	}
}

FourierTransform::~FourierTransform() {
	clear();
}

// Pointers are reset after the deletes, so clear() can run more than once and isCreated() reports
// false afterwards.
void FourierTransform::clear() {
	for(uint32_t mode = 0; mode < NumModes; mode++) {
		delete rtoc_kernels[mode];
		delete ctor_kernels[mode];
		rtoc_kernels[mode] = nullptr;
		ctor_kernels[mode] = nullptr;
		for(uint32_t i = 0; i < NumPassKernels; i++) {
			delete transform_kernels[mode][i];
			transform_kernels[mode][i] = nullptr;
		}
	}
	for(uint32_t mode = 0; mode < NumModes; mode++) {
		for(uint32_t i = 0; i < 2; i++) {
			delete temp_textures[mode][i];
			temp_textures[mode][i] = nullptr;
		}
	}
}

bool FourierTransform::isCreated(Mode mode) const {
	// The first radix kernel stands for the whole mode, because create_kernels makes the real
	// kernels before the radix kernels, and any failure clears everything.
	return mode < NumModes && transform_kernels[mode][0] != nullptr;
}

bool FourierTransform::create(const Device *device, Mode mode, uint32_t width, uint32_t height) {
	// Turns a single mode into its flag bit; the mask keeps the shift below 32.
	return create(device, (Flags)(1u << (mode & 31u)), width, height);
}

bool FourierTransform::create(const Device *device, Flags flags, uint32_t width, uint32_t height) {
	// Clearing first releases the objects of an earlier create(). A failure clears again, so no
	// mode is left half built.
	clear();
	if(!create_kernels(device, flags)) {
		Log::print(Log::Error, "FourierTransform::create(): can't create kernels\n");
		clear();
		return false;
	}
	if(!create_textures(device, width, height, flags)) {
		Log::print(Log::Error, "FourierTransform::create(): can't create textures\n");
		clear();
		return false;
	}
	return true;
}

bool FourierTransform::create_kernels(const Device *device, Flags flags) {
	Blob blob(VelkFourierTransform_blob_src);
	String source = blob.gets();
	// Each kernel binds one sampled texture, one surface and one uniform block, which matches slot
	// 0 of each binding set in dispatch().
	auto make = [device]() {
		Kernel *kernel = device->createKernel();
		if(kernel != nullptr) kernel->setTextures(1)->setSurfaces(1)->setUniforms(1);
		return kernel;
	};
	for(uint32_t mode = 0; mode < NumModes; mode++) {
		if(!(flags & (1u << mode))) continue;
		const char *macros = transform_mode_macros[mode];
		rtoc_kernels[mode] = make();
		ctor_kernels[mode] = make();
		if(rtoc_kernels[mode] == nullptr || !rtoc_kernels[mode]->createShaderGLSL(source.get(), "RTOC_SHADER=1; GROUP_SIZE=%uu; %s", (uint32_t)GroupSize, macros)) return false;
		if(ctor_kernels[mode] == nullptr || !ctor_kernels[mode]->createShaderGLSL(source.get(), "CTOR_SHADER=1; GROUP_SIZE=%uu; %s", (uint32_t)GroupSize, macros)) return false;
		if(!rtoc_kernels[mode]->create() || !ctor_kernels[mode]->create()) return false;
		for(uint32_t exponent = 1; exponent <= NumRadices; exponent++) {
			for(uint32_t kind = 0; kind < NumKinds; kind++) {
				// This layout must match pass.kernel in get_passes. For example, radix 8 (exponent
				// 3) of kind 1 is index 2 * 6 + 1 = 13.
				Kernel *&kernel = transform_kernels[mode][(exponent - 1) * NumKinds + kind];
				kernel = make();
				if(kernel == nullptr) return false;
				// TRANSFORM_SHADER carries the radix, 2 up to 64.
				if(!kernel->createShaderGLSL(source.get(), "TRANSFORM_SHADER=%uu; GROUP_SIZE=%uu; %s; %s", 1u << exponent, (uint32_t)GroupSize, macros, transform_pass_macros[kind])) return false;
				if(!kernel->create()) return false;
			}
		}
	}
	return true;
}

bool FourierTransform::create_textures(const Device *device, uint32_t width, uint32_t height, Flags flags) {
	for(uint32_t mode = 0; mode < NumModes; mode++) {
		if(!(flags & (1u << mode))) continue;
		// Planar modes keep a complex value across two layers, so their work textures have two
		// layers. dispatch() steps through the layers by this count.
		uint32_t layers = (mode == ModeRGBf16p || mode == ModeRGBf32p) ? 2 : 1;
		for(uint32_t i = 0; i < 2; i++) {
			temp_textures[mode][i] = device->createTexture2D(transform_mode_surface_formats[mode], width, height, layers, Texture::FlagSurface);
			if(temp_textures[mode][i] == nullptr) return false;
		}
	}
	return true;
}

bool FourierTransform::dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src) const {
	// Without slices, both textures are used whole.
	return dispatch(compute, mode, operation, dest, src, dest->getSlice(), src->getSlice());
}

bool FourierTransform::dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src, const Slice &src_slice) const {
	return dispatch(compute, mode, operation, dest, src, dest->getSlice(), src_slice);
}

bool FourierTransform::dispatch(Compute *compute, Mode mode, Operation operation, Texture *dest, Texture *src, const Slice &dest_slice, const Slice &src_slice) const {
	// A failure before recording leaves the compute untouched.
	if(mode >= NumModes || operation > BackwardCtoR || !isCreated(mode) || dest == nullptr || src == nullptr) {
		Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform %s\n", (src != nullptr) ? src->getDescription().get() : "null");
		return false;
	}
	Texture *temp_0 = temp_textures[mode][0];
	Texture *temp_1 = temp_textures[mode][1];
	uint32_t src_mipmap = src_slice.mipmap;
	uint32_t dest_mipmap = dest_slice.mipmap;
	uint32_t width = src->getWidth(src_mipmap);
	uint32_t height = src->getHeight(src_mipmap);
	bool planar = (mode == ModeRGBf16p || mode == ModeRGBf32p);

	// checks before anything is recorded
	if(operation == BackwardCtoR) {
		if(dest->getFormat() != transform_mode_real_formats[mode]) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): invalid dest texture format %s\n", getFormatName(dest->getFormat()));
			return false;
		}
		// The source here is the half spectrum, width/2+1 wide. The work textures must hold the
		// complex field, which is one column narrower.
		if(width == 0 || !temp_0->check(Region(0, 0, 0, width - 1, height, 1), 0)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform complex %s texture\n", src->getDescription().get());
			return false;
		}
		// For a real width of 256 the half spectrum is 129 wide, and 256 + 2 == 2 * 129.
		if(dest->getHeight(dest_mipmap) != height || dest->getWidth(dest_mipmap) + 2 != 2 * width || dest->getDepth(dest_mipmap) != src->getDepth(src_mipmap)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform complex %s to real %s\n", src->getDescription().get(), dest->getDescription().get());
			return false;
		}
	} else if(operation == ForwardRtoC) {
		uint32_t dest_width = dest->getWidth(dest_mipmap);
		// Here the destination is the half spectrum. Its complex field, one column narrower, must
		// fit the work textures.
		if(dest_width == 0 || !temp_0->check(Region(0, 0, 0, dest_width - 1, dest->getHeight(dest_mipmap), 1), 0)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform real %s texture\n", src->getDescription().get());
			return false;
		}
		if(height != dest->getHeight(dest_mipmap) || width + 2 != 2 * dest_width || src->getDepth(src_mipmap) != dest->getDepth(dest_mipmap)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform real %s to complex %s\n", src->getDescription().get(), dest->getDescription().get());
			return false;
		}
	} else {
		if(!temp_0->check(Region(0, 0, 0, width, height, 1), 0)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform complex %s texture\n", src->getDescription().get());
			return false;
		}
		if(width != dest->getWidth(dest_mipmap) || height != dest->getHeight(dest_mipmap) || src->getDepth(src_mipmap) != dest->getDepth(dest_mipmap)) {
			Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform complex %s to complex %s\n", src->getDescription().get(), dest->getDescription().get());
			return false;
		}
	}
	// In planar modes every complex side needs two layers. That is the destination, except for
	// BackwardCtoR, and the source, except for ForwardRtoC.
	if(planar && operation != BackwardCtoR && dest->getLayers() < 2) {
		Log::printf(Log::Error, "FourierTransform::dispatch(): dest texture has no layers %s\n", dest->getDescription().get());
		return false;
	}
	if(planar && operation != ForwardRtoC && src->getLayers() < 2) {
		Log::printf(Log::Error, "FourierTransform::dispatch(): src texture has no layers %s\n", src->getDescription().get());
		return false;
	}

	// the whole plan first, so that an odd length records nothing
	uint32_t complex_width = (operation == ForwardRtoC) ? width / 2 : (operation == BackwardCtoR) ? width - 1 : width;
	Array<Pass> passes;
	if(!get_passes(passes, operation, complex_width, height)) {
		Log::printf(Log::Error, "FourierTransform::dispatch(): can't transform %s\n", src->getDescription().get());
		return false;
	}

	uint32_t step = temp_0->getLayers();
	// Each round transforms as many layers as a work texture holds, starting at the next layer
	// offset.
	for(uint32_t layer = 0; layer < src_slice.layers; layer += step) {
		Slice src_layers = src_slice;
		src_layers.layer += layer;
		src_layers.layers -= layer;
		Slice dest_layers = dest_slice;
		dest_layers.layer += layer;
		// The destination layer count stops at 0 instead of wrapping below it.
		dest_layers.layers = (dest_layers.layers > layer) ? dest_layers.layers - layer : 0;

		for(const Pass &pass : passes) {
			if(pass.type == Pass::TypeRtoC) compute->setKernel(rtoc_kernels[mode]);
			else if(pass.type == Pass::TypeCtoR) compute->setKernel(ctor_kernels[mode]);
			else compute->setKernel(transform_kernels[mode][pass.kernel]);

			if(pass.input == TargetSource) compute->setTexture(0, src, src_layers);
			else compute->setTexture(0, (pass.input == TargetTemp0) ? temp_0 : temp_1);
			if(pass.output == TargetDest) compute->setSurfaceTexture(0, dest, dest_layers);
			else compute->setSurfaceTexture(0, (pass.output == TargetTemp0) ? temp_0 : temp_1);

			// Only radix passes read the full Parameters. The real steps take width and height
			// alone, the first two fields.
			if(pass.type == Pass::TypeRadix) compute->setUniformData(0, &pass.parameters, sizeof(pass.parameters));
			else compute->setUniformData(0, &pass.parameters, sizeof(uint32_t) * 2);
			compute->dispatch(pass.threads_x, pass.threads_y, 1);
			// The barrier lets the next pass read what this one wrote.
			if(pass.barrier == TargetTemp0) compute->barrier(temp_0);
			else if(pass.barrier == TargetTemp1) compute->barrier(temp_1);
			else if(pass.barrier == TargetDest) compute->barrier(dest);
		}
	}
	// This makes the finished destination visible to work recorded after the transform.
	compute->barrier(dest);
	return true;
}

} // namespace Velk
