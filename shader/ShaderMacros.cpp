// Shader state macros and the macro list syntax NAME, NAME(args), NAME=value, NAME(args)=value separated by ";".
#include "core/Log.h"
#include "compiler/Parser.h"
#include "shader/ShaderState.h"

namespace Velk {

// Rebuilds a list in the syntax set_macros() reads, e.g. A and B with value 2 give "A; B=2". A
// function macro is written without its argument list, since the key holds only the name.
String ShaderFront::State::get_macros() const {
	String ret;
	for(const auto &macro : macros) {
		if(!ret.empty()) ret += "; ";
		ret += macro.key;
		if(!macro.value.value.empty()) {
			ret += '=';
			ret += macro.value.value;
		}
	}
	return ret;
}

bool ShaderFront::State::is_macro(const char *name) const {
	return (bool)macros.find(String(name));
}

const ShaderFront::Macro &ShaderFront::State::get_macro(const char *name) const {
	// Returned for an unknown name so callers always get a valid reference.
	static const Macro empty;
	auto it = macros.find(String(name));
	return it ? it->value : empty;
}

bool ShaderFront::State::set_macro(const char *name, const char *value) {
	if(name == nullptr) name = "";
	try {
		// The name may carry an argument list: "F(x, y)" is stored under key F with arguments x
		// and y and marked as a function.
		const char *s = name;
		String macro_name;
		Macro macro;
		s += Parser::readName(s, macro_name);
		s += Parser::skipSpaces(s);
		if(*s == '(') {
			s++;
			macro.function = true;
			while(true) {
				s += Parser::skipSpaces(s);
				if(*s == ')') {
					s++;
					break;
				}
				if(*s == '\0') Parser::error("invalid arguments\n");
				String arg;
				s += Parser::readName(s, arg);
				// Repeated argument names, as in F(x, x), fail the whole call.
				if(macro.args.findIndex(arg) != Array<String>::None) Parser::error("invalid argument names\n");
				macro.args.append(arg);
				s += Parser::skipSpaces(s);
				// A missing comma is accepted, so F(x y) reads the same as F(x, y).
				if(*s == ',') s++;
			}
			s += Parser::skipSpaces(s);
		}
		// Anything left after the name and arguments, such as "A B", fails the call and stores
		// nothing.
		if(*s != '\0') Parser::error("invalid name\n");
		macro.value = (value != nullptr) ? value : "";
		macros.append(macro_name, macro);
	} catch(const String &error) {
		Log::printf(Log::Error, "Shader::State::set_macro(): %s%s\n", error.get(), name);
		return false;
	}
	return true;
}

bool ShaderFront::State::set_macros(const char *text) {
	// Null or empty text counts as an empty list and succeeds.
	if(text == nullptr || *text == '\0') return true;
	try {
		const char *s = text;
		while(*s != '\0') {
			s += Parser::skipSpaces(s);
			if(*s == ';') {
				s++;
				continue;
			}
			if(*s == '\0') break;
			String name, value;
			s += Parser::readName(s, name);
			s += Parser::skipSpaces(s);
			// The parenthesized part is read into name, which set_macro() then splits into key and
			// arguments.
			if(*s == '(') s += Parser::readRegion(s, name, '(', ')', true, true);
			if(*s == '=') {
				s++;
				s += Parser::readRegion(s, value, 0, ';', false, false);
				// an escaped ";" belongs to the value
				while(value.back() == '\\' && *s == ';') {
					// e.g. "A=x\;y" gives the value "x;y": the backslash becomes the semicolon and
					// reading goes on past it.
					value[value.size() - 1] = ';';
					s++;
					s += Parser::readRegion(s, value, 0, ';', false, true);
				}
			}
			if(*s == ';') s++;
			else if(*s != '\0') Parser::error("invalid delimiter\n");
			// The first bad macro stops the list, and the macros before it stay set.
			if(!set_macro(name.get(), value.get())) return false;
		}
	} catch(const String &error) {
		Log::printf(Log::Error, "Shader::State::set_macros(): %s%s\n", error.get(), text);
		return false;
	}
	return true;
}

bool ShaderFront::State::remove_macro(const char *name) {
	return macros.remove(String(name));
}

void ShaderFront::State::clear_macros() {
	macros.clear();
}

} // namespace Velk
