// Qualifier words of GLSL and the SPIR-V enumerants they stand for, as X-macro lists.
// Each entry is X(word, value, spirv.h enumerant); the value is what the compiler writes.
#pragma once

// GLSL type name and internal type code
#define VELK_COMPILER_TYPE_NAMES(X) \
	X("void", "void") \
	X("int", "i32") \
	X("ivec2", "i32v2") \
	X("ivec3", "i32v3") \
	X("ivec4", "i32v4") \
	X("uint", "u32") \
	X("uvec2", "u32v2") \
	X("uvec3", "u32v3") \
	X("uvec4", "u32v4") \
	X("bool", "b32") \
	X("bvec2", "b32v2") \
	X("bvec3", "b32v3") \
	X("bvec4", "b32v4") \
	X("float", "f32") \
	X("vec2", "f32v2") \
	X("vec3", "f32v3") \
	X("vec4", "f32v4") \
	X("double", "f64") \
	X("dvec2", "f64v2") \
	X("dvec3", "f64v3") \
	X("dvec4", "f64v4") \
	X("int16_t", "i16") \
	X("i16vec2", "i16v2") \
	X("i16vec3", "i16v3") \
	X("i16vec4", "i16v4") \
	X("int64_t", "i64") \
	X("i64vec2", "i64v2") \
	X("i64vec3", "i64v3") \
	X("i64vec4", "i64v4") \
	X("uint16_t", "u16") \
	X("u16vec2", "u16v2") \
	X("u16vec3", "u16v3") \
	X("u16vec4", "u16v4") \
	X("uint64_t", "u64") \
	X("u64vec2", "u64v2") \
	X("u64vec3", "u64v3") \
	X("u64vec4", "u64v4") \
	X("float16_t", "f16") \
	X("f16vec2", "f16v2") \
	X("f16vec3", "f16v3") \
	X("f16vec4", "f16v4") \
	X("mat2", "f32v2m2") \
	X("mat3", "f32v3m3") \
	X("mat4", "f32v4m4") \
	X("mat2x2", "f32v2m2") \
	X("mat3x3", "f32v3m3") \
	X("mat4x4", "f32v4m4") \
	X("dmat2", "f64v2m2") \
	X("dmat3", "f64v3m3") \
	X("dmat4", "f64v4m4") \
	X("dmat2x2", "f64v2m2") \
	X("dmat3x3", "f64v3m3") \
	X("dmat4x4", "f64v4m4") \
	X("f16mat2", "f16v2m2") \
	X("f16mat3", "f16v3m3") \
	X("f16mat4", "f16v4m4") \
	X("f16mat2x2", "f16v2m2") \
	X("f16mat3x3", "f16v3m3") \
	X("f16mat4x4", "f16v4m4") \
	X("mat2x3", "f32v3m2") \
	X("mat3x2", "f32v2m3") \
	X("mat2x4", "f32v4m2") \
	X("mat4x2", "f32v2m4") \
	X("mat3x4", "f32v4m3") \
	X("mat4x3", "f32v3m4") \
	X("dmat2x3", "f64v3m2") \
	X("dmat3x2", "f64v2m3") \
	X("dmat2x4", "f64v4m2") \
	X("dmat4x2", "f64v2m4") \
	X("dmat3x4", "f64v4m3") \
	X("dmat4x3", "f64v3m4") \
	X("f16mat2x3", "f16v3m2") \
	X("f16mat3x2", "f16v2m3") \
	X("f16mat2x4", "f16v4m2") \
	X("f16mat4x2", "f16v2m4") \
	X("f16mat3x4", "f16v4m3") \
	X("f16mat4x3", "f16v3m4") \
	X("image2D", "image2D") \
	X("image2DMS", "image2DMS") \
	X("image3D", "image3D") \
	X("imageCube", "imageCube") \
	X("image2DArray", "image2DArray") \
	X("image2DMSArray", "image2DMSArray") \
	X("imageCubeArray", "imageCubeArray") \
	X("iimage2D", "image2DI") \
	X("iimage2DMS", "image2DIMS") \
	X("iimage3D", "image3DI") \
	X("iimageCube", "imageCubeI") \
	X("iimage2DArray", "image2DIArray") \
	X("iimage2DMSArray", "image2DIMSArray") \
	X("iimageCubeArray", "imageCubeIArray") \
	X("uimage2D", "image2DU") \
	X("uimage2DMS", "image2DUMS") \
	X("uimage3D", "image3DU") \
	X("uimageCube", "imageCubeU") \
	X("uimage2DArray", "image2DUArray") \
	X("uimage2DMSArray", "image2DUMSArray") \
	X("uimageCubeArray", "imageCubeUArray") \
	X("texture2D", "texture2D") \
	X("texture2DMS", "texture2DMS") \
	X("texture3D", "texture3D") \
	X("textureCube", "textureCube") \
	X("texture2DArray", "texture2DArray") \
	X("texture2DMSArray", "texture2DMSArray") \
	X("textureCubeArray", "textureCubeArray") \
	X("itexture2D", "texture2DI") \
	X("itexture2DMS", "texture2DIMS") \
	X("itexture3D", "texture3DI") \
	X("itextureCube", "textureCubeI") \
	X("itexture2DArray", "texture2DIArray") \
	X("itexture2DMSArray", "texture2DIMSArray") \
	X("itextureCubeArray", "textureCubeIArray") \
	X("utexture2D", "texture2DU") \
	X("utexture2DMS", "texture2DUMS") \
	X("utexture3D", "texture3DU") \
	X("utextureCube", "textureCubeU") \
	X("utexture2DArray", "texture2DUArray") \
	X("utexture2DMSArray", "texture2DUMSArray") \
	X("utextureCubeArray", "textureCubeUArray") \
	X("sampler2D", "sampler2D") \
	X("sampler2DMS", "sampler2DMS") \
	X("sampler3D", "sampler3D") \
	X("samplerCube", "samplerCube") \
	X("sampler2DArray", "sampler2DArray") \
	X("sampler2DMSArray", "sampler2DMSArray") \
	X("samplerCubeArray", "samplerCubeArray") \
	X("isampler2D", "sampler2DI") \
	X("isampler2DMS", "sampler2DIMS") \
	X("isampler3D", "sampler3DI") \
	X("isamplerCube", "samplerCubeI") \
	X("isampler2DArray", "sampler2DIArray") \
	X("isampler2DMSArray", "sampler2DIMSArray") \
	X("isamplerCubeArray", "samplerCubeIArray") \
	X("usampler2D", "sampler2DU") \
	X("usampler2DMS", "sampler2DUMS") \
	X("usampler3D", "sampler3DU") \
	X("usamplerCube", "samplerCubeU") \
	X("usampler2DArray", "sampler2DUArray") \
	X("usampler2DMSArray", "sampler2DUMSArray") \
	X("usamplerCubeArray", "samplerCubeUArray") \
	X("sampler2DArrayShadow", "sampler2DArrayShadow") \
	X("samplerCubeArrayShadow", "samplerCubeArrayShadow") \
	X("sampler2DShadow", "sampler2DShadow") \
	X("samplerCubeShadow", "samplerCubeShadow") \
	X("sampler", "sampler") \
	X("samplerShadow", "samplerShadow") \
	X("samplerBuffer", "samplerBuffer") \
	X("isamplerBuffer", "samplerBufferI") \
	X("usamplerBuffer", "samplerBufferU") \
	X("textureBuffer", "textureBuffer") \
	X("itextureBuffer", "textureBufferI") \
	X("utextureBuffer", "textureBufferU") \
	X("imageBuffer", "imageBuffer") \
	X("iimageBuffer", "imageBufferI") \
	X("uimageBuffer", "imageBufferU") \
	X("accelerationStructureEXT", "accelerationStructure") \
	X("rayQueryEXT", "rayQuery") \
	/* end */

