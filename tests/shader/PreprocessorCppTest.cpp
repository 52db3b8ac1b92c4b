// The preprocessor against cpp: the same tokens, and the same file and line for each output line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shader/ShaderState.h"
#include "TestSupport.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using State = ShaderFront::State;

// A token's text and its byte offset in the scanned text; the offset finds the tokens that begin
// an output line.
struct Token {
	std::string text;
	size_t offset;
};

// names and numbers, literals, and single punctuation bytes
std::vector<Token> tokenize(const std::string &text) {
	std::vector<Token> ret;
	size_t i = 0;
	auto word = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
	while(i < text.size()) {
		char c = text[i];
		if(isspace((unsigned char)c)) {
			i++;
			continue;
		}
		size_t start = i;
		// Letters, digits and underscores form one word, so "1.5e3f" splits into "1", "." and
		// "5e3f". Both outputs are cut the same way, so the comparison still holds.
		if(word(c)) {
			while(i < text.size() && word(text[i])) i++;
		} else if(c == '"' || c == '\'') {
			// A quoted literal runs to its matching quote, and a backslash skips the next byte, so
			// "a\"b" stays one token. An unclosed literal runs to the end, and substr clamps its
			// length.
			for(i++; i < text.size() && text[i] != c; i++) {
				if(text[i] == '\\') i++;
			}
			i++;
		} else {
			// Any other byte is a token of its own, so "##" or "<<" become two tokens.
			i++;
		}
		ret.push_back(Token { text.substr(start, i - start), start });
	}
	return ret;
}

struct Position {
	std::string file;
	unsigned line;
};

// the file and line of every token, from cpp's line markers
std::vector<Position> positions(const std::string &text) {
	std::vector<Position> ret;
	Position current { "", 1 };
	size_t begin = 0;
	while(begin < text.size()) {
		size_t end = text.find('\n', begin);
		if(end == std::string::npos) end = text.size();
		std::string line = text.substr(begin, end - begin);
		begin = end + 1;
		unsigned number = 0;
		char name[1024];
		// A marker such as # 3 "a.h" sets the file and the number of the following line and yields
		// no tokens. The %1023 width keeps the name within the buffer.
		if(sscanf(line.c_str(), "# %u \"%1023[^\"]\"", &number, name) == 2) {
			current = Position { name, number };
			continue;
		}
		// Every token on a line gets that line's position, and the line number advances on every
		// non-marker line, empty ones included. So index i here matches token i of the same text.
		for(size_t i = 0; i < tokenize(line).size(); i++) ret.push_back(current);
		current.line++;
	}
	return ret;
}

std::string basename(const std::string &path) {
	size_t slash = path.rfind('/');
	return (slash == std::string::npos) ? path : path.substr(slash + 1);
}

struct Corpus {
	const char *name;
	std::map<std::string, std::string> files;		// main.glsl and the files it includes
};

