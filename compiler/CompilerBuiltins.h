// Built-in function tables (X-macro lists of the SPIR-V and GLSL.std.450 forms) and the call record
// that the built-in sources share.
#pragma once

#include "compiler/Compiler.h"

// Result type of a built-in, relative to its first argument unless the name says otherwise.
#define VELK_BUILTIN_RESULTS(X) \
	X(Same) X(None) X(Component) X(BoolShape) X(SignedShape) X(UnsignedShape) X(FloatShape) \
	X(B32) X(I32) X(U32) X(F32) X(F32v2) X(F32v3) X(F32v4) X(U32v2) X(U32v4) X(U64) X(F64) X(F32v3m4) \
	X(Outer) X(Transpose) X(Named) X(Acceleration) \
	/* end */

// sampling: X(name, arguments, opcode, image operand mask)
#define VELK_BUILTIN_SAMPLES(X) \
	X("texture", 2, SpvOpImageSampleImplicitLod, 0x0) \
	X("texture", 3, SpvOpImageSampleImplicitLod, 0x1) \
	X("textureLod", 3, SpvOpImageSampleExplicitLod, 0x2) \
	X("textureGrad", 4, SpvOpImageSampleExplicitLod, 0x4) \
	X("textureProj", 2, SpvOpImageSampleProjImplicitLod, 0x0) \
	X("textureProj", 3, SpvOpImageSampleProjImplicitLod, 0x1) \
	X("textureProjLod", 3, SpvOpImageSampleProjExplicitLod, 0x2) \
	X("textureProjGrad", 4, SpvOpImageSampleProjExplicitLod, 0x4) \
	X("textureGather", 2, SpvOpImageGather, 0x0) \
	X("textureGather", 3, SpvOpImageGather, 0x0) \
	X("textureOffset", 3, SpvOpImageSampleImplicitLod, 0x8) \
	X("textureOffset", 4, SpvOpImageSampleImplicitLod, 0x9) \
	X("textureLodOffset", 4, SpvOpImageSampleExplicitLod, 0xa) \
	X("textureGradOffset", 5, SpvOpImageSampleExplicitLod, 0xc) \
	X("textureProjOffset", 3, SpvOpImageSampleProjImplicitLod, 0x8) \
	X("textureProjOffset", 4, SpvOpImageSampleProjImplicitLod, 0x9) \
	X("textureProjLodOffset", 4, SpvOpImageSampleProjExplicitLod, 0xa) \
	X("textureProjGradOffset", 5, SpvOpImageSampleProjExplicitLod, 0xc) \
	X("textureGatherOffset", 3, SpvOpImageGather, 0x8) \
	X("textureGatherOffset", 4, SpvOpImageGather, 0x8) \
	/* end */

// fetches: X(name, arguments, image operand mask)
#define VELK_BUILTIN_FETCHES(X) \
	X("texelFetch", 2, 0x0) \
	X("texelFetch", 3, 0x2) \
	X("texelFetchOffset", 3, 0x8) \
	X("texelFetchOffset", 4, 0xa) \
	/* end */

// atomics: X(operation, atomic arguments, image atomic arguments, opcode, unsigned opcode, integers only)
#define VELK_BUILTIN_ATOMICS(X) \
	X("Load", 1, 0, SpvOpAtomicLoad, SpvOpAtomicLoad, false) \
	X("Store", 2, 0, SpvOpAtomicStore, SpvOpAtomicStore, false) \
	X("Exchange", 2, 3, SpvOpAtomicExchange, SpvOpAtomicExchange, false) \
	X("CompSwap", 3, 4, SpvOpAtomicCompareExchange, SpvOpAtomicCompareExchange, true) \
	X("Increment", 1, 2, SpvOpAtomicIIncrement, SpvOpAtomicIIncrement, true) \
	X("Decrement", 1, 2, SpvOpAtomicIDecrement, SpvOpAtomicIDecrement, true) \
	X("Add", 2, 3, SpvOpAtomicIAdd, SpvOpAtomicIAdd, true) \
	X("Sub", 2, 3, SpvOpAtomicISub, SpvOpAtomicISub, true) \
	X("Min", 2, 3, SpvOpAtomicSMin, SpvOpAtomicUMin, true) \
	X("Max", 2, 3, SpvOpAtomicSMax, SpvOpAtomicUMax, true) \
	X("And", 2, 3, SpvOpAtomicAnd, SpvOpAtomicAnd, true) \
	X("Or", 2, 3, SpvOpAtomicOr, SpvOpAtomicOr, true) \
	X("Xor", 2, 3, SpvOpAtomicXor, SpvOpAtomicXor, true) \
	/* end */

