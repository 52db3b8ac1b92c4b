// POSIX side of the test helpers: temporary folders, HOME and outside tools run without a shell.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp below so the tools inherit the current environment, including a HOME
// changed by TempHome.
extern char **environ;

namespace VelkTest {

// TMPDIR is used only when it is set and non-empty, otherwise /tmp; when mkdtemp fails, dir stays
// empty and the destructor does nothing.
TempDir::TempDir() {
	const char *base = getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/velk-test-XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back(0);
	if(mkdtemp(buffer.data())) dir = buffer.data();
	else ADD_FAILURE() << "can't create a temporary folder: " << strerror(errno);
}

// Errors are ignored and 0 returned so that nftw keeps walking the rest of the tree.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
	::remove(path);
	return 0;
}

// FTW_DEPTH visits a folder's contents before the folder itself, so remove() finds each folder
// already empty; 16 caps the descriptors nftw keeps open.
TempDir::~TempDir() {
	// FTW_PHYS: links are removed themselves, never followed
	if(!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

TempHome::TempHome() {
	const char *old = getenv("HOME");
	// Keeping whether HOME existed lets the destructor unset it rather than leave it set to an
	// empty value.
	had_home = (old != nullptr);
	if(old) old_home = old;
	setenv("HOME", home.path().c_str(), 1);
}

TempHome::~TempHome() {
	if(had_home) setenv("HOME", old_home.c_str(), 1);
	else unsetenv("HOME");
}

CommandResult run(const std::vector<std::string> &argv, const std::string &input) {
	CommandResult result;
	if(argv.empty()) return result;
	int in[2], out[2], err[2];
	if(pipe(in) || pipe(out) || pipe(err)) return result;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	posix_spawn_file_actions_adddup2(&actions, out[1], 1);
	posix_spawn_file_actions_adddup2(&actions, err[1], 2);
	// The child keeps only descriptors 0 to 2; a leftover copy of in[1] in the child would keep
	// its own standard input from ever reaching end of file.
	for(int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
	std::vector<char *> args;
	for(const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	pid_t pid = -1;
	int ret = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent drops the child's ends right away; otherwise reads on out[0] and err[0] would
	// never see end of file after the child exits.
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if(ret != 0) {
		close(in[1]);
		close(out[0]);
		close(err[0]);
		return result;
	}
	// feed and drain together so that large outputs can't dead-lock the child
	size_t written = 0;
	// With no input, standard input is closed at once so the child reads end of file immediately.
	if(input.empty()) {
		close(in[1]);
		in[1] = -1;
	} else {
		// Non-blocking, so a write takes only what the pipe holds and the loop can go back to
		// draining output.
		fcntl(in[1], F_SETFL, O_NONBLOCK);
	}
	bool out_open = true, err_open = true;
	char buffer[65536];
	// Runs until both outputs reach end of file and the input has been fully written or given up.
	while(out_open || err_open || in[1] >= 0) {
		struct pollfd fds[3];
		int n = 0;
		if(out_open) fds[n++] = {out[0], POLLIN, 0};
		if(err_open) fds[n++] = {err[0], POLLIN, 0};
		if(in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
		if(poll(fds, n, -1) < 0) {
			if(errno == EINTR) continue;
			break;
		}
		for(int i = 0; i < n; i++) {
			if(!fds[i].revents) continue;
			if(fds[i].fd == in[1]) {
				ssize_t size = write(in[1], input.data() + written, input.size() - written);
				if(size > 0) written += size;
				// A write error other than EAGAIN, for instance when the child has closed its
				// standard input, counts the input as done so the loop can end.
				if(size < 0 && errno != EAGAIN) written = input.size();
				if(written == input.size()) {
					close(in[1]);
					in[1] = -1;
				}
				continue;
			}
			ssize_t size = read(fds[i].fd, buffer, sizeof(buffer));
			// Both streams are read into separate strings; end of file, or any read error other
			// than EINTR, stops polling that stream.
			if(size > 0) (fds[i].fd == out[0] ? result.out : result.err).append(buffer, size);
			else if(size == 0 || errno != EINTR) (fds[i].fd == out[0] ? out_open : err_open) = false;
		}
	}
	close(out[0]);
	close(err[0]);
	int status = 0;
	// waitpid is retried when a signal interrupts it, so the child is always reaped.
	while(waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	// A child ended by a signal has no exit code and is reported as -1.
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	// spawn failures of a missing program show up as exit code 127
	return result;
}

// Splits PATH at each ':' and tries "dir/name"; with "/usr/bin:/bin" it checks /usr/bin/name and
// /bin/name, after which start passes the end and the loop stops.
bool requireTool(const char *name) {
	std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
	size_t start = 0;
	while(start <= path.size()) {
		size_t end = path.find(':', start);
		if(end == std::string::npos) end = path.size();
		std::string candidate = path.substr(start, end - start) + "/" + name;
		if(access(candidate.c_str(), X_OK) == 0) return true;
		start = end + 1;
	}
	// An absolute name is also checked as it stands, after the PATH entries.
	if(name[0] == '/' && access(name, X_OK) == 0) return true;
	ADD_FAILURE() << "required tool \"" << name << "\" is missing (./test.sh installs it)";
	return false;
}

const char *python() {
	return "/usr/bin/python3";
}

} // namespace VelkTest
