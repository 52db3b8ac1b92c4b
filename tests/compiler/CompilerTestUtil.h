// Compiling shader text in tests: the module as words, the logged messages, and the spirv-val gate.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "support/LogCapture.h"
#include "support/SpirvVal.h"

namespace Velk {

// The compiler with the internals that white-box tests drive and inspect; the compiler's one friend.
class CompilerTestAccess : public Compiler {
public:
	using Compiler::add_binary_opcode; using Compiler::add_cast_opcodes; using Compiler::add_constant;
	using Compiler::add_extract_opcode; using Compiler::add_image; using Compiler::add_opcode; using Compiler::add_target;
	using Compiler::add_type; using Compiler::add_unary_opcode; using Compiler::clear; using Compiler::create;
	using Compiler::create_opcodes; using Compiler::evaluate_constant; using Compiler::get_constant;
	using Compiler::get_swizzle; using Compiler::get_target_flags; using Compiler::get_target_type_name;
	using Compiler::get_type_alignment; using Compiler::get_type_components; using Compiler::get_type_name;
	using Compiler::get_type_size; using Compiler::get_variable; using Compiler::is_reserved;
	using Compiler::parse_array_length; using Compiler::parse_global;
	using Compiler::block_names; using Compiler::builtin_names; using Compiler::capabilities;
	using Compiler::decoration_names; using Compiler::execution_model; using Compiler::execution_modes;
	using Compiler::local_size;
	using Compiler::extensions; using Compiler::format_names; using Compiler::fragment_names;
	using Compiler::function_names; using Compiler::functions; using Compiler::layout_names; using Compiler::num_ids;
	using Compiler::reserved_names; using Compiler::scope; using Compiler::std450_names; using Compiler::storage_names;
	using Compiler::structures; using Compiler::type_names; using Compiler::variables; using Compiler::words;
};

}

namespace CompilerTest {

// The outcome of one compile. `words` is filled only when `ok` is true, `log` holds every message
// logged during the compile, and `error_offset` is the position in the source that compileGLSL
// reports; the offset tests read it as an index into the text.
struct Result {
	bool ok = false;
	std::vector<uint32_t> words;
	std::string log;
	uint32_t error_offset = 0;
};

// Stage numbers passed as the type argument of compileGLSL; Compute is the default for every
// helper below.
enum : uint32_t { Vertex = 1, Fragment = 5, Compute = 6 };

// Compiles on the given compiler; a successful module always passes spirv-val.
inline Result compile(Velk::Compiler &compiler, const std::string &source, uint32_t type = Compute, Velk::Compiler::Options options = Velk::Compiler::OptionDebugNames) {
	Result result;
	// The capture collects log output while it is alive, so it must exist before compileGLSL runs
	// and be read before it goes out of scope.
	VelkTest::LogCapture capture;
	result.ok = compiler.compileGLSL(type, source.c_str(), nullptr, result.error_offset, options);
	result.log = capture.text;
	const Velk::Array<uint32_t> &words = compiler.getWords();
	// Words are copied and validated only on success, so a failed compile never reaches spirv-val.
	if(result.ok) {
		result.words.assign(words.get(), words.get() + words.size());
		VelkTest::validateSpirv(result.words);
	}
	return result;
}

inline Result compile(const std::string &source, uint32_t type = Compute, Velk::Compiler::Options options = Velk::Compiler::OptionDebugNames) {
	// A new compiler for each call, so no state from an earlier compile carries over.
	Velk::Compiler compiler;
	return compile(compiler, source, type, options);
}

// The message of a failed compile without the log prefix.
inline std::string error(const std::string &source, uint32_t type = Compute) {
	Result result = compile(source, type);
	// Success is reported as a string so callers can compare every outcome with EXPECT_EQ.
	if(result.ok) return "<compiled>";
	const char *prefix = "Compiler::compileGLSL(): ";
	size_t position = result.log.find(prefix);
	// Drops everything up to and including the prefix; for example, "Compiler::compileGLSL():
	// expecting ';'\n" becomes "expecting ';'\n". Without the prefix, the whole log is returned.
	return (position == std::string::npos) ? result.log : result.log.substr(position + strlen(prefix));
}

// The message thrown by an operation, or "<nothing thrown>".
template <class F>
std::string thrown(F &&f) {
	try {
		f();
	} catch(const Velk::String &message) {
		return message.get();
	}
	return "<nothing thrown>";
}

// Instructions of a module: opcode and operand words.
struct Instruction {
	uint32_t opcode;
	std::vector<uint32_t> operands;
};

inline std::vector<Instruction> instructions(const std::vector<uint32_t> &words) {
	std::vector<Instruction> ret;
	// Skips the five header words of a SPIR-V module. Each instruction's first word holds its word
	// count in the high 16 bits and its opcode in the low 16. Operands exclude that first word, so
	// operands[0] is the next word.
	for(size_t i = 5; i < words.size();) {
		uint32_t count = words[i] >> 16;
		// A zero count or an instruction running past the end stops the walk, so damaged words
		// give a shorter list instead of reads out of bounds.
		if(count == 0 || i + count > words.size()) break;
		ret.push_back({ words[i] & 0xffff, std::vector<uint32_t>(words.begin() + i + 1, words.begin() + i + count) });
		i += count;
	}
	return ret;
}

inline size_t count_opcode(const std::vector<uint32_t> &words, uint32_t opcode) {
	size_t ret = 0;
	// Counts across the whole module, every function included.
	for(const Instruction &i : instructions(words)) ret += (i.opcode == opcode);
	return ret;
}

} // namespace CompilerTest
