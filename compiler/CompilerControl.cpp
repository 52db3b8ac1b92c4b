// Structured control flow: if, switch and the three loops, with their merge and continue blocks.
#include "compiler/Compiler.h"

#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

// Whether the current block can't be reached: it ended, or it starts with a label that the instruction writer
// inserted after a terminator, which nothing branches to.
bool Compiler::is_dead(const Compiler::Function &function) {
	if(is_terminator(function.last_opcode)) return true;
	uint32_t label = ~0u;
	for(uint32_t i = 0; i < function.words.size();) {
		uint32_t count = function.words[i] >> 16;
		if(count == 0) break;
		if((function.words[i] & 0xffff) == SpvOpLabel && count == 2 && i + 1 < function.words.size()) label = i + 1;
		i += count;
	}
	return (label != ~0u && function.words[label] == ~0u);
}

// Ends the current block with a branch to a label of the construct; a dead block ends without one, since a branch
// from outside a construct to its continue or merge block is invalid. Returns the position of the label word, or ~0u.
uint32_t Compiler::add_branch(Compiler &compiler, Compiler::Function &function, uint32_t label) {
	if(is_terminator(function.last_opcode)) return ~0u;
	if(is_dead(function)) {
		compiler.add_opcode(function, SpvOpUnreachable);
		return ~0u;
	}
	compiler.add_opcode(function, SpvOpBranch, { label });
	return function.words.size() - 1;
}

bool Compiler::is_blank_text(const char *s) {
	return s[Parser::skipSpaces(s)] == 0;
}

void Compiler::patch(Compiler::Function &function, const Array<uint32_t> &positions, uint32_t label) {
	for(uint32_t position : positions) function.words[position] = label;
}

// The comma operator is not built: a comma ends an expression, and between statements only the steps of a for loop
// take it (each is a statement of its own).
void Compiler::comma_operator() {
	Parser::error("can't use the comma operator outside a for loop's steps\n");
}

// Refuses a comma outside brackets in a text that holds one expression.
void Compiler::check_comma(const char *text) {
	int32_t depth = 0;
	for(const char *s = text; *s; s++) {
		if(*s == '(' || *s == '[' || *s == '{') depth++;
		else if(*s == ')' || *s == ']' || *s == '}') depth--;
		else if(*s == ',' && depth == 0) comma_operator();
	}
}

// A bool condition from the text between parentheses, with nothing left over.
// condition -> expression
uint32_t Compiler::parse_condition(Compiler &compiler, const char *text, Compiler::Function &function, Compiler::Scope *scope) {
	check_comma(text);
	const char *s = text;
	uint32_t value = compiler.parse_expression(s, String("b32"), function, scope);
	s += Parser::skipSpaces(s);
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	return value;
}

// Keeps the function's break and continue lists of the enclosing constructs while a construct is read.
struct SavedLists {
	SavedLists(Compiler::Function &function) : function(function), loop_breaks(function.loop_breaks), loop_continues(function.loop_continues), switch_breaks(function.switch_breaks) { }
	~SavedLists() {
		function.loop_breaks = loop_breaks;
		function.loop_continues = loop_continues;
		function.switch_breaks = switch_breaks;
	}
	Compiler::Function &function;
	Array<uint32_t> *loop_breaks;
	Array<uint32_t> *loop_continues;
	Array<uint32_t> *switch_breaks;
};

// Counts the loops around the code being written while one is read.
struct LoopDepth {
	explicit LoopDepth(Compiler::Function &function) : function(function) { function.loops++; }
	~LoopDepth() { function.loops--; }
	Compiler::Function &function;
};

