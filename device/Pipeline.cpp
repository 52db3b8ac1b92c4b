/*
 * Builds a backend-independent pipeline description in fixed-size arrays and keeps derived counts
 * in step with it. Each setter for resource masks, vertex attributes or colour formats writes its
 * slot and then recounts from the start of the table, so a gap stops the count. Shaders sit in
 * seven stage slots, and the owned_shaders bits decide which of them the destructor and a
 * replacement delete. The load and create helpers ask the backend's create_shader for an empty
 * shader, run the load or compile on it, and install it only on success. setParameters copies
 * another description while borrowing its shaders, and saveState writes the state as a flat byte
 * record.
 */
#include "device/Pipeline.h"

#include <cstdarg>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// The header gives swizzles no initializer, so every viewport starts here at the identity order
// +X, +Y, +Z, +W; hasSwizzleMode stays false until setSwizzleMode changes a counted viewport.
Pipeline::Pipeline(uint32_t adapter_index) : adapter_index(adapter_index) {
	for(auto &swizzle : swizzles) {
		swizzle[0] = SwizzleModePositiveX;
		swizzle[1] = SwizzleModePositiveY;
		swizzle[2] = SwizzleModePositiveZ;
		swizzle[3] = SwizzleModePositiveW;
	}
}

// Only slots whose bit is set in owned_shaders are deleted; shaders added with owner false,
// including those borrowed through setParameters, are left to whoever owns them.
Pipeline::~Pipeline() {
	for(uint32_t i = 0; i < NumShaders; i++) {
		if(owned_shaders & (1u << i)) delete shaders[i];
	}
}

/*
 * resource interface
 */
void Pipeline::set_array(uint8_t *marks, uint32_t index, uint32_t size, bool enabled) {
	// Each slot of the run stores how many slots remain to the run's end, so the first slot holds
	// the run length. Example: index 4, size 3 writes 3, 2, 1 into slots 4 to 6; disabling writes
	// 0 to each. There is no bound check, so index + size must not pass the array's length, and
	// sizes above 255 wrap in the 8-bit marks.
	for(uint32_t k = 0; k < size; k++) marks[index + k] = enabled ? (uint8_t)(size - k) : 0;
}

// ORs together the masks of slots index to index + size - 1; size 0 gives 0.
Shader::Mask Pipeline::get_masks(const Shader::Mask *masks, uint32_t index, uint32_t size) {
	Shader::Mask ret = 0;
	for(uint32_t k = 0; k < size; k++) ret |= masks[index + k];
	return ret;
}

// Counts leading non-zero masks, at most max; the first zero ends the count, so later slots are
// not counted. Example: masks 1, 4, 0, 2 give 2.
uint8_t Pipeline::count_masks(const Shader::Mask *masks, uint32_t max) {
	uint8_t ret = 0;
	while(ret < max && masks[ret] != 0) ret++;
	return ret;
}

// Each generated setter writes mask into size slots from index, with no bound check, and then
// recounts from slot 0. Writing a zero mask into a slot cuts the count at that slot.
#define VELK_PIPELINE_MASKS(NAME, MASKS, COUNT, MAX) \
	Pipeline *Pipeline::NAME(uint32_t index, uint32_t size, Shader::Mask mask) { \
		for(uint32_t k = 0; k < size; k++) MASKS[index + k] = mask; \
		COUNT = count_masks(MASKS, MAX); \
		return this; \
	}
// These expand to the uniform, storage and texel setters; the array variants below do the same and
// then mark the run as an array only when array is true, so passing false never clears existing
// marks.
VELK_PIPELINE_MASKS(setUniformMasks, uniform_masks, num_uniforms, MaxUniforms)
VELK_PIPELINE_MASKS(setStorageMasks, storage_masks, num_storages, MaxStorages)
VELK_PIPELINE_MASKS(setTexelMasks, texel_masks, num_texels, MaxTexels)
#undef VELK_PIPELINE_MASKS

#define VELK_PIPELINE_ARRAY_MASKS(NAME, MASKS, ARRAYS, COUNT, MAX) \
	Pipeline *Pipeline::NAME(uint32_t index, uint32_t size, Shader::Mask mask, bool array) { \
		for(uint32_t k = 0; k < size; k++) MASKS[index + k] = mask; \
		COUNT = count_masks(MASKS, MAX); \
		if(array && size != 0) set_array(ARRAYS, index, size, true); \
		return this; \
	}
