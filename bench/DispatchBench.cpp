// The device layer's own cost: batches of small dispatches, each with new uniform data and a barrier on the buffer it
// writes, recorded through Compute and then with plain Vulkan calls on the same device, queue and kernel.
// Prints, for each and as a ratio: the recording cost per dispatch (of the quickest batch, which other processes
// least disturb) and the time of all rounds' best with submission and the wait for the queue.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Time.h"
#include "device/Buffer.h"
#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKOffscreen.h"

using namespace Velk;

namespace {

// Measures one kernel that adds a uniform `step` to 64 storage values. It is run as batches of
// single-group dispatches, each followed by a compute-to-compute barrier on the storage buffer.
// `engine` records a batch through a fresh Compute object, and `Raw` records the same work with
// Vulkan calls on the same context, kernel pipeline and storage buffer. main runs warm-up batches,
// then alternating rounds of both. It keeps the smallest recording span and the smallest total of
// each side, and prints them per dispatch and as Compute-to-Vulkan ratios.
const char *const kernel_source =
	"#version 450\n"
	"layout(local_size_x = 64) in;\n"
	"layout(std140, binding = 0, set = 0) uniform Parameters { uint step; };\n"
	"layout(std430, binding = 1, set = 0) buffer Values { uint values[]; };\n"
	"void main() { values[gl_GlobalInvocationID.x] += step; }\n";

// Raw cycles this many command buffers, fences and uniform ranges, so up to three batches can be
// queued before a fence wait blocks.
const uint32_t Frames = 3;

struct Figures {
	// The 1e9 start lets the first measured span always replace it.
	double record = 1e9;	// seconds spent recording the quickest batch: other processes interrupt longer spans
	double total = 0.0;		// seconds from the first command to the finished queue
};

double seconds() {
	return Time::seconds();
}

// batches of dispatches through the engine's compute encoder, one frame each
Figures engine(VKDevice *device, Kernel *kernel, Buffer *buffer, uint32_t batches, uint32_t dispatches) {
	Figures ret;
	double start = seconds();
	for(uint32_t b = 0; b < batches; b++) {
		double begin = seconds();
		// The engine's span covers creating, setting up and deleting the Compute, while Raw's span
		// starts after vkBeginCommandBuffer.
		Compute *compute = device->createCompute();
		compute->setKernel(kernel);
		compute->setStorageBuffer(0, buffer);
		for(uint32_t i = 0; i < dispatches; i++) {
			// Each dispatch gets a distinct nonzero step (1, 2, ...), so every dispatch needs new
			// uniform data.
			uint32_t step = i + 1;
			compute->setUniformData(0, &step, sizeof(step));
			compute->dispatch(64);
			compute->barrier(buffer);
		}
		delete compute;
		double span = seconds() - begin;
		if(span < ret.record) ret.record = span;
		// flip is called after the span is taken, so its cost counts only in the total.
		device->flip();
	}
	// The total is read after finish returns, so it includes the queue's work.
	device->finish();
	ret.total = seconds() - start;
	return ret;
}

// The same work in plain Vulkan: own command buffers and fences in a ring of frames, one descriptor set whose dynamic
// offset walks a mapped uniform buffer.
class Raw {
public:
	// Every creation step is chained through `ok`, so after the first failure the later calls are
	// skipped and their handles stay VK_NULL_HANDLE, which the destructor checks. The uniform
	// buffer holds one aligned slot per dispatch per frame: with alignment 256 and 500 dispatches
	// that is 256 * 500 * 3 = 384000 bytes.
	Raw(VKContext *context, VKKernel *kernel, VKBuffer *storage, uint32_t dispatches) : context(context), kernel(kernel), storage(storage) {
		adapter = context->getAdapter();
		device = adapter->device;
		alignment = adapter->getLimits()->minUniformBufferOffsetAlignment;
		// Each slot must hold the 4-byte step, so a smaller reported alignment would let
		// neighbouring slots overlap.
		if(alignment < 4) alignment = 4;
		uniforms = new VKBuffer(adapter->index);
		ok = uniforms->create(Buffer::FlagWrite | Buffer::FlagUniform, alignment * dispatches * Frames);
		mapped = ok ? (uint8_t*)uniforms->map(context, 0, uniforms->getSize()) : nullptr;
		ok = ok && mapped != nullptr;

		VkCommandPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
		// With this flag vkBeginCommandBuffer resets a frame's buffer when the ring comes back to
		// it, with no separate reset call.
		pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
		pool_info.queueFamilyIndex = context->getFamily();
		ok = ok && vkCreateCommandPool(device, &pool_info, nullptr, &pool) == VK_SUCCESS;
		VkCommandBufferAllocateInfo command_info = {};
		command_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
		command_info.commandPool = pool;
		command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
		command_info.commandBufferCount = Frames;
		ok = ok && vkAllocateCommandBuffers(device, &command_info, commands) == VK_SUCCESS;
		VkFenceCreateInfo fence_info = {};
		fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
		// Fences start signaled, so the first wait on each frame returns at once.
		fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
		for(VkFence &fence : fences) ok = ok && vkCreateFence(device, &fence_info, nullptr, &fence) == VK_SUCCESS;

		// Dynamic descriptor types let the single set be bound with a different uniform offset at
		// every dispatch. The pool is sized for exactly that one set.
		VkDescriptorPoolSize sizes[] = { { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1 }, { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1 } };
		VkDescriptorPoolCreateInfo descriptor_info = {};
		descriptor_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
		descriptor_info.maxSets = 1;
		descriptor_info.poolSizeCount = 2;
		descriptor_info.pPoolSizes = sizes;
		ok = ok && vkCreateDescriptorPool(device, &descriptor_info, nullptr, &descriptor_pool) == VK_SUCCESS;
		// The kernel's own set layout keeps the set compatible with the pipeline layout bound in
		// run.
		VkDescriptorSetLayout layout = kernel->getBufferLayout();
		VkDescriptorSetAllocateInfo set_info = {};
		set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		set_info.descriptorPool = descriptor_pool;
		set_info.descriptorSetCount = 1;
		set_info.pSetLayouts = &layout;
		ok = ok && vkAllocateDescriptorSets(device, &set_info, &set) == VK_SUCCESS;
		if(!ok) return;
		// The uniform range is 4 bytes at offset 0, and the dynamic offset given at bind time
		// moves it to a slot. The storage range is the whole buffer, with a dynamic offset that
		// stays 0.
		VkDescriptorBufferInfo buffer_infos[] = { { uniforms->getBuffer(), 0, 4 }, { storage->getBuffer(), 0, storage->getSize() } };
		VkWriteDescriptorSet writes[2] = {};
		for(uint32_t i = 0; i < 2; i++) {
			writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
			writes[i].dstSet = set;
			writes[i].dstBinding = i;
			writes[i].descriptorCount = 1;
			writes[i].descriptorType = (i == 0) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
			writes[i].pBufferInfo = &buffer_infos[i];
		}
		adapter->vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
	}
	~Raw() {
		// All frames are waited on before their fences, pool and buffers are destroyed. A failed
		// wait is only reported.
		if(!fences_waited()) fprintf(stderr, "raw fences not waited\n");
		for(VkFence fence : fences) if(fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
		if(pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
		if(descriptor_pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
		if(uniforms != nullptr) uniforms->unmap(context);
		delete uniforms;
	}
	bool isCreated() const { return ok; }

	Figures run(uint32_t batches, uint32_t dispatches) {
		Figures ret;
		double start = seconds();
		for(uint32_t b = 0; b < batches; b++) {
			uint32_t frame = b % Frames;
			// the frame's earlier work is done before its command buffer and uniform range are used again
			adapter->vkWaitForFences(device, 1, &fences[frame], VK_TRUE, ~0ull);
			// The fence is reset only after the wait, so the coming submit can signal it again.
			adapter->vkResetFences(device, 1, &fences[frame]);
			VkCommandBuffer command = commands[frame];
			VkCommandBufferBeginInfo begin_info = {};
			begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
			begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
			adapter->vkBeginCommandBuffer(command, &begin_info);
			// the engine begins and ends its command buffers in flip, outside its recording time
			double begin = seconds();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipeline());
			for(uint32_t i = 0; i < dispatches; i++) {
				// Slot of this frame and dispatch. For example, alignment 256, 500 dispatches,
				// frame 1 and i = 2 give 256 * 502 = 128512.
				uint32_t offset = (uint32_t)(alignment * (frame * dispatches + i));
				uint32_t step = i + 1;
				// This slot is not touched again until this frame's fence has been waited on.
				memcpy(mapped + offset, &step, sizeof(step));
				// Dynamic offsets follow binding order: the uniform buffer first, then the storage
				// buffer.
				uint32_t offsets[2] = { offset, 0 };
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineLayout(), 0, 1, &set, 2, offsets);
				// One group of 64 invocations, matching local_size_x and the 64 values of the
				// storage buffer.
				adapter->vkCmdDispatch(command, 1, 1, 1);
				VkBufferMemoryBarrier barrier = {};
				barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
				// Each dispatch reads and writes the values, so the next dispatch must see the
				// previous one's writes.
				barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
				barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
				barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
				barrier.buffer = storage->getBuffer();
				barrier.size = VK_WHOLE_SIZE;
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 1, &barrier, 0, nullptr);
			}
			double span = seconds() - begin;
			if(span < ret.record) ret.record = span;
			adapter->vkEndCommandBuffer(command);
			VkSubmitInfo submit = {};
			submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
			submit.commandBufferCount = 1;
			submit.pCommandBuffers = &command;
			adapter->vkQueueSubmit(context->getQueue(), 1, &submit, fences[frame]);
		}
		// Waiting on every frame puts the queue's completion inside the total. The result is
		// ignored here.
		fences_waited();
		ret.total = seconds() - start;
		return ret;
	}

private:
	bool fences_waited() {
		return adapter->vkWaitForFences(device, Frames, fences, VK_TRUE, ~0ull) == VK_SUCCESS;
	}