// selection_statement -> 'if' '(' condition ')' statement [ 'else' statement ]
void Compiler::parse_if(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control) {
	NestingGuard guard(*this);
	const char *s = text;
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	uint32_t condition = parse_condition(*this, region.get(), function, scope);

	add_opcode(function, SpvOpSelectionMerge, { ~0u, (uint32_t)control });
	uint32_t merge_position = function.words.size() - 2;
	uint32_t then_label = num_ids++;
	add_opcode(function, SpvOpBranchConditional, { condition, then_label, ~0u });
	uint32_t false_position = function.words.size() - 1;
	add_opcode(function, SpvOpLabel, { then_label });
	parse_statement(source, s, error_offset, function, scope, SpvSelectionControlMaskNone);
	ArrayStack<uint32_t, 2> branches;
	uint32_t position = add_branch(*this, function, ~0u);
	if(position != ~0u) branches.append(position);

	// comments may stand between the statement and its else
	const char *t = s + Parser::skipSpaces(s);
	while(t[0] == '/' && (t[1] == '/' || t[1] == '*')) {
		const char *end = (t[1] == '*') ? strstr(t + 2, "*/") : nullptr;
		t += (t[1] == '/') ? Parser::skipLine(t, true) : (end != nullptr) ? (uint32_t)(end + 2 - t) : (uint32_t)strlen(t);
		t += Parser::skipSpaces(t);
	}
	bool has_else = (strncmp(t, "else", 4) == 0);
	// a name that only begins with the four letters is no else
	char next = has_else ? t[4] : 0;
	if((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') || next == '_') has_else = false;
	if(has_else) {
		s = t + 4;
		uint32_t else_label = num_ids++;
		function.words[false_position] = else_label;
		add_opcode(function, SpvOpLabel, { else_label });
		parse_statement(source, s, error_offset, function, scope, control);
		position = add_branch(*this, function, ~0u);
		if(position != ~0u) branches.append(position);
	}

	uint32_t merge = num_ids++;
	function.words[merge_position] = merge;
	if(!has_else) function.words[false_position] = merge;
	patch(function, branches, merge);
	add_opcode(function, SpvOpLabel, { merge });
	text = s;
}

// Loop header: branch to it, the loop merge with placeholders, and the branch to the first block of the loop.
uint32_t Compiler::begin_loop(Compiler &compiler, Compiler::Function &function, uint32_t control, uint32_t &merge_position) {
	uint32_t header = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpBranch, { header });
	compiler.add_opcode(function, SpvOpLabel, { header });
	compiler.add_opcode(function, SpvOpLoopMerge, { ~0u, ~0u, control });
	merge_position = function.words.size() - 3;
	uint32_t block = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpBranch, { block });
	compiler.add_opcode(function, SpvOpLabel, { block });
	return header;
}

// The continue block: every continue and the end of the body go there.
uint32_t Compiler::begin_continue(Compiler &compiler, Compiler::Function &function, uint32_t merge_position, const Array<uint32_t> &continues) {
	uint32_t label = compiler.num_ids++;
	function.words[merge_position + 1] = label;
	patch(function, continues, label);
	add_branch(compiler, function, label);
	compiler.add_opcode(function, SpvOpLabel, { label });
	return label;
}

void Compiler::end_loop(Compiler &compiler, Compiler::Function &function, uint32_t merge_position, const Array<uint32_t> &breaks) {
	uint32_t merge = compiler.num_ids++;
	function.words[merge_position] = merge;
	patch(function, breaks, merge);
	compiler.add_opcode(function, SpvOpLabel, { merge });
}

// The loop condition and the branch into the body; an empty condition is always true.
void Compiler::begin_body(Compiler &compiler, const char *text, Compiler::Function &function, Compiler::Scope *scope, Array<uint32_t> &breaks) {
	uint32_t condition = is_blank_text(text) ? compiler.add_constant("b32", (uint64_t)1) : parse_condition(compiler, text, function, scope);
	uint32_t body = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpBranchConditional, { condition, body, ~0u });
	breaks.append(function.words.size() - 1);
	compiler.add_opcode(function, SpvOpLabel, { body });
}