#define VELK_COMPILER_IMAGE_FORMATS(X) \
	X("r8", 15u, SpvImageFormatR8) \
	X("r8i", 29u, SpvImageFormatR8i) \
	X("r8ui", 39u, SpvImageFormatR8ui) \
	X("rg8", 13u, SpvImageFormatRg8) \
	X("rg8i", 27u, SpvImageFormatRg8i) \
	X("rg8ui", 37u, SpvImageFormatRg8ui) \
	X("rgba8", 4u, SpvImageFormatRgba8) \
	X("rgba8i", 23u, SpvImageFormatRgba8i) \
	X("rgba8ui", 32u, SpvImageFormatRgba8ui) \
	X("r16", 14u, SpvImageFormatR16) \
	X("r16f", 9u, SpvImageFormatR16f) \
	X("r16i", 28u, SpvImageFormatR16i) \
	X("r16ui", 38u, SpvImageFormatR16ui) \
	X("rg16", 12u, SpvImageFormatRg16) \
	X("rg16f", 7u, SpvImageFormatRg16f) \
	X("rg16i", 26u, SpvImageFormatRg16i) \
	X("rg16ui", 36u, SpvImageFormatRg16ui) \
	X("rgba16", 10u, SpvImageFormatRgba16) \
	X("rgba16f", 2u, SpvImageFormatRgba16f) \
	X("rgba16i", 22u, SpvImageFormatRgba16i) \
	X("rgba16ui", 31u, SpvImageFormatRgba16ui) \
	X("r32f", 3u, SpvImageFormatR32f) \
	X("r32i", 24u, SpvImageFormatR32i) \
	X("r32ui", 33u, SpvImageFormatR32ui) \
	X("rg32f", 6u, SpvImageFormatRg32f) \
	X("rg32i", 25u, SpvImageFormatRg32i) \
	X("rg32ui", 35u, SpvImageFormatRg32ui) \
	X("rgba32f", 1u, SpvImageFormatRgba32f) \
	X("rgba32i", 21u, SpvImageFormatRgba32i) \
	X("rgba32ui", 30u, SpvImageFormatRgba32ui) \
	X("rgb10_a2", 11u, SpvImageFormatRgb10A2) \
	X("rgb10_a2ui", 34u, SpvImageFormatRgb10a2ui) \
	X("r11f_g11f_b10f", 8u, SpvImageFormatR11fG11fB10f) \
	/* end */

