#include "shader/Shader.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Velk {

void Shader::set_macros(State &state) const {
	state.set_macro("_LINUX", "1");
}

uint32_t Shader::get_thread_id() {
	// the kernel's id, not the pthread handle: it is what the system reports for the thread
	return (uint32_t)syscall(SYS_gettid);
}

} // namespace Velk
