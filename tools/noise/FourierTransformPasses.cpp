/*
 * Plans transforms as lists of passes and holds the per-mode macro and format tables. The entries
 * of each mode table follow the order of Mode, and the kind table follows the kind numbers that
 * get_passes picks. The vertical dimension is planned first, then the horizontal one. Passes
 * alternate between the two work textures, and the last one writes the destination.
 */
#include "tools/noise/FourierTransform.h"

#include <cmath>

namespace Velk {

const char *const FourierTransform::transform_mode_macros[NumModes] = {
	"MODE_RF16I=1; MODE_R=1; TYPE=float; RTYPE=inout float; SURFACE_FORMAT=rg16f; REAL_FORMAT=r16f",
	"MODE_RF32I=1; MODE_R=1; TYPE=float; RTYPE=inout float; SURFACE_FORMAT=rg32f; REAL_FORMAT=r32f",
	"MODE_RGF16I=1; MODE_RG=1; TYPE=vec2; RTYPE=inout vec2; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rg16f",
	"MODE_RGF32I=1; MODE_RG=1; TYPE=vec2; RTYPE=inout vec2; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rg32f",
	"MODE_RGBF16C=1; MODE_RGB=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba16f",
	"MODE_RGBF21C=1; MODE_RGB=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba16f",
	"MODE_RGBF16P=1; MODE_RGB=1; MODE_PLANAR=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rgba16f",
	"MODE_RGBF32P=1; MODE_RGB=1; MODE_PLANAR=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba32f",
};

// These are the work texture formats that create_textures uses, matching each mode's
// SURFACE_FORMAT.
const Format FourierTransform::transform_mode_surface_formats[NumModes] = {
	FormatRGf16, FormatRGf32, FormatRGBAf16, FormatRGBAf32, FormatRGBAf32, FormatRGBAf32, FormatRGBAf16, FormatRGBAf32,
};

// dispatch() requires a BackwardCtoR destination to have exactly this format.
const Format FourierTransform::transform_mode_real_formats[NumModes] = {
	FormatRf16, FormatRf32, FormatRGf16, FormatRGf32, FormatRGBAf16, FormatRGBAf16, FormatRGBAf16, FormatRGBAf32,
};

// Kinds 0 and 1 are intermediate passes, 2 and 3 final passes, 4 the final horizontal pass of
// BackwardCtoR, and 5 the first vertical pass of ForwardRtoC.
const char *const FourierTransform::transform_pass_macros[NumKinds] = {
	"TRANSFORM_X_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1",
	"TRANSFORM_Y_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1",
	"TRANSFORM_X_SHADER=1; TRANSFORM_OUT_SHADER=1",
	"TRANSFORM_Y_SHADER=1; TRANSFORM_OUT_SHADER=1",
	"TRANSFORM_X_SHADER=1; TRANSFORM_OUT_SHADER=1; TRANSFORM_REAL_OUT_SHADER=1",
	"TRANSFORM_Y_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1; TRANSFORM_REAL_IN_SHADER=1",
};

bool FourierTransform::get_passes(Array<Pass> &passes, Operation operation, uint32_t width, uint32_t height) {
	passes.clear();
	if(width < 2 || height < 2) return false;
	float direction = (operation == Forward || operation == ForwardRtoC) ? 1.0f : -1.0f;
	// The last pass of each dimension scales by sqrt(1/n). A forward transform followed by a
	// backward one therefore multiplies by 1/n per dimension, which cancels the unnormalised sums.
	float scale_x = std::sqrt(1.0f / (float)width);
	float scale_y = std::sqrt(1.0f / (float)height);
	// The first pass reads the source, unless the BackwardCtoR pre-step below moves the input to
	// Temp1.
	Target output = TargetSource;

	auto temp_after = [](Target target) { return (target == TargetTemp1) ? TargetTemp0 : TargetTemp1; };
	auto append = [&passes](const Pass &pass) { return passes.append(pass); };
	// the real steps run one invocation per row and half-spectrum column
	auto real_step = [&](Pass::Type type, Target input, Target output, Target barrier) {
		Pass pass = {};
		pass.type = type;
		pass.input = input;
		pass.output = output;
		pass.barrier = barrier;
		pass.parameters.width = width;
		pass.parameters.height = height;
		// One invocation per row and half-spectrum column: 129 per row for a 256-wide real field
		// (width 128).
		pass.threads_x = height;
		pass.threads_y = width / 2 + 1;
		return append(pass);
	};

	if(operation == BackwardCtoR) {
		if(!real_step(Pass::TypeCtoR, TargetSource, TargetTemp1, TargetTemp1)) return false;
		output = TargetTemp1;
	}

	// one dimension: the largest radix that divides what is left, until nothing is
	auto dimension = [&](bool vertical) {
		uint32_t size = vertical ? height : width;
		bool first = true;
		for(uint32_t s = size; s > 1;) {
			if(s & 1) return false;
			uint32_t exponent = 6;
			while(s % (1u << exponent) != 0) exponent--;
			uint32_t radix = 1u << exponent;
			uint32_t kind = 0;
			if(vertical) kind = (first && operation == ForwardRtoC) ? 5 : (s == radix) ? 3 : 1;
			else kind = (s == radix) ? ((operation == BackwardCtoR) ? 4 : 2) : 0;

			Pass pass = {};
			pass.type = Pass::TypeRadix;
			pass.radix = radix;
			pass.kind = kind;
			pass.kernel = (exponent - 1) * NumKinds + kind;
			pass.input = output;
			pass.output = temp_after(output);
			pass.barrier = pass.output;
			// The final horizontal pass writes the destination directly, except for ForwardRtoC,
			// where the RtoC step still has to run.
			if(!vertical && s == radix && operation != ForwardRtoC) pass.output = TargetDest;
			Parameters &p = pass.parameters;
			p.width = width;
			p.height = height;
			p.istride = s / radix;
			p.imask = p.istride - 1;
			p.ostride = size / radix;
			p.omask = p.ostride - 1;
			p.direction = direction;
			// Twiddle angle of -2π per remaining length, with the sign flipped for backward
			// transforms.
			p.phase = (-6.2831855f * direction) / (float)s;
			p.scale = (s == radix) ? (vertical ? scale_y : scale_x) : 1.0f;
			uint32_t points = (radix < 8) ? radix : 8;
			// Each invocation handles at most 8 points. A 256-point line takes 32 invocations at
			// radix 64 and 64 invocations at radix 4.
			pass.threads_x = size / points;
			pass.threads_y = vertical ? width : height;
			if(!append(pass)) return false;
			output = pass.barrier;
			first = false;
			s /= radix;
		}
		return true;
	};
	if(!dimension(true) || !dimension(false)) return false;

	// For ForwardRtoC, the post-step reads the last work texture and writes the half spectrum to
	// the destination.
	return operation != ForwardRtoC || real_step(Pass::TypeRtoC, output, TargetDest, TargetNone);
}

} // namespace Velk
