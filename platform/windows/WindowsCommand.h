// One argument written into a command line so that the system's command-line parser reads it back unchanged.
#pragma once

#include "core/String.h"

namespace Velk {

// Quotes the argument; backslashes are doubled only where they precede a quote (an inner one, escaped
// as \", or the closing one), so spaces and quotes can't split it or add another argument.
inline void append_argument(String& dest, const char* argument) {
	dest += '"';
	uint32_t backslashes = 0;
	for(const char* s = argument; *s != 0; s++) {
		if(*s == '\\') {
			backslashes++;
			continue;
		}
		if(*s == '"') {
			for(uint32_t i = 0; i < backslashes * 2 + 1; i++) dest += '\\';
		} else {
			for(uint32_t i = 0; i < backslashes; i++) dest += '\\';
		}
		backslashes = 0;
		dest += *s;
	}
	for(uint32_t i = 0; i < backslashes * 2; i++) dest += '\\';
	dest += '"';
}

} // namespace Velk
