// Append-only and immutable marks set on names with chattr, taken off again however a test ends, so that its folder
// can be removed.
#pragma once

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace VelkTest {

class FileMarks {
public:
	FileMarks() = default;
	FileMarks(const FileMarks &) = delete;
	FileMarks &operator=(const FileMarks &) = delete;
	~FileMarks() {
		for(const std::string &name : names) run({ "chattr", "-a", "-i", name });
	}
	// mark is "+a" or "+i"; false when the file system keeps no such mark or the user may not set it (it needs root)
	bool set(const std::string &name, const char *mark) {
		names.push_back(name);
		return run({ "chattr", mark, name }).status == 0;
	}

private:
	std::vector<std::string> names;
};

} // namespace VelkTest