#define VELK_COMPILER_BUILTINS(X) \
	X("gl_Position", 0u, SpvBuiltInPosition) \
	X("gl_PointSize", 1u, SpvBuiltInPointSize) \
	X("gl_ClipDistance", 3u, SpvBuiltInClipDistance) \
	X("gl_CullDistance", 4u, SpvBuiltInCullDistance) \
	X("gl_VertexID", 5u, SpvBuiltInVertexId) \
	X("gl_InstanceID", 6u, SpvBuiltInInstanceId) \
	X("gl_PrimitiveID", 7u, SpvBuiltInPrimitiveId) \
	X("gl_PrimitiveIDIn", 7u, SpvBuiltInPrimitiveId) \
	X("gl_InvocationID", 8u, SpvBuiltInInvocationId) \
	X("gl_Layer", 9u, SpvBuiltInLayer) \
	X("gl_ViewportIndex", 10u, SpvBuiltInViewportIndex) \
	X("gl_TessLevelOuter", 11u, SpvBuiltInTessLevelOuter) \
	X("gl_TessLevelInner", 12u, SpvBuiltInTessLevelInner) \
	X("gl_TessCoord", 13u, SpvBuiltInTessCoord) \
	X("gl_PatchVerticesIn", 14u, SpvBuiltInPatchVertices) \
	X("gl_FragCoord", 15u, SpvBuiltInFragCoord) \
	X("gl_PointCoord", 16u, SpvBuiltInPointCoord) \
	X("gl_FrontFacing", 17u, SpvBuiltInFrontFacing) \
	X("gl_SampleID", 18u, SpvBuiltInSampleId) \
	X("gl_SamplePosition", 19u, SpvBuiltInSamplePosition) \
	X("gl_SampleMask", 20u, SpvBuiltInSampleMask) \
	X("gl_SampleMaskIn", 20u, SpvBuiltInSampleMask) \
	X("gl_FragDepth", 22u, SpvBuiltInFragDepth) \
	X("gl_NumWorkGroups", 24u, SpvBuiltInNumWorkgroups) \
	X("gl_WorkGroupID", 26u, SpvBuiltInWorkgroupId) \
	X("gl_LocalInvocationID", 27u, SpvBuiltInLocalInvocationId) \
	X("gl_GlobalInvocationID", 28u, SpvBuiltInGlobalInvocationId) \
	X("gl_LocalInvocationIndex", 29u, SpvBuiltInLocalInvocationIndex) \
	X("gl_SubgroupID", 40u, SpvBuiltInSubgroupId) \
	X("gl_SubgroupSize", 36u, SpvBuiltInSubgroupSize) \
	X("gl_NumSubgroups", 38u, SpvBuiltInNumSubgroups) \
	X("gl_SubgroupInvocationID", 41u, SpvBuiltInSubgroupLocalInvocationId) \
	X("gl_SubgroupEqMask", 4416u, SpvBuiltInSubgroupEqMask) \
	X("gl_SubgroupGeMask", 4417u, SpvBuiltInSubgroupGeMask) \
	X("gl_SubgroupGtMask", 4418u, SpvBuiltInSubgroupGtMask) \
	X("gl_SubgroupLeMask", 4419u, SpvBuiltInSubgroupLeMask) \
	X("gl_SubgroupLtMask", 4420u, SpvBuiltInSubgroupLtMask) \
	X("gl_VertexIndex", 42u, SpvBuiltInVertexIndex) \
	X("gl_InstanceIndex", 43u, SpvBuiltInInstanceIndex) \
	X("gl_BaseVertex", 4424u, SpvBuiltInBaseVertex) \
	X("gl_BaseInstance", 4425u, SpvBuiltInBaseInstance) \
	X("gl_DrawIndex", 4426u, SpvBuiltInDrawIndex) \
	X("gl_ViewIndex", 4440u, SpvBuiltInViewIndex) \
	X("gl_DeviceIndex", 4438u, SpvBuiltInDeviceIndex) \
	X("gl_BaryCoordNoPerspAMD", 4992u, SpvBuiltInBaryCoordNoPerspAMD) \
	X("gl_BaryCoordNoPerspCentroidAMD", 4993u, SpvBuiltInBaryCoordNoPerspCentroidAMD) \
	X("gl_BaryCoordNoPerspSampleAMD", 4994u, SpvBuiltInBaryCoordNoPerspSampleAMD) \
	X("gl_BaryCoordSmoothAMD", 4995u, SpvBuiltInBaryCoordSmoothAMD) \
	X("gl_BaryCoordSmoothCentroidAMD", 4996u, SpvBuiltInBaryCoordSmoothCentroidAMD) \
	X("gl_BaryCoordSmoothSampleAMD", 4997u, SpvBuiltInBaryCoordSmoothSampleAMD) \
	X("gl_BaryCoordPullModelAMD", 4998u, SpvBuiltInBaryCoordPullModelAMD) \
	X("gl_FragStencilRefEXT", 5014u, SpvBuiltInFragStencilRefEXT) \
	X("gl_ViewportMaskNV", 5253u, SpvBuiltInViewportMaskNV) \
	X("gl_TaskCountNV", 5274u, SpvBuiltInTaskCountNV) \
	X("gl_PrimitiveCountNV", 5275u, SpvBuiltInPrimitiveCountNV) \
	X("gl_PrimitiveIndicesNV", 5276u, SpvBuiltInPrimitiveIndicesNV) \
	X("gl_LaunchIDEXT", 5319u, SpvBuiltInLaunchIdKHR) \
	X("gl_LaunchSizeEXT", 5320u, SpvBuiltInLaunchSizeKHR) \
	X("gl_WorldRayOriginEXT", 5321u, SpvBuiltInWorldRayOriginKHR) \
	X("gl_WorldRayDirectionEXT", 5322u, SpvBuiltInWorldRayDirectionKHR) \
	X("gl_ObjectRayOriginEXT", 5323u, SpvBuiltInObjectRayOriginKHR) \
	X("gl_ObjectRayDirectionEXT", 5324u, SpvBuiltInObjectRayDirectionKHR) \
	X("gl_RayTminEXT", 5325u, SpvBuiltInRayTminKHR) \
	X("gl_RayTmaxEXT", 5326u, SpvBuiltInRayTmaxKHR) \
	X("gl_InstanceCustomIndexEXT", 5327u, SpvBuiltInInstanceCustomIndexKHR) \
	X("gl_ObjectToWorldEXT", 5330u, SpvBuiltInObjectToWorldKHR) \
	X("gl_WorldToObjectEXT", 5331u, SpvBuiltInWorldToObjectKHR) \
	X("gl_HitTEXT", 5326u, SpvBuiltInRayTmaxKHR) \
	X("gl_HitKindEXT", 5333u, SpvBuiltInHitKindKHR) \
	X("gl_IncomingRayFlagsEXT", 5351u, SpvBuiltInIncomingRayFlagsKHR) \
	/* end */

