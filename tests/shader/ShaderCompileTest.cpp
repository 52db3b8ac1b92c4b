// The GLSL compile step: the per-thread compilers, pragma options, the preprocessed dump and error positions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ShaderTestBackend.h"
#include "support/SpirvVal.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;
using ShaderTest::RecordShader;

namespace {

const char *const simple_source =
	"#version 450\n"
	"layout(local_size_x = 4) in;\n"
	"void main() { }\n";

// Whether the module's words hold the text as a literal string (names are stored that way).
bool has_string(const std::vector<uint32_t> &words, const char *text) {
	// SPIR-V stores literal strings with a closing nul and zero padding to a whole word, so the
	// module is searched as raw bytes for the text plus '\0'; that nul keeps "main" from matching
	// a longer name that only starts with it.
	std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
	return bytes.find(std::string(text) + '\0') != std::string::npos;
}

// The map is read under the Shader lock so the count isn't taken while another thread adds or
// removes a compiler.
uint32_t count_compilers() {
	Shader::lock_acquire();
	uint32_t ret = Shader::compilers.size();
	Shader::lock_release();
	return ret;
}

// The source compiles only if A and the three backend macros are all defined; otherwise the #else
// text, which isn't GLSL, makes the compile fail.
TEST(ShaderCompile, GlslRoadDefinesBackendMacrosAndValidModule) {
	const char *source =
		"#version 450\n"
		"#if defined(A) && defined(VELK_GLSL) && defined(VELK_VK) && defined(_LINUX)\n"
		"layout(local_size_x = A) in;\n"
		"void main() { }\n"
		"#else\n"
		"not glsl at all\n"
		"#endif\n";
	RecordShader shader;
	LogCapture log;
	ASSERT_TRUE(shader.createGLSL(Shader::Compute, source, String("A=2"))) << log.text;
	EXPECT_EQ(shader.getType(), Shader::Compute);
	EXPECT_STREQ(shader.getName().get(), "memory");
	// The macro list comes back in byte order: the caller's A=2, then the ones the compiler and
	// backend add.
	EXPECT_STREQ(shader.getMacros().get(), "A=2; GL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=450");
	ASSERT_GT(shader.words.size(), 5u);
	// 0x07230203 is the SPIR-V magic number, which is the first word of every module.
	EXPECT_EQ(shader.words[0], 0x07230203u);
	EXPECT_TRUE(VelkTest::validateSpirv(shader.words));
	EXPECT_TRUE(has_string(shader.words, "main"));

	// the file road names the shader after the file
	VelkTest::TempDir dir;
	std::string path = dir.file("kernel.comp");
	ASSERT_TRUE(VelkTest::writeFile(path, simple_source));
	RecordShader loaded;
	// The macros are a printf-style format, so "B=%d" with 3 becomes "B=3".
	ASSERT_TRUE(loaded.loadGLSL(Shader::Compute, path.c_str(), "B=%d", 3)) << log.text;
	EXPECT_EQ(loaded.getName().get(), path);
	// Loading from a file also defines __FILE__ as the path, and that path becomes the shader's
	// name.
	EXPECT_EQ(loaded.getMacros().get(), "B=3; GL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __FILE__=" + path + "; __VERSION__=450");
	EXPECT_TRUE(VelkTest::validateSpirv(loaded.words));
}

// nodebug clears option bit 0 (source names), nounused bit 1 (unused-symbol warnings).
TEST(ShaderCompile, PragmasSelectOptions) {
	// names: whether "scratch_value" should appear as a string in the module; warnings: whether
	// the log should contain "unused variable".
	struct Case {
		const char *pragmas;
		bool names;
		bool warnings;
	};
	const Case cases[] = {
		{ "", true, true },
		{ "#pragma nodebug\n", false, true },
		{ "#pragma nounused\n", true, false },
		{ "#pragma nodebug\n#pragma nounused\n", false, false },
		{ "#pragma nounused(ignored, args)\n#pragma nodebug\n", false, false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.pragmas);
		// scratch_value is declared but never used, so it both leaves a name to look for and sets
		// off the unused warning.
		std::string source = std::string("#version 450\n") + c.pragmas +
			"layout(local_size_x = 1) in;\n"
			"shared uint scratch_value;\n"
			"void main() { }\n";
		RecordShader shader;
		LogCapture log;
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source.c_str())) << log.text;
		EXPECT_EQ(has_string(shader.words, "scratch_value"), c.names);
		EXPECT_EQ(log.text.find("unused variable") != std::string::npos, c.warnings) << log.text;
		EXPECT_TRUE(VelkTest::validateSpirv(shader.words));
	}
}

