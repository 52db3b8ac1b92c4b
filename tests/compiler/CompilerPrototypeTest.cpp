// Functions declared by a prototype: a call needs a body somewhere in the text, whichever side of the caller the
// prototype stands; a prototype that nothing calls is harmless.
#include "CompilerTestUtil.h"

using namespace CompilerTest;

namespace {

const char *const header = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer O { float o[]; };\n";

struct Case {
	const char *name;
	const char *text;
	const char *message;	// null: it compiles
};

} // namespace

TEST(CompilerPrototype, CalledFunctionsNeedABody) {
	const Case cases[] = {
		{ "void prototype before the caller", "void f();\nvoid main() { f(); }\n", "body of \"f\" function is not declared\n" },
		{ "float prototype before the caller", "float g();\nvoid main() { o[0] = g(); }\n", "body of \"g\" function is not declared\n" },
		{ "prototype after the caller's prototype", "void main();\nvoid f();\nvoid main() { f(); }\n", "body of \"f\" function is not declared\n" },
		{ "called from a helper", "float g(float x);\nfloat h(float x) { return g(x) * 2.0; }\nvoid main() { o[0] = h(1.0); }\n",
			"body of \"g\" function is not declared\n" },
		{ "body after the caller", "float g(float x);\nvoid main() { o[0] = g(2.0); }\nfloat g(float x) { return x + 1.0; }\n", nullptr },
		{ "prototype never called", "float g();\nvoid main() { o[0] = 1.0; }\n", nullptr },
		{ "another overload called", "float g(int x);\nfloat g(float x) { return x; }\nvoid main() { o[0] = g(2.0); }\n", nullptr },
		{ "another overload called as a statement", "void g(int x);\nvoid g(float x) { o[0] = x; }\nvoid main() { g(2.0); }\n", nullptr },
	};
	for(const Case &c : cases) {
		std::string source = std::string(header) + c.text;
		std::string message = error(source);
		EXPECT_EQ(message, c.message ? c.message : "<compiled>") << c.name;
	}
}
