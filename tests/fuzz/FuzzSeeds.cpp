// Writes seed inputs with the engine's own writers: images in every format that saves, SPIR-V modules from the
// compiler, preprocessed kernels, cache files and zlib and base64 data. Usage: fuzz_seeds <output dir> <source root>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "compiler/Compiler.h"
#include "core/Blob.h"
#include "core/Cache.h"
#include "core/File.h"
#include "image/Image.h"
#include "shader/ShaderState.h"

using namespace Velk;

// The output directory from argv[1]. Each target gets a subdirectory root/target.
static String root;
// Counts only the files actually written, for the final report.
static uint32_t written = 0;
// Each key is the target name followed by the SHA-1 of the content. Equal content is kept once per
// target but may appear under several targets.
static std::set<std::string> hashes;

// Writes one seed file unless the same content was already written for this target. mkdir's result
// is ignored, so an existing directory is fine. If the file can't be opened, the seed is dropped
// without being counted. A zero size gives an empty file.
static void write_seed(const char *target, const char *name, const void *data, size_t size) {
	// writers that ignore a flag give the same file twice
	if(!hashes.insert(std::string(target) + Blob::getSHA1(data, size).get()).second) return;
	String dir = String::format("%s/%s", root.get(), target);
	mkdir(dir.get(), 0755);
	String path = String::format("%s/%s", dir.get(), name);
	FILE *file = fopen(path.get(), "wb");
	if(file == nullptr) return;
	if(size > 0) fwrite(data, 1, size, file);
	fclose(file);
	written++;
}

// Passes the blob's whole data, whatever the blob's current position.
static void write_seed(const char *target, const char *name, Blob &blob) {
	write_seed(target, name, blob.getData(), blob.getSize());
}

/*
 * images
 */
struct ImageCase {
	const char *name;
	Image::Type type;
	Format format;
	// width, height and depth form the Size handed to Image::create, together with layers and the
	// mipmap flag.
	uint32_t width, height, depth, layers;
	bool mipmaps;
};

// The sizes are kept small. The block-compressed cases use multiples of their block sizes, for
// example 8x6 for ASTC 8x6. A case that Image::create rejects is skipped.
static const ImageCase image_cases[] = {
	{ "r8", Image::Type2D, FormatRu8n, 5, 3, 1, 1, false },
	{ "rg8", Image::Type2D, FormatRGu8n, 4, 4, 1, 1, false },
	{ "rgb8", Image::Type2D, FormatRGBu8n, 7, 5, 1, 1, false },
	{ "rgba8", Image::Type2D, FormatRGBAu8n, 6, 4, 1, 1, false },
	{ "r16", Image::Type2D, FormatRu16n, 4, 3, 1, 1, false },
	{ "rgb16", Image::Type2D, FormatRGBu16n, 3, 3, 1, 1, false },
	{ "rgba16", Image::Type2D, FormatRGBAu16n, 3, 2, 1, 1, false },
	{ "rgbaf16", Image::Type2D, FormatRGBAf16, 4, 3, 1, 1, false },
	{ "rf32", Image::Type2D, FormatRf32, 3, 3, 1, 1, false },
	{ "rgbf32", Image::Type2D, FormatRGBf32, 4, 2, 1, 1, false },
	{ "rgbaf32", Image::Type2D, FormatRGBAf32, 2, 2, 1, 1, false },
	{ "rgba8-mips", Image::Type2D, FormatRGBAu8n, 8, 4, 1, 1, true },
	{ "rgba8-layers", Image::Type2D, FormatRGBAu8n, 4, 4, 1, 3, false },
	{ "rgba8-3d", Image::Type3D, FormatRGBAu8n, 4, 4, 3, 1, false },
	{ "rgba8-cube", Image::TypeCube, FormatRGBAu8n, 4, 4, 1, 1, true },
	{ "bc1", Image::Type2D, FormatBC1RGBAu8n, 8, 8, 1, 1, true },
	{ "bc3", Image::Type2D, FormatBC3RGBAu8n, 8, 4, 1, 1, false },
	{ "bc5", Image::Type2D, FormatBC5RGu8n, 4, 4, 1, 1, false },
	{ "bc7", Image::Type2D, FormatBC7RGBAu8n, 4, 8, 1, 1, false },
	{ "etc2", Image::Type2D, FormatETC2RGBAu8n, 8, 4, 1, 1, false },
	{ "astc44", Image::Type2D, FormatASTC44RGBAu, 8, 8, 1, 1, false },
	{ "astc86", Image::Type2D, FormatASTC86RGBAu, 8, 6, 1, 1, false },
	{ "r5g6b5", Image::Type2D, FormatRu5Gu6Bu5n, 4, 4, 1, 1, false },
	{ "rgb10a2", Image::Type2D, FormatRGBu10Au2n, 4, 2, 1, 1, false },
	{ "rgbaf11", Image::Type2D, FormatRGf11Bf10, 4, 2, 1, 1, false },
};

