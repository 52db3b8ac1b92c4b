// What the noise program makes of a result: the requested bit depth and the text histogram of its values.
#pragma once

#include <cstdint>

#include "core/Array.h"

namespace Velk {

class Image;
class Stream;

class NoiseResult {
public:
	// the largest image that canSave makes of the result's size, else of a row or a column of its sides
	static constexpr uint64_t MaxCheckBytes = 64ull << 20;

	// 32 keeps the Rf32 result, 16 and 8 convert it to Ru16n and Ru8n; false for any other depth
	static bool convert(Image &result, uint32_t bits);

	// whether the file format that the name's extension chooses can hold an image of the format and size;
	// asked before the run, so that a refused name costs nothing and leaves any existing file alone
	static bool canSave(const char *name, uint32_t format, uint32_t width, uint32_t height);

	// Float results: width x height counters, texel r counted at (width x height - 1) x r + 0.5; an empty result
	// gives the same number of zero counters. Integer results: 2^bits counters indexed by the raw texel value.
	static bool count(Array<uint32_t> &counters, const Image &result, uint32_t width, uint32_t height, uint32_t bits);

	// the counters as decimal numbers, a line end after every 32nd and a blank after the others
	static bool save(Stream &stream, const Array<uint32_t> &counters);
};

} // namespace Velk
