// A graphics pipeline described apart from any backend: shaders, resource interface, vertex layout and fixed state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Array.h"
#include "core/String.h"
#include "shader/PlatformBase.h"
#include "image/Format.h"
#include "shader/Shader.h"

namespace Velk {

// Only a reference is used, in saveState, so a forward declaration is enough.
class Stream;

// Holds the whole description, and backends derive from it to override create, clear, isCreated
// and create_shader. The base versions report not created, fail to create and make no shaders.
class Pipeline : public PlatformBase {
public:
	// Sizes of the fixed tables. NumShaders matches the seven slots in get_shader_slot, and
	// MaxColors is the eight records that the forms without an index fill.
	enum : uint32_t {
		NumShaders = 7,
		MaxSamplers = 16,
		MaxTextures = 32,
		MaxSurfaces = 16,
		MaxUniforms = 16,
		MaxStorages = 16,
		MaxTexels = 16,
		MaxVertices = 16,
		MaxAttributes = 16,
		MaxColors = 8,
		MaxViewports = 16,
	};

	// the values index the backend's mapping tables
	enum Primitive : uint32_t {
		// The four patch values are the ones getPatchSize maps to 1 to 4 control points; the
		// others give 0.
		PrimitivePoint = 0,
		PrimitivePointPatch,
		PrimitiveLine,
		PrimitiveLineAdjacency,
		PrimitiveLineStrip,
		PrimitiveLinePatch,
		PrimitiveTriangle,
		PrimitiveTriangleAdjacency,
		PrimitiveTriangleStrip,
		PrimitiveTrianglePatch,
		PrimitiveQuadrilateralPatch,
		NumPrimitives,
	};
	// The default is FillModeSolid.
	enum FillMode : uint32_t { FillModeLine = 0, FillModeSolid, NumFillModes };
	// The default is CullModeNone.
	enum CullMode : uint32_t { CullModeNone = 0, CullModeBack, CullModeFront, NumCullModes };
	// the winding of front faces in Vulkan framebuffer coordinates
	enum FrontMode : uint32_t { FrontModeClockwise = 0, FrontModeCounterClockwise, NumFrontModes };
	// Both the colour and alpha ops of a record default to BlendOpAdd.
	enum BlendOp : uint32_t { BlendOpAdd = 0, BlendOpSub, BlendOpMin, BlendOpMax, NumBlendOps };
	enum BlendFunc : uint32_t {
		// None means no factor: it is the default for all four factors, and any None makes
		// isBlendEnabled false, so blending starts off.
		BlendFuncNone = 0,
		BlendFuncZero,
		BlendFuncOne,
		BlendFuncSrcColor,
		BlendFuncSrcAlpha,
		BlendFuncSrc1Color,			// the second fragment output
		BlendFuncSrc1Alpha,
		BlendFuncDestColor,
		BlendFuncDestAlpha,
		BlendFuncFactorColor,		// the blend colour of the render encoder
		BlendFuncFactorAlpha,
		BlendFuncInvSrcColor,
		BlendFuncInvSrcAlpha,
		BlendFuncInvSrc1Color,
		BlendFuncInvSrc1Alpha,
		BlendFuncInvDestColor,
		BlendFuncInvDestAlpha,
		BlendFuncInvFactorColor,
		BlendFuncInvFactorAlpha,
		NumBlendFuncs,
	};
	// A set of the bit values below, one per channel.
	typedef uint32_t ColorMask;
	enum : uint32_t {
		ColorMaskNone = 0,
		ColorMaskRed = 1u << 0,
		ColorMaskGreen = 1u << 1,
		ColorMaskBlue = 1u << 2,
		ColorMaskAlpha = 1u << 3,
		// All four channel bits together (1 | 2 | 4 | 8); this is the default of every colour
		// record.
		ColorMaskAll = 0xf,
	};
	// Each viewport has four of these, which the constructor sets to PositiveX, PositiveY,
	// PositiveZ, PositiveW.
	enum SwizzleMode : uint32_t {
		SwizzleModePositiveX = 0,
		SwizzleModeNegativeX,
		SwizzleModePositiveY,
		SwizzleModeNegativeY,
		SwizzleModePositiveZ,
		SwizzleModeNegativeZ,
		SwizzleModePositiveW,
		SwizzleModeNegativeW,
		NumSwizzleModes,
	};
	// The default is DepthMaskWrite.
	enum DepthMask : uint32_t { DepthMaskNone = 0, DepthMaskRead, DepthMaskWrite, NumDepthMasks };
	enum DepthFunc : uint32_t {
		// The default depth function.
		DepthFuncNone = 0,
		DepthFuncNever,
		DepthFuncAlways,
		DepthFuncEqual,
		DepthFuncLess,
		DepthFuncGreater,
		DepthFuncNotEqual,
		DepthFuncLessEqual,
		DepthFuncGreaterEqual,
		NumDepthFuncs,
	};
	enum StencilFunc : uint32_t {
		// The default for both faces; None on either face makes isStencilEnabled false.
		StencilFuncNone = 0,
		StencilFuncNever,
		StencilFuncAlways,
		StencilFuncEqual,
		StencilFuncLess,
		StencilFuncGreater,
		StencilFuncNotEqual,
		StencilFuncLessEqual,
		StencilFuncGreaterEqual,
		NumStencilFuncs,
	};
	enum StencilOp : uint32_t {
		// Keep is the default for every operation and is passed for fail and depth-fail by the
		// short setStencilFunc forms.
		StencilOpKeep = 0,
		StencilOpInvert,
		StencilOpReplace,
		StencilOpIncrWrap,
		StencilOpDecrWrap,
		StencilOpIncrClamp,
		StencilOpDecrClamp,
		NumStencilOps,
	};
	// the meaning of a vertex attribute; the backend stores the values without reading them
	enum Attribute : uint32_t {
		// The terminator of the attribute table: update_vertices stops at the first attribute of
		// this type.
		AttributeUnknown = 0,
		AttributePosition,
		AttributeNormal,
		AttributeTangent,
		AttributeTexCoord,
		AttributeColor,
		AttributeWeights,
		AttributeJoints,
		AttributeCustom,
		NumAttributes,
	};

