// Shader texts through the preprocessor, with two include texts it may name; no file is ever opened.
#include <cstring>

#include "FuzzSupport.h"
#include "core/Blob.h"
#include "core/Source.h"
#include "shader/ShaderState.h"

using namespace Velk;

// Every name not among the include texts reads as an empty file.
static Stream *no_files(const char *name, void *data) {
	return new Blob();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	Source::setCallback(no_files, nullptr);
	String text((const char*)data, (uint32_t)size);
	ShaderFront::State state;
	state.set_include("a.h", "#define A(x) (x + 1)\n#ifndef B\n#define B A(2)\n#endif\n");
	state.set_include("b.h", "#include \"a.h\"\nfloat b = B;\n#pragma b on\n");
	state.set_macro("N", "4");
	String out;
	if(ShaderFront::preprocessor(text.get(), out, state)) {
		for(uint32_t offset = 0; offset < out.size(); offset += 97) state.get_line(offset);
	}
	return 0;
}
