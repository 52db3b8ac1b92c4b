// The shader preprocessor: text clean-up, directives, includes, diagnostics and the faults it must not repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "shader/ShaderState.h"
#include "TestSupport.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using State = ShaderFront::State;
using VelkTest::LogCapture;

// Bundles one preprocessor run so a case can compare all three parts together: the success flag,
// the text produced (even after a failure) and every logged message.
struct Result {
	bool ok;
	std::string out;
	std::string log;
};

// The State is taken by reference, so a caller can prepare one State with includes or a name and
// reuse it across several runs, as the include tests do.
Result preprocess(const char *src, State &state) {
	// The capture is created before the call so that every message logged during preprocessing
	// lands in its text, including those from nested includes.
	LogCapture log;
	String out;
	bool ok = ShaderFront::preprocessor(src, out, state);
	// The output is returned whatever the flag says, because the tables also check the partial
	// text left behind by a failure.
	return Result { ok, out.get(), log.text };
}

Result preprocess(const char *src, const char *macros = "") {
	State state;
	state.set_macros(macros);
	return preprocess(src, state);
}

// One row of a table test: the name is shown by SCOPED_TRACE when any of the three expectations
// fails.
struct Case {
	const char *name;
	const char *src;
	const char *out;			// output, checked also after a failure
	const char *log;			// the whole log
	bool ok;
};

// Runs every row against a fresh State with the same macro list; EXPECT rather than ASSERT lets
// one failing row still report the rows after it.
void check(const Case *cases, size_t count, const char *macros) {
	for(size_t i = 0; i < count; i++) {
		const Case &c = cases[i];
		SCOPED_TRACE(c.name);
		Result result = preprocess(c.src, macros);
		EXPECT_EQ(result.ok, c.ok);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.log, c.log);
	}
}

TEST(Preprocessor, TextCleanUp) {
	const Case cases[] = {
		{ "empty lines", "a\n\n\n\nb", "a\nb", "", true },
		{ "trailing blanks", "a  \t\nb \n", "a\nb\n", "", true },
		{ "carriage returns", "a\r\nb\r\n\r\nc\rd", "a\nb\ncd", "", true },
		{ "indentation stays", "\tint a;\n  b", "\tint a;\n  b", "", true },
		{ "block comment", "a /* c */ b", "a\n b", "", true },
		{ "block comment to line end", "a /* c\n c */\nb", "a\nb", "", true },
		{ "shortest block comment", "a/*/b", "a\nb", "", true },
		{ "unclosed block comment", "a /* c", "a\n", "", true },
		{ "line comment", "a // c\nb", "a\nb", "", true },
		{ "line comment at the end", "a // c", "a\n", "", true },
		{ "two hashes", "##x\na # b ## c", "#x\na # b ## c", "", true },
		{ "strings are copied whole", "s = \"a /* b */ // c\\\" X\";\nc = '\\'' X;", "s = \"a /* b */ // c\\\" X\";\nc = '\\'' 1;", "", true },
		{ "unterminated string", "a\ns = \"ab\ncd\";", "a\ns = ",
			"Shader::preprocessor(): can't read string\n\"ab\nmemory:2: s = \"ab\n", false },
	};
	// X=1 proves strings are copied untouched: the X inside the double-quoted string survives
	// while the X after the character literal becomes 1.
	check(cases, sizeof(cases) / sizeof(cases[0]), "X=1");
}

