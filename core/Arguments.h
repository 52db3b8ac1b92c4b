// The program's arguments as UTF-8 text, the form every name of the engine takes.
#pragma once

#include "core/Array.h"
#include "core/String.h"

namespace Velk {

class Arguments {
public:
	// argc and argv as main gets them; on Windows they are read again from the wide command line, since the C
	// runtime's come in the ANSI code page, which holds few of the characters a name may have
	Arguments(int argc, char **argv);

	int getCount() const { return (int)pointers.size(); }
	const char *const *get() const { return pointers.get(); }

private:
	Array<String> arguments;
	Array<const char*> pointers;
};

} // namespace Velk
