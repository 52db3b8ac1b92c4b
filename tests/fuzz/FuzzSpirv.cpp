// SPIR-V modules read and indexed, then printed back as source text.
#include <cstring>

#include "FuzzSupport.h"
#include "shader/ShaderSpirv.h"

using namespace Velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	Array<uint32_t> words;
	if(!words.resize((uint32_t)(size / 4))) return 0;
	if(size >= 4) memcpy(words.get(), data, words.size() * 4);
	ShaderSpirv spirv;
	if(spirv.load(words)) spirv.getSource();
	return 0;
}
