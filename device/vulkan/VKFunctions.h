// Every Vulkan entry point of the backend, written once and expanded where needed.
#pragma once

// X(kind, name, table):
//   kind  Loader: looked up in the loader library itself; Required: an open fails without it;
//         Optional: may stay null; Ray: optional, and dropped again when an adapter releases its device.
//   table Instance: process-wide table only; Device: also resolved per device by every adapter;
//         any other word: resolved per device only while the adapter flag of that name is set.
// The order is the order of resolution.
#define VELK_VK_FUNCTIONS(X) \
	X(Loader, vkCreateInstance, Instance) \
	X(Loader, vkDestroyInstance, Instance) \
	X(Loader, vkEnumerateInstanceExtensionProperties, Instance) \
	X(Loader, vkEnumerateInstanceLayerProperties, Instance) \
	X(Required, vkEnumeratePhysicalDevices, Instance) \
	X(Required, vkGetPhysicalDeviceFeatures, Instance) \
	X(Required, vkGetPhysicalDeviceFormatProperties, Instance) \
	X(Required, vkGetPhysicalDeviceImageFormatProperties, Instance) \
	X(Required, vkGetPhysicalDeviceProperties, Instance) \
	X(Required, vkGetPhysicalDeviceQueueFamilyProperties, Instance) \
	X(Required, vkGetPhysicalDeviceMemoryProperties, Instance) \
	X(Required, vkGetInstanceProcAddr, Instance) \
	X(Required, vkGetDeviceProcAddr, Instance) \
	X(Required, vkCreateDevice, Instance) \
	X(Required, vkDestroyDevice, Instance) \
	X(Required, vkEnumerateDeviceExtensionProperties, Instance) \
	X(Required, vkEnumerateDeviceLayerProperties, Instance) \
	X(Required, vkGetDeviceQueue, Instance) \
	X(Required, vkQueueSubmit, Device) \
	X(Required, vkQueueWaitIdle, Instance) \
	X(Required, vkDeviceWaitIdle, Instance) \
	X(Required, vkAllocateMemory, Instance) \
	X(Required, vkFreeMemory, Instance) \
	X(Required, vkMapMemory, Instance) \
	X(Required, vkUnmapMemory, Instance) \
	X(Required, vkFlushMappedMemoryRanges, Instance) \
	X(Required, vkInvalidateMappedMemoryRanges, Instance) \
	X(Required, vkGetDeviceMemoryCommitment, Instance) \
	X(Required, vkBindBufferMemory, Instance) \
	X(Required, vkBindImageMemory, Instance) \
	X(Required, vkGetBufferMemoryRequirements, Instance) \
	X(Required, vkGetImageMemoryRequirements, Instance) \
	X(Required, vkGetImageSparseMemoryRequirements, Instance) \
	X(Required, vkGetPhysicalDeviceSparseImageFormatProperties, Instance) \
	X(Required, vkQueueBindSparse, Instance) \
	X(Required, vkCreateFence, Instance) \
	X(Required, vkDestroyFence, Instance) \
	X(Required, vkResetFences, Device) \
	X(Required, vkGetFenceStatus, Device) \
	X(Required, vkWaitForFences, Device) \
	X(Required, vkCreateSemaphore, Instance) \
	X(Required, vkDestroySemaphore, Instance) \
	X(Required, vkCreateEvent, Instance) \
	X(Required, vkDestroyEvent, Instance) \
	X(Required, vkGetEventStatus, Instance) \
	X(Required, vkSetEvent, Device) \
	X(Required, vkResetEvent, Device) \
	X(Required, vkCreateQueryPool, Instance) \
	X(Required, vkDestroyQueryPool, Instance) \
	X(Required, vkGetQueryPoolResults, Instance) \
	X(Required, vkCreateBuffer, Instance) \
	X(Required, vkDestroyBuffer, Instance) \
	X(Required, vkCreateBufferView, Instance) \
	X(Required, vkDestroyBufferView, Instance) \
	X(Required, vkCreateImage, Instance) \
	X(Required, vkDestroyImage, Instance) \
	X(Required, vkGetImageSubresourceLayout, Instance) \
	X(Required, vkCreateImageView, Instance) \
	X(Required, vkDestroyImageView, Instance) \
	X(Required, vkCreateShaderModule, Instance) \
	X(Required, vkDestroyShaderModule, Instance) \
	X(Required, vkCreatePipelineCache, Instance) \
	X(Required, vkDestroyPipelineCache, Instance) \
	X(Required, vkGetPipelineCacheData, Instance) \
	X(Required, vkMergePipelineCaches, Instance) \
	X(Required, vkCreateGraphicsPipelines, Instance) \
	X(Required, vkCreateComputePipelines, Instance) \
	X(Required, vkDestroyPipeline, Instance) \
	X(Required, vkCreatePipelineLayout, Instance) \
	X(Required, vkDestroyPipelineLayout, Instance) \
	X(Required, vkCreateSampler, Instance) \
	X(Required, vkDestroySampler, Instance) \
	X(Required, vkCreateDescriptorSetLayout, Instance) \
	X(Required, vkDestroyDescriptorSetLayout, Instance) \
	X(Required, vkCreateDescriptorPool, Instance) \
	X(Required, vkDestroyDescriptorPool, Instance) \
	X(Required, vkResetDescriptorPool, Instance) \
	X(Required, vkAllocateDescriptorSets, Instance) \
	X(Required, vkFreeDescriptorSets, Instance) \
	X(Required, vkUpdateDescriptorSets, Device) \
	X(Required, vkCreateFramebuffer, Instance) \
	X(Required, vkDestroyFramebuffer, Instance) \
	X(Required, vkCreateRenderPass, Instance) \
	X(Required, vkDestroyRenderPass, Instance) \
	X(Required, vkGetRenderAreaGranularity, Instance) \
	X(Required, vkCreateCommandPool, Instance) \
	X(Required, vkDestroyCommandPool, Instance) \
	X(Required, vkResetCommandPool, Instance) \
	X(Required, vkAllocateCommandBuffers, Instance) \
	X(Required, vkFreeCommandBuffers, Instance) \
	X(Required, vkBeginCommandBuffer, Device) \
	X(Required, vkEndCommandBuffer, Device) \
	X(Required, vkResetCommandBuffer, Device) \
	X(Required, vkCmdBindPipeline, Device) \
	X(Required, vkCmdSetViewport, Device) \
	X(Required, vkCmdSetScissor, Device) \
	X(Required, vkCmdSetLineWidth, Device) \
	X(Required, vkCmdSetDepthBias, Device) \
	X(Required, vkCmdSetBlendConstants, Device) \
	X(Required, vkCmdSetDepthBounds, Device) \
	X(Required, vkCmdSetStencilCompareMask, Device) \
	X(Required, vkCmdSetStencilWriteMask, Device) \
	X(Required, vkCmdSetStencilReference, Device) \
	X(Required, vkCmdBindDescriptorSets, Device) \
	X(Required, vkCmdBindIndexBuffer, Device) \
	X(Required, vkCmdBindVertexBuffers, Device) \
	X(Required, vkCmdDraw, Device) \
	X(Required, vkCmdDrawIndexed, Device) \
	X(Required, vkCmdDrawIndirect, Device) \
	X(Required, vkCmdDrawIndexedIndirect, Device) \
	X(Required, vkCmdDispatch, Device) \
	X(Required, vkCmdDispatchIndirect, Device) \
	X(Required, vkCmdCopyBuffer, Device) \
	X(Required, vkCmdCopyImage, Device) \
	X(Required, vkCmdBlitImage, Device) \
	X(Required, vkCmdCopyBufferToImage, Device) \
	X(Required, vkCmdCopyImageToBuffer, Device) \
	X(Required, vkCmdUpdateBuffer, Device) \
	X(Required, vkCmdFillBuffer, Device) \
	X(Required, vkCmdClearColorImage, Device) \
	X(Required, vkCmdClearDepthStencilImage, Device) \
	X(Required, vkCmdClearAttachments, Device) \
	X(Required, vkCmdResolveImage, Device) \
	X(Required, vkCmdSetEvent, Device) \
	X(Required, vkCmdResetEvent, Device) \
	X(Required, vkCmdWaitEvents, Device) \
	X(Required, vkCmdPipelineBarrier, Device) \
	X(Required, vkCmdBeginQuery, Device) \
	X(Required, vkCmdEndQuery, Device) \
	X(Required, vkCmdResetQueryPool, Device) \
	X(Required, vkCmdWriteTimestamp, Device) \
	X(Required, vkCmdCopyQueryPoolResults, Device) \
	X(Required, vkCmdPushConstants, Device) \
	X(Required, vkCmdBeginRenderPass, Device) \
	X(Required, vkCmdNextSubpass, Device) \
	X(Required, vkCmdEndRenderPass, Device) \
	X(Required, vkCmdExecuteCommands, Device) \
	X(Required, vkEnumerateInstanceVersion, Instance) \
	X(Required, vkBindBufferMemory2, Instance) \
	X(Required, vkBindImageMemory2, Instance) \
	X(Required, vkGetDeviceGroupPeerMemoryFeatures, Instance) \
	X(Required, vkCmdSetDeviceMask, Device) \
	X(Required, vkCmdDispatchBase, Device) \
	X(Required, vkEnumeratePhysicalDeviceGroups, Instance) \
	X(Required, vkGetImageMemoryRequirements2, Instance) \
	X(Required, vkGetBufferMemoryRequirements2, Instance) \
	X(Required, vkGetImageSparseMemoryRequirements2, Instance) \
	X(Required, vkGetPhysicalDeviceFeatures2, Instance) \
	X(Required, vkGetPhysicalDeviceProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceFormatProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceImageFormatProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceQueueFamilyProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceMemoryProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceSparseImageFormatProperties2, Instance) \
	X(Required, vkGetPhysicalDeviceExternalBufferProperties, Instance) \
	X(Required, vkGetPhysicalDeviceExternalFenceProperties, Instance) \
	X(Required, vkGetPhysicalDeviceExternalSemaphoreProperties, Instance) \
	X(Required, vkTrimCommandPool, Instance) \
	X(Required, vkGetDeviceQueue2, Instance) \
	X(Required, vkCreateSamplerYcbcrConversion, Instance) \
	X(Required, vkDestroySamplerYcbcrConversion, Instance) \
	X(Required, vkCreateDescriptorUpdateTemplate, Instance) \
	X(Required, vkDestroyDescriptorUpdateTemplate, Instance) \
	X(Required, vkUpdateDescriptorSetWithTemplate, Instance) \
	X(Required, vkGetDescriptorSetLayoutSupport, Instance) \
	X(Optional, vkCreateDebugReportCallbackEXT, Instance) \
	X(Optional, vkDestroyDebugReportCallbackEXT, Instance) \
	X(Optional, vkDebugReportMessageEXT, Instance) \
	X(Optional, vkImportFenceFdKHR, Instance) \
	X(Optional, vkGetFenceFdKHR, Instance) \
	X(Optional, vkGetMemoryFdKHR, Instance) \
	X(Optional, vkGetMemoryFdPropertiesKHR, Instance) \
	X(Optional, vkImportSemaphoreFdKHR, Instance) \
	X(Optional, vkGetSemaphoreFdKHR, Instance) \
	X(Optional, vkDestroySurfaceKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfaceSupportKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfaceFormatsKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfaceCapabilitiesKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfacePresentModesKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfaceFormats2KHR, Instance) \
	X(Optional, vkGetPhysicalDeviceSurfaceCapabilities2KHR, Instance) \
	X(Optional, vkCreateSwapchainKHR, Instance) \
	X(Optional, vkDestroySwapchainKHR, Instance) \
	X(Optional, vkGetSwapchainImagesKHR, Instance) \
	X(Optional, vkAcquireNextImageKHR, Instance) \
	X(Optional, vkQueuePresentKHR, Instance) \
	X(Optional, vkCreateXlibSurfaceKHR, Instance) \
	X(Optional, vkGetPhysicalDeviceXlibPresentationSupportKHR, Instance) \
	X(Optional, vkCmdDrawIndirectCountKHR, KHR_draw_indirect_count) \
	X(Optional, vkCmdDrawIndexedIndirectCountKHR, KHR_draw_indirect_count) \
	X(Optional, vkGetBufferDeviceAddressKHR, Instance) \
	X(Ray, vkCreateAccelerationStructureKHR, Instance) \
	X(Ray, vkDestroyAccelerationStructureKHR, Instance) \
	X(Ray, vkCmdBuildAccelerationStructuresKHR, Instance) \
	X(Ray, vkCmdBuildAccelerationStructuresIndirectKHR, Instance) \
	X(Ray, vkBuildAccelerationStructuresKHR, Instance) \
	X(Ray, vkCopyAccelerationStructureKHR, Instance) \
	X(Ray, vkCopyAccelerationStructureToMemoryKHR, Instance) \
	X(Ray, vkCopyMemoryToAccelerationStructureKHR, Instance) \
	X(Ray, vkWriteAccelerationStructuresPropertiesKHR, Instance) \
	X(Ray, vkCmdCopyAccelerationStructureKHR, Instance) \
	X(Ray, vkCmdCopyAccelerationStructureToMemoryKHR, Instance) \
	X(Ray, vkCmdCopyMemoryToAccelerationStructureKHR, Instance) \
	X(Ray, vkGetAccelerationStructureDeviceAddressKHR, Instance) \
	X(Ray, vkCmdWriteAccelerationStructuresPropertiesKHR, Instance) \
	X(Ray, vkGetDeviceAccelerationStructureCompatibilityKHR, Instance) \
	X(Ray, vkGetAccelerationStructureBuildSizesKHR, Instance) \
	X(Ray, vkCmdTraceRaysKHR, Instance) \
	X(Ray, vkCreateRayTracingPipelinesKHR, Instance) \
	X(Ray, vkGetRayTracingShaderGroupHandlesKHR, Instance) \
	X(Ray, vkGetRayTracingCaptureReplayShaderGroupHandlesKHR, Instance) \
	X(Ray, vkCmdTraceRaysIndirectKHR, Instance) \
	X(Ray, vkGetRayTracingShaderGroupStackSizeKHR, Instance) \
	X(Ray, vkCmdSetRayTracingPipelineStackSizeKHR, Instance) \
	X(Optional, vkGetMemoryHostPointerPropertiesEXT, Instance) \
	X(Optional, vkCmdBeginConditionalRenderingEXT, EXT_conditional_rendering) \
	X(Optional, vkCmdEndConditionalRenderingEXT, EXT_conditional_rendering) \
	X(Optional, vkCmdDrawIndirectCountAMD, AMD_draw_indirect_count) \
	X(Optional, vkCmdDrawIndexedIndirectCountAMD, AMD_draw_indirect_count) \
	X(Optional, vkCmdDrawMeshTasksNV, NV_mesh_shader) \
	X(Optional, vkCmdDrawMeshTasksIndirectNV, NV_mesh_shader) \
	X(Optional, vkCmdDrawMeshTasksIndirectCountNV, NV_mesh_shader)