VELK_PIPELINE_ARRAY_MASKS(setSamplerMasks, sampler_masks, sampler_arrays, num_samplers, MaxSamplers)
VELK_PIPELINE_ARRAY_MASKS(setTextureMasks, texture_masks, texture_arrays, num_textures, MaxTextures)
VELK_PIPELINE_ARRAY_MASKS(setSurfaceMasks, surface_masks, surface_arrays, num_surfaces, MaxSurfaces)
#undef VELK_PIPELINE_ARRAY_MASKS

/*
 * vertex layout
 */
void Pipeline::update_vertices() {
	// Rebuilds num_attributes, num_vertices and the per-stream stride and rate tables from the
	// attribute table alone.
	num_vertices = 0;
	num_attributes = 0;
	// Clearing first means a stream that no attribute names any more drops its old stride and
	// rate.
	for(uint32_t i = 0; i < MaxVertices; i++) vertex_strides[i] = vertex_rates[i] = 0;
	// The first attribute of type AttributeUnknown ends the table, just as a zero mask ends a
	// resource count.
	for(uint32_t i = 0; i < MaxAttributes && attributes[i].type != AttributeUnknown; i++) {
		const VertexAttribute &attribute = attributes[i];
		num_attributes = (uint8_t)(i + 1);
		// An attribute whose stream index is out of range still counts in num_attributes, but it
		// defines no stream.
		if(attribute.vertex >= MaxVertices) continue;
		// num_vertices is the highest stream index plus one. Example: attributes on streams 0 and
		// 2 give 3, and stream 1 keeps stride 0 and rate 0.
		if(attribute.vertex + 1 > num_vertices) num_vertices = (uint8_t)(attribute.vertex + 1);
		// When several attributes share a stream, the last one in the table sets that stream's
		// stride and rate.
		vertex_strides[attribute.vertex] = attribute.stride;
		vertex_rates[attribute.vertex] = attribute.rate;
	}
}

// Appends after the last counted attribute; once all 16 are counted, index 16 is rejected by
// setAttribute and nothing changes.
void Pipeline::addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) {
	setAttribute(num_attributes, type, format, vertex, offset, stride, rate);
}

void Pipeline::setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) {
	// An out-of-range index is ignored without a log message.
	if(index >= MaxAttributes) return;
	VertexAttribute &attribute = attributes[index];
	attribute.type = type;
	attribute.format = format;
	// The four fields are cut to 8 bits, so offset 300 is stored as 44.
	attribute.vertex = (uint8_t)vertex;
	attribute.offset = (uint8_t)offset;
	attribute.stride = (uint8_t)stride;
	attribute.rate = (uint8_t)rate;
	// Recounting here keeps num_attributes, num_vertices and the stream tables in step with the
	// table.
	update_vertices();
}

void Pipeline::setAttributeStride(uint32_t index, size_t stride) {
	// There is no index check here; the stream table is patched directly instead of calling
	// update_vertices, so num_vertices does not change.
	attributes[index].stride = (uint8_t)stride;
	if(attributes[index].vertex < MaxVertices) vertex_strides[attributes[index].vertex] = (uint8_t)stride;
}

void Pipeline::setAttributeRate(uint32_t index, uint32_t rate) {
	attributes[index].rate = (uint8_t)rate;
	if(attributes[index].vertex < MaxVertices) vertex_rates[attributes[index].vertex] = (uint8_t)rate;
}

/*
 * raster, blend, depth and stencil state
 */
uint32_t Pipeline::getPatchSize() const {
	// Returns the number of control points per patch for the patch primitives and 0 for every
	// other primitive.
	switch(primitive) {
		case PrimitivePointPatch: return 1;
		case PrimitiveLinePatch: return 2;
		case PrimitiveTrianglePatch: return 3;
		case PrimitiveQuadrilateralPatch: return 4;
		default: return 0;
	}
}

void Pipeline::setSwizzleMode(uint32_t viewport, SwizzleMode x, SwizzleMode y, SwizzleMode z, SwizzleMode w) {
	// An out-of-range viewport is ignored.
	if(viewport >= MaxViewports) return;
	swizzles[viewport][0] = x;
	swizzles[viewport][1] = y;
	swizzles[viewport][2] = z;
	swizzles[viewport][3] = w;
}

