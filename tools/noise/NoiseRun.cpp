#include "tools/noise/NoiseRun.h"

#include "core/Array.h"
#include "core/FileReplacement.h"
#include "core/Log.h"
#include "image/Image.h"
#include "tools/noise/BlueNoise.h"
#include "tools/noise/NoiseOptions.h"
#include "tools/noise/NoisePattern.h"
#include "tools/noise/NoiseResult.h"

namespace Velk {

namespace {

// the image in the format its name's extension chooses, written out in full
bool save_image(FileReplacement &file, const char *name, const Image &image) {
	return file.open(name) && image.save(file.getFile(), Image::FlagNone, 95) && file.close();
}

} // namespace

int NoiseRun::run(const char *program, const NoiseOptions &options, Image &source, const Device *device) {
	uint32_t width = options.width;
	uint32_t height = options.height;
	BlueNoise blue_noise;
	if(!blue_noise.create(device, width, height)) {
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
	Image result = blue_noise.dispatch(device, source, options.sigma, options.epsilon);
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
		forward = blue_noise.dispatchForward(device, result);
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

	// each file is written in full beside where it goes, and all are put in place only once every one is written:
	// a failing save leaves every existing file as it was
	FileReplacement output, forward_output, histogram_output;
	if(!options.output_name.empty() && !save_image(output, options.output_name.get(), result)) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(!options.forward_name.empty() && !save_image(forward_output, options.forward_name.get(), forward)) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	if(!options.histogram_name.empty() && (!histogram_output.open(options.histogram_name.get()) ||
			!NoiseResult::save(histogram_output.getFile(), counters) || !histogram_output.close())) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}
	if(!options.output_name.empty() && !output.commit()) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(!options.forward_name.empty() && !forward_output.commit()) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	if(!options.histogram_name.empty() && !histogram_output.commit()) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}
	return 0;
}

} // namespace Velk
