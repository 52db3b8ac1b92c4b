// Printing the functions of a SPIR-V module: blocks, structured control flow and local declarations.
#include <spirv/unified1/spirv.h>

#include "core/Log.h"
#include "shader/ShaderSpirv.h"

namespace Velk {

namespace {

// the line ends of a text
uint32_t count_lines(const String &text) {
	uint32_t count = 0;
	for(uint32_t i = 0; i < text.size(); i++) count += (text[i] == '\n');
	return count;
}

} // namespace

// reset_budget runs before any text is built; the source is the module declarations followed by
// the text of every function.
StringStack<64> ShaderSpirv::getSource() const {
	reset_budget();
	StringStack<64> ret = get_declarations();
	ret += get_functions();
	return ret;
}

// Scans from it to the OpFunctionEnd of the function. The pointer id counts as an output only if
// no OpLoad or OpAccessChain uses it as its pointer operand and no OpFunctionCall passes it as an
// argument. Stores through it do not count. Running off the end also returns true.
bool ShaderSpirv::is_output_argument(ConstIterator it, uint32_t id) const {
	for(; it; it += get_size(it)) {
		uint32_t op = get_opcode(it);
		uint32_t wc = get_size(it);
		if(op == SpvOpFunctionEnd) return true;
		if(op == SpvOpFunctionCall) {
			// OpFunctionCall holds its result type, result id and callee in words 1 to 3, so the
			// arguments start at word 4.
			for(uint32_t k = 4; k < wc; k++) {
				if(it[k] == id) return false;
			}
		} else if((op == SpvOpLoad || op == SpvOpAccessChain) && get_word(it, 3) == id) {
			return false;
		}
	}
	return true;
}

// For each id in functions, walks from its OpFunction instruction. It prints the return type and
// name, then one entry per OpFunctionParameter. The first OpLabel closes the parameter list and
// prints the whole body through get_block. Reaching OpFunctionEnd before any label ends the
// function as a prototype.
StringStack<64> ShaderSpirv::get_functions() const {
	StringStack<64> ret;
	for(uint32_t i = 0; i < functions.size(); i++) {
		uint32_t function = functions[i];
		// The start is kept so that is_output_argument can scan the whole function for each
		// pointer parameter.
		ConstIterator position = get_target(function);
		for(ConstIterator it = position; it; it += get_size(it)) {
			uint32_t op = get_opcode(it);
			if(op == SpvOpFunction) {
				ret += get_prefix(function, nullptr);
				ret += get_type(get_word(it, 1), nullptr);
				ret += " ";
				ret += get_name(function);
				ret += "(";
			} else if(op == SpvOpFunctionParameter) {
				uint32_t type = get_word(it, 1);
				uint32_t parameter = get_word(it, 2);
				// The first parameter follows "(" directly; each later one is separated by ", ".
				if(ret.back() != '(') ret += ", ";
				// Only pointer parameters get a qualifier: "out" when the function never reads
				// through them, otherwise "inout". Value parameters print bare.
				if(get_opcode(find_target(type)) == SpvOpTypePointer) ret += is_output_argument(position, parameter) ? "out " : "inout ";
				ret += get_type(type, nullptr);
				ret += " ";
				ret += get_name(parameter);
				ConstIterator parameter_type = get_target_type(parameter);
				// Word 3 of OpTypeArray is the id of its length, printed as a value. A
				// four-element array prints as "float a[4]".
				if(get_opcode(parameter_type) == SpvOpTypeArray) {
					ret += "[";
					ret += get_value(get_word(parameter_type, 3), false);
					ret += "]";
				}
			} else if(op == SpvOpLabel) {
				ret += ")";
				ret += get_postfix(function, nullptr);
				ret += " {\n";
				// Each function gets an empty PendingMap, so no undeclared local carries over from
				// one function to the next.
				PendingMap pending;
				// Indent 1 marks the function's top level, where get_block leaves out a final bare
				// "return;".
				ret += get_block(get_word(it, 1), 1, pending, nullptr);
				ret += "}\n";
				// get_block has already followed the body through every block, so the walk stops
				// here.
				break;
			} else if(op == SpvOpFunctionEnd) {
				// a function without a body is a prototype
				ret += ");\n";
				break;
			}
		}
	}
	return ret;
}

// Decides whether a result could be printed as a named local. It must produce a result, be used at
// least once and not already be named. Its type must not be void, a pointer, an image, a sampler
// or a sampled image.
bool ShaderSpirv::is_declarable(ConstIterator it) const {
	uint32_t op = get_opcode(it);
	if(!is_target_opcode(op)) return false;
	uint32_t r = get_word(it, 2);
	uint32_t uses = get_uses(r);
	if(uses == 0 || is_named(r)) return false;
	// images, samplers and pointers have no locals of their own
	switch(get_opcode(find_target(get_word(it, 1)))) {
		case SpvOpTypeVoid: case SpvOpTypePointer: case SpvOpTypeImage: case SpvOpTypeSampler: case SpvOpTypeSampledImage: return false;
		case 0xffffffffu: return false;
		default: break;
	}
	// Loads, constructs, extracts, shuffles and selects always qualify. Calls and extended
	// instructions qualify only when used once, because get_block prints any other count as a
	// statement of its own.
	switch(op) {
		case SpvOpLoad: case SpvOpCompositeConstruct: case SpvOpCompositeExtract: case SpvOpVectorShuffle: case SpvOpSelect:
			return true;
		// calls used more than once are statements of their own already
		case SpvOpFunctionCall: case SpvOpExtInst:
			return uses == 1;
		default: break;
	}
	// Image and internal opcodes, except OpSampledImage, qualify only when used once, for the same
	// reason as calls.
	if(is_unary_opcode(op) || is_binary_opcode(op)) return true;
	if((is_image_opcode(op) && op != SpvOpSampledImage) || is_internal_opcode(op)) return uses == 1;
	return false;
}

// Looks only at the instructions of one block, from after its label up to its branch or the next
// label. It returns true when any declarable value there has text longer than MaxValueText.
bool ShaderSpirv::is_long_test(uint32_t label) const {
	ConstIterator it = find_target(label);
	if(get_opcode(it) != SpvOpLabel) return false;
	for(it += get_size(it); it && get_opcode(it) != SpvOpLabel && !is_branch_opcode(get_opcode(it)); it += get_size(it)) {
		if(is_declarable(it) && get_value(get_word(it, 2), false).size() > MaxValueText) return true;
	}
	return false;
}

// Mirrors the cases in which get_block prints a statement of its own: stores, calls or extended
// instructions used other than once, and image or internal instructions without a result or used
// other than once. It also covers constant IAdd or ISub where the result or its first operand is
// used more than once. Such a test block cannot be folded into a for header.
bool ShaderSpirv::has_test_statements(uint32_t label) const {
	ConstIterator it = find_target(label);
	if(get_opcode(it) != SpvOpLabel) return false;
	for(it += get_size(it); it && get_opcode(it) != SpvOpLabel && !is_branch_opcode(get_opcode(it)); it += get_size(it)) {
		uint32_t op = get_opcode(it);
		bool has_result = is_target_opcode(op);
		uint32_t r = has_result ? get_word(it, 2) : 0;
		if(op == SpvOpStore) return true;
		if((op == SpvOpFunctionCall || op == SpvOpExtInst) && get_uses(r) != 1) return true;
		if(((is_image_opcode(op) && op != SpvOpSampledImage) || is_internal_opcode(op)) && (!has_result || get_uses(r) != 1)) return true;
		if((op == SpvOpIAdd || op == SpvOpISub) && get_opcode(find_target(get_word(it, 4))) == SpvOpConstant &&
			(get_uses(r) > 1 || get_uses(get_word(it, 3)) > 1)) return true;
	}
	return false;
}

// Saves the three step_ members, sets them for this call and restores them afterwards. This lets
// the members act as a stack, so a caller's settings are back in place once the step text is
// built.
StringStack<64> ShaderSpirv::get_step(uint32_t label, uint32_t indent, bool long_values, StringStack<64> *declarations, PendingMap &pending, const Block *parent) const {
	StringStack<64> *outer = step_declarations;
	uint32_t outer_indent = step_indent;
	bool outer_long = step_long;
	step_declarations = declarations;
	step_indent = indent;
	step_long = long_values;
	// Indent 0 together with a non-null declarations buffer makes get_block join the block's
	// statements with ", " instead of printing them as lines.
	StringStack<64> ret = get_block(label, 0, pending, parent);
	step_declarations = outer;
	step_indent = outer_indent;
	step_long = outer_long;
	return ret;
}

// Collects the values the block at label needs, following definitions transitively, but only those
// defined between first and end. For example, if the test compares %c and %c = %a + %b was made in
// the body, both %c and then %a and %b are added.
void ShaderSpirv::get_used_values(uint32_t label, ConstIterator first, ConstIterator end, Set<uint32_t> &values) const {
	Array<uint32_t> operands;
	// the operands of an instruction: the words after its result, or all words of one without a result
	auto add_operands = [&](ConstIterator it) {
		uint32_t wc = get_size(it);
		// Instructions with a result hold their type and id in words 1 and 2, so their operands
		// start at word 3. Instructions without a result start at word 1.
		for(uint32_t k = is_target_opcode(get_opcode(it)) ? 3 : 1; k < wc; k++) operands.append(it[k]);
	};
	ConstIterator it = find_target(label);
	if(get_opcode(it) != SpvOpLabel) return;
	for(it += get_size(it); it && get_opcode(it) != SpvOpLabel; it += get_size(it)) {
		add_operands(it);
		// The block's branch is included, so the condition of a conditional branch counts as used.
		if(is_branch_opcode(get_opcode(it))) break;
	}
	Set<uint32_t> seen;
	while(operands.size() > 0) {
		uint32_t id = operands[operands.size() - 1];
		operands.setSize(operands.size() - 1);
		// An id reached through several operands is expanded only once.
		if(seen.find(id)) continue;
		seen.append(id);
		ConstIterator definition = find_target(id);
		// The walk stops at ids defined outside [first, end), at unknown ids and at definitions
		// that make no result.
		if(definition.isEnd() || definition < first || !(definition < end) || !is_target_opcode(get_opcode(definition))) continue;
		values.append(id);
		add_operands(definition);
	}
}

// When r is hoisted, its declaration goes into the hoisting loop's declaration buffer at that
// loop's indent, and only the bare name is returned for use in place. Otherwise the declaration
// text is returned unchanged.
StringStack<64> ShaderSpirv::get_naming(uint32_t r, const StringStack<64> &declaration) const {
	auto found = hoisted.find(r);
	if(!found) return declaration;
	StringStack<64> &declarations = *found->value.declarations;
	declarations += StringStack<64>(found->value.indent, '\t');
	declarations += declaration;
	declarations += ";\n";
	return StringStack<64>(get_name(r));
}

StringStack<64> ShaderSpirv::get_flow(ConstIterator merge, const String &) const {
	// Only an exact match of a single flatten, don't-flatten, unroll or don't-unroll control gives
	// an attribute; any other control value prints nothing.
	uint32_t op = get_opcode(merge);
	if(op == SpvOpSelectionMerge) {
		uint32_t control = get_word(merge, 2);
		if(control == SpvSelectionControlFlattenMask) return StringStack<64>("[flatten] ");
		if(control == SpvSelectionControlDontFlattenMask) return StringStack<64>("[branch] ");
	} else if(op == SpvOpLoopMerge) {
		// OpLoopMerge holds the merge label, the continue label and then the loop control, so the
		// control is word 3. OpSelectionMerge has its control in word 2.
		uint32_t control = get_word(merge, 3);
		if(control == SpvLoopControlUnrollMask) return StringStack<64>("[unroll] ");
		if(control == SpvLoopControlDontUnrollMask) return StringStack<64>("[loop] ");
	}
	return StringStack<64>();
}

// Prints the block at label and then carries on through the blocks that follow it. It hands each
// structured construct to get_merge and resumes at that construct's merge label. It stops at the
// first branch that leaves the sequence. Empty text is returned when the guard is not ok or label
// is not an OpLabel.
StringStack<64> ShaderSpirv::get_block(uint32_t label, uint32_t indent, PendingMap &pending, const Block *parent) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	StringStack<64> tabs(indent, '\t');
	ConstIterator it = get_target(label);
	if(get_opcode(it) != SpvOpLabel) return ret;
	// The record is kept current at each label so that a merge instruction passes the record of
	// its own header block to get_merge.
	Block *block = get_block_record(label);
	// the block computes a loop's test or step: its statements are joined into one expression, and what they
	// declare goes before the loop
	bool joined = (indent == 0 && step_declarations != nullptr);
	StringStack<64> step_tabs(step_indent, '\t');