bool Pipeline::hasSwizzleMode() const {
	// Only the first num_viewports entries are checked, so a swizzle set on a higher viewport
	// leaves the result false.
	for(uint32_t i = 0; i < num_viewports && i < MaxViewports; i++) {
		if(swizzles[i][0] != SwizzleModePositiveX || swizzles[i][1] != SwizzleModePositiveY || swizzles[i][2] != SwizzleModePositiveZ ||
			swizzles[i][3] != SwizzleModePositiveW) return true;
	}
	return false;
}

void Pipeline::setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest) {
	// Covers all MaxColors records, including those past num_colors; the per-index overloads do no
	// bound check.
	for(uint32_t i = 0; i < MaxColors; i++) setBlendColor(i, op, src, dest);
}

void Pipeline::setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest) {
	for(uint32_t i = 0; i < MaxColors; i++) setBlendAlpha(i, op, src, dest);
}

void Pipeline::setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) {
	colors[index].color_op = op;
	colors[index].color_src = src;
	colors[index].color_dest = dest;
}

void Pipeline::setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) {
	colors[index].alpha_op = op;
	colors[index].alpha_src = src;
	colors[index].alpha_dest = dest;
}

void Pipeline::setColorMask(ColorMask mask) {
	for(ColorState &color : colors) color.mask = mask;
}

void Pipeline::update_colors() {
	// Counts the leading records with a known format; FormatUnknown in one slot hides every later
	// slot.
	num_colors = 0;
	while(num_colors < MaxColors && colors[num_colors].format != FormatUnknown) num_colors++;
}

void Pipeline::setColorFormat(uint32_t index, Format format) {
	if(index >= MaxColors) return;
	colors[index].format = format;
	update_colors();
}

void Pipeline::setColorFormat(Format format, uint32_t count) {
	// Every record gets the format, but the count is the clamped argument. Example: count 3 gives
	// 3, count 20 gives 8, and count 0 gives 0 even though all records then have a format.
	for(ColorState &color : colors) color.format = format;
	num_colors = (uint8_t)((count < MaxColors) ? count : MaxColors);
}

bool Pipeline::isBlendEnabled(uint32_t index) const {
	// Blending counts as on only when all four factors are set; a single BlendFuncNone turns it
	// off. The index is not checked.
	const ColorState &c = colors[index];
	return c.color_src != BlendFuncNone && c.color_dest != BlendFuncNone && c.alpha_src != BlendFuncNone && c.alpha_dest != BlendFuncNone;
}

bool Pipeline::isBlendIndependent() const {
	// Compares the whole record (mask, format, ops and factors) of attachments 1 to num_colors - 1
	// with attachment 0; with one or no attachment the result is false.
	for(uint32_t i = 1; i < num_colors; i++) {
		if(!(colors[i] == colors[0])) return true;
	}
	return false;
}

static bool is_dual_source(Pipeline::BlendFunc func) {
	return func == Pipeline::BlendFuncSrc1Color || func == Pipeline::BlendFuncSrc1Alpha || func == Pipeline::BlendFuncInvSrc1Color ||
		func == Pipeline::BlendFuncInvSrc1Alpha;
}

static bool is_factor(Pipeline::BlendFunc func) {
	return func == Pipeline::BlendFuncFactorColor || func == Pipeline::BlendFuncFactorAlpha || func == Pipeline::BlendFuncInvFactorColor ||
		func == Pipeline::BlendFuncInvFactorAlpha;
}

// Only counted attachments are scanned; any of the four factors that reads the second fragment
// output makes the result true.
bool Pipeline::hasBlendDualSource() const {
	for(uint32_t i = 0; i < num_colors; i++) {
		const ColorState &c = colors[i];
		if(is_dual_source(c.color_src) || is_dual_source(c.alpha_src) || is_dual_source(c.color_dest) || is_dual_source(c.alpha_dest)) return true;
	}
	return false;
}

bool Pipeline::hasBlendFactor() const {
	for(uint32_t i = 0; i < num_colors; i++) {
		const ColorState &c = colors[i];
		if(is_factor(c.color_src) || is_factor(c.alpha_src) || is_factor(c.color_dest) || is_factor(c.alpha_dest)) return true;
	}
	return false;
}

void Pipeline::setStencilFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass) {
	// Both faces get the same function and operations, the back face first.
	setStencilBackFunc(func, fail, depth_fail, pass);
	setStencilFrontFunc(func, fail, depth_fail, pass);
}

void Pipeline::setStencilBackFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass) {
	stencils[0].func = func;
	stencils[0].fail_op = fail;
	stencils[0].depth_fail_op = depth_fail;
	stencils[0].pass_op = pass;
}