	// The index is stored and returned by getAdapterIndex; ~0u is the default argument.
	explicit Pipeline(uint32_t adapter_index = ~0u);
	// The destructor deletes the shaders this pipeline owns.
	~Pipeline() override;
	// Copying is deleted because a copy would hold the same owned shader pointers and delete them
	// a second time.
	Pipeline(const Pipeline&) = delete;
	Pipeline &operator=(const Pipeline&) = delete;

	// the backend's part
	Platform getPlatform() const override { return Unknown; }
	// All three backend hooks do nothing in the base class, so a plain Pipeline is never created.
	virtual void clear() { }
	virtual bool isCreated() const { return false; }
	virtual bool create() { return false; }
	// a new empty shader of the backend for the pipeline being set up
	virtual Shader *create_shader(Pipeline *pipeline, Shader::Type type) const { (void)pipeline; (void)type; return nullptr; }

	// Not copied by setParameters and not written by saveState.
	uint32_t getAdapterIndex() const { return adapter_index; }

	// resource interface; the setters chain
	Pipeline *setSamplerOffset(uint32_t binding) { sampler_offset = (uint8_t)binding; return this; }
	// Offsets are kept in 8 bits, so binding 256 is stored as 0.
	Pipeline *setTextureOffset(uint32_t binding) { texture_offset = (uint8_t)binding; return this; }
	Pipeline *setSurfaceOffset(uint32_t binding) { surface_offset = (uint8_t)binding; return this; }
	Pipeline *setUniformOffset(uint32_t binding) { uniform_offset = (uint8_t)binding; return this; }
	Pipeline *setStorageOffset(uint32_t binding) { storage_offset = (uint8_t)binding; return this; }
	Pipeline *setTexelOffset(uint32_t binding) { texel_offset = (uint8_t)binding; return this; }
	// The single-slot forms pass array false, which leaves any existing array marks as they are.
	Pipeline *setSamplerMask(uint32_t index, Shader::Mask mask) { return setSamplerMasks(index, 1, mask, false); }
	Pipeline *setTextureMask(uint32_t index, Shader::Mask mask) { return setTextureMasks(index, 1, mask, false); }
	Pipeline *setSurfaceMask(uint32_t index, Shader::Mask mask) { return setSurfaceMasks(index, 1, mask, false); }
	Pipeline *setUniformMask(uint32_t index, Shader::Mask mask) { return setUniformMasks(index, 1, mask); }
	Pipeline *setStorageMask(uint32_t index, Shader::Mask mask) { return setStorageMasks(index, 1, mask); }
	Pipeline *setTexelMask(uint32_t index, Shader::Mask mask) { return setTexelMasks(index, 1, mask); }
	// With array true and a non-zero size, the slots are also marked as one array run; false never
	// clears marks.
	Pipeline *setSamplerMasks(uint32_t index, uint32_t size, Shader::Mask mask, bool array = false);
	Pipeline *setTextureMasks(uint32_t index, uint32_t size, Shader::Mask mask, bool array = false);
	Pipeline *setSurfaceMasks(uint32_t index, uint32_t size, Shader::Mask mask, bool array = false);
	Pipeline *setUniformMasks(uint32_t index, uint32_t size, Shader::Mask mask);
	Pipeline *setStorageMasks(uint32_t index, uint32_t size, Shader::Mask mask);
	Pipeline *setTexelMasks(uint32_t index, uint32_t size, Shader::Mask mask);
	// enabled false zeroes the marks of the run, which is the only way to clear them.
	Pipeline *setSamplerArray(uint32_t index, uint32_t size, bool enabled) { set_array(sampler_arrays, index, size, enabled); return this; }
	Pipeline *setTextureArray(uint32_t index, uint32_t size, bool enabled) { set_array(texture_arrays, index, size, enabled); return this; }
	Pipeline *setSurfaceArray(uint32_t index, uint32_t size, bool enabled) { set_array(surface_arrays, index, size, enabled); return this; }
	// Each getter returns the OR of the masks of the given slots, with no bound check.
	Shader::Mask getSamplerMasks(uint32_t index, uint32_t size) const { return get_masks(sampler_masks, index, size); }
	Shader::Mask getTextureMasks(uint32_t index, uint32_t size) const { return get_masks(texture_masks, index, size); }
	Shader::Mask getSurfaceMasks(uint32_t index, uint32_t size) const { return get_masks(surface_masks, index, size); }
	Shader::Mask getUniformMasks(uint32_t index, uint32_t size) const { return get_masks(uniform_masks, index, size); }
	Shader::Mask getStorageMasks(uint32_t index, uint32_t size) const { return get_masks(storage_masks, index, size); }
	Shader::Mask getTexelMasks(uint32_t index, uint32_t size) const { return get_masks(texel_masks, index, size); }

