#include "core/Arguments.h"

namespace Velk {

// the arguments are bytes as given, which the engine takes as UTF-8 names
Arguments::Arguments(int argc, char **argv) {
	for(int i = 0; i < argc; i++) arguments.append(String(argv[i]));
	for(uint32_t i = 0; i < arguments.size(); i++) pointers.append(arguments[i].get());
}

} // namespace Velk