// subgroup functions of their own: X(name, arguments, opcode, result, capability, group operation or direction)
#define VELK_BUILTIN_SUBGROUPS(X) \
	X("subgroupElect", 0, SpvOpGroupNonUniformElect, B32, SpvCapabilityGroupNonUniform, ~0u) \
	X("subgroupAll", 1, SpvOpGroupNonUniformAll, B32, SpvCapabilityGroupNonUniformVote, ~0u) \
	X("subgroupAny", 1, SpvOpGroupNonUniformAny, B32, SpvCapabilityGroupNonUniformVote, ~0u) \
	X("subgroupAllEqual", 1, SpvOpGroupNonUniformAllEqual, B32, SpvCapabilityGroupNonUniformVote, ~0u) \
	X("subgroupBroadcast", 2, SpvOpGroupNonUniformBroadcast, Same, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupBroadcastFirst", 1, SpvOpGroupNonUniformBroadcastFirst, Same, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupBallot", 1, SpvOpGroupNonUniformBallot, U32v4, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupInverseBallot", 1, SpvOpGroupNonUniformInverseBallot, B32, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupBallotBitExtract", 2, SpvOpGroupNonUniformBallotBitExtract, B32, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupBallotBitCount", 1, SpvOpGroupNonUniformBallotBitCount, U32, SpvCapabilityGroupNonUniformBallot, 0u) \
	X("subgroupBallotInclusiveBitCount", 1, SpvOpGroupNonUniformBallotBitCount, U32, SpvCapabilityGroupNonUniformBallot, 1u) \
	X("subgroupBallotExclusiveBitCount", 1, SpvOpGroupNonUniformBallotBitCount, U32, SpvCapabilityGroupNonUniformBallot, 2u) \
	X("subgroupBallotFindLSB", 1, SpvOpGroupNonUniformBallotFindLSB, U32, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupBallotFindMSB", 1, SpvOpGroupNonUniformBallotFindMSB, U32, SpvCapabilityGroupNonUniformBallot, ~0u) \
	X("subgroupShuffle", 2, SpvOpGroupNonUniformShuffle, Same, SpvCapabilityGroupNonUniformShuffle, ~0u) \
	X("subgroupShuffleXor", 2, SpvOpGroupNonUniformShuffleXor, Same, SpvCapabilityGroupNonUniformShuffle, ~0u) \
	X("subgroupShuffleUp", 2, SpvOpGroupNonUniformShuffleUp, Same, SpvCapabilityGroupNonUniformShuffleRelative, ~0u) \
	X("subgroupShuffleDown", 2, SpvOpGroupNonUniformShuffleDown, Same, SpvCapabilityGroupNonUniformShuffleRelative, ~0u) \
	X("subgroupQuadBroadcast", 2, SpvOpGroupNonUniformQuadBroadcast, Same, SpvCapabilityGroupNonUniformQuad, ~0u) \
	X("subgroupQuadSwapHorizontal", 1, SpvOpGroupNonUniformQuadSwap, Same, SpvCapabilityGroupNonUniformQuad, 0u) \
	X("subgroupQuadSwapVertical", 1, SpvOpGroupNonUniformQuadSwap, Same, SpvCapabilityGroupNonUniformQuad, 1u) \
	X("subgroupQuadSwapDiagonal", 1, SpvOpGroupNonUniformQuadSwap, Same, SpvCapabilityGroupNonUniformQuad, 2u) \
	/* end */

