// The Vulkan query class; the pools it takes its slots from live in VKQuery.cpp.
#include "device/vulkan/VKQuery.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

// stage is the pipeline stage at which this query writes its timestamps.
VKQuery::VKQuery(uint32_t adapter_index, VkPipelineStageFlagBits stage) : Query(adapter_index), stage(stage) {
}

VKQuery::~VKQuery() {
	// The qualified call runs this class's clear.
	VKQuery::clear();
}

void VKQuery::clear() {
	created = false;
	slots = VK::QueryPtr();
	Query::clear();
}

VkDevice VKQuery::get_device() const {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	return (adapter != nullptr) ? adapter->device : VK_NULL_HANDLE;
}

bool VKQuery::check(uint32_t adapter_index, Type type) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr || adapter->properties == nullptr) return false;
	switch(type) {
		case TypeTime:
		// Time and clock queries need timestamps on graphics and compute queues. Only TypeSamples
		// asks for precise occlusion counts, while TypeSamples1 needs no feature.
		case TypeClock: return adapter->getLimits()->timestampComputeAndGraphics;
		case TypeSamples: return adapter->getFeatures()->occlusionQueryPrecise;
		case TypeSamples1: return true;
		case TypeStatistics: return adapter->getFeatures()->pipelineStatisticsQuery;
		default: return false;
	}
}

bool VKQuery::create(Type t) {
	clear();
	// The type is stored before the check, and a failed check clears the query again.
	type = t;
	if(!check(adapter_index, t)) {
		Log::printf(Log::Error, "VKQuery::create(): unsupported %s query type\n", getTypeName(t));
		clear();
		return false;
	}
	created = true;
	return true;
}

bool VKQuery::isAvailable() const {
	// Results are read only after end() has run on slots that come from a pool.
	if(!ended || slots.pool == VK_NULL_HANDLE) return false;
	uint32_t data[2] = {};
	// With the availability flag and no 64-bit flag, the first query's 32-bit result is followed
	// by a 32-bit availability word, and both are read into data.
	VkResult result = vkGetQueryPoolResults(get_device(), slots.pool, slots.first, 1, sizeof(data), data, sizeof(data), VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
	return result == VK_SUCCESS && (data[0] != 0 || data[1] != 0);
}

void VKQuery::reset_slots(VkCommandBuffer command) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	// Only this query's slots are reset, and ended is cleared so that isAvailable reports false
	// until end() runs again.
	adapter->vkCmdResetQueryPool(command, slots.pool, slots.first, slots.count);
	slots.reset = true;
	ended = false;
}

