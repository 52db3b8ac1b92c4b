// The noise program run as a process, on the paths that end before the GPU: usage, refused options and sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/FileMarksPosix.h"
#include "support/OtherUserPosix.h"
#include "support/TestSupport.h"

namespace {

// the build's program, or a copy that a user without root may run (VELK_TEST_NOISE, set by test.sh for that user)
const std::string program = getenv("VELK_TEST_NOISE") ? getenv("VELK_TEST_NOISE") : std::string(VELK_BINARY_DIR) + "/tools/noise/noise";

VelkTest::CommandResult runNoise(std::vector<std::string> args) {
	args.insert(args.begin(), program);
	return VelkTest::run(args);
}

} // namespace

TEST(NoiseProgram, UsageText) {
	for(const std::vector<std::string> &args : { std::vector<std::string>(), std::vector<std::string> { "-h" }, std::vector<std::string> { "-h", "-bogus" } }) {
		VelkTest::CommandResult result = runNoise(args);
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, "");
		EXPECT_NE(result.out.find("Usage: " + program + " [options]\n"), std::string::npos) << result.out;
		for(const char *line : {
			"  -i <filename>     Input image\n", "  -o <filename>     Output image\n", "  -f <filename>     Forward image\n",
			"  -h <filename>     Histogram output\n", "  -bits <bits>      Image bits (8)\n", "  -size <size>      Image size (256)\n",
			"  -width <width>    Image width (256)\n", "  -seed <value>     Random seed (random)\n",
			"  -init <value>     Initial pixels (10%)\n", "  -sigma <value>    Gaussian sigma (2.0)\n",
			"  -epsilon <value>  Quadratic epsilon (0.01)\n", "  -device <index>   Computation device index\n" }) {
			EXPECT_NE(result.out.find(line), std::string::npos) << line;
		}
		// the banner carries the program's build date in the compiler's form, "Mmm dd yyyy"; the program and this
		// test may be built on different days, so the form is checked, not the day
		static const std::regex banner("Blue noise generator \\((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}\\)\n");
		EXPECT_TRUE(std::regex_search(result.out, banner)) << result.out;
	}
}

TEST(NoiseProgram, ErrorsBeforeTheRun) {
	struct Case {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ { "-o" }, ": invalid command line option \"-o\"\n" },
		{ { "-size", "64", "-o" }, ": invalid command line option \"-o\"\n" },
		{ { "-" }, ": invalid command line option \"-\"\n" },
		{ { "--h" }, ": invalid command line option \"--h\"\n" },
		{ { "-size", "64", "out.png" }, ": invalid command line option \"out.png\"\n" },
		{ { "-bogus", "1" }, ": invalid command line option \"-bogus\"\n" },
		{ { "-size", "300" }, ": invalid image size 300x300\n" },
		{ { "-size", "64", "-width", "48" }, ": invalid image size 48x64\n" },
		{ { "-i", "/nonexistent/input.png" }, ": can't load input image\n" },
	};
	for(const Case &c : cases) {
		VelkTest::CommandResult result = runNoise(c.args);
		EXPECT_EQ(result.status, 1) << c.message;
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Size:"), std::string::npos);
	}
}

