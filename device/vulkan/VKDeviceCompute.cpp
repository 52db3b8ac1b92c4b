/*
 * Vulkan device factory for compute: shaders and kernels are built against the device's adapter
 * index, and compute encoders against its context. Kernels are cleared against the context before
 * deletion.
 */
#include "device/vulkan/VKCompute.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKShader.h"

namespace Velk {

bool VKDevice::hasShader(Shader::Type type) const {
	// Support depends only on the adapter, not on whether a context exists.
	return VKShader::check(adapter_index, type);
}

Shader *VKDevice::createShader() const {
	return new VKShader(adapter_index);
}

Kernel *VKDevice::createKernel(const Kernel *kernel) const {
	return new VKKernel(adapter_index, kernel);
}

void VKDevice::releaseKernel(Kernel *kernel) const {
	if(kernel == nullptr) return;
	// the pipeline lives until the frame that may use it is done
	static_cast<VKKernel*>(kernel)->clear(context);
	delete kernel;
}

Compute *VKDevice::createCompute() const {
	return new VKCompute(context);
}

} // namespace Velk
