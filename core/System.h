// Running commands and opening documents or addresses with the desktop's opener.
#pragma once

namespace Velk {

class System {
public:
	// Runs a command line with the command interpreter; true when it exited with status 0.
	static bool exec(const char* command);

	// Hands the target to the first desktop opener that accepts it.
	static bool open(const char* target);
};

} // namespace Velk
