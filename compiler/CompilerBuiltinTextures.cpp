// Texture and image built-ins: size queries, sampling, sparse sampling, fetches, image loads and stores.
#include "compiler/CompilerBuiltins.h"

#include "compiler/Parser.h"

namespace Velk {

namespace {

struct Form {
	const char *name;
	uint32_t count;
	uint32_t opcode;
	uint32_t mask;
};

const Form sample_forms[] = {
	#define VELK_FORM(NAME, COUNT, OPCODE, MASK) { NAME, COUNT, OPCODE, MASK },
	VELK_BUILTIN_SAMPLES(VELK_FORM)
	#undef VELK_FORM
};

const Form fetch_forms[] = {
	#define VELK_FORM(NAME, COUNT, MASK) { NAME, COUNT, SpvOpImageFetch, MASK },
	VELK_BUILTIN_FETCHES(VELK_FORM)
	#undef VELK_FORM
};

enum : uint32_t {
	MaskBias = SpvImageOperandsBiasMask,
	MaskLod = SpvImageOperandsLodMask,
	MaskGrad = SpvImageOperandsGradMask,
	MaskOffset = SpvImageOperandsConstOffsetMask,
	MaskVariableOffset = SpvImageOperandsOffsetMask,
	MaskSample = SpvImageOperandsSampleMask,
};

template <size_t N>
const Form *find_form(const Form (&forms)[N], const char *name, uint32_t count) {
	for(const Form &form : forms) {
		if(form.count == count && strcmp(form.name, name) == 0) return &form;
	}
	return nullptr;
}

[[noreturn]] void unknown_arguments(const BuiltinCall &call) {
	Parser::error("unknown arguments for %s\n", call.name.get());
}

// The arguments after the fixed ones, taken one at a time.
struct Operands {
	Operands(const BuiltinCall &call, uint32_t first, uint32_t count) : call(call), next(first), count(count) { }
	uint32_t take() {
		if(next >= count) unknown_arguments(call);
		return call.arguments[next++];
	}
	const BuiltinCall &call;
	uint32_t next;
	uint32_t count;
};

}

// Image operands in increasing bit order, after the mask.
void Compiler::append_operands(Array<uint32_t> &words, uint32_t mask, uint32_t bias, uint32_t lod, uint32_t dx, uint32_t dy, uint32_t offset, uint32_t sample) {
	if(mask == 0) return;
	words.append(mask);
	if(mask & MaskBias) words.append(bias);
	if(mask & MaskLod) words.append(lod);
	if(mask & MaskGrad) words.append({ dx, dy });
	if(mask & (MaskOffset | MaskVariableOffset)) words.append(offset);
	if(mask & MaskSample) words.append(sample);
}

// The four-component 32-bit vector of an image's kind, or its scalar.
uint32_t Compiler::get_texel_type(Compiler &c, Compiler::Flags flags, bool scalar) {
	Compiler::Flags kind = flags & (Compiler::FlagFloat | Compiler::FlagSigned | Compiler::FlagUnsigned);
	return c.add_type(kind | Compiler::Flag32 | (scalar ? Compiler::FlagScalar : Compiler::FlagVector4));
}

// A combined image and sampler gives its image.
uint32_t Compiler::split_sampler(BuiltinCall &call, uint32_t sampler) {
	Compiler &c = call.compiler;
	Compiler::Flags flags = c.get_target_flags(sampler);
	if(!(flags & Compiler::FlagSampledImage)) return sampler;
	// the sampled-image type knows its image type, so an integer image keeps its kind
	uint32_t image = c.get_target_type(c.get_target_type(sampler));
	if(!(c.get_target_flags(image) & Compiler::FlagImageDimMask)) image = c.add_type(flags & ~Compiler::FlagSampledImage);
	return emit_builtin(call, SpvOpImage, image, { sampler });
}

// The residency code of a sparse result; its texel goes to the output variable.
uint32_t Compiler::store_sparse(BuiltinCall &call, uint32_t opcode, uint32_t texel_type, uint32_t texel_pointer, const Array<uint32_t> &operands) {
	Compiler &c = call.compiler;
	uint32_t code_type = c.add_type("i32");
	uint32_t structure = c.num_ids++;
	c.add_opcode(SpvOpTypeStruct, { structure, code_type, texel_type });
	c.add_target(structure, structure, Compiler::FlagStructure | Compiler::FlagComposite, ~0u);
	c.capabilities.append(SpvCapabilitySparseResidency);
	uint32_t result = emit_builtin(call, opcode, structure, {}, &operands);
	uint32_t code = emit_builtin(call, SpvOpCompositeExtract, code_type, { result, 0 });
	uint32_t texel = emit_builtin(call, SpvOpCompositeExtract, texel_type, { result, 1 });
	emit_builtin(call, SpvOpStore, 0, { texel_pointer, texel });
	return code;
}

uint32_t Compiler::get_sparse_opcode(uint32_t opcode) {
	switch(opcode) {
		case SpvOpImageSampleImplicitLod: return SpvOpImageSparseSampleImplicitLod;
		case SpvOpImageSampleExplicitLod: return SpvOpImageSparseSampleExplicitLod;
		case SpvOpImageSampleDrefImplicitLod: return SpvOpImageSparseSampleDrefImplicitLod;
		case SpvOpImageSampleDrefExplicitLod: return SpvOpImageSparseSampleDrefExplicitLod;
		case SpvOpImageSampleProjImplicitLod: return SpvOpImageSparseSampleProjImplicitLod;
		case SpvOpImageSampleProjExplicitLod: return SpvOpImageSparseSampleProjExplicitLod;
		case SpvOpImageGather: return SpvOpImageSparseGather;
		case SpvOpImageDrefGather: return SpvOpImageSparseDrefGather;
		case SpvOpImageFetch: return SpvOpImageSparseFetch;
	}
	return opcode;
}

// size_query -> ( 'textureSize' | 'imageSize' ) '(' image [ ',' lod ] ')'
uint32_t Compiler::parse_size(BuiltinCall &call) {
	Compiler &c = call.compiler;
	Compiler::Flags flags = call.flags;
	uint32_t type = 0;
	if(flags & (Compiler::FlagImage3D | Compiler::FlagImageArray)) type = c.add_type("i32v3");
	else if(flags & (Compiler::FlagImage2D | Compiler::FlagImageCube)) type = c.add_type("i32v2");
	else if(flags & Compiler::FlagImageBuffer) type = c.add_type("i32");
	else Parser::error("unknown image type %s\n", c.get_target_type_name(call.arguments[0]).get());
	// a texel buffer has one level: its size is its texel count
	if((flags & Compiler::FlagImageBuffer) && call.count() != 1) unknown_arguments(call);
	uint32_t image = split_sampler(call, call.arguments[0]);
	uint32_t result = 0;
	if(call.name == "textureSize" && call.count() == 2) result = emit_builtin(call, SpvOpImageQuerySizeLod, type, { image, call.arguments[1] });
	else if(call.count() == 1) result = emit_builtin(call, SpvOpImageQuerySize, type, { image });
	else unknown_arguments(call);
	c.capabilities.append(SpvCapabilityImageQuery);
	return result;
}

// samples_query -> 'textureSamples' '(' sampler ')'
uint32_t Compiler::parse_samples(BuiltinCall &call) {
	Compiler &c = call.compiler;
	if(!(call.flags & Compiler::FlagMultisample)) Parser::error("is not a multisample texture");
	// the query takes an image, not a combined sampler
	uint32_t image = split_sampler(call, call.arguments[0]);
	uint32_t result = emit_builtin(call, SpvOpImageQuerySamples, c.add_type("i32"), { image });
	c.capabilities.append(SpvCapabilityImageQuery);
	return result;
}

// Sampling and gathering, plain or sparse (the texel output is then the last argument).
// sample_call -> sample_name '(' sampler ',' coordinate { ',' operand } [ ',' texel_lvalue ] ')'
uint32_t Compiler::parse_sample(BuiltinCall &call, bool sparse) {
	Compiler &c = call.compiler;
	uint32_t count = call.count() - (sparse ? 1 : 0);
	StringStack<64> base(call.name.get() + (sparse ? 6 : 0));
	if(sparse) base[0] = 't';
	const Form *form = find_form(sample_forms, base.get(), count);
	if(form == nullptr) unknown_arguments(call);

	Compiler::Flags flags = call.flags;
	uint32_t opcode = form->opcode;
	uint32_t mask = form->mask;
	bool depth = (flags & Compiler::FlagImageDepth) != 0;
	bool gather = (opcode == SpvOpImageGather);
	// coordinates, levels, biases, gradients and depth references are floats: integers convert as GLSL converts them
	auto to_float = [&](uint32_t id) {
		if(id == 0) return id;
		Compiler::Flags given = c.get_target_flags(id);
		if(!is_integer(given)) return id;
		return c.add_cast_opcodes(call.function, (given & ~(Compiler::FlagKindMask | Compiler::FlagWidthMask)) | Compiler::FlagFloat | Compiler::Flag32, id);
	};
	uint32_t sampler = call.arguments[0];
	uint32_t coordinate = to_float(call.arguments[1]);
	uint32_t texel_type = depth ? c.add_type(gather ? "f32v4" : "f32") : get_texel_type(c, flags, false);

	// a projective depth sample divides the coordinate itself, the reference included
	bool projective = (opcode == SpvOpImageSampleProjImplicitLod || opcode == SpvOpImageSampleProjExplicitLod);
	if(depth && projective && (flags & Compiler::FlagImage2D)) {
		uint32_t scalar = c.add_type("f32");
		ArrayStack<uint32_t, 4> indices;
		indices.append(3);
		uint32_t q = c.add_extract_opcode(call.function, scalar, coordinate, indices);
		uint32_t inverse = c.add_binary_opcode(call.function, SpvOpFDiv, scalar, c.add_constant(String("f32"), String("1.0")), q);
		indices.clear();
		indices.append({ 0, 1, 2 });
		uint32_t xyz = c.add_extract_opcode(call.function, c.add_type("f32v3"), coordinate, indices);
		coordinate = c.add_binary_opcode(call.function, SpvOpVectorTimesScalar, c.add_type("f32v3"), xyz, inverse);
		opcode = (opcode == SpvOpImageSampleProjImplicitLod) ? SpvOpImageSampleImplicitLod : SpvOpImageSampleExplicitLod;
	} else if(projective && (flags & Compiler::FlagImage2D) && c.get_target_components(coordinate) == 4) {
		// the divisor follows the coordinates, but a vec4 on a 2D sampler is divided by its w
		ArrayStack<uint32_t, 1> index;
		index.append(3);
		uint32_t w = c.add_extract_opcode(call.function, c.add_type("f32"), coordinate, index);
		coordinate = emit_builtin(call, SpvOpCompositeInsert, c.add_type("f32v4"), { w, coordinate, 2 });
	}

	Operands args(call, 2, count);
	uint32_t bias = 0, lod = 0, dx = 0, dy = 0, offset = 0, extra = ~0u;
	if(depth && gather) {
		extra = args.take();
		if(mask & MaskOffset) offset = args.take();
	} else if(depth && (flags & Compiler::FlagImageCube) && (flags & Compiler::FlagImageArray) && count >= 3) {
		extra = args.take();
		mask &= MaskLod | MaskGrad | MaskOffset;
		if(mask & MaskLod) lod = args.take();
		if(mask & MaskGrad) dx = args.take(), dy = args.take();
		if(mask & MaskOffset) offset = args.take();
	} else {
		if(mask & MaskLod) lod = args.take();
		if(mask & MaskGrad) dx = args.take(), dy = args.take();
		if(mask & MaskOffset) offset = args.take();
		if(mask & MaskBias) bias = args.take();
		if(gather) extra = (args.next < count) ? args.take() : c.add_constant("i32", (uint64_t)0);
		if(depth) {
			ArrayStack<uint32_t, 1> index;
			index.append((flags & (Compiler::FlagImageCube | Compiler::FlagImageArray)) ? 3 : 2);
			extra = c.add_extract_opcode(call.function, c.add_type("f32"), coordinate, index);
		}
	}
	// a 3D texture has no gather, and of the depth samplers only a 2D one takes a level, and no array a bias
	bool cube_or_array = (flags & (Compiler::FlagImageCube | Compiler::FlagImageArray)) != 0;
	if((gather && (flags & Compiler::FlagImage3D)) || (depth && !gather && (((mask & MaskLod) && cube_or_array) || ((mask & MaskBias) && (flags & Compiler::FlagImageArray))))) {
		Parser::error("unknown image type %s\n", c.get_target_type_name(sampler).get());
	}
	// each operand has its own type: GLSL has no overload for another
	uint32_t dimensions = (flags & (Compiler::FlagImage3D | Compiler::FlagImageCube)) ? 3 : 2;
	if(mask & MaskLod) check_operand(call, lod, "level", false, 1, false);
	if(mask & MaskBias) check_operand(call, bias, "bias", false, 1, false);
	if(mask & MaskGrad) check_operand(call, dx, "gradient", false, dimensions, false), check_operand(call, dy, "gradient", false, dimensions, false);
	if(mask & MaskOffset) {
		// a cube has no texels beside a face's edge to offset to
		if(flags & Compiler::FlagImageCube) Parser::error("unknown image type %s\n", c.get_target_type_name(sampler).get());
		check_operand(call, offset, "offset", true, dimensions, !gather);
	}
	if(depth && (gather || (flags & (Compiler::FlagImageCube | Compiler::FlagImageArray)) == (Compiler::FlagImageCube | Compiler::FlagImageArray))) {
		check_operand(call, extra, "reference", false, 1, false);
	} else if(gather) {
		check_operand(call, extra, "component", true, 1, true);
		uint64_t component = c.get_constant(extra)->values[0];
		if(component > 3) Parser::error("component %d of %s is not 0, 1, 2 or 3\n", (int32_t)component, call.name.get());
	}
	lod = to_float(lod), bias = to_float(bias), dx = to_float(dx), dy = to_float(dy);
	// the component a colour gather takes stays an integer
	if(depth && extra != ~0u) extra = to_float(extra);
	// only a gather may take an offset that is not a constant
	if(gather && (mask & MaskOffset) && c.get_constant(offset) == nullptr) {
		mask = (mask & ~MaskOffset) | MaskVariableOffset;
		c.capabilities.append(SpvCapabilityImageGatherExtended);
	}
	// only a fragment shader has the derivatives that choose a level: elsewhere the base level is sampled
	if(c.execution_model != SpvExecutionModelFragment && (opcode == SpvOpImageSampleImplicitLod || opcode == SpvOpImageSampleProjImplicitLod)) {
		if(mask & MaskBias) Parser::error("%s with bias is valid only in a fragment shader\n", call.name.get());
		opcode = (opcode == SpvOpImageSampleImplicitLod) ? SpvOpImageSampleExplicitLod : SpvOpImageSampleProjExplicitLod;
		mask |= MaskLod;
		lod = c.add_constant(String("f32"), String("0.0"));
	}
	if(depth) {
		if(opcode == SpvOpImageSampleImplicitLod) opcode = SpvOpImageSampleDrefImplicitLod;
		else if(opcode == SpvOpImageSampleExplicitLod) opcode = SpvOpImageSampleDrefExplicitLod;
		else if(opcode == SpvOpImageGather) opcode = SpvOpImageDrefGather;
	}

	ArrayStack<uint32_t, 16> operands;
	operands.append({ sampler, coordinate });
	if(extra != ~0u) operands.append(extra);
	append_operands(operands, mask, bias, lod, dx, dy, offset, 0);
	if(!sparse) return emit_builtin(call, opcode, texel_type, {}, &operands);
	return store_sparse(call, get_sparse_opcode(opcode), texel_type, call.arguments[count], operands);
}

// fetch_call -> fetch_name '(' sampler ',' coordinate { ',' operand } [ ',' texel_lvalue ] ')'
uint32_t Compiler::parse_fetch(BuiltinCall &call, bool sparse) {
	Compiler &c = call.compiler;
	uint32_t count = call.count() - (sparse ? 1 : 0);
	StringStack<64> base(call.name.get() + (sparse ? 6 : 0));
	if(sparse) base[0] = 't';
	const Form *form = find_form(fetch_forms, base.get(), count);
	bool multisample = (call.flags & Compiler::FlagMultisample) != 0;
	if(form == nullptr || (multisample && (base != "texelFetch" || count != 3))) unknown_arguments(call);
	// a texel buffer is fetched by its index alone
	if((call.flags & Compiler::FlagImageBuffer) && (base != "texelFetch" || count != 2)) unknown_arguments(call);

	uint32_t mask = form->mask;
	if(multisample) mask = MaskSample;
	uint32_t image = split_sampler(call, call.arguments[0]);
	Operands args(call, 2, count);
	uint32_t lod = 0, offset = 0, sample = 0;
	if(mask & MaskLod) lod = args.take();
	if(mask & MaskSample) sample = args.take();
	if(mask & MaskOffset) offset = args.take();
	if(mask & MaskOffset) check_operand(call, offset, "offset", true, (call.flags & Compiler::FlagImage3D) ? 3 : 2, true);

	ArrayStack<uint32_t, 8> operands;
	operands.append({ image, call.arguments[1] });
	append_operands(operands, mask, 0, lod, 0, 0, offset, sample);
	uint32_t texel_type = get_texel_type(c, call.flags, false);
	if(!sparse) return emit_builtin(call, SpvOpImageFetch, texel_type, {}, &operands);
	return store_sparse(call, SpvOpImageSparseFetch, texel_type, call.arguments[count], operands);
}

// The variable an image value was loaded from, directly or through an index into an array of images; ~0u for a value
// that comes from elsewhere.
uint32_t Compiler::get_image_variable(const Compiler &c, const Compiler::Function &function, uint32_t id) {
	const Array<uint32_t> &words = function.words;
	for(uint32_t step = 0; step < 2; step++) {
		auto index = c.indices.find(id);
		if(index && index->value < c.variables.size() && c.variables[index->value].id == id) return index->value;
		// the load, then the access chain: each names the pointer it came from
		uint32_t found = ~0u;
		for(uint32_t i = 0; i < words.size();) {
			uint32_t count = words[i] >> 16, opcode = words[i] & 0xffff;
			if(count == 0) break;
			if((opcode == SpvOpLoad || opcode == SpvOpAccessChain) && count >= 4 && words[i + 2] == id) found = words[i + 3];
			i += count;
		}
		if(found == ~0u) return ~0u;
		id = found;
	}
	auto index = c.indices.find(id);
	return (index && index->value < c.variables.size() && c.variables[index->value].id == id) ? index->value : ~0u;
}

// The format an image type was declared with, 0 (Unknown) without one.
uint32_t Compiler::get_image_format(const Compiler &c, uint32_t type) {
	const Array<uint32_t> &words = c.words;
	for(uint32_t i = 0; i < words.size();) {
		uint32_t count = words[i] >> 16;
		if(count == 0) break;
		if((words[i] & 0xffff) == SpvOpTypeImage && count >= 9 && words[i + 1] == type) return words[i + 8];
		i += count;
	}
	return SpvImageFormatUnknown;
}

// A readonly image takes no store and a writeonly one no load; an atomic does both.
void Compiler::check_image_access(const BuiltinCall &call, uint32_t image, bool read, bool write) {
	const Compiler &c = call.compiler;
	uint32_t variable = get_image_variable(c, call.function, image);
	if(variable == ~0u) return;
	if(write && c.variables[variable].decorations.find(SpvDecorationNonWritable)) Parser::error("can't write to readonly image\n");
	if(read && c.variables[variable].decorations.find(SpvDecorationNonReadable)) Parser::error("can't read from writeonly image\n");
}

// The value written to an image in the image's texel type: a half or an integer vector becomes the 32-bit vector of
// the image's kind, as GLSL converts the argument; a float is not made an integer. GLSL takes four components, and
// narrows no double and makes no uint an int.
uint32_t Compiler::convert_texel(BuiltinCall &call, uint32_t value) {
	Compiler &c = call.compiler;
	Compiler::Flags kinds = Compiler::FlagKindMask | Compiler::FlagWidthMask;
	Compiler::Flags given = c.get_target_flags(value);
	Compiler::Flags texel = c.get_target_flags(get_texel_type(c, call.flags, false));
	bool vector4 = (given & Compiler::FlagVectorMask) == Compiler::FlagVector4 && !(given & (Compiler::FlagArray | Compiler::FlagColumnsMask | Compiler::FlagStructure));
	if(!vector4) Parser::error("invalid texel %s for %s\n", c.get_target_type_name(value).get(), call.name.get());
	if((given & kinds) == (texel & kinds)) return value;
	if(!(texel & Compiler::FlagFloat) && (given & (Compiler::FlagFloat | Compiler::FlagBool))) {
		Parser::error("can't convert %s to %s\n", c.get_target_type_name(value).get(), c.get_type_name(texel).get());
	}
	if(get_conversion(given, texel) == ConversionNone) Parser::error("invalid texel %s for %s\n", c.get_target_type_name(value).get(), call.name.get());
	return c.add_cast_opcodes(call.function, texel, value);
}

// image_call -> 'imageLoad' '(' image ',' coordinate [ ',' sample ] ')' | 'imageStore' '(' image ',' coordinate [ ',' sample ] ',' value ')'
uint32_t Compiler::parse_image(BuiltinCall &call, bool store) {
	Compiler &c = call.compiler;
	uint32_t count = call.count();
	bool multisample = (call.flags & Compiler::FlagMultisample) != 0;
	// a multisampled image takes one more operand, its sample, and only it: a level would need a vendor extension
	if(count != (store ? 3u : 2u) + (multisample ? 1u : 0u)) unknown_arguments(call);
	bool format = (call.flags & Compiler::FlagImageFormat) != 0;
	ArrayStack<uint32_t, 8> operands;
	operands.append({ call.arguments[0], call.arguments[1] });
	if(store) operands.append(convert_texel(call, call.arguments[count - 1]));
	if(count == (store ? 4u : 3u)) operands.append({ (uint32_t)MaskSample, call.arguments[2] });
	// a multisampled storage image is not valid without its capability, read or written
	if(multisample) c.capabilities.append(SpvCapabilityStorageImageMultisample);
	if(store) {
		check_image_access(call, call.arguments[0], false, true);
		if(!format) c.capabilities.append(SpvCapabilityStorageImageWriteWithoutFormat);
		return emit_builtin(call, SpvOpImageWrite, 0, {}, &operands);
	}
	check_image_access(call, call.arguments[0], true, false);
	if(!format) c.capabilities.append(SpvCapabilityStorageImageReadWithoutFormat);
	return emit_builtin(call, SpvOpImageRead, get_texel_type(c, call.flags, false), {}, &operands);
}

// An operand after the coordinate: a scalar (size 1) or vector of the size, int or float (an integer converts to a
// float, a double doesn't); an offset outside a gather and a gather's component are constants.
void Compiler::check_operand(const BuiltinCall &call, uint32_t id, const char *what, bool integer, uint32_t size, bool constant) {
	const Compiler &c = call.compiler;
	Compiler::Flags given = c.get_target_flags(id);
	Compiler::Flags kind = given & (Compiler::FlagKindMask | Compiler::FlagWidthMask);
	bool valid = (given & (Compiler::FlagScalar | Compiler::FlagVectorMask)) && !(given & (Compiler::FlagArray | Compiler::FlagColumnsMask | Compiler::FlagStructure));
	valid = valid && c.get_target_components(id) == size;
	if(integer) valid = valid && kind == (Compiler::FlagSigned | Compiler::Flag32);
	else valid = valid && !(kind & (Compiler::FlagBool | Compiler::Flag64));
	if(!valid) Parser::error("invalid %s %s for %s\n", what, c.get_target_type_name(id).get(), call.name.get());
	if(constant && c.get_constant(id) == nullptr) Parser::error("%s of %s is not a constant\n", what, call.name.get());
}

// The coordinate of a fetch or an image access (load, store or atomic) is an int vector of the image's dimensions
// and layers (a cube image's layer and face are one), that of a sample a float vector that also holds the depth
// reference unless it comes apart, and a projective one the divisor last (an int or uint one is sampled as floats).
// The level or sample after an int coordinate is an int.
void Compiler::check_coordinate(BuiltinCall &call, bool integer) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	Compiler::Flags flags = call.flags;
	bool cube = (flags & Compiler::FlagImageCube) != 0, array = (flags & Compiler::FlagImageArray) != 0;
	bool image = name.begins("image");
	bool projective = name.begins("textureProj") || name.begins("sparseTextureProj");
	bool gather = name.begins("textureGather") || name.begins("sparseTextureGather");
	// a sampled cube or depth texture has no texels by index, and a cube or array no projection
	bool depth = (flags & Compiler::FlagImageDepth) != 0;
	if((integer && !image && (cube || depth)) || (projective && (cube || array))) {
		Parser::error("unknown image type %s\n", c.get_target_type_name(call.arguments[0]).get());
	}
	uint32_t size = (flags & Compiler::FlagImageBuffer) ? 1 : (flags & (Compiler::FlagImage3D | Compiler::FlagImageCube)) ? 3 : 2;
	if(array && !(image && cube)) size++;
	// the arguments before a sparse call's texel output or a store's value
	uint32_t count = call.count() - ((name.begins("sparse") || name == "imageStore") ? 1 : 0);
	bool separate_reference = gather || (cube && array && count >= 3);
	if(depth && !separate_reference) size++;

