// Pieces of pixel-format conversion shared between its sources; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Image.h"

namespace Velk {

// Half floats widened exactly.
void convert_half_to_float(float *dst, const uint16_t *src, size_t count);
// Floats clamped to the half range; groups of eight round to nearest even, the last count % 8 elements truncate.
void convert_float_to_half(uint16_t *dst, const float *src, size_t count);

// The same two with the eight-wide instructions (when the processor has them) or without.
bool has_half_instructions();
void convert_half_to_float(float *dst, const uint16_t *src, size_t count, bool instructions);
void convert_float_to_half(uint16_t *dst, const float *src, size_t count, bool instructions);

// One float to half, rounding to nearest even as the processor's instruction does.
uint16_t float_to_half_rounded(float value);

// The routes that end in another toFormat call; flags are already normalised.
// The channel-count and block routes return false when they don't apply; ret is the route's result otherwise.
Image convert_order(const Image &src, Format format, Image::Flags flags, Async *async);
bool convert_channels(const Image &src, Format format, Image::Flags flags, Async *async, Image &ret);
bool convert_block(const Image &src, Format format, Image::Flags flags, Async *async, Image &ret);

} // namespace Velk