// Directive lines disappear from the output, but the table shows the blank line they leave where
// nothing earlier stands. Extra words after #endif or #else are logged and preprocessing still
// succeeds. Skipped groups are not evaluated, yet strings in them are still scanned, so an
// unterminated one fails. An unfinished #if is reported at the line after the last one, with empty
// text.
TEST(Preprocessor, Conditionals) {
	const Case cases[] = {
		{ "if taken", "#if X\nyes\n#endif", "\nyes\n", "", true },
		{ "if not taken", "#if !X\nno\n#endif\nz", "\nz", "", true },
		{ "elif and else after a taken branch", "#if X\na\n#elif 1\nb\n#else\nc\n#endif\n", "\na\n", "", true },
		{ "elif chain", "#if 0\na\n#elif X == 2\nb\n#elifdef X\nc\n#elifndef X\nd\n#else\ne\n#endif\n", "\nc\n", "", true },
		{ "elifndef", "#ifdef Y\na\n#elifndef Y\nb\n#endif\n", "\nb\n", "", true },
		{ "second else", "#if 0\n#else\na\n#else\nb\n#endif\n", "\na\n", "", true },
		{ "ifndef", "#ifndef Y\na\n#endif\n#ifndef X\nb\n#endif\n", "\na\n", "", true },
		{ "nested", "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\n#if 1\nc\n#else\nd\n#endif\n#endif\n", "\nc\n", "", true },
		{ "ifdef with names", "#ifdef Y || X && !Z\na\n#endif\n", "\na\n", "", true },
		{ "if with comment", "a\n#if X // c\nb\n#endif\n", "a\nb\n", "", true },
		{ "ifdef with comment", "#ifdef X /* c */\nb\n#endif\n", "\nb\n", "", true },
		{ "endif without if", "a\n\n#endif\n", "a\n",
			"Shader::preprocessor(): #endif without #if\nmemory:3: #endif\n", false },
		{ "else without if", "#else\n", "", "Shader::preprocessor(): #else without #if\nmemory:1: #else\n", false },
		{ "elif without if", "#elifdef X\n", "", "Shader::preprocessor(): #elif without #if\nmemory:1: #elifdef X\n", false },
		{ "unfinished", "#if 1\na\n", "\na\n",
			"Shader::preprocessor(): unfinished conditional directive\nmemory:3: \n", false },
		{ "bad condition in a skipped group is not evaluated", "#if 0\n#if $\n#elif $\n#endif\n#endif\nz", "\nz", "", true },
		{ "endif with a word", "#if 1\n#endif junk\na", "\na",
			"Shader::preprocessor(): extra tokens at the end of #endif directive\nmemory:2: #endif junk\n", true },
		{ "endif with a line comment", "#if 1\r\n#endif // c\r\na\r\n", "\na\n", "", true },
		{ "else with a block comment", "#if 0\n#else /* c\n c */\na\n#endif", "\na\n", "", true },
		{ "a word after a block comment that ends the else", "#if 0\n#else /* c\n c */ a\n#endif", "\n",
			"Shader::preprocessor(): extra tokens at the end of #else directive\nmemory:3: #else   a\n", true },
		{ "directive with leading blanks", "  #  if 0\na\n #endif\nb", "\nb", "", true },
		{ "unterminated string in a skipped group", "#if 0\nx = \"a\n#endif\n", "",
			"Shader::preprocessor(): can't skip string\n\"a\nmemory:2: x = \"a\n", false },
		{ "hash inside a line is no directive", "a #if 0\nb", "a #if 0\nb", "", true },
	};
	// With X=1, "#if X" and "#ifdef X" are taken and "#ifndef X" is not, which selects the
	// expected branch in every row.
	check(cases, sizeof(cases) / sizeof(cases[0]), "X=1");
}

TEST(Preprocessor, ConditionsHaveNoWideLiterals) {
	// conditions work on 32-bit ints: a literal of 64 bits or too large for 32 is refused, not cut (as glslangValidator does)
	const Case cases[] = {
		{ "the largest 32-bit literal wraps", "#if 4294967295 + 1 == 0\na\n#endif", "\na\n", "", true },
		{ "too large", "#if 4294967296 == 0\na\n#endif", "",
			"Shader::preprocessor(): invalid expression\nmemory:1: #if 4294967296 == 0\n", false },
		{ "64-bit suffix", "#if 1ul\na\n#endif", "", "Shader::preprocessor(): invalid expression\nmemory:1: #if 1ul\n", false },
		{ "64-bit macro", "#define W 4294967296l\n#if W\na\n#endif", "\n",
			"Shader::preprocessor(): invalid expression\nmemory:2: #if W\n", false },
	};
	check(cases, sizeof(cases) / sizeof(cases[0]), "X=1");
}

