// Shader state: macro lists, pragmas, include texts, names and the mapping of output offsets to files and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "shader/ShaderState.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using State = ShaderFront::State;
using VelkTest::LogCapture;

// Converts to std::vector so EXPECT_EQ can compare parameter lists and print them on a mismatch.
std::vector<std::string> strings(const Array<String> &array) {
	std::vector<std::string> ret;
	for(const String &s : array) ret.push_back(s.get());
	return ret;
}

struct SetMacroCase {
	const char *name;
	const char *value;
	const char *key;						// the macro made, or null when the call fails
	std::vector<std::string> args;
	// The reason is followed by the offending text; for "can't read name" that is the text left
	// from the unread character and then the whole definition.
	const char *log;						// the whole logged text on failure
};

TEST(ShaderStateMacros, SetMacroParsesNamesAndParameters) {
	// Parameters may be separated by spaces as well as commas, a trailing comma is dropped, and a
	// repeated parameter name fails.
	const SetMacroCase cases[] = {
		{ "F(a, b)", "a+b", "F", { "a", "b" }, "" },
		{ "F(a b)", "a+b", "F", { "a", "b" }, "" },
		{ " F ( a ,b , ) ", "1", "F", { "a", "b" }, "" },
		{ "F()", "x", "F", {}, "" },
		{ "_a1", "", "_a1", {}, "" },
		{ "F(a a)", "1", nullptr, {}, "Shader::State::set_macro(): invalid argument names\nF(a a)\n" },
		{ "F(a", "1", nullptr, {}, "Shader::State::set_macro(): invalid arguments\nF(a\n" },
		{ "F(", "1", nullptr, {}, "Shader::State::set_macro(): invalid arguments\nF(\n" },
		{ "A B", "1", nullptr, {}, "Shader::State::set_macro(): invalid name\nA B\n" },
		{ "1A", "1", nullptr, {}, "Shader::State::set_macro(): can't read name\n1A\n1A\n" },
		{ "F(1)", "1", nullptr, {}, "Shader::State::set_macro(): can't read name\n1)\nF(1)\n" },
	};
	for(const SetMacroCase &c : cases) {
		SCOPED_TRACE(c.name);
		State state;
		// A prior F makes the effect of a failure visible: a failed call must keep "old", while a
		// successful F replaces it.
		state.set_macro("F", "old");
		LogCapture log;
		bool ok = state.set_macro(c.name, c.value);
		EXPECT_EQ(ok, c.key != nullptr);
		EXPECT_EQ(log.text, c.log);
		if(c.key == nullptr) {
			// a failure leaves the state as it was
			EXPECT_EQ(state.macros.size(), 1u);
			EXPECT_STREQ(state.get_macro("F").value.get(), "old");
			continue;
		}
		ASSERT_TRUE(state.is_macro(c.key));
		EXPECT_STREQ(state.get_macro(c.key).value.get(), c.value);
		EXPECT_EQ(strings(state.get_macro(c.key).args), c.args);
	}
}

struct SetMacrosCase {
	const char *text;
	bool ok;
	const char *macros;				// get_macros afterwards
	const char *log;
};

TEST(ShaderStateMacros, SetMacrosReadsTheListSyntax) {
	// ';' separates definitions unless escaped with a backslash or inside parentheses, quotes or a
	// comment. Spaces around "=" are allowed after a plain name but not after a parameter list.
	// get_macros lists name=value sorted and joined by "; ", without parameters, and keeps a
	// value's trailing space.
	const SetMacrosCase cases[] = {
		{ "", true, "", "" },
		{ "A; B=2; C(x)=x*2", true, "A; B=2; C=x*2", "" },
		{ "A=1\\;2;B", true, "A=1;2; B", "" },
		{ "A=f(1;2);B", true, "A=f(1;2); B", "" },
		{ "A=\"x;y\";B='.';C=/*;*/1", true, "A=\"x;y\"; B='.'; C=/*;*/1", "" },
		{ ";; A = 1 ;", true, "A=1 ", "" },
		{ "F(a, b)=a+b", true, "F=a+b", "" },
		{ "A B", false, "", "Shader::State::set_macros(): invalid delimiter\nA B\n" },
		{ "F(a) = 1", false, "", "Shader::State::set_macros(): invalid delimiter\nF(a) = 1\n" },
		// a failing definition stops the list and keeps the ones before it
		{ "X=1;F(a a)=1;Y", false, "X=1", "Shader::State::set_macro(): invalid argument names\nF(a a)\n" },
		{ "1=2", false, "", "Shader::State::set_macros(): can't read name\n1=2\n1=2\n" },
	};
	for(const SetMacrosCase &c : cases) {
		SCOPED_TRACE(c.text);
		State state;
		LogCapture log;
		EXPECT_EQ(state.set_macros(c.text), c.ok);
		EXPECT_STREQ(state.get_macros().get(), c.macros);
		EXPECT_EQ(log.text, c.log);
	}
	State state;
	// A definition with parameters but no value still records the parameters.
	ASSERT_TRUE(state.set_macros("C(x)=x*2;D(a,b)"));
	EXPECT_EQ(strings(state.get_macro("C").args), std::vector<std::string>({ "x" }));
	EXPECT_EQ(strings(state.get_macro("D").args), std::vector<std::string>({ "a", "b" }));
	// A missing macro is reported as an empty one rather than as a failure.
	EXPECT_TRUE(state.get_macro("missing").value.empty());
	// remove_macro returns true only when the name was present.
	EXPECT_TRUE(state.remove_macro("C"));
	EXPECT_FALSE(state.remove_macro("C"));
	state.clear_macros();
	EXPECT_TRUE(state.macros.empty());
}

