/*
 * Holds the attachments of a render pass and answers questions about them. Each setter returns
 * early when nothing changes; otherwise it stores the new values and calls the clear_target hook,
 * so a backend rebuilds only after a real change. Format, sample and size queries ask the surface
 * first when there is one. Without a surface they ask the attached textures, through
 * get_sample_texture for the sample count and get_smallest for sizes.
 */
#include "device/Target.h"

#include "device/Surface.h"
#include "device/Texture.h"

namespace Velk {

// Without a surface the adapter index is all ones.
Target::Target(const Surface *surface) : adapter_index((surface != nullptr) ? surface->getAdapterIndex() : ~0u), surface(surface) {
}

void Target::setColorTexture(uint32_t index, Texture *texture, Operation operation, const Slice &slice) {
	if(index >= MaxColors) return;
	ColorSlot &slot = colors[index];
	// An unchanged call returns before clear_target, so repeating a setup keeps what the backend
	// built.
	if(slot.operation == operation && slot.texture == texture && slot.slice == slice) return;
	slot.operation = operation;
	slot.texture = texture;
	slot.slice = slice;
	// the leading slots in use; one unused slot ends the list
	num_colors = 0;
	while(num_colors < MaxColors && colors[num_colors].operation != OperationNone) num_colors++;
	// The hook runs after num_colors is recounted. For example, with slots 0 and 2 set and slot 1
	// unused, num_colors is 1, and slot 2 is ignored by get_smallest and get_sample_texture.
	clear_target();
}

void Target::setColorResolve(uint32_t index, Texture *texture, const Slice &slice) {
	if(index >= MaxColors) return;
	ColorSlot &slot = colors[index];
	// A resolve texture does not change num_colors; only the operation of a colour slot counts.
	if(slot.resolve == texture && slot.resolve_slice == slice) return;
	slot.resolve = texture;
	slot.resolve_slice = slice;
	clear_target();
}

void Target::setDepthTexture(Texture *texture, Operation operation, const Slice &slice) {
	if(depth_operation == operation && depth_texture == texture && depth_slice == slice) return;
	depth_operation = operation;
	depth_texture = texture;
	depth_slice = slice;
	clear_target();
}

void Target::setDepthResolve(Texture *texture, const Slice &slice) {
	if(depth_resolve == texture && depth_resolve_slice == slice) return;
	depth_resolve = texture;
	depth_resolve_slice = slice;
	clear_target();
}

Format Target::getColorFormat(uint32_t index) const {
	// A surface answers for every index, even one beyond MaxColors.
	if(surface != nullptr) return surface->getColorFormat();
	if(index >= MaxColors || colors[index].texture == nullptr) return FormatUnknown;
	return colors[index].texture->getFormat();
}

Format Target::getDepthFormat() const {
	if(surface != nullptr) return surface->getDepthFormat();
	return (depth_texture != nullptr) ? depth_texture->getFormat() : FormatUnknown;
}

const Texture *Target::get_sample_texture() const {
	for(uint32_t i = 0; i < num_colors; i++) {
		if(colors[i].texture != nullptr) return colors[i].texture;
	}
	return depth_texture;
}

uint32_t Target::getMultisample() const {
	if(surface != nullptr) return surface->getMultisample();
	const Texture *texture = get_sample_texture();
	return (texture != nullptr) ? texture->getMultisample() : 1;
}

bool Target::hasMultisample() const {
	if(surface != nullptr) return surface->getMultisample() > 1;
	const Texture *texture = get_sample_texture();
	return texture != nullptr && texture->hasMultisample();
}

// Starts at all ones and keeps the smallest value. Leading slots with no texture, and all slots
// beyond num_colors, are skipped. For example, a 512x256 colour texture at slice level 1 (256
// wide) beside a depth texture 300 wide gives 256; with nothing attached the start value stays and
// 0 is returned.
uint32_t Target::get_smallest(uint32_t (*size)(const Texture *texture, const Slice &slice)) const {
	uint32_t ret = ~0u;
	for(uint32_t i = 0; i < num_colors; i++) {
		if(colors[i].texture == nullptr) continue;
		uint32_t value = size(colors[i].texture, colors[i].slice);
		if(value < ret) ret = value;
	}
	if(depth_texture != nullptr) {
		uint32_t value = size(depth_texture, depth_slice);
		if(value < ret) ret = value;
	}
	return (ret == ~0u) ? 0 : ret;
}

uint32_t Target::getWidth() const {
	if(surface != nullptr) return surface->getWidth();
	return get_smallest([](const Texture *texture, const Slice &slice) { return texture->getWidth(slice.mipmap); });
}

uint32_t Target::getHeight() const {
	if(surface != nullptr) return surface->getHeight();
	return get_smallest([](const Texture *texture, const Slice &slice) { return texture->getHeight(slice.mipmap); });
}

uint32_t Target::getDepth() const {
	// A surface counts as one level deep, with one face, one layer and one mipmap.
	if(surface != nullptr) return 1;
	return get_smallest([](const Texture *texture, const Slice &slice) { return texture->getDepth(slice.mipmap); });
}

uint32_t Target::getFaces() const {
	if(surface != nullptr) return 1;
	// Faces, layers and mipmaps are whole-texture counts, so the slice is ignored.
	return get_smallest([](const Texture *texture, const Slice &) { return texture->getFaces(); });
}

uint32_t Target::getLayers() const {
	if(surface != nullptr) return 1;
	return get_smallest([](const Texture *texture, const Slice &) { return texture->getLayers(); });
}

uint32_t Target::getMipmaps() const {
	if(surface != nullptr) return 1;
	return get_smallest([](const Texture *texture, const Slice &) { return texture->getMipmaps(); });
}

} // namespace Velk