void Pipeline::setStencilFrontFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass) {
	stencils[1].func = func;
	stencils[1].fail_op = fail;
	stencils[1].depth_fail_op = depth_fail;
	stencils[1].pass_op = pass;
}

bool Pipeline::isStencilEnabled() const {
	// Stencil counts as on only when both faces have a function; StencilFuncNone on either face
	// turns it off.
	return stencils[0].func != StencilFuncNone && stencils[1].func != StencilFuncNone;
}

bool Pipeline::isStencilIndependent() const {
	// The defaulted comparison includes the mask, so faces that differ only in mask count as
	// independent.
	return !(stencils[0] == stencils[1]);
}

/*
 * shaders
 */
uint32_t Pipeline::get_shader_slot(Shader::Type type) {
	// The slot order is fixed and shared with getShader, the destructor and owned_shaders; stages
	// not listed return ~0u and cannot be added.
	switch(type) {
		case Shader::Vertex: return 0;
		case Shader::Control: return 1;
		case Shader::Evaluate: return 2;
		case Shader::Geometry: return 3;
		case Shader::Fragment: return 4;
		case Shader::Task: return 5;
		case Shader::Mesh: return 6;
		default: return ~0u;
	}
}

bool Pipeline::addShader(Shader *shader, bool owner) {
	// A null shader takes the ~0u path and is refused with the same error.
	uint32_t slot = (shader != nullptr) ? get_shader_slot(shader->getType()) : ~0u;
	if(slot == ~0u) {
		Log::print(Log::Error, "Pipeline::addShader(): can't add shader\n");
		return false;
	}
	// The old shader is deleted only if this pipeline owns it and it is a different object;
	// re-adding the same pointer must not free it.
	if((owned_shaders & (1u << slot)) && shaders[slot] != shader) delete shaders[slot];
	shaders[slot] = shader;
	// Ownership follows the latest call, so re-adding the same shader with owner false gives up
	// ownership without deleting it.
	if(owner) owned_shaders |= 1u << slot;
	else owned_shaders &= ~(1u << slot);
	return true;
}

void Pipeline::getShaders(Array<Shader*> &list) const {
	// Empty slots and shaders that are not created are skipped; list is appended to, not cleared.
	for(Shader *shader : shaders) {
		if(shader != nullptr && shader->isCreated()) list.append(shader);
	}
}

uint32_t Pipeline::getNumShaders() const {
	uint32_t ret = 0;
	for(Shader *shader : shaders) {
		if(shader != nullptr && shader->isCreated()) ret++;
	}
	return ret;
}

// Takes ownership of a freshly made shader. If the load or compile failed, or the slot is refused,
// it is deleted and the slot keeps its previous shader.
bool Pipeline::take_shader(Shader *shader, bool result) {
	if(!result) {
		delete shader;
		return false;
	}
	if(addShader(shader, true)) return true;
	delete shader;
	return false;
}

// The slot is checked before create_shader so no shader is made for a stage without a slot. The
// base create_shader returns nullptr, so on a plain Pipeline every load and create call fails at
// the second check.
#define VELK_PIPELINE_SHADER(CALL) \
	if(get_shader_slot(type) == ~0u) { \
		Log::printf(Log::Error, "Pipeline::%s(): can't create %s shader\n", __func__, Shader::getTypeName(type)); \
		return false; \
	} \
	Shader *s = create_shader(this, type); \
	if(s == nullptr) { \
		Log::printf(Log::Error, "Pipeline::%s(): can't create shader\n", __func__); \
		return false; \
	} \
	return take_shader(s, s->CALL);

// The macros and include list go unchanged to the new shader's load; each variant below differs
// only in the Shader call it makes.
bool Pipeline::loadShader(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t count) {
	VELK_PIPELINE_SHADER(load(type, name, macros, includes, count))
}

bool Pipeline::loadShaderGLSL(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t count) {
	VELK_PIPELINE_SHADER(loadGLSL(type, name, macros, includes, count))
}

bool Pipeline::loadShaderSPIRV(Shader::Type type, const char *name) {
	VELK_PIPELINE_SHADER(loadSPIRV(type, name))
}

bool Pipeline::createShader(Shader::Type type, const char *source, const String &macros, const char **includes, uint32_t count) {
	VELK_PIPELINE_SHADER(create(type, source, macros, includes, count))
}

bool Pipeline::createShaderGLSL(Shader::Type type, const char *source, const String &macros, const char **includes, uint32_t count) {
	VELK_PIPELINE_SHADER(createGLSL(type, source, macros, includes, count))
}

