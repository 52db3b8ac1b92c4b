// Typed texel access to one face, layer and mip level of an image, or to caller memory laid out the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Image.h"
#include "image/ImageColor.h"

namespace Velk {

// Reads and writes plain-format texels as ImageColor values; it owns nothing and must not outlive the memory.
class ImageSampler {
public:
	using GetColorFunc = ImageColor (*)(const uint8_t *src);
	using SetColorFunc = void (*)(uint8_t *dst, const ImageColor &color);
	using ToVectorFunc = void (*)(float *dst, const ImageColor &color);
	using ToColorFunc = ImageColor (*)(const float *src);

	ImageSampler() = default;
	ImageSampler(Image &image, const Slice &slice = Slice());
	ImageSampler(const Image &image, const Slice &slice = Slice());
	~ImageSampler() { clear(); }

	// the slice's first face, layer and level; the slice is not checked
	bool create(Image &image, const Slice &slice = Slice());
	bool create(const Image &image, const Slice &slice = Slice());
	bool create(Image::Type type, Format format, const Size &size, size_t stride, size_t face_stride, void *data);
	bool create(Image::Type type, Format format, const Size &size, size_t stride, size_t face_stride, const void *data);
	bool create(Image::Type type, Format format, const Size &size, size_t stride, void *data);
	bool create(Image::Type type, Format format, const Size &size, size_t stride, const void *data);
	void clear();

	static GetColorFunc get_get_color_func(Format format, uint32_t components);
	static SetColorFunc get_set_color_func(Format format, uint32_t components);
	static ToVectorFunc get_to_vector_func(Format format);
	static ToColorFunc get_to_color_func(Format format);

	Image::Type getType() const { return type; }
	Format getFormat() const { return format; }
	uint32_t getWidth() const { return width; }
	uint32_t getHeight() const { return height; }
	uint32_t getDepth() const { return depth; }
	uint32_t getFaces() const { return faces; }
	uint32_t getComponents() const { return components; }
	// texels that clear fills and that getTexel and setTexel reach
	size_t getNumTexels() const { return num_texels; }
	size_t getStride() const { return stride; }
	size_t getFaceStride() const { return face_stride; }
	const uint8_t *getData() const { return data; }

	// texels without bounds checks
	void set2D(uint32_t x, uint32_t y, const ImageColor &color) { set_func(data + y * stride + x * pixel_size, color); }
	void set3D(uint32_t x, uint32_t y, uint32_t z, const ImageColor &color) { set_func(data + ((size_t)z * height + y) * stride + x * pixel_size, color); }
	void setTexel(size_t index, const ImageColor &color) { set_func(data + index * pixel_size, color); }
	ImageColor getTexel(size_t index) const { return get_func(data + index * pixel_size); }

	// integer coordinates wrap with repeat and clamp without it
	ImageColor get2D(uint32_t x, uint32_t y, bool repeat = false) const;
	ImageColor get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat = false) const;
	// bilinear and trilinear reads at texel coordinates
	ImageColor get2D(double x, double y, bool repeat = false) const;
	ImageColor get3D(float x, float y, float z, bool repeat = false) const;

	// cube maps by direction
	uint32_t getCubeFace(float x, float y, float z, float &u, float &v) const;
	ImageColor getCube(float x, float y, float z, Image::Filter filter = Image::FilterLinear) const;
	void setCube(float x, float y, float z, const ImageColor &color);

	// fills every texel with one colour
	bool clear(const ImageColor &color);

private:
	const uint8_t *texel(uint32_t face, uint32_t x, uint32_t y, uint32_t z) const {
		return data + face * face_stride + ((size_t)z * height + y) * stride + (size_t)x * pixel_size;
	}

	Image::Type type = Image::TypeUnknown;
	Format format = FormatUnknown;
	uint32_t width = 0;
	uint32_t height = 0;
	uint16_t depth = 0;
	uint16_t faces = 0;
	size_t num_texels = 0;
	size_t stride = 0;
	size_t face_stride = 0;
	uint32_t pixel_size = 0;
	uint32_t components = 0;
	uint8_t *data = nullptr;
	GetColorFunc get_func = nullptr;
	SetColorFunc set_func = nullptr;
	ToVectorFunc to_vector_func = nullptr;
	ToColorFunc to_color_func = nullptr;
};

} // namespace Velk