// Every value that can be refused is refused before the device is made: nothing is written, no existing file
// changes, and the per-user folder of the shader cache is never made.
TEST(NoiseProgram, ValuesAreCheckedBeforeTheGeneration) {
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.png");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	struct Case {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ { "-size", "abc" }, ": invalid command line option \"abc\"\n" },
		{ { "-size", "64x" }, ": invalid command line option \"64x\"\n" },
		{ { "-seed", "x" }, ": invalid command line option \"x\"\n" },
		{ { "-sigma", "foo" }, ": invalid command line option \"foo\"\n" },
		{ { "-size", "0" }, ": invalid image size 0x0\n" },
		{ { "-size", "64", "-height", "0" }, ": invalid image size 64x0\n" },
		{ { "-bits", "12" }, ": invalid image bits 12\n" },
		{ { "-sigma", "-1" }, ": invalid sigma -1\n" },
		{ { "-sigma", "0" }, ": invalid sigma 0\n" },
		{ { "-sigma", "1e39" }, ": invalid sigma inf\n" },
		{ { "-epsilon", "-0.5" }, ": invalid epsilon -0.5\n" },
		{ { "-init", "150" }, ": invalid initial pixels 150%\n" },
		{ { "-f", dir.file("forward.png") }, ": can't save forward image\n" },
		{ { "-bits", "32", "-o", existing }, ": can't save output image\n" },
		{ { "-o", dir.file("noise.unknown") }, ": can't save output image\n" },
		{ { "-o", dir.file("noise.png"), "-f", existing }, ": can't save forward image\n" },
		{ { "-device", "4000000000" }, ": invalid device index 4000000000 (" },
		// the default device index is taken in decimal only
		{ { "-device", "0xFFFFFFFF" }, ": invalid command line option \"0xFFFFFFFF\"\n" },
		// the BMP writer takes 8-bit RGB and RGBA, never the one-channel map
		{ { "-o", dir.file("noise.bmp") }, ": can't save output image\n" },
		{ { "-bits", "16", "-o", dir.file("noise.bmp") }, ": can't save output image\n" },
		// formats whose header holds only so many texels a side refuse larger maps before the run, not at the save
		{ { "-width", "512", "-height", "2", "-o", dir.file("noise.ico") }, ": can't save output image\n" },
		{ { "-width", "65536", "-height", "2", "-o", dir.file("noise.tga") }, ": can't save output image\n" },
		{ { "-width", "4", "-height", "32768", "-bits", "32", "-o", dir.file("noise.psd") }, ": can't save output image\n" },
		{ { "-width", "32768", "-height", "2", "-o", dir.file("noise.png"), "-f", dir.file("forward.psd") }, ": can't save forward image\n" },
	};
	for(const Case &c : cases) {
		std::vector<std::string> args = { "-size", "256" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		VelkTest::CommandResult result = runNoise(args);
		EXPECT_EQ(result.status, 1) << c.message;
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Size:"), std::string::npos) << result.out;
		EXPECT_EQ(VelkTest::readFile(existing), "keep") << c.message;
		EXPECT_EQ(VelkTest::readFile(dir.file("noise.png")), "") << c.message;
		EXPECT_EQ(VelkTest::readFile(dir.file("forward.png")), "") << c.message;
		EXPECT_FALSE(std::filesystem::exists(home.path() + "/.velk")) << c.message;
	}
}

namespace {

// every entry below a folder with its bytes, so that a refused run can be shown to have created or changed nothing
std::map<std::string, std::string> snapshot(const std::string &folder) {
	std::map<std::string, std::string> ret;
	for(const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
		std::string path = entry.path().string();
		ret[path] = entry.is_directory() ? std::string("<folder>") : VelkTest::readFile(path);
	}
	return ret;
}

} // namespace