	uint32_t getNumSamplers() const { return num_samplers; }
	uint32_t getSamplerOffset() const { return sampler_offset; }
	// Points to MaxSamplers bytes, each holding the number of slots left in its array run, or 0.
	const uint8_t *getSamplerArrays() const { return sampler_arrays; }
	uint32_t getNumTextures() const { return num_textures; }
	uint32_t getTextureOffset() const { return texture_offset; }
	const uint8_t *getTextureArrays() const { return texture_arrays; }
	uint32_t getNumSurfaces() const { return num_surfaces; }
	uint32_t getSurfaceOffset() const { return surface_offset; }
	const uint8_t *getSurfaceArrays() const { return surface_arrays; }
	uint32_t getNumUniforms() const { return num_uniforms; }
	uint32_t getUniformOffset() const { return uniform_offset; }
	uint32_t getNumStorages() const { return num_storages; }
	uint32_t getStorageOffset() const { return storage_offset; }
	uint32_t getNumTexels() const { return num_texels; }
	uint32_t getTexelOffset() const { return texel_offset; }

	// vertex layout: offsets, strides and rates are 8-bit
	void addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
	// Writes the whole attribute, cut to 8 bits per field, then recounts the attributes and
	// streams.
	void setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
	// These raw setters skip update_vertices, so changing a type here does not move
	// num_attributes, and changing a vertex leaves the stream tables stale.
	void setAttributeType(uint32_t index, Attribute type) { attributes[index].type = type; }
	void setAttributeFormat(uint32_t index, Format format) { attributes[index].format = format; }
	void setAttributeVertex(uint32_t index, uint32_t vertex) { attributes[index].vertex = (uint8_t)vertex; }
	void setAttributeOffset(uint32_t index, size_t offset) { attributes[index].offset = (uint8_t)offset; }
	// The stride and rate setters also patch the stream table of the attribute's stream, but
	// num_vertices stays as it was.
	void setAttributeStride(uint32_t index, size_t stride);
	void setAttributeRate(uint32_t index, uint32_t rate);
	// The number of leading attributes whose type is not AttributeUnknown.
	uint32_t getNumAttributes() const { return num_attributes; }
	Attribute getAttributeType(uint32_t index) const { return attributes[index].type; }
	Format getAttributeFormat(uint32_t index) const { return attributes[index].format; }
	uint32_t getAttributeVertex(uint32_t index) const { return attributes[index].vertex; }
	uint32_t getAttributeOffset(uint32_t index) const { return attributes[index].offset; }
	uint32_t getAttributeStride(uint32_t index) const { return attributes[index].stride; }
	uint32_t getAttributeRate(uint32_t index) const { return attributes[index].rate; }
	// The highest stream index used, plus one; streams in between may have stride 0.
	uint32_t getNumVertices() const { return num_vertices; }
	uint32_t getVertexStride(uint32_t index) const { return vertex_strides[index]; }
	uint32_t getVertexRate(uint32_t index) const { return vertex_rates[index]; }

