// One queue of one adapter with a ring of frames: command buffers, descriptors, staging arenas and deferred releases.
#pragma once

#include "core/Array.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKHostBlock;

// A context records into the command buffers of its current frame and steps through the frames
// array. Copying is deleted, so the frames, arenas and query pools it points to are reachable from
// one object only.
class VKContext {
public:
	// This is the length of each Frame's commands array, so a frame holds at most this many
	// command buffers.
	enum : uint32_t { NumCommands = 16 };

	// a persistently mapped buffer lent out by bumping an offset
	class Buffer {
	public:
		// The destructor calls release, so deleting a Buffer runs the same cleanup as an explicit
		// release.
		~Buffer() { release(); }
		bool create(VKAdapter *adapter, uint32_t usage, uint32_t flags, uint64_t size);
		void release();
		// This only rewinds the bump offset. The buffer, its memory and its mapping stay, so space
		// handed out before the reset can be handed out again.
		void reset() { used = 0; }
		bool allocate(uint64_t alignment, uint64_t size, VK::BufferPtr &ptr);

		VkDevice device = VK_NULL_HANDLE;
		VkBuffer buffer = VK_NULL_HANDLE;
		VkDeviceMemory memory = VK_NULL_HANDLE;
		void *data = nullptr;
		uint64_t used = 0;
		uint64_t capacity = 0;
	};

	// a query pool lent out by bumping a count
	class Query {
	public:
		// As with Buffer, deleting a Query runs release.
		~Query() { release(); }
		bool create(VKAdapter *adapter, VkQueryType type, uint32_t count);
		void release();
		// Unlike Buffer::reset, which only zeroes a counter, this takes a command buffer, so the
		// reset has to be recorded rather than applied at once.
		void reset(VkCommandBuffer command);
		bool allocate(uint32_t count, VK::QueryPtr &ptr);

		VkDevice device = VK_NULL_HANDLE;
		VkQueryPool pool = VK_NULL_HANDLE;
		uint32_t capacity = 0;
		uint32_t used = 0;
		uint32_t reset_limit = 0;
	};

	// One slot of the ring holds the command pool and buffers, fence, arenas, descriptor pools,
	// semaphores and queued handles that belong to one submission.
	class Frame {
	public:
		~Frame() { release(); }
		bool create(VKAdapter *adapter, VkCommandBufferLevel level, uint32_t family);
		void release();
		void releaseResources();
		bool submit(VkQueue queue);
		bool wait();
		bool reset(bool queries);
		void clearSemaphores();

		VkCommandBuffer getCommand(bool next);

		// These only append to the frame's lists and destroy nothing here, so the caller must
		// leave the handle alone once it is handed over.
		void releaseImage(VkImage image) { images.append(image); }
		void releaseBuffer(VkBuffer buffer) { buffers.append(buffer); }
		void releaseImageView(VkImageView view) { image_views.append(view); }
		void releaseBufferView(VkBufferView view) { buffer_views.append(view); }
		void releaseFramebuffer(VkFramebuffer framebuffer) { framebuffers.append(framebuffer); }
		void releasePipeline(VkPipeline pipeline) { pipelines.append(pipeline); }
		void releaseMemory(const VK::MemoryPtr &memory) { memories.append(memory); }
		void releaseHostBlock(VKHostBlock *block) { host_blocks.append(block); }

		VkDescriptorPool getDescriptorPool(bool next);
		VkDescriptorSet allocateDescriptor(VkDescriptorSetLayout layout);

		// The semaphore and its stage are appended together, so index i of wait_semaphores and
		// wait_stages keeps describing the same wait. Appending to only one list would pair
		// semaphores with the wrong stage masks.
		void addWaitSemaphore(VkSemaphore semaphore, uint32_t stage) {
			wait_semaphores.append(semaphore);
			wait_stages.append(stage);
		}
		void addSignalSemaphore(VkSemaphore semaphore) { signal_semaphores.append(semaphore); }