	// the start of a statement: its indent, or the ", " that joins it to the one before
	auto begin = [&]() {
		// Joined statements are separated by ", "; the first gets nothing, so two stores print as
		// "a = x, b = y".
		if(!joined) ret += tabs;
		else if(!ret.empty()) ret += ", ";
	};
	auto end = [&]() {
		if(!joined) ret += ";\n";
	};
	// the start of a statement that names r, given its declaration: joined, the declaration goes before the loop
	auto name_value = [&](uint32_t r, const StringStack<64> &declaration) {
		// Marking r as named makes is_declarable and the IAdd/ISub case skip it later. A hoisted
		// value takes precedence over the joined step buffer.
		set_named(r);
		if(!joined || hoisted.find(r)) return get_naming(r, declaration);
		*step_declarations += step_tabs;
		*step_declarations += declaration;
		*step_declarations += ";\n";
		return StringStack<64>(get_name(r));
	};
	auto typed_name = [&](uint32_t type, uint32_t r) {
		StringStack<64> text = get_type(type, nullptr);
		text += " ";
		text += get_name(r);
		return text;
	};
	// declares a pending variable before its first use
	auto declare = [&](ConstIterator variable) {
		// A pending local is declared once, right before its first use, and then removed from
		// pending. In joined mode the declaration goes into the step buffer at the loop's indent,
		// so it lands before the loop.
		if(variable.isEnd()) return;
		auto found = pending.find(variable);
		if(!found) return;
		StringStack<64> &text = joined ? *step_declarations : ret;
		text += joined ? step_tabs : tabs;
		text += get_declaration(found->value, nullptr);
		text += ";\n";
		pending.remove(found);
	};
	// the start of a statement that gives a value used more than once a name
	auto result = [&](ConstIterator it) {
		// A result with more than one use starts as "type name = ". Otherwise only the indent or
		// separator is written, and the value becomes a bare statement.
		uint32_t r = get_word(it, 2);
		begin();
		if(get_uses(r) > 1) {
			ret += name_value(r, typed_name(get_word(it, 1), r));
			ret += " = ";
		}
	};