// arithmetic subgroup prefixes, longest first: X(prefix, arguments, group operation, capability)
#define VELK_BUILTIN_SUBGROUP_PREFIXES(X) \
	X("subgroupPartitionedInclusive", 2, SpvGroupOperationPartitionedInclusiveScanNV, SpvCapabilityGroupNonUniformPartitionedNV) \
	X("subgroupPartitionedExclusive", 2, SpvGroupOperationPartitionedExclusiveScanNV, SpvCapabilityGroupNonUniformPartitionedNV) \
	X("subgroupPartitioned", 2, SpvGroupOperationPartitionedReduceNV, SpvCapabilityGroupNonUniformPartitionedNV) \
	X("subgroupInclusive", 1, SpvGroupOperationInclusiveScan, SpvCapabilityGroupNonUniformArithmetic) \
	X("subgroupExclusive", 1, SpvGroupOperationExclusiveScan, SpvCapabilityGroupNonUniformArithmetic) \
	X("subgroupClustered", 2, SpvGroupOperationClusteredReduce, SpvCapabilityGroupNonUniformClustered) \
	X("subgroup", 1, SpvGroupOperationReduce, SpvCapabilityGroupNonUniformArithmetic) \
	/* end */

// arithmetic subgroup operations: X(operation, signed, unsigned, float, bool); 0 is no form
#define VELK_BUILTIN_SUBGROUP_OPERATIONS(X) \
	X("Add", SpvOpGroupNonUniformIAdd, SpvOpGroupNonUniformIAdd, SpvOpGroupNonUniformFAdd, 0) \
	X("Mul", SpvOpGroupNonUniformIMul, SpvOpGroupNonUniformIMul, SpvOpGroupNonUniformFMul, 0) \
	X("Min", SpvOpGroupNonUniformSMin, SpvOpGroupNonUniformUMin, SpvOpGroupNonUniformFMin, 0) \
	X("Max", SpvOpGroupNonUniformSMax, SpvOpGroupNonUniformUMax, SpvOpGroupNonUniformFMax, 0) \
	X("And", SpvOpGroupNonUniformBitwiseAnd, SpvOpGroupNonUniformBitwiseAnd, 0, SpvOpGroupNonUniformLogicalAnd) \
	X("Or", SpvOpGroupNonUniformBitwiseOr, SpvOpGroupNonUniformBitwiseOr, 0, SpvOpGroupNonUniformLogicalOr) \
	X("Xor", SpvOpGroupNonUniformBitwiseXor, SpvOpGroupNonUniformBitwiseXor, 0, SpvOpGroupNonUniformLogicalXor) \
	/* end */