TEST(Preprocessor, ElifIsNotEvaluatedInsideASkippedElse) {
	// the outer group is in its else branch after a taken branch, so nothing inside it may be evaluated
	const Case cases[] = {
		{ "elif", "#if 1\na\n#else\n#if 0\n#elif 1 +\n#endif\n#endif\nb", "\na\nb", "", true },
		{ "elifdef", "#if 1\na\n#elif 1\n#ifdef X\n#elifdef 1\n#endif\n#endif\nb", "\na\nb", "", true },
		{ "else branch stays skipped", "#if 1\na\n#else\n#if 0\n#else\nc\n#endif\n#endif\n", "\na\n", "", true },
		{ "elif inside an active else", "#if 0\n#else\n#if 0\n#elif 1 +\n#endif\n#endif\n", "",
			"Shader::preprocessor(): invalid expression\nmemory:4: #elif 1 +\n", false },
	};
	check(cases, sizeof(cases) / sizeof(cases[0]), "X=1");
}

TEST(Preprocessor, Macros) {
	const Case cases[] = {
		{ "object-like", "#define A 1 + 2\nx = A;", "\nx = 1 + 2;", "", true },
		{ "parenthesised value", "#define ONE (1)\nONE", "\n(1)", "", true },
		{ "function-like", "#define MAX(a, b) ((a) > (b) ? (a) : (b))\nMAX(x, 1)", "\n((x) > (1) ? (x) : (1))", "", true },
		{ "a blank before a parenthesis begins an object-like value", "#define F (a) a\nF(2)", "\n(a) a(2)", "", true },
		{ "continued value keeps its line feeds", "#define L a \\\n b\nL;", "\na \n b;", "", true },
		{ "comments are not in the value", "#define C 1 // c\nC\n#define D (2 /* d\n */ + 3) /* e */\nD", "\n1\n(2   + 3)", "", true },
		{ "undef", "#define A 1\n#undef A\nA", "\nA", "", true },
		{ "undef of an unknown macro", "#undef A\nA", "\nA", "", true },
		{ "undef with a word", "#undef A B\nA", "\nA",
			"Shader::preprocessor(): extra tokens at the end of #undef directive\nmemory:1: #undef A B\n", true },
		{ "redefined", "#define A 1\n#define A 2\n#define A 3\nA", "\n3",
			"Shader::preprocessor(): \"A\" macro redefined\nShader::preprocessor(): \"A\" macro redefined\n", true },
		{ "define in a skipped group", "#if 0\n#define A 1\n#endif\nA", "\nA", "", true },
		{ "bad parameter is logged and skipped", "#define A(1) + 2\nA", "\nA",
			"Shader::State::set_macro(): can't read name\n1)\nA(1)\n", true },
		{ "name in a string is not expanded", "#define A 1\n\"A\" A", "\n\"A\" 1", "", true },
		{ "function-like without arguments", "#define F(x) x\na\nF + 1\n", "\na\n",
			"Shader::preprocessor(): can't get \"F\" macro arguments\nmemory:3: F + 1\n", false },
		{ "wrong argument count", "#define F(x) x\nF(1, 2)", "\n",
			"Shader::preprocessor(): invalid number of \"F\" macro arguments\nmemory:2: F(1, 2)\n", false },
		{ "arguments over several lines", "#define F(a, b) a b\nF(1,\n2)\n#if\n", "\n1 2\n",
			"Shader::preprocessor(): invalid expression\nmemory:4: #if\n", false },
		{ "bad define name", "#define 1\n", "", "Shader::preprocessor(): can't read name\n1\nmemory:1: #define 1\n", false },
	};
	// No macro list is given here, so only the defines inside each source apply.
	check(cases, sizeof(cases) / sizeof(cases[0]), "");
}

