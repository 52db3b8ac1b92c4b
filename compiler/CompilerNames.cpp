// The compiler's vocabulary: GLSL type names, built-in function names, reserved words and qualifier maps.
#include "compiler/Compiler.h"
#include "compiler/CompilerNames.h"

namespace Velk {

// Names the compiler handles itself: `is_internal_function` looks a name up in `function_names`,
// which is filled from this list. The sampler type names appear here as well as in the type table,
// so a name like "sampler2D" counts both as reserved and as an internal function.
static const char *const function_list[] = {
	"outerProduct", "transpose", "texture", "textureOffset", "sparseTexture", "sparseTextureOffset", "textureLod",
	"textureLodOffset", "sparseTextureLod", "sparseTextureLodOffset", "textureGrad", "textureGradOffset",
	"sparseTextureGrad", "sparseTextureGradOffset", "textureProj", "textureProjOffset", "sparseTextureProj",
	"sparseTextureProjOffset", "textureProjLod", "textureProjLodOffset", "sparseTextureProjLod",
	"sparseTextureProjLodOffset", "textureProjGrad", "textureProjGradOffset", "sparseTextureProjGrad",
	"sparseTextureProjGradOffset", "textureGather", "textureGatherOffset", "sparseTextureGather",
	"sparseTextureGatherOffset", "texelFetch", "texelFetchOffset", "sparseTexelFetch", "sparseTexelFetchOffset",
	"imageLoad", "imageStore", "imageSize", "textureSize", "textureSamples", "sparseTexelsResident", "floatBitsToInt",
	"floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "mod", "dot", "lessThan", "lessThanEqual", "greaterThan",
	"greaterThanEqual", "equal", "notEqual", "any", "all", "isnan", "isinf", "not", "bitfieldExtract", "bitfieldInsert",
	"bitfieldReverse", "bitCount", "dFdx", "dFdy", "fwidth", "dFdxFine", "dFdyFine", "fwidthFine", "dFdxCoarse",
	"dFdyCoarse", "fwidthCoarse", "EmitVertex", "EndPrimitive", "EmitStreamVertex", "EndStreamPrimitive", "barrier",
	"memoryBarrier", "memoryBarrierBuffer", "memoryBarrierShared", "memoryBarrierImage", "groupMemoryBarrier",
	"sampler2D", "sampler2DMS", "sampler3D", "samplerCube", "sampler2DArray", "sampler2DMSArray", "samplerCubeArray",
	"sampler2DArrayShadow", "samplerCubeArrayShadow", "sampler2DShadow", "samplerCubeShadow", "imageAtomicIncrement",
	"imageAtomicDecrement", "imageAtomicAdd", "imageAtomicSub", "imageAtomicMin", "imageAtomicMax", "imageAtomicAnd",
	"imageAtomicOr", "imageAtomicXor", "imageAtomicExchange", "imageAtomicCompSwap", "atomicLoad", "atomicStore",
	"atomicIncrement", "atomicDecrement", "atomicAdd", "atomicSub", "atomicMin", "atomicMax", "atomicAnd", "atomicOr",
	"atomicXor", "atomicExchange", "atomicCompSwap", "subgroupBarrier", "subgroupMemoryBarrier",
	"subgroupMemoryBarrierBuffer", "subgroupMemoryBarrierShared", "subgroupMemoryBarrierImage", "subgroupElect",
	"subgroupAll", "subgroupAny", "subgroupAllEqual", "subgroupBroadcast", "subgroupBroadcastFirst", "subgroupBallot",
	"subgroupInverseBallot", "subgroupBallotBitExtract", "subgroupBallotBitCount", "subgroupBallotInclusiveBitCount",
	"subgroupBallotExclusiveBitCount", "subgroupBallotFindLSB", "subgroupBallotFindMSB", "subgroupShuffle",
	"subgroupShuffleXor", "subgroupShuffleUp", "subgroupShuffleDown", "subgroupAdd", "subgroupMul", "subgroupMin",
	"subgroupMax", "subgroupAnd", "subgroupOr", "subgroupXor", "subgroupInclusiveAdd", "subgroupInclusiveMul",
	"subgroupInclusiveMin", "subgroupInclusiveMax", "subgroupInclusiveAnd", "subgroupInclusiveOr", "subgroupInclusiveXor",
	"subgroupExclusiveAdd", "subgroupExclusiveMul", "subgroupExclusiveMin", "subgroupExclusiveMax",
	"subgroupExclusiveAnd", "subgroupExclusiveOr", "subgroupExclusiveXor", "subgroupClusteredAdd", "subgroupClusteredMul",
	"subgroupClusteredMin", "subgroupClusteredMax", "subgroupClusteredAnd", "subgroupClusteredOr", "subgroupClusteredXor",
	"subgroupPartitionedAdd", "subgroupPartitionedMul", "subgroupPartitionedMin", "subgroupPartitionedMax",
	"subgroupPartitionedAnd", "subgroupPartitionedOr", "subgroupPartitionedXor", "subgroupPartitionedInclusiveAdd",
	"subgroupPartitionedInclusiveMul", "subgroupPartitionedInclusiveMin", "subgroupPartitionedInclusiveMax",
	"subgroupPartitionedInclusiveAnd", "subgroupPartitionedInclusiveOr", "subgroupPartitionedInclusiveXor",
	"subgroupPartitionedExclusiveAdd", "subgroupPartitionedExclusiveMul", "subgroupPartitionedExclusiveMin",
	"subgroupPartitionedExclusiveMax", "subgroupPartitionedExclusiveAnd", "subgroupPartitionedExclusiveOr",
	"subgroupPartitionedExclusiveXor", "subgroupQuadBroadcast", "subgroupQuadSwapHorizontal", "subgroupQuadSwapVertical",
	"subgroupQuadSwapDiagonal", "ballot", "readInvocation", "readFirstInvocation", "anyInvocation", "allInvocations",
	"allInvocationsEqual", "uaddCarry", "usubBorrow", "umulExtended", "imulExtended", "writePackedPrimitiveIndices4x8NV", "traceRayEXT", "reportIntersectionEXT",
	"ignoreIntersectionEXT", "terminateRayEXT", "executeCallableEXT", "accelerationStructureEXT", "rayQueryInitializeEXT",
	"rayQueryTerminateEXT", "rayQueryGenerateIntersectionEXT", "rayQueryConfirmIntersectionEXT", "rayQueryProceedEXT",
	"rayQueryGetIntersectionTypeEXT", "rayQueryGetRayTMinEXT", "rayQueryGetRayFlagsEXT", "rayQueryGetIntersectionTEXT",
	"rayQueryGetIntersectionInstanceCustomIndexEXT", "rayQueryGetIntersectionInstanceIdEXT",
	"rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", "rayQueryGetIntersectionGeometryIndexEXT",
	"rayQueryGetIntersectionPrimitiveIndexEXT", "rayQueryGetIntersectionBarycentricsEXT",
	"rayQueryGetIntersectionFrontFaceEXT", "rayQueryGetIntersectionCandidateAABBOpaqueEXT",
	"rayQueryGetIntersectionObjectRayDirectionEXT", "rayQueryGetIntersectionObjectRayOriginEXT",
	"rayQueryGetWorldRayDirectionEXT", "rayQueryGetWorldRayOriginEXT", "rayQueryGetIntersectionObjectToWorldEXT",
	"rayQueryGetIntersectionWorldToObjectEXT",
};

// Math and packing built-ins go into `std450_names`, a set kept apart from `function_names`.
// Because of that, `is_internal_function` returns false for a name such as "sqrt".
static const char *const std450_list[] = {
	"round", "roundEven", "trunc", "abs", "sign", "floor", "ceil", "fract", "radians", "degrees", "sin", "cos",
	"tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "pow", "exp", "log", "exp2", "log2",
	"sqrt", "inversesqrt", "determinant", "inverse", "modf", "min", "max", "clamp", "mix", "step", "smoothstep", "fma",
	"frexp", "ldexp", "packSnorm4x8", "packUnorm4x8", "packSnorm2x16", "packUnorm2x16", "packHalf2x16", "packDouble2x32",
	"unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16", "unpackSnorm4x8", "unpackUnorm4x8", "unpackDouble2x32",
	"length", "distance", "cross", "normalize", "faceforward", "reflect", "refract", "findLSB", "findMSB",
	"interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset",
};

// Keywords that user identifiers may not take. It includes words such as "class" and "goto" that
// the compiler only reserves and never parses as keywords. Together with the type names, these
// words make `is_reserved` true.
static const char *const reserved_list[] = {
	"attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict", "readonly",
	"writeonly", "atomic_uint", "layout", "centroid", "flat", "smooth", "noperspective", "patch", "sample", "break",
	"continue", "do", "for", "while", "switch", "case", "default", "if", "else", "in", "out", "inout", "true", "false",
	"invariant", "precise", "discard", "return", "lowp", "mediump", "highp", "precision", "struct", "class", "union",
	"enum", "goto", "inline", "noinline", "public", "static", "extern", "external", "interface", "filter", "sizeof",
	"cast", "namespace", "using",
};

// `N` is deduced from the array reference, so the range-for visits every entry with no separate
// count or terminator.
template <class Table, size_t N>
void Compiler::fill_set(Table &table, const char *const (&list)[N]) {
	// A table that already has entries is left alone, so repeated calls to `create()` never append
	// the same names twice.
	if(!table.empty()) return;
	for(const char *name : list) table.append(String(name));
}

// Fills every name table from the static lists and from the X-macro lists in CompilerNames.h. Each
// table is filled only while it is still empty, so calling this again is cheap and changes
// nothing.
void Compiler::create() {
	// Each `X(name, code)` type entry becomes one `type_names` entry; for example "mat3x3" maps to
	// "f32v3m3", the same code as "mat3".
	#define VELK_TYPE(NAME, CODE) type_names.append(String(NAME), CODE);
	// The third argument, the SPIR-V enumerant, is dropped and only the numeric value is stored.
	// For example, `X("r8", 15u, SpvImageFormatR8)` becomes the entry "r8" -> 15.
	#define VELK_ENTRY(NAME, VALUE, SPV) table->append(String(NAME), VALUE);
	// The type list expands `VELK_TYPE` directly rather than going through `table`, so it has its
	// own emptiness check.
	if(type_names.empty()) {
		VELK_COMPILER_TYPE_NAMES(VELK_TYPE)
	}
	fill_set(function_names, function_list);
	fill_set(std450_names, std450_list);
	fill_set(reserved_names, reserved_list);
	// `VELK_ENTRY` always appends to whatever `table` points at. Each block below must repoint
	// `table` before it expands its list, or its entries would land in the previous map.
	Map<String, uint32_t> *table = &format_names;
	if(table->empty()) {
		VELK_COMPILER_IMAGE_FORMATS(VELK_ENTRY)
	}
	table = &builtin_names;
	if(table->empty()) {
		// Names that share a SPIR-V value stay separate keys; "gl_SampleMask" and
		// "gl_SampleMaskIn" both map to 20.
		VELK_COMPILER_BUILTINS(VELK_ENTRY)
		#define VELK_PLAIN(NAME) table->append(String(NAME), ~0u);
		VELK_COMPILER_PLAIN_BUILTINS(VELK_PLAIN)
		#undef VELK_PLAIN
	}
	// Both "uniform" and "buffer" map to storage value 2; the two are told apart by the block
	// table below.
	table = &storage_names;
	if(table->empty()) {
		VELK_COMPILER_STORAGES(VELK_ENTRY)
	}
	// "buffer" maps to 3 and every other block keyword maps to 2, so lookup by qualifier alone
	// picks the block decoration.
	table = &block_names;
	if(table->empty()) {
		VELK_COMPILER_BLOCKS(VELK_ENTRY)
	}
	// Covers interpolation, memory and per-primitive qualifiers. The memory qualifiers are also
	// reserved words, so they cannot name identifiers.
	table = &decoration_names;
	if(table->empty()) {
		VELK_COMPILER_DECORATIONS(VELK_ENTRY)
	}
	// Fragment layout qualifiers map to execution-mode values rather than decorations.
	table = &fragment_names;
	if(table->empty()) {
		VELK_COMPILER_FRAGMENT_MODES(VELK_ENTRY)
	}
	// Layout qualifier keys map to decoration values; the number the user supplies, such as
	// binding = 3, is not stored here.
	table = &layout_names;
	if(table->empty()) {
		VELK_COMPILER_LAYOUTS(VELK_ENTRY)
	}
	#undef VELK_ENTRY
	#undef VELK_TYPE
}

// True for keywords and GLSL type names: "vec3" or "while" give true. Built-in function names such
// as "dot" are not covered and give false.
bool Compiler::is_reserved(const String &name) const {
	return (reserved_names.find(name) || type_names.find(name));
}

// the partitioned subgroup functions are also known by their extension's names, which end in "NV"
bool Compiler::is_internal_function(const String &name) const {
	// Exact names from `function_list` match here before any suffix handling.
	if(function_names.find(name)) return true;
	// The `size()` guard runs before `size() - 2`, so the unsigned subtraction cannot wrap. Names
	// that do not start with "subgroupPartitioned" return false without a second lookup.
	if(!name.begins("subgroupPartitioned") || name.size() < 2 || !name.begins("NV", 2, name.size() - 2)) return false;
	// The last two characters are dropped and the rest is looked up again. For example,
	// "subgroupPartitionedAddNV" becomes "subgroupPartitionedAdd", which is in the list, so the
	// result is true.
	return (bool)function_names.find(String(name.get(), name.size() - 2));
}

}
