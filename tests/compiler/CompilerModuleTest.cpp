// Module assembly: how function bodies are closed, checked by spirv-val.
#include "CompilerTestUtil.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

// Declares the source, lets fill write the bodies, then assembles the module.
template <class F>
std::string assemble(uint32_t model, const char *source, F &&fill, std::vector<uint32_t> *module = nullptr) {
	// The object is created and cleared before the execution model is set, so the model chosen
	// here is the one that parsing and assembly see.
	CompilerTestAccess compiler;
	compiler.create();
	compiler.clear();
	compiler.execution_model = model;
	// Any message thrown by parsing, by fill or by assembly comes back as the result; the tests
	// compare a clean run against "<nothing thrown>".
	return thrown([&] {
		uint32_t offset = 0;
		compiler.parse_global(source, offset, false);
		// Runs after parse_global, so the functions declared in the source already exist and fill
		// can append opcodes to their bodies.
		fill(compiler);
		compiler.create_opcodes(0, 450, nullptr, Compiler::OptionDebugNames);
		// Copied only after create_opcodes returns, so a throw leaves the caller's vector
		// untouched.
		if(module != nullptr) module->assign(compiler.words.get(), compiler.words.get() + compiler.words.size());
	});
}

// Linear search by name that returns the first index in functions; when no function has that name
// it returns ~0u.
uint32_t find_function(CompilerTestAccess &compiler, const char *name) {
	for(uint32_t i = 0; i < compiler.functions.size(); i++) {
		if(compiler.functions[i].name == name) return i;
	}
	return ~0u;
}

} // namespace

TEST(CompilerModule, DiscardEndsTheBody) {
	std::vector<uint32_t> module;
	std::string message = assemble(SpvExecutionModelFragment, "void main() { }", [](CompilerTestAccess &c) {
		// The body of main ends in OpKill, and the check below requires the assembler to append no
		// OpReturn after that terminator.
		c.add_opcode(c.functions[0], SpvOpKill);
	}, &module);
	ASSERT_EQ(message, "<nothing thrown>");
	VelkTest::validateSpirv(module);
	EXPECT_EQ(count_opcode(module, SpvOpReturn), 0u);
}

TEST(CompilerModule, BranchesThatAllReturn) {
	const char *source = "layout(location = 0) out vec4 color; int f() { } void main() { }";
	// if (true) return 1; else return 1;  -- the merge block is reachable only from dead code
	std::vector<uint32_t> module;
	std::string message = assemble(SpvExecutionModelFragment, source, [](CompilerTestAccess &c) {
		uint32_t condition = c.add_constant("b32", (uint64_t)1);
		uint32_t one = c.add_constant("i32", (uint64_t)1);
		Compiler::Function &f = c.functions[find_function(c, "f")];
		// f is never called by main, so it is marked used here to get its body assembled into the
		// module.
		f.used = true;
		// Each label takes a fresh id from num_ids by post-increment, so the three labels never
		// collide with ids already handed out.
		uint32_t then_label = c.num_ids++, else_label = c.num_ids++, merge = c.num_ids++;
		c.add_opcode(f, SpvOpSelectionMerge, { merge, 0 });
		c.add_opcode(f, SpvOpBranchConditional, { condition, then_label, else_label });
		c.add_opcode(f, SpvOpLabel, { then_label });
		c.add_opcode(f, SpvOpReturnValue, { one });
		// Dead branch after a return; the merge block is reached only from blocks like this one,
		// so it must be closed with OpUnreachable (counted below).
		c.add_opcode(f, SpvOpBranch, { merge });
		c.add_opcode(f, SpvOpLabel, { else_label });
		c.add_opcode(f, SpvOpReturnValue, { one });
		c.add_opcode(f, SpvOpBranch, { merge });
		c.add_opcode(f, SpvOpLabel, { merge });
	}, &module);
	ASSERT_EQ(message, "<nothing thrown>");
	VelkTest::validateSpirv(module);
	EXPECT_EQ(count_opcode(module, SpvOpUnreachable), 1u);

	// if (true) return 1;  -- falls off the end
	message = assemble(SpvExecutionModelFragment, source, [](CompilerTestAccess &c) {
		uint32_t condition = c.add_constant("b32", (uint64_t)1);
		uint32_t one = c.add_constant("i32", (uint64_t)1);
		Compiler::Function &f = c.functions[find_function(c, "f")];
		f.used = true;
		uint32_t then_label = c.num_ids++, merge = c.num_ids++;
		c.add_opcode(f, SpvOpSelectionMerge, { merge, 0 });
		// The false edge goes straight to merge, so merge is reachable, and f reaches its end with
		// no value; assembly must throw.
		c.add_opcode(f, SpvOpBranchConditional, { condition, then_label, merge });
		c.add_opcode(f, SpvOpLabel, { then_label });
		c.add_opcode(f, SpvOpReturnValue, { one });
		c.add_opcode(f, SpvOpBranch, { merge });
		c.add_opcode(f, SpvOpLabel, { merge });
	});
	EXPECT_EQ(message, "non-void function must return value\n");
}