TEST(ShaderCompile, PreprocessPragmaWritesTheText) {
	VelkTest::TempDir dir;
	struct Case {
		const char *args;
		std::vector<std::string> files;		// files of the directory afterwards
	};
	std::string out = dir.file("out.glsl"), other = dir.file("other.glsl");
	const Case cases[] = {
		{ "(OUT)", { out } },
		{ "()", {} },
		{ "", {} },
		{ "(OUT, OTHER)", {} },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.args);
		// The dump left by the previous case is removed, so an empty read proves that this case
		// wrote nothing.
		remove(out.c_str());
		std::string source = std::string("#version 450\n#pragma preprocess") + c.args + "\n"
			"#define SIZE 8\n"
			"// a comment that is not in the dump\n"
			"layout(local_size_x = SIZE) in;\n"
			"void main() { }\n";
		RecordShader shader;
		LogCapture log;
		std::string macros = "OUT=" + out + ";OTHER=" + other;
		EXPECT_TRUE(shader.createGLSL(Shader::Compute, source.c_str(), String(macros.c_str()))) << log.text;
		std::string dump = VelkTest::readFile(out);
		if(c.files.empty()) {
			EXPECT_TRUE(dump.empty());
		} else {
			// The dump is the preprocessed text: SIZE is expanded to 8 and the comment is
			// stripped.
			EXPECT_NE(dump.find("local_size_x = 8"), std::string::npos) << dump;
			EXPECT_EQ(dump.find("comment"), std::string::npos) << dump;
			EXPECT_NE(dump.find("void main()"), std::string::npos) << dump;
		}
		// OTHER is never written, not even when it is named as the second argument.
		EXPECT_TRUE(VelkTest::readFile(other).empty());
	}

	// a dump that can't be written is reported and the compile goes on
	RecordShader shader;
	LogCapture log;
	std::string source = "#version 450\n#pragma preprocess(BAD)\nlayout(local_size_x = 1) in;\nvoid main() { }\n";
	// The folder doesn't exist, so the dump can't be opened; the compile still succeeds and only
	// the open failure is logged.
	std::string macros = "BAD=" + dir.file("no/such/folder.glsl");
	EXPECT_TRUE(shader.createGLSL(Shader::Compute, source.c_str(), String(macros.c_str())));
	EXPECT_NE(log.text.find("File::open(): can't open"), std::string::npos) << log.text;
}

TEST(ShaderCompile, ErrorsNameFileAndLine) {
	const char *includes[] = { "bad.h", "// first\n\nint ok_value;\nunknown_type bad_value;\n" };
	const char *source =
		"#version 450\n"
		"layout(local_size_x = 1) in;\n"
		"#include \"bad.h\"\n"
		"void main() { }\n";
	RecordShader shader;
	LogCapture log;
	EXPECT_FALSE(shader.createGLSL(Shader::Compute, source, String("M=1"), includes, 2));
	// A failed compile never reaches the backend, so its call count stays 0.
	EXPECT_EQ(shader.calls, 0);
	EXPECT_NE(log.text.find("Compiler::compileGLSL(): "), std::string::npos) << log.text;
	EXPECT_NE(log.text.find("Shader::compile_glsl(): bad.h:4: unknown_type bad_value;\nGL_core_profile=1; M=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1"), std::string::npos) << log.text;

	// an error in the top-level text: its own name and line
	log.text.clear();
	const char *top = "#version 450\n\n// comment\nlayout(local_size_x = 1) in;\nunknown_type bad_value;\nvoid main() { }\n";
	EXPECT_FALSE(shader.createGLSL(Shader::Compute, top));
	EXPECT_NE(log.text.find("Shader::compile_glsl(): memory:5: unknown_type bad_value;\n"), std::string::npos) << log.text;
}

