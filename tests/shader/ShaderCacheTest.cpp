// The front end's process-wide settings: the shader cache, global macros, global include texts and text preprocessing.
#include <gtest/gtest.h>

#include <string>

#include "ShaderTestBackend.h"
#include "core/Blob.h"
#include "core/Directory.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;

namespace {

// Copies the whole stored content, whatever the cursor position, and keeps zero bytes, so binary
// data compares exactly.
std::string blob_text(Blob &blob) {
	return std::string(reinterpret_cast<const char*>(blob.getData()), blob.getSize());
}

// Goes through Shader's static entry point, which starts from the global macros and include texts,
// and returns only the text.
std::string preprocess(const char *source, const char *macros = "") {
	return Shader::preprocessor(source, String(macros)).get();
}

// A temporary home directory holds the cache file, so the test never touches the user's real one.
TEST(ShaderCache, RoundTripThroughTheFileInHome) {
	VelkTest::TempHome home;
	std::string folder = home.path() + "/.velk";
	ASSERT_TRUE(Directory::createDirectory(folder.c_str()));
	std::string path = folder + "/noise.cache";

	// Before setCache no cache is open: loads fail and leave the target blob as it was.
	EXPECT_FALSE(Shader::hasCache());
	{
		Blob out;
		out.write("untouched", 9);
		EXPECT_FALSE(Shader::loadCache(String("key"), out));
		EXPECT_EQ(blob_text(out), "untouched");
	}

	ASSERT_TRUE(Shader::setCache(path.c_str()));
	EXPECT_TRUE(Shader::hasCache());
	std::string data_a(3000, 'a'), data_b = "pipeline cache data of another kernel";
	// Bytes i * 7 wrap through every value, zero included, so the stored data is binary rather
	// than text.
	for(size_t i = 0; i < data_a.size(); i++) data_a[i] = (char)(i * 7);
	{
		Blob a, b;
		a.write(data_a.data(), data_a.size());
		// a is rewound while b is left at its end, so both cursor positions are stored and
		// compared.
		a.seek(0);
		b.write(data_b.data(), data_b.size());
		// the cursor left at the end: the whole stream is stored all the same
		EXPECT_TRUE(Shader::saveCache(String("0123456789abcdef0123456789abcdef01234567"), a));
		EXPECT_TRUE(Shader::saveCache(String("second"), b));

		Blob out, missing;
		missing.write("untouched", 9);
		EXPECT_TRUE(Shader::loadCache(String("0123456789abcdef0123456789abcdef01234567"), out));
		EXPECT_EQ(blob_text(out), data_a);
		// An unknown key fails without writing anything into the blob.
		EXPECT_FALSE(Shader::loadCache(String("never saved"), missing));
		EXPECT_EQ(blob_text(missing), "untouched");
	}

	// After clearCache a stored key can no longer be loaded, and the target stays empty.
	Shader::clearCache();
	EXPECT_FALSE(Shader::hasCache());
	{
		Blob out;
		EXPECT_FALSE(Shader::loadCache(String("second"), out));
		EXPECT_EQ(out.getSize(), 0u);
	}

	// the blocks outlive the process's handle on the file
	struct stat info;
	ASSERT_EQ(stat(path.c_str(), &info), 0);
	// The file must be larger than the 3000-byte block alone, since it also holds the second
	// block.
	EXPECT_GT(info.st_size, (off_t)data_a.size());
	// Reopening the same path finds both blocks, so the saved data does not depend on the handle
	// that wrote it.
	ASSERT_TRUE(Shader::setCache(path.c_str()));
	{
		Blob a, b;
		EXPECT_TRUE(Shader::loadCache(String("0123456789abcdef0123456789abcdef01234567"), a));
		EXPECT_TRUE(Shader::loadCache(String("second"), b));
		EXPECT_EQ(blob_text(a), data_a);
		EXPECT_EQ(blob_text(b), data_b);
	}
	Shader::clearCache();
	EXPECT_FALSE(Shader::hasCache());
}

// Each form stores its value as text and counts the parameters: an unsigned becomes "7u", "F(x)"
// gives name F with one parameter, and a list separates entries with ";" and values with "=".
TEST(ShaderGlobals, MacrosFromEveryForm) {
	struct Case {
		const char *label;
		// A captureless lambda converts to this function pointer, so each row holds its own
		// setter.
		bool (*set)();
		const char *name;
		const char *value;
		unsigned args;
	};
	const Case cases[] = {
		{ "unsigned", [] { return Shader::setMacro("N", 7u); }, "N", "7u", 0 },
		{ "int", [] { return Shader::setMacro("N", -3); }, "N", "-3", 0 },
		{ "text", [] { return Shader::setMacro("N", "x y"); }, "N", "x y", 0 },
		{ "function", [] { return Shader::setMacro("F(x)", "x * 2"); }, "F", "x * 2", 1 },
		{ "list", [] { return Shader::setMacros("A; N=4; F(a, b)=a+b"); }, "F", "a+b", 2 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.label);
		// Clearing first makes each row check only what its own setter added.
		Shader::clearMacros();
		ASSERT_TRUE(c.set());
		ASSERT_TRUE(Shader::isMacro(c.name));
		EXPECT_STREQ(Shader::global.get_macro(c.name).value.get(), c.value);
		EXPECT_EQ(Shader::global.get_macro(c.name).args.size(), c.args);
	}

	// every shader operation starts from them
	Shader::clearMacros();
	ASSERT_TRUE(Shader::setMacro("N", 7u));
	ASSERT_TRUE(Shader::setMacro("F(x)", "(x * 2)"));
	// Global macros apply to the static preprocessor, both object-like and function-like.
	EXPECT_NE(preprocess("int v = N + F(3);\n").find("int v = 7u + (3 * 2);"), std::string::npos);

	// malformed names and lists fail with the state's messages and change nothing
	{
		LogCapture log;
		EXPECT_FALSE(Shader::setMacro("A B", 1));
		// Blanks around "=" are refused as an invalid delimiter in the list form.
		EXPECT_FALSE(Shader::setMacros("F(a) = 1"));
		EXPECT_EQ(log.text, "Shader::State::set_macro(): invalid name\nA B\nShader::State::set_macros(): invalid delimiter\nF(a) = 1\n");
		EXPECT_FALSE(Shader::isMacro("A"));
	}

	// removeMacro is true only when the name existed, so a second removal returns false.
	EXPECT_TRUE(Shader::removeMacro("N"));
	EXPECT_FALSE(Shader::removeMacro("N"));
	EXPECT_FALSE(Shader::isMacro("N"));
	EXPECT_TRUE(Shader::isMacro("F"));
	Shader::clearMacros();
	EXPECT_FALSE(Shader::isMacro("F"));
	EXPECT_EQ(Shader::global.macros.size(), 0u);
}

TEST(ShaderGlobals, IncludeTextsComeBeforeFiles) {
	VelkTest::TempDir dir;
	std::string path = dir.file("common.h");
	ASSERT_TRUE(VelkTest::writeFile(path, "from_file\n"));
	std::string source = "#import \"" + path + "\"\nafter\n";

	// Without a registered text, the #import reads the file on disk.
	EXPECT_FALSE(Shader::isInclude(path.c_str()));
	EXPECT_NE(preprocess(source.c_str()).find("from_file"), std::string::npos);

	// A registered text under the same path replaces the file's content.
	EXPECT_TRUE(Shader::setInclude(path.c_str(), String("from_memory\n")));
	EXPECT_TRUE(Shader::isInclude(path.c_str()));
	std::string text = preprocess(source.c_str());
	EXPECT_NE(text.find("from_memory"), std::string::npos) << text;
	EXPECT_EQ(text.find("from_file"), std::string::npos) << text;

	// the caller's own texts come first
	const char *includes[] = { path.c_str(), "from_caller\n" };
	// The caller's array holds a name followed by its text, and it comes before the global texts.
	text = Shader::preprocessor(source.c_str(), String(), includes, 2).get();
	EXPECT_NE(text.find("from_caller"), std::string::npos) << text;

	// a replaced text, then none: the file system again
	EXPECT_TRUE(Shader::setInclude(path.c_str(), String("replaced\n")));
	EXPECT_NE(preprocess(source.c_str()).find("replaced"), std::string::npos);
	// Once the text is removed the file is read again, and a second removal returns false.
	EXPECT_TRUE(Shader::removeInclude(path.c_str()));
	EXPECT_FALSE(Shader::removeInclude(path.c_str()));
	EXPECT_NE(preprocess(source.c_str()).find("from_file"), std::string::npos);

	EXPECT_TRUE(Shader::setInclude("a.h", String("a")));
	EXPECT_TRUE(Shader::setInclude("b.h", String("b")));
	Shader::clearIncludes();
	EXPECT_FALSE(Shader::isInclude("a.h"));
	EXPECT_FALSE(Shader::isInclude("b.h"));
}

TEST(ShaderGlobals, PreprocessorText) {
	Shader::clearMacros();
	// the macro list, given as text or as a format; no platform macro, no VELK_GLSL, no name
	EXPECT_NE(preprocess("A B\n", "A=5;B=x").find("5 x"), std::string::npos);
	// The macro list may be a printf-style format, so this yields "A=6;B=y".
	std::string text = Shader::preprocessor("A B\n", "A=%d;B=%s", 6, "y").get();
	EXPECT_NE(text.find("6 y"), std::string::npos) << text;
	// None of these names is predefined, so the else branch is taken and "defined" never appears.
	text = preprocess("#if defined(_LINUX) || defined(VELK_GLSL) || defined(__FILE__)\ndefined\n#else\nplain\n#endif\n");
	EXPECT_NE(text.find("plain"), std::string::npos) << text;
	EXPECT_EQ(text.find("defined"), std::string::npos) << text;

	// a failing source gives an empty text after its message
	VelkTest::TempDir dir;
	std::string source = "before\n#include \"" + dir.file("missing.h") + "\"\nafter\n";
	LogCapture log;
	// A missing include gives an empty text rather than the part produced before the failure, and
	// its message is logged.
	EXPECT_EQ(preprocess(source.c_str()), "");
	EXPECT_FALSE(log.text.empty());
}

} // namespace