// for_statement -> 'for' '(' [ init ] ';' [ condition ] ';' [ expression ] ')' statement
void Compiler::parse_for(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control) {
	NestingGuard guard(*this);
	const char *s = text;
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	Scope loop;
	loop.parent = scope;

	// init; condition; step
	const char *r = region.get();
	StringStack<256> init, condition, step;
	r += Parser::readRegion(r, init, 0, ';');
	if(*r != ';') Parser::error("expecting ';'\n");
	r++;
	r += Parser::readRegion(r, condition, 0, ';');
	if(*r != ';') Parser::error("expecting ';'\n");
	r++;
	// steps separated by commas are statements of their own
	step = r;
	int32_t depth = 0;
	for(uint32_t i = 0; i < step.size(); i++) {
		char c = step[i];
		if(c == '(' || c == '[' || c == '{') depth++;
		else if(c == ')' || c == ']' || c == '}') depth--;
		else if(c == ',' && depth == 0) step[i] = ';';
	}

	uint32_t offset = error_offset;
	if(!is_blank_text(init.get())) {
		init += ';';
		const char *t = init.get();
		parse_function(init.get(), t, offset, function, &loop);
	}

	SavedLists saved(function);
	LoopDepth loop_depth(function);
	ArrayStack<uint32_t, 16> breaks, continues;
	function.loop_breaks = &breaks;
	function.loop_continues = &continues;
	function.switch_breaks = nullptr;

	uint32_t merge_position = 0;
	uint32_t header = begin_loop(*this, function, control, merge_position);
	begin_body(*this, condition.get(), function, &loop, breaks);
	parse_statement(source, s, error_offset, function, &loop, SpvSelectionControlMaskNone);
	begin_continue(*this, function, merge_position, continues);
	if(!is_blank_text(step.get())) {
		step += ';';
		const char *t = step.get();
		parse_function(step.get(), t, offset, function, &loop);
	}
	add_opcode(function, SpvOpBranch, { header });
	end_loop(*this, function, merge_position, breaks);
	text = s;
}

// while_statement -> 'while' '(' condition ')' statement
void Compiler::parse_while(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control) {
	NestingGuard guard(*this);
	const char *s = text;
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	if(is_blank_text(region.get())) Parser::error("invalid expression\n");
	Scope loop;
	loop.parent = scope;

	SavedLists saved(function);
	LoopDepth loop_depth(function);
	ArrayStack<uint32_t, 16> breaks, continues;
	function.loop_breaks = &breaks;
	function.loop_continues = &continues;
	function.switch_breaks = nullptr;

	uint32_t merge_position = 0;
	uint32_t header = begin_loop(*this, function, control, merge_position);
	begin_body(*this, region.get(), function, &loop, breaks);
	parse_statement(source, s, error_offset, function, &loop, SpvSelectionControlMaskNone);
	begin_continue(*this, function, merge_position, continues);
	add_opcode(function, SpvOpBranch, { header });
	end_loop(*this, function, merge_position, breaks);
	text = s;
}

