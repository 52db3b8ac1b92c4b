// Shader state pragmas: NAME or NAME(arg, ...) with macro-expanded arguments.
#include "core/Log.h"
#include "compiler/Parser.h"
#include "shader/ShaderState.h"

namespace Velk {

bool ShaderFront::State::set_pragma(const char *text) {
	if(text == nullptr) text = "";
	try {
		const char *s = text;
		Pragma pragma;
		s += Parser::readName(s, pragma.name);
		s += Parser::skipSpaces(s);
		if(*s == '(') {
			String region;
			s += Parser::readRegion(s, region, '(', ')', false, false);
			const char *r = region.get();
			while(*r != '\0') {
				String arg;
				r += Parser::readRegion(r, arg, 0, ',', false, false);
				pragma.args.append(evaluate_macros(arg.get()));
				if(*r == ',') r++;
			}
			s += Parser::skipSpaces(s);
		}
		if(*s != '\0') Parser::error("invalid pragma\n");
		pragmas.append(static_cast<Pragma&&>(pragma));
	} catch(const String &error) {
		Log::printf(Log::Error, "Shader::State::set_pragma(): %s%s\n", error.get(), text);
		return false;
	}
	return true;
}

} // namespace Velk