// Small hostile texts end at once with a message: expansions that grow at every step are cut off, nesting is
// bounded, and argument lists that never close are refused as cpp refuses them.
TEST(Preprocessor, HostileTextsAreRefused) {
	// Some cases are compared with the system cpp, so the test stops early when that tool is
	// missing.
	ASSERT_TRUE(VelkTest::requireTool("cpp"));
	// Forty-six calls of a doubling macro are opened and none is ever closed.
	std::string nested = "#define f(x) x x\n";
	for(int i = 0; i < 46; i++) nested += "f(";
	// Three hundred calls nested inside each other and all closed, deeper than the 256-use bound.
	std::string deep = "#define f(x) x\n";
	for(int i = 0; i < 300; i++) deep += "f(";
	deep += "1" + std::string(300, ')') + "\n";
	std::string doubling;
	// Defines b as "a a a a", c as four b's, and so on up to n, which is thirteen levels of
	// fourfold growth: n expands to 4^13 = 67108864 copies of a, far past 16777216 bytes.
	for(char c = 'a'; c < 'n'; c++) doubling += std::string("#define ") + (char)(c + 1) + " " + c + " " + c + " " + c + " " + c + "\n";
	// The single use of n starts that expansion.
	doubling += "n\n";
	// each use of f gives a megabyte
	std::string many;
	// Defines b to e, each as sixteen copies of the one before, so e holds 16^4 = 65536 copies of
	// a.
	for(char c = 'a'; c < 'e'; c++) {
		many += std::string("#define ") + (char)(c + 1);
		for(int i = 0; i < 16; i++) many += std::string(" ") + c;
		many += "\n";
	}
	// f is eight copies of e, 524288 a's with their blanks, which is about the megabyte the
	// comment above names.
	many += "#define f e e e e e e e e\n";
	// Seventeen uses of f give about seventeen megabytes: each expansion stays under the bound,
	// but the total text passes it.
	for(int i = 0; i < 17; i++) many += "f\n";
	// cpp_refuses marks the rows that are also fed to cpp to confirm it rejects them with the same
	// kind of message.
	struct Hostile { const char *what; std::string src; const char *message; bool cpp_refuses; } cases[] = {
		{ "function-like macros four times over at every level",
			"#define A(x) x x x x\n#define B(x) A(A(A(A(x))))\n#define C(x) B(B(B(B(x))))\n#define D(x) C(C(C(C(x))))\nD(D(1))\n",
			"macro expansion takes more than 16777216 bytes\n", false },
		{ "object-like macros four times over at every level", doubling, "macro expansion takes more than 16777216 bytes\n", false },
		{ "uses each within bounds, too many of them", many, "preprocessed text is longer than 16777216 bytes\n", false },
		{ "unterminated nested calls", nested, "unterminated argument list invoking \"f\" macro\n", true },
		{ "unterminated call whose text ends in a parenthesis", "#define f(x) x x\nf(f(f(1)\n", "unterminated argument list invoking \"f\" macro\n", true },
		{ "nesting deeper than the bound", deep, "\"f\" macro is nested deeper than 256 uses\n", false },
	};
	// The directory holds the file handed to cpp; it is created once and reused for every row.
	VelkTest::TempDir dir;
	for(const Hostile &c : cases) {
		SCOPED_TRACE(c.what);
		Result result = preprocess(c.src.c_str());
		EXPECT_FALSE(result.ok);
		// Only the message is searched for, since a hostile text can log a lot; the first 300
		// characters are printed when it is missing.
		EXPECT_NE(result.log.find(std::string("Shader::preprocessor(): ") + c.message), std::string::npos) << result.log.substr(0, 300);
		// the last use may pass the bound before the text is refused
		EXPECT_LT(result.out.size(), (size_t)State::MaxExpansionSize * 2);
		// Rows that cpp accepts or that would exhaust it are checked only against this
		// preprocessor.
		if(!c.cpp_refuses) continue;
		std::string path = dir.file("hostile.glsl");
		ASSERT_TRUE(VelkTest::writeFile(path, c.src));
		// cpp should exit with a non-zero status; -P only drops its line markers from the output.
		VelkTest::CommandResult cpp = VelkTest::run({ "cpp", "-P", path });
		EXPECT_NE(cpp.status, 0);
		EXPECT_NE(cpp.err.find("unterminated argument list invoking macro \"f\""), std::string::npos) << cpp.err;
	}
	// a closed call whose arguments hold parentheses and a comment still expands, the comment as a blank
	Result closed = preprocess("#define f(x) [x]\nf((1, 2) /* ) */)\n");
	EXPECT_TRUE(closed.ok) << closed.log;
	// The ")" inside the comment does not close the call: the comment becomes blanks inside the
	// argument and the call ends at the last parenthesis.
	EXPECT_EQ(closed.out, "\n[(1, 2)  ]\n");
}

