// Preprocessed GLSL compiled to SPIR-V. The first byte picks the stage: 'V' vertex, 'F' fragment, else compute.
#include "FuzzSupport.h"
#include "compiler/Compiler.h"

using namespace Velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	if(size == 0) return 0;
	// one compiler for the whole run, as a thread keeps one: state left from an earlier compile is a fault too
	static Compiler compiler;
	uint32_t type = (data[0] == 'V') ? 1 : (data[0] == 'F') ? 5 : 6;
	String text((const char*)data + 1, (uint32_t)(size - 1));
	uint32_t error_offset = 0;
	compiler.compileGLSL(type, text.get(), nullptr, error_offset, Compiler::OptionDebugNames | Compiler::OptionUnusedWarnings);
	return 0;
}
