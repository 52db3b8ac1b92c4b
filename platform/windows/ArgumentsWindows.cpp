#include "core/Arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace Velk {

// The wide command line, split as the C runtime splits it, each UTF-16 unit written as one code point as the
// Windows paths of the engine are; the C runtime's own arguments stand in only when the system gives none.
Arguments::Arguments(int argc, char **argv) {
	int count = 0;
	LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
	if(wide != nullptr && count == argc) {
		for(int i = 0; i < count; i++) arguments.append(String(wide[i]));
	} else {
		for(int i = 0; i < argc; i++) arguments.append(String(argv[i]));
	}
	if(wide != nullptr) LocalFree(wide);
	for(uint32_t i = 0; i < arguments.size(); i++) pointers.append(arguments[i].get());
}

} // namespace Velk