TEST(Preprocessor, OtherDirectives) {
	const Case cases[] = {
		{ "unknown directives pass", "#version 450\n#extension GL_EXT_x : enable\n#line \\\n 4\na",
			"#version 450\n#extension GL_EXT_x : enable\n#line \n 4\na", "", true },
		{ "skipped unknown directive", "#if 0\n#version 450\n#endif", "", "", true },
		{ "pragma", "#pragma nodebug\n#pragma bad bad\na", "\na",
			"Shader::State::set_pragma(): invalid pragma\nbad bad\n", true },
		{ "warning", "a\n#warning hello  there\nb", "a\nb", "memory:2: hello  there\n", true },
		{ "message and verbose", "#message m\n#verbose v\n", "\n", "memory:1: m\nmemory:2: v\n", true },
		{ "skipped diagnostics", "#if 0\n#error e\n#fatal f\n#endif", "", "", true },
		{ "lone hash", "#\n", "", "Shader::preprocessor(): can't read name\n\nmemory:1: #\n", false },
		// the error directive fails the preprocessing after its message
		{ "error", "a\n#error stop here\nb", "a\n", "memory:2: stop here\n", false },
	};
	check(cases, sizeof(cases) / sizeof(cases[0]), "");
	// A direct call with its own capture checks the severity of each message rather than only its
	// text.
	LogCapture log;
	State state;
	String out;
	ShaderFront::preprocessor("#pragma p(A)\n#warning w\n#error e\n", out, state);
	ASSERT_EQ(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].first, Log::Warning);
	EXPECT_EQ(log.messages[1].first, Log::Error);
	EXPECT_TRUE(state.is_pragma("p"));
}

TEST(Preprocessor, FatalEndsTheProcess) {
	// EXPECT_EXIT runs the block in a child process with no log capture; #fatal must end it with
	// status 1 and print its location, so reaching exit(0) would fail the test.
	EXPECT_EXIT({
		State state;
		String out;
		ShaderFront::preprocessor("a\n#fatal broken\n", out, state);
		::exit(0);
	}, testing::ExitedWithCode(1), "memory:2: broken");
}

// With a LogCapture active, the same #fatal makes the run return failure with its message instead
// of ending the process, and the text after it is not produced.
TEST(Preprocessor, FatalTakenByTheLogFails) {
	Result result = preprocess("a\n#fatal broken\nb");
	EXPECT_FALSE(result.ok);
	EXPECT_EQ(result.log, "memory:2: broken\n");
}