// do_statement -> 'do' statement 'while' '(' condition ')' ';'
void Compiler::parse_do_while(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control) {
	NestingGuard guard(*this);
	const char *s = text;
	Scope loop;
	loop.parent = scope;

	SavedLists saved(function);
	LoopDepth loop_depth(function);
	ArrayStack<uint32_t, 16> breaks, continues;
	function.loop_breaks = &breaks;
	function.loop_continues = &continues;
	function.switch_breaks = nullptr;

	uint32_t merge_position = 0;
	uint32_t header = begin_loop(*this, function, control, merge_position);
	parse_statement(source, s, error_offset, function, &loop, SpvSelectionControlMaskNone);
	begin_continue(*this, function, merge_position, continues);

	s += Parser::skipSpaces(s);
	error_offset = (uint32_t)(s - source);
	StringStack<64> word;
	if((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_') s += Parser::readName(s, word);
	if(word != "while") Parser::error("unexpected \"%s\"\n", word.empty() ? s : word.get());
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	uint32_t condition = parse_condition(*this, region.get(), function, &loop);
	add_opcode(function, SpvOpBranchConditional, { condition, header, ~0u });
	breaks.append(function.words.size() - 1);
	end_loop(*this, function, merge_position, breaks);
	// the ';' that ends the statement belongs to it, also where it is the body of an if or a loop
	if(Parser::getSymbol(s) == ';') s += Parser::expectSymbol(s, ';');
	text = s;
}

// switch_statement -> 'switch' '(' expression ')' '{' { ( 'case' constant_expression | 'default' ) ':' { statement } } '}'
void Compiler::parse_switch(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control) {
	NestingGuard guard(*this);
	const char *s = text;
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	const char *r = region.get();
	check_comma(r);
	uint32_t selector = parse_expression(r, String(), function, scope);
	r += Parser::skipSpaces(r);
	if(*r != 0) Parser::error("unexpected \"%s\"\n", r);
	Flags selector_flags = get_target_flags(selector);
	if(!(selector_flags & FlagScalar) || !(selector_flags & (FlagSigned | FlagUnsigned))) Parser::error("invalid switch selector %s\n", get_type_name(selector_flags).get());

	// the closing brace is found first: a case without break reads up to it and past it
	if(Parser::getSymbol(s) != '{') Parser::error("expecting '{'\n");
	s += Parser::skipSpaces(s);
	String body;
	const char *end = s + Parser::readRegion(s, body, '{', '}') - 1;
	if(*end != '}') Parser::error("expecting '}'\n");
	s++;

	uint32_t start = function.words.size();
	uint32_t last_opcode = function.last_opcode;
	SavedLists saved(function);
	ArrayStack<uint32_t, 16> breaks;
	function.switch_breaks = &breaks;
	function.loop_breaks = nullptr;
	// a continue inside the switch goes on with the enclosing loop
	Array<uint32_t> *continues = function.loop_continues;
	uint32_t num_continues = (continues != nullptr) ? continues->size() : 0;
	Scope block;
	block.parent = scope;

	ArrayStack<uint32_t, 64> targets;
	uint32_t default_label = ~0u;
	// a label is taken again only while its block is still empty: a label written by a nested construct has branches to it
	uint32_t open_label = ~0u, open_size = ~0u;
	auto open_block = [&]() {
		if(open_size == function.words.size()) return open_label;
		open_label = num_ids++;
		if(function.words.size() > start) add_branch(*this, function, open_label);
		add_opcode(function, SpvOpLabel, { open_label });
		open_size = function.words.size();
		return open_label;
	};
	StringStack<64> word;
	while(true) {
		s += Parser::skipSpaces(s);
		error_offset = (uint32_t)(s - source);
		if(s >= end) {
			s = end + 1;
			break;
		}
		if(s[0] == '/' && (s[1] == '/' || s[1] == '*')) {
			const char *close = (s[1] == '*') ? strstr(s + 2, "*/") : nullptr;
			if(s[1] == '/') s += Parser::skipLine(s, true);
			else s = (close != nullptr) ? close + 2 : end;
			continue;
		}
		uint32_t label = open_block();
		s += Parser::readName(s, word);
		if(word == "case") {
			StringStack<64> value_text;
			s += Parser::readRegion(s, value_text, 0, ':');
			// a label is a value of the selector's type: a 16-bit one is cut and extended as the selector's words are
			String label_value = get_typed_value(get_type_name(selector_flags & (FlagKindMask | FlagWidthMask)), evaluate_constant(value_text.get(), scope));
			int32_t value = (int32_t)(uint32_t)label_value.toi64(10);
			for(uint32_t i = 0; i < targets.size(); i += 2) {
				if((int32_t)targets[i] == value) Parser::error("%d target is already declared\n", value);
			}
			targets.append((uint32_t)value);
			targets.append(label);
		} else if(word == "default") {
			if(default_label != ~0u) Parser::error("default target is already declared\n");
			default_label = label;
		} else {
			Parser::error("unexpected \"%s\"\n", word.get());
		}
		s += Parser::expectSymbol(s, ':');
		parse_function(source, s, error_offset, function, &block);
		if(s > end) break;
	}
	if(function.words.size() == start) {
		text = s;
		return;
	}

	uint32_t merge = open_block();
	if(default_label == ~0u) default_label = merge;
	patch(function, breaks, merge);
	// the case blocks move behind the switch instruction, so the labels inserted so far get their ids now
	for(uint32_t position : function.labels) function.words[position] = num_ids++;
	function.labels.clear();
	ArrayStack<uint32_t, 1024> cases(function.words.get() + start, function.words.size() - start);
	function.words.resize(start);
	function.last_opcode = last_opcode;
	add_opcode(function, SpvOpSelectionMerge, { merge, (uint32_t)control });
	ArrayStack<uint32_t, 64> operands;
	operands.append(default_label);
	operands.append(targets);
	add_opcode(function, SpvOpSwitch, { selector }, &operands);
	// the continues recorded in the cases moved with them
	for(uint32_t i = num_continues; continues != nullptr && i < continues->size(); i++) (*continues)[i] += function.words.size() - start;
	function.words.append(cases);
	function.last_opcode = SpvOpLabel;
	text = s;
}

}