		VKAdapter *adapter = nullptr;
		VkDevice device = VK_NULL_HANDLE;
		bool primary = true;
		bool submitted = false;
		VkFence fence = VK_NULL_HANDLE;
		VkCommandPool pool = VK_NULL_HANDLE;
		uint32_t command = 0;
		// This is a fixed array of NumCommands handles, zero-initialised so that unused slots read
		// as VK_NULL_HANDLE.
		VkCommandBuffer commands[NumCommands] = {};

		Array<Buffer*> upload_buffers;
		Array<Buffer*> download_buffers;
		Array<Query*> timestamp_queries;
		Array<Query*> occlusion_queries;
		Array<Query*> statistics_queries;

		Array<VkImage> images;
		Array<VkBuffer> buffers;
		Array<VkImageView> image_views;
		Array<VkBufferView> buffer_views;
		Array<VkFramebuffer> framebuffers;
		Array<VkPipeline> pipelines;
		Array<VK::MemoryPtr> memories;
		// host blocks imported into memories of this frame, freed after them
		Array<VKHostBlock*> host_blocks;

		uint32_t descriptor_pool = 0;
		Array<VkDescriptorPool> descriptor_pools;

		Array<VkSemaphore> wait_semaphores;
		Array<VkSemaphore> signal_semaphores;
		Array<uint32_t> wait_stages;
	};

	// create must succeed before the context is used. VKDevice deletes a context whose create
	// fails and keeps no pointer to it.
	VKContext(VKAdapter *adapter, uint32_t family, uint32_t index);
	~VKContext();
	VKContext(const VKContext&) = delete;
	VKContext &operator=(const VKContext&) = delete;

	// VKDevice passes PRIMARY for its own graphics, compute and copy contexts and SECONDARY for
	// command devices.
	bool create(VkCommandBufferLevel level, uint32_t frames);
	void release();

	VKAdapter *getAdapter() const { return adapter; }
	VkDevice getDevice() const { return device; }
	VkQueue getQueue() const { return queue; }
	uint32_t getFamily() const { return family; }
	uint32_t getQueueIndex() const { return queue_index; }
	bool isPrimary() const { return primary; }
	uint32_t getNumFrames() const { return frames.size(); }
	uint32_t getFrameIndex() const { return frame_index; }

	// VKContextPass records its render pass begin and end with next left false.
	VkCommandBuffer getCommand(bool next = false);
	uint32_t getNumCommands() const;

	// VKDevice::flush calls this with submit true and no fence.
	bool flush(bool submit = true, VkFence fence = VK_NULL_HANDLE);
	// VKDevice::flip calls this with submit true and queries false, after signalling its fence if
	// one was given.
	bool flip(bool submit = true, bool queries = true);
	// VKDevice::finish uses the same arguments as its flip: submit true, queries false.
	bool finish(bool submit = true, bool queries = true);
	// VKDevice::execute calls this on its own context, passing the other device's context.
	bool execute(VKContext *context);

	VkFence getFence();
	VkCommandPool getPool() const;

	void addWaitSemaphore(VkSemaphore semaphore, uint32_t stage);
	void addSignalSemaphore(VkSemaphore semaphore);
	void clearSemaphores();

	// deferred destruction: the handles die when the current frame has been waited for
	void releaseImage(VkImage image);
	void releaseBuffer(VkBuffer buffer);
	void releaseImageView(VkImageView view);
	void releaseBufferView(VkBufferView view);
	void releaseFramebuffer(VkFramebuffer framebuffer);
	void releasePipeline(VkPipeline pipeline);
	void releaseMemory(VK::MemoryPtr &memory);
	// a reference to a host block that device memory of this frame may still read, dropped with the frame
	void releaseHostBlock(VKHostBlock *block);

	VkDescriptorPool getDescriptorPool(bool next = false);
	VkDescriptorSet allocateDescriptor(VkDescriptorSetLayout layout);

	// staging arenas and query pools (VKTransfer.cpp, VKQuery.cpp)
	bool reserveUploadBuffers(uint64_t size);
	VK::BufferPtr getUploadBuffer(uint32_t alignment, uint64_t size);
	VK::BufferPtr getUploadBuffer(uint32_t alignment, uint64_t size, const void *data);
	void releaseUploadBuffers();
	bool reserveDownloadBuffers(uint64_t size);
	VK::BufferPtr getDownloadBuffer(uint32_t alignment, uint64_t size);
	void releaseDownloadBuffers();