// Each corpus is written to disk for cpp and fed to the preprocessor from memory. main.glsl is the
// entry point in every corpus.
const Corpus corpora[] = {
	{ "macros", { { "main.glsl",
		"#define N 4\n"
		"#define SQ(x) ((x) * (x))\n"
		"#define ADD(a, b) (a + b)\n"
		"#define CAT(a, b) a##b\n"
		"#define CAT3(a, b, c) a ## b ## c\n"
		"#define STR(a) #a\n"
		"#define EMPTY\n"
		"#define ID(x) x\n"
		"#define VEC vec4(N, N, N, 1.0)\n"
		"#define NONE() 5\n"
		"\n"
		"int t0 = N;\n"
		"float t1 = SQ(N + 1) + ADD(SQ(2), ID(3));\n"
		"int CAT(var, 1) = CAT(1, 2) + CAT3(x, y, z);\n"
		"const char *s = STR(hello world) STR(\"q\");\n"
		"EMPTY int t2 EMPTY;\n"
		"ID(ID(ID(t3)));\n"
		"vec4 v = vec4(ADD(1,\n"
		"   2), 3, 4, 5);\n"
		"int t4 = ADD(\n"
		"  N,\n"
		"  N);\n"
		"int t5 = SQ(SQ(2)) + ID(ID(N));\n"
		"vec4 t6 = VEC * ADD((1, 2), a[3]);\n"
		"int t7 = ADD(\"a,b\", ',') + 1.5e3f + 0x1Fu + N2 + _N;\n"
		"#undef N\n"
		"int t8 = N;\n"
		"#define N 8\n"
		"int t9 = N;\n"
	} } },
	{ "empty and parameterless macros", { { "main.glsl",
		"#define UNIFORM(n)\n"
		"#define F()\n"
		"#define G(a,b)\n"
		"#define H (x)\n"
		"#define Q (a, b)\n"
		"#define K() 7\n"
		"#define P(x) (x)\n"
		"UNIFORM(1) float x = 1.0;\n"
		"F() int y = H;\n"
		"int a0 = 0; F()\n"
		"int z = K() + K( ) + P(3) + G(, ); G(1, 2)\n"
		"int w = Q + P(UNIFORM(2)) + P(F());\n"
		"int a1 = UNIFORM(3) 1;\n"
		"int a2;\n"
	} } },
	{ "macros that name themselves, passed through arguments", { { "main.glsl",
		"#define S S + 1\n"
		"#define F(x) (x + 1)\n"
		"#define G(x, y) F(y) * x\n"
		"#define I(x) x\n"
		"#define W(x) I(I(x))\n"
		"#define R(x) R(x) + x\n"
		"#define P Q\n"
		"#define Q P\n"
		"#define T(x) F(x) + T\n"
		"int r0 = F(S);\n"
		"int r1 = G(S, S) + G(P, F(S));\n"
		"int r2 = W(S) + W(P) + W(W(S));\n"
		"int r3 = F(R(S)) + R(R(1));\n"
		"int r4 = I(F(I(P))) + I(T(S));\n"
		"int r5 = S;\n"
	} } },
	{ "conditionals", { { "main.glsl",
		"#define A 1\n"
		"#define B 0\n"
		"#if A && !B\n"
		"int c0;\n"
		"#elif B\n"
		"int c1;\n"
		"#else\n"
		"int c2;\n"
		"#endif\n"
		"#ifdef A\n"
		"int c3;\n"
		"#ifndef C\n"
		"int c4;\n"
		"#if defined(C) || (A + 2) * 3 == 9 && 7 / 2 == 3 && 010 == 8\n"
		"int c5;\n"
		"#endif\n"
		"#endif\n"
		"#else\n"
		"int c6;\n"
		"#endif\n"
		"#if B\n"
		"#if A\n"
		"int c7;\n"
		"#else\n"
		"int c8;\n"
		"#endif\n"
		"#elif A > 0\n"
		"int c9;\n"
		"#endif\n"
		"#if 0\n"
		"#elif 0\n"
		"#else\n"
		"int c10;\n"
		"#endif\n"
		"#undef A\n"
		"#ifdef A\n"
		"int c11;\n"
		"#endif\n"
		"#if A == 0 && defined(B) && B < 1 && 10 - 2 - 3 == 5\n"
		"int c12;\n"
		"#endif\n"
	} } },
	{ "includes and comments", {
		{ "main.glsl",
			"// header comment\n"
			"#include \"a.h\"\n"
			"int m0; /* block\n"
			"comment */ int m1;\n"
			"\n"
			"\n"
			"#include \"b.h\"\n"
			"int m2 = B_VALUE; // tail\n"
			"  /* one */ int m3; /* two */ int m4;\n"
			"#define LONG 1 + \\\n"
			"  2\n"
			"int m5 = LONG;\n"
			"int m6;\n" },
		{ "a.h",
			"int a0;\n"
			"#define B_VALUE 7\n"
			"\n"
			"int a1;\n" },
		{ "b.h",
			"/* b */\n"
			"int b0;\n"
			"#include \"a.h\"\n"
			"int b1;\n"
			"#include \"c.h\"\n" },
		{ "c.h", "int c0;\n" },
	} },
	{ "included files that begin with a skipped group", {
		{ "main.glsl",
			"int p0;\n"
			"#include \"skip.h\"\n"
			"int p1;\n"
			"#include \"else.h\"\n"
			"int p2;\n"
			"#include \"none.h\"\n"
			"int p3;\n"
			"int p4;\n" },
		{ "skip.h",
			"#if 1\n"
			"#else\n"
			"#define S 8\n"
			"#endif\n"
			"  /* a */ int s0; // t\n"
			"int s1;\n" },
		{ "else.h",
			"#ifdef NONE\n"
			"int e0;\n"
			"\n"
			"#endif\n"
			"int e1;\n"
			"int e2;\n" },
		// no output at all, and no line feed after the skipped group
		{ "none.h",
			"#ifdef NONE\n"
			"int n0;\n"
			"#endif" },
	} },
	{ "comments in directives", { { "main.glsl",
		"#define N 4 // four\n"
		"layout(local_size_x = N) in;\n"
		"#define M 2 /* two */\n"
		"int m0 = M * N;\n"
		"#define L 3 /* three\n"
		"   lines\n"
		" */ + 1\n"
		"int m1 = L;\n"
		"#define ADD(a, b) ((a) /* plus */ + (b)) // sum\n"
		"int m2 = ADD(N, M);\n"
		"#define S \"a // b /* c */\" // d\n"
		"const char *m3 = S;\n"
		"#define T 5 // continued \\\n"
		"   comment\n"
		"int m4 = T;\n"
		"#if N > 3 // yes\n"
		"int m5;\n"
		"#else /* no */\n"
		"int m6;\n"
		"#endif /* end\n"
		"   of if */\n"
		"#ifdef M /* c */\n"
		"int m7;\n"
		"#endif // c\n"
		"#undef M // gone\n"
		"int m8 = M;\n"
		"#define E /* empty */\n"
		"int E m9 = E 1;\n"
	} } },
	{ "continued lines", { { "main.glsl",
		"#define F(a, b) a + b\n"
		"int l0 = 1 + \\\n"
		"   2;\n"
		"int l1 = F(3, \\\n"
		"  4) + \\\n"
		"\\\n"
		"  5;\n"
		"int l2;\n"
		"#if 0\n"
		"int l3 = \\\n"
		"  6;\n"
		"#endif\n"
		"  int l4 \\\n"
		"  = 7;\n"
		"int l5;\n"
		"int l6;\n"
	} } },
	{ "line comments continued by a backslash", { { "main.glsl",
		"int k0 = 1; // one \\\n"
		"int k1 = 2;\n"
		"int k2 = 3; // two \\\n"
		"  lines \\\n"
		"\\\n"
		"  and more\n"
		"int k3 = 4;\n"
		"// a continued comment hides a directive \\\n"
		"#define K 5\n"
		"int k4 = K;\n"
		"#define K 6\n"
		"int k5 = K; // \\ inside, then at the end \\\n"
		"int k6 = K;\n"
		"int k7 = /* block */ 7; //\\\n"
		"\n"
		"int k8;\n"
		"int k9;\n"
	} } },
	{ "object-like values that begin with a parenthesis", { { "main.glsl",
		"#define HALF (1.0) / 2.0\n"
		"#define MASK (1u << 3) | (1u << 5)\n"
		"#define P (a) a\n"
		"#define Q\t(b, c) + b\n"
		"#define R (1)\n"
		"#define F(x) (x) * 2\n"
		"float o0 = HALF;\n"
		"uint o1 = MASK;\n"
		"int o2 = P(2) + Q;\n"
		"int o3 = R + F(3);\n"
		"int o4;\n"
	} } },
	{ "macro names and calls joined by a backslash", { { "main.glsl",
		"#define AB 7\n"
		"#define F(a) a + 1\n"
		"int j0 = A\\\n"
		"B;\n"
		"int j1 = F\\\n"
		"(2) + F\\\n"
		"\\\n"
		"(3);\n"
		"int j2 = F(4\\\n"
		"5) + A\\\n"
		"\\\n"
		"B + F\\\n"
		"\\\n"
		"(A\\\n"
		"B);\n"
		"int j3 = AB\\\n"
		" + 1;\n"
		"#if 0\n"
		"int j\\\n"
		"4;\n"
		"#endif\n"
		"int j5;\n"
		"int j6;\n"
	} } },
	{ "comments inside macro arguments", { { "main.glsl",
		"#define F(a, b) a + b\n"
		"#define G(a) a\n"
		"int n0 = F(1, // one )\n"
		"  2);\n"
		"int n1 = F(3, // two \\\n"
		"  9) , 8);\n"
		"  4);\n"
		"int n2 = F(/* ( */ 5, 6 /* , ) */);\n"
		"int n3 = G(a /* b */ c // d \\\n"
		"  e) f\n"
		"  g);\n"
		"int n4;\n"
		"int n5;\n"
	} } },
};

