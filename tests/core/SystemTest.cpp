/*
 * Checks System::exec against shell exit statuses and System::open against fake opener programs.
 * For its lifetime, FakeOpeners points PATH at a temporary folder of shell scripts, then restores
 * PATH or unsets it if it was never set. Each script writes its argument count and first argument
 * to a file named after itself and appends its name to a shared calls file, so a test can read
 * back how open called it and in what order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "core/System.h"

using namespace Velk;
using VelkTest::TempDir;

namespace {

// Puts PATH on a folder of fake openers for the lifetime of the object.
class FakeOpeners {
public:
	FakeOpeners() {
		const char* path = getenv("PATH");
		had_path = (path != nullptr);
		if(had_path) old_path = path;
		setenv("PATH", bin.path().c_str(), 1);
	}
	~FakeOpeners() {
		if(had_path) setenv("PATH", old_path.c_str(), 1);
		else unsetenv("PATH");
	}
	// an opener that records its arguments and the order of calls, then exits with status
	void add(const std::string& name, int status) {
		// The record holds "$#" and a newline, then "$1" with no trailing newline, so a
		// single-argument target T reads back as "1\n" + T.
		std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + out.file(name) + "'\nprintf '%s' \"$1\" >> '" + out.file(name) +
			"'\nprintf '%s\\n' " + name + " >> '" + out.file("calls") + "'\nexit " + std::to_string(status) + "\n";
		ASSERT_TRUE(VelkTest::writeFile(bin.file(name), script));
		ASSERT_EQ(chmod(bin.file(name).c_str(), 0755), 0);
	}
	std::string record(const std::string& name) const { return VelkTest::readFile(out.file(name)); }
	std::string dir() const { return out.path(); }

private:
	TempDir bin;
	TempDir out;
	std::string old_path;
	bool had_path = false;
};

} // namespace

TEST(SystemTest, ExecReportsTheExitStatus) {
	struct Case {
		const char* command;
		bool result;
	} cases[] = {
		{ "exit 0", true },
		{ "exit 3", false },
		{ "true", true },
		{ "false", false },
		{ "/nonexistent/program", false },
		{ "test \"$(echo a b)\" = 'a b'", true },
	};
	// The command-substitution case succeeds only if exec runs its text through a shell; a missing
	// program counts as failure.
	for(const Case& c : cases) EXPECT_EQ(System::exec(c.command), c.result) << c.command;
}

TEST(SystemTest, OpenPassesTheTargetAsOneArgumentWithoutAShell) {
	FakeOpeners openers;
	openers.add("xdg-open", 0);
	std::string marker = openers.dir() + "/pwned";
	// Spaces, a semicolon, $(), backticks, quotes, a pipe and a redirect: if a shell ran the
	// target, one of the four marker files would exist.
	std::string target = "a b; touch " + marker + " $(touch " + marker + "2) `touch " + marker + "3` 'q' \"r\" | x > " + marker + "4";
	EXPECT_TRUE(System::open(target.c_str()));
	EXPECT_EQ(openers.record("xdg-open"), "1\n" + target);
	for(const char* suffix : { "", "2", "3", "4" }) {
		struct stat st;
		EXPECT_NE(stat((marker + suffix).c_str(), &st), 0) << "the target ran as a command: " << suffix;
	}
}

TEST(SystemTest, OpenTriesTheOpenersInOrder) {
	{
		FakeOpeners openers;
		openers.add("xdg-open", 1);
		openers.add("kde-open", 0);
		openers.add("firefox", 0);
		EXPECT_TRUE(System::open("file.txt"));
		// open stops at the first opener that exits 0; the full order is xdg-open, gnome-open,
		// kde-open, firefox, chrome, opera.
		EXPECT_EQ(openers.record("calls"), "xdg-open\nkde-open\n");
	}
	{
		FakeOpeners openers;
		for(const char* name : { "opera", "chrome", "firefox", "kde-open", "gnome-open", "xdg-open" }) openers.add(name, 2);
		EXPECT_FALSE(System::open("file.txt"));
		EXPECT_EQ(openers.record("calls"), "xdg-open\ngnome-open\nkde-open\nfirefox\nchrome\nopera\n");
	}
	{
		FakeOpeners openers;
		EXPECT_FALSE(System::open("file.txt"));
	}
}

TEST(SystemTest, OpenCutsLongTargets) {
	FakeOpeners openers;
	openers.add("xdg-open", 0);
	std::string target(5000, 'a');
	// The 'b' at index 4078 is the last character kept, which places the cut at 4079 characters.
	target[4078] = 'b';
	EXPECT_TRUE(System::open(target.c_str()));
	EXPECT_EQ(openers.record("xdg-open"), "1\n" + target.substr(0, 4079));
}
