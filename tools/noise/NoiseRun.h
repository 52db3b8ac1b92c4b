// One noise run on an open device: the generator, the start pattern, the generation, the requested depth, the
// forward image and the histogram, and the files, which are written only once all of them are made and put in place
// only once all of them are written.
#pragma once

namespace Velk {

class Device;
class Image;
class NoiseOptions;

class NoiseRun {
public:
	// The program's exit code: 0 when every file named was written, 1 after a failure it reported, with every
	// existing file as it was (only a failing rename while the written files are put in place, which a full disk
	// doesn't cause, leaves those before it in place). source is the loaded input image, or empty for the start
	// pattern of the options' seed and fill; the options' names, size and depth have been checked.
	static int run(const char *program, const NoiseOptions &options, Image &source, const Device *device);
};

} // namespace Velk
