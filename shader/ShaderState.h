// What the preprocessor and the compile step know about one compilation, and the front end's shared statics.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"

namespace Velk {

// Shader derives from this class, so its members read as Shader::State, Shader::preprocessor, Shader::includes...
class ShaderFront {
public:
	struct Macro {
		String value;			// replacement text as written
		Array<String> args;		// parameter names
		bool function = false;	// takes an argument list, also an empty one: F() as against F
	};

	struct Pragma {
		String name;
		Array<String> args;		// arguments after macro expansion
	};

	struct Source {
		String name;
		uint32_t offset = 0;	// where the source's text starts in the preprocessed output
		uint32_t size = 0;		// output bytes it produced, its includes included
		Array<uint32_t> lines;	// line numbers, parallel to offsets
		Array<uint32_t> offsets;// output offsets relative to the output length on entry
	};

	class State {
	public:
		// macros
		String get_macros() const;
		bool is_macro(const char *name) const;
		const Macro &get_macro(const char *name) const;
		bool set_macro(const char *name, const char *value);
		bool set_macros(const char *text);
		bool remove_macro(const char *name);
		void clear_macros();

		// include texts by name
		bool is_include(const char *name) const;
		const String &get_include(const char *name) const;
		void set_include(const char *name, const String &text);
		void set_includes(const char **list, uint32_t count);
		bool remove_include(const char *name);
		void clear_includes();

		// pragmas
		bool is_pragma(const char *name) const;
		const Pragma &get_pragma(const char *name) const;
		bool set_pragma(const char *text);
		void clear_pragmas();

		// Most text one macro use may expand to, counting every step of the expansion, and the deepest
		// nesting of macro uses; a text that needs more is refused instead of hanging or exhausting memory.
		static constexpr uint64_t MaxExpansionSize = 1u << 24;
		static constexpr uint32_t MaxExpansionDepth = 256;

		// expansion and conditions: the evaluators give 1, 0 or ~0u for an invalid expression
		String evaluate_macros(const char *text) const;
		uint32_t evaluate_macro(const char *text, String &out) const;
		uint32_t evaluate_if(const char *text) const;
		uint32_t evaluate_ifdef(const char *text) const;

		// name and positions in the preprocessed text
		String get_name() const;
		void set_name(const char *name);
		String get_source(uint32_t offset) const;
		uint32_t get_line(uint32_t offset) const;

		Map<String, Macro> macros;
		Map<String, String> includes;
		Array<Pragma> pragmas;
		Array<Source> sources;
		Set<String> imports;

	private:
		// the macros being expanded, innermost first; a name among them is not expanded again
		struct Active {
			const String *name;
			const Active *next;
		};
		// what one expansion has produced so far, and how deeply it is nested, against the limits below
		struct Expansion {
			uint64_t size = 0;
			uint32_t depth = 0;
		};
		uint32_t evaluate_macro(const char *text, String &out, const Active *active, Expansion &expansion) const;
		String evaluate_macros(const char *text, const Active *active, Expansion &expansion) const;
	};

	// Appends the preprocessed text of src to out, growing state; false after the error has been logged.
	static bool preprocessor(const char *src, String &out, State &state);

	// The spin lock guarding the global include texts (and, in Shader, the per-thread compilers).
	static void lock_acquire();
	static void lock_release();

	static std::atomic<uint32_t> lock;
	static Map<String, String> includes;
	static State global;
};

} // namespace Velk
