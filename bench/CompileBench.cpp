// Compiles compute shaders in a loop: modules per second per file, or one module written out.
//   velk_compile_bench [-n count] [-o module.spv] files...
// With -n 0 the files are only read, which gives the start-up cost that instruction counts subtract.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/Compiler.h"
#include "core/Array.h"
#include "core/String.h"

using namespace Velk;

// Reads each named file into a zero-terminated buffer, then compiles it `count` times as a compute
// stage (type 6) with one reused Compiler, timing the loop with a steady clock and printing
// modules per second and the word count of the last module. Because the Compiler is reused,
// getWords() after the loop holds the last compile, and with -o those words are written raw, 4
// bytes each. The output path is rewritten for every file, so the last file's module remains. A
// failed read, compile or write ends the run with status 1.
static bool read_file(const char *name, Array<char> &data) {
	FILE *file = fopen(name, "rb");
	if(file == nullptr) return false;
	char chunk[4096];
	size_t size;
	while((size = fread(chunk, 1, sizeof(chunk), file)) > 0) data.append(chunk, (uint32_t)size);
	fclose(file);
	// The trailing zero makes the buffer a C string, since the compiler's scanners stop at a zero
	// byte.
	data.append(0);
	return true;
}

int main(int argc, char **argv) {
	uint32_t count = 100;
	const char *output = nullptr;
	Array<const char*> files;
	for(int i = 1; i < argc; i++) {
		// atoi gives 0 for text that is not a number, so a bad count acts like -n 0.
		if(strcmp(argv[i], "-n") == 0 && i + 1 < argc) count = (uint32_t)atoi(argv[++i]);
		else if(strcmp(argv[i], "-o") == 0 && i + 1 < argc) output = argv[++i];
		else files.append(argv[i]);
	}
	if(files.empty()) {
		fprintf(stderr, "usage: %s [-n count] [-o module.spv] files...\n", argv[0]);
		return 1;
	}
	Compiler compiler;
	double total_seconds = 0.0;
	uint32_t total_modules = 0;
	for(const char *name : files) {
		Array<char> source;
		if(!read_file(name, source)) {
			fprintf(stderr, "%s: can't read %s\n", argv[0], name);
			return 1;
		}
		auto begin = std::chrono::steady_clock::now();
		for(uint32_t i = 0; i < count; i++) {
			uint32_t offset = 0;
			if(!compiler.compileGLSL(6, source.get(), nullptr, offset, 0)) {
				fprintf(stderr, "%s: can't compile %s at offset %u\n", argv[0], name, offset);
				return 1;
			}
		}
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
		total_seconds += seconds;
		total_modules += count;
		// Skipped when count is 0, where the rate would divide zero by zero.
		if(count != 0) printf("%-40s %10.0f modules/s %8u words\n", name, count / seconds, compiler.getWords().size());
		if(output != nullptr) {
			uint32_t offset = 0;
			// With -n 0 nothing has been compiled yet, so this compile, with debug names, supplies
			// the module; otherwise the last timed compile, without debug names, is written.
			if(count == 0 && !compiler.compileGLSL(6, source.get(), nullptr, offset, Compiler::OptionDebugNames)) return 1;
			FILE *file = fopen(output, "wb");
			if(file == nullptr || fwrite(compiler.getWords().get(), 4, compiler.getWords().size(), file) != compiler.getWords().size()) {
				fprintf(stderr, "%s: can't write %s\n", argv[0], output);
				return 1;
			}
			fclose(file);
		}
	}
	// Average over every timed module, for example 300 modules in 1.5 s gives 200 modules/s.
	if(count != 0 && files.size() > 1) printf("%-40s %10.0f modules/s\n", "all", total_modules / total_seconds);
	return 0;
}