// Each extension is also the blob's name suffix "seed.<ext>", which is how save is given the
// target format. A format that can't save a case is skipped at save.
static const char *const image_formats[] = { "astc", "bmp", "dds", "exr", "hdr", "ico", "image", "jpeg", "ktx", "png", "ppm", "psd", "sgi", "tga", "tiff" };

static void write_images() {
	for(const ImageCase &c : image_cases) {
		Image image;
		if(!image.create(c.type, c.format, Size(c.width, c.height, c.depth), c.layers, c.mipmaps)) continue;
		// a smooth ramp: floats stay small and finite, integers cover their range
		uint8_t *data = image.getData();
		size_t size = image.getDataSize();
		// The byte pattern from the next line survives only for RGBAf16. The three f32 formats are
		// overwritten right after it.
		bool floats = (c.format == FormatRGBAf16 || c.format == FormatRf32 || c.format == FormatRGBf32 || c.format == FormatRGBAf32);
		// Integer bytes follow i*37+11 mod 256, for example i=0 gives 11, i=1 gives 48 and i=7
		// gives 14.
		for(size_t i = 0; i < size; i++) data[i] = floats ? ((i % 2 == 1) ? 0x3c : (uint8_t)(i * 7)) : (uint8_t)(i * 37 + 11);
		if(c.format == FormatRGBf32 || c.format == FormatRf32 || c.format == FormatRGBAf32) {
			float *values = (float*)data;
			// Treats the data as size/4 floats, each (i % 17)/16, so the values run 0, 1/16, ... 1
			// and wrap: i=16 gives 1.0 and i=17 gives 0.
			for(size_t i = 0; i < size / 4; i++) values[i] = (float)(i % 17) / 16.0f;
		}
		for(const char *format : image_formats) {
			// Each case is saved without and with FlagFast. The flag value goes into the file
			// name, and write_seed drops the second file if its bytes are equal to the first.
			for(Image::Flags flags : { (Image::Flags)Image::FlagNone, (Image::Flags)Image::FlagFast }) {
				Blob blob(String::format("seed.%s", format).get());
				if(!image.save(blob, flags, 90)) continue;
				// Uses one directory per extension, fuzz_image_<ext>, matching the per-format
				// suffix the image fuzzer reads.
				String target = String::format("fuzz_image_%s", format);
				write_seed(target.get(), String::format("%s-%u.%s", c.name, flags, format).get(), blob);
			}
		}
	}
}

/*
 * shaders
 */
static const char *const shaders[] = {
	"C#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
	"layout(std430, binding = 0) buffer Data { uint values[]; };\n"
	"shared uint cache[64];\n"
	"void main() {\n\tuint i = gl_GlobalInvocationID.x;\n\tcache[gl_LocalInvocationIndex] = values[i];\n\tbarrier();\n"
	"\tfor(int k = 0; k < 4; k++) { if((i & 1u) == 0u) values[i] += cache[k]; else continue; }\n"
	"\tvalues[i] = (i > 3u) ? values[i] * 2u : min(values[i], 7u);\n}\n",

	"F#version 450\nlayout(location = 0) in vec2 texcoord;\nlayout(location = 0) out vec4 color;\n"
	"layout(binding = 0) uniform sampler2D tex;\n"
	"layout(std140, binding = 1) uniform Parameters { mat4 transform; vec4 scale; int mode; };\n"
	"struct Light { vec3 direction; float power; };\n"
	"vec3 shade(Light light, vec3 normal) { return vec3(max(dot(normal, light.direction), 0.0) * light.power); }\n"
	"void main() {\n\tvec4 value = texture(tex, texcoord * scale.xy);\n\tLight light = Light(normalize(vec3(1.0, 2.0, 3.0)), 0.5);\n"
	"\tswitch(mode) { case 0: value.rgb *= shade(light, vec3(0.0, 0.0, 1.0)); break; default: value = transform * value; }\n"
	"\tif(value.a < 0.5) discard;\n\tcolor = value;\n}\n",

	"V#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 1) in vec3 normal;\n"
	"layout(location = 0) out vec3 out_normal;\n"
	"layout(std140, binding = 0) uniform Camera { mat4 projection; mat4 modelview; };\n"
	"const float weights[3] = float[3](0.25, 0.5, 0.25);\n"
	"void main() {\n\tvec4 p = modelview * vec4(position, 1.0);\n\tout_normal = mat3(modelview) * normal * weights[gl_VertexIndex % 3];\n"
	"\tgl_Position = projection * p;\n}\n",

	"C#version 450\nlayout(local_size_x = 64) in;\nlayout(binding = 0, r32f) uniform image2D surface;\n"
	"layout(binding = 1) uniform texture2D source;\n"
	"void main() {\n\tivec2 p = ivec2(gl_GlobalInvocationID.xy);\n\tivec2 size = imageSize(surface);\n"
	"\tif(any(greaterThanEqual(p, size))) return;\n\tfloat v = 0.0;\n"
	"\tdo { v += sin(float(p.x)) * cos(float(p.y)); p.x >>= 1; } while(p.x > 0);\n"
	"\timageStore(surface, p, vec4(v, 0.0, 0.0, 1.0));\n}\n",
};