// An error at a statement that ends its line within a byte or two names that line, not the next one.
TEST(ShaderCompile, ErrorsOnShortLinesNameTheirLine) {
	// There are three name/text pairs, which is 6 strings, matching the count passed at each
	// createGLSL.
	const char *includes[] = {
		"short.h", "void g() {\n\tint x = 1;\ny;\n}\n",
		"after.h", "int h0;\n  y;\n",
		"whole.h", "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n}\n}\nint k;\n",
	};
	struct Case {
		const char *source;
		const char *message;
	};
	const Case cases[] = {
		{ "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n\tint x = 1;\n\ty;\n}\n",
			"Shader::compile_glsl(): memory:5: y;\n" },
		{ "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n\tint x = 1;\nq\n;\n}\n",
			"Shader::compile_glsl(): memory:5: q\n" },
		{ "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n}\n}\nint k;\n",
			"Shader::compile_glsl(): memory:5: }\n" },
		{ "#version 450\nlayout(local_size_x = 1) in;\n#include \"short.h\"\nvoid main() { }\n",
			"Shader::compile_glsl(): short.h:3: y;\n" },
		{ "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {\n#include \"after.h\"\n}\n",
			"Shader::compile_glsl(): after.h:2: y;\n" },
		// included after a single line feed of output
		{ "#define X 1\n#include \"whole.h\"\n", "Shader::compile_glsl(): whole.h:5: }\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.source);
		RecordShader shader;
		LogCapture log;
		EXPECT_FALSE(shader.createGLSL(Shader::Compute, c.source, String(), includes, 6));
		EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
	}
}

// An error the compiler reports without a position names the shader instead of a line.
TEST(ShaderCompile, ErrorsWithoutPosition) {
	VelkTest::TempDir dir;
	std::string path = dir.file("nomain.comp");
	// The source has no main, so the compile fails with no position; the message names the shader
	// and lists its macros instead.
	const char *source = "#version 450\nlayout(local_size_x = 1) in;\n";
	ASSERT_TRUE(VelkTest::writeFile(path, source));
	struct Case {
		const char *label;
		bool (*call)(RecordShader &, const char *source, const char *path);
		std::string message;
	};
	// Defining __FILE__ with no value gives the shader an empty name, and the message then omits
	// the quoted name.
	const Case cases[] = {
		{ "memory", [](RecordShader &s, const char *src, const char *) { return s.createGLSL(Shader::Compute, src); },
			"Shader::compile_glsl(): can't compile \"memory\" shader\nGL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __VERSION__=450\n" },
		{ "file", [](RecordShader &s, const char *, const char *p) { return s.loadGLSL(Shader::Compute, p); },
			"Shader::compile_glsl(): can't compile \"" + path + "\" shader\nGL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __FILE__=" + path + "; __VERSION__=450\n" },
		{ "empty name", [](RecordShader &s, const char *src, const char *) { return s.createGLSL(Shader::Compute, src, String("__FILE__")); },
			"Shader::compile_glsl(): can't compile shader\nGL_core_profile=1; VELK_GLSL=1; VELK_VK=1; _LINUX=1; __FILE__; __VERSION__=450\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.label);
		RecordShader shader;
		LogCapture log;
		EXPECT_FALSE(c.call(shader, source, path.c_str()));
		EXPECT_EQ(shader.calls, 0);
		EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
	}
}

TEST(ShaderCompile, OneCompilerPerThreadUntilTheLastShaderGoes) {
	// No shader or compiler may be left over from an earlier test, or the counts below would be
	// off.
	ASSERT_EQ(Shader::counter.load(), 0u);
	ASSERT_EQ(count_compilers(), 0u);
	{
		RecordShader a, b;
		ASSERT_TRUE(a.createGLSL(Shader::Compute, simple_source));
		ASSERT_TRUE(b.createGLSL(Shader::Compute, simple_source));
		// The two shaders on the same thread share one compiler, stored under this thread's id.
		EXPECT_EQ(count_compilers(), 1u);
		EXPECT_TRUE(Shader::compilers.find(Shader::get_thread_id()));

		uint32_t other_id = 0;
		bool other_ok = false;
		// The thread's shader is destroyed when the lambda returns, but its compiler stays because
		// a and b still keep the count above zero.
		std::thread thread([&] {
			RecordShader c;
			other_ok = c.createGLSL(Shader::Compute, simple_source);
			other_id = Shader::get_thread_id();
		});
		thread.join();
		EXPECT_TRUE(other_ok);
		EXPECT_NE(other_id, Shader::get_thread_id());
		// There is one compiler for each thread that compiled, and counter 2 is a and b.
		EXPECT_EQ(count_compilers(), 2u);
		EXPECT_EQ(Shader::counter.load(), 2u);
	}
	// When the last shader goes, the count drops to zero and every compiler is deleted.
	EXPECT_EQ(Shader::counter.load(), 0u);
	EXPECT_EQ(count_compilers(), 0u);

	// new shaders get fresh compilers
	RecordShader d;
	ASSERT_TRUE(d.createGLSL(Shader::Compute, simple_source));
	EXPECT_EQ(count_compilers(), 1u);
}

// Shaders made, compiled and destroyed on many threads at once: the last shader of a moment deletes the
// compilers while other threads are being handed theirs. A compiler deleted in use crashes or corrupts modules.
TEST(ShaderCompile, ThreadsCompileWhileTheLastShaderGoes) {
	const char *source =
		"#version 450\n"
		"#pragma nounused\n"
		"layout(local_size_x = 8, local_size_y = 2) in;\n"
		"layout(std430, binding = 0) buffer Data { uint values[]; };\n"
		"shared uint scratch[64];\n"
		"void main() { }\n";
	// A module built alone serves as the reference; a compiler deleted while in use would show up
	// as a failed compile or as words that differ.
	std::vector<uint32_t> reference;
	{
		RecordShader shader;
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source));
		reference = shader.words;
		ASSERT_TRUE(VelkTest::validateSpirv(reference));
	}
	// 8 threads run 150 create-compile-destroy rounds each, so the shader count keeps dropping to
	// zero while other threads are compiling.
	const uint32_t num_threads = 8, iterations = 150;
	std::atomic<uint32_t> failures { 0 };
	std::atomic<bool> start { false };
	std::vector<std::thread> threads;
	for(uint32_t i = 0; i < num_threads; i++) {
		threads.emplace_back([&] {
			// Each thread spins until start so that all of them begin together, which makes the
			// overlap as large as possible.
			while(!start.load()) { }
			for(uint32_t j = 0; j < iterations; j++) {
				RecordShader shader;
				if(!shader.createGLSL(Shader::Compute, source) || shader.words != reference) failures++;
			}
		});
	}
	start = true;
	for(std::thread &thread : threads) thread.join();
	EXPECT_EQ(failures.load(), 0u);
	EXPECT_EQ(Shader::counter.load(), 0u);
	EXPECT_EQ(count_compilers(), 0u);
}