bool VKQuery::begin(VKContext *context, bool reset) {
	if(context == nullptr) return false;
	VkCommandBuffer command = context->getCommand(false);
	if(!check_begin()) {
		Log::print(Log::Error, "VKQuery::begin(): can't begin query\n");
		return false;
	}
	// Time queries take two slots, one timestamp for begin and one for end, while statistics and
	// occlusion queries take one.
	if(type == TypeStatistics) slots = context->getStatisticsQuery(1);
	else if(type == TypeTime) slots = context->getTimestampQuery(2);
	else if(type == TypeSamples || type == TypeSamples1) slots = context->getOcclusionQuery(1);
	if(slots.pool == VK_NULL_HANDLE) {
		Log::printf(Log::Error, "VKQuery::begin(): can't create %s query\n", getTypeName());
		return false;
	}
	// When the slots are not yet reset and the caller may not record a reset here, nothing is
	// written, and get() and copy() later return false.
	if(!slots.reset && reset) reset_slots(command);
	if(slots.reset) {
		VKAdapter *adapter = context->getAdapter();
		if(type == TypeTime) adapter->vkCmdWriteTimestamp(command, stage, slots.pool, slots.first);
		else adapter->vkCmdBeginQuery(command, slots.pool, slots.first, (type == TypeSamples) ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
	}
	begun = true;
	return true;
}

void VKQuery::end(VKContext *context, bool reset) {
	if(context == nullptr) return;
	VkCommandBuffer command = context->getCommand(false);
	if(!check_end()) Log::print(Log::Error, "VKQuery::end(): can't end query\n");
	if(type == TypeClock) {
		// a fresh slot at every end
		slots = context->getTimestampQuery(1);
		if(slots.pool == VK_NULL_HANDLE) {
			Log::printf(Log::Error, "VKQuery::end(): can't create %s query\n", getTypeName());
			return;
		}
		if(!slots.reset && reset) reset_slots(command);
	}
	// Nothing is recorded for slots that were never reset, yet the query is still marked ended.
	if(slots.reset && slots.pool != VK_NULL_HANDLE) {
		VKAdapter *adapter = context->getAdapter();
		if(type == TypeClock) adapter->vkCmdWriteTimestamp(command, stage, slots.pool, slots.first);
		else if(type == TypeTime) adapter->vkCmdWriteTimestamp(command, stage, slots.pool, slots.first + 1);
		else adapter->vkCmdEndQuery(command, slots.pool, slots.first);
	}
	begun = false;
	ended = true;
}

bool VKQuery::copy(VKContext *context, Buffer *buffer, size_t offset) const {
	if(!check_copy(buffer, offset)) {
		Log::print(Log::Error, "VKQuery::copy(): can't copy query\n");
		return false;
	}
	if(slots.pool == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKQuery::copy(): query is null\n");
		return false;
	}
	// Slots that were never reset hold no results, so nothing is copied.
	if(!slots.reset || context == nullptr) return false;
	VkBuffer dest = static_cast<VKBuffer*>(buffer)->getBuffer();
	VKAdapter *adapter = context->getAdapter();
	if(type == TypeClock) {
		// Clock results are 64-bit values 8 bytes apart and occlusion results are 32-bit values 4
		// bytes apart, one per slot, starting at offset.
		adapter->vkCmdCopyQueryPoolResults(context->getCommand(false), slots.pool, slots.first, slots.count, dest, offset, 8, VK_QUERY_RESULT_64_BIT);
	} else if(type == TypeSamples || type == TypeSamples1) {
		adapter->vkCmdCopyQueryPoolResults(context->getCommand(false), slots.pool, slots.first, slots.count, dest, offset, 4, 0);
	} else {
		// Time and statistics queries can't be copied to a buffer.
		Log::printf(Log::Error, "VKQuery::copy(): can't copy %s query\n", getTypeName());
		return false;
	}
	return true;
}

bool VKQuery::get(void *data, size_t size, bool wait) const {
	if(!check_get(size)) {
		Log::print(Log::Error, "VKQuery::get(): can't get query\n");
		return false;
	}
	if(slots.pool == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKQuery::get(): query is null\n");
		return false;
	}
	if(!slots.reset) return false;
	if(type == TypeUnknown || type >= NumTypes) {
		Log::printf(Log::Error, "VKQuery::get(): can't get %s query\n", getTypeName());
		return false;
	}
	VkDevice device = get_device();
	// Without the wait flag, Vulkan reports results that are not yet available as a non-success
	// code, so get() returns false.
	VkQueryResultFlags flags = wait ? VK_QUERY_RESULT_WAIT_BIT : 0;
	if(type == TypeClock) {
		return vkGetQueryPoolResults(device, slots.pool, slots.first, 1, 8, data, 8, flags | VK_QUERY_RESULT_64_BIT) == VK_SUCCESS;
	}
	if(type == TypeTime) {
		uint64_t times[2] = {};
		// Both timestamps are read as 64-bit values with an 8-byte stride.
		if(vkGetQueryPoolResults(device, slots.pool, slots.first, 2, sizeof(times), times, 8, flags | VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) return false;
		// elapsed microseconds, computed in single precision
		float period = VK::getAdapter(adapter_index)->getLimits()->timestampPeriod;
		// For example, 2000 ticks at a period of 1.0 nanosecond give 2 microseconds.
		uint64_t time = (uint64_t)((float)(times[1] - times[0]) * 0.001f * period);
		memcpy(data, &time, sizeof(time));
		return true;
	}
	if(type == TypeSamples || type == TypeSamples1) {
		return vkGetQueryPoolResults(device, slots.pool, slots.first, 1, 4, data, 4, flags) == VK_SUCCESS;
	}
	// Sixteen values are reserved, and the first eleven are reordered into data.
	uint64_t values[16] = {};
	if(vkGetQueryPoolResults(device, slots.pool, slots.first, 1, sizeof(values), values, sizeof(values), flags | VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) return false;
	// the pool's counter order is the Vulkan bit order; the record keeps the stages in pipeline order
	const uint64_t ordered[11] = { values[0], values[1], values[2], values[8], values[9], values[3], values[4], values[7], values[10], values[5], values[6] };
	memcpy(data, ordered, sizeof(ordered));
	return true;
}

} // namespace Velk
