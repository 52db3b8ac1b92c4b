// Work done as another user, for the checks that only mean something without root: a child process takes the user
// and group ids given, with no supplementary groups (and so no capability left), and hands a text back.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace VelkTest {

// A user and group no file of the tests' belongs to; the ids need no entry in the user database.
const uid_t OtherUser = 65534;

// The text body returns when run as uid (its group the same number), or "can't become <uid>" when the ids can't be
// taken (only root may); empty when the child can't be made.
inline std::string asUser(uid_t uid, const std::function<std::string()> &body) {
	int pipe_fd[2];
	if(pipe(pipe_fd) != 0) return std::string();
	pid_t pid = fork();
	if(pid < 0) {
		close(pipe_fd[0]);
		close(pipe_fd[1]);
		return std::string();
	}
	if(pid == 0) {
		close(pipe_fd[0]);
		std::string text;
		if(setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) text = "can't become " + std::to_string(uid);
		else text = body();
		for(size_t done = 0; done < text.size();) {
			ssize_t size = write(pipe_fd[1], text.data() + done, text.size() - done);
			if(size <= 0) break;
			done += (size_t)size;
		}
		_exit(0);
	}
	close(pipe_fd[1]);
	std::string ret;
	char buffer[4096];
	for(ssize_t size; (size = read(pipe_fd[0], buffer, sizeof(buffer))) != 0;) {
		if(size < 0) break;
		ret.append(buffer, (size_t)size);
	}
	close(pipe_fd[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return ret;
}

} // namespace VelkTest