// The State gets a name, so locations read "main:". A file brought in twice by #import is inserted
// only once, yet a later #include inserts it again. __FILE__ expands to the current file's name
// and returns to "main" after the include. Include syntax is still checked in a skipped group, but
// the named file is never read there.
TEST(Preprocessor, IncludesAndImports) {
	State state;
	state.set_include("a.h", String("int a;\n"));
	state.set_include("n.h", String("__FILE__ one\n#include \"a.h\"\n__FILE__ two\n"));
	// Like Case, but each row runs against a copy of one prepared State instead of a macro list.
	struct IncludeCase {
		const char *name;
		const char *src;
		const char *out;
		const char *log;
		bool ok;
	} cases[] = {
		{ "include twice", "#include \"a.h\"\n#include <a.h>\n", "int a;\nint a;\n", "", true },
		{ "import once", "#import \"a.h\"\n#import <a.h>\n#include \"a.h\"\n", "int a;\nint a;\n", "", true },
		{ "names of nested files", "__FILE__\n#include \"n.h\"\n__FILE__\n", "main\nn.h one\nint a;\nn.h two\nmain\n", "", true },
		{ "escapes in the name", "#include \"\\x.h\"\n", "",
			"Shader::preprocessor(): can't read string\n\"\\x.h\"\nmain:1: #include \"\\x.h\"\n", false },
		{ "no quotes", "#include a.h\n", "", "Shader::preprocessor(): can't parse #include directive\nmain:1: #include a.h\n", false },
		{ "no quotes in a skipped group", "#if 0\n#import a.h\n#endif\n", "",
			"Shader::preprocessor(): can't parse #import directive\nmain:2: #import a.h\n", false },
		{ "skipped include reads nothing", "#if 0\n#include \"missing.h\"\n#endif\n", "\n", "", true },
		{ "extra tokens", "#include \"a.h\" x\n", "int a;\n",
			"Shader::preprocessor(): extra tokens at the end of #include directive\nmain:1: #include \"a.h\" x\n", true },
		{ "comment after the name", "#include \"a.h\" // c\nb", "int a;\nb", "", true },
	};
	for(const IncludeCase &c : cases) {
		SCOPED_TRACE(c.name);
		// Copying the State for each row keeps imports recorded by one row from hiding texts in
		// the next.
		State copy(state);
		copy.set_name("main");
		Result result = preprocess(c.src, copy);
		EXPECT_EQ(result.ok, c.ok);
		EXPECT_EQ(result.out, c.out);
		EXPECT_EQ(result.log, c.log);
	}
}

// A text registered in the State comes first, then the process-wide table, then the file system.
TEST(Preprocessor, IncludeLookupOrder) {
	VelkTest::TempDir dir;
	std::string path = dir.file("f.h");
	ASSERT_TRUE(VelkTest::writeFile(path, "file\n"));
	std::string src = "#include \"" + path + "\"\n";
	State state;
	// a registered text that is empty counts as absent
	state.set_include(path.c_str(), String(""));
	EXPECT_EQ(preprocess(src.c_str(), state).out, "file\n");
	// The process-wide include table is shared, so it is changed only while the front end's lock
	// is held.
	ShaderFront::lock_acquire();
	ShaderFront::includes.append(String(path.c_str()), String("global\n"));
	ShaderFront::lock_release();
	State second;
	// A fresh State with no texts of its own takes the process-wide text over the file.
	EXPECT_EQ(preprocess(src.c_str(), second).out, "global\n");
	State third;
	third.set_include(path.c_str(), String("state\n"));
	// The State's own text wins over the process-wide one.
	EXPECT_EQ(preprocess(src.c_str(), third).out, "state\n");
	// Removing the shared entry keeps later tests from seeing it.
	ShaderFront::lock_acquire();
	ShaderFront::includes.remove(String(path.c_str()));
	ShaderFront::lock_release();

	State missing;
	missing.set_name("main");
	Result result = preprocess("\n#include \"/nonexistent/x.h\"\n", missing);
	EXPECT_FALSE(result.ok);
	EXPECT_NE(result.log.find("Shader::preprocessor(): can't include \"/nonexistent/x.h\" file\nmain:2: #include \"/nonexistent/x.h\"\n"), std::string::npos);
}

