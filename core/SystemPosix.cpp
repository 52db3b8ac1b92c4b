/*
 * Runs a command line through std::system, and opens a target by spawning each listed opener in
 * order with the target as its one argument, stopping at the first that exits with status 0.
 */
#include "core/System.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace Velk {

namespace {

// Starts the program without a shell, so the target reaches it as one argument, and waits for it.
bool run_opener(const char* opener, const char* target) {
	char* argv[] = { const_cast<char*>(opener), const_cast<char*>(target), nullptr };
	pid_t pid = 0;
	if(posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
	int status = 0;
	// A wait cut short by a signal is retried; any other failure counts as the opener failing.
	while(waitpid(pid, &status, 0) < 0) {
		if(errno != EINTR) return false;
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool System::exec(const char* command) {
	if(command == nullptr) return false;
	return std::system(command) == 0;
}

bool System::open(const char* target) {
	static const char* const commands[] = { "xdg-open", "gnome-open", "kde-open", "firefox", "chrome", "opera" };
	if(target == nullptr) return false;
	char buffer[4080];
	// Longer targets are cut to 4079 bytes, leaving room for the terminator.
	size_t length = strnlen(target, sizeof(buffer) - 1);
	memcpy(buffer, target, length);
	buffer[length] = '\0';
	for(const char* command : commands) {
		if(run_opener(command, buffer)) return true;
	}
	return false;
}

} // namespace Velk
