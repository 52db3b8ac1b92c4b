// The noise program: blue-noise threshold maps by void-and-cluster on the GPU.
#include "core/Arguments.h"
#include "core/Directory.h"
#include "core/File.h"
#include "core/FileReplacement.h"
#include "core/Log.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "shader/Shader.h"
#include "tools/noise/NoiseOptions.h"
#include "tools/noise/NoiseResult.h"
#include "tools/noise/NoiseRun.h"

#include <cmath>

using namespace Velk;

int main(int argc, char **argv) {
	Arguments arguments(argc, argv);
	const char *program = arguments.get()[0];
	NoiseOptions options;
	NoiseOptions::Result parsed = options.parse(arguments.getCount(), arguments.get());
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
	if(options.input_given) {
		// an empty name, given as such, names no file to read
		if(options.input_name.empty() || !source.load(options.input_name.get(), Image::FlagNone, 0, nullptr)) {
			Log::printf(Log::Error, "%s: can't load input image\n", program);
			return 1;
		}
		// the start pattern is one 2D image: of a mipmapped one its first level, while the faces of a cube, the layers
		// of an array and the slices of a volume are no single pattern
		if(source.getType() != Image::Type2D || source.getLayers() != 1) {
			Log::printf(Log::Error, "%s: can't load input image\n", program);
			return 1;
		}
		if(source.getMipmaps() > 1) source = source.getSlice(Slice(0, 1, 0, 1, 0, 1));
		if(!source.hasData()) {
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
	// an output given as empty text names no file: it is refused like any name that can't be written
	if(options.output_given && !NoiseResult::canSave(options.output_name.get(), format, width, height)) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(options.forward_given && !NoiseResult::canSave(options.forward_name.get(), FormatRf32, width, height)) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	// a name that can't be written is found now, not after the run; nothing is created or truncated yet. Each file is
	// written beside the one it replaces, so its folder must take a new file.
	if(options.output_given && !FileReplacement::isReplaceable(options.output_name.get())) {
		Log::printf(Log::Error, "%s: can't save output image\n", program);
		return 1;
	}
	if(options.forward_given && !FileReplacement::isReplaceable(options.forward_name.get())) {
		Log::printf(Log::Error, "%s: can't save forward image\n", program);
		return 1;
	}
	if(options.histogram_given && !FileReplacement::isReplaceable(options.histogram_name.get())) {
		Log::printf(Log::Error, "%s: can't save histogram\n", program);
		return 1;
	}
	// two outputs in one file would keep only the last one written, and an output over the input would lose it; names
	// that differ only in case are one file where case is ignored (FAT and exFAT), so they are refused everywhere
	const struct {
		bool given;
		const String &name;
		const char *what;
	} outputs[] = {
		{ options.output_given, options.output_name, "output image" },
		{ options.forward_given, options.forward_name, "forward image" },
		{ options.histogram_given, options.histogram_name, "histogram" },
	};
	for(uint32_t i = 0; i < 3; i++) {
		if(!outputs[i].given) continue;
		for(uint32_t j = i + 1; j < 3; j++) {
			if(outputs[j].given && File::isSameIgnoringCase(outputs[i].name.get(), outputs[j].name.get())) {
				Log::printf(Log::Error, "%s: can't save %s and %s to one file\n", program, outputs[i].what, outputs[j].what);
				return 1;
			}
		}
		if(options.input_given && File::isSameIgnoringCase(outputs[i].name.get(), options.input_name.get())) {
			Log::printf(Log::Error, "%s: can't save %s over the input image\n", program, outputs[i].what);
			return 1;
		}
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

	return NoiseRun::run(program, options, source, &device);
}