// A failure inside an included file logs its own location in that file, then a second message
// naming the include line in the file that brought it in. The #error case shows that a directive
// failure inside an include fails the include the same way.
TEST(Preprocessor, ErrorsInIncludedFilesNameBothFiles) {
	State state;
	state.set_name("main");
	state.set_include("bad.h", String("int a;\n\n#endif\n"));
	Result result = preprocess("x\n#include \"bad.h\"\n", state);
	EXPECT_FALSE(result.ok);
	EXPECT_EQ(result.log, "Shader::preprocessor(): #endif without #if\nbad.h:3: #endif\n"
		"Shader::preprocessor(): can't include \"bad.h\" file\nmain:2: #include \"bad.h\"\n");
	State error;
	error.set_name("main");
	error.set_include("e.h", String("#error inside\n"));
	result = preprocess("#include \"e.h\"\n", error);
	EXPECT_FALSE(result.ok);
	EXPECT_EQ(result.log, "e.h:1: inside\nShader::preprocessor(): can't include \"e.h\" file\nmain:1: #include \"e.h\"\n");
}

// A cycle is refused where the repeated file would be entered, and that message comes first in the
// log: self.h:2 for a file including itself, b.h:2 for the a.h to b.h to a.h loop. A file reached
// twice by separate paths, such as d.h under top.h, is not a cycle.
TEST(Preprocessor, RecursiveIncludesAreRefused) {
	State state;
	state.set_name("main");
	state.set_include("self.h", String("s\n#include \"self.h\"\n"));
	state.set_include("a.h", String("a\n#include \"b.h\"\n"));
	state.set_include("b.h", String("b\n#include \"a.h\"\n"));
	state.set_include("top.h", String("#include \"l.h\"\n#include \"r.h\"\n"));
	state.set_include("l.h", String("l\n#include \"d.h\"\n"));
	state.set_include("r.h", String("r\n#include \"d.h\"\n"));
	state.set_include("d.h", String("d\n"));
	Result result = preprocess("#include \"self.h\"\n", state);
	EXPECT_FALSE(result.ok);
	EXPECT_EQ(result.log.find("Shader::preprocessor(): can't include \"self.h\" file\nself.h:2: #include \"self.h\"\n"), 0u);
	result = preprocess("#include \"a.h\"\n", state);
	EXPECT_FALSE(result.ok);
	EXPECT_EQ(result.log.find("Shader::preprocessor(): can't include \"a.h\" file\nb.h:2: #include \"a.h\"\n"), 0u);
	// a file may appear many times as long as it does not contain itself
	result = preprocess("#include \"top.h\"\n", state);
	EXPECT_TRUE(result.ok) << result.log;
	EXPECT_EQ(result.out, "l\nd\nr\nd\n");

	// distinct files nest up to the cap
	State chain;
	// Each numbered file includes the next one, from 0.h through 99.h, which points at an
	// unregistered 100.h.
	for(int i = 0; i < 100; i++) {
		std::string text = "#include \"" + std::to_string(i + 1) + ".h\"\n";
		chain.set_include((std::to_string(i) + ".h").c_str(), String(text.c_str()));
	}
	// Ending the chain at 30.h keeps it short enough to pass.
	chain.set_include("30.h", String("end\n"));
	result = preprocess("#include \"0.h\"\n", chain);
	EXPECT_TRUE(result.ok) << result.log;
	// Resuming the chain makes it fail where 63.h includes 64.h, well before the missing 100.h
	// would be reached.
	chain.set_include("30.h", String("#include \"31.h\"\n"));
	result = preprocess("#include \"0.h\"\n", chain);
	EXPECT_FALSE(result.ok);
	EXPECT_NE(result.log.find("can't include \"64.h\" file\n63.h:1:"), std::string::npos);
}

} // namespace
