// Path operations: extensions, base and directory names, normalised and relative paths.
#include "core/String.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace Velk;

namespace {

std::string str(const String &s) { return std::string(s.get(), s.size()); }

// python's lexical normalisation of each input line, one output line each; leading "//" counts as "/"
std::vector<std::string> normalised(const std::vector<std::string> &paths) {
	// All paths go into one stdin so python runs once; output lines are matched back to inputs by
	// position.
	std::string input;
	for(const std::string &path : paths) input += path + "\n";
	VelkTest::CommandResult r = VelkTest::runPython(
		"import sys, posixpath\n"
		"for line in sys.stdin.read().split('\\n')[:-1]:\n"
		"    if line.startswith('/'): line = '/' + line.lstrip('/')\n"
		"    print(posixpath.normpath(line))\n", {}, input);
	EXPECT_EQ(r.status, 0) << r.err;
	std::vector<std::string> ret;
	size_t begin = 0;
	for(size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1) ret.push_back(r.out.substr(begin, end - begin));
	EXPECT_EQ(ret.size(), paths.size());
	// Resizing keeps later indexing in bounds even when python fails; the expectations above
	// already record that failure.
	ret.resize(paths.size());
	return ret;
}

std::string randomPath(std::mt19937 &rng, const char *alphabet, uint32_t max_size) {
	std::string ret;
	// n ranges from 0 to max_size, so empty paths are generated as well.
	for(uint32_t n = rng() % (max_size + 1); n > 0; n--) ret += alphabet[rng() % strlen(alphabet)];
	return ret;
}

} // namespace

TEST(StringPathTest, Names) {
	// Each row holds the path and the expected extension, basename and dirname. The dirname keeps
	// its trailing separator, and the extension comes only from the basename, so "a.b/c" has none.
	// Once a slash appears, backslashes after it are not separators ("x/y\\z" has basename
	// "y\\z").
	struct Case { const char *path, *extension, *basename, *dirname; } cases[] = {
		{ "a.png", "png", "a.png", "" },
		{ "a.b/c", "", "c", "a.b/" },
		{ "a", "", "a", "" },
		{ ".png", "png", ".png", "" },
		{ "a.", "", "a.", "" },
		{ "dir/file.tar.gz", "gz", "file.tar.gz", "dir/" },
		{ "a.b\\c", "", "c", "a.b\\" },
		{ "a/b", "", "b", "a/" },
		{ "a\\b", "", "b", "a\\" },
		{ "/a", "", "a", "/" },
		{ "a/", "", "", "a/" },
		{ "abc", "", "abc", "" },
		// a slash wins over a later backslash
		{ "x\\y/z.q", "q", "z.q", "x\\y/" },
		{ "x/y\\z", "", "y\\z", "x/" },
		{ "", "", "", "" },
	};
	for(const Case &c : cases) {
		String s(c.path);
		EXPECT_EQ(str(s.extension()), c.extension) << c.path;
		EXPECT_EQ(str(s.basename()), c.basename) << c.path;
		EXPECT_EQ(str(s.dirname()), c.dirname) << c.path;
	}
}

TEST(StringPathTest, ChangeExtension) {
	struct Case { const char *path, *extension, *expected; } cases[] = {
		{ "a.png", "jpg", "a.jpg" },
		{ "a", "jpg", "a.jpg" },
		{ "a.png", nullptr, "a" },
		{ "a", nullptr, "a" },
		{ "a.b/c", "jpg", "a.b/c.jpg" },
		{ "a.b/c", nullptr, "a.b/c" },
		{ "a.", "x", "a.x" },
		{ "d/a.tar.gz", nullptr, "d/a.tar" },
		{ "a.png", "", "a." },
	};
	for(const Case &c : cases) EXPECT_EQ(str(String(c.path).extension(c.extension)), c.expected) << c.path;
	String long_name(100u, 'n');
	// 100 characters plus ".ext" makes 104, a result well past the short names in the table.
	EXPECT_EQ(long_name.extension("ext").size(), 104u);
}