TEST(ShaderStateMacros, MacroTextIsInSignedByteOrder) {
	State state;
	ASSERT_TRUE(state.set_macros("b=1;B;_x;a=2"));
	// Added straight into the map, without set_macro's name check, so a non-ASCII name can appear
	// in the list.
	state.macros.append(String("\xc3\xa9"), ShaderFront::Macro());
	// bytes above 0x7f are negative and come first
	EXPECT_STREQ(state.get_macros().get(), "\xc3\xa9; B; _x; a=2; b=1");
}

struct PragmaCase {
	const char *text;
	const char *name;						// null when the call fails
	std::vector<std::string> args;
};

TEST(ShaderStatePragmas, SetPragmaSplitsAndExpandsArguments) {
	// Arguments split only at commas outside parentheses and quotes. Leading spaces are trimmed
	// but trailing ones are kept, and a trailing empty argument is dropped. Macros are expanded:
	// with out=dir and glsl=txt, out.glsl becomes dir.txt. Text after the name or the closing
	// parenthesis fails.
	const PragmaCase cases[] = {
		{ "nodebug", "nodebug", {} },
		{ "  nounused  ", "nounused", {} },
		{ "preprocess(out.glsl)", "preprocess", { "dir.txt" } },
		{ "p(a, b,)", "p", { "a", "b" } },
		{ "p()", "p", {} },
		{ "p( f(1, 2) , \"x,y\", 'c' )", "p", { "f(1, 2) ", "\"x,y\"", "'c' " } },
		{ "p(N)", "p", { "7" } },
		{ "nodebug junk", nullptr, {} },
		{ "p(a) x", nullptr, {} },
		{ "1", nullptr, {} },
	};
	for(const PragmaCase &c : cases) {
		SCOPED_TRACE(c.text);
		State state;
		ASSERT_TRUE(state.set_macros("out=dir;glsl=txt;N=7"));
		LogCapture log;
		EXPECT_EQ(state.set_pragma(c.text), c.name != nullptr);
		if(c.name == nullptr) {
			EXPECT_TRUE(state.pragmas.empty());
			ASSERT_EQ(log.messages.size(), 1u);
			// rfind from position 0 equals 0 only when the message starts with that prefix.
			EXPECT_EQ(log.messages[0].second.rfind("Shader::State::set_pragma(): ", 0), 0u);
			EXPECT_NE(log.messages[0].second.find(std::string(c.text) + "\n"), std::string::npos);
			continue;
		}
		EXPECT_TRUE(log.messages.empty());
		ASSERT_EQ(state.pragmas.size(), 1u);
		EXPECT_TRUE(state.is_pragma(c.name));
		EXPECT_EQ(strings(state.get_pragma(c.name).args), c.args);
	}
	State state;
	LogCapture log;
	EXPECT_FALSE(state.set_pragma("nodebug junk"));
	EXPECT_EQ(log.text, "Shader::State::set_pragma(): invalid pragma\nnodebug junk\n");
	// a pragma set twice is listed twice; lookups find the first
	ASSERT_TRUE(state.set_pragma("p(1)"));
	ASSERT_TRUE(state.set_pragma("p(2)"));
	EXPECT_EQ(state.pragmas.size(), 2u);
	EXPECT_EQ(strings(state.get_pragma("p").args), std::vector<std::string>({ "1" }));
	EXPECT_FALSE(state.is_pragma("q"));
	EXPECT_TRUE(state.get_pragma("q").name.empty());
	state.clear_pragmas();
	EXPECT_TRUE(state.pragmas.empty());
}

TEST(ShaderStateIncludes, IncludesByName) {
	State state;
	// Entries alternate name and text; the odd trailing name has no text and is not added.
	const char *list[] = { "a.h", "int a;", "b.h", "int b;", "odd.h" };
	state.set_includes(list, 5);
	EXPECT_TRUE(state.is_include("a.h"));
	EXPECT_STREQ(state.get_include("b.h").get(), "int b;");
	EXPECT_FALSE(state.is_include("odd.h"));
	EXPECT_STREQ(state.get_include("odd.h").get(), "");
	// With a count of 1 no pair is complete, and the two includes already set remain, so
	// set_includes does not clear the list.
	state.set_includes(list, 1);
	EXPECT_EQ(state.includes.size(), 2u);
	state.set_include("a.h", String("int c;"));
	EXPECT_STREQ(state.get_include("a.h").get(), "int c;");
	EXPECT_TRUE(state.remove_include("a.h"));
	EXPECT_FALSE(state.remove_include("a.h"));
	state.clear_includes();
	EXPECT_TRUE(state.includes.empty());
}