	bool reserveTimestampQueries(uint32_t count);
	bool reserveOcclusionQueries(uint32_t count);
	bool reserveStatisticsQueries(uint32_t count);
	VK::QueryPtr getTimestampQuery(uint32_t count);
	VK::QueryPtr getOcclusionQuery(uint32_t count);
	VK::QueryPtr getStatisticsQuery(uint32_t count);
	void releaseTimestampQueries();
	void releaseOcclusionQueries();
	void releaseStatisticsQueries();

	// one pipeline barrier recorded at once (VKBarrier.cpp)
	void barrier(uint32_t src_access, uint32_t dest_access);
	void barrier(VkBuffer buffer, uint32_t src_access, uint32_t dest_access, uint64_t offset, uint64_t size);
	void barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect);
	void barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);
	void barrier(VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect);
	void barrier(VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);

	// A target's render pass begins when the first draw needs it, so that the layout and access changes its
	// encoders ask for before that go ahead of it (VKContextPass.cpp).
	void beginRenderPass(const VkRenderPassBeginInfo &info, VkSubpassContents contents);
	// records a waiting begin; true inside a begun render pass
	bool flushRenderPass();
	void endRenderPass();
	bool isRenderPassPending() const { return pass_pending; }
	bool isRenderPassActive() const { return pass_active; }

protected:
	void return_resources(Frame *frame, bool queries);
	void release_buffers(Array<Buffer*> &list, Buffer *&current);
	bool reserve_buffers(uint32_t usage, uint32_t flags, Array<Buffer*> &list, uint64_t size);
	VK::BufferPtr get_buffer(uint32_t usage, uint32_t flags, Array<Buffer*> &list, Array<Buffer*> &frame_list, Buffer *&current, uint64_t alignment, uint64_t size, uint64_t capacity);
	void release_queries(Array<Query*> &list, Query *&current);
	bool reserve_queries(VkQueryType type, Array<Query*> &list, uint32_t count);
	VK::QueryPtr get_query(VkQueryType type, Array<Query*> &list, Array<Query*> &frame_list, Query *&current, uint32_t count);
	void record_barrier(uint32_t src_access, uint32_t dest_access, const VkMemoryBarrier *memory, const VkBufferMemoryBarrier *buffer, const VkImageMemoryBarrier *image);

	VKAdapter *adapter = nullptr;
	VkDevice device = VK_NULL_HANDLE;
	// ~0u marks no queue, the same value that create_queue_device rejects for the adapter's family
	// and index.
	uint32_t family = ~0u;
	uint32_t queue_index = ~0u;
	VkQueue queue = VK_NULL_HANDLE;
	bool primary = true;

	Array<Frame*> frames;
	Frame *frame = nullptr;
	uint32_t frame_index = 0;

	Array<Buffer*> upload_buffers;
	Buffer *upload_buffer = nullptr;
	uint32_t upload_usage = 0x1f1;
	uint32_t upload_flags = 0;
	Array<Buffer*> download_buffers;
	Buffer *download_buffer = nullptr;
	uint32_t download_usage = 0x2;
	uint32_t download_flags = 0;

	Array<Query*> timestamp_queries;
	Array<Query*> occlusion_queries;
	Array<Query*> statistics_queries;
	Query *timestamp_query = nullptr;
	Query *occlusion_query = nullptr;
	Query *statistics_query = nullptr;

	// beginRenderPass, flushRenderPass and endRenderPass set at most one of these two flags. A
	// stored begin waits in pending; a recorded one is active.
	bool pass_pending = false;
	bool pass_active = false;
	// This is a copy of the caller's begin info with pNext cleared and pClearValues pointed at
	// pass_values, so it stays usable after the caller's structures are gone.
	VkRenderPassBeginInfo pass_info = {};
	VkSubpassContents pass_contents = VK_SUBPASS_CONTENTS_INLINE;
	// This holds the copied clear values; beginRenderPass clamps clearValueCount to its length of
	// 16.
	VkClearValue pass_values[16] = {};
};

} // namespace Velk