// ray queries: X(name, arguments, opcode, result)
#define VELK_BUILTIN_RAY_QUERIES(X) \
	X("rayQueryInitializeEXT", 8, SpvOpRayQueryInitializeKHR, None) \
	X("rayQueryTerminateEXT", 1, SpvOpRayQueryTerminateKHR, None) \
	X("rayQueryGenerateIntersectionEXT", 2, SpvOpRayQueryGenerateIntersectionKHR, None) \
	X("rayQueryConfirmIntersectionEXT", 1, SpvOpRayQueryConfirmIntersectionKHR, None) \
	X("rayQueryProceedEXT", 1, SpvOpRayQueryProceedKHR, B32) \
	X("rayQueryGetIntersectionTypeEXT", 2, SpvOpRayQueryGetIntersectionTypeKHR, U32) \
	X("rayQueryGetRayTMinEXT", 1, SpvOpRayQueryGetRayTMinKHR, F32) \
	X("rayQueryGetRayFlagsEXT", 1, SpvOpRayQueryGetRayFlagsKHR, U32) \
	X("rayQueryGetIntersectionTEXT", 2, SpvOpRayQueryGetIntersectionTKHR, F32) \
	X("rayQueryGetIntersectionInstanceCustomIndexEXT", 2, SpvOpRayQueryGetIntersectionInstanceCustomIndexKHR, I32) \
	X("rayQueryGetIntersectionInstanceIdEXT", 2, SpvOpRayQueryGetIntersectionInstanceIdKHR, I32) \
	X("rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", 2, SpvOpRayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetKHR, U32) \
	X("rayQueryGetIntersectionGeometryIndexEXT", 2, SpvOpRayQueryGetIntersectionGeometryIndexKHR, I32) \
	X("rayQueryGetIntersectionPrimitiveIndexEXT", 2, SpvOpRayQueryGetIntersectionPrimitiveIndexKHR, I32) \
	X("rayQueryGetIntersectionBarycentricsEXT", 2, SpvOpRayQueryGetIntersectionBarycentricsKHR, F32v2) \
	X("rayQueryGetIntersectionFrontFaceEXT", 2, SpvOpRayQueryGetIntersectionFrontFaceKHR, B32) \
	X("rayQueryGetIntersectionCandidateAABBOpaqueEXT", 1, SpvOpRayQueryGetIntersectionCandidateAABBOpaqueKHR, B32) \
	X("rayQueryGetIntersectionObjectRayDirectionEXT", 2, SpvOpRayQueryGetIntersectionObjectRayDirectionKHR, F32v3) \
	X("rayQueryGetIntersectionObjectRayOriginEXT", 2, SpvOpRayQueryGetIntersectionObjectRayOriginKHR, F32v3) \
	X("rayQueryGetWorldRayDirectionEXT", 1, SpvOpRayQueryGetWorldRayDirectionKHR, F32v3) \
	X("rayQueryGetWorldRayOriginEXT", 1, SpvOpRayQueryGetWorldRayOriginKHR, F32v3) \
	X("rayQueryGetIntersectionObjectToWorldEXT", 2, SpvOpRayQueryGetIntersectionObjectToWorldKHR, F32v3m4) \
	X("rayQueryGetIntersectionWorldToObjectEXT", 2, SpvOpRayQueryGetIntersectionWorldToObjectKHR, F32v3m4) \
	/* end */