// The interleaving that the free run above rarely meets: thread A's shader brings the count to zero and A
// waits for the lock; meanwhile thread B makes a shader and is handed its compiler. Whichever thread takes
// the lock first, A must not delete the compiler that B is compiling with.
TEST(ShaderCompile, LastShaderSparesACompilerHandedOutMeanwhile) {
	std::string source = "#version 450\n#pragma nounused\nlayout(local_size_x = 1) in;\n";
	// 400 shared arrays make the compile long, so B is still compiling while A goes on with its
	// cleanup.
	for(uint32_t i = 0; i < 400; i++) source += "shared uint scratch_" + std::to_string(i) + "[4];\n";
	source += "void main() { }\n";
	std::vector<uint32_t> reference;
	{
		RecordShader shader;
		ASSERT_TRUE(shader.createGLSL(Shader::Compute, source.c_str()));
		reference = shader.words;
	}
	// The reference shader is gone, so no compiler is left for B to reuse.
	ASSERT_EQ(count_compilers(), 0u);

	for(uint32_t round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		// Constructing the shader raises the count; deleting it on thread A brings the count back
		// to zero.
		RecordShader *last = new RecordShader();
		// Holding the lock makes A, once it has reached zero, block before it can delete any
		// compiler.
		Shader::lock_acquire();
		std::thread a([last] { delete last; });
		// Spin until A's decrement has happened, so that B's shader is made after the count hit
		// zero.
		while(Shader::counter.load() != 0) { }
		bool b_ok = false;
		std::thread b([&] {
			RecordShader shader;
			b_ok = shader.createGLSL(Shader::Compute, source.c_str()) && shader.words == reference;
		});
		// both threads now wait for the lock
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// Releasing the lock lets A and B race for it; whichever wins, B's compile must match the
		// reference.
		Shader::lock_release();
		a.join();
		b.join();
		EXPECT_TRUE(b_ok);
	}
	EXPECT_EQ(Shader::counter.load(), 0u);
	EXPECT_EQ(count_compilers(), 0u);
}

} // namespace
