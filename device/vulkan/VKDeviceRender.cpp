// The Vulkan device's samplers, fences, queries, pipelines, render targets and render encoders.
#include "core/Log.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKCommand.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKFence.h"
#include "device/vulkan/VKPipeline.h"
#include "device/vulkan/VKQuery.h"
#include "device/vulkan/VKSampler.h"
#include "device/vulkan/VKSurface.h"
#include "device/vulkan/VKTarget.h"

namespace Velk {

namespace {

// Yields the query as a VKQuery only when it reports the Vulkan platform, so a null query and one
// of another platform both become null and callers reject them with one check.
VKQuery *vk_query(Query *query) {
	return (query != nullptr && query->getPlatform() == PlatformBase::Vulkan) ? static_cast<VKQuery*>(query) : nullptr;
}

VKFence *vk_fence(Fence *fence) {
	return (fence != nullptr && fence->getPlatform() == PlatformBase::Vulkan) ? static_cast<VKFence*>(fence) : nullptr;
}

} // namespace

bool VKDevice::hasQuery(QueryType type) const {
	return VKQuery::check(adapter_index, type);
}

Query *VKDevice::createQuery() const {
	// Every query created by this device is constructed for the bottom-of-pipe pipeline stage.
	return new VKQuery(adapter_index, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
}

Fence *VKDevice::createFence() const {
	return new VKFence(adapter_index);
}

Fence *VKDevice::createFence(Fence *other) const {
	// On any create() failure the half-built fence is deleted and null is returned, so callers
	// never receive an uncreated fence from here.
	VKFence *fence = new VKFence(adapter_index);
	// a fence of another platform has nothing to import: create() reports it as not created
	if(!fence->create((other != nullptr && other->getPlatform() == Vulkan) ? static_cast<VKFence*>(other) : nullptr)) {
		delete fence;
		return nullptr;
	}
	return fence;
}

Sampler *VKDevice::createSampler(const Sampler *sampler) const {
	return new VKSampler(adapter_index, sampler);
}

Pipeline *VKDevice::createPipeline(const Pipeline *pipeline) const {
	return new VKPipeline(adapter_index, pipeline);
}

void VKDevice::releasePipeline(Pipeline *pipeline) const {
	if(pipeline == nullptr) return;
	// the pipeline lives until the frame that may use it is done
	if(pipeline->getPlatform() == Vulkan) static_cast<VKPipeline*>(pipeline)->clear(context);
	delete pipeline;
}

Target *VKDevice::createTarget() const {
	// Without a device context neither an offscreen target nor a command can record anything, so
	// null is returned.
	if(context == nullptr) return nullptr;
	return new VKTarget(context);
}

Target *VKDevice::createTarget(Surface *surface) const {
	// the target renders with the surface's context, not the device's
	if(surface == nullptr || surface->getPlatform() != Vulkan) return nullptr;
	return new VKTarget(surface, nullptr);
}

Command *VKDevice::createCommand() const {
	if(context == nullptr) return nullptr;
	return new VKCommand(context);
}

Command *VKDevice::createCommand(Target *target) const {
	if(context == nullptr) return nullptr;
	// A missing target, or one of another platform, falls back to a context-only command instead
	// of failing.
	if(target == nullptr || target->getPlatform() != Vulkan) return new VKCommand(context);
	return new VKCommand(static_cast<VKTarget*>(target), context);
}

/*
 * queries and fences
 */
bool VKDevice::beginQuery(Query *query) const {
	VKQuery *q = vk_query(query);
	// the device records no reset of query slots
	return q != nullptr && context != nullptr && q->begin(context, false);
}

void VKDevice::endQuery(Query *query) const {
	VKQuery *q = vk_query(query);
	if(q != nullptr && context != nullptr) q->end(context, false);
}

bool VKDevice::copyQuery(Query *query, Buffer *buffer, uint64_t offset) const {
	VKQuery *q = vk_query(query);
	if(q == nullptr || context == nullptr || buffer == nullptr || buffer->getPlatform() != Vulkan) return false;
	// The buffer's access is switched before the copy is recorded, so the query write is recorded
	// against transfer-write access.
	static_cast<VKBuffer*>(buffer)->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT);
	return q->copy(context, buffer, offset);
}

bool VKDevice::copyQueries(Query **queries, uint32_t count, Buffer *buffer, uint64_t offset, uint64_t stride) const {
	// An empty list succeeds before any argument is checked, so null queries with a count of 0 is
	// accepted.
	if(count == 0) return true;
	if(queries == nullptr || context == nullptr || buffer == nullptr || buffer->getPlatform() != Vulkan) return false;
	static_cast<VKBuffer*>(buffer)->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT);
	// Results are packed in order. With stride 0 each offset advances by that query's own type
	// size: three 8-byte queries from offset 16 land at 16, 24 and 32. A nonzero stride spaces
	// them evenly instead. The loop stops at the first missing or failed query, and copies already
	// recorded stay recorded.
	for(uint32_t i = 0; i < count; i++) {
		VKQuery *q = vk_query(queries[i]);
		if(q == nullptr || !q->copy(context, buffer, offset)) return false;
		offset += (stride != 0) ? stride : q->getTypeSize();
	}
	return true;
}

bool VKDevice::waitFence(Fence *fence) const {
	VKFence *f = vk_fence(fence);
	// Fence calls need both a Vulkan fence and the device context, and return false if either is
	// missing.
	return f != nullptr && context != nullptr && f->wait(context);
}

bool VKDevice::signalFence(Fence *fence) const {
	VKFence *f = vk_fence(fence);
	return f != nullptr && context != nullptr && f->signal(context);
}

} // namespace Velk
