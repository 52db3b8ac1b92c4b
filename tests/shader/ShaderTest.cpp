// The shader object: type names, parameters, the entry points and the state each one prepares.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ShaderTestBackend.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;
using ShaderTest::RecordShader;

namespace {

TEST(Shader, TypeNamesAndFreshState) {
	RecordShader shader(3);
	EXPECT_EQ(shader.getType(), Shader::Unknown);
	EXPECT_STREQ(shader.getTypeName(), "Unknown");
	EXPECT_EQ(shader.getAdapterIndex(), 3u);
	EXPECT_EQ(shader.getPlatform(), PlatformBase::Vulkan);
	EXPECT_TRUE(shader.getName().empty());
	EXPECT_TRUE(shader.getMacros().empty());
	const char *names[] = { "Unknown", "Vertex", "Control", "Evaluate", "Geometry", "Fragment", "Compute", "Task",
		"Mesh", "RayGen", "RayMiss", "Closest", "AnyHit", "Intersection", "Callable" };
	for(uint32_t i = 0; i < Shader::NumTypes; i++) EXPECT_STREQ(Shader::getTypeName((Shader::Type)i), names[i]);
	EXPECT_EQ((uint32_t)Shader::MaskFragment, 0x20u);
	EXPECT_EQ((uint32_t)Shader::MaskMesh, 0x100u);
}

TEST(Shader, ParametersKeepTheirLowBitsAndCopy) {
	RecordShader a, b;
	a.setSamplerOffset(70000);
	a.setTextureOffset(-2);
	a.setSurfaceOffset(3);
	a.setUniformOffset(0x12345);
	a.setStorageOffset(5);
	a.setTexelOffset(6);
	a.setPatchSize(300);
	a.setInputSize(7);
	a.setOutputSize(0x1ff);
	EXPECT_EQ(a.getSamplerOffset(), 4464);
	EXPECT_EQ(a.getTextureOffset(), -2);
	EXPECT_EQ(a.getUniformOffset(), 0x2345);
	EXPECT_EQ(a.getPatchSize(), 44u);
	EXPECT_EQ(a.getOutputSize(), 0xffu);
	EXPECT_FALSE(a.set_parameters((Shader*)nullptr));
	ASSERT_TRUE(a.set_parameters(&b));
	EXPECT_EQ(b.getSamplerOffset(), 4464);
	EXPECT_EQ(b.getTextureOffset(), -2);
	EXPECT_EQ(b.getSurfaceOffset(), 3);
	EXPECT_EQ(b.getUniformOffset(), 0x2345);
	EXPECT_EQ(b.getStorageOffset(), 5);
	EXPECT_EQ(b.getTexelOffset(), 6);
	EXPECT_EQ(b.getPatchSize(), 44u);
	EXPECT_EQ(b.getInputSize(), 7u);
	EXPECT_EQ(b.getOutputSize(), 0xffu);
}

// Which macros reach the backend, and whether the text was compiled from source, for each text entry point.
TEST(Shader, EntryPointsPrepareTheState) {
	VelkTest::TempDir dir;
	std::string path = dir.file("shader.txt");
	ASSERT_TRUE(VelkTest::writeFile(path, "X\n"));
	const char *includes[] = { "inc.h", "y" };
	Shader::setMacro("G", "g");

	struct Case {
		const char *label;
		bool (*call)(RecordShader &, const char *path);
		const char *macros;	// the state's macro text as the backend saw it
		bool named;			// whether the state is named after the file
	};
	const Case cases[] = {
		{ "create", [](RecordShader &s, const char *) { return s.create(Shader::Vertex, "X\n", String("A=1;B"), nullptr, 0); },
			"A=1; B; G=g; VELK_VK=1; _LINUX=1", false },
		{ "create format", [](RecordShader &s, const char *) { return s.create(Shader::Vertex, "X\n", "A=%d", 7); },
			"A=7; G=g; VELK_VK=1; _LINUX=1", false },
		{ "load", [](RecordShader &s, const char *p) { return s.load(Shader::Vertex, p, String("A=1")); },
			"A=1; G=g; VELK_VK=1; _LINUX=1; __FILE__=", true },
		{ "load format", [](RecordShader &s, const char *p) { return s.load(Shader::Vertex, p, "A=%u", 2u); },
			"A=2; G=g; VELK_VK=1; _LINUX=1; __FILE__=", true },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.label);
		RecordShader shader;
		ASSERT_TRUE(c.call(shader, path.c_str()));
		EXPECT_EQ(shader.calls, 1);
		EXPECT_EQ(shader.getType(), Shader::Vertex);
		EXPECT_EQ(shader.text, "X\n");
		std::string expected = c.macros;
		if(c.named) expected += path;
		EXPECT_EQ(shader.seen_macros, expected);
		EXPECT_EQ(shader.seen_name, c.named ? path : std::string("memory"));
	}