TEST(PreprocessorCpp, TokensAndLinesMatchCpp) {
	ASSERT_TRUE(VelkTest::requireTool("cpp"));
	for(const Corpus &corpus : corpora) {
		SCOPED_TRACE(corpus.name);
		VelkTest::TempDir dir;
		State state;
		for(auto &file : corpus.files) {
			ASSERT_TRUE(VelkTest::writeFile(dir.file(file.first), file.second));
			// Included files are handed to the state by name. main.glsl itself is passed to the
			// preprocessor directly.
			if(file.first != "main.glsl") state.set_include(file.first.c_str(), String(file.second.c_str()));
		}
		// -undef and -nostdinc keep cpp's predefined macros and system headers out, and -x c makes
		// cpp read the .glsl file as C. The first run keeps line markers for the positions.
		// Inserting -P right after "cpp" gives a second run without markers, used for the token
		// comparison.
		std::vector<std::string> args = { "cpp", "-undef", "-nostdinc", "-x", "c", dir.file("main.glsl") };
		VelkTest::CommandResult marked = VelkTest::run(args);
		args.insert(args.begin() + 1, "-P");
		VelkTest::CommandResult plain = VelkTest::run(args);
		ASSERT_EQ(plain.status, 0) << plain.err;
		ASSERT_EQ(marked.status, 0) << marked.err;

		// The name is set before preprocessing, so positions inside main.glsl report "main.glsl".
		state.set_name("main.glsl");
		String out;
		std::string log;
		bool ok = false;
		{
			// Messages are captured only while preprocessing runs, to show them if it fails.
			VelkTest::LogCapture capture;
			ok = ShaderFront::preprocessor(corpus.files.at("main.glsl").c_str(), out, state);
			log = capture.text;
		}
		ASSERT_TRUE(ok) << log;

		// the same tokens in the same order
		std::string text = out.get();
		// Only token texts are compared; spacing and line breaks between tokens may differ.
		std::vector<Token> mine = tokenize(text), theirs = tokenize(plain.out);
		std::vector<std::string> a, b;
		for(const Token &t : mine) a.push_back(t.text);
		for(const Token &t : theirs) b.push_back(t.text);
		ASSERT_EQ(a, b) << text << "\n----\n" << plain.out;

		// the first token of every output line, looked up at the line feed before it as the compiler does
		std::vector<Position> expected = positions(marked.out);
		// expected holds one entry per token of cpp's output, so the counts must match for index i
		// to name the same token in both.
		ASSERT_EQ(expected.size(), mine.size());
		size_t lines = 0;
		for(size_t i = 0; i < mine.size(); i++) {
			size_t offset = mine[i].offset;
			// Only a token at offset 0 or right after a line feed starts an output line; later
			// tokens on the line are skipped.
			if(offset != 0 && text[offset - 1] != '\n') continue;
			lines++;
			// The position is looked up at the line feed before the token; the first token, which
			// has none, uses offset 0.
			uint32_t at = (offset == 0) ? 0 : (uint32_t)offset - 1;
			SCOPED_TRACE(text.substr(offset, text.find('\n', offset) - offset));
			EXPECT_EQ(basename(state.get_source(at).get()), basename(expected[i].file));
			EXPECT_EQ(state.get_line(at), expected[i].line);
		}
		// Requiring at least five checked line starts keeps the loop from passing on an output
		// with almost no lines.
		EXPECT_GE(lines, 5u);
	}
}

} // namespace
