// The shader preprocessor: comments, blank lines, macros, conditionals, includes, pragmas and line tables.
#include "core/Log.h"
#include "core/Source.h"
#include "compiler/Parser.h"
#include "shader/ShaderState.h"

namespace Velk {

namespace {

// a file that includes itself, directly or through others, is refused; so is nesting deeper than this
constexpr uint32_t MaxIncludeDepth = 64;

// the files being included, innermost first
struct IncludeChain {
	const String *name;
	const IncludeChain *next;
};

bool is_identifier(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// removes trailing blanks from the output, returning their number
uint32_t trim(String &out) {
	uint32_t size = out.size();
	while(size > 0 && is_blank(out[size - 1])) size--;
	uint32_t removed = out.size() - size;
	out.removeBack(removed);
	return removed;
}

uint32_t count_lines(const char *src, uint32_t size) {
	uint32_t ret = 0;
	for(uint32_t i = 0; i < size; i++) ret += (src[i] == '\n');
	return ret;
}

// a backslash that joins the next line: its length with the line feed, else 0
uint32_t continuation(const char *s) {
	if(s[0] != '\\') return 0;
	if(s[1] == '\n') return 2;
	return (s[1] == '\r' && s[2] == '\n') ? 3 : 0;
}

// Reads the identifier at s, whose parts a backslash at the end of a line may join; s moves past it.
String read_identifier(const char *&s) {
	String ret;
	while(true) {
		while(is_identifier(*s)) ret += *s++;
		const char *next = s;
		while(uint32_t joined = continuation(next)) next += joined;
		if(next == s || !is_identifier(*next)) return ret;
		s = next;
	}
}

// Reads a directive line from its '#' as cpp sees it: continuations joined by line feeds, carriage returns dropped,
// and every comment (a block comment over several lines too) replaced by one blank; literals are kept whole. The
// line feed that ends the directive is not read. Returns the bytes consumed.
uint32_t read_directive(const char *src, String &dest) {
	const char *s = src;
	dest.clear();
	while(*s != '\0' && *s != '\n') {
		if(uint32_t size = continuation(s)) {
			dest += '\n';
			s += size;
		} else if(s[0] == '/' && s[1] == '/') {
			// a line comment ends with its line, which a continuation lengthens
			while(*s != '\0' && *s != '\n') s += continuation(s) ? continuation(s) : 1;
			dest += ' ';
		} else if(s[0] == '/' && s[1] == '*') {
			s += 2;
			while(*s != '\0' && !(s[0] == '*' && s[1] == '/')) s++;
			if(*s != '\0') s += 2;
			dest += ' ';
		} else if(*s == '"' || *s == '\'') {
			// a literal runs to its closing quote on the same line
			char quote = *s;
			dest += *s++;
			while(*s != '\0' && *s != '\n' && *s != quote) {
				if(*s == '\\' && s[1] != '\0' && s[1] != '\n') dest += *s++;
				if(*s != '\r') dest += *s;
				s++;
			}
			if(*s == quote) dest += *s++;
		} else {
			if(*s != '\r') dest += *s;
			s++;
		}
	}
	return (uint32_t)(s - src);
}

class Preprocessor {
public:
	Preprocessor(const char *src, String &out, ShaderFront::State &state, const IncludeChain *chain, uint32_t depth)
		: src(src), out(out), state(state), chain(chain), depth(depth) { }

	bool run();

private:
	void step();
	void directive();
	bool extra_tokens(const char *name, const String &line, const char *rest);
	void define(const char *args);
	const char *include(const char *directive, const char *args);

	bool enclosing_active() const {
		for(uint32_t i = 0; i + 1 < conditions.size(); i++) {
			if(!conditions[i]) return false;
		}
		return true;
	}
	void update_active() {
		active = true;
		for(bool condition : conditions) active = active && condition;
	}

	const char *src;
	String &out;
	ShaderFront::State &state;
	const IncludeChain *chain;
	uint32_t depth;

	const char *s = nullptr;
	String name;
	uint32_t line = 1;
	uint32_t entry = 0;
	uint32_t removed = 0;
	bool active = true;
	bool line_start = true;
	bool failed = false;
	ArrayStack<bool, 128> conditions;
	ArrayStack<bool, 128> taken;
};

bool Preprocessor::run() {
	name = state.get_name();
	entry = out.size();
	uint32_t index = state.sources.size();
	{
		ShaderFront::Source source;
		source.name = name;
		source.lines.append(0);
		source.offsets.append(0);
		state.sources.append(static_cast<ShaderFront::Source&&>(source));
	}
	s = src;
	try {
		while(*s != '\0') {
			uint32_t start = out.size();
			removed = 0;
			step();
			if(failed) return false;
			// the sources array grows while includes are read: always reach the record by index
			ShaderFront::Source &source = state.sources[index];
			if(line != source.lines.back()) {
				// a line feed in a skipped group still trims the blanks before it, which may be the includer's
				uint32_t produced = (start > entry) ? start - entry : 0;
				source.lines.append(line);
				source.offsets.append((removed < produced) ? produced - removed : 0);
			}
		}
		if(!conditions.empty()) Parser::error("unfinished conditional directive\n");
	} catch(const String &error) {
		String text;
		const char *position = src + Parser::skipLines(src, line - 1);
		Parser::readLine(position, text, false);
		Log::printf(Log::Error, "Shader::preprocessor(): %s%s:%u: %s\n", error.get(), name.get(), line, text.get());
		return false;
	}
	// a file that ends in a skipped group may have trimmed the includer's last line feed and given nothing
	state.sources[index].size = (out.size() > entry) ? out.size() - entry : 0;
	return true;
}

void Preprocessor::step() {
	char c = *s;
	if(c == '\n') {
		removed += trim(out);
		if(active) out += '\n';
		line++;
		line_start = true;
		s++;
	} else if(uint32_t joined = continuation(s)) {
		// a backslash at the end of a line joins it to the next, in code as in directives
		line++;
		s += joined;
	} else if(c == '\r') {
		line_start = false;
		s++;
	} else if(c == ' ' || c == '\t') {
		if(active) out += c;
		s++;
	} else if(c == '"' || c == '\'') {
		if(c == '"') s += active ? Parser::readString(s, out, true, true) : Parser::skipString(s);
		else s += active ? Parser::readSymbol(s, out, true, true) : Parser::skipSymbol(s);
		line_start = false;
	} else if(c == '/' && s[1] == '*') {
		removed += trim(out);
		if(active) out += '\n';
		// the opening star may also close the comment
		s += 1;
		while(*s != '\0' && !(s[0] == '*' && s[1] == '/')) line += (*s++ == '\n');
		if(*s != '\0') s += 2;
		if(*s == '\n') {
			line++;
			s++;
			line_start = true;
		} else {
			line_start = false;
		}
	} else if(c == '/' && s[1] == '/') {
		removed += trim(out);
		if(active) out += '\n';
		// lines are joined before comments are removed: a backslash at the end continues the comment
		while(*s != '\0' && *s != '\n') {
			if(uint32_t joined = continuation(s)) {
				line++;
				s += joined;
			} else {
				s++;
			}
		}
		if(*s == '\n') s++;
		line++;
		line_start = true;
	} else if(c == '#' && line_start) {
		if(s[1] == '#') {
			if(active) out += '#';
			line_start = false;
			s += 2;
		} else {
			directive();
		}
	} else if(is_identifier(c)) {
		line_start = false;
		const char *begin = s;
		String identifier = read_identifier(s);
		line += count_lines(begin, (uint32_t)(s - begin));
		if(!active) return;
		auto macro = state.macros.find(identifier);
		if(!(c >= '0' && c <= '9') && macro) {
			// lines are joined before macros are found: a name split by a backslash, or a backslash between a
			// name and its arguments, is read from a joined copy of the name and the argument list
			const char *after = s;
			while(uint32_t joined = continuation(after)) after += joined;
			bool call = (macro->value.function && *after == '(');
			const char *end = s;
			if(identifier.size() != (uint32_t)(s - begin) || (call && after != s)) {
				String text = identifier;
				if(call) {
					String region;
					text.append(after, Parser::readRegion(after, region, '(', ')', true, false));
				}
				uint32_t size = state.evaluate_macro(text.get(), out);
				if(size > identifier.size()) end = after + (size - identifier.size());
			} else {
				end = begin + state.evaluate_macro(begin, out);
			}
			line += count_lines(s, (uint32_t)(end - s));
			s = end;
			// each use is bounded; so is what all of them give together
			if(out.size() > ShaderFront::State::MaxExpansionSize) {
				Parser::error("preprocessed text is longer than %llu bytes\n", (unsigned long long)ShaderFront::State::MaxExpansionSize);
			}
		} else {
			out += identifier;
		}
	} else {
		line_start = false;
		if(active) out += c;
		s++;
	}
}

void Preprocessor::directive() {
	String text;
	uint32_t size = read_directive(s, text);
	// a comment replaced at the end leaves a blank that belongs to no argument
	while(!text.empty() && is_blank(text.back())) text.removeBack(1);
	const char *args = text.get() + 1;
	String directive_name;
	args += Parser::readName(args, directive_name);
	args += Parser::skipSpaces(args);
	const char *dn = directive_name.get();
	line += count_lines(s, size);
	s += size;

	bool is_if = (directive_name == "if"), is_ifdef = (directive_name == "ifdef"), is_ifndef = (directive_name == "ifndef");
	bool is_elif = (directive_name == "elif"), is_elifdef = (directive_name == "elifdef"), is_elifndef = (directive_name == "elifndef");
	if(is_if || is_ifdef || is_ifndef) {
		bool value = false;
		if(active) {
			uint32_t result = is_if ? state.evaluate_if(args) : state.evaluate_ifdef(args);
			if(result == ~0u) Parser::error("invalid expression\n");
			value = is_ifndef ? (result == 0) : (result != 0);
		}
		conditions.append(value);
		taken.append(value);
	} else if(is_elif || is_elifdef || is_elifndef) {
		if(conditions.empty()) Parser::error("#elif without #if\n");
		// a group inside a skipped region, or one that already had its branch, evaluates nothing
		if(!taken.back() && enclosing_active()) {
			uint32_t result = is_elif ? state.evaluate_if(args) : state.evaluate_ifdef(args);
			if(result == ~0u) Parser::error("invalid expression\n");
			bool value = is_elifndef ? (result == 0) : (result != 0);
			conditions.back() = value;
			taken.back() = value;
		} else {
			conditions.back() = false;
			taken.back() = true;
		}
	} else if(directive_name == "else") {
		if(conditions.empty()) Parser::error("#else without #if\n");
		conditions.back() = (!taken.back() && enclosing_active());
		taken.back() = true;
		update_active();
		extra_tokens(dn, text, args);
		return;
	} else if(directive_name == "endif") {
		if(conditions.empty()) Parser::error("#endif without #if\n");
		conditions.pop();
		taken.pop();
		update_active();
		extra_tokens(dn, text, args);
		return;
	} else if(directive_name == "define") {
		if(active) {
			define(args);
		} else {
			String macro;
			Parser::readName(args, macro);
		}
	} else if(directive_name == "undef") {
		String macro;
		const char *rest = args + Parser::readName(args, macro);
		if(active) state.remove_macro(macro.get());
		extra_tokens(dn, text, rest);
		return;
	} else if(directive_name == "pragma") {
		if(active) state.set_pragma(args);
	} else if(directive_name == "include" || directive_name == "import") {
		const char *rest = include(dn, args);
		if(failed) return;
		extra_tokens(dn, text, rest);
		return;
	} else if(directive_name == "fatal" || directive_name == "error" || directive_name == "warning" || directive_name == "message" || directive_name == "verbose") {
		if(active) {
			Log::Level level = Log::Verbose;
			if(directive_name == "fatal") level = Log::Fatal;
			else if(directive_name == "error") level = Log::Error;
			else if(directive_name == "warning") level = Log::Warning;
			else if(directive_name == "message") level = Log::Message;
			Log::printf(level, "%s:%u: %s\n", name.get(), line, args);
			// an error fails the compile; a fatal message taken over by the log callback does too
			if(level <= Log::Error) failed = true;
		}
	} else {
		if(active) out += text;
	}
	update_active();
}

// Skips blanks after the parsed part of a directive; other text is warned about (comments are gone already).
bool Preprocessor::extra_tokens(const char *directive, const String &text, const char *rest) {
	rest += Parser::skipSpaces(rest);
	if(*rest == '\0') return true;
	Log::printf(Log::Warning, "Shader::preprocessor(): extra tokens at the end of #%s directive\n%s:%u: %s\n", directive, name.get(), line, text.get());
	return false;
}

void Preprocessor::define(const char *args) {
	String macro;
	args += Parser::readName(args, macro);
	if(state.is_macro(macro.get())) Log::printf(Log::Warning, "Shader::preprocessor(): \"%s\" macro redefined\n", macro.get());
	// only a parenthesis right after the name opens a parameter list (F(x) alone expands to nothing); after a blank
	// the parenthesis begins an object-like value, as in cpp
	if(*args != '(') {
		args += Parser::skipSpaces(args);
		state.set_macro(macro.get(), args);
		return;
	}
	String parameters;
	args += Parser::readRegion(args, parameters, '(', ')', true, false);
	args += Parser::skipSpaces(args);
	macro += parameters;
	state.set_macro(macro.get(), args);
}

// Inserts an included or imported file; returns where the directive's argument text ends.
const char *Preprocessor::include(const char *directive, const char *args) {
	String file;
	if(*args == '<') args += Parser::readRegion(args, file, '<', '>', false, false);
	else if(*args == '"') args += Parser::readString(args, file, false, false);
	else Parser::error("can't parse #%s directive\n", directive);
	if(!active) return args;

	bool import = (strcmp(directive, "import") == 0);
	if(import) {
		if(state.imports.find(file)) return args;
		state.imports.append(file);
	}
	// a file already being included would include itself without end
	bool nested = (depth >= MaxIncludeDepth);
	for(const IncludeChain *link = chain; link != nullptr && !nested; link = link->next) nested = (*link->name == file);
	if(nested) Parser::error("can't %s \"%s\" file\n", directive, file.get());

	String source;
	ShaderFront::lock_acquire();
	auto it = state.includes.find(file);
	if(it && !it->value.empty()) {
		source = it->value;
	} else {
		auto global = ShaderFront::includes.find(file);
		if(global && !global->value.empty()) {
			source = global->value;
		} else {
			Velk::Source stream;
			if(stream.open(file.get(), true)) source = stream.gets();
		}
	}
	ShaderFront::lock_release();
	if(source.empty()) Parser::error("can't %s \"%s\" file\n", directive, file.get());

	state.set_name(file.get());
	uint32_t length = out.size();
	uint32_t index = state.sources.size();
	IncludeChain link { &file, chain };
	bool result = Preprocessor(source.get(), out, state, &link, depth + 1).run();
	if(length != 0 && index < state.sources.size()) state.sources[index].offset = length - 1;
	state.set_name(name.get());
	if(!result) Parser::error("can't %s \"%s\" file\n", directive, file.get());
	return args;
}

} // namespace

bool ShaderFront::preprocessor(const char *src, String &out, State &state) {
	if(src == nullptr) src = "";
	return Preprocessor(src, out, state, nullptr, 0).run();
}

} // namespace Velk