	// the caller's include texts reach the preprocessor; a failing backend compile fails the entry point
	RecordShader shader;
	EXPECT_TRUE(shader.create(Shader::Fragment, "#include \"inc.h\"\nX\n", String(), includes, 2));
	EXPECT_EQ(shader.text, "y\nX\n");
	// a malformed macro list is reported and the road goes on with the definitions made before it
	{
		LogCapture log;
		EXPECT_TRUE(shader.create(Shader::Fragment, "X\n", String("A=1;F(a) = 1;B=2")));
		EXPECT_EQ(log.text, "Shader::State::set_macros(): invalid delimiter\nA=1;F(a) = 1;B=2\n");
		EXPECT_EQ(shader.seen_macros, "A=1; G=g; VELK_VK=1; _LINUX=1");
	}
	shader.result = false;
	EXPECT_FALSE(shader.create(Shader::Fragment, "X\n"));
	EXPECT_FALSE(shader.isCreated());
	Shader::clearMacros();
}

TEST(Shader, MacrosVisibleToConditionals) {
	const char *source =
		"#if defined(A) && defined(VELK_GLSL) && defined(VELK_VK) && defined(_LINUX)\n"
		"A VELK_GLSL VELK_VK _LINUX\n"
		"#else\n"
		"missing\n"
		"#endif\n";
	RecordShader shader;
	ASSERT_TRUE(shader.create(Shader::Compute, source, String("A=5")));
	// the plain road defines no VELK_GLSL
	EXPECT_NE(shader.text.find("missing"), std::string::npos) << shader.text;
	EXPECT_EQ(shader.text.find("VELK"), std::string::npos) << shader.text;
	ASSERT_TRUE(shader.create(Shader::Compute, "#ifdef _LINUX\nlinux\n#endif\n", String()));
	EXPECT_NE(shader.text.find("linux"), std::string::npos) << shader.text;
}

