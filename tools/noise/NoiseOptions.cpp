#include "tools/noise/NoiseOptions.h"

#include "core/Log.h"
#include "core/Time.h"

namespace Velk {

NoiseOptions::NoiseOptions() : seed(Time::current()) {
}

NoiseOptions::Result NoiseOptions::parse(int argc, const char *const *argv) {
	if(argc < 2 || strcmp(argv[1], "-h") == 0) return Usage;
	enum Option : uint32_t {
		Input, Output, Forward, Histogram, Size, Bits, Width, Height, Seed, Init, Sigma, Epsilon, Device,
	};
	// in the order of matching: the first word that equals the argument wins
	static const struct {
		const char *word;
		Option option;
	} words[] = {
		{ "i", Input }, { "o", Output }, { "f", Forward }, { "h", Histogram }, { "size", Size },
		{ "bits", Bits }, { "b", Bits }, { "width", Width }, { "w", Width }, { "height", Height },
		{ "seed", Seed }, { "r", Seed }, { "init", Init }, { "p", Init }, { "sigma", Sigma }, { "s", Sigma },
		{ "epsilon", Epsilon }, { "e", Epsilon }, { "device", Device }, { "d", Device },
	};
	for(int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		invalid_argument = arg;
		if(arg[0] != '-') return Invalid;
		const char *word = arg;
		while(*word == '-') word++;
		uint32_t index = 0;
		while(index < sizeof(words) / sizeof(words[0]) && strcmp(words[index].word, word) != 0) index++;
		if(index == sizeof(words) / sizeof(words[0]) || i + 1 >= argc) return Invalid;
		const char *value = argv[++i];
		switch(words[index].option) {
			case Input: input_name = value; break;
			case Output: output_name = value; break;
			case Forward: forward_name = value; break;
			case Histogram: histogram_name = value; break;
			case Size: width = height = String::tou32(value, 10); break;
			case Bits: bits = String::tou32(value, 10); break;
			case Width: width = String::tou32(value, 10); break;
			case Height: height = String::tou32(value, 10); break;
			case Seed: seed = String::tou32(value, 10); break;
			case Init: init = String::tou32(value, 10); break;
			case Sigma: sigma = String::tof32(value); break;
			case Epsilon: epsilon = String::tof32(value); break;
			case Device: device = String::tou32(value, 10); break;
		}
	}
	invalid_argument = nullptr;
	return Run;
}

void NoiseOptions::printUsage(const char *program) {
	Log::printf("Blue noise generator (%s)\n", __DATE__);
	Log::printf("Usage: %s [options]\n", program);
	Log::print(
		"  -i <filename>     Input image\n"
		"  -o <filename>     Output image\n"
		"  -f <filename>     Forward image\n"
		"  -h <filename>     Histogram output\n"
		"  -bits <bits>      Image bits (8)\n"
		"  -size <size>      Image size (256)\n"
		"  -width <width>    Image width (256)\n"
		"  -height <height>  Image height (256)\n"
		"  -seed <value>     Random seed (random)\n"
		"  -init <value>     Initial pixels (10%)\n"
		"  -sigma <value>    Gaussian sigma (2.0)\n"
		"  -epsilon <value>  Quadratic epsilon (0.01)\n"
		"  -device <index>   Computation device index\n"
	);
}

} // namespace Velk
