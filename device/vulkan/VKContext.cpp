/*
 * Manages a ring of frames for one device queue. Each frame holds a fence, a command pool of
 * NumCommands command buffers, growing descriptor pools and lists of handles whose destruction is
 * deferred. Work is recorded into the current frame. flush ends its current command buffer, may
 * submit it, and begins the next one. flip submits the frame and steps to the next frame in the
 * ring, waiting on that frame's fence if it was submitted. It then resets that frame and hands its
 * upload and download buffers, and optionally its queries, back to the context. finish waits for
 * the whole queue instead. Handles passed to the release methods are destroyed when their frame is
 * next reset.
 */
#include "device/vulkan/VKContext.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKHostBlock.h"

namespace Velk {

/*
 * VKContext::Frame
 */
bool VKContext::Frame::create(VKAdapter *owner, VkCommandBufferLevel level, uint32_t family) {
	// primary decides whether this frame begins and ends its own command buffers in reset() and
	// submit().
	adapter = owner;
	device = owner->device;
	primary = (level == VK_COMMAND_BUFFER_LEVEL_PRIMARY);

	VkFenceCreateInfo fence_info = {};
	fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
	// The fence starts unsignaled. submit() hands it to the queue, and wait() blocks on it.
	if(VK::error(vkCreateFence(device, &fence_info, nullptr, &fence))) {
		Log::print(Log::Error, "VKContext::Frame::create(): can't create command fence\n");
		// The failed handle is nulled first, so release() destroys only what was actually created.
		fence = VK_NULL_HANDLE;
		release();
		return false;
	}

	VkCommandPoolCreateInfo pool_info = {};
	pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
	// This flag is needed because reset() and VKContext::flush() reset buffers one by one with
	// vkResetCommandBuffer.
	pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
	pool_info.queueFamilyIndex = family;
	if(VK::error(vkCreateCommandPool(device, &pool_info, nullptr, &pool))) {
		Log::print(Log::Error, "VKContext::Frame::create(): can't create command pool\n");
		pool = VK_NULL_HANDLE;
		release();
		return false;
	}

	VkCommandBufferAllocateInfo allocate_info = {};
	allocate_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
	allocate_info.commandPool = pool;
	allocate_info.level = level;
	// All NumCommands buffers are allocated at once; flush and getCommand step through them by
	// index.
	allocate_info.commandBufferCount = NumCommands;
	if(VK::error(vkAllocateCommandBuffers(device, &allocate_info, commands))) {
		Log::print(Log::Error, "VKContext::Frame::create(): can't create command buffer\n");
		for(VkCommandBuffer &command_buffer : commands) command_buffer = VK_NULL_HANDLE;
		release();
		return false;
	}
	command = 0;
	return true;
}

void VKContext::Frame::release() {
	// A frame whose create() never ran has no device and nothing to free.
	if(device == VK_NULL_HANDLE) return;
	if(fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
	fence = VK_NULL_HANDLE;
	// The buffers are allocated and freed together, so the first one shows whether any exist.
	if(commands[0] != VK_NULL_HANDLE) vkFreeCommandBuffers(device, pool, NumCommands, commands);
	for(VkCommandBuffer &command_buffer : commands) command_buffer = VK_NULL_HANDLE;
	if(pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
	pool = VK_NULL_HANDLE;
	// Upload and download buffers and queries still on the frame's lists belong to it and are
	// deleted here.
	for(Buffer *buffer : upload_buffers) delete buffer;
	for(Buffer *buffer : download_buffers) delete buffer;
	for(Query *query : timestamp_queries) delete query;
	for(Query *query : occlusion_queries) delete query;
	for(Query *query : statistics_queries) delete query;
	upload_buffers.clear();
	download_buffers.clear();
	timestamp_queries.clear();
	occlusion_queries.clear();
	statistics_queries.clear();
	releaseResources();
	// Destroying a descriptor pool frees every set allocated from it.
	for(VkDescriptorPool descriptor : descriptor_pools) vkDestroyDescriptorPool(device, descriptor, nullptr);
	descriptor_pools.clear();
	descriptor_pool = 0;
	clearSemaphores();
	submitted = false;
	command = 0;
}

void VKContext::Frame::releaseResources() {
	// Destroys the handles given to the release methods while this frame was current; reset()
	// calls this each time the frame is reused.
	for(VkImage image : images) vkDestroyImage(device, image, nullptr);
	for(VkBuffer buffer : buffers) vkDestroyBuffer(device, buffer, nullptr);
	for(VkImageView view : image_views) vkDestroyImageView(device, view, nullptr);
	for(VkBufferView view : buffer_views) vkDestroyBufferView(device, view, nullptr);
	for(VkFramebuffer framebuffer : framebuffers) vkDestroyFramebuffer(device, framebuffer, nullptr);
	for(VkPipeline pipeline : pipelines) vkDestroyPipeline(device, pipeline, nullptr);
	for(VK::MemoryPtr &memory : memories) adapter->freeMemory(memory);
	for(VKHostBlock *block : host_blocks) block->release();
	images.clear();
	buffers.clear();
	image_views.clear();
	buffer_views.clear();
	framebuffers.clear();
	pipelines.clear();
	memories.clear();
	host_blocks.clear();
}

void VKContext::Frame::clearSemaphores() {
	wait_semaphores.clear();
	signal_semaphores.clear();
	wait_stages.clear();
}

VkCommandBuffer VKContext::Frame::getCommand(bool next) {
	if(next) {
		// Moves to the next of the NumCommands buffers. Once all are used, it logs an error and
		// keeps returning the last one.
		if(command + 1 < NumCommands) command++;
		else Log::print(Log::Error, "VKContext::Frame::getCommand(): can't create command buffer\n");
	}
	return commands[command];
}

// one submission of a command buffer with the frame's semaphores
static VkSubmitInfo get_submit_info(const VKContext::Frame &frame, const VkCommandBuffer *command) {
	// The info points into the frame's semaphore arrays, so they must stay intact until the submit
	// call. Both callers clear them only afterwards.
	VkSubmitInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
	info.waitSemaphoreCount = frame.wait_semaphores.size();
	info.pWaitSemaphores = frame.wait_semaphores.get();
	info.pWaitDstStageMask = (const VkPipelineStageFlags*)frame.wait_stages.get();
	info.commandBufferCount = 1;
	info.pCommandBuffers = command;
	info.signalSemaphoreCount = frame.signal_semaphores.size();
	info.pSignalSemaphores = frame.signal_semaphores.get();
	return info;
}

bool VKContext::Frame::submit(VkQueue queue) {
	if(primary && VK::error(adapter->vkEndCommandBuffer(commands[command]))) {
		Log::print(Log::Error, "VKContext::Frame::submit(): can't end command buffer\n");
		return false;
	}
	VkSubmitInfo info = get_submit_info(*this, &commands[command]);
	// A secondary frame submits no command buffer. With a count of 0, the queue only signals the
	// fence once earlier work on it completes.
	bool ret = !VK::error(adapter->vkQueueSubmit(queue, primary ? 1 : 0, &info, fence));
	if(ret) submitted = true;
	else Log::print(Log::Error, "VKContext::Frame::submit(): can't submit command buffer\n");
	// Semaphores serve one submission and are cleared whether or not it succeeded.
	clearSemaphores();
	return ret;
}

bool VKContext::Frame::wait() {
	// Waits with no timeout, then resets the fence so it is unsignaled for the next submission.
	bool ret = !VK::error(adapter->vkWaitForFences(device, 1, &fence, VK_TRUE, ~0ull));
	if(VK::error(adapter->vkResetFences(device, 1, &fence))) ret = false;
	// submitted is cleared even when the wait failed, so the same fence is not waited on again.
	submitted = false;
	return ret;
}

bool VKContext::Frame::reset(bool queries) {
	// Only buffers up to the current index were used since the last reset. For example, command 2
	// resets buffers 0, 1 and 2.
	for(uint32_t i = 0; i <= command && i < NumCommands; i++) {
		if(VK::error(adapter->vkResetCommandBuffer(commands[i], 0))) {
			Log::print(Log::Error, "VKContext::Frame::reset(): can't reset command buffer\n");
			return false;
		}
	}
	command = 0;

	// Buffers are reset, not freed; return_resources moves them to the context for reuse.
	for(Buffer *buffer : upload_buffers) buffer->reset();
	for(Buffer *buffer : download_buffers) buffer->reset();
	releaseResources();
	// Pools are kept and reset. Rewinding the index makes allocation start again from the first
	// pool.
	descriptor_pool = 0;
	for(VkDescriptorPool descriptor : descriptor_pools) VK::error(vkResetDescriptorPool(device, descriptor, 0));
	clearSemaphores();

	if(primary) {
		VkCommandBufferBeginInfo begin_info = {};
		begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		// A primary frame begins its first buffer at once, so commands can be recorded right after
		// a reset.
		if(VK::error(adapter->vkBeginCommandBuffer(commands[0], &begin_info))) {
			Log::print(Log::Error, "VKContext::Frame::reset(): can't begin command buffer\n");
			return false;
		}
	}

	if(queries) {
		// Query resets are recorded into buffer 0, ahead of any work recorded after this reset.
		for(Query *query : timestamp_queries) query->reset(commands[0]);
		for(Query *query : occlusion_queries) query->reset(commands[0]);
		for(Query *query : statistics_queries) query->reset(commands[0]);
	}
	return true;
}

VkDescriptorPool VKContext::Frame::getDescriptorPool(bool next) {
	// With two pools and index 1, next gives index 2, which equals the count, so a third pool is
	// created and returned. With no pools yet, index 0 creates the first one.
	if(next && descriptor_pool < descriptor_pools.size()) descriptor_pool++;
	if(descriptor_pool == descriptor_pools.size()) {
		// texel buffers too: kernels that read texel buffers take their sets from these pools
		static const VkDescriptorPoolSize sizes[] = {
			{ VK_DESCRIPTOR_TYPE_SAMPLER, 32768 },
			{ VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 32768 },
			{ VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 16384 },
			{ VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 16384 },
			{ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 16384 },
			{ VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 16384 },
		};
		VkDescriptorPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
		// One pool serves many sets. When a pool runs out, allocateDescriptor moves to the next
		// one.
		pool_info.maxSets = 0x20000;
		pool_info.poolSizeCount = sizeof(sizes) / sizeof(sizes[0]);
		pool_info.pPoolSizes = sizes;
		VkDescriptorPool descriptor = VK_NULL_HANDLE;
		if(VK::error(vkCreateDescriptorPool(device, &pool_info, nullptr, &descriptor))) {
			Log::print(Log::Error, "VKContext::Frame::getDescriptor(): can't create descriptor pool\n");
			// The index is left equal to the count, so the next call tries to create the pool
			// again.
			return VK_NULL_HANDLE;
		}
		descriptor_pools.append(descriptor);
	}
	return descriptor_pools[descriptor_pool];
}

VkDescriptorSet VKContext::Frame::allocateDescriptor(VkDescriptorSetLayout layout) {
	VkDescriptorSetAllocateInfo allocate_info = {};
	allocate_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
	allocate_info.descriptorSetCount = 1;
	allocate_info.pSetLayouts = &layout;
	VkDescriptorSet set = VK_NULL_HANDLE;
	// Any failure in the current pool leads to a single retry in the next pool, which may be kept
	// from before a reset or newly created. A second failure returns VK_NULL_HANDLE.
	allocate_info.descriptorPool = getDescriptorPool(false);
	if(allocate_info.descriptorPool != VK_NULL_HANDLE && vkAllocateDescriptorSets(device, &allocate_info, &set) == VK_SUCCESS) return set;
	// the current pool is exhausted: one more try in the next one
	allocate_info.descriptorPool = getDescriptorPool(true);
	if(allocate_info.descriptorPool == VK_NULL_HANDLE || VK::error(vkAllocateDescriptorSets(device, &allocate_info, &set))) {
		Log::print(Log::Error, "VKContext::Frame::allocateDescriptor(): can't allocate descriptor set\n");
		return VK_NULL_HANDLE;
	}
	return set;
}

/*
 * VKContext
 */
VKContext::VKContext(VKAdapter *owner, uint32_t queue_family, uint32_t index) : adapter(owner), family(queue_family), queue_index(index) {
	if(adapter == nullptr) return;
	// Upload memory prefers host-visible coherent memory and falls back to host-visible alone.
	upload_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
	if(!adapter->hasMemoryType(upload_flags)) upload_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	// Download memory also asks for cached memory, then drops cached and then coherent when the
	// adapter has no matching type.
	download_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
	if(!adapter->hasMemoryType(download_flags)) download_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
	if(!adapter->hasMemoryType(download_flags)) download_flags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

VKContext::~VKContext() {
	release();
}

bool VKContext::create(VkCommandBufferLevel level, uint32_t num_frames) {
	// Releasing first lets create() be called again on a live context.
	release();
	// A family or queue index of ~0u is refused.
	if(adapter == nullptr || !adapter->isCreated() || family == ~0u || queue_index == ~0u) {
		Log::print(Log::Error, "VKContext::create(): can't get queue\n");
		return false;
	}
	if(num_frames == 0) {
		Log::print(Log::Error, "VKContext::create(): can't create frame\n");
		return false;
	}
	device = adapter->device;
	vkGetDeviceQueue(device, family, queue_index, &queue);
	primary = (level == VK_COMMAND_BUFFER_LEVEL_PRIMARY);

	for(uint32_t i = 0; i < num_frames; i++) {
		Frame *new_frame = new Frame();
		if(!new_frame->create(adapter, level, family)) {
			Log::print(Log::Error, "VKContext::create(): can't create frame\n");
			delete new_frame;
			release();
			return false;
		}
		frames.append(new_frame);
	}
	// The first frame is reset at once, which begins its command buffer when the context is
	// primary.
	frame = frames[0];
	frame_index = 0;
	if(!frame->reset(true)) {
		Log::print(Log::Error, "VKContext::create(): can't reset frame\n");
		release();
		return false;
	}
	reserveUploadBuffers(0x2000000);
	return true;
}

void VKContext::release() {
	// finish() waits for the queue to go idle, so no frame is deleted while its buffers or
	// deferred resources are still in use.
	if(frame != nullptr && queue != VK_NULL_HANDLE) finish(false, true);
	for(Frame *f : frames) delete f;
	frames.clear();
	frame = nullptr;
	frame_index = 0;
	release_buffers(upload_buffers, upload_buffer);
	release_buffers(download_buffers, download_buffer);
	release_queries(timestamp_queries, timestamp_query);
	release_queries(occlusion_queries, occlusion_query);
	release_queries(statistics_queries, statistics_query);
	queue = VK_NULL_HANDLE;
}

VkCommandBuffer VKContext::getCommand(bool next) {
	if(frame == nullptr) return VK_NULL_HANDLE;
	return frame->getCommand(next);
}

uint32_t VKContext::getNumCommands() const {
	// command is an index, so the number of buffers used so far in this frame is one more; with no
	// frame it is 0.
	return (frame != nullptr) ? frame->command + 1 : 0;
}

bool VKContext::flush(bool submit, VkFence fence) {
	if(frame == nullptr) return false;
	VkCommandBuffer *command = &frame->commands[frame->command];
	if(primary && VK::error(adapter->vkEndCommandBuffer(*command))) {
		Log::print(Log::Error, "VKContext::flush(): can't end command buffer\n");
		return false;
	}
	// Without submit, the buffer is still ended and the semaphores are dropped. The caller's fence
	// is used only when submitting.
	if(submit) {
		VkSubmitInfo info = get_submit_info(*frame, command);
		if(VK::error(adapter->vkQueueSubmit(queue, 1, &info, fence))) {
			Log::print(Log::Error, "VKContext::flush(): can't submit command buffer\n");
			frame->clearSemaphores();
			return false;
		}
	}
	frame->clearSemaphores();
	if(primary) {
		// Recording moves on to the next buffer of the frame, which is begun below.
		if(frame->command + 1 < NumCommands) {
			frame->command++;
		} else {
			// every buffer of the frame is used: wait until the queue is done with them and start over
			if(VK::error(vkQueueWaitIdle(queue))) {
				Log::print(Log::Error, "VKContext::flush(): can't wait idle\n");
				return false;
			}
			// All NumCommands buffers have been used, so every one is reset and recording restarts
			// at buffer 0.
			for(uint32_t i = 0; i < NumCommands; i++) {
				if(VK::error(adapter->vkResetCommandBuffer(frame->commands[i], 0))) {
					Log::print(Log::Error, "VKContext::flush(): can't reset command buffer\n");
					return false;
				}
			}
			frame->command = 0;
		}
		VkCommandBufferBeginInfo begin_info = {};
		begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		// The new current buffer is begun for one-time submission, so each flush leaves a buffer
		// ready for recording.
		if(VK::error(adapter->vkBeginCommandBuffer(frame->commands[frame->command], &begin_info))) {
			Log::print(Log::Error, "VKContext::flush(): can't begin command buffer\n");
			return false;
		}
	}
	return true;
}

void VKContext::return_resources(Frame *f, bool queries) {
	// The frame's buffers, already reset, move to the context's lists, and the current upload and
	// download buffers are dropped so none from before the reset stays current.
	upload_buffers.append(f->upload_buffers);
	download_buffers.append(f->download_buffers);
	f->upload_buffers.clear();
	f->download_buffers.clear();
	upload_buffer = nullptr;
	download_buffer = nullptr;
	// Queries move only when this reset also reset them.
	if(queries) {
		timestamp_queries.append(f->timestamp_queries);
		occlusion_queries.append(f->occlusion_queries);
		statistics_queries.append(f->statistics_queries);
		f->timestamp_queries.clear();
		f->occlusion_queries.clear();
		f->statistics_queries.clear();
		timestamp_query = nullptr;
		occlusion_query = nullptr;
		statistics_query = nullptr;
	}
}

bool VKContext::flip(bool submit, bool queries) {
	if(frame == nullptr) return false;
	if(submit && !frame->submit(queue)) {
		Log::print(Log::Error, "VKContext::flip(): can't submit frame\n");
		return false;
	}
	// Steps around the ring; with 3 frames, index 2 goes to 0.
	frame_index = (frame_index + 1) % frames.size();
	frame = frames[frame_index];
	// The frame is reset only after its last submission has finished, so its command buffers and
	// deferred handles are no longer in use.
	if(frame->submitted) frame->wait();
	if(!frame->reset(queries)) {
		Log::print(Log::Error, "VKContext::flip(): can't reset frame\n");
		return false;
	}
	return_resources(frame, queries);
	return true;
}

bool VKContext::finish(bool submit, bool queries) {
	if(frame == nullptr) return false;
	// Waiting on an earlier submission also resets the fence, which must be unsignaled before
	// submit() hands it to the queue again.
	if(frame->submitted) frame->wait();
	if(submit && !frame->submit(queue)) {
		Log::print(Log::Error, "VKContext::finish(): can't submit frame\n");
		return false;
	}
	if(VK::error(vkQueueWaitIdle(queue))) {
		Log::print(Log::Error, "VKContext::finish(): can't wait idle\n");
		return false;
	}
	// The new submission's fence is then waited on and reset, leaving submitted false.
	if(frame->submitted) frame->wait();
	// Without a submission, the frame is not reset and keeps its recorded commands and deferred
	// handles.
	if(submit && !frame->reset(queries)) {
		Log::print(Log::Error, "VKContext::finish(): can't reset frame\n");
		return false;
	}
	return_resources(frame, queries);
	return true;
}

bool VKContext::execute(VKContext *context) {
	if(frame == nullptr || context == nullptr || context->frame == nullptr) return false;
	// Only a context that recorded into its first buffer alone can be executed.
	if(context->frame->command != 0) {
		Log::print(Log::Error, "VKContext::execute(): can't execute multiple commands\n");
		return false;
	}
	VkCommandBuffer command = context->frame->commands[0];
	// Only a secondary context qualifies. Its buffer is ended here and then recorded into this
	// context's current buffer with vkCmdExecuteCommands.
	if(context->primary || VK::error(context->adapter->vkEndCommandBuffer(command))) {
		Log::print(Log::Error, "VKContext::execute(): can't end command buffer\n");
		return false;
	}
	// the commands continue a render pass that must have begun
	flushRenderPass();
	adapter->vkCmdExecuteCommands(getCommand(false), 1, &command);
	return true;
}

VkFence VKContext::getFence() {
	if(frame == nullptr) return VK_NULL_HANDLE;
	// Marks the frame as submitted, so the next flip or finish waits on this fence and resets it.
	// Because wait() has no timeout, the fence is expected to go with a submission.
	frame->submitted = true;
	return frame->fence;
}

VkCommandPool VKContext::getPool() const {
	return (frame != nullptr) ? frame->pool : VK_NULL_HANDLE;
}

void VKContext::addWaitSemaphore(VkSemaphore semaphore, uint32_t stage) {
	// Semaphores collect on the current frame and go with its next submission, whether through
	// flush or submit, after which they are cleared.
	if(frame != nullptr) frame->addWaitSemaphore(semaphore, stage);
}

void VKContext::addSignalSemaphore(VkSemaphore semaphore) {
	if(frame != nullptr) frame->addSignalSemaphore(semaphore);
}

void VKContext::clearSemaphores() {
	if(frame != nullptr) frame->clearSemaphores();
}

void VKContext::releaseImage(VkImage image) {
	// Destruction waits for the current frame's next reset; with no frame, the handle is left as
	// it is.
	if(image != VK_NULL_HANDLE && frame != nullptr) frame->releaseImage(image);
}

void VKContext::releaseBuffer(VkBuffer buffer) {
	if(buffer != VK_NULL_HANDLE && frame != nullptr) frame->releaseBuffer(buffer);
}

void VKContext::releaseImageView(VkImageView view) {
	if(view != VK_NULL_HANDLE && frame != nullptr) frame->releaseImageView(view);
}

void VKContext::releaseBufferView(VkBufferView view) {
	if(view != VK_NULL_HANDLE && frame != nullptr) frame->releaseBufferView(view);
}

void VKContext::releaseFramebuffer(VkFramebuffer framebuffer) {
	if(framebuffer != VK_NULL_HANDLE && frame != nullptr) frame->releaseFramebuffer(framebuffer);
}

void VKContext::releasePipeline(VkPipeline pipeline) {
	if(pipeline != VK_NULL_HANDLE && frame != nullptr) frame->releasePipeline(pipeline);
}

void VKContext::releaseMemory(VK::MemoryPtr &memory) {
	if(memory.empty() || frame == nullptr) return;
	frame->releaseMemory(memory);
	// The caller's pointer is cleared because the memory now belongs to the frame, which frees it
	// on reset.
	memory.clear();
}

void VKContext::releaseHostBlock(VKHostBlock *block) {
	if(block == nullptr) return;
	// With no frame to defer to, the block is released at once.
	if(frame != nullptr) frame->releaseHostBlock(block);
	else block->release();
}

VkDescriptorPool VKContext::getDescriptorPool(bool next) {
	return (frame != nullptr) ? frame->getDescriptorPool(next) : VK_NULL_HANDLE;
}

VkDescriptorSet VKContext::allocateDescriptor(VkDescriptorSetLayout layout) {
	return (frame != nullptr) ? frame->allocateDescriptor(layout) : VK_NULL_HANDLE;
}

} // namespace Velk