// GLSL's own macros follow the text's #version: its number, and the profile's macro as glslangValidator defines it
TEST(Shader, GlslRoadsDefineTheVersionMacros) {
	// the platform's own macro sits among them: _LINUX here, _WIN32 in the Windows build
	auto on_platform = [](std::string macros) {
#ifdef _WIN32
		size_t at = macros.find("_LINUX=1");
		if(at != std::string::npos) macros.replace(at, 8, "_WIN32=1");
#endif
		return macros;
	};
	const char *body = "layout(local_size_x = 1) in;\nvoid main() {}\n";
	struct Case { const char *version; const char *macros; };
	const Case cases[] = {
		{ "#version 450\n", "GL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=450" },
		{ "// header\n/* a\n b */  # version  430 core\n", "GL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=430" },
		{ "#version 310 es\n", "GL_ES=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=310" },
		{ "#version 140\n", "VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=140" },
		// no #version is GLSL ES 1.00, also when a continued comment hides the directive
		{ "", "GL_ES=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=100" },
		{ "#version 100\n", "GL_ES=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=100" },
		{ "// header \\\n#version 450\n", "GL_ES=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=100" },
	};
	VelkTest::TempDir dir;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.version);
		std::string source = std::string(c.version) + body;
		RecordShader shader;
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source.c_str(), String()));
		EXPECT_EQ(shader.seen_macros, on_platform(c.macros));
		std::string path = dir.file("version.comp");
		ASSERT_TRUE(VelkTest::writeFile(path, source));
		ASSERT_TRUE(shader.loadGLSL(Shader::Compute, path.c_str(), String()));
		std::string named = on_platform(c.macros);
		named.insert(named.find("__VERSION__"), "__FILE__=" + path + "; ");
		EXPECT_EQ(shader.seen_macros, named);
	}
	// the macros reach the text's conditionals, and a caller's own definition stays
	RecordShader shader;
	const char *checked = "#version 460\n#if __VERSION__ != 460 || GL_core_profile != 1\n#error missing\n#endif\n";
	ASSERT_TRUE(shader.createGLSL(Shader::Compute, (std::string(checked) + body).c_str(), String()));
	ASSERT_TRUE(shader.createGLSL(Shader::Compute, (std::string("#version 450\n") + body).c_str(), String("__VERSION__=7")));
	EXPECT_EQ(shader.seen_macros, on_platform("GL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=7"));
}

// The text the GLSL road compiles holds the tokens glslangValidator's preprocessor gives: the version macros as it
// defines them, and a line comment that a backslash continues onto the next line.
TEST(Shader, GlslRoadsPreprocessLikeGlslang) {
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	const char *body =
		"#ifdef GL_ES\nint es = GL_ES;\n#endif\n"
		"#ifdef GL_core_profile\nint core = GL_core_profile;\n#endif\n"
		"int v = __VERSION__;\n";
	// versions before line continuation end the comment at its line in glslangValidator: these have it
	const char *continued = "int o = 1; // one \\\nint p = 2;\nint q = 3; // two \\\r\n  \\\n  lines\nint r = 4;\n";
	struct Case { const char *version; bool continuation; };
	const Case cases[] = {
		{ "", false }, { "#version 100\n", false }, { "#version 140\n", false }, { "#version 330\n", false },
		{ "#version 310 es\n", true }, { "#version 450\n", true }, { "#version 460 core\n", true },
	};
	auto tokens = [](const std::string &text) {
		std::vector<std::string> ret;
		std::string word;
		std::istringstream stream(text);
		while(stream >> word) ret.push_back(word);
		return ret;
	};
	VelkTest::TempDir dir;
	for(const Case &c : cases) {
		std::string source = std::string(c.version) + body + (c.continuation ? continued : "");
		SCOPED_TRACE(source);
		std::string path = dir.file("text.frag");
		ASSERT_TRUE(VelkTest::writeFile(path, source));
		VelkTest::CommandResult reference = VelkTest::run({ "glslangValidator", "-E", path });
		ASSERT_EQ(reference.status, 0) << reference.err;
		// the plain road with VELK_GLSL defined preprocesses as the GLSL road does and keeps the text
		RecordShader shader;
		ASSERT_TRUE(shader.create(Shader::Fragment, source.c_str(), String("VELK_GLSL=1")));
		EXPECT_EQ(tokens(shader.text), tokens(reference.out)) << shader.text << "\n----\n" << reference.out;
	}
}