	// raster and multisample state
	void setPrimitive(Primitive p) { primitive = p; }
	void setFillMode(FillMode mode) { fill_mode = mode; }
	void setCullMode(CullMode mode) { cull_mode = mode; }
	void setFrontMode(FrontMode mode) { front_mode = mode; }
	// The clamp defaults to 0.
	void setDepthBias(float constant, float slope, float clamp = 0.0f) { depth_bias[0] = constant; depth_bias[1] = slope; depth_bias[2] = clamp; }
	// Zero samples is stored as 1, so the value is never 0; larger counts wrap in 8 bits.
	void setMultisample(uint32_t samples) { multisample = (samples != 0) ? (uint8_t)samples : 1; }
	// The mask is cut to 8 bits.
	void setSampleMask(uint32_t mask) { sample_mask = (uint8_t)mask; }
	void setDepthClip(bool enabled) { depth_clip = enabled; }
	void setDepthReplace(bool enabled) { depth_replace = enabled; }
	void setScissorTest(bool enabled) { scissor_test = enabled; }
	void setRasterDiscard(bool enabled) { raster_discard = enabled; }
	void setSampleShading(bool enabled) { sample_shading = enabled; }
	void setAlphaToCoverage(bool enabled) { alpha_to_coverage = enabled; }
	void setMultisampleRaster(bool enabled) { multisample_raster = enabled; }
	void setConservativeRaster(bool enabled) { conservative_raster = enabled; }
	// Sets how many viewports hasSwizzleMode checks and saveState writes.
	void setNumViewports(uint32_t count) { num_viewports = (uint8_t)count; }
	void setNumClipDistances(uint32_t count) { num_clip_distances = (uint8_t)count; }
	void setSwizzleMode(uint32_t viewport, SwizzleMode x, SwizzleMode y, SwizzleMode z, SwizzleMode w);
	Primitive getPrimitive() const { return primitive; }
	uint32_t getPatchSize() const;
	FillMode getFillMode() const { return fill_mode; }
	CullMode getCullMode() const { return cull_mode; }
	FrontMode getFrontMode() const { return front_mode; }
	float getDepthBiasConstant() const { return depth_bias[0]; }
	float getDepthBiasSlope() const { return depth_bias[1]; }
	float getDepthBiasClamp() const { return depth_bias[2]; }
	uint32_t getMultisample() const { return multisample; }
	uint32_t getSampleMask() const { return sample_mask; }
	bool getDepthClip() const { return depth_clip; }
	bool getDepthReplace() const { return depth_replace; }
	bool getScissorTest() const { return scissor_test; }
	bool getRasterDiscard() const { return raster_discard; }
	bool getSampleShading() const { return sample_shading; }
	bool getAlphaToCoverage() const { return alpha_to_coverage; }
	bool getMultisampleRaster() const { return multisample_raster; }
	bool getConservativeRaster() const { return conservative_raster; }
	uint32_t getNumViewports() const { return num_viewports; }
	uint32_t getNumClipDistances() const { return num_clip_distances; }
	// Neither index is checked; component ranges 0 to 3.
	SwizzleMode getSwizzleMode(uint32_t viewport, uint32_t component) const { return swizzles[viewport][component]; }
	bool hasSwizzleMode() const;

