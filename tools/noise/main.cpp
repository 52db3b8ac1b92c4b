// The noise program: blue-noise threshold maps by void-and-cluster on the GPU.
#include "core/Array.h"
#include "core/Directory.h"
#include "core/File.h"
#include "core/Log.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "shader/Shader.h"
#include "tools/noise/BlueNoise.h"
#include "tools/noise/NoiseOptions.h"
#include "tools/noise/NoisePattern.h"
#include "tools/noise/NoiseResult.h"

#include <cmath>

using namespace Velk;

int main(int argc, char **argv) {
	const char *program = argv[0];
	NoiseOptions options;
	NoiseOptions::Result parsed = options.parse(argc, argv);
	if(parsed == NoiseOptions::Usage) {
		NoiseOptions::printUsage(program);
		return 0;
	}
	if(parsed == NoiseOptions::Invalid) {
		Log::printf(Log::Error, "%s: invalid command line option \"%s\"\n", program, options.invalid_argument);
		return 1;
	}

	// an input image replaces the start pattern and gives the size
	Image source;
	if(!options.input_name.empty()) {
		if(!source.load(options.input_name.get(), Image::FlagNone, 0, nullptr)) {
			Log::printf(Log::Error, "%s: can't load input image\n", program);
			return 1;
		}
		options.width = source.getWidth();
		options.height = source.getHeight();
	}
	uint32_t width = options.width;
	uint32_t height = options.height;
	// the real Fourier transform of the energy halves the width, and each transformed side needs two points
	if(width < 4 || height < 2 || (width & (width - 1)) != 0 || (height & (height - 1)) != 0) {
		Log::printf(Log::Error, "%s: invalid image size %ux%u\n", program, width, height);
		return 1;
	}

	// everything that can be refused is refused here, before the device and the generation
	Format format = (options.bits == 32) ? FormatRf32 : (options.bits == 16) ? FormatRu16n : FormatRu8n;
	if(options.bits != 8 && options.bits != 16 && options.bits != 32) {
		Log::printf(Log::Error, "%s: invalid image bits %u\n", program, options.bits);
		return 1;
	}
	if(!std::isfinite(options.sigma) || !(options.sigma > 0.0f)) {
		Log::printf(Log::Error, "%s: invalid sigma %g\n", program, (double)options.sigma);
		return 1;
	}
	if(!std::isfinite(options.epsilon) || options.epsilon < 0.0f) {
		Log::printf(Log::Error, "%s: invalid epsilon %g\n", program, (double)options.epsilon);
		return 1;
	}
	// an input image is the start pattern, so the fill is not used then
	if(!source.hasData() && options.init > 100) {
		Log::printf(Log::Error, "%s: invalid initial pixels %u%%\n", program, options.init);
		return 1;
	}
	if(!options.output_name.empty() && !NoiseResult::canSave(options.output_name.get(), format)) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(!options.forward_name.empty() && !NoiseResult::canSave(options.forward_name.get(), FormatRf32)) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	// a name that can't be written is found now, not after the run; nothing is created or truncated yet
	if(!options.output_name.empty() && !File::isWritable(options.output_name.get())) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(!options.forward_name.empty() && !File::isWritable(options.forward_name.get())) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	if(!options.histogram_name.empty() && !File::isWritable(options.histogram_name.get())) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}

	VKOffscreen offscreen(options.device);
	if(options.device != ~0u && options.device >= VK::getNumAdapters()) {
		Log::printf(Log::Error, "%s: invalid device index %u (%u devices)\n", program, options.device, VK::getNumAdapters());
		return 1;
	}
	if(!offscreen.create()) {
		Log::printf(Log::Error, "%s: can't create offscreen\n", program);
		return 1;
	}
	VKDevice device(offscreen.getContext(), false);
	if(!device.hasShader(Shader::Compute)) {
		Log::printf(Log::Error, "%s: compute shader is not supported\n", program);
		return 1;
	}

	// without the per-user folder the run goes on without a shader cache
	String home = Directory::getHomeDirectory();
	String directory = home + "/.velk/";
	if(!home.empty() && (Directory::isDirectory(directory.get()) || Directory::createDirectory(directory.get(), false))) {
		Shader::setCache((home + "/.velk/noise.cache").get());
	}

	BlueNoise blue_noise;
	if(!blue_noise.create(&device, width, height)) {
		Log::printf(Log::Error, "%s: can't create BlueNoise\n", program);
		return 1;
	}

	if(!source.hasData()) {
		if(!NoisePattern::create(source, width, height, options.init, options.seed)) {
			Log::printf(Log::Error, "%s: can't create start pattern\n", program);
			return 1;
		}
		Log::printf("Size: %ux%u Sigma: %g Epsilon: %g Init: %u%% Seed: %u\n", width, height, (double)options.sigma, (double)options.epsilon, options.init, (uint32_t)options.seed);
	} else {
		Log::printf("Size: %ux%u Sigma: %g Epsilon: %g\n", width, height, (double)options.sigma, (double)options.epsilon);
	}

	// everything is made before the first file is written, so that a failing run leaves every file as it was
	Image result = blue_noise.dispatch(&device, source, options.sigma, options.epsilon);
	if(!result.hasData()) {
		Log::printf(Log::Error, "%s: can't dispatch BlueNoise\n", program);
		return 1;
	}
	if(!NoiseResult::convert(result, options.bits) || !result.hasData()) {
		Log::printf(Log::Error, "%s: can't convert output image to %u bits\n", program, options.bits);
		return 1;
	}
	Image forward;
	if(!options.forward_name.empty()) {
		forward = blue_noise.dispatchForward(&device, result);
		if(!forward.hasData()) {
			Log::printf(Log::Error, "%s: can't create forward image\n", program);
			return 1;
		}
	}
	Array<uint32_t> counters;
	if(!options.histogram_name.empty() && !NoiseResult::count(counters, result, width, height, options.bits)) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}

	if(!options.output_name.empty() && !result.save(options.output_name.get(), Image::FlagNone, 95)) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(!options.forward_name.empty() && !forward.save(options.forward_name.get(), Image::FlagNone, 95)) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	if(!options.histogram_name.empty() && !NoiseResult::save(options.histogram_name.get(), counters)) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}
	return 0;
}