// the remaining core functions: X(name, arguments, float, signed, unsigned, bool opcode, result, capability); 0 is no form
#define VELK_BUILTIN_OTHERS(X) \
	X("outerProduct", 2, SpvOpOuterProduct, 0, 0, 0, Outer, 0) \
	X("transpose", 1, SpvOpTranspose, 0, 0, 0, Transpose, 0) \
	X("floatBitsToInt", 1, SpvOpBitcast, 0, 0, 0, SignedShape, 0) \
	X("floatBitsToUint", 1, SpvOpBitcast, 0, 0, 0, UnsignedShape, 0) \
	X("intBitsToFloat", 1, 0, SpvOpBitcast, 0, 0, FloatShape, 0) \
	X("uintBitsToFloat", 1, 0, 0, SpvOpBitcast, 0, FloatShape, 0) \
	X("mod", 2, SpvOpFMod, 0, 0, 0, Same, 0) \
	X("dot", 2, SpvOpDot, 0, 0, 0, Component, 0) \
	X("any", 1, 0, 0, 0, SpvOpAny, B32, 0) \
	X("all", 1, 0, 0, 0, SpvOpAll, B32, 0) \
	X("isnan", 1, SpvOpIsNan, 0, 0, 0, BoolShape, 0) \
	X("isinf", 1, SpvOpIsInf, 0, 0, 0, BoolShape, 0) \
	X("equal", 2, SpvOpFOrdEqual, SpvOpIEqual, SpvOpIEqual, 0, BoolShape, 0) \
	X("notEqual", 2, SpvOpFUnordNotEqual, SpvOpINotEqual, SpvOpINotEqual, 0, BoolShape, 0) \
	X("lessThan", 2, SpvOpFOrdLessThan, SpvOpSLessThan, SpvOpULessThan, 0, BoolShape, 0) \
	X("greaterThan", 2, SpvOpFOrdGreaterThan, SpvOpSGreaterThan, SpvOpUGreaterThan, 0, BoolShape, 0) \
	X("lessThanEqual", 2, SpvOpFOrdLessThanEqual, SpvOpSLessThanEqual, SpvOpULessThanEqual, 0, BoolShape, 0) \
	X("greaterThanEqual", 2, SpvOpFOrdGreaterThanEqual, SpvOpSGreaterThanEqual, SpvOpUGreaterThanEqual, 0, BoolShape, 0) \
	X("not", 1, 0, 0, 0, SpvOpLogicalNot, Same, 0) \
	X("bitfieldInsert", 4, 0, SpvOpBitFieldInsert, SpvOpBitFieldInsert, 0, Same, 0) \
	X("bitfieldExtract", 3, 0, SpvOpBitFieldSExtract, SpvOpBitFieldUExtract, 0, Same, 0) \
	X("bitfieldReverse", 1, 0, SpvOpBitReverse, SpvOpBitReverse, 0, Same, 0) \
	X("bitCount", 1, 0, SpvOpBitCount, SpvOpBitCount, 0, SignedShape, 0) \
	X("dFdx", 1, SpvOpDPdx, 0, 0, 0, Same, 0) \
	X("dFdy", 1, SpvOpDPdy, 0, 0, 0, Same, 0) \
	X("fwidth", 1, SpvOpFwidth, 0, 0, 0, Same, 0) \
	X("dFdxFine", 1, SpvOpDPdxFine, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("dFdyFine", 1, SpvOpDPdyFine, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("fwidthFine", 1, SpvOpFwidthFine, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("dFdxCoarse", 1, SpvOpDPdxCoarse, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("dFdyCoarse", 1, SpvOpDPdyCoarse, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("fwidthCoarse", 1, SpvOpFwidthCoarse, 0, 0, 0, Same, SpvCapabilityDerivativeControl) \
	X("sparseTexelsResident", 1, 0, SpvOpImageSparseTexelsResident, 0, 0, B32, SpvCapabilitySparseResidency) \
	X("ballot", 1, 0, 0, 0, SpvOpSubgroupBallotKHR, U64, SpvCapabilitySubgroupBallotKHR) \
	X("readInvocation", 2, SpvOpSubgroupReadInvocationKHR, SpvOpSubgroupReadInvocationKHR, SpvOpSubgroupReadInvocationKHR, SpvOpSubgroupReadInvocationKHR, Same, SpvCapabilitySubgroupBallotKHR) \
	X("readFirstInvocation", 1, SpvOpSubgroupFirstInvocationKHR, SpvOpSubgroupFirstInvocationKHR, SpvOpSubgroupFirstInvocationKHR, SpvOpSubgroupFirstInvocationKHR, Same, SpvCapabilitySubgroupBallotKHR) \
	X("anyInvocation", 1, 0, 0, 0, SpvOpSubgroupAnyKHR, B32, SpvCapabilitySubgroupVoteKHR) \
	X("allInvocations", 1, 0, 0, 0, SpvOpSubgroupAllKHR, B32, SpvCapabilitySubgroupVoteKHR) \
	X("allInvocationsEqual", 1, SpvOpSubgroupAllEqualKHR, SpvOpSubgroupAllEqualKHR, SpvOpSubgroupAllEqualKHR, SpvOpSubgroupAllEqualKHR, B32, SpvCapabilitySubgroupVoteKHR) \
	X("accelerationStructureEXT", 1, 0, 0, SpvOpConvertUToAccelerationStructureKHR, 0, Acceleration, SpvCapabilityRayTracingKHR) \
	/* end */

// GLSL.std.450: X(name, arguments, float, signed, unsigned, result); 0 is no form
#define VELK_BUILTIN_STD450(X) \
	X("round", 1, 1, 0, 0, Same) \
	X("roundEven", 1, 2, 0, 0, Same) \
	X("trunc", 1, 3, 0, 0, Same) \
	X("abs", 1, 4, 5, 0, Same) \
	X("sign", 1, 6, 7, 0, Same) \
	X("floor", 1, 8, 0, 0, Same) \
	X("ceil", 1, 9, 0, 0, Same) \
	X("fract", 1, 10, 0, 0, Same) \
	X("radians", 1, 11, 0, 0, Same) \
	X("degrees", 1, 12, 0, 0, Same) \
	X("sin", 1, 13, 0, 0, Same) \
	X("cos", 1, 14, 0, 0, Same) \
	X("tan", 1, 15, 0, 0, Same) \
	X("asin", 1, 16, 0, 0, Same) \
	X("acos", 1, 17, 0, 0, Same) \
	X("atan", 1, 18, 0, 0, Same) \
	X("sinh", 1, 19, 0, 0, Same) \
	X("cosh", 1, 20, 0, 0, Same) \
	X("tanh", 1, 21, 0, 0, Same) \
	X("asinh", 1, 22, 0, 0, Same) \
	X("acosh", 1, 23, 0, 0, Same) \
	X("atanh", 1, 24, 0, 0, Same) \
	X("atan", 2, 25, 0, 0, Same) \
	X("pow", 2, 26, 0, 0, Same) \
	X("exp", 1, 27, 0, 0, Same) \
	X("log", 1, 28, 0, 0, Same) \
	X("exp2", 1, 29, 0, 0, Same) \
	X("log2", 1, 30, 0, 0, Same) \
	X("sqrt", 1, 31, 0, 0, Same) \
	X("inversesqrt", 1, 32, 0, 0, Same) \
	X("determinant", 1, 33, 0, 0, Component) \
	X("inverse", 1, 34, 0, 0, Same) \
	X("modf", 2, 35, 0, 0, Same) \
	X("min", 2, 37, 39, 38, Same) \
	X("max", 2, 40, 42, 41, Same) \
	X("clamp", 3, 43, 45, 44, Same) \
	X("mix", 3, 46, 0, 0, Same) \
	X("step", 2, 48, 0, 0, Same) \
	X("smoothstep", 3, 49, 0, 0, Same) \
	X("fma", 3, 50, 0, 0, Same) \
	X("frexp", 2, 51, 0, 0, Same) \
	X("ldexp", 2, 53, 0, 0, Same) \
	X("packSnorm4x8", 1, 54, 0, 0, U32) \
	X("packUnorm4x8", 1, 55, 0, 0, U32) \
	X("packSnorm2x16", 1, 56, 0, 0, U32) \
	X("packUnorm2x16", 1, 57, 0, 0, U32) \
	X("packHalf2x16", 1, 58, 0, 0, U32) \
	X("packDouble2x32", 1, 0, 0, 59, F64) \
	X("unpackSnorm2x16", 1, 0, 0, 60, F32v2) \
	X("unpackUnorm2x16", 1, 0, 0, 61, F32v2) \
	X("unpackHalf2x16", 1, 0, 0, 62, F32v2) \
	X("unpackSnorm4x8", 1, 0, 0, 63, F32v4) \
	X("unpackUnorm4x8", 1, 0, 0, 64, F32v4) \
	X("unpackDouble2x32", 1, 65, 0, 0, U32v2) \
	X("length", 1, 66, 0, 0, Component) \
	X("distance", 2, 67, 0, 0, Component) \
	X("cross", 2, 68, 0, 0, Same) \
	X("normalize", 1, 69, 0, 0, Same) \
	X("faceforward", 3, 70, 0, 0, Same) \
	X("reflect", 2, 71, 0, 0, Same) \
	X("refract", 3, 72, 0, 0, Same) \
	X("findLSB", 1, 0, 73, 73, SignedShape) \
	X("findMSB", 1, 0, 74, 75, SignedShape) \
	X("interpolateAtCentroid", 1, 76, 0, 0, Same) \
	X("interpolateAtSample", 2, 77, 0, 0, Same) \
	X("interpolateAtOffset", 2, 78, 0, 0, Same) \
	/* end */

namespace Velk {

// Names the result type of a built-in, and get_builtin_type turns each value into a type id for a
// call. Same returns the first argument's type, and None returns 0, which makes emit_builtin
// append no type or result id and return ~0u. Component keeps the first argument's kind and width
// as a scalar. The Shape values keep its scalar or vector shape and change the kind. The fixed
// names give one type each. Named looks the call's name up in type_names. The 23 values fit in
// uint8_t.
enum class BuiltinResult : uint8_t {
	// Expands each name of VELK_BUILTIN_RESULTS into an enumerator and a comma, and the trailing
	// comma after the last one is allowed in an enum. The result columns of the tables in this
	// header use these bare names, such as B32 or Same.
	#define VELK_RESULT(NAME) NAME,
	// A name added to the list needs a case in get_builtin_type as well; without one, that
	// function falls through to its final return of 0, and the call gets no result.
	VELK_BUILTIN_RESULTS(VELK_RESULT)
	#undef VELK_RESULT
};

// One built-in call: its compiled arguments and the type of the first one.
struct BuiltinCall {
	// Holds references to the compiler, name and function rather than copies, so each must outlive
	// the call record. In parse_internal_function the record lives on the stack for one call. type
	// and flags keep their defaults of ~0u and 0 until compile_internal_call reads them from the
	// first argument, and a call with no arguments keeps them.
	BuiltinCall(Compiler &compiler, const String &name, Compiler::Function &function, Compiler::Scope *scope) : compiler(compiler), name(name), function(function), scope(scope) { }
	// The number of compiled arguments, which the built-ins check against the argument counts of
	// the tables. parse_extended, for example, requires 4 for umulExtended and imulExtended and 3
	// for uaddCarry and usubBorrow, and reports an unknown internal function otherwise.
	uint32_t count() const { return arguments.size(); }

	// The compiler that owns the ids, types and variables. Built-ins reach it through here to take
	// fresh ids from num_ids, add types and targets, and emit opcodes.
	Compiler &compiler;
	// Compared by value with the names in the tables and with the extended names, and printed in
	// errors. For BuiltinResult::Named it is also the key into type_names.
	const String &name;
	// The function whose body receives every emitted instruction of the call, including the casts
	// and expansions made by match_builtin_argument and promote_builtin_arguments.
	Compiler::Function &function;
	// Passed on to parse_expression and parse_variable, so that the names in the arguments resolve
	// as they would at the call's place in the source.
	Compiler::Scope *scope;
	// One id for each argument, in source order: a value id for value arguments, a pointer for
	// reference arguments, and a global variable's id for location arguments found by
	// find_location. promote_builtin_arguments replaces entries in place with the ids of their
	// casts. parse_extended stores the carry, the borrow or the high and low halves through
	// entries 2 and 3.
	Array<uint32_t> arguments;
	// The first argument's type, which BuiltinResult::Same returns unchanged and parse_extended
	// requires of every other argument. promote_builtin_arguments reads it again after a
	// conversion, so that a result follows the widened first argument.
	uint32_t type = ~0u;
	// The first argument's flags. get_builtin_opcode checks them for float, then signed, then
	// unsigned, then bool, and returns the first form found, or 0 when none of these kind flags is
	// set. The vector field sits at bit 9 and the columns field at bit 11. For outerProduct with a
	// second argument of 3 components, Outer sets the columns field to 2 << 11. Transpose swaps
	// the two fields: a rows field of 3 and a columns field of 1 become a rows field of 1 and a
	// columns field of 3. It returns 0 when either field is zero.
	Compiler::Flags flags = 0;
};

}
