/*
 * Keeps per-adapter caches of descriptor-set layouts, pipeline layouts and render passes keyed by
 * interface hash behind a spin lock, and wraps a Vulkan pipeline cache backed by the shader cache.
 * getSetLayout and getPipelineLayout look up a hash and make the handle on a miss, while release
 * destroys them all once the live-object counter is zero. VKPipelineCache seeds a Vulkan cache
 * from a stored block that matches this device, and save stores the driver's data only when none
 * was loaded.
 */
#include "device/vulkan/VKLayouts.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "shader/Shader.h"

namespace Velk {

namespace {

// a pipeline-cache block from another driver or device, or cut short, is not handed to this one
bool is_cache_compatible(const VKAdapter *adapter, const Blob &data) {
	// The Vulkan cache header is four 32-bit words (length, version, vendor ID, device ID)
	// followed by a 16-byte UUID, 32 bytes in all; memcpy avoids unaligned reads.
	if(data.getSize() < 32) return false;
	const unsigned char *header = data.getData();
	uint32_t words[4];
	memcpy(words, header, sizeof(words));
	const VkPhysicalDeviceProperties *properties = adapter->getProperties();
	return words[0] >= 32 && words[0] <= data.getSize() && words[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
		words[2] == properties->vendorID && words[3] == properties->deviceID &&
		memcmp(header + 16, properties->pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

} // namespace

VKLayouts::Lock::Lock(std::atomic<uint32_t> &l) : lock(l) {
	// A failed compare_exchange_weak overwrites expected, so it is reset to 0 each round; the loop
	// spins until it moves the lock from 0 to 1. A holder must not take it again.
	for(uint32_t expected = 0; !lock.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0) { }
}

VKLayouts::Lock::~Lock() {
	lock.store(0, std::memory_order_release);
}

Map<uint32_t, VkDescriptorSetLayout> &VKLayouts::getSetLayouts(uint32_t set) {
	Map<uint32_t, VkDescriptorSetLayout> *maps[] = { &buffer_layouts, &image_layouts, &sampler_layouts, &texel_layouts };
	// set & 3 picks one of the four maps; getSetLayout rejects set numbers of 4 or more before
	// calling this.
	return *maps[set & 3];
}

VkDescriptorSetLayout VKLayouts::getSetLayout(uint32_t adapter_index, uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count) {
	VkDevice device = VK::getDevice(adapter_index);
	if(device == VK_NULL_HANDLE || set >= 4) return VK_NULL_HANDLE;
	Lock locked(lock);
	Map<uint32_t, VkDescriptorSetLayout> &map = getSetLayouts(set);
	auto it = map.find(hash);
	if(it) return it->value;
	VkDescriptorSetLayoutCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
	info.bindingCount = count;
	info.pBindings = bindings;
	VkDescriptorSetLayout layout = VK_NULL_HANDLE;
	// Nothing is stored on failure, so a later request with the same hash tries again.
	if(VK::error(vkCreateDescriptorSetLayout(device, &info, VK::getAllocator(), &layout))) return VK_NULL_HANDLE;
	map.append(hash, layout);
	return layout;
}

VkPipelineLayout VKLayouts::getPipelineLayout(uint32_t adapter_index, uint64_t hash, const VkDescriptorSetLayout *layouts, uint32_t count) {
	VkDevice device = VK::getDevice(adapter_index);
	if(device == VK_NULL_HANDLE) return VK_NULL_HANDLE;
	Lock locked(lock);
	auto it = pipeline_layouts.find(hash);
	if(it) return it->value;
	VkPipelineLayoutCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
	info.setLayoutCount = count;
	info.pSetLayouts = layouts;
	VkPipelineLayout layout = VK_NULL_HANDLE;
	if(VK::error(vkCreatePipelineLayout(device, &info, VK::getAllocator(), &layout))) return VK_NULL_HANDLE;
	pipeline_layouts.append(hash, layout);
	return layout;
}

void VKLayouts::release(uint32_t adapter_index) {
	Lock locked(lock);
	// an object made meanwhile keeps the layouts
	if(counter.load() != 0) return;
	// When every map is empty, the adapter isn't even looked up.
	bool empty = pipeline_layouts.empty() && render_passes.empty();
	for(uint32_t set = 0; set < 4; set++) empty = empty && getSetLayouts(set).empty();
	VKAdapter *adapter = empty ? nullptr : VK::getAdapter(adapter_index);
	// Without a live device the handles are only dropped from the maps, not destroyed.
	if(adapter != nullptr && adapter->device != VK_NULL_HANDLE) {
		VkDevice device = adapter->device;
		for(uint32_t set = 0; set < 4; set++) {
			Map<uint32_t, VkDescriptorSetLayout> &map = getSetLayouts(set);
			for(auto it = map.begin(); it != map.end(); ++it) vkDestroyDescriptorSetLayout(device, it->value, VK::getAllocator());
		}
		for(auto it = pipeline_layouts.begin(); it != pipeline_layouts.end(); ++it) vkDestroyPipelineLayout(device, it->value, VK::getAllocator());
		for(auto it = render_passes.begin(); it != render_passes.end(); ++it) vkDestroyRenderPass(device, it->value, VK::getAllocator());
	}
	for(uint32_t set = 0; set < 4; set++) getSetLayouts(set).clear();
	pipeline_layouts.clear();
	render_passes.clear();
}

VKPipelineCache::VKPipelineCache(VKAdapter *adapter, Blob &record, const char *name) : adapter(adapter), name(name) {
	if(!Shader::hasCache()) return;
	record.seek(0);
	key = record.getSHA1();
	// A loaded block that fails the header check is cleared, so the cache starts empty and save
	// writes fresh data under this key.
	if(Shader::loadCache(key, data) && !is_cache_compatible(adapter, data)) data.clear();
	VkPipelineCacheCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
	info.initialDataSize = data.getSize();
	info.pInitialData = (data.getSize() > 0) ? data.getData() : nullptr;
	if(VK::error(vkCreatePipelineCache(adapter->device, &info, VK::getAllocator(), &cache))) {
		cache = VK_NULL_HANDLE;
		Log::printf(Log::Warning, "%s::create(): can't create pipeline cache\n", name);
	}
}

VKPipelineCache::~VKPipelineCache() {
	if(cache != VK_NULL_HANDLE) vkDestroyPipelineCache(adapter->device, cache, VK::getAllocator());
}

void VKPipelineCache::save() {
	// a block that was found is never written again
	if(cache == VK_NULL_HANDLE || data.getSize() != 0) return;
	size_t size = 0;
	// The first call gets the size and the second the data; the second may report fewer bytes, so
	// the blob is cut to the size written.
	if(VK::error(vkGetPipelineCacheData(adapter->device, cache, &size, nullptr)) || !data.setSize(size)) {
		Log::printf(Log::Warning, "%s::create(): can't get pipeline cache\n", name);
	} else if(size > 0 && !VK::error(vkGetPipelineCacheData(adapter->device, cache, &size, data.getData()))) {
		data.setSize(size);
		Shader::saveCache(key, data);
	}
}

} // namespace Velk