	while(it) {
		uint32_t op = get_opcode(it);
		uint32_t wc = get_size(it);
		ConstIterator next = it + wc;
		// a value whose text has grown long is declared where it is made, so that its uses name it
		if(indent != 0 && (ret.empty() || ret.back() == '\n') && is_declarable(it)) {
			uint32_t r = get_word(it, 2);
			StringStack<64> value = get_value(r, false);
			if(value.size() > MaxInline) {
				ret += tabs;
				ret += name_value(r, typed_name(get_word(it, 1), r));
				ret += " = ";
				ret += value;
				ret += ";\n";
			}
		} else if(joined && step_long && is_declarable(it)) {
			uint32_t r = get_word(it, 2);
			StringStack<64> value = get_value(r, false);
			if(value.size() > MaxInline) {
				begin();
				ret += name_value(r, typed_name(get_word(it, 1), r));
				ret += " = ";
				ret += value;
			}
		}
		switch(op) {
			case SpvOpLabel:
				block = get_block_record(it[1]);
				break;
			case SpvOpFunctionCall: {
				// A call used exactly once is left for its user to inline. Otherwise its pending
				// argument variables are declared first, since the call may read them.
				if(get_uses(get_word(it, 2)) == 1) break;
				for(uint32_t k = 4; k < wc; k++) declare(get_target_variable(it[k]));
				result(it);
				ret += get_name(get_word(it, 3));
				ret += "(";
				for(uint32_t k = 4; k < wc; k++) {
					if(k > 4) ret += ", ";
					ret += get_value(it[k], false);
				}
				ret += ")";
				end();
				break;
			}
			case SpvOpVariable: {
				// Only Function-storage variables are locals. Arrays are declared at once. Other
				// locals wait in pending until their first use, which lets a first store become
				// the initializer.
				if(get_word(it, 3) != SpvStorageClassFunction) break;
				uint32_t id = get_word(it, 2);
				if(is_array_opcode(get_opcode(get_target_type(id)))) {
					ret += tabs;
					ret += get_declaration(id, nullptr);
					ret += ";\n";
				} else {
					pending.append(it, id);
				}
				break;
			}
			case SpvOpLoad:
			case SpvOpAccessChain:
				declare(get_target_variable(get_word(it, 3)));
				break;
			case SpvOpStore: {
				ConstIterator variable = get_target_variable(get_word(it, 1));
				auto found = variable.isEnd() ? pending.end() : pending.find(variable);
				// A store into a variable that is not pending prints as a plain assignment. At
				// indent 0 it is joined with ", ", as the statements of a step are.
				if(!found) {
					StringStack<64> assignment = get_assignment(it);
					if(assignment.empty()) break;
					if(indent == 0) {
						if(!ret.empty()) ret += ", ";
						ret += assignment;
					} else {
						ret += tabs;
						ret += assignment;
						ret += ";\n";
					}
					break;
				}
				// a store into a pending variable declares it, as the start of a for statement when a loop follows
				uint32_t id = found->value;
				// Joined: the declaration goes before the loop, and the store becomes one more
				// joined assignment.
				if(joined) {
					declare(variable);
					begin();
					ret += get_name(id);
					ret += " = ";
					ret += get_value(get_word(it, 2), false);
					break;
				}
				pending.remove(found);
				bool loop = false;
				ConstIterator loop_merge = words.end();
				// A for header is used only when this store is followed by a branch to a loop
				// header whose merge instruction comes first and whose header block ends in an
				// unconditional branch.
				if(get_opcode(next) == SpvOpBranch) {
					uint32_t target = get_word(next, 1);
					ConstIterator header = find_target(target);
					if(get_opcode(header) == SpvOpLabel) {
						loop_merge = header + get_size(header);
						const Block *l = get_block_record(target);
						if(get_opcode(loop_merge) == SpvOpLoopMerge && l->opcode == SpvOpBranch) {
							uint32_t l_target = l->target;
							uint32_t l_continue = l->continue_label;
							const Block *a = get_block_record(l_target);
							bool a_conditional = (a->opcode == SpvOpBranchConditional);
							const Block *c = get_block_record(l_continue);
							// a test or step that declares values before the loop can't follow the declaration of its variable,
							// nor can a test that runs statements
							loop = a_conditional && c->opcode != SpvOpBranchConditional && c->count != 2 && !is_long_test(l_target) && !is_long_test(l_continue) &&
								!has_test_statements(l_target);
							// Recording the variable on the loop header tells get_merge that
							// "for(" and the initializer are already printed.
							if(loop) get_block_record(target)->variable = id;
						}
					}
				}
				ret += tabs;
				if(loop) {
					ret += get_flow(loop_merge, tabs);
					ret += "for(";
				}
				ret += get_declaration(id, nullptr);
				ret += " = ";
				ret += get_value(get_word(it, 2), false);
				// "; " leaves the for header open for get_merge to append the test and the step.
				ret += loop ? "; " : ";\n";
				break;
			}
			case SpvOpExtInst: {
				// Handled like calls: single-use results are inlined, and empty external text
				// prints nothing.
				if(get_uses(get_word(it, 2)) == 1) break;
				StringStack<64> value = get_external_value(it, false);
				if(value.empty()) break;
				result(it);
				ret += value;
				end();
				break;
			}
			case SpvOpIAdd:
			case SpvOpISub: {
				// Applies only when the second operand is a constant. If the result or the first
				// operand has more than one use, each such operand that is neither named nor a
				// constant is named here, ahead of its users.
				if(get_opcode(find_target(get_word(it, 4))) != SpvOpConstant) break;
				uint32_t r = get_word(it, 2);
				uint32_t first = get_word(it, 3);
				if(get_uses(r) <= 1 && get_uses(first) <= 1) break;
				for(uint32_t x : { r, first }) {
					if(get_uses(x) <= 1 || is_named(x) || get_opcode(find_target(x)) == SpvOpConstant) continue;
					// The value text is taken before name_value marks x as named.
					StringStack<64> value = get_value(x, false);
					begin();
					ret += name_value(x, get_declaration(x, nullptr));
					ret += " = ";
					ret += value;
					end();
				}
				break;
			}
			case SpvOpLoopMerge:
			case SpvOpSelectionMerge: {
				// a construct makes no expression
				if(joined) return ret;
				ret += get_merge(block, it, indent, pending, parent);
				// the statements after the construct follow at the same indent; merges only lead forward
				ConstIterator merge = find_target(block->merge);
				// Printing resumes at the merge label only if it comes later in the words, so the
				// walk always moves forward. Otherwise the block ends.
				if(get_opcode(merge) != SpvOpLabel || merge <= it) return ret;
				it = merge;
				continue;
			}
			default:
				break;
		}
		if((is_image_opcode(op) && op != SpvOpSampledImage) || is_internal_opcode(op)) {
			bool has_result = is_target_opcode(op);
			uint32_t r = has_result ? get_word(it, 2) : 0;
			// Image and internal instructions without a result, or whose result is not used
			// exactly once, print as statements. A single use is left for its user to inline.
			if(!has_result || get_uses(r) != 1) {
				StringStack<64> value = is_internal_opcode(op) ? get_internal_value(it, false) : get_image_value(it, false);
				if(!value.empty()) {
					if(has_result) {
						result(it);
					} else {
						begin();
					}
					ret += value;
					end();
				}
			}
		}
		if(is_branch_opcode(op)) {
			if(op == SpvOpBranch) {
				uint32_t target = get_word(it, 1);
				bool follows = (get_opcode(next) == SpvOpLabel && get_word(next, 1) == target);
				// Inside a loop or switch, a branch to the parent's merge prints "break;". A
				// branch to the parent's continue label prints "continue;" unless that block comes
				// next anyway.
				if(parent != nullptr) {
					if(target == parent->merge) {
						ret += tabs;
						ret += "break;\n";
					} else if(target == parent->continue_label && !follows) {
						ret += tabs;
						ret += "continue;\n";
					}
				}
				// When the branch only falls through into a following loop header, printing
				// carries on there, so the loop appears inline.
				if(follows && get_block_record(target)->continue_label != 0) {
					it = next;
					continue;
				}
			} else if(op == SpvOpReturn) {
				// At the function's top level a bare return adds nothing, so it is left out.
				if(indent != 1) {
					ret += tabs;
					ret += "return;\n";
				}
			} else if(op == SpvOpReturnValue) {
				ret += tabs;
				ret += "return ";
				ret += get_value(get_word(it, 1), false);
				ret += ";\n";
			}
			return ret;
		}
		it = next;
	}
	return ret;
}

