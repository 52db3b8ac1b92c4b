// Built-in gl_ variables, declared on their first use by the stage, its modes and the capabilities in use.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

// Linear scan comparing the String against each C string; an empty list gives false.
bool Compiler::is_one_of(const String &name, std::initializer_list<const char*> names) {
	for(const char *n : names) {
		if(name == n) return true;
	}
	return false;
}

// Same linear scan as is_one_of, for numeric execution model codes.
bool Compiler::is_model(uint32_t model, std::initializer_list<uint32_t> models) {
	for(uint32_t m : models) {
		if(model == m) return true;
	}
	return false;
}

// A declaration in internal type codes, unless an earlier group made it.
void Compiler::declare_builtin(const String &name, const String &text) {
	// The scope check makes every later request for a name already declared a no-op, so
	// overlapping groups such as gl_LaunchIDEXT in the ray tracing and callable branches declare
	// it once, and the first matching group's text wins.
	if(scope.names.find(name)) return;
	uint32_t offset = 0;
	// The declaration text is parsed from its start, so offset begins at 0 and is discarded
	// afterwards.
	parse_global(text.get(), offset, true);
}

uint32_t Compiler::get_execution_mode(uint32_t key) const {
	auto it = execution_modes.find(key);
	// ~0u marks an execution mode that was never set; callers compare against it before using the
	// mode's value.
	return it ? it->value : ~0u;
}

// The ray tracing built-ins: launch ids, ray flags, ray and hit values, ray query constants.
void Compiler::add_ray_tracing_builtin(const String &name) {
	const char *n = name.get();
	uint32_t model = execution_model;
	// Launch ids and ray flag constants are available in ray tracing stages and also in any stage
	// that declares the ray tracing capability.
	if(is_ray_tracing() || capabilities.find(SpvCapabilityRayTracingKHR)) {
		static const char *const flags[] = {
			"gl_RayFlagsNoneEXT", "gl_RayFlagsOpaqueEXT", "gl_RayFlagsNoOpaqueEXT", "gl_RayFlagsTerminateOnFirstHitEXT",
			"gl_RayFlagsSkipClosestHitShaderEXT", "gl_RayFlagsCullBackFacingTrianglesEXT", "gl_RayFlagsCullFrontFacingTrianglesEXT",
			"gl_RayFlagsCullOpaqueEXT", "gl_RayFlagsCullNoOpaqueEXT",
		};
		if(is_one_of(name, { "gl_LaunchIDEXT", "gl_LaunchSizeEXT" })) declare_builtin(name, String::format("in u32v3 %s;", n));
		for(uint32_t i = 0; i < sizeof(flags) / sizeof(flags[0]); i++) {
			// The flag value comes from the array position: index 0 gives 0, index i gives 1 << (i
			// - 1), so gl_RayFlagsOpaqueEXT is 1, gl_RayFlagsTerminateOnFirstHitEXT is 4 and
			// gl_RayFlagsCullNoOpaqueEXT is 128; reordering the array changes the values.
			if(name == flags[i]) declare_builtin(name, String::format("const u32 %s = %uu;", n, (i == 0) ? 0u : 1u << (i - 1)));
		}
	}
	// Ray origin, direction, extent and incoming flags exist only in intersection, closest hit and
	// miss stages.
	if(is_model(model, { SpvExecutionModelIntersectionKHR, SpvExecutionModelClosestHitKHR, SpvExecutionModelMissKHR })) {
		if(is_one_of(name, { "gl_WorldRayOriginEXT", "gl_WorldRayDirectionEXT", "gl_ObjectRayOriginEXT", "gl_ObjectRayDirectionEXT" })) declare_builtin(name, String::format("in f32v3 %s;", n));
		else if(is_one_of(name, { "gl_RayTminEXT", "gl_RayTmaxEXT" })) declare_builtin(name, String::format("in f32 %s;", n));
		else if(name == "gl_IncomingRayFlagsEXT") declare_builtin(name, "in u32 gl_IncomingRayFlagsEXT;");
	}
	// Primitive, instance and transform values are limited to these three models; any hit is not
	// in this list.
	if(is_model(model, { SpvExecutionModelRayGenerationKHR, SpvExecutionModelIntersectionKHR, SpvExecutionModelClosestHitKHR })) {
		if(is_one_of(name, { "gl_PrimitiveID", "gl_InstanceID", "gl_InstanceCustomIndexEXT" })) declare_builtin(name, String::format("in i32 %s;", n));
		else if(is_one_of(name, { "gl_ObjectToWorldEXT", "gl_WorldToObjectEXT" })) declare_builtin(name, String::format("in f32v3m4 %s;", n));
	}
	if(capabilities.find(SpvCapabilityRayQueryKHR)) {
		struct Value {
			const char *name;
			uint32_t value;
		};
		// Committed and candidate constants reuse the values 0 and 1 under different names, so
		// each name is matched exactly rather than by value.
		static const Value values[] = {
			{ "gl_RayQueryCommittedIntersectionNoneEXT", 0 }, { "gl_RayQueryCommittedIntersectionTriangleEXT", 1 },
			{ "gl_RayQueryCommittedIntersectionGeneratedEXT", 2 }, { "gl_RayQueryCandidateIntersectionTriangleEXT", 0 },
			{ "gl_RayQueryCandidateIntersectionAABBEXT", 1 },
		};
		for(const Value &value : values) {
			if(name == value.name) declare_builtin(name, String::format("const u32 %s = %uu;", n, value.value));
		}
	}
}