TEST(StringPathTest, Pathname) {
	// In a relative path the first name is never cancelled ("a/../b" stays), but a later one is
	// ("a/b/../c" gives "a/c"). So "a/b/../../../c" removes only b.
	struct Case { const char *path, *expected; } cases[] = {
		{ "a//b", "a/b" },
		{ "a/./b", "a/b" },
		{ "a/b/../c", "a/c" },
		{ "/a/../b", "/b" },
		{ "a/../b", "a/../b" },
		{ "./a", "./a" },
		{ "../a", "../a" },
		{ "../../a", "../../a" },
		{ "a/..", "a/.." },
		{ "a/b/..x/c", "a/b/..x/c" },
		{ "a\\b", "a\\b" },
		{ "", "" },
		// the root has no parent
		{ "/../a", "/a" },
		{ "/a/../../b", "/b" },
		// dots inside a name are part of it
		{ "a./b", "a./b" },
		{ "a../b", "a../b" },
		{ ".../x", ".../x" },
		// a parent step never cancels another parent step
		{ "a/../../b", "a/../../b" },
		{ "a/b/../../../c", "a/../../c" },
	};
	for(const Case &c : cases) EXPECT_EQ(str(String(c.path).pathname()), c.expected) << c.path;
}

// The normalised path names the same place as the original, by python's lexical normalisation.
TEST(StringPathTest, PathnameKeepsTheMeaning) {
	std::mt19937 rng(11);
	std::vector<std::string> inputs, outputs;
	for(int i = 0; i < 4000; i++) {
		// The random paths draw from 'a', '.' and '/', up to 12 characters long.
		std::string path = randomPath(rng, "a./", 12);
		inputs.push_back(path);
		outputs.push_back(str(String(path.c_str()).pathname()));
	}
	// Both sides go through python's normalisation, so equal lines mean the input and the output
	// name the same place lexically.
	std::vector<std::string> expected = normalised(inputs), actual = normalised(outputs);
	for(size_t i = 0; i < inputs.size(); i++) {
		ASSERT_EQ(actual[i], expected[i]) << "\"" << inputs[i] << "\" -> \"" << outputs[i] << "\"";
		// normalising is idempotent
		ASSERT_EQ(str(String(outputs[i].c_str()).pathname()), outputs[i]) << inputs[i];
	}
}

TEST(StringPathTest, Relname) {
	// A directory without a trailing slash counts as a file in its parent: "a/b" against "a/b/x"
	// climbs out to give "../b/x". With no common leading part ("x" and "y", "/a" and "/b"), the
	// path is returned unchanged.
	struct Case { const char *directory, *path, *expected; } cases[] = {
		{ "a/b/", "a/b/x", "./x" },
		{ "a/b", "a/b/x", "../b/x" },
		{ "a/b/c", "a/d", "../../d" },
		{ "x", "y", "y" },
		{ "a/b", "a/b", "./" },
		{ "", "", "" },
		{ "/a/b", "/a/bc/x", "../bc/x" },
		{ "/a", "/b", "/b" },
		{ "a/b/", "a/c", "../c" },
	};
	for(const Case &c : cases) EXPECT_EQ(str(String::relname(c.directory, c.path)), c.expected) << c.directory << " " << c.path;
}

// A relative result, read from the directory, names the path; otherwise the path comes back unchanged.
TEST(StringPathTest, RelnameLeadsToThePath) {
	std::mt19937 rng(5);
	std::vector<std::string> joined, paths;
	const char *components[] = { "a", "b", "ab" };
	// Each path joins count names taken from "a", "b" and "ab", with a leading '/' when absolute.
	// "ab" shares a prefix with "a", which tests that matching respects name boundaries.
	auto make = [&](uint32_t count, bool absolute) {
		std::string ret = absolute ? "/" : "";
		for(uint32_t i = 0; i < count; i++) ret += std::string(i ? "/" : "") + components[rng() % 3];
		return ret;
	};
	for(int i = 0; i < 3000; i++) {
		bool absolute = rng() % 2;
		std::string directory = make(1 + rng() % 4, absolute), path = make(1 + rng() % 4, absolute);
		if(rng() % 3 == 0) directory += "/";
		// paths inside the directory
		if(rng() % 3 == 0) path = directory + (directory.back() == '/' ? "" : "/") + make(1 + rng() % 2, false);
		std::string result = str(String::relname(directory.c_str(), path.c_str()));
		if(result.rfind("./", 0) == 0 || result.rfind("../", 0) == 0) {
			// Joining with '/' is harmless even after a trailing slash, since the normalisation
			// below merges repeated slashes.
			joined.push_back(directory + "/" + result);
			paths.push_back(path);
		} else {
			ASSERT_EQ(result, path) << directory;
		}
	}
	// Guards against the relative branch being rarely taken: more than 1000 results must be
	// relative.
	ASSERT_GT(joined.size(), 1000u);
	std::vector<std::string> actual = normalised(joined), expected = normalised(paths);
	for(size_t i = 0; i < joined.size(); i++) ASSERT_EQ(actual[i], expected[i]) << joined[i];
}
