// GLSL's own predefined macros that follow from the text: its version number and its profile.
#include "shader/Shader.h"

#include <cstring>

namespace Velk {

namespace {

bool is_inline_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// the #version directive may follow only blanks and comments
const char *skip_blanks_and_comments(const char *s) {
	if((uint8_t)s[0] == 0xef && (uint8_t)s[1] == 0xbb && (uint8_t)s[2] == 0xbf) s += 3;
	while(true) {
		while(is_inline_blank(*s) || *s == '\n') s++;
		if(s[0] == '/' && s[1] == '/') {
			// a backslash at the end continues the comment on the next line
			while(*s != '\0' && *s != '\n') {
				if(s[0] == '\\' && s[1] == '\n') s++;
				else if(s[0] == '\\' && s[1] == '\r' && s[2] == '\n') s += 2;
				s++;
			}
		} else if(s[0] == '/' && s[1] == '*') {
			const char *end = strstr(s + 2, "*/");
			s = (end != nullptr) ? end + 2 : s + strlen(s);
		} else {
			return s;
		}
	}
}

} // namespace

void Shader::set_glsl_macros(State &state, const char *source) {
	// a text without a #version directive is GLSL ES 1.00
	uint32_t version = 100;
	bool es = false;
	const char *s = skip_blanks_and_comments((source != nullptr) ? source : "");
	if(*s == '#') {
		s++;
		while(is_inline_blank(*s)) s++;
		if(strncmp(s, "version", 7) == 0 && is_inline_blank(s[7])) {
			s += 7;
			while(is_inline_blank(*s)) s++;
			uint32_t number = 0, digits = 0;
			for(; *s >= '0' && *s <= '9' && digits < 9; s++, digits++) number = number * 10 + (uint32_t)(*s - '0');
			if(digits != 0) version = number;
			while(is_inline_blank(*s)) s++;
			es = (s[0] == 'e' && s[1] == 's' && (s[2] == '\0' || s[2] == '\n' || is_inline_blank(s[2])));
		}
	}
	// version 100 exists only as the ES one
	if(version == 100) es = true;
	// the caller's own definitions of these names are kept
	if(!state.is_macro("__VERSION__")) state.set_macro("__VERSION__", String::format("%u", version).get());
	if(es) {
		if(!state.is_macro("GL_ES")) state.set_macro("GL_ES", "1");
	} else if(version >= 150) {
		// desktop GLSL from 1.50 on is the core profile unless it says otherwise
		if(!state.is_macro("GL_core_profile")) state.set_macro("GL_core_profile", "1");
	}
}

} // namespace Velk
