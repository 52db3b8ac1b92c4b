/*
 * Records compute work: a kernel is bound, dispatches are recorded, transfers are handed to the
 * buffer and texture objects, and shader-write barriers are queued through bindings. A dispatch
 * first runs bindings.update(), so pending barriers and descriptor changes are recorded before it,
 * and binding a kernel records pending barriers first. Dispatch sizes count invocations and are
 * turned into group counts by rounding up to the kernel's group size. Transfers go straight to
 * VKBuffer and VKTexture with the context and skip the pending state in bindings. Queries may
 * reset their slots, unlike those begun by the render encoder.
 */
#include "device/vulkan/VKCompute.h"

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKQuery.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

// The context is kept for transfers and queries; adapter is taken only from a non-null context.
VKCompute::VKCompute(VKContext *context) : VKEncoder<Compute>(context, VK_PIPELINE_BIND_POINT_COMPUTE, "VKCompute"), context(context) {
	if(context != nullptr) adapter = context->getAdapter();
}

VKCompute::~VKCompute() {
	// Records whatever bindings still holds before the encoder goes away.
	update();
}

/*
 * kernel
 */
void VKCompute::setKernel(Kernel *k) {
	// Setting the same kernel again records nothing.
	if(k == kernel) return;
	kernel = static_cast<VKKernel*>(k);
	if(kernel == nullptr) return;
	// Barriers for earlier work are recorded before the new kernel is bound.
	bindings.update_barriers();
	// a kernel that was never created has no pipeline and no layouts: it binds and runs nothing
	if(kernel->isCreated()) adapter->vkCmdBindPipeline(bindings.getCommand(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipeline());
	// The created flag lets bindings tell an uncreated kernel's empty layout from a usable one.
	bindings.set_layout(VKBindings::Layout::of(kernel), kernel->isCreated());
}

Kernel *VKCompute::getKernel() const {
	return kernel;
}

/*
 * dispatch
 */
uint32_t VKCompute::get_group_count(uint32_t size, uint32_t group) const {
	// a kernel without a group size in a dimension takes the size as the group count
	if(size <= 1 || group == 0) return size;
	// The sum is done in 64 bits so size + group - 1 cannot wrap. Size 1000 with group 64 gives
	// (1000 + 63) / 64 = 16 groups, and size 1 gives 1.
	return (uint32_t)(((uint64_t)size + group - 1) / group);
}

void VKCompute::dispatch(uint32_t width, uint32_t height, uint32_t depth) {
	// bindings.update() runs before the kernel check, so pending state is recorded even when no
	// dispatch follows.
	bindings.update();
	// nothing to run without a created kernel
	if(kernel == nullptr || !kernel->isCreated()) return;
	adapter->vkCmdDispatch(bindings.getCommand(), get_group_count(width, kernel->getGroupSizeX()), get_group_count(height, kernel->getGroupSizeY()),
		get_group_count(depth, kernel->getGroupSizeZ()));
}

void VKCompute::dispatchIndirect() {
	bindings.update();
	// Needs a created kernel and an indirect buffer from bindings; otherwise nothing is
	// dispatched.
	if(kernel == nullptr || !kernel->isCreated() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	adapter->vkCmdDispatchIndirect(bindings.getCommand(), bindings.get_indirect_buffer(), bindings.get_indirect_offset());
}

/*
 * transfers
 */
bool VKCompute::setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) {
	if(buffer == nullptr) return false;
	// Transfers go directly to the buffer with the context and do not wait for the barriers
	// pending in bindings.
	return static_cast<VKBuffer*>(buffer)->set(context, offset, src, size);
}

bool VKCompute::copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) {
	if(dest == nullptr || src == nullptr) return false;
	return static_cast<VKBuffer*>(dest)->copy(context, dest_offset, static_cast<VKBuffer*>(src), src_offset, size);
}

bool VKCompute::clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) {
	if(buffer == nullptr) return false;
	return static_cast<VKBuffer*>(buffer)->clear(context, format, offset, value, size);
}

// Texture uploads are handed straight to the texture with the context.
bool VKCompute::setTexture(Texture *texture, const Origin &origin, const Slice &slice, const Image &image, const Slice &image_slice) const {
	if(texture == nullptr) return false;
	return static_cast<VKTexture*>(texture)->set(context, origin, slice, image, image_slice);
}

bool VKCompute::copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const {
	if(dest == nullptr || src == nullptr) return false;
	return static_cast<VKTexture*>(dest)->copy(context, origin, dest_slice, static_cast<VKTexture*>(src), region, src_slice);
}

bool VKCompute::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const {
	if(texture == nullptr) return false;
	return static_cast<VKTexture*>(texture)->clear(context, region, slice, value);
}

/*
 * barriers: shader writes made visible to the next dispatch
 */
void VKCompute::barrier(Texture **textures, uint32_t count) {
	// A count of zero raises only FlagBarriers in bindings, with no barrier for any particular
	// texture.
	if(count == 0) {
		bindings.add_flags(FlagBarriers);
		return;
	}
	if(textures == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		// Skips null entries and an entry equal to the one just before it. A duplicate that is not
		// adjacent is added again.
		if(textures[i] == nullptr || (i > 0 && textures[i] == textures[i - 1])) continue;
		bindings.add_image_barrier(static_cast<VKTexture*>(textures[i]));
	}
}

void VKCompute::barrier(Buffer **buffers, uint32_t count) {
	if(count == 0) {
		bindings.add_flags(FlagBarriers);
		return;
	}
	if(buffers == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(buffers[i] == nullptr || (i > 0 && buffers[i] == buffers[i - 1])) continue;
		// Same rules as the texture list: nulls and adjacent repeats are skipped.
		bindings.add_buffer_barrier(static_cast<VKBuffer*>(buffers[i]));
	}
}

void VKCompute::barrier(Texture *texture) {
	if(texture != nullptr) bindings.add_image_barrier(static_cast<VKTexture*>(texture));
}

void VKCompute::barrier(Buffer *buffer) {
	if(buffer != nullptr) bindings.add_buffer_barrier(static_cast<VKBuffer*>(buffer));
}

/*
 * conditional rendering and queries
 */
void VKCompute::beginConditional(Buffer *buffer, uint64_t offset) {
	// Unlike the render encoder, no access is requested for the predicate buffer and bindings is
	// not updated before the begin.
	if(buffer == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdBeginConditionalRenderingEXT == nullptr) return;
	VkConditionalRenderingBeginInfoEXT begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT;
	begin_info.buffer = static_cast<VKBuffer*>(buffer)->getBuffer();
	begin_info.offset = offset;
	adapter->vkCmdBeginConditionalRenderingEXT(bindings.getCommand(), &begin_info);
}

void VKCompute::endConditional() {
	// Records the end whenever the extension is there.
	if(!adapter->EXT_conditional_rendering || adapter->vkCmdEndConditionalRenderingEXT == nullptr) return;
	adapter->vkCmdEndConditionalRenderingEXT(bindings.getCommand());
}

bool VKCompute::beginQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return false;
	// a compute encoder stands outside render passes, so it may reset query slots
	return static_cast<VKQuery*>(query)->begin(context, true);
}

void VKCompute::endQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return;
	// Ends the query with the same reset flag used at begin.
	static_cast<VKQuery*>(query)->end(context, true);
}

} // namespace Velk
