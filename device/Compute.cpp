/*
 * Forwards each convenience overload to the matching pure-virtual slot of the encoder, filling in
 * whole-resource defaults: offset 0, the buffer's size, the texture's full slice and region, or
 * its full size as a thread count. A null check appears only where a default has to read the
 * resource itself; otherwise a null pointer goes on to the slot unchanged. Brace lists of barrier
 * targets are passed as pointer and count.
 */
#include "device/Compute.h"

namespace Velk {

void Compute::dispatch(const Texture *texture) {
	if(texture == nullptr) return;
	// A null texture dispatches nothing; otherwise its width, height and depth become the thread
	// counts.
	dispatch(texture->getWidth(), texture->getHeight(), texture->getDepth());
}

void Compute::dispatch(const Size &size) {
	dispatch(size.width, size.height, size.depth);
}

/*
 * transfers
 */
bool Compute::setBuffer(Buffer *buffer, const void *src, uint64_t size) {
	return setBuffer(buffer, 0, src, size);
}

bool Compute::setBuffer(Buffer *buffer, const void *src) {
	if(buffer == nullptr) return false;
	// The size comes from the buffer, so src must hold the whole buffer's worth of bytes.
	return setBuffer(buffer, 0, src, buffer->getSize());
}

bool Compute::copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t size) {
	return copyBuffer(dest, dest_offset, src, 0, size);
}

bool Compute::copyBuffer(Buffer *dest, Buffer *src, uint64_t size) {
	return copyBuffer(dest, 0, src, 0, size);
}

bool Compute::copyBuffer(Buffer *dest, Buffer *src) {
	if(src == nullptr) return false;
	// The size comes from src; dest is not checked here and reaches the slot as given.
	return copyBuffer(dest, 0, src, 0, src->getSize());
}

bool Compute::clearBuffer(Buffer *buffer, Format format, const void *value, uint64_t size) {
	return clearBuffer(buffer, format, 0, value, size);
}

bool Compute::clearBuffer(Buffer *buffer, Format format, const void *value) {
	if(buffer == nullptr) return false;
	return clearBuffer(buffer, format, 0, value, buffer->getSize());
}

bool Compute::clearBuffer(Buffer *buffer) {
	if(buffer == nullptr) return false;
	// Passes FormatUnknown and a null value, leaving the slot to decide what a null value clears
	// to.
	return clearBuffer(buffer, FormatUnknown, 0, nullptr, buffer->getSize());
}

bool Compute::setTexture(Texture *texture, const Origin &origin, const Image &image) const {
	if(texture == nullptr) return false;
	return setTexture(texture, origin, texture->getSlice(), image, image.getSlice());
}

bool Compute::setTexture(Texture *texture, const Slice &slice, const Image &image) const {
	// No texture member is read here, so a null texture is not checked and goes on to the slot.
	return setTexture(texture, Origin(), slice, image, image.getSlice());
}

bool Compute::setTexture(Texture *texture, const Image &image) const {
	if(texture == nullptr) return false;
	return setTexture(texture, Origin(), texture->getSlice(), image, image.getSlice());
}

bool Compute::copyTexture(Texture *dest, const Origin &origin, Texture *src, const Region &region) const {
	if(dest == nullptr || src == nullptr) return false;
	return copyTexture(dest, origin, dest->getSlice(), src, region, src->getSlice());
}

bool Compute::copyTexture(Texture *dest, const Slice &dest_slice, Texture *src, const Slice &src_slice) const {
	if(src == nullptr) return false;
	// The region is the whole source level named by src_slice.mipmap, passed unmasked, unlike the
	// Device version that masks it to 0 to 31.
	return copyTexture(dest, Origin(), dest_slice, src, src->getRegion(src_slice.mipmap), src_slice);
}

bool Compute::copyTexture(Texture *dest, Texture *src) const {
	if(dest == nullptr || src == nullptr) return false;
	return copyTexture(dest, Origin(), dest->getSlice(), src, src->getRegion(), src->getSlice());
}

bool Compute::clearTexture(Texture *texture, const Region &region, const void *value) const {
	if(texture == nullptr) return false;
	return clearTexture(texture, region, texture->getSlice(), value);
}

bool Compute::clearTexture(Texture *texture, const Slice &slice, const void *value) const {
	if(texture == nullptr) return false;
	return clearTexture(texture, texture->getRegion(slice.mipmap), slice, value);
}

bool Compute::clearTexture(Texture *texture, const void *value) const {
	if(texture == nullptr) return false;
	return clearTexture(texture, texture->getRegion(), texture->getSlice(), value);
}

void Compute::barrier(std::initializer_list<Texture*> textures) {
	// The const_cast is needed because initializer_list elements are const while the slot takes a
	// non-const pointer array; that array lives only until the call returns.
	barrier(const_cast<Texture**>(textures.begin()), (uint32_t)textures.size());
}

void Compute::barrier(std::initializer_list<Buffer*> buffers) {
	barrier(const_cast<Buffer**>(buffers.begin()), (uint32_t)buffers.size());
}

} // namespace Velk
