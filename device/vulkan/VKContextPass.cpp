/*
 * Defers the start of a render pass. beginRenderPass keeps a self-contained copy of the begin
 * info, flushRenderPass records it into the current command buffer when it is first needed, and
 * endRenderPass records a still-waiting begin before ending the pass.
 */
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

void VKContext::beginRenderPass(const VkRenderPassBeginInfo &info, VkSubpassContents contents) {
	pass_info = info;
	// The pNext chain is dropped because it would point into the caller's memory after this
	// returns.
	pass_info.pNext = nullptr;
	// A caller passing 20 clear values keeps only the first 16.
	if(pass_info.clearValueCount > 16) pass_info.clearValueCount = 16;
	for(uint32_t i = 0; i < pass_info.clearValueCount; i++) pass_values[i] = info.pClearValues[i];
	pass_info.pClearValues = pass_values;
	pass_contents = contents;
	pass_pending = true;
	pass_active = false;
}

bool VKContext::flushRenderPass() {
	if(pass_pending) {
		adapter->vkCmdBeginRenderPass(getCommand(false), &pass_info, pass_contents);
		pass_pending = false;
		pass_active = true;
	}
	return pass_active;
}

void VKContext::endRenderPass() {
	// a pass without draws still clears and stores its attachments
	if(!flushRenderPass()) return;
	adapter->vkCmdEndRenderPass(getCommand(false));
	pass_active = false;
}

} // namespace Velk
