/*
 * Copies brace lists of vertex buffers, and optionally their offsets, into local arrays and passes
 * them to the pointer-and-count setVertexBuffers slot.
 */
#include "device/Command.h"

namespace Velk {

void Command::setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers) {
	List<Buffer*, 16> list(buffers);
	setVertexBuffers(index, list.data, list.count, nullptr);
}

void Command::setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets) {
	List<Buffer*, 16> list(buffers);
	List<uint64_t, 16> offset_list(offsets);
	setVertexBuffers(index, list.data, list.count, offset_list.data);
}

} // namespace Velk