// Sizes the run can't make and outputs that can't be written are refused before the device is made: exit code 1,
// the message, and not one file created or changed; an output that exists keeps its bytes.
TEST(NoiseProgram, SizesAndOutputNamesAreCheckedBeforeTheRun) {
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.png"), plain = dir.file("plain.txt"), folder = dir.file("folder.tiff");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	ASSERT_TRUE(VelkTest::writeFile(plain, "a file, not a folder"));
	ASSERT_TRUE(std::filesystem::create_directory(folder));
	// a 2 x 2 input image gives a size as small (written by PIL)
	const std::string tiny = dir.file("tiny.png");
	VelkTest::runPython("import sys\nfrom PIL import Image\nImage.new('L', (2, 2), 200).save(sys.argv[1])\n", { tiny });
	ASSERT_TRUE(std::filesystem::exists(tiny));

	const std::string missing = dir.file("missing");
	struct Case {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		// the real transform halves the width: a width of 4 and a height of 2 are the least it takes
		{ { "-size", "1" }, ": invalid image size 1x1\n" },
		{ { "-size", "2" }, ": invalid image size 2x2\n" },
		{ { "-size", "64", "-width", "2" }, ": invalid image size 2x64\n" },
		{ { "-size", "64", "-w", "1" }, ": invalid image size 1x64\n" },
		{ { "-size", "64", "-height", "1" }, ": invalid image size 64x1\n" },
		{ { "-size", "4", "-height", "1" }, ": invalid image size 4x1\n" },
		{ { "-i", tiny, "-size", "64" }, ": invalid image size 2x2\n" },
		{ { "-size", "2", "-o", existing }, ": invalid image size 2x2\n" },
		// each output in a folder that doesn't exist, below a file, or naming a folder (of a name whose format fits)
		{ { "-o", missing + "/noise.png" }, ": can't save output image\n" },
		{ { "-o", plain + "/noise.png" }, ": can't save output image\n" },
		{ { "-o", folder }, ": can't save output image\n" },
		{ { "-f", missing + "/forward.tiff" }, ": can't save forward image\n" },
		{ { "-f", plain + "/forward.tiff" }, ": can't save forward image\n" },
		{ { "-f", folder }, ": can't save forward image\n" },
		{ { "-h", missing + "/histogram.txt" }, ": can't save histogram\n" },
		{ { "-h", plain + "/histogram.txt" }, ": can't save histogram\n" },
		{ { "-h", folder }, ": can't save histogram\n" },
		// the writable names before a refused one are left alone too
		{ { "-o", existing, "-f", dir.file("forward.tiff"), "-h", missing + "/histogram.txt" }, ": can't save histogram\n" },
		{ { "-o", dir.file("new.png"), "-f", plain + "/forward.tiff", "-h", existing }, ": can't save forward image\n" },
	};
	const std::map<std::string, std::string> before = snapshot(dir.path());
	for(const Case &c : cases) {
		std::vector<std::string> args = { "-size", "64", "-seed", "1" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		VelkTest::CommandResult result = runNoise(args);
		EXPECT_EQ(result.status, 1) << c.message;
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Size:"), std::string::npos) << result.out;
		EXPECT_EQ(snapshot(dir.path()), before) << c.message;
		EXPECT_FALSE(std::filesystem::exists(home.path() + "/.velk")) << c.message;
	}
}

// A folder without write permission refuses a new output, and a file without it refuses to be replaced; so does a
// file that may be written in such a folder, since each output is written beside the file it replaces. The superuser
// writes anywhere, so that case is skipped for root: the check asks the system what the save would do.
TEST(NoiseProgram, OutputsWithoutWritePermissionAreRefused) {
	if(geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders and files";
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
	const std::string locked = dir.file("locked"), readonly = dir.file("readonly.png"), sealed = dir.file("sealed");
	ASSERT_TRUE(std::filesystem::create_directory(locked));
	ASSERT_TRUE(std::filesystem::create_directory(sealed));
	ASSERT_TRUE(VelkTest::writeFile(readonly, "keep"));
	ASSERT_TRUE(VelkTest::writeFile(sealed + "/open.png", "keep"));
	std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
	std::filesystem::permissions(sealed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
	std::filesystem::permissions(readonly, std::filesystem::perms::owner_read);
	struct Case {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ { "-o", locked + "/noise.png" }, ": can't save output image\n" },
		{ { "-o", readonly }, ": can't save output image\n" },
		{ { "-f", locked + "/forward.tiff" }, ": can't save forward image\n" },
		{ { "-h", locked + "/histogram.txt" }, ": can't save histogram\n" },
		{ { "-h", readonly }, ": can't save histogram\n" },
		{ { "-o", sealed + "/open.png" }, ": can't save output image\n" },
		{ { "-h", sealed + "/open.png" }, ": can't save histogram\n" },
	};
	for(const Case &c : cases) {
		std::vector<std::string> args = { "-size", "64" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		VelkTest::CommandResult result = runNoise(args);
		EXPECT_EQ(result.status, 1) << c.message;
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_TRUE(std::filesystem::is_empty(locked)) << c.message;
		EXPECT_EQ(VelkTest::readFile(readonly), "keep") << c.message;
		EXPECT_EQ(VelkTest::readFile(sealed + "/open.png"), "keep") << c.message;
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sealed), std::filesystem::directory_iterator()), 1) << c.message;
	}
	std::filesystem::permissions(sealed, std::filesystem::perms::owner_all);
	std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
	std::filesystem::permissions(readonly, std::filesystem::perms::owner_all);
}