	// blend and colour state; the forms without index set all eight records
	void setBlend(BlendOp op, BlendFunc src, BlendFunc dest) { setBlendColor(op, src, dest); setBlendAlpha(op, src, dest); }
	void setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest);
	void setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest);
	void setBlend(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { setBlendColor(index, op, src, dest); setBlendAlpha(index, op, src, dest); }
	void setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
	void setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
	void setColorMask(ColorMask mask);
	// The index is not checked, and the mask is stored unchanged.
	void setColorMask(uint32_t index, ColorMask mask) { colors[index].mask = mask; }
	// The indexed form recounts from the formats, while the form with a count sets num_colors
	// directly.
	void setColorFormat(uint32_t index, Format format);
	void setColorFormat(Format format, uint32_t count);
	uint32_t getNumColors() const { return num_colors; }
	ColorMask getColorMask(uint32_t index) const { return colors[index].mask; }
	Format getColorFormat(uint32_t index) const { return colors[index].format; }
	BlendOp getBlendColorOp(uint32_t index) const { return colors[index].color_op; }
	BlendOp getBlendAlphaOp(uint32_t index) const { return colors[index].alpha_op; }
	BlendFunc getBlendColorSrc(uint32_t index) const { return colors[index].color_src; }
	BlendFunc getBlendAlphaSrc(uint32_t index) const { return colors[index].alpha_src; }
	BlendFunc getBlendColorDest(uint32_t index) const { return colors[index].color_dest; }
	BlendFunc getBlendAlphaDest(uint32_t index) const { return colors[index].alpha_dest; }
	// All four factors must be set, not BlendFuncNone.
	bool isBlendEnabled(uint32_t index) const;
	bool isBlendIndependent() const;
	bool hasBlendDualSource() const;
	bool hasBlendFactor() const;

	// depth and stencil state
	void setDepthMask(DepthMask mask) { depth_mask = mask; }
	// The default is FormatUnknown.
	void setDepthFormat(Format format) { depth_format = format; }
	void setDepthFunc(DepthFunc func) { depth_func = func; }
	// Both faces get the same mask, cut to 8 bits.
	void setStencilMask(uint32_t mask) { stencils[0].mask = stencils[1].mask = (uint8_t)mask; }
	void setStencilBackMask(uint32_t mask) { stencils[0].mask = (uint8_t)mask; }
	void setStencilFrontMask(uint32_t mask) { stencils[1].mask = (uint8_t)mask; }
	// The short forms keep the stencil value on both stencil fail and depth fail.
	void setStencilFunc(StencilFunc func, StencilOp pass) { setStencilFunc(func, StencilOpKeep, StencilOpKeep, pass); }
	void setStencilFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass);
	void setStencilBackFunc(StencilFunc func, StencilOp pass) { setStencilBackFunc(func, StencilOpKeep, StencilOpKeep, pass); }
	void setStencilBackFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass);
	void setStencilFrontFunc(StencilFunc func, StencilOp pass) { setStencilFrontFunc(func, StencilOpKeep, StencilOpKeep, pass); }
	void setStencilFrontFunc(StencilFunc func, StencilOp fail, StencilOp depth_fail, StencilOp pass);
	DepthMask getDepthMask() const { return depth_mask; }
	Format getDepthFormat() const { return depth_format; }
	DepthFunc getDepthFunc() const { return depth_func; }
	// face 0 is the back faces, face 1 the front faces
	uint32_t getStencilMask(uint32_t face) const { return stencils[face].mask; }
	// A face above 1 is not checked.
	StencilFunc getStencilFunc(uint32_t face) const { return stencils[face].func; }
	StencilOp getStencilFailOp(uint32_t face) const { return stencils[face].fail_op; }
	StencilOp getStencilDepthFailOp(uint32_t face) const { return stencils[face].depth_fail_op; }
	StencilOp getStencilPassOp(uint32_t face) const { return stencils[face].pass_op; }
	// True only when both faces have a function other than StencilFuncNone.
	bool isStencilEnabled() const;
	bool isStencilIndependent() const;

	// shaders; a failure keeps the previous shader of the stage
	bool loadShader(Shader::Type type, const char *name, const char *format, ...);
	// Without macros this passes String::null and no includes; a failure leaves the stage's
	// current shader in place.
	bool loadShader(Shader::Type type, const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...);
	bool loadShaderGLSL(Shader::Type type, const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	// The SPIR-V forms take no macros or includes.
	bool loadShaderSPIRV(Shader::Type type, const char *name);
	bool createShader(Shader::Type type, const char *source, const char *format, ...);
	bool createShader(Shader::Type type, const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool createShaderGLSL(Shader::Type type, const char *source, const char *format, ...);
	bool createShaderGLSL(Shader::Type type, const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool createShaderSPIRV(Shader::Type type, const Array<uint32_t> &words);
	// false for a shader of a stage without a slot (compute and ray tracing)
	bool addShader(Shader *shader, bool owner);
	// Only created shaders are appended; the list is not cleared first.
	void getShaders(Array<Shader*> &shaders) const;
	// Counts only slots holding a created shader.
	uint32_t getNumShaders() const;
	// the shader of a slot: Vertex, Control, Evaluate, Geometry, Fragment, Task, Mesh
	Shader *getShader(uint32_t slot) const { return (slot < NumShaders) ? shaders[slot] : nullptr; }
	// the slot of a stage, ~0u for a stage without one
	static uint32_t get_shader_slot(Shader::Type type);

	// borrows the other's shaders and copies the rest of its description
	void setParameters(const Pipeline *pipeline);

	// the state record of the pipeline-cache key
	bool saveState(Stream &stream) const;

protected:
	// An attribute defaults to AttributeUnknown, so unused entries end the table.
	struct VertexAttribute {
		Attribute type = AttributeUnknown;
		Format format = FormatUnknown;
		// The stream index; values of MaxVertices or more are counted in num_attributes but define
		// no stream.
		uint8_t vertex = 0;
		uint8_t offset = 0;
		uint8_t stride = 0;
		uint8_t rate = 0;
	};
	struct ColorState {
		// A record starts with all channels writable and FormatUnknown, so it is not counted in
		// num_colors.
		ColorMask mask = ColorMaskAll;
		Format format = FormatUnknown;
		BlendOp color_op = BlendOpAdd;
		BlendOp alpha_op = BlendOpAdd;
		BlendFunc color_src = BlendFuncNone;
		BlendFunc alpha_src = BlendFuncNone;
		BlendFunc color_dest = BlendFuncNone;
		BlendFunc alpha_dest = BlendFuncNone;
		// The defaulted comparison covers every field; isBlendIndependent uses it.
		bool operator==(const ColorState&) const = default;
	};
	struct StencilState {
		// Both faces start with mask 0.
		uint8_t mask = 0;
		StencilFunc func = StencilFuncNone;
		StencilOp fail_op = StencilOpKeep;
		StencilOp depth_fail_op = StencilOpKeep;
		StencilOp pass_op = StencilOpKeep;
		// The defaulted comparison covers every field, mask included; isStencilIndependent uses
		// it.
		bool operator==(const StencilState&) const = default;
	};

	// Writes or clears the run marks described in Pipeline.cpp.
	static void set_array(uint8_t *marks, uint32_t index, uint32_t size, bool enabled);
	static Shader::Mask get_masks(const Shader::Mask *masks, uint32_t index, uint32_t size);
	// The count stops at the first zero mask.
	static uint8_t count_masks(const Shader::Mask *masks, uint32_t max);
	// Recounts attributes and streams after setAttribute.
	void update_vertices();
	void update_colors();
	// Deletes the shader unless the load succeeded and addShader took it.
	bool take_shader(Shader *shader, bool result);

	uint32_t adapter_index;

	// Indexed by get_shader_slot; null means the stage is unused.
	Shader *shaders[NumShaders] = {};
	// Bit i set means slot i is owned and will be deleted; only bits 0 to 6 are used.
	uint32_t owned_shaders = 0;

	// Each num_ field is the count of leading non-zero masks in its table, unless setParameters
	// copied it.
	uint8_t num_samplers = 0;
	uint8_t sampler_offset = 0;
	Shader::Mask sampler_masks[MaxSamplers] = {};
	// Holds the run-length marks that set_array writes, or 0 for slots outside any array.
	uint8_t sampler_arrays[MaxSamplers] = {};
	uint8_t num_textures = 0;
	uint8_t texture_offset = 0;
	Shader::Mask texture_masks[MaxTextures] = {};
	uint8_t texture_arrays[MaxTextures] = {};
	uint8_t num_surfaces = 0;
	uint8_t surface_offset = 0;
	Shader::Mask surface_masks[MaxSurfaces] = {};
	uint8_t surface_arrays[MaxSurfaces] = {};
	uint8_t num_uniforms = 0;
	uint8_t uniform_offset = 0;
	Shader::Mask uniform_masks[MaxUniforms] = {};
	uint8_t num_storages = 0;
	uint8_t storage_offset = 0;
	Shader::Mask storage_masks[MaxStorages] = {};
	uint8_t num_texels = 0;
	uint8_t texel_offset = 0;
	Shader::Mask texel_masks[MaxTexels] = {};

	// Derived from attributes by update_vertices; not meant to be set directly.
	uint8_t num_vertices = 0;
	uint8_t vertex_strides[MaxVertices] = {};
	uint8_t vertex_rates[MaxVertices] = {};
	uint8_t num_attributes = 0;
	// Read up to the first AttributeUnknown entry.
	VertexAttribute attributes[MaxAttributes];

	// Triangles are the default primitive.
	Primitive primitive = PrimitiveTriangle;
	FillMode fill_mode = FillModeSolid;
	CullMode cull_mode = CullModeNone;
	FrontMode front_mode = FrontModeClockwise;
	// Constant, slope and clamp, all 0 by default.
	float depth_bias[3] = {};

	// Never 0 through setMultisample.
	uint8_t multisample = 1;
	uint8_t sample_mask = 0;
	bool depth_clip = true;
	bool depth_replace = false;
	bool scissor_test = false;
	bool raster_discard = false;
	bool sample_shading = false;
	bool alpha_to_coverage = false;
	// On by default, unlike the other raster flags.
	bool multisample_raster = true;
	bool conservative_raster = false;

	// The count of leading records with a known format, or the value passed to setColorFormat with
	// a count.
	uint8_t num_colors = 0;
	ColorState colors[MaxColors];

	// Starts at 1, so viewport 0's swizzle is checked by default.
	uint8_t num_viewports = 1;
	// No initializer here; the constructor fills every entry.
	SwizzleMode swizzles[MaxViewports][4];

	uint8_t num_clip_distances = 0;

	// Writes are on by default, while the depth function defaults to DepthFuncNone.
	DepthMask depth_mask = DepthMaskWrite;
	Format depth_format = FormatUnknown;
	DepthFunc depth_func = DepthFuncNone;

	// back faces, then front faces
	StencilState stencils[2];
};

} // namespace Velk