// gl_ names without a SPIR-V built-in of their own
#define VELK_COMPILER_PLAIN_BUILTINS(X) \
	X("gl_MeshVerticesNV") \
	X("gl_MeshPrimitivesNV") \
	X("gl_RayFlagsNoneEXT") \
	X("gl_RayFlagsOpaqueEXT") \
	X("gl_RayFlagsNoOpaqueEXT") \
	X("gl_RayFlagsTerminateOnFirstHitEXT") \
	X("gl_RayFlagsSkipClosestHitShaderEXT") \
	X("gl_RayFlagsCullBackFacingTrianglesEXT") \
	X("gl_RayFlagsCullFrontFacingTrianglesEXT") \
	X("gl_RayFlagsCullOpaqueEXT") \
	X("gl_RayFlagsCullNoOpaqueEXT") \
	X("gl_RayQueryCommittedIntersectionNoneEXT") \
	X("gl_RayQueryCommittedIntersectionTriangleEXT") \
	X("gl_RayQueryCommittedIntersectionGeneratedEXT") \
	X("gl_RayQueryCandidateIntersectionTriangleEXT") \
	X("gl_RayQueryCandidateIntersectionAABBEXT") \
	X("gl_MaxPatchVertices") \
	X("gl_WorkGroupSize") \
	X("gl_in") \
	X("gl_out") \
	/* end */