	uint32_t coordinate = call.arguments[1];
	Compiler::Flags given = c.get_target_flags(coordinate);
	uint32_t components = c.get_target_components(coordinate);
	Compiler::Flags kind = given & (Compiler::FlagKindMask | Compiler::FlagWidthMask);
	bool valid = (given & (Compiler::FlagScalar | Compiler::FlagVectorMask)) && !(given & (Compiler::FlagArray | Compiler::FlagColumnsMask));
	if(integer) valid = valid && (kind == (Compiler::FlagSigned | Compiler::Flag32)) && components == size;
	else {
		bool integer_kind = (kind == (Compiler::FlagSigned | Compiler::Flag32) || kind == (Compiler::FlagUnsigned | Compiler::Flag32));
		valid = valid && (kind == (Compiler::FlagFloat | Compiler::Flag32) || integer_kind);
		valid = valid && (projective ? (components == size + 1 || components == 4) : components == size);
	}
	if(!valid) Parser::error("invalid coordinate %s for %s\n", c.get_target_type_name(coordinate).get(), name.get());

	// the level or sample after the coordinate: an offset form has it before its offset
	bool offset = (name == "texelFetchOffset" || name == "sparseTexelFetchOffset");
	bool atomic = name.begins("imageAtomic");
	if(integer && (atomic ? (flags & Compiler::FlagMultisample) != 0 : count >= (offset ? 4u : 3u))) {
		Compiler::Flags operand = c.get_target_flags(call.arguments[2]);
		Compiler::Flags scalar_int = Compiler::FlagSigned | Compiler::Flag32 | Compiler::FlagScalar;
		if((operand & (Compiler::FlagKindMask | Compiler::FlagWidthMask | Compiler::FlagScalar | Compiler::FlagVectorMask | Compiler::FlagArray)) != scalar_int) {
			Parser::error("invalid level or sample %s for %s\n", c.get_target_type_name(call.arguments[2]).get(), name.get());
		}
	}
}