// The built-ins of one stage.
void Compiler::add_stage_builtin(const String &name) {
	const char *n = name.get();
	uint32_t model = execution_model;
	switch(model) {
		case SpvExecutionModelVertex:
			// Vulkan numbers vertices and instances from their bases only
			if(is_one_of(name, { "gl_VertexID", "gl_InstanceID" })) Parser::error("built-in %s is not valid for Vulkan\n", n);
			// The first two names are also declared as i32 inputs right after the error is
			// reported.
			if(is_one_of(name, { "gl_VertexID", "gl_InstanceID", "gl_VertexIndex", "gl_InstanceIndex", "gl_BaseVertex", "gl_BaseInstance", "gl_DrawIndex" })) declare_builtin(name, String::format("in i32 %s;", n));
			break;
		case SpvExecutionModelTessellationControl:
		case SpvExecutionModelTessellationEvaluation: {
			bool control = (model == SpvExecutionModelTessellationControl);
			// gl_out is declared only once the OutputVertices mode is set, and its length is that
			// mode's value, for example 3 gives gl_out[3]; without the mode no branch matches and
			// the name stays undeclared.
			if(control && name == "gl_out" && get_execution_mode(SpvExecutionModeOutputVertices) != ~0u) {
				declare_builtin(name, String::format("out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; } gl_out[%u];", get_execution_mode(SpvExecutionModeOutputVertices)));
			} else if(is_one_of(name, { "gl_TessLevelOuter", "gl_TessLevelInner" })) {
				// Outer levels have 4 entries and inner levels 2; the control stage writes them as
				// patch outputs and the evaluation stage reads them as patch inputs.
				declare_builtin(name, String::format("patch %s f32 %s[%u];", control ? "out" : "in", n, (name == "gl_TessLevelOuter") ? 4u : 2u));
			} else if(control && name == "gl_InvocationID") {
				declare_builtin(name, "in i32 gl_InvocationID;");
			} else if(name == "gl_in") {
				// The array length is written as the name gl_MaxPatchVertices, the constant that
				// the next branch declares as 32.
				declare_builtin(name, "in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[gl_MaxPatchVertices];");
			} else if(name == "gl_MaxPatchVertices") {
				declare_builtin(name, "const i32 gl_MaxPatchVertices = 32;");
			} else if(is_one_of(name, { "gl_PrimitiveID", "gl_PatchVerticesIn" })) {
				declare_builtin(name, String::format("in i32 %s;", n));
			} else if(!control && name == "gl_TessCoord") {
				declare_builtin(name, "in f32v3 gl_TessCoord;");
			}
			break;
		}
		case SpvExecutionModelGeometry:
			if(name == "gl_PrimitiveID") {
				declare_builtin(name, "out i32 gl_PrimitiveID;");
			} else if(is_one_of(name, { "gl_PrimitiveIDIn", "gl_InvocationID" })) {
				declare_builtin(name, String::format("in i32 %s;", n));
			} else if(name == "gl_in") {
				// Each row pairs an input primitive mode with its vertex count per primitive, for
				// example lines adjacency gives 4.
				static const uint32_t inputs[][2] = {
					{ SpvExecutionModeInputPoints, 1 }, { SpvExecutionModeInputLines, 2 }, { SpvExecutionModeTriangles, 3 },
					{ SpvExecutionModeInputLinesAdjacency, 4 }, { SpvExecutionModeInputTrianglesAdjacency, 6 },
				};
				for(const auto &input : inputs) {
					// The first mode found in table order sizes gl_in; if none of these modes is
					// set, gl_in is not declared.
					if(!execution_modes.find(input[0])) continue;
					declare_builtin(name, String::format("in gl_PerVertexIn { f32v4 gl_Position; f32 gl_PointSize; } gl_in[%u];", input[1]));
					break;
				}
			}
			break;
		case SpvExecutionModelFragment:
			if(is_one_of(name, { "gl_Layer", "gl_ViewportIndex", "gl_PrimitiveID", "gl_SampleID" })) declare_builtin(name, String::format("in i32 %s;", n));
			else if(name == "gl_FragCoord") declare_builtin(name, "in f32v4 gl_FragCoord;");
			else if(is_one_of(name, { "gl_PointCoord", "gl_SamplePosition" })) declare_builtin(name, String::format("in f32v2 %s;", n));
			else if(name == "gl_FrontFacing") declare_builtin(name, "in b32 gl_FrontFacing;");
			else if(name == "gl_SampleMaskIn") declare_builtin(name, "in i32 gl_SampleMaskIn[1];");
			else if(name == "gl_SampleMask") declare_builtin(name, "out i32 gl_SampleMask[1];");
			else if(name == "gl_FragDepth") declare_builtin(name, "out f32 gl_FragDepth;");
			else if(name == "gl_FragStencilRefEXT") declare_builtin(name, "out i32 gl_FragStencilRefEXT;");
			else if(name == "gl_BaryCoordPullModelAMD") declare_builtin(name, "in f32v3 gl_BaryCoordPullModelAMD;");
			else if(name.begins("gl_BaryCoord") && name.contains("AMD")) declare_builtin(name, String::format("in f32v2 %s;", n));
			break;
		case SpvExecutionModelTaskNV:
			if(name == "gl_TaskCountNV") declare_builtin(name, "out u32 gl_TaskCountNV;");
			break;
		case SpvExecutionModelMeshNV: {
			// Both counts are ~0u when their mode is absent, and the arrays that depend on them
			// are then left undeclared.
			uint32_t primitives = get_execution_mode(SpvExecutionModeOutputPrimitivesNV);
			uint32_t vertices = get_execution_mode(SpvExecutionModeOutputVertices);
			if(name == "gl_PrimitiveCountNV") {
				declare_builtin(name, "out u32 gl_PrimitiveCountNV;");
			} else if(name == "gl_PrimitiveIndicesNV" && primitives != ~0u) {
				uint32_t count = primitives;
				// Index count is primitives times vertices per primitive: 10 line primitives give
				// 20 indices, 10 triangle primitives give 30, and a count with neither mode stays
				// at the primitive count.
				if(execution_modes.find(SpvExecutionModeOutputLinesNV)) count *= 2;
				if(execution_modes.find(SpvExecutionModeOutputTrianglesNV)) count *= 3;
				declare_builtin(name, String::format("out u32 gl_PrimitiveIndicesNV[%u];", count));
			} else if(name == "gl_MeshVerticesNV" && vertices != ~0u) {
				declare_builtin(name, String::format("out gl_MeshPerVertexNV { f32v4 gl_Position; f32 gl_PointSize; } gl_MeshVerticesNV[%u];", vertices));
			} else if(name == "gl_MeshPrimitivesNV" && primitives != ~0u) {
				// The per-primitive block has one entry per output primitive, unlike
				// gl_MeshVerticesNV, which is sized by the vertex count.
				declare_builtin(name, String::format("perprimitiveNV out gl_MeshPerPrimitiveNV { i32 gl_PrimitiveID; i32 gl_Layer; i32 gl_ViewportIndex; } gl_MeshPrimitivesNV[%u];", primitives));
			}
			break;
		}
		case SpvExecutionModelAnyHitKHR:
		case SpvExecutionModelClosestHitKHR:
			if(name == "gl_HitTEXT") declare_builtin(name, "in f32 gl_HitTEXT;");
			else if(name == "gl_HitKindEXT") declare_builtin(name, "in u32 gl_HitKindEXT;");
			break;
		case SpvExecutionModelCallableKHR:
			if(is_one_of(name, { "gl_LaunchIDEXT", "gl_LaunchSizeEXT" })) declare_builtin(name, String::format("in u32v3 %s;", n));
			break;
	}
}

