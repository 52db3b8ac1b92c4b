// The settings of one noise run and the command line that gives them.
#pragma once

#include <cstdint>

#include "core/String.h"

namespace Velk {

class NoiseOptions {
public:
	enum Result : uint32_t {
		Run = 0,	// every argument taken
		Usage,		// no argument, or "-h" first: print the usage text
		Invalid,	// invalid_argument names the offending argument
	};

	NoiseOptions();

	// applies the arguments after the program name from left to right
	Result parse(int argc, const char *const *argv);

	static void printUsage(const char *program);

	String input_name;
	String output_name;
	String forward_name;
	String histogram_name;
	// whether the command line gave each name, also as empty text, which names no file and is refused
	bool input_given = false;
	bool output_given = false;
	bool forward_given = false;
	bool histogram_given = false;
	uint32_t width = 256;
	uint32_t height = 256;
	uint32_t bits = 8;
	uint64_t seed;
	uint32_t init = 10;
	float sigma = 2.0f;
	float epsilon = 0.01f;
	uint32_t device = 0xffffffffu;

	const char *invalid_argument = nullptr;

private:
	static bool read_u32(const char *value, uint32_t &ret);
	static bool read_f32(const char *value, float &ret);
};

} // namespace Velk
