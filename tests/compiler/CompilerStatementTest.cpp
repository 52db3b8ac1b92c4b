// Function bodies: statements and control flow compile to modules that pass spirv-val; their errors and where they point.
#include "CompilerTestUtil.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

const char *const header = "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[16]; float floats[]; };\n";

std::string shader(const char *body, const char *functions = "") {
	return std::string(header) + functions + "void main() {\n" + body + "\n}\n";
}

struct Case {
	const char *name;
	const char *body;
	const char *functions;
};

std::string dump(const Result &result) {
	return result.ok ? VelkTest::disassembleSpirv(result.words.data(), result.words.size()) : result.log;
}

} // namespace

TEST(CompilerStatement, BodiesPassValidation) {
	const Case cases[] = {
		{ "locals", "int a = 1; int b = a + 2, c; c = b; values[0] = c;", "" },
		{ "block scopes", "int a = 1; { int b = a; { int a2 = b; values[0] = a2; } } values[1] = a;", "" },
		{ "if", "int a = values[0]; if(a > 1) values[1] = 2;", "" },
		{ "if else", "int a = values[0]; if(a > 1) { values[1] = 2; } else { values[1] = 3; }", "" },
		{ "else if chain", "int a = values[0]; if(a == 1) values[1] = 1; else if(a == 2) values[1] = 2; else values[1] = 3;", "" },
		{ "for", "int s = 0; for(int i = 0; i < 4; i++) { s += i; } values[0] = s;", "" },
		{ "for with steps", "int s = 0; for(int i = 0, j = 8; i < j; i++, j--) s += j - i; values[0] = s;", "" },
		{ "for ever", "int i = 0; for(;;) { i++; if(i > 10) break; } values[0] = i;", "" },
		{ "while", "int i = values[0]; while(i < 10) i += 3; values[1] = i;", "" },
		{ "do while", "int i = 0; do { i += 2; } while(i < 10); values[0] = i;", "" },
		{ "break continue", "int s = 0; for(int i = 0; i < 10; i++) { if(i == 2) continue; if(i == 7) break; s += i; } values[0] = s;", "" },
		{ "nested loops", "int s = 0; for(int i = 0; i < 3; i++) { int j = 0; while(j < i) { s += j; j++; } } values[0] = s;", "" },
		{ "switch", "switch(values[0]) { case 1: case 2: values[1] = 1; break; default: values[1] = 2; break; }", "" },
		{ "switch fall through", "switch(values[0]) { case 0: values[1] = 0; case 1: values[1] += 1; break; case 2: { values[1] = 5; } }", "" },
		{ "switch without default", "switch(values[0]) { case 3: values[1] = 3; break; }", "" },
		{ "switch with if in case", "switch(values[0]) { case 3: if(values[1] > 0) { values[1] = 3; break; } values[2] = 1; case 4: values[3] = 4; }", "" },
		{ "empty switch", "switch(values[0]) { }", "" },
		{ "loop in switch", "switch(values[0]) { case 1: for(int i = 0; i < 3; i++) { if(i == 1) break; values[i] = i; } break; }", "" },
		{ "switch in loop", "for(int i = 0; i < 3; i++) { switch(i) { case 1: values[i] = 1; break; default: break; } values[i] = i; }", "" },
		{ "return", "values[0] = 1; return; values[0] = 2;", "" },
		{ "calls", "values[0] = f(2); g(values[1]); values[2] = h(3u);", "int f(int a) { return a * 2; }\nvoid g(int a) { values[3] = a; }\nint h(int x) { return x; }\n" },
		{ "parameter written", "values[0] = f(3);", "int f(int a) { a += 1; return a; }\n" },
		{ "out parameter", "int r = 0; f(r); values[0] = r;", "void f(out int a) { a = 5; }\n" },
		{ "uint by reference", "uint u = 1u; f(u); values[0] = int(u);", "void f(inout uint v) { v += 1u; }\n" },
		{ "global by reference", "f(counter); values[0] = counter;", "int counter;\nvoid f(inout int v) { v += 1; }\n" },
		{ "const local", "const float h = 1; floats[0] = h / 2;", "" },
		{ "precision and const", "highp float a = 1.0; mediump int b = 2; const int c = 3; values[0] = b + c; floats[0] = a;", "" },
		{ "attributes", "[[unroll]] for(int i = 0; i < 4; i++) { values[i] = i; } [[flatten]] if(values[0] > 0) values[1] = 1; [[branch]] if(values[0] > 1) values[1] = 2; else if(values[0] > 2) values[1] = 3; [[loop]] while(values[2] < 3) values[2]++;", "" },
		{ "comments", "// a comment\nint a = 1; /* another */ values[0] = a; // done", "" },
		{ "gl_ variables", "uint i = gl_GlobalInvocationID.x + gl_LocalInvocationIndex; values[i] = int(gl_WorkGroupSize.x);", "" },
		{ "pre increment statement", "int i = 0; ++i; --i; i++; values[0] = i;", "" },
	};
	for(const Case &c : cases) {
		Result result = compile(shader(c.body, c.functions));
		EXPECT_TRUE(result.ok) << c.name << "\n" << result.log;
	}
}
