/*
 * Reads the noise generator's command line into option fields. Each option is a dash-prefixed word
 * followed by one value. Numeric values must be whole numbers of their type, otherwise parsing
 * stops and invalid_argument names the offending text. The seed defaults to the current time
 * unless -seed is given.
 */
#include "tools/noise/NoiseOptions.h"

#include "core/Log.h"
#include "core/Time.h"

namespace Velk {

NoiseOptions::NoiseOptions() : seed(Time::current()) {
}

// a whole unsigned decimal number that fits 32 bits, nothing before or after it
bool NoiseOptions::read_u32(const char *value, uint32_t &ret) {
	if(value[0] == '\0') return false;
	uint64_t number = 0;
	for(const char *s = value; *s != '\0'; s++) {
		if(*s < '0' || *s > '9') return false;
		// The check after each digit stops the 64-bit total long before it could overflow. For
		// example, "4294967296" fails on its last digit.
		number = number * 10 + (uint32_t)(*s - '0');
		if(number > 0xffffffffu) return false;
	}
	ret = (uint32_t)number;
	return true;
}

// a whole decimal float: sign, digits, point and exponent only, with at least one digit, nothing after it
bool NoiseOptions::read_f32(const char *value, float &ret) {
	const char *s = value;
	if(*s == '+' || *s == '-') s++;
	uint32_t digits = 0;
	while(*s >= '0' && *s <= '9') s++, digits++;
	if(*s == '.') {
		s++;
		while(*s >= '0' && *s <= '9') s++, digits++;
	}
	// This accepts "2", ".5" and "-1.5e3". It rejects "." because it has no digit, "1e" because
	// the exponent has no digit, and "1.5x" because of the trailing text.
	if(digits == 0) return false;
	if(*s == 'e' || *s == 'E') {
		s++;
		if(*s == '+' || *s == '-') s++;
		if(*s < '0' || *s > '9') return false;
		while(*s >= '0' && *s <= '9') s++;
	}
	if(*s != '\0') return false;
	ret = String::tof32(value);
	return true;
}

NoiseOptions::Result NoiseOptions::parse(int argc, const char *const *argv) {
	// Only a first argument of "-h" asks for usage. Anywhere else, "-h" is the histogram option.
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
		// An unknown word, or a last option with no value, leaves invalid_argument at the option
		// itself.
		if(index == sizeof(words) / sizeof(words[0]) || i + 1 >= argc) return Invalid;
		const char *value = argv[++i];
		// a value that is not wholly a number of the option's type names itself as the offending argument
		invalid_argument = value;
		uint32_t number = 0;
		switch(words[index].option) {
			case Input: input_name = value; input_given = true; break;
			case Output: output_name = value; output_given = true; break;
			case Forward: forward_name = value; forward_given = true; break;
			case Histogram: histogram_name = value; histogram_given = true; break;
			// -size sets the width and the height together. A later -width or -height overrides
			// one of them, since options apply in order.
			case Size: if(!read_u32(value, number)) return Invalid; width = height = number; break;
			case Bits: if(!read_u32(value, bits)) return Invalid; break;
			case Width: if(!read_u32(value, width)) return Invalid; break;
			case Height: if(!read_u32(value, height)) return Invalid; break;
			case Seed: if(!read_u32(value, number)) return Invalid; seed = number; break;
			case Init: if(!read_u32(value, init)) return Invalid; break;
			case Sigma: if(!read_f32(value, sigma)) return Invalid; break;
			case Epsilon: if(!read_f32(value, epsilon)) return Invalid; break;
			case Device: if(!read_u32(value, device)) return Invalid; break;
		}
	}
	// On success no argument is named as invalid.
	invalid_argument = nullptr;
	return Run;
}

// The defaults listed here are only text for the user.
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