// texture_call -> size_query | samples_query | sample_call | fetch_call | image_call
bool Compiler::parse_texture_builtin(BuiltinCall &call, uint32_t &result) {
	const String &name = call.name;
	uint32_t count = call.count();
	// a value that is no image would make an instruction that no driver takes
	bool family = name.begins("texture") || name.begins("sparseTexture") || name.begins("sparseTexelFetch") || name.begins("texelFetch") || name == "imageSize" || name == "imageLoad" || name == "imageStore";
	if(family && count != 0 && !(call.flags & Compiler::FlagImageDimMask)) {
		Parser::error("unknown image type %s\n", call.compiler.get_target_type_name(call.arguments[0]).get());
	}
	// a texel buffer is not sampled
	bool sampling = (name.begins("texture") && name != "textureSize" && name != "textureSamples") || name.begins("sparseTexture");
	if(sampling && count != 0 && (call.flags & Compiler::FlagImageBuffer)) {
		Parser::error("unknown image type %s\n", call.compiler.get_target_type_name(call.arguments[0]).get());
	}
	bool integer = name.begins("texelFetch") || name.begins("sparseTexelFetch") || name == "imageLoad" || name == "imageStore";
	if((integer || sampling) && count >= 2) check_coordinate(call, integer);
	if((name == "textureSize" || name == "imageSize") && count != 0) result = parse_size(call);
	else if(name == "textureSamples" && count == 1) result = parse_samples(call);
	else if(name.begins("texture") && count >= 2) result = parse_sample(call, false);
	else if(name.begins("sparseTexture") && count >= 3) result = parse_sample(call, true);
	else if(name.begins("texelFetch") && count >= 2) result = parse_fetch(call, false);
	else if(name.begins("sparseTexelFetch") && count >= 3) result = parse_fetch(call, true);
	else if(name == "imageLoad" && count >= 2) result = parse_image(call, false);
	else if(name == "imageStore" && count >= 3) result = parse_image(call, true);
	else return false;
	return true;
}

}