TEST(ShaderStateNames, NameFromFileMacroOrStageMacro) {
	// A __FILE__ macro gives the name. Otherwise a macro whose name ends in _SHADER with one part
	// before it and whose value is exactly 1 is used, and failing both the name is "memory". Of
	// two stage macros the test expects FRAGMENT_SHADER.
	struct Case {
		const char *macros;
		const char *name;
	} cases[] = {
		{ "", "memory" },
		{ "COMPUTE_SHADER=1", "COMPUTE_SHADER" },
		{ "COMPUTE_SHADER=2", "memory" },
		{ "A_SHADER_SHADER=1", "memory" },
		{ "X_SHADERS=1", "memory" },
		{ "VERTEX_SHADER=1;FRAGMENT_SHADER=1", "FRAGMENT_SHADER" },
		{ "VERTEX_SHADER=1;__FILE__=main.glsl", "main.glsl" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.macros);
		State state;
		ASSERT_TRUE(state.set_macros(c.macros));
		EXPECT_STREQ(state.get_name().get(), c.name);
	}
	State state;
	state.set_name("a.glsl");
	state.set_name("b.glsl");
	EXPECT_STREQ(state.get_name().get(), "b.glsl");
	// The name is held as one macro, so the second set_name replaces the first.
	EXPECT_EQ(state.macros.size(), 1u);
}

TEST(ShaderStateNames, CopiesAreDeep) {
	State state;
	ASSERT_TRUE(state.set_macros("A=1;F(x)=x"));
	state.set_include("a.h", String("int a;"));
	ASSERT_TRUE(state.set_pragma("p(1)"));
	state.imports.append(String("i.h"));
	state.sources.append(ShaderFront::Source());
	State copy(state);
	// Clearing every container of the original must leave the copy untouched.
	state.clear_macros();
	state.clear_includes();
	state.clear_pragmas();
	state.imports.clear();
	state.sources.clear();
	EXPECT_STREQ(copy.get_macros().get(), "A=1; F=x");
	EXPECT_EQ(strings(copy.get_macro("F").args), std::vector<std::string>({ "x" }));
	EXPECT_TRUE(copy.is_include("a.h"));
	EXPECT_TRUE(copy.is_pragma("p"));
	EXPECT_TRUE(copy.imports.find(String("i.h")));
	EXPECT_EQ(copy.sources.size(), 1u);
}

// Builds a source spanning size bytes from offset, with its (line, offset) pairs stored in the
// parallel lines and offsets arrays.
ShaderFront::Source source(const char *name, uint32_t offset, uint32_t size, std::vector<std::pair<uint32_t, uint32_t>> table) {
	ShaderFront::Source ret;
	ret.name = name;
	ret.offset = offset;
	ret.size = size;
	for(auto &entry : table) {
		ret.lines.append(entry.first);
		ret.offsets.append(entry.second);
	}
	return ret;
}

TEST(ShaderStatePositions, LinesAndSourcesOfOffsets) {
	State state;
	EXPECT_EQ(state.get_line(0), ~0u);
	EXPECT_STREQ(state.get_source(0).get(), "memory");
	state.set_name("main");
	state.sources.append(source("main", 0, 100, { { 0, 0 }, { 1, 0 }, { 2, 10 }, { 5, 20 } }));
	state.sources.append(source("inc", 29, 20, { { 0, 0 }, { 1, 0 }, { 2, 8 } }));
	struct Case {
		uint32_t offset;
		const char *source;
		uint32_t line;
	} cases[] = {
		{ 0, "main", 1 },
		{ 7, "main", 1 },
		{ 9, "main", 1 },			// the last byte before the line feed at 10 is still line 1
		{ 10, "main", 2 },			// the line feed before a line belongs to it
		{ 17, "main", 2 },
		{ 19, "main", 2 },
		{ 20, "main", 5 },
		{ 28, "main", 5 },
		{ 29, "inc", 1 },			// the include's table counts from 30, the byte after its start
		{ 34, "inc", 1 },
		{ 37, "inc", 1 },
		{ 38, "inc", 2 },
		{ 48, "inc", 2 },
		{ 49, "main", 5 },
		{ 99, "main", 5 },
		{ 100, "main", 2 },			// outside every source: the last line of the last source
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.offset);
		EXPECT_STREQ(state.get_source(c.offset).get(), c.source);
		EXPECT_EQ(state.get_line(c.offset), c.line);
	}
	state.sources.back().lines.clear();
	state.sources.back().offsets.clear();
	// With the last source's table empty, an offset outside every source has no line left to fall
	// back on.
	EXPECT_EQ(state.get_line(200), ~0u);
}

} // namespace