// Conditions take each macro as the text it stands for, as glslangValidator -E does: a parenthesised value, an
// expression whose operators bind with those around it, and a chain of names choose the same groups.
TEST(Shader, ConditionsReadMacroValuesLikeGlslang) {
	ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
	const char *source =
		"#version 450\n"
		"#define W (64)\n"
		"#define TWO 1 + 1\n"
		"#define A B\n"
		"#define B 5\n"
		"#define N -7\n"
		"#if W > 32\nint w_large;\n#else\nint w_small;\n#endif\n"
		"#if TWO * 2 == 3\nint two_text;\n#elif TWO * 2 == 4\nint two_value;\n#endif\n"
		"#if A == 5 && defined(B)\nint a_five;\n#else\nint a_zero;\n#endif\n"
		"#if N < 0\nint n_negative;\n#endif\n";
	auto tokens = [](const std::string &text) {
		std::vector<std::string> ret;
		std::string word;
		std::istringstream stream(text);
		while(stream >> word) ret.push_back(word);
		return ret;
	};
	VelkTest::TempDir dir;
	std::string path = dir.file("conditions.frag");
	ASSERT_TRUE(VelkTest::writeFile(path, source));
	VelkTest::CommandResult reference = VelkTest::run({ "glslangValidator", "-E", path });
	ASSERT_EQ(reference.status, 0) << reference.err;
	RecordShader shader;
	ASSERT_TRUE(shader.create(Shader::Fragment, source, String("VELK_GLSL=1")));
	EXPECT_EQ(tokens(shader.text), tokens(reference.out)) << shader.text << "\n----\n" << reference.out;
}

TEST(Shader, LoadOfMissingFileFails) {
	VelkTest::TempDir dir;
	std::string path = dir.file("missing.glsl");
	struct { const char *operation; bool (*call)(RecordShader &, const char *); } cases[] = {
		{ "load", [](RecordShader &s, const char *p) { return s.load(Shader::Compute, p); } },
		{ "loadGLSL", [](RecordShader &s, const char *p) { return s.loadGLSL(Shader::Compute, p); } },
		{ "loadSPIRV", [](RecordShader &s, const char *p) { return s.loadSPIRV(Shader::Compute, p); } },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.operation);
		RecordShader shader;
		LogCapture log;
		EXPECT_FALSE(c.call(shader, path.c_str()));
		EXPECT_EQ(shader.calls, 0);
		std::string message = std::string("Shader::") + c.operation + "(): can't open \"" + path + "\" file\n";
		EXPECT_NE(log.text.find(message), std::string::npos) << log.text;
		// nothing was preprocessed, so nothing but the open failures was said
		EXPECT_EQ(log.text.find("Preprocessor"), std::string::npos) << log.text;
	}
}

TEST(Shader, SpirvEntryPoints) {
	VelkTest::TempDir dir;
	std::string path = dir.file("shader.spv");
	// 10 bytes: two whole words and two bytes that are ignored
	std::string bytes = { 0x03, 0x02, 0x23, 0x07, 0x01, 0x02, 0x03, 0x04, 0x55, 0x66 };
	ASSERT_TRUE(VelkTest::writeFile(path, bytes));
	Shader::setMacro("G", 1);
	{
		RecordShader shader;
		ASSERT_TRUE(shader.loadSPIRV(Shader::Fragment, path.c_str()));
		EXPECT_EQ(shader.words, (std::vector<uint32_t> { 0x07230203u, 0x04030201u }));
		EXPECT_EQ(shader.getType(), Shader::Fragment);
		// only the global macros and the name: no platform macro on the SPIR-V road
		EXPECT_EQ(shader.seen_macros, "G=1; __FILE__=" + path);
		EXPECT_EQ(shader.seen_name, path);
	}
	{
		RecordShader shader;
		Array<uint32_t> words;
		words.append(1u);
		words.append(2u);
		words.append(3u);
		ASSERT_TRUE(shader.createSPIRV(Shader::Vertex, words));
		EXPECT_EQ(shader.words, (std::vector<uint32_t> { 1, 2, 3 }));
		EXPECT_EQ(shader.seen_macros, "G=1");
		EXPECT_EQ(shader.seen_name, "memory");
	}
	{
		// a file shorter than one word gives an empty module
		ASSERT_TRUE(VelkTest::writeFile(path, "ab"));
		RecordShader shader;
		EXPECT_TRUE(shader.loadSPIRV(Shader::Vertex, path.c_str()));
		EXPECT_TRUE(shader.words.empty());
	}
	Shader::clearMacros();
}

} // namespace
