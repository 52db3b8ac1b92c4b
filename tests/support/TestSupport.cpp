// The helpers that need no system calls of their own.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace VelkTest {

// The script goes in with -c, so the given args become sys.argv[1] onwards; a nonzero status fails
// the test, but the result is still returned so callers can read what was printed.
CommandResult runPython(const std::string &script, const std::vector<std::string> &args, const std::string &input) {
	std::vector<std::string> argv = {python(), "-c", script};
	argv.insert(argv.end(), args.begin(), args.end());
	CommandResult result = run(argv, input);
	if(result.status != 0) ADD_FAILURE() << "python failed (" << result.status << "): " << result.err;
	return result;
}

// A file that can't be opened gives an empty string, the same as an empty file; it is read in 64
// KiB chunks until fread returns 0.
std::string readFile(const std::string &path) {
	std::string data;
	FILE *file = fopen(path.c_str(), "rb");
	if(!file) return data;
	char buffer[65536];
	size_t size;
	while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) data.append(buffer, size);
	fclose(file);
	return data;
}

// A linear congruential generator: each byte is bits 16 to 23 of the state after a step, so a seed
// always gives the same bytes.
std::string randomBytes(size_t size, uint32_t seed) {
	std::string ret(size, '\0');
	uint32_t state = seed;
	for(char &c : ret) {
		state = state * 1103515245u + 12345u;
		c = (char)(state >> 16);
	}
	return ret;
}

bool writeFile(const std::string &path, const std::string &data) {
	FILE *file = fopen(path.c_str(), "wb");
	if(!file) return false;
	bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
	// Success needs every byte written and fclose to succeed, because buffered data may only reach
	// the file when it is closed.
	return (fclose(file) == 0) && ok;
}

std::string sourcePath(const std::string &relative) {
	return std::string(VELK_TEST_SOURCE_DIR) + "/" + relative;
}

} // namespace VelkTest