// Filters for the kind and table columns: each passes its argument through or drops it.
#define VELK_VK_IF_LOADER_Loader(x) x
// A Required row such as vkEnumeratePhysicalDevices is cut by the LOADER filter, so only the four
// Loader rows at the head of the list reach an expansion through it.
#define VELK_VK_IF_LOADER_Required(x)
// Optional rows are dropped from the LOADER expansion as well, so a debug-report or surface entry
// is never sought in the loader library, whatever its table column says.
#define VELK_VK_IF_LOADER_Optional(x)
// Ray rows never reach the LOADER expansion either, which leaves it with exactly the rows whose
// kind is Loader and nothing else.
#define VELK_VK_IF_LOADER_Ray(x)
// The INSTANCE filter is the exact complement of the LOADER one: a Loader row such as
// vkCreateInstance is dropped here, so no entry is both a loader lookup and a process-wide table
// entry.
#define VELK_VK_IF_INSTANCE_Loader(x)
// Every Required row passes, whatever its table word, so vkQueueSubmit, whose table is Device,
// sits in the process-wide table as well as in each adapter's own.
#define VELK_VK_IF_INSTANCE_Required(x) x
// Optional rows pass too, even those tied to an adapter flag; vkCmdDrawMeshTasksNV goes into the
// process-wide table, while its per-device copy depends on NV_mesh_shader.
#define VELK_VK_IF_INSTANCE_Optional(x) x
// Ray rows pass into the process-wide table as well; this filter reads only the kind column, never
// the table column.
#define VELK_VK_IF_INSTANCE_Ray(x) x
// No Loader variant exists, so pasting this name for a Loader row leaves an undefined identifier;
// any use has to sit inside a filter that has already dropped Loader rows.
#define VELK_VK_IS_REQUIRED_Required true
// Optional rows yield false, so a null lookup for any of them, vkCreateSwapchainKHR for example,
// does not fail the open.
#define VELK_VK_IS_REQUIRED_Optional false
// Ray rows yield false in the same way, so a missing acceleration-structure or ray-tracing entry
// does not fail the open either.
#define VELK_VK_IS_REQUIRED_Ray false
// The RAY filter keeps only the 23 Ray rows, so an expansion through it names exactly the
// acceleration-structure and ray-tracing entries and no others.
#define VELK_VK_IF_RAY_Loader(x)
// Required rows are cut from the RAY expansion, so a core entry such as vkCreateBuffer is never
// among the entries it names.
#define VELK_VK_IF_RAY_Required(x)
// Optional rows are cut too, including vkGetBufferDeviceAddressKHR and
// vkGetMemoryHostPointerPropertiesEXT, which sit right next to the Ray block but are not part of
// it.
#define VELK_VK_IF_RAY_Optional(x)
// Only here does x survive, so a new ray-tracing entry has to be given kind Ray to be covered by
// this expansion.
#define VELK_VK_IF_RAY_Ray(x) x
// Every Ray row has the table word Instance, so this DEVICE filter never passes one and the Ray
// entries never enter an adapter's own table.
#define VELK_VK_IF_DEVICE_Instance(x)
// Device rows such as vkCmdDispatch and vkWaitForFences pass, and since their WHEN value is true
// every adapter resolves them for its device.
#define VELK_VK_IF_DEVICE_Device(x) x
// Each table word used in the list needs a line in this filter and one in the WHEN list below; a
// word missing from either leaves an undefined macro name behind when it is pasted.
#define VELK_VK_IF_DEVICE_KHR_draw_indirect_count(x) x
// EXT_conditional_rendering rows pass here just like Device rows; only their WHEN value below
// makes their resolution depend on an adapter flag.
#define VELK_VK_IF_DEVICE_EXT_conditional_rendering(x) x
// The AMD and KHR count draws are separate entries under separate flags, so an adapter may resolve
// either pair, both or neither.
#define VELK_VK_IF_DEVICE_AMD_draw_indirect_count(x) x
// All three mesh-task draws pass here together and hang on the single NV_mesh_shader flag.
#define VELK_VK_IF_DEVICE_NV_mesh_shader(x) x
// the condition under which an adapter resolves a device entry (adapter flags by name)
#define VELK_VK_DEVICE_WHEN_Device true
// The word expands to a bare identifier, so an adapter flag named KHR_draw_indirect_count must be
// in scope wherever this value is used; with it false, neither count draw is resolved for that
// device.
#define VELK_VK_DEVICE_WHEN_KHR_draw_indirect_count KHR_draw_indirect_count
// With this flag set an adapter resolves vkCmdBeginConditionalRenderingEXT and
// vkCmdEndConditionalRenderingEXT for its own device; with it unset, neither is resolved per
// device.
#define VELK_VK_DEVICE_WHEN_EXT_conditional_rendering EXT_conditional_rendering
// Same pattern for the AMD count draws; renaming the adapter flag means renaming this word here,
// in the DEVICE filter and in the rows.
#define VELK_VK_DEVICE_WHEN_AMD_draw_indirect_count AMD_draw_indirect_count
// Instance has no WHEN entry, so a WHEN value may only be formed for rows the DEVICE filter has
// already passed.
#define VELK_VK_DEVICE_WHEN_NV_mesh_shader NV_mesh_shader