// Each shader text is written whole, with its stage letter, for the compiler fuzzer, and without
// the letter for the preprocessor fuzzer. The stage mapping is the compiler fuzzer's: V is 1, F is
// 5, anything else is 6.
static void write_shaders(const char *source_root) {
	Compiler compiler;
	uint32_t index = 0;
	for(const char *shader : shaders) {
		String name = String::format("shader-%u.glsl", index);
		write_seed("fuzz_compiler", name.get(), shader, strlen(shader));
		write_seed("fuzz_preprocessor", name.get(), shader + 1, strlen(shader + 1));
		uint32_t type = (shader[0] == 'V') ? 1 : (shader[0] == 'F') ? 5 : 6;
		uint32_t error_offset = 0;
		// Compiles with debug names and with no options, putting the options value in the file
		// name. A failed compile gives no SPIR-V seed for that pass.
		for(Compiler::Options options : { (Compiler::Options)Compiler::OptionDebugNames, (Compiler::Options)0 }) {
			if(!compiler.compileGLSL(type, shader + 1, nullptr, error_offset, options)) continue;
			const Array<uint32_t> &words = compiler.getWords();
			// The size is in bytes: four per SPIR-V word.
			write_seed("fuzz_spirv", String::format("shader-%u-%u.spv", index, options).get(), words.get(), words.size() * 4);
		}
		index++;
	}

	// the program's kernels in several variants, preprocessed as the engine does before compiling
	struct Variant {
		const char *kernel;
		const char *macros;
	};
	// Each macros string goes to set_macros as semicolon-separated NAME=value pairs.
	static const Variant variants[] = {
		{ "BlueNoise.comp", "INVERSE_SHADER=1; GROUP_SIZE=8" },
		{ "BlueNoise.comp", "FILTER_SHADER=1; GROUP_SIZE=8" },
		{ "BlueNoise.comp", "MIN_SAMPLE_SHADER=1; GROUP_SIZE=8" },
		{ "BlueNoise.comp", "POSITION_SHADER=1; GROUP_SIZE=64" },
		{ "BlueNoise.comp", "UPDATE_SHADER=1; GROUP_SIZE=1" },
		{ "BlueNoise.comp", "RENDER_SHADER=1; GROUP_SIZE=8" },
		{ "FourierTransform.comp", "RTOC_SHADER=1; GROUP_SIZE=64u; MODE_RF32I=1; MODE_R=1; TYPE=float; RTYPE=inout float; SURFACE_FORMAT=rg32f; REAL_FORMAT=r32f" },
		{ "FourierTransform.comp", "CTOR_SHADER=1; GROUP_SIZE=64u; MODE_RGBF21C=1; MODE_RGB=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba32f; REAL_FORMAT=rgba16f" },
		{ "FourierTransform.comp", "TRANSFORM_SHADER=16u; GROUP_SIZE=64u; MODE_RGF16I=1; MODE_RG=1; TYPE=vec2; RTYPE=inout vec2; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rg16f; TRANSFORM_X_SHADER=1; TRANSFORM_TWIDDLE_SHADER=1" },
		{ "FourierTransform.comp", "TRANSFORM_SHADER=4u; GROUP_SIZE=64u; MODE_RGBF16P=1; MODE_RGB=1; MODE_PLANAR=1; TYPE=vec3; RTYPE=inout vec3; SURFACE_FORMAT=rgba16f; REAL_FORMAT=rgba16f; TRANSFORM_Y_SHADER=1" },
	};
	// Restarts numbering, so the kernel-%u names run separately from shader-%u.
	index = 0;
	for(const Variant &variant : variants) {
		File file;
		// A kernel that isn't found under the source root is skipped without a message, so the
		// seed set depends on the given path.
		if(!file.open(String::format("%s/tools/noise/%s", source_root, variant.kernel).get(), "rb")) continue;
		Blob blob;
		file.readStream(blob);
		String text((const char*)blob.getData(), (uint32_t)blob.getSize());
		// Although BlueNoise.comp is listed six times, its unchanged text is written only once
		// because of the hash check. Each variant's preprocessed output still gives its own seeds.
		write_seed("fuzz_preprocessor", variant.kernel, text.get(), text.size());
		ShaderFront::State state;
		state.set_macros(variant.macros);
		String out;
		if(!ShaderFront::preprocessor(text.get(), out, state)) continue;
		// The compiler fuzzer reads the first byte as the stage, so the prefix "C" makes it
		// compile this text as compute. The direct compile below passes stage 6 and the unprefixed
		// text.
		String seed("C");
		seed += out;
		write_seed("fuzz_compiler", String::format("kernel-%u.glsl", index).get(), seed.get(), seed.size());
		uint32_t error_offset = 0;
		if(compiler.compileGLSL(6, out.get(), nullptr, error_offset, Compiler::OptionDebugNames)) {
			const Array<uint32_t> &words = compiler.getWords();
			write_seed("fuzz_spirv", String::format("kernel-%u.spv", index).get(), words.get(), words.size() * 4);
		}
		index++;
	}
}

