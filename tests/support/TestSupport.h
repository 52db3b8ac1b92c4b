// Shared helpers of the tests: temporary folders, running outside tools, reading files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VelkTest {

// A fresh folder below the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	const std::string &path() const { return dir; }
	std::string file(const std::string &name) const { return dir + "/" + name; }

private:
	std::string dir;
};

// Sets HOME to a temporary folder for the lifetime of the object, restoring it afterwards.
class TempHome {
public:
	TempHome();
	~TempHome();
	const std::string &path() const { return home.path(); }

private:
	TempDir home;
	std::string old_home;
	bool had_home = false;
};

struct CommandResult {
	int status = -1;  // exit code, or -1 when the command could not run or was killed
	std::string out;  // standard output (standard error is kept apart)
	std::string err;
};

// Runs argv[0] (searched in PATH) without a shell, feeding `input` to its standard input.
CommandResult run(const std::vector<std::string> &argv, const std::string &input = std::string());

// Fails the calling test (ADD_FAILURE) when a tool is missing; returns whether it is present.
bool requireTool(const char *name);

// The interpreter with numpy and PIL.
const char *python();

// Runs a python script text with the given arguments.
CommandResult runPython(const std::string &script, const std::vector<std::string> &args = {}, const std::string &input = std::string());

std::string readFile(const std::string &path);
bool writeFile(const std::string &path, const std::string &data);

// Bytes of no pattern, the same for a seed.
std::string randomBytes(size_t size, uint32_t seed);

// Path of a file below tests/ in the source tree.
std::string sourcePath(const std::string &relative);

} // namespace VelkTest