	VKContext *context;
	VKKernel *kernel;
	VKBuffer *storage;
	VKAdapter *adapter = nullptr;
	VkDevice device = VK_NULL_HANDLE;
	// Replaced in the constructor by the device's limit.
	uint64_t alignment = 256;
	VKBuffer *uniforms = nullptr;
	uint8_t *mapped = nullptr;
	VkCommandPool pool = VK_NULL_HANDLE;
	VkCommandBuffer commands[Frames] = {};
	VkFence fences[Frames] = {};
	VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
	VkDescriptorSet set = VK_NULL_HANDLE;
	bool ok = false;
};

} // namespace

int main(int argc, char **argv) {
	// Positional arguments: batches, dispatches per batch, rounds. For example, `20 500 5` are the
	// defaults.
	uint32_t batches = (argc > 1) ? (uint32_t)atoi(argv[1]) : 20;
	uint32_t dispatches = (argc > 2) ? (uint32_t)atoi(argv[2]) : 500;
	uint32_t rounds = (argc > 3) ? (uint32_t)atoi(argv[3]) : 5;

	VKOffscreen offscreen;
	if(!offscreen.create()) {
		fprintf(stderr, "can't create offscreen context\n");
		return 1;
	}
	VKDevice device(offscreen.getContext(), false);
	Kernel *kernel = device.createKernel();
	kernel->setUniforms(1)->setStorages(1);
	if(!kernel->createShaderGLSL(kernel_source, "") || !kernel->create()) {
		fprintf(stderr, "can't create kernel\n");
		return 1;
	}
	// 64 uints, one per invocation of the single work group.
	Buffer *buffer = device.createBuffer(Buffer::FlagStorage, 64 * sizeof(uint32_t));
	Raw raw(offscreen.getContext(), static_cast<VKKernel*>(kernel), static_cast<VKBuffer*>(buffer), dispatches);
	if(buffer == nullptr || !raw.isCreated()) {
		fprintf(stderr, "can't create buffers\n");
		return 1;
	}

	// alternating rounds, the best of each side
	Figures best_engine = { 1e9, 1e9 }, best_raw = { 1e9, 1e9 };
	// Two untimed batches per side come first, so first-use costs stay out of the rounds.
	engine(&device, kernel, buffer, 2, dispatches);
	raw.run(2, dispatches);
	// Alternating the sides spreads slow periods of the machine over both.
	for(uint32_t r = 0; r < rounds; r++) {
		Figures e = engine(&device, kernel, buffer, batches, dispatches);
		Figures v = raw.run(batches, dispatches);
		if(e.record < best_engine.record) best_engine.record = e.record;
		if(e.total < best_engine.total) best_engine.total = e.total;
		if(v.record < best_raw.record) best_raw.record = v.record;
		if(v.total < best_raw.total) best_raw.total = v.total;
	}
	uint32_t count = batches * dispatches;
	printf("dispatches            %u (%u batches of %u, each with uniform data and a barrier), best of %u rounds\n", count, batches, dispatches, rounds);
	// For example, a quickest batch of 0.001 s over 500 dispatches prints 2.000 us/dispatch.
	printf("recording   Compute   %.3f us/dispatch (quickest batch)\n", best_engine.record * 1e6 / dispatches);
	printf("recording   Vulkan    %.3f us/dispatch (quickest batch)\n", best_raw.record * 1e6 / dispatches);
	// A ratio above 1 means Compute took longer than the plain Vulkan calls.
	printf("recording   ratio     %.2f\n", best_engine.record / best_raw.record);
	printf("with GPU    Compute   %.4f s\n", best_engine.total);
	printf("with GPU    Vulkan    %.4f s\n", best_raw.total);
	printf("with GPU    ratio     %.2f\n", best_engine.total / best_raw.total);
	delete buffer;
	delete kernel;
	return 0;
}