bool Pipeline::createShaderSPIRV(Shader::Type type, const Array<uint32_t> &words) {
	VELK_PIPELINE_SHADER(createSPIRV(type, words))
}

#undef VELK_PIPELINE_SHADER

// Formats the variadic arguments into the macro string and forwards them with no includes; the
// String overload is chosen because macros is a String.
#define VELK_PIPELINE_FORMAT(FORM) \
	va_list args; \
	va_start(args, format); \
	String macros = String::vformat(format, args); \
	va_end(args); \
	return FORM(type, text, macros, nullptr, 0);

bool Pipeline::loadShader(Shader::Type type, const char *text, const char *format, ...) {
	VELK_PIPELINE_FORMAT(loadShader)
}

bool Pipeline::loadShaderGLSL(Shader::Type type, const char *text, const char *format, ...) {
	VELK_PIPELINE_FORMAT(loadShaderGLSL)
}

bool Pipeline::createShader(Shader::Type type, const char *text, const char *format, ...) {
	VELK_PIPELINE_FORMAT(createShader)
}

bool Pipeline::createShaderGLSL(Shader::Type type, const char *text, const char *format, ...) {
	VELK_PIPELINE_FORMAT(createShaderGLSL)
}

#undef VELK_PIPELINE_FORMAT

/*
 * parameters and state record
 */
void Pipeline::setParameters(const Pipeline *p) {
	// copying from itself would delete the shaders it then borrows
	if(p == nullptr || p == this) return;
	// Shaders are borrowed with owner false; a slot that is empty in p keeps this pipeline's
	// shader, and an owned shader in a filled slot is deleted by addShader.
	for(Shader *shader : p->shaders) {
		if(shader != nullptr) addShader(shader, false);
	}
	// The counts are copied as stored rather than recounted, so they match p even where p's tables
	// have gaps; adapter_index is not copied.
	num_samplers = p->num_samplers;
	sampler_offset = p->sampler_offset;
	num_textures = p->num_textures;
	texture_offset = p->texture_offset;
	num_surfaces = p->num_surfaces;
	surface_offset = p->surface_offset;
	num_uniforms = p->num_uniforms;
	uniform_offset = p->uniform_offset;
	num_storages = p->num_storages;
	storage_offset = p->storage_offset;
	num_texels = p->num_texels;
	texel_offset = p->texel_offset;
	for(uint32_t i = 0; i < MaxSamplers; i++) sampler_masks[i] = p->sampler_masks[i], sampler_arrays[i] = p->sampler_arrays[i];
	for(uint32_t i = 0; i < MaxTextures; i++) texture_masks[i] = p->texture_masks[i], texture_arrays[i] = p->texture_arrays[i];
	for(uint32_t i = 0; i < MaxSurfaces; i++) surface_masks[i] = p->surface_masks[i], surface_arrays[i] = p->surface_arrays[i];
	for(uint32_t i = 0; i < MaxUniforms; i++) uniform_masks[i] = p->uniform_masks[i];
	for(uint32_t i = 0; i < MaxStorages; i++) storage_masks[i] = p->storage_masks[i];
	for(uint32_t i = 0; i < MaxTexels; i++) texel_masks[i] = p->texel_masks[i];
	num_vertices = p->num_vertices;
	for(uint32_t i = 0; i < MaxVertices; i++) vertex_strides[i] = p->vertex_strides[i], vertex_rates[i] = p->vertex_rates[i];
	num_attributes = p->num_attributes;
	for(uint32_t i = 0; i < MaxAttributes; i++) attributes[i] = p->attributes[i];
	primitive = p->primitive;
	fill_mode = p->fill_mode;
	cull_mode = p->cull_mode;
	front_mode = p->front_mode;
	// The three bias values are constant, slope and clamp, in that order.
	for(uint32_t i = 0; i < 3; i++) depth_bias[i] = p->depth_bias[i];
	multisample = p->multisample;
	sample_mask = p->sample_mask;
	depth_clip = p->depth_clip;
	depth_replace = p->depth_replace;
	scissor_test = p->scissor_test;
	raster_discard = p->raster_discard;
	sample_shading = p->sample_shading;
	alpha_to_coverage = p->alpha_to_coverage;
	multisample_raster = p->multisample_raster;
	conservative_raster = p->conservative_raster;
	num_colors = p->num_colors;
	for(uint32_t i = 0; i < MaxColors; i++) colors[i] = p->colors[i];
	num_viewports = p->num_viewports;
	for(uint32_t i = 0; i < MaxViewports; i++) {
		for(uint32_t k = 0; k < 4; k++) swizzles[i][k] = p->swizzles[i][k];
	}
	num_clip_distances = p->num_clip_distances;
	depth_mask = p->depth_mask;
	depth_format = p->depth_format;
	depth_func = p->depth_func;
	stencils[0] = p->stencils[0];
	stencils[1] = p->stencils[1];
}