// Outputs the system won't put in place are refused before the device is made, so that nothing is written and no
// output is put in place before another fails: another user's file in a folder with the sticky bit, for a user who
// owns neither, and any name in a folder marked append-only, where the new file couldn't even be removed. Setting
// these up needs root; the sticky folder's cases run as another user, on a copy of the program that user may run.
TEST(NoiseProgram, OutputsTheSystemWontReplaceAreRefused) {
	if(geteuid() != 0) GTEST_SKIP() << "only root gives files to other users and marks folders append-only";
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
	const std::string sticky = dir.file("sticky"), appending = dir.file("appending"), copy = dir.file("noise");
	ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
	ASSERT_TRUE(std::filesystem::copy_file(program, copy));
	ASSERT_TRUE(std::filesystem::create_directory(sticky));
	ASSERT_TRUE(std::filesystem::create_directory(appending));
	ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
	ASSERT_TRUE(VelkTest::writeFile(sticky + "/theirs.txt", "keep"));
	ASSERT_EQ(chown((sticky + "/theirs.txt").c_str(), 1234, 1234), 0);
	ASSERT_EQ(chmod((sticky + "/theirs.txt").c_str(), 0666), 0);
	ASSERT_TRUE(VelkTest::writeFile(appending + "/old.tiff", "keep"));
	VelkTest::FileMarks marks;
	if(!marks.set(appending, "+a")) GTEST_SKIP() << "the temporary folder's file system keeps no append-only mark";

	struct Case {
		bool other_user;
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ true, { "-h", sticky + "/theirs.txt" }, ": can't save histogram\n" },
		{ true, { "-o", sticky + "/new.png", "-h", sticky + "/theirs.txt" }, ": can't save histogram\n" },
		{ false, { "-o", appending + "/new.png" }, ": can't save output image\n" },
		{ false, { "-o", dir.file("new.png"), "-f", appending + "/old.tiff" }, ": can't save forward image\n" },
	};
	const std::map<std::string, std::string> before = snapshot(dir.path());
	for(const Case &c : cases) {
		std::vector<std::string> args = { copy, "-size", "16", "-seed", "1" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		auto run_copy = [&]() {
			VelkTest::CommandResult result = VelkTest::run(args);
			return std::to_string(result.status) + "\n" + result.out + result.err;
		};
		std::string text = c.other_user ? VelkTest::asUser(VelkTest::OtherUser, run_copy) : run_copy();
		SCOPED_TRACE(c.message);
		EXPECT_EQ(text.substr(0, 2), "1\n") << text;
		EXPECT_NE(text.find(copy + c.message), std::string::npos) << text;
		EXPECT_EQ(text.find("Size:"), std::string::npos) << text;
		EXPECT_EQ(snapshot(dir.path()), before);
	}
}