/*
 * cache, zlib and base64
 */
static void write_data() {
	// sizeof counts the terminating zero, so the seeds built from this text include that byte.
	static const unsigned char text[] = "layout(local_size_x = 8) in; void main() { } void main() { } void main() { }";
	// The path is per process. unlink removes any leftover so the cache starts from no file, and
	// the TempFile destructor removes it again when the function returns.
	VelkFuzz::TempFile temp(".cache");
	unlink(temp.path.get());
	{
		Cache cache;
		cache.open(temp.path.get());
		Blob a(text, sizeof(text)), b(text, 9), shader(text + 5, 40);
		cache.save("a", a);
		cache.save("b", b);
		cache.save("shader", shader);
		// Saves a second entry under "a" with b's bytes. The names a, b and shader are among those
		// the cache fuzzer loads.
		cache.save("a", b);
	}
	File file;
	if(file.open(temp.path.get(), "rb")) {
		Blob blob;
		file.readStream(blob);
		write_seed("fuzz_cache", "three-entries.cache", blob);
	}

	for(int level : { 1, 9 }) {
		Blob src(text, sizeof(text)), packed;
		// The stream seeds keep all three prefix bytes zero. The block seed sets the second byte
		// to the length of the text.
		unsigned char prefix[3] = { 0, 0, 0 };
		packed.write(prefix, 3);
		// Each of levels 1 and 9 gives one stream seed and one block seed.
		src.encodeZip(packed, 0, nullptr, level);
		write_seed("fuzz_zip", String::format("stream-%d.bin", level).get(), packed);
		Blob block;
		prefix[1] = (unsigned char)sizeof(text);
		block.write(prefix, 3);
		block.writeZip(text, sizeof(text), level);
		write_seed("fuzz_zip", String::format("block-%d.bin", level).get(), block);
	}

	Blob bytes(text, sizeof(text));
	// Passes 20 as encodeBase64's second argument, where the base64 fuzzer passes 76 and
	// 0xffffffff.
	String encoded = bytes.encodeBase64(0, 20);
	write_seed("fuzz_base64", "text.b64", encoded.get(), encoded.size());
}

// Requires exactly the two arguments. It creates the output root, ignoring an existing one, then
// writes images, shaders and data in that order and prints how many files were written.
int main(int argc, char **argv) {
	if(argc != 3) {
		fprintf(stderr, "usage: %s <output dir> <source root>\n", argv[0]);
		return 1;
	}
	VelkFuzz::quietLog();
	root = argv[1];
	mkdir(root.get(), 0755);
	write_images();
	write_shaders(argv[2]);
	write_data();
	printf("fuzz_seeds: %u seeds\n", written);
	return 0;
}
