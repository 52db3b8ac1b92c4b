/*
 * Manages the context's pools of Vulkan query slots, with one free list per query type. Each Query
 * wraps one VkQueryPool and hands out slots linearly from zero. reset() records a reset of the
 * slots used last time plus some headroom, then starts again at zero. get_query takes slots from
 * the current pool; failing that, it moves the first fitting pool off the free list into the
 * frame's list, and failing that, it creates a new pool there. reserve_queries fills the free list
 * ahead of time.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

/*
 * VKContext::Query
 */
bool VKContext::Query::create(VKAdapter *adapter, VkQueryType type, uint32_t count) {
	// Releasing first lets a pool be re-created without leaking the old one.
	release();
	device = adapter->device;
	capacity = count;
	VkQueryPoolCreateInfo pool_info = {};
	pool_info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
	pool_info.queryType = type;
	pool_info.queryCount = count;
	if(type == VK_QUERY_TYPE_PIPELINE_STATISTICS) pool_info.pipelineStatistics = 0x7ff;
	if(VK::error(vkCreateQueryPool(device, &pool_info, nullptr, &pool))) {
		Log::print(Log::Error, "VKContext::Query::create(): can't create pool\n");
		// The handle is nulled so release() does not destroy a pool that was never made.
		pool = VK_NULL_HANDLE;
		release();
		return false;
	}
	used = 0;
	// A limit of zero marks no slot as reset until reset() runs.
	reset_limit = 0;
	return true;
}

void VKContext::Query::release() {
	if(device != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) vkDestroyQueryPool(device, pool, nullptr);
	pool = VK_NULL_HANDLE;
	capacity = 0;
	used = 0;
}

void VKContext::Query::reset(VkCommandBuffer command) {
	// Slots below the limit count as reset. For example, used 10 with capacity 1024 gives a limit
	// of 42, while used 1000 is capped at 1024.
	reset_limit = (used + 32 < capacity) ? used + 32 : capacity;
	if(used != 0) vkCmdResetQueryPool(command, pool, 0, reset_limit);
	used = 0;
}

bool VKContext::Query::allocate(uint32_t count, VK::QueryPtr &ptr) {
	// Written as a subtraction so the sum cannot overflow, since used never exceeds capacity; with
	// capacity 1024 and used 1020, a request for 8 fails.
	if(count > capacity - used) return false;
	ptr.pool = pool;
	ptr.first = used;
	ptr.count = count;
	// Tells the caller whether all the slots taken lie inside the range reset by the last reset().
	ptr.reset = (used + count <= reset_limit);
	used += count;
	return true;
}

/*
 * VKContext query arenas
 */
void VKContext::release_queries(Array<Query*> &list, Query *&current) {
	for(Query *query : list) delete query;
	list.clear();
	current = nullptr;
}

bool VKContext::reserve_queries(VkQueryType type, Array<Query*> &list, uint32_t count) {
	uint32_t found = 0;
	for(Query *query : list) {
		if(query->capacity >= count) found++;
	}
	// Only pools big enough for count are counted, and new ones, each of at least 1024 slots, are
	// made until there are as many as there are frames.
	for(; found < frames.size(); found++) {
		Query *query = new Query();
		if(!query->create(adapter, type, (count > 1024) ? count : 1024)) {
			Log::print(Log::Error, "VKContext::reserve_queries(): can't create query\n");
			delete query;
			return false;
		}
		list.append(query);
	}
	return true;
}

VK::QueryPtr VKContext::get_query(VkQueryType type, Array<Query*> &list, Array<Query*> &frame_list, Query *&current, uint32_t count) {
	VK::QueryPtr ptr;
	// The current pool is tried first so that consecutive requests share one pool.
	if(current != nullptr && current->allocate(count, ptr)) return ptr;
	for(uint32_t i = 0; i < list.size(); i++) {
		Query *query = list[i];
		if(query->allocate(count, ptr)) {
			list.remove(i);
			frame_list.append(query);
			current = query;
			return ptr;
		}
	}
	Query *query = new Query();
	if(!query->create(adapter, type, (count > 1024) ? count : 1024)) {
		Log::print(Log::Error, "VKContext::get_query(): can't create query\n");
		delete query;
		return VK::QueryPtr();
	}
	frame_list.append(query);
	current = query;
	if(!query->allocate(count, ptr)) {
		Log::print(Log::Error, "VKContext::get_query(): can't allocate query\n");
		return VK::QueryPtr();
	}
	return ptr;
}

bool VKContext::reserveTimestampQueries(uint32_t count) { return reserve_queries(VK_QUERY_TYPE_TIMESTAMP, timestamp_queries, count); }
bool VKContext::reserveOcclusionQueries(uint32_t count) { return reserve_queries(VK_QUERY_TYPE_OCCLUSION, occlusion_queries, count); }
bool VKContext::reserveStatisticsQueries(uint32_t count) { return reserve_queries(VK_QUERY_TYPE_PIPELINE_STATISTICS, statistics_queries, count); }

// Without a frame in progress, an empty pointer with a null pool is returned.
VK::QueryPtr VKContext::getTimestampQuery(uint32_t count) {
	if(frame == nullptr) return VK::QueryPtr();
	return get_query(VK_QUERY_TYPE_TIMESTAMP, timestamp_queries, frame->timestamp_queries, timestamp_query, count);
}

VK::QueryPtr VKContext::getOcclusionQuery(uint32_t count) {
	if(frame == nullptr) return VK::QueryPtr();
	return get_query(VK_QUERY_TYPE_OCCLUSION, occlusion_queries, frame->occlusion_queries, occlusion_query, count);
}

VK::QueryPtr VKContext::getStatisticsQuery(uint32_t count) {
	if(frame == nullptr) return VK::QueryPtr();
	return get_query(VK_QUERY_TYPE_PIPELINE_STATISTICS, statistics_queries, frame->statistics_queries, statistics_query, count);
}

void VKContext::releaseTimestampQueries() { release_queries(timestamp_queries, timestamp_query); }
void VKContext::releaseOcclusionQueries() { release_queries(occlusion_queries, occlusion_query); }
void VKContext::releaseStatisticsQueries() { release_queries(statistics_queries, statistics_query); }

} // namespace Velk
