// How the noise program puts its files in place: each written in full beside where it goes and all put there
// together, so that a run whose save fails (a full disk, a device that refuses the bytes) leaves every existing file,
// link and mode as it was, with no partial or temporary file beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/GpuSupport.h"
#include "support/TestSupport.h"

namespace {

const std::string program = std::string(VELK_BINARY_DIR) + "/tools/noise/noise";

class NoiseSaveGpuTest : public VelkTest::GpuTest {
protected:
	// With a limit, every write past that many 512-byte blocks fails as on a full disk (EFBIG; SIGXFSZ ignored so
	// that the program sees the error instead of being killed); the limit holds for root too.
	VelkTest::CommandResult runNoise(const std::vector<std::string> &args, uint32_t blocks = 0) {
		std::vector<std::string> argv = { "/bin/sh", "-c", "trap '' XFSZ; [ \"$1\" = 0 ] || ulimit -f \"$1\"; shift; exec \"$@\"", "sh",
			std::to_string(blocks), program };
		argv.insert(argv.end(), args.begin(), args.end());
		return VelkTest::run(argv);
	}
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
};

// every entry of a folder: a link by where it points, a file by its bytes (a digest of long ones) and permission bits
std::map<std::string, std::string> entries(const std::string &folder) {
	std::map<std::string, std::string> ret;
	for(const auto &entry : std::filesystem::directory_iterator(folder)) {
		std::string path = entry.path().string();
		if(entry.is_symlink()) {
			ret[path] = "link to " + std::filesystem::read_symlink(path).string();
			continue;
		}
		std::string bytes = VelkTest::readFile(path);
		if(bytes.size() > 32) bytes = std::to_string(bytes.size()) + " bytes " + std::to_string(std::hash<std::string>()(bytes));
		ret[path] = bytes + ", mode " + std::to_string((int)std::filesystem::status(path).permissions());
	}
	return ret;
}

std::string chain(const std::string &folder, uint32_t links, const std::string &end) {
	std::string target = end;
	for(uint32_t i = 1; i <= links; i++) {
		std::string link = folder + "/chain-" + std::to_string(links) + "-" + std::to_string(i);
		std::filesystem::create_symlink(target, link);
		target = link;
	}
	return target;
}

} // namespace

TEST_F(NoiseSaveGpuTest, FailingSavesLeaveEveryFileAsItWas) {
	const std::string out = dir.file("noise.png"), forward = dir.file("forward.tiff"), histogram = dir.file("histogram.txt");
	const std::string link = dir.file("link.png"), target = dir.file("target.png"), full = dir.file("full.txt");
	ASSERT_TRUE(VelkTest::writeFile(out, "old noise"));
	ASSERT_TRUE(VelkTest::writeFile(forward, "old forward"));
	ASSERT_TRUE(VelkTest::writeFile(histogram, "old histogram"));
	ASSERT_TRUE(VelkTest::writeFile(target, "old target"));
	std::filesystem::create_symlink("target.png", link);
	std::filesystem::create_symlink("/dev/full", full);
	chmod(target.c_str(), 0640);

	// a 16 x 16 run of 16 bits: the image takes more than one block, less than 64; the histogram far more
	struct Case {
		uint32_t blocks;
		std::vector<std::string> args;
		std::string message;
	} cases[] = {
		{ 1, { "-o", out }, ": can't save output image\n" },
		{ 1, { "-o", link }, ": can't save output image\n" },
		{ 1, { "-o", dir.file("new.png") }, ": can't save output image\n" },
		{ 1, { "-f", forward }, ": can't save forward image\n" },
		{ 1, { "-h", histogram }, ": can't save histogram\n" },
		{ 1, { "-o", dir.file("new.png"), "-h", histogram }, ": can't save output image\n" },
		// the image is written in full, but is not put in place when the histogram fails after it
		{ 64, { "-o", out, "-f", forward, "-h", histogram }, ": can't save histogram\n" },
		{ 64, { "-o", link, "-h", dir.file("new.txt") }, ": can't save histogram\n" },
		{ 0, { "-o", out, "-f", forward, "-h", full }, ": can't save histogram\n" },
	};
	const std::map<std::string, std::string> before = entries(dir.path());
	for(const Case &c : cases) {
		std::vector<std::string> args = { "-size", "16", "-bits", "16", "-seed", "3" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		VelkTest::CommandResult result = runNoise(args, c.blocks);
		SCOPED_TRACE(c.args[1] + " " + std::to_string(c.blocks) + " blocks");
		EXPECT_EQ(result.status, 1);
		EXPECT_NE(result.err.find(program + c.message), std::string::npos) << result.err;
		EXPECT_EQ(entries(dir.path()), before);
	}

	// the same outputs without a limit: each replaced in full, a link kept with its target replaced, a replaced
	// file keeping its permission bits and a new one taking those the user's mask gives
	mode_t mask = umask(0);
	umask(mask);
	VelkTest::CommandResult result = runNoise({ "-size", "16", "-bits", "16", "-seed", "3", "-o", link, "-f", forward, "-h", dir.file("new.txt") });
	ASSERT_EQ(result.status, 0) << result.err;
	ASSERT_EQ(runNoise({ "-size", "16", "-bits", "16", "-seed", "3", "-o", dir.file("plain.png") }).status, 0);
	EXPECT_EQ(VelkTest::readFile(target), VelkTest::readFile(dir.file("plain.png")));
	EXPECT_TRUE(std::filesystem::is_symlink(link));
	EXPECT_EQ(std::filesystem::read_symlink(link), "target.png");
	EXPECT_EQ(VelkTest::readFile(forward).substr(0, 2), "II");
	EXPECT_EQ(VelkTest::readFile(dir.file("new.txt")).size(), 65536u * 2u);
	struct stat info;
	ASSERT_EQ(stat(target.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);
	ASSERT_EQ(stat(dir.file("new.txt").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
	std::vector<std::string> names;
	for(const auto &entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
	EXPECT_EQ(names.size(), 8u);
}

// A chain of links is written through as far as the system follows it when it opens the name: 40 links, not 41.
TEST_F(NoiseSaveGpuTest, LinkChainsAsTheSystemFollowsThem) {
	for(uint32_t links : { 39u, 40u, 41u }) {
		SCOPED_TRACE(links);
		const std::string end = dir.file("end-" + std::to_string(links) + ".txt");
		std::string name = chain(dir.path(), links, end);
		VelkTest::CommandResult result = runNoise({ "-size", "16", "-seed", "3", "-h", name });
		if(links <= 40) {
			EXPECT_EQ(result.status, 0) << result.err;
			EXPECT_EQ(VelkTest::readFile(end).size(), 256u * 2u);
			EXPECT_TRUE(std::filesystem::is_symlink(name));
		} else {
			EXPECT_EQ(result.status, 1);
			EXPECT_NE(result.err.find(program + ": can't save histogram\n"), std::string::npos) << result.err;
			EXPECT_FALSE(std::filesystem::exists(end));
		}
	}
}