// Tries the groups in a fixed order (any stage, vertex processing, compute, ray tracing, then the
// stage switch), each declaring only names that fit the current model, modes and capabilities, and
// returns the scope value for the name or ~0u when no group declared it.
uint32_t Compiler::add_builtin(const String &name) {
	const char *n = name.get();
	uint32_t model = execution_model;

	// any stage
	if(name == "gl_DeviceIndex" || is_one_of(name, { "gl_SubgroupID", "gl_SubgroupSize", "gl_NumSubgroups", "gl_SubgroupInvocationID" })) {
		declare_builtin(name, String::format("in u32 %s;", n));
	}
	if(is_one_of(name, { "gl_SubgroupEqMask", "gl_SubgroupGeMask", "gl_SubgroupGtMask", "gl_SubgroupLeMask", "gl_SubgroupLtMask" })) {
		declare_builtin(name, String::format("in u32v4 %s;", n));
	}

	// vertex processing stages
	if(is_model(model, { SpvExecutionModelVertex, SpvExecutionModelTessellationEvaluation, SpvExecutionModelGeometry })) {
		// Either name declares the whole unnamed gl_PerVertex output block with both members.
		if(is_one_of(name, { "gl_Position", "gl_PointSize" })) declare_builtin(name, "out gl_PerVertex { f32v4 gl_Position; f32 gl_PointSize; };");
		else if(is_one_of(name, { "gl_ViewportIndex", "gl_Layer" })) declare_builtin(name, String::format("out i32 %s;", n));
	}

	// compute, task and mesh stages
	if(is_compute()) {
		// When any local size dimension has an id set, gl_WorkGroupSize becomes a u32v3 variable
		// handed to add_workgroup_size instead of a literal constant.
		if(name == "gl_WorkGroupSize" && (local_size_ids[0] != ~0u || local_size_ids[1] != ~0u || local_size_ids[2] != ~0u)) {
			add_workgroup_size(add_variable(name, String("u32v3"), ~0u, ~0u, &scope));
		} else if(name == "gl_WorkGroupSize") {
			// Otherwise the size is folded into a constant, for example a local size of 8, 8, 1
			// gives uvec3(8, 8, 1).
			declare_builtin(name, String::format("const u32v3 gl_WorkGroupSize = uvec3(%u, %u, %u);", local_size[0], local_size[1], local_size[2]));
		}
		else if(is_one_of(name, { "gl_NumWorkGroups", "gl_WorkGroupID", "gl_LocalInvocationID", "gl_GlobalInvocationID" })) declare_builtin(name, String::format("in u32v3 %s;", n));
		else if(name == "gl_LocalInvocationIndex") declare_builtin(name, "in u32 gl_LocalInvocationIndex;");
	}

	// These two run for every name, after the groups above, so a name those groups already
	// declared is skipped by the scope check.
	add_ray_tracing_builtin(name);
	add_stage_builtin(name);

	// The lookup also finds names that were declared before this call, so a repeated request
	// returns the same value.
	auto it = scope.names.find(name);
	return it ? it->value : ~0u;
}

}