// Prints the structured construct headed by block, whose merge instruction is merge: a switch, an
// if with an optional else, a do-while, a while or a for loop. Any shape it does not recognize is
// logged, and the text built so far is returned.
StringStack<64> ShaderSpirv::get_merge(const Block *block, ConstIterator merge, uint32_t indent, PendingMap &pending, const Block *parent) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok || block == nullptr) return ret;
	StringStack<64> tabs(indent, '\t');
	StringStack<64> inner(indent + 1, '\t');
	uint32_t op = get_opcode(merge);

	// a local that the construct and the code after it both use is declared before the construct
	if(indent != 0) {
		// Scans from the merge instruction to the end of the function. passed flips at the merge
		// label, which splits each variable access into inside and after. A pending variable found
		// in both is declared before the construct, so that it stays in scope after the construct.
		Set<ConstIterator> inside;
		Set<ConstIterator> after;
		uint32_t merge_label = get_word(merge, 1);
		bool passed = false;
		for(ConstIterator it = merge; it; it += get_size(it)) {
			uint32_t o = get_opcode(it);
			if(o == SpvOpFunctionEnd) break;
			if(o == SpvOpLabel && get_word(it, 1) == merge_label) passed = true;
			// The pointer operand is word 3 of a load or access chain and word 1 of a store.
			uint32_t pointer = (o == SpvOpLoad || o == SpvOpAccessChain) ? get_word(it, 3) : (o == SpvOpStore) ? get_word(it, 1) : 0xffffffffu;
			if(pointer == 0xffffffffu) continue;
			ConstIterator variable = get_target_variable(pointer);
			if(variable.isEnd()) continue;
			(passed ? after : inside).append(variable);
		}
		for(auto it = inside.begin(); it; ++it) {
			auto found = pending.find(*it);
			if(!found || !after.find(*it)) continue;
			ret += tabs;
			ret += get_declaration(found->value, nullptr);
			ret += ";\n";
			pending.remove(found);
		}
	}

	// one statement of a text that holds a single line joins the line of its opening brace
	auto add_branch = [&](const StringStack<64> &text) {
		// A single-line branch replaces the "\n" after "{" with a space and is appended without
		// its indent and newline. At indent 1, "\t\tx = 1;\n" of size 9 adds 9-3 = 6 characters,
		// giving "if(c) { x = 1;".
		if(count_lines(text) == 1 && text.size() > indent + 1) {
			ret.removeBack(1);
			ret += " ";
			ret.append(text.get() + indent + 1, text.size() - indent - 2);
		} else {
			ret += text;
		}
	};

	if(op == SpvOpSelectionMerge) {
		// block->index is the word offset of the block's terminator.
		ConstIterator terminator = words.begin() + block->index;
		if(block->opcode == SpvOpSwitch) {
			uint32_t selector = get_word(terminator, 1);
			uint32_t default_label = get_word(terminator, 2);
			bool is_unsigned = is_target_unsigned(selector);
			ret += tabs;
			ret += get_flow(merge, tabs);
			ret += "switch(";
			ret += get_value(selector, false);
			ret += ") {\n";
			// After the selector and the default come literal and label pairs from word 3 on; k +
			// 1 < size keeps only complete pairs. Each case is printed at indent + 2, with this
			// block as parent, so a branch to the merge prints "break;".
			for(uint32_t k = 3; k + 1 < get_size(terminator); k += 2) {
				ret += inner;
				ret += String::format(is_unsigned ? "case %uu: {\n" : "case %d: {\n", terminator[k]);
				ret += get_block(terminator[k + 1], indent + 2, pending, block);
				ret += inner;
				ret += "}\n";
			}
			// A default that goes straight to the merge is left out.
			if(default_label != block->merge) {
				ret += inner;
				ret += "default: {\n";
				ret += get_block(default_label, indent + 2, pending, block);
				ret += inner;
				ret += "}\n";
			}
			ret += tabs;
			ret += "}\n";
			return ret;
		}
		if(block->opcode == SpvOpBranchConditional) {
			ret += tabs;
			ret += get_flow(merge, tabs);
			ret += "if(";
			ret += get_value(block->condition, false);
			ret += ") {\n";
			// The parent is passed through rather than this block, so break and continue inside an
			// if still refer to the enclosing loop or switch.
			add_branch(get_block(block->target, indent + 1, pending, parent));
			if(block->other != block->merge) {
				// A '\n' at the end means the then branch stayed multi-line. Otherwise it was
				// joined onto the brace line and is closed there with " }".
				if(ret.back() == '\n') {
					ret += tabs;
					ret += "} else {\n";
				} else {
					ret += " }\n";
					ret += tabs;
					ret += "else {\n";
				}
				add_branch(get_block(block->other, indent + 1, pending, parent));
			}
			if(ret.back() == '\n') {
				ret += tabs;
				ret += "}\n";
			} else {
				ret += " }\n";
			}
			return ret;
		}
		Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown SelectionMerge branch %u\n", block->opcode);
	} else if(op == SpvOpLoopMerge) {
		if(block->opcode == SpvOpBranch) {
			const Block *a = get_block_record(block->target);
			const Block *c = get_block_record(block->continue_label);
			// The statements of the block that computes the test run with each test, joined before the condition;
			// what they name, and the long values of a long test, are declared before the loop.
			auto get_test = [&](const StringStack<64> &statements, uint32_t condition) {
				StringStack<64> test = get_value(condition, false);
				if(statements.empty()) return test;
				StringStack<64> joined("(");
				joined += statements;
				joined += ", ";
				joined += test;
				joined += ")";
				return joined;
			};
			StringStack<64> declarations;
			// A conditional continue block holds the test, so the loop prints as a do-while.
			// Pending variables that the test block uses are declared before the loop.
			if(c->opcode == SpvOpBranchConditional) {
				// the locals and the body's values that the test uses are declared before the loop, where the test sees them
				for(ConstIterator it = find_target(block->continue_label); it; it += get_size(it)) {
					uint32_t o = get_opcode(it);
					if(o == SpvOpLabel && get_word(it, 1) != block->continue_label) break;
					uint32_t pointer = (o == SpvOpLoad || o == SpvOpAccessChain) ? get_word(it, 3) : (o == SpvOpStore) ? get_word(it, 1) : 0xffffffffu;
					if(pointer != 0xffffffffu) {
						ConstIterator variable = get_target_variable(pointer);
						auto found = variable.isEnd() ? pending.end() : pending.find(variable);
						if(found) {
							ret += tabs;
							ret += get_declaration(found->value, nullptr);
							ret += ";\n";
							pending.remove(found);
						}
					}
					if(is_branch_opcode(o)) break;
				}
				Set<uint32_t> used;
				ConstIterator first = find_target(block->target);
				ConstIterator last = find_target(block->continue_label);
				// Values made in the body that the test needs are hoisted. The body range is from
				// its first block up to the continue block, and only when the body comes first.
				if(!first.isEnd() && !last.isEnd() && first < last) get_used_values(block->continue_label, first, last, used);
				Array<uint32_t> added;
				for(auto it = used.begin(); it; ++it) {
					// Ids an enclosing loop already hoisted stay with it, and only the ids added
					// here are removed after the body is printed.
					if(hoisted.find(*it)) continue;
					Hoisted value;
					value.declarations = &declarations;
					value.indent = indent;
					hoisted.append(*it, value);
					added.append(*it);
				}
				StringStack<64> body = get_block(block->target, indent + 1, pending, block);
				for(uint32_t i = 0; i < added.size(); i++) hoisted.remove(added[i]);
				StringStack<64> statements = get_step(block->continue_label, indent, is_long_test(block->continue_label), &declarations, pending, block);
				// The declarations are filled while the body and the test are built, so they are
				// appended only after both exist.
				ret += declarations;
				ret += tabs;
				ret += get_flow(merge, tabs);
				ret += "do {\n";
				ret += body;
				ret += tabs;
				ret += "} while(";
				ret += get_test(statements, c->condition);
				ret += ");\n";
				return ret;
			}
			// A conditional branch in the block after the header gives the test, so the loop
			// prints as a while loop or a for loop.
			if(a->opcode == SpvOpBranchConditional) {
				uint32_t condition = a->condition;
				uint32_t body = a->target;
				// a for statement that declares its variable has begun already: its test has no statements
				StringStack<64> statements;
				if(block->variable == 0) statements = get_step(block->target, indent, is_long_test(block->target), &declarations, pending, block);
				StringStack<64> test = get_test(statements, condition);
				// A continue block with a count of 2 gives a while loop with no step.
				if(c->count == 2) {
					ret += declarations;
					ret += tabs;
					ret += get_flow(merge, tabs);
					ret += "while(";
					ret += test;
					ret += ") {\n";
				} else {
					// the statements of the step are joined too, with their declarations before the statement
					bool declared = (block->variable != 0);
					StringStack<64> step = get_step(block->continue_label, indent, !declared && is_long_test(block->continue_label),
						declared ? nullptr : &declarations, pending, block);
					ret += declarations;
					if(!declared) {
						ret += tabs;
						ret += get_flow(merge, tabs);
						ret += "for(; ";
					}
					ret += test;
					ret += "; ";
					ret += step;
					ret += ") {\n";
				}
				// The body gets this block as parent, so branches to this loop's merge or continue
				// label print "break;" and "continue;".
				ret += get_block(body, indent + 1, pending, block);
				ret += tabs;
				ret += "}\n";
				return ret;
			}
			// Every unrecognized shape falls through to the final log below as well.
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown LoopMerge branch %u\n", block->opcode);
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown LoopMerge block %u\n", block->opcode);
		} else {
			Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown LoopMerge block %u\n", block->opcode);
		}
	}
	Log::printf(Log::Error, "ShaderSpirv::get_merge(): unknown opcode %u\n", op);
	return ret;
}

} // namespace Velk