#define VELK_COMPILER_STORAGES(X) \
	X("in", 1u, SpvStorageClassInput) \
	X("out", 3u, SpvStorageClassOutput) \
	X("shared", 4u, SpvStorageClassWorkgroup) \
	X("uniform", 2u, SpvStorageClassUniform) \
	X("buffer", 2u, SpvStorageClassUniform) \
	X("rayPayloadEXT", 5338u, SpvStorageClassRayPayloadKHR) \
	X("rayPayloadInEXT", 5342u, SpvStorageClassIncomingRayPayloadKHR) \
	X("hitAttributeEXT", 5339u, SpvStorageClassHitAttributeKHR) \
	X("callableDataEXT", 5328u, SpvStorageClassCallableDataKHR) \
	X("callableDataInEXT", 5329u, SpvStorageClassIncomingCallableDataKHR) \
	/* end */

#define VELK_COMPILER_BLOCKS(X) \
	X("in", 2u, SpvDecorationBlock) \
	X("out", 2u, SpvDecorationBlock) \
	X("uniform", 2u, SpvDecorationBlock) \
	X("buffer", 3u, SpvDecorationBufferBlock) \
	/* end */

#define VELK_COMPILER_DECORATIONS(X) \
	X("noperspective", 13u, SpvDecorationNoPerspective) \
	X("flat", 14u, SpvDecorationFlat) \
	X("patch", 15u, SpvDecorationPatch) \
	X("centroid", 16u, SpvDecorationCentroid) \
	X("sample", 17u, SpvDecorationSample) \
	X("invariant", 18u, SpvDecorationInvariant) \
	X("restrict", 19u, SpvDecorationRestrict) \
	X("volatile", 21u, SpvDecorationVolatile) \
	X("const", 22u, SpvDecorationConstant) \
	X("coherent", 23u, SpvDecorationCoherent) \
	X("readonly", 24u, SpvDecorationNonWritable) \
	X("writeonly", 25u, SpvDecorationNonReadable) \
	X("perprimitiveNV", 5271u, SpvDecorationPerPrimitiveNV) \
	X("viewNV", 5272u, SpvDecorationPerViewNV) \
	X("taskNV", 5273u, SpvDecorationPerTaskNV) \
	/* end */

#define VELK_COMPILER_FRAGMENT_MODES(X) \
	X("pixel_center_integer", 6u, SpvExecutionModePixelCenterInteger) \
	X("origin_upper_left", 7u, SpvExecutionModeOriginUpperLeft) \
	X("origin_lower_left", 8u, SpvExecutionModeOriginLowerLeft) \
	X("depth_any", 12u, SpvExecutionModeDepthReplacing) \
	X("depth_greater", 14u, SpvExecutionModeDepthGreater) \
	X("depth_less", 15u, SpvExecutionModeDepthLess) \
	X("depth_unchanged", 16u, SpvExecutionModeDepthUnchanged) \
	/* end */

#define VELK_COMPILER_LAYOUTS(X) \
	X("constant_id", 1u, SpvDecorationSpecId) \
	X("row_major", 4u, SpvDecorationRowMajor) \
	X("column_major", 5u, SpvDecorationColMajor) \
	X("stream", 29u, SpvDecorationStream) \
	X("location", 30u, SpvDecorationLocation) \
	X("component", 31u, SpvDecorationComponent) \
	X("index", 32u, SpvDecorationIndex) \
	X("binding", 33u, SpvDecorationBinding) \
	X("set", 34u, SpvDecorationDescriptorSet) \
	X("offset", 35u, SpvDecorationOffset) \
	X("xfb_buffer", 36u, SpvDecorationXfbBuffer) \
	X("xfb_stride", 37u, SpvDecorationXfbStride) \
	X("align", 44u, SpvDecorationAlignment) \
	X("passthrough", 5250u, SpvDecorationPassthroughNV) \
	X("viewport_relative", 5252u, SpvDecorationViewportRelativeNV) \
	/* end */
