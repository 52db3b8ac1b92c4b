/*
 * Defines _WIN32 as 1 for shaders and gives the calling thread's system ID.
 */
#include "shader/Shader.h"

#include "core/Thread.h"

namespace Velk {

void Shader::set_macros(State &state) const {
	state.set_macro("_WIN32", "1");
}

uint32_t Shader::get_thread_id() {
	return Thread::getThreadID();
}

} // namespace Velk