namespace {

// each write adds to the result, which is true only when every byte went out
struct StateWriter {
	// A failing write does not stop the later ones; ret only records that some write failed.
	explicit StateWriter(Stream &stream) : stream(stream) { }
	void u8(uint32_t value) { ret &= stream.writeu8((uint8_t)value); }
	void u32(uint32_t value) { ret &= stream.writeu32(value); }
	void f32(float value) { ret &= stream.writef32(value); }
	// A short write counts as a failure.
	void bytes(const uint8_t *data, uint32_t size) { ret &= (stream.write(data, size) == size); }
	// Each mask is written as a 32-bit value.
	void masks(const Shader::Mask *masks, uint32_t size) { for(uint32_t i = 0; i < size; i++) u32(masks[i]); }
	Stream &stream;
	bool ret = true;
};

} // namespace

// Fields are written in a fixed order. Mask and array tables are written in full, but attributes,
// colour records and swizzles are written only up to their counts, so records past the counts do
// not change the bytes. Shaders and adapter_index are not written.
bool Pipeline::saveState(Stream &stream) const {
	StateWriter w(stream);
	w.u8(num_samplers); w.u8(sampler_offset); w.masks(sampler_masks, MaxSamplers); w.bytes(sampler_arrays, MaxSamplers);
	w.u8(num_textures); w.u8(texture_offset); w.masks(texture_masks, MaxTextures); w.bytes(texture_arrays, MaxTextures);
	w.u8(num_surfaces); w.u8(surface_offset); w.masks(surface_masks, MaxSurfaces); w.bytes(surface_arrays, MaxSurfaces);
	w.u8(num_uniforms); w.u8(uniform_offset); w.masks(uniform_masks, MaxUniforms);
	w.u8(num_storages); w.u8(storage_offset); w.masks(storage_masks, MaxStorages);
	w.u8(num_texels); w.u8(texel_offset); w.masks(texel_masks, MaxTexels);
	w.u8(num_attributes);
	// Each attribute takes six bytes; enum values are cut to 8 bits.
	for(uint32_t i = 0; i < num_attributes; i++) {
		const VertexAttribute &a = attributes[i];
		w.u8(a.type); w.u8(a.format); w.u8(a.vertex); w.u8(a.offset); w.u8(a.stride); w.u8(a.rate);
	}
	w.u8(primitive); w.u8(fill_mode); w.u8(cull_mode); w.u8(front_mode);
	for(float bias : depth_bias) w.f32(bias);
	w.u8(multisample); w.u8(sample_mask); w.u8(depth_clip); w.u8(depth_replace); w.u8(scissor_test);
	w.u8(raster_discard); w.u8(sample_shading); w.u8(alpha_to_coverage); w.u8(multisample_raster); w.u8(conservative_raster);
	w.u8(num_colors);
	for(uint32_t i = 0; i < num_colors; i++) {
		const ColorState &c = colors[i];
		w.u8(c.mask); w.u8(c.format); w.u8(c.color_op); w.u8(c.alpha_op);
		w.u8(c.color_src); w.u8(c.alpha_src); w.u8(c.color_dest); w.u8(c.alpha_dest);
	}
	w.u8(num_viewports);
	// Entries are capped at MaxViewports, while the count byte above keeps the stored value.
	// Example: num_viewports 20 writes 20 followed by 16 groups of four bytes.
	for(uint32_t i = 0; i < num_viewports && i < MaxViewports; i++) {
		for(uint32_t k = 0; k < 4; k++) w.u8(swizzles[i][k]);
	}
	w.u8(num_clip_distances); w.u8(depth_mask); w.u8(depth_format); w.u8(depth_func);
	// The back face is written first, then the front face, five bytes each.
	for(const StencilState &s : stencils) {
		w.u8(s.mask); w.u8(s.func); w.u8(s.fail_op); w.u8(s.depth_fail_op); w.u8(s.pass_op);
	}
	return w.ret;
}

} // namespace Velk
