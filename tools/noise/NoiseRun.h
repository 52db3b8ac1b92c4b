// One noise run on an open device: the generator, the start pattern, the generation, the requested depth, the
// forward image and the histogram, and the files, which are written only once all of them are made.
#pragma once

namespace Velk {

class Device;
class Image;
class NoiseOptions;

class NoiseRun {
public:
	// The program's exit code: 0 when every file named was written, 1 after a failure it reported, with no file
	// written. source is the loaded input image, or empty for the start pattern of the options' seed and fill;
	// the options' names, size and depth have been checked.
	static int run(const char *program, const NoiseOptions &options, Image &source, const Device *device);
};

} // namespace Velk
