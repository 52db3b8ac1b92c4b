// Type model: types, images, pointers, targets and their accessors, type names, records and the member layout rule.
#include "compiler/Compiler.h"

#include "core/Log.h"
#include "compiler/Parser.h"

namespace Velk {

// Reads a scanned type code: kind letter, width, optional "v" count and "m" columns, nothing after.
bool Compiler::scan_type_code(const char *s, char &kind, uint32_t &width, uint32_t &count, uint32_t &columns) {
	// The code is read as a kind letter, then a width, then an optional vector count and matrix
	// columns; for example "f32v4m4" gives kind f, width 32, count 4 and columns 4, and "u16"
	// gives count 0 and columns 0.
	kind = *s++;
	if(kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b') return false;
	// Each number needs at least one digit. It is refused once it passes 1024 while digits are
	// still being added, so a long digit run cannot overflow the uint32_t.
	auto number = [&](uint32_t &value) {
		if(*s < '0' || *s > '9') return false;
		value = 0;
		while(*s >= '0' && *s <= '9') {
			value = value * 10 + (uint32_t)(*s++ - '0');
			if(value > 1024) return false;
		}
		return true;
	};
	// These are cleared first so that a scalar code reports 0 for both; the callers read 0 as "not
	// a vector" and "not a matrix".
	count = columns = 0;
	// Any width from 0 to 1024 passes here; only 16, 32 and 64 later get a width flag.
	if(!number(width)) return false;
	if(*s == 'v') {
		s++;
		if(!number(count) || count < 2 || count > 4) return false;
		// Columns can only follow a vector count, and only on a float kind, so "i32v2m2" and
		// "f32m2" are both refused.
		if(*s == 'm') {
			s++;
			if(kind != 'f' || !number(columns) || columns < 2 || columns > 4) return false;
		}
	}
	// Trailing text after the last number makes the whole code invalid, as with "f32x".
	return (*s == 0);
}

bool Compiler::is_scalar(Flags flags) {
	// An array of scalars inherits FlagScalar from its element, so FlagArray has to be excluded
	// separately.
	return (flags & Compiler::FlagScalar) && !(flags & Compiler::FlagArray);
}

uint32_t Compiler::get_vector_size(Flags flags) {
	if((flags & Compiler::FlagArray) || !(flags & Compiler::FlagVectorMask)) return 0;
	// The vector count is stored minus one from bit 9. A count of 3 is stored as 2 and returned as
	// 3, and a zero field means no vector, because counts start at 2.
	return ((flags & Compiler::FlagVectorMask) >> 9) + 1;
}

uint32_t Compiler::get_columns(Flags flags) {
	if((flags & Compiler::FlagArray) || !(flags & Compiler::FlagColumnsMask)) return 0;
	// Matrix columns are stored minus one from bit 11, in the same way as the vector count.
	return ((flags & Compiler::FlagColumnsMask) >> 11) + 1;
}

bool Compiler::is_vector(Flags flags) {
	// A matrix also carries a vector count, the length of its columns, so a vector must also have
	// no columns.
	return get_vector_size(flags) != 0 && get_columns(flags) == 0;
}

// Any other width maps to no width flag; for example, a width of 8 returns 0.
Compiler::Flags Compiler::get_width_flags(uint32_t width) {
	if(width == 16) return Compiler::Flag16;
	if(width == 32) return Compiler::Flag32;
	if(width == 64) return Compiler::Flag64;
	return 0;
}

uint32_t Compiler::add_type(const String &name, uint32_t length, const Scope *scope) {
	// The registry key is the name, plus "[length]" for arrays. For example "f32[4]" is a sized
	// array, "f32[0]" is a runtime array, and ~0u means no array at all.
	StringStack<64> key(name);
	if(length != ~0u) {
		key += '[';
		String::fromu64(key, length);
		key += ']';
	}
	auto it = registry.find(key);
	// Each distinct key is emitted only once; later requests return the id from the first one.
	if(it) return it->value;

	uint32_t id = 0;
	uint32_t type = 0;
	Flags flags = 0;
	if(length != ~0u) {
		// The element type is added first, so its id is taken before this array's id is read from
		// num_ids.
		uint32_t element = add_type(name, ~0u, scope);
		if(length == 0) {
			id = num_ids;
			add_opcode(SpvOpTypeRuntimeArray, { id, element });
		} else {
			// The array length is emitted as a u32 constant, and SpvOpTypeArray takes that
			// constant's id, not the raw number.
			uint32_t size = add_constant("u32", (uint64_t)length);
			id = num_ids;
			add_opcode(SpvOpTypeArray, { id, element, size });
		}
		type = element;
		// The array takes its element's flags, so an array of f32v4 still has the float, width and
		// vector bits, plus FlagArray and FlagComposite.
		flags = get_target_flags(element) | FlagArray | FlagComposite;
	}
	else if(name.begins("image") || name.begins("texture")) {
		// With no format, add_image uses the bare name as its key, so later requests hit the
		// registry under the same name.
		return add_image(name, ~0u);
	}
	else if(name == "samplerShadow") {
		// samplerShadow shares the plain sampler's id. Nothing is registered under samplerShadow,
		// so each request resolves again through "sampler".
		return add_type("sampler");
	}
	else {
		if(scope != nullptr) {
			uint32_t index = get_structure(name, scope);
			// A structure visible from the scope wins over the built-in names. Its id comes from
			// add_structure, so nothing is registered here.
			if(index != ~0u) return structures[index].id;
		}
		char kind = 0;
		uint32_t width = 0, count = 0, columns = 0;
		if(name == "void") {
			id = num_ids;
			add_opcode(SpvOpTypeVoid, { id });
			flags = FlagVoid;
		} else if(name == "sampler") {
			id = num_ids;
			add_opcode(SpvOpTypeSampler, { id });
			flags = FlagSampler;
		} else if(name.begins("sampler")) {
			// A combined sampler is built on the matching texture; for example "sampler2D" wraps
			// the image from "texture2D".
			uint32_t image = add_image(name.replace("sampler", "texture"), ~0u);
			id = num_ids;
			add_opcode(SpvOpTypeSampledImage, { id, image });
			type = image;
			// The sampled image keeps the image's dimension and kind flags, so get_type_name can
			// rebuild "sampler…" from them.
			flags = get_target_flags(image) | FlagSampledImage;
			if(flags & FlagImageBuffer) capabilities.append(SpvCapabilitySampledBuffer);
		} else if(name == "accelerationStructure") {
			id = num_ids;
			add_opcode(SpvOpTypeAccelerationStructureKHR, { id });
			flags = FlagAcceleration;
		} else if(name == "rayQuery") {
			id = num_ids;
			add_opcode(SpvOpTypeRayQueryKHR, { id });
			flags = FlagRayQuery;
			capabilities.append(SpvCapabilityRayQueryKHR);
		} else if(scan_type_code(name.get(), kind, width, count, columns)) {
			Flags kind_flags = (kind == 'f') ? FlagFloat : (kind == 'u') ? FlagUnsigned : (kind == 'i') ? FlagSigned : FlagBool;
			Flags width_flags = get_width_flags(width);
			if(columns != 0) {
				// The column type is added before id is taken. For example "f32v3m4" first adds
				// "f32v3", then emits a matrix of 4 such columns.
				type = add_type(String::format("f%uv%u", width, count));
				id = num_ids;
				add_opcode(SpvOpTypeMatrix, { id, type, columns });
				// For "f32v3m4", the flags hold 2 at bit 9 and 3 at bit 11, which the getters
				// decode back to 3 rows and 4 columns.
				flags = kind_flags | width_flags | FlagComposite | ((count - 1) << 9) | ((columns - 1) << 11);
			} else if(count != 0) {
				type = add_type(String::format("%c%u", kind, width));
				id = num_ids;
				add_opcode(SpvOpTypeVector, { id, type, count });
				flags = kind_flags | width_flags | FlagComposite | ((count - 1) << 9);
			} else {
				id = num_ids;
				if(kind == 'f') add_opcode(SpvOpTypeFloat, { id, width });
				else if(kind == 'b') add_opcode(SpvOpTypeBool, { id });
				else add_opcode(SpvOpTypeInt, { id, width, (kind == 'i') ? 1u : 0u });
				flags = kind_flags | width_flags | FlagScalar;
			}
			// The capabilities follow from the scalar width and kind, so vectors and matrices of
			// these scalars require them too.
			if(kind == 'f' && width == 16) capabilities.append(SpvCapabilityFloat16);
			if(kind == 'f' && width == 64) capabilities.append(SpvCapabilityFloat64);
			if((kind == 'i' || kind == 'u') && width == 16) capabilities.append(SpvCapabilityInt16);
			if((kind == 'i' || kind == 'u') && width == 64) capabilities.append(SpvCapabilityInt64);
		} else {
			Parser::error("can't add %s type\n", name.get());
		}
	}
	registry.append(key, id);
	// The target's type is the element, component or image type where there is one, and otherwise
	// the id itself, as for a scalar.
	add_target(id, (type != 0) ? type : id, flags, ~0u);
	// num_ids is advanced only after the opcode has used id, so every nested add_type above has
	// already taken lower ids.
	num_ids++;
	return id;
}

uint32_t Compiler::add_type(const char *name, uint32_t length, const Scope *scope) {
	return add_type(String(name), length, scope);
}

uint32_t Compiler::add_type(Flags flags, uint32_t length) {
	// get_type_name turns the flags back into a type code; for example FlagScalar | Flag32 |
	// FlagFloat becomes "f32".
	return add_type(get_type_name(flags), length, nullptr);
}

uint32_t Compiler::add_image(const String &code, uint32_t format) {
	StringStack<64> key(code);
	// The format is part of the key, so the same image code with different formats gives separate
	// SpvOpTypeImage ids.
	if(format != ~0u) key += String::format("_format_%u", format);
	auto it = registry.find(key);
	if(it) return it->value;

	struct Dimension {
		const char *image, *texture;
		uint32_t dim;
		Flags flag;
	};
	static const Dimension dimensions[] = {
		{ "image2D", "texture2D", SpvDim2D, FlagImage2D },
		{ "image3D", "texture3D", SpvDim3D, FlagImage3D },
		{ "imageCube", "textureCube", SpvDimCube, FlagImageCube },
		{ "imageBuffer", "textureBuffer", SpvDimBuffer, FlagImageBuffer },
	};
	const Dimension *dimension = nullptr;
	// The first entry whose image or texture prefix matches is used; suffixes such as "MS" or
	// "Array" follow the prefix.
	for(const Dimension &d : dimensions) {
		if(code.begins(d.image) || code.begins(d.texture)) {
			dimension = &d;
			break;
		}
	}
	if(dimension == nullptr) Parser::error("can't add %s image\n", code.get());

	// the kind letter follows the dimension directly
	uint32_t prefix = code.begins("image") ? (uint32_t)strlen(dimension->image) : (uint32_t)strlen(dimension->texture);
	Flags kind = FlagFloat;
	if(code[prefix] == 'I') kind = FlagSigned;
	if(code[prefix] == 'U') kind = FlagUnsigned;
	if(format != ~0u) {
		// These ranges rely on the SPIR-V numbering, where the signed formats run in one block and
		// the unsigned formats in the next.
		bool signed_format = (format >= SpvImageFormatRgba32i && format <= SpvImageFormatR8i);
		bool unsigned_format = (format >= SpvImageFormatRgba32ui && format <= SpvImageFormatR8ui);
		// a float or normalised format only on a float image
		bool float_format = !signed_format && !unsigned_format;
		// The format's component type must match the image's kind letter; for example, an unsigned
		// format on an 'I' image is refused.
		if((signed_format && kind != FlagSigned) || (unsigned_format && kind != FlagUnsigned) || (float_format && kind != FlagFloat)) {
			Parser::error("invalid format %u for %s image\n", format, code.get());
		}
	}

	// Every image is marked 32-bit, matching the 32-bit sampled type added below.
	Flags flags = dimension->flag | kind | Flag32;
	if(format != ~0u) flags |= FlagImageFormat;
	// The modifiers are found anywhere in the code, so "texture2DArrayShadow" sets Array, Depth
	// and Texture.
	if(code.contains("Array")) flags |= FlagImageArray;
	if(code.contains("Shadow")) flags |= FlagImageDepth;
	if(code.contains("MS")) flags |= FlagMultisample;
	if(code.contains("texture")) flags |= FlagTexture;

	// a cube-map array storage image needs more than a sampled one
	if((flags & FlagImageCube) && (flags & FlagImageArray)) capabilities.append((flags & FlagTexture) ? SpvCapabilitySampledCubeArray : SpvCapabilityImageCubeArray);
	else if((flags & FlagImage2D) && (flags & FlagImageArray) && (flags & FlagMultisample)) capabilities.append(SpvCapabilityImageMSArray);
	// the type alone needs it, whether or not the image is ever read or written
	if((flags & FlagMultisample) && !(flags & FlagTexture)) capabilities.append(SpvCapabilityStorageImageMultisample);
	// texel buffers, sampled or stored
	if(flags & FlagImageBuffer) capabilities.append((flags & FlagTexture) ? SpvCapabilitySampledBuffer : SpvCapabilityImageBuffer);
	// Formats in these three numeric ranges additionally need the extended storage-formats
	// capability.
	if(format != ~0u && ((format >= 6 && format <= 20) || (format >= 25 && format <= 29) || (format >= 34 && format <= 39))) {
		capabilities.append(SpvCapabilityStorageImageExtendedFormats);
	}

	// The sampled type is a 32-bit scalar of the image's kind: f32, i32 or u32.
	uint32_t sampled = add_type(FlagScalar | Flag32 | kind);
	uint32_t id = num_ids;
	// The operands are sampled type, dimension, depth, arrayed, multisampled, then 1 for an image
	// used with a sampler or 2 for a storage image, then the format.
	add_opcode(SpvOpTypeImage, {
		id, sampled, dimension->dim,
		(flags & FlagImageDepth) ? 1u : 0u,
		(flags & FlagImageArray) ? 1u : 0u,
		(flags & FlagMultisample) ? 1u : 0u,
		(flags & FlagTexture) ? 1u : 2u,
		(format != ~0u) ? format : (uint32_t)SpvImageFormatUnknown,
	});
	registry.append(key, id);
	// The image's target type is its sampled scalar, not the image itself.
	add_target(id, sampled, flags, ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_pointer(uint32_t type, uint32_t length, uint32_t storage) {
	if(storage == ~0u) Parser::error("invalid storage class\n");
	// keys are built by hand: this runs for every access, and formatting costs more than the lookup
	StringStack<64> key;
	// The key is "type_ptr_storage", with "[length]" appended when a length is given; for example,
	// type 7 in storage 2 gives "7_ptr_2".
	String::fromu64(key, type);
	key += "_ptr_";
	String::fromu64(key, storage);
	if(length != ~0u) {
		key += '[';
		String::fromu64(key, length);
		key += ']';
	}
	auto it = registry.find(key);
	if(it) return it->value;
	uint32_t id = num_ids;
	add_opcode(SpvOpTypePointer, { id, storage, type });
	registry.append(key, id);
	// A pointer takes its pointee's flags plus FlagPointer, and its target type is the pointee id.
	add_target(id, type, get_target_flags(type) | FlagPointer, ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::get_target_type(uint32_t id) const {
	const Target *it = find_target(id);
	if(it) return it->type;
	Log::printf(Log::Error, "Compiler::get_target_type(): invalid target %u\n", id);
	// An unknown id is logged and gives 0, which callers cannot tell apart from a real id of 0.
	return 0;
}

Compiler::Flags Compiler::get_target_flags(uint32_t id) const {
	const Target *it = find_target(id);
	if(it) return it->flags;
	Log::printf(Log::Error, "Compiler::get_target_flags(): invalid target %u\n", id);
	return 0;
}

uint32_t Compiler::get_target_length(uint32_t id) const {
	const Target *it = find_target(id);
	if(it) return it->length;
	Log::printf(Log::Error, "Compiler::get_target_length(): invalid target %u\n", id);
	// The fallback ~0u is the same value that means "no length".
	return ~0u;
}

void Compiler::add_target_flags(uint32_t id, Flags flags) {
	Target *it = find_target(id);
	// Flags are only ever added here, never cleared.
	if(it) it->flags |= flags;
	else Log::printf(Log::Error, "Compiler::add_target_flags(): invalid target %u\n", id);
}

void Compiler::add_target(uint32_t id, uint32_t type, Flags flags, uint32_t length) {
	Target target;
	target.type = type;
	target.flags = flags;
	target.length = length;
	target.valid = true;
	// Ids below MaxListedTarget live in a vector indexed by id, and larger ids go to the
	// far_targets map.
	if(id >= MaxListedTarget) {
		far_targets.append(id, target);
		return;
	}
	// The vector is padded with default Targets, which find_target treats as absent. If growth
	// fails, the entry goes to the map instead.
	while(targets.size() <= id) {
		if(!targets.append(Target())) {
			far_targets.append(id, target);
			return;
		}
	}
	// An existing entry for this id is replaced.
	targets[id] = target;
}

const Compiler::Target *Compiler::find_target(uint32_t id) const {
	// A padding slot is not valid, so the lookup falls through to the map; the empty check skips
	// that lookup in the usual case.
	if(id < targets.size() && targets[id].valid) return &targets[id];
	if(far_targets.empty()) return nullptr;
	auto it = far_targets.find(id);
	return it ? &it->value : nullptr;
}

void Compiler::add_target(uint32_t id, uint32_t type, uint32_t length) {
	// The new target copies the flags of the type it refers to; for example, a value of type f32v4
	// gets the vector's flags.
	add_target(id, type, get_target_flags(type), length);
}

uint32_t Compiler::get_type_alignment(Flags flags) {
	// Sizes are 2, 4 or 8 bytes by width, and 16 when no width flag is set.
	uint32_t size = (flags & Flag16) ? 2 : (flags & Flag32) ? 4 : (flags & Flag64) ? 8 : 16;
	uint32_t vector = flags & FlagVectorMask;
	// A three-component vector is aligned like a four-component one; for example, f32v3 aligns to
	// 16 bytes and f32v2 to 8.
	if(vector == FlagVector3 || vector == FlagVector4) return size * 4;
	if(vector == FlagVector2) return size * 2;
	return size;
}

uint32_t Compiler::get_type_size(Flags flags) {
	uint32_t columns = flags & FlagColumnsMask;
	// A matrix is its column alignment times its column count; for example, f32v3m3 is 16 × 3 = 48
	// bytes.
	uint32_t count = (columns == FlagColumns4) ? 4 : (columns == FlagColumns3) ? 3 : (columns == FlagColumns2) ? 2 : 1;
	return get_type_alignment(flags) * count;
}

uint32_t Compiler::get_structure(const String &name, const Scope *scope) {
	// Scopes are searched from innermost to outermost, so an inner structure hides an outer one
	// with the same name. A hit marks the structure as used.
	for(const Scope *s = scope; s != nullptr; s = s->parent) {
		auto it = s->structures.find(name);
		if(it) {
			structures[it->value].used = true;
			return it->value;
		}
	}
	return ~0u;
}

bool Compiler::is_name(const String &name, const Scope *scope) const {
	// Only the given scope is checked, not its parents, so an inner declaration may reuse an outer
	// name.
	return (scope->names.find(name) || scope->structures.find(name));
}

// the checks shared by every declaring operation
void Compiler::check_name(const Compiler &compiler, const String &name, const Compiler::Scope *scope) {
	if(compiler.is_reserved(name)) Parser::error("\"%s\" name reserved\n", name.get());
	// An empty name skips the redefinition check, so unnamed declarations can repeat.
	if(!name.empty() && compiler.is_name(name, scope)) Parser::error("\"%s\" name redefined\n", name.get());
}

uint32_t Compiler::add_variable(const String &name, const String &type, uint32_t length, uint32_t storage, Scope *scope) {
	check_name(*this, name, scope);
	uint32_t index = variables.size();
	// Unnamed variables get an index but cannot be found by name.
	if(!name.empty()) scope->names.append(name, index);
	Variable variable;
	variable.name = name;
	auto code = type_names.find(type);
	// A type alias from type_names is replaced by its type code; any other type string is kept as
	// given.
	variable.type = code ? String(code->value) : type;
	variable.index = index;
	variable.id = num_ids++;
	variable.length = length;
	variable.storage = storage;
	// Variables whose storage class number is below Workgroup start out marked as used.
	variable.used = (storage < SpvStorageClassWorkgroup);
	// Variables, functions and structures share one id-to-index map, so the get_* methods check
	// the id against the indexed entry.
	indices.append(variable.id, index);
	variables.append(static_cast<Variable&&>(variable));
	return index;
}

uint32_t Compiler::add_function(const String &name, const String &type, uint32_t control, Scope *scope) {
	check_name(*this, name, scope);
	uint32_t index = functions.size();
	Function function;
	function.name = name;
	auto code = type_names.find(type);
	function.type = code ? String(code->value) : type;
	// The function's own scope has the declaring scope as its parent, so name lookups inside the
	// function reach outer declarations. Unlike variables and structures, the function name is not
	// added to any scope table here.
	function.scope.parent = scope;
	// The signature starts as just the opening parenthesis.
	function.signature = "(";
	function.index = index;
	function.id = num_ids++;
	function.control = control;
	indices.append(function.id, index);
	functions.append(static_cast<Function&&>(function));
	return index;
}

uint32_t Compiler::add_structure(const String &name, uint32_t storage, Scope *scope) {
	check_name(*this, name, scope);
	uint32_t index = structures.size();
	// The structure's name becomes visible in this scope before its members are known.
	scope->structures.append(name, index);
	Structure structure;
	structure.name = name;
	structure.index = index;
	structure.id = num_ids++;
	structure.storage = storage;
	indices.append(structure.id, index);
	structures.append(static_cast<Structure&&>(structure));
	return index;
}

// array_size -> '[' [ constant_expression ] ']'
uint32_t Compiler::parse_array_length(const char *&text, const Scope *scope) {
	const char *s = text + Parser::skipSpaces(text);
	// Without '[', text is left untouched and ~0u means "not an array".
	if(*s != '[') return ~0u;
	s++;
	s += Parser::skipSpaces(s);
	uint32_t length = 0;
	// An empty "[]" gives 0, which add_type turns into a runtime array.
	if(*s != ']') {
		StringStack<64> region;
		s += Parser::readRegion(s, region, 0, ']');
		String value = evaluate_constant(region.get(), scope);
		// a size is an int or a uint: a 16- or 64-bit integer, a float or a bool is refused, not converted
		const char *v = value.get();
		if(!Parser::isNumber(v + (*v == '-')) || Parser::isFloat(v) || Parser::isShort(v) || Parser::isLong(v)) Parser::error("array size %s is not an int or uint constant\n", region.get());
		// For example, "[N * 2]" with N defined as 4 evaluates to "8" and gives a length of 8.
		length = value.tou32(10);
	}
	s += Parser::expectSymbol(s, ']');
	s += Parser::skipSpaces(s);
	// text is advanced past the ']' and any following spaces.
	text = s;
	return length;
}

uint32_t Compiler::get_type_components(Flags flags) {
	uint32_t vector = (flags & FlagVectorMask) >> 9;
	uint32_t columns = (flags & FlagColumnsMask) >> 11;
	// For example, f32v3m4 stores 2 and 3 in its fields and gives 3 × 4 = 12 components; a scalar
	// gives 1.
	return (vector ? vector + 1 : 1) * (columns ? columns + 1 : 1);
}

String Compiler::get_type_name(Flags flags) {
	StringStack<64> name;
	if(flags & FlagVoid) name = "void";
	else if(flags & FlagFloat) name = "f";
	else if(flags & FlagUnsigned) name = "u";
	else if(flags & FlagSigned) name = "i";
	else if(flags & FlagBool) name = "b";
	// A bool always gets "32", whatever width flags are set.
	if(flags & FlagBool) name += "32";
	else if(flags & Flag16) name += "16";
	else if(flags & Flag32) name += "32";
	else if(flags & Flag64) name += "64";
	uint32_t vector = (flags & FlagVectorMask) >> 9;
	if(vector) name += String::format("v%u", vector + 1);
	uint32_t columns = (flags & FlagColumnsMask) >> 11;
	if(columns) name += String::format("m%u", columns + 1);
	// An image replaces the code built above. For example, Image2D with Signed, Array and Texture
	// gives "texture2DIArray", and a sampled image gives "sampler2DIArray".
	if(flags & FlagImageDimMask) {
		if(flags & FlagImage2D) name = "image2D";
		else if(flags & FlagImage3D) name = "image3D";
		else if(flags & FlagImageCube) name = "imageCube";
		else name = "imageBuffer";
		// the kind letter keeps integer images apart, as in the type codes
		if(flags & FlagSigned) name += "I";
		if(flags & FlagUnsigned) name += "U";
		if(flags & FlagMultisample) name += "MS";
		if(flags & FlagImageArray) name += "Array";
		if(flags & FlagImageDepth) name += "Shadow";
		if(flags & (FlagTexture | FlagSampledImage)) name = name.replace("image", "texture");
		if(flags & FlagSampledImage) name = name.replace("texture", "sampler");
	}
	// These kinds replace everything built so far. A structure only gets the generic "structure";
	// get_target_type_name recovers its real name.
	if(flags & FlagSampler) name = "sampler";
	else if(flags & FlagAcceleration) name = "acceleration";
	else if(flags & FlagRayQuery) name = "ray_query";
	else if(flags & FlagStructure) name = "structure";
	else if(flags & FlagFunction) name = "function";
	// A pointer keeps its pointee's name with "_ptr" appended, as in "f32v4_ptr".
	if(flags & FlagPointer) name += "_ptr";
	if(name.empty()) name = "unknown";
	return String(name);
}

uint32_t Compiler::get_target_components(uint32_t id) const {
	const Target *it = find_target(id);
	if(!it) {
		Log::printf(Log::Error, "Compiler::get_target_components(): invalid target %u\n", id);
		return 0;
	}
	return get_type_components(it->flags);
}

String Compiler::get_target_type_name(uint32_t id) const {
	const Target *it = find_target(id);
	if(!it) {
		Log::printf(Log::Error, "Compiler::get_target_type_name(): invalid target %u\n", id);
		return String();
	}
	if(it->flags & FlagStructure) {
		// an array of structures names its element's structure
		uint32_t type = it->type;
		// When the target's type is itself an array target, as for a pointer to an array of
		// structures, one more step reaches the structure id.
		const Target *array = (it->flags & FlagArray) ? find_target(type) : nullptr;
		if(array != nullptr && (array->flags & FlagArray)) type = array->type;
		auto index = indices.find(type);
		// The shared id map could hold a variable or function index, so the structure's id must
		// match before its name is used; otherwise the generic name is returned.
		if(index && index->value < structures.size() && structures[index->value].id == type) return structures[index->value].name;
	}
	return get_type_name(it->flags);
}

uint32_t Compiler::get_structure(uint32_t id) const {
	auto it = indices.find(id);
	// The same index can belong to another list, so the entry's id must equal the requested one.
	if(!it || it->value >= structures.size() || structures[it->value].id != id) Parser::error("can't get %u structure\n", id);
	return it->value;
}

uint32_t Compiler::get_variable(uint32_t id) const {
	auto it = indices.find(id);
	if(!it || it->value >= variables.size() || variables[it->value].id != id) Parser::error("can't get %u variable\n", id);
	return it->value;
}

uint32_t Compiler::get_function(uint32_t id) const {
	auto it = indices.find(id);
	if(!it || it->value >= functions.size() || functions[it->value].id != id) Parser::error("can't get %u function\n", id);
	return it->value;
}

}
