// Compiler driver: the directive pre-scan, the passes in order and the one place that catches parse errors.
#include "compiler/Compiler.h"

#include "core/Log.h"
#include "compiler/Parser.h"

namespace Velk {

// Drives one compile. compileGLSL resets the per-compile state and builds the name tables, maps
// the stage number to a SPIR-V execution model and collects the layout names that may set
// execution modes for that stage. It then pre-scans the directives before parse_global reads the
// module-level declarations. After that, every function with a body is compiled, each used
// prototype must have a body, decorations are validated and create_opcodes writes the module into
// words. Any error thrown as a String lands in the single catch of compileGLSL, which logs it and
// returns false.
Compiler::Compiler() {
}

Compiler::~Compiler() {
}

void Compiler::clear() {
	extensions.clear();
	capabilities.clear();
	execution_model = ~0u;
	execution_modes.clear();
	// A z of 0 marks that no local size qualifier has been seen; parse_layout_modes turns it into
	// 1 when one appears.
	local_size[0] = 1;
	local_size[1] = 1;
	local_size[2] = 0;
	for(uint32_t &id : local_size_ids) id = ~0u;
	specialization_ids.clear();
	specialization_defaults.clear();
	specialization_lengths.clear();
	specialization_default_mode = false;
	scope.names.clear();
	scope.structures.clear();
	variables.clear();
	structures.clear();
	functions.clear();
	words.clear();
	// SPIR-V ids start at 1, because 0 is not a valid id.
	num_ids = 1;
	std450_id = ~0u;
	constants.clear();
	registry.clear();
	indices.clear();
	targets.clear();
	far_targets.clear();
	strides.clear();
	bool_members.clear();
	bool_pointers.clear();
	nesting = 0;
}

bool Compiler::is_compute() const {
	// Task and mesh stages count here as well, so a specialized work group size adds the built-in
	// for them too.
	return (execution_model == SpvExecutionModelGLCompute || execution_model == SpvExecutionModelTaskNV || execution_model == SpvExecutionModelMeshNV);
}

bool Compiler::is_ray_tracing() const {
	// This relies on the ray tracing models being numbered in one run from RayGenerationKHR to
	// CallableKHR.
	return (execution_model >= SpvExecutionModelRayGenerationKHR && execution_model <= SpvExecutionModelCallableKHR);
}

bool Compiler::compileGLSL(uint32_t type, const char *source, const char *macros, uint32_t &error_offset, Options options) {
	try {
		clear();
		create();
		words.reserve(1024);
		variables.reserve(1024);
		structures.reserve(128);
		functions.reserve(128);

		// Indexed by the stage number, for example 6 gives GLCompute, as the benchmark passes.
		// Entry 0 passes the bounds check and leaves the model at ~0u.
		static const uint32_t models[] = {
			~0u, SpvExecutionModelVertex, SpvExecutionModelTessellationControl, SpvExecutionModelTessellationEvaluation,
			SpvExecutionModelGeometry, SpvExecutionModelFragment, SpvExecutionModelGLCompute, SpvExecutionModelTaskNV,
			SpvExecutionModelMeshNV, SpvExecutionModelRayGenerationKHR, SpvExecutionModelMissKHR, SpvExecutionModelClosestHitKHR,
			SpvExecutionModelAnyHitKHR, SpvExecutionModelIntersectionKHR, SpvExecutionModelCallableKHR,
		};
		if(type >= sizeof(models) / sizeof(models[0])) Parser::error("unknown shader type %u\n", type);
		execution_model = models[type];
		Map<String, uint32_t> in_modes, out_modes;
		fill_modes(type, in_modes, out_modes);

		uint32_t profile = 0, version = 0;
		// Directives are read before any declaration, so extensions, the version and execution
		// modes are known when parse_global runs.
		parse_directives(source, profile, version, in_modes, out_modes);
		parse_global(source, error_offset, false);
		// a work group size from specialization constants takes effect through the built-in, used or not
		if(is_compute() && (local_size_ids[0] != ~0u || local_size_ids[1] != ~0u || local_size_ids[2] != ~0u)) get_variable(String("gl_WorkGroupSize"), &scope);
		// size() is read on each round, so functions added while a body compiles are visited too.
		for(uint32_t i = 0; i < functions.size(); i++) {
			if(functions[i].body == nullptr) continue;
			const char *text = functions[i].body;
			if(!parse_function(source, text, error_offset, functions[i], &functions[i].scope)) Parser::error("expecting '}'\n");
		}
		// Source parsing is over, so later errors are not tied to a position in the text.
		error_offset = ~0u;
		// a prototype may stand before its callers or after them: the calls are known once every body is compiled
		for(const Function &function : functions) {
			if(function.body == nullptr && function.used) Parser::error("body of \"%s\" function is not declared\n", function.name.get());
		}
		validate_decorations();
		create_opcodes(profile, version, macros, options);
	}
	catch(const String &message) {
		Log::printf(Log::Error, "Compiler::compileGLSL(): %s", message.get());
		return false;
	}
	return true;
}

// The layout qualifiers of in and out declarations that set execution modes of a stage (a Shader::Type value).
void Compiler::fill_modes(uint32_t type, Map<String, uint32_t> &in_modes, Map<String, uint32_t> &out_modes) {
	struct Mode {
		const char *name;
		uint32_t mode;
	};
	static const Mode tessellation_modes[] = {
		{ "equal_spacing", 1 }, { "fractional_even_spacing", 2 }, { "fractional_odd_spacing", 3 }, { "triangles", 22 },
		{ "quads", 24 }, { "isolines", 25 }, { "cw", 4 }, { "ccw", 5 },
	};
	static const Mode vertices_modes[] = { { "vertices", 26 } };
	static const Mode geometry_in_modes[] = {
		{ "invocations", 0 }, { "points", 19 }, { "lines", 20 }, { "triangles", 22 }, { "lines_adjacency", 21 }, { "triangles_adjacency", 23 },
	};
	static const Mode geometry_out_modes[] = { { "points", 27 }, { "line_strip", 28 }, { "triangle_strip", 29 }, { "max_vertices", 26 } };
	static const Mode fragment_in_modes[] = { { "early_fragment_tests", 9 } };
	static const Mode compute_in_modes[] = {
		{ "local_size_x", 17 }, { "local_size_y", 17 }, { "local_size_z", 17 }, { "local_size_x_id", 17 }, { "local_size_y_id", 17 }, { "local_size_z_id", 17 },
	};
	static const Mode task_in_modes[] = { { "local_size_x", 17 } };
	static const Mode mesh_out_modes[] = { { "lines", 5269 }, { "triangles", 5298 }, { "max_vertices", 26 }, { "max_primitives", 5270 } };
	// The generic parameter accepts any of the Mode arrays by reference, whatever its length.
	auto fill = [](Map<String, uint32_t> &map, const auto &modes) {
		for(const Mode &mode : modes) map.append(String(mode.name), mode.mode);
	};
	// Types 0, 1 and any other number add no names, so any mode qualifier in such a stage is
	// refused as unknown.
	switch(type) {
		case 2:
		case 3: fill(in_modes, tessellation_modes); fill(out_modes, vertices_modes); break;
		case 4: fill(in_modes, geometry_in_modes); fill(out_modes, geometry_out_modes); break;
		case 5: fill(in_modes, fragment_in_modes); break;
		case 6: fill(in_modes, compute_in_modes); break;
		case 7: fill(in_modes, task_in_modes); break;
		case 8: fill(in_modes, task_in_modes); fill(out_modes, mesh_out_modes); break;
	}
}

// directives -> { '#version' number [profile] | '#extension' name ':' behaviour | 'layout' '(' modes ')' ('in' | 'out') ';' | other }
void Compiler::parse_directives(const char *source, uint32_t &profile, uint32_t &version, const Map<String, uint32_t> &in_modes, const Map<String, uint32_t> &out_modes) {
	bool has_version = false;
	const char *s = source;
	StringStack<64> word;
	while(true) {
		s += Parser::skipSpaces(s);
		if(*s == 0) break;
		if(s[0] == '/' && s[1] == '/') {
			s += Parser::skipLine(s, true);
			continue;
		}
		if(s[0] == '/' && s[1] == '*') {
			const char *end = strstr(s + 2, "*/");
			s = (end != nullptr) ? end + 2 : s + strlen(s);
			continue;
		}
		if(*s == '#') {
			s++;
			s += Parser::readToken(s, word);
			if(word == "version" || word == "extension") {
				StringStack<256> line;
				s += Parser::readLine(s, line);
				const char *l = line.get();
				if(word == "version") {
					if(has_version) Parser::error("too many #version directives\n");
					has_version = true;
					uint32_t length = 0;
					// The number is read in base 10 and `length` shows where the profile starts:
					// "450 core" gives 450 and profile 2, "310 es" gives profile 1, and no name
					// leaves profile 0.
					version = String::tou32(l, 10, &length);
					StringStack<64> name;
					Parser::readToken(l + length, name);
					if(name == "core") profile = 2;
					else if(name == "es") profile = 1;
					else if(!name.empty()) Parser::error("unknown #version profile \"%s\"\n", name.get());
				} else {
					StringStack<64> name, behaviour;
					l += Parser::readName(l, name);
					l += Parser::expectSymbol(l, ':');
					Parser::readToken(l, behaviour);
					// warn and disable are accepted but record nothing.
					if(behaviour == "enable" || behaviour == "require") extensions.append(String(name));
					else if(behaviour != "warn" && behaviour != "disable") Parser::error("unknown #extension qualifier \"%s\"\n", behaviour.get());
				}
			}
			// Other directives consume only their name; the rest of their line goes through the
			// ordinary token skip.
			continue;
		}
		// The prefix also matches longer names, so readName checks the exact word next.
		if(strncmp(s, "layout", 6) == 0) {
			StringStack<64> name;
			StringStack<256> region;
			const char *t = s;
			t += Parser::readName(t, name);
			if(name == "layout" && Parser::getSymbol(t) == '(') {
				t += Parser::readRegion(t, region, '(', ')');
				// Only `layout(...) in;` or `layout(...) out;` with nothing before the ';' is
				// taken as modes. A declaration such as `layout(...) in vec4 x;` falls through to
				// the token skip.
				if(Parser::getSymbol(t) != 0 && Parser::getSymbol(t) != ';') {
					t += Parser::readName(t, name);
					if((name == "in" || name == "out") && Parser::getSymbol(t) == ';') {
						parse_layout_modes(region.get(), (name == "in") ? in_modes : out_modes);
						s = t + Parser::expectSymbol(t, ';');
						continue;
					}
				}
			}
		}
		if(*s == '{' || *s == '[' || *s == '(') {
			StringStack<256> region;
			char close = (*s == '{') ? '}' : (*s == '[') ? ']' : ')';
			s += Parser::readRegion(s, region, *s, close);
			continue;
		}
		s += Parser::skipToken(s);
	}
}

// modes -> mode { ',' mode } ;  mode -> name [ '=' constant_expression ]
void Compiler::parse_layout_modes(const char *region, const Map<String, uint32_t> &modes) {
	// A qualifier without '=' keeps ~0u as its value, for example early_fragment_tests.
	const char *s = region;
	// blanks around the qualifiers are free, an empty list is not
	if(Parser::getSymbol(s) == 0) Parser::error("invalid layout qualifiers\n");
	while(Parser::getSymbol(s) != 0) {
		StringStack<64> name;
		s += Parser::readName(s, name);
		uint32_t value = ~0u;
		if(Parser::getSymbol(s) == '=') {
			s += Parser::expectSymbol(s, '=');
			StringStack<64> text;
			// The text up to the next comma is folded by evaluate_constant against the module
			// scope.
			s += Parser::readRegion(s, text, 0, ',');
			value = evaluate_constant(text.get(), &scope).tou32(10);
		}
		// A comma must be followed by another qualifier, so a trailing comma is refused.
		if(Parser::getSymbol(s) == ',') {
			s += Parser::expectSymbol(s, ',');
			if(Parser::getSymbol(s) == 0) Parser::error("invalid layout qualifiers\n");
		} else if(Parser::getSymbol(s) != 0) {
			Parser::error("invalid layout qualifiers\n");
		}
		auto mode = modes.find(String(name));
		if(!mode) Parser::error("unknown execution qualifier \"%s\"\n", name.get());
		// All six local size names share this one mode, so they may appear together. The sizes and
		// ids are kept in the arrays, and the mode entry carries ~0u.
		if(mode->value == SpvExecutionModeLocalSize) {
			if(name == "local_size_x") local_size[0] = value;
			if(name == "local_size_y") local_size[1] = value;
			if(name == "local_size_z") local_size[2] = value;
			// the size comes from a specialization constant whose default is the declared size
			if(name == "local_size_x_id") local_size_ids[0] = value;
			if(name == "local_size_y_id") local_size_ids[1] = value;
			if(name == "local_size_z_id") local_size_ids[2] = value;
			// Missing y and z stay 1: for example local_size_x = 64 alone gives 64, 1, 1.
			if(local_size[2] == 0) local_size[2] = 1;
			execution_modes.append(SpvExecutionModeLocalSize, ~0u);
		} else {
			// Any other mode may be given only once, so a second `triangles` is refused.
			if(execution_modes.find(mode->value)) Parser::error("too many %s execution qualifiers\n", name.get());
			execution_modes.append(mode->value, value);
		}
	}
}

}