// Names given as empty text, two outputs that reach one file (or would where case is ignored) and an output over the
// input are refused before the device is made, as are links the save couldn't write through and a format that can't
// hold the result: exit code 1, the message, and nothing created or changed.
TEST(NoiseProgram, NamesThatReachNoFileOrOneFileTwiceAreRefused) {
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.png"), input = dir.file("input.png"), hard = dir.file("hard.png");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	VelkTest::runPython("import sys\nfrom PIL import Image\nImage.new('L', (64, 64), 200).save(sys.argv[1])\n", { input });
	ASSERT_TRUE(std::filesystem::exists(input));
	std::filesystem::create_hard_link(input, hard);
	std::filesystem::create_directory(dir.file("folder"));
	std::filesystem::create_symlink(existing, dir.file("to-existing.png"));
	std::filesystem::create_symlink("new.png", dir.file("to-new.png"));
	std::filesystem::create_symlink("missing/new.png", dir.file("to-missing.png"));

	const std::string same = dir.file("same.png"), tiff = dir.file("same.tiff");
	struct Case {
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ { "-o", "" }, ": can't save output image\n" },
		{ { "-f", "" }, ": can't save forward image\n" },
		{ { "-h", "" }, ": can't save histogram\n" },
		{ { "-i", "" }, ": can't load input image\n" },
		{ { "-o", same, "-h", same }, ": can't save output image and histogram to one file\n" },
		{ { "-bits", "32", "-o", tiff, "-f", dir.file("folder/../same.tiff") }, ": can't save output image and forward image to one file\n" },
		{ { "-f", tiff, "-h", dir.path() + "/./same.tiff" }, ": can't save forward image and histogram to one file\n" },
		{ { "-o", dir.file("to-existing.png"), "-h", existing }, ": can't save output image and histogram to one file\n" },
		{ { "-o", dir.file("to-new.png"), "-h", dir.file("new.png") }, ": can't save output image and histogram to one file\n" },
		{ { "-i", input, "-o", input }, ": can't save output image over the input image\n" },
		{ { "-i", input, "-h", hard }, ": can't save histogram over the input image\n" },
		// names in one folder that differ only in case are one file where case is ignored (FAT, exFAT)
		{ { "-bits", "32", "-o", dir.file("m.tiff"), "-f", dir.file("M.TIFF") }, ": can't save output image and forward image to one file\n" },
		{ { "-f", dir.file("folder/../Map.tiff"), "-h", dir.file("map.TIFF") }, ": can't save forward image and histogram to one file\n" },
		{ { "-o", dir.file("to-new.png"), "-h", dir.file("NEW.png") }, ": can't save output image and histogram to one file\n" },
		{ { "-o", dir.file("Existing.png"), "-h", dir.file("to-existing.png") }, ": can't save output image and histogram to one file\n" },
		{ { "-i", input, "-o", dir.file("INPUT.png") }, ": can't save output image over the input image\n" },
		// a link into a missing folder can't be written through
		{ { "-o", dir.file("to-missing.png") }, ": can't save output image\n" },
		// a Radiance picture holds three channels, never the one of a float result
		{ { "-bits", "32", "-o", dir.file("noise.hdr") }, ": can't save output image\n" },
		{ { "-f", dir.file("forward.hdr") }, ": can't save forward image\n" },
	};
	const std::map<std::string, std::string> before = snapshot(dir.path());
	for(const Case &c : cases) {
		std::vector<std::string> args = { "-size", "64", "-seed", "1" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		VelkTest::CommandResult result = runNoise(args);
		EXPECT_EQ(result.status, 1) << c.message;
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_EQ(result.out.find("Size:"), std::string::npos) << result.out;
		EXPECT_EQ(snapshot(dir.path()), before) << c.message;
		EXPECT_FALSE(std::filesystem::exists(home.path() + "/.velk")) << c.message;
	}
}

// run.sh builds in the tree but runs the program in the caller's folder, so that relative names given to it are the
// caller's; the build's own lines stay off the program's standard output, and a program that is not there after the
// build fails the script. Set-up and build are stood in for: the tree holds the script with stubs beside it.
TEST(NoiseProgram, RunScriptRunsInTheCallersFolder) {
	VelkTest::TempDir dir;
	const std::string tree = dir.file("tree"), stubs = dir.file("stubs"), caller = dir.file("caller folder");
	for(const std::string &folder : { tree + "/tools", tree + "/build-release/tools/noise", stubs, caller }) {
		std::filesystem::create_directories(folder);
	}
	std::filesystem::copy_file(std::string(VELK_TEST_SOURCE_DIR) + "/../run.sh", tree + "/run.sh");
	ASSERT_TRUE(VelkTest::writeFile(tree + "/tools/deps.sh", "velk_install() { :; }\nVELK_BUILD_PACKAGES=()\n"));
	const std::string program_stub = tree + "/build-release/tools/noise/noise";
	for(const std::string &stub : { stubs + "/cmake", stubs + "/ninja", program_stub }) {
		bool is_program = (stub == program_stub);
		ASSERT_TRUE(VelkTest::writeFile(stub, is_program ? "#!/bin/sh\npwd\nprintf '%s\\n' \"$@\"\n" : "#!/bin/sh\necho built\n"));
		std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
	}
	const std::vector<std::string> command = { "bash", "-c", "cd \"$1\" && PATH=\"$2:$PATH\" exec bash \"$3\" -o \"a b.png\" -size 16",
		"run", caller, stubs, tree + "/run.sh" };

	VelkTest::CommandResult result = VelkTest::run(command);
	EXPECT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(result.out, std::filesystem::canonical(caller).string() + "\n-o\na b.png\n-size\n16\n");

	std::filesystem::remove(program_stub);
	result = VelkTest::run(command);
	EXPECT_NE(result.status, 0);
	EXPECT_EQ(result.out, "");
	EXPECT_NE(result.err.find("not built"), std::string::npos) << result.err;
}
