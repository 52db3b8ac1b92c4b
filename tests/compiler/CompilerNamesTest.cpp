// Name tables: every SPIR-V value against spirv.h, table sizes, type codes and reserved names.
#include "CompilerTestUtil.h"

#include "compiler/CompilerNames.h"

using namespace Velk;

TEST(CompilerNames, ValuesMatchSpirvHeader) {
	CompilerTestAccess compiler;
	compiler.create();
	#define CHECK_ENTRY(TABLE, NAME, VALUE, SPV) \
		EXPECT_EQ(VALUE, (uint32_t)SPV) << NAME; \
		EXPECT_TRUE(compiler.TABLE.find(String(NAME))) << NAME; \
		if(compiler.TABLE.find(String(NAME))) EXPECT_EQ(compiler.TABLE.find(String(NAME))->value, (uint32_t)SPV) << NAME;
	#define FORMAT(NAME, VALUE, SPV) CHECK_ENTRY(format_names, NAME, VALUE, SPV)
	#define BUILTIN(NAME, VALUE, SPV) CHECK_ENTRY(builtin_names, NAME, VALUE, SPV)
	#define STORAGE(NAME, VALUE, SPV) CHECK_ENTRY(storage_names, NAME, VALUE, SPV)
	#define BLOCK(NAME, VALUE, SPV) CHECK_ENTRY(block_names, NAME, VALUE, SPV)
	#define DECORATION(NAME, VALUE, SPV) CHECK_ENTRY(decoration_names, NAME, VALUE, SPV)
	#define FRAGMENT(NAME, VALUE, SPV) CHECK_ENTRY(fragment_names, NAME, VALUE, SPV)
	#define LAYOUT(NAME, VALUE, SPV) CHECK_ENTRY(layout_names, NAME, VALUE, SPV)
	VELK_COMPILER_IMAGE_FORMATS(FORMAT)
	VELK_COMPILER_BUILTINS(BUILTIN)
	VELK_COMPILER_STORAGES(STORAGE)
	VELK_COMPILER_BLOCKS(BLOCK)
	VELK_COMPILER_DECORATIONS(DECORATION)
	VELK_COMPILER_FRAGMENT_MODES(FRAGMENT)
	VELK_COMPILER_LAYOUTS(LAYOUT)
	#define PLAIN(NAME) EXPECT_EQ(compiler.builtin_names.find(String(NAME))->value, ~0u) << NAME;
	VELK_COMPILER_PLAIN_BUILTINS(PLAIN)
}

TEST(CompilerNames, TablesAreBuiltOnce) {
	CompilerTestAccess compiler;
	CompilerTest::compile(compiler, "layout(local_size_x = 1) in; void main() { }");
	CompilerTest::compile(compiler, "layout(local_size_x = 2) in; void main() { }");
	// with the texel buffer types of every kind
	EXPECT_EQ(compiler.type_names.size(), 157u);
	EXPECT_EQ(compiler.function_names.size(), 231u);
	EXPECT_EQ(compiler.std450_names.size(), 65u);
	EXPECT_EQ(compiler.reserved_names.size(), 59u);
	EXPECT_EQ(compiler.format_names.size(), 33u);
	EXPECT_EQ(compiler.builtin_names.size(), 90u);
	EXPECT_EQ(compiler.storage_names.size(), 10u);
	EXPECT_EQ(compiler.block_names.size(), 4u);
	EXPECT_EQ(compiler.decoration_names.size(), 15u);
	EXPECT_EQ(compiler.fragment_names.size(), 7u);
	EXPECT_EQ(compiler.layout_names.size(), 15u);
	EXPECT_TRUE(compiler.std450_names.find(String("frexp")));
}

TEST(CompilerNames, TypeCodesAndReservedWords) {
	CompilerTestAccess compiler;
	compiler.create();
	const std::pair<const char*, const char*> codes[] = {
		{ "itexture2DMSArray", "texture2DIMSArray" }, { "usampler2DMSArray", "sampler2DUMSArray" }, { "iimage2D", "image2DI" },
		{ "mat2x3", "f32v3m2" }, { "mat3x2", "f32v2m3" }, { "dmat2x4", "f64v4m2" }, { "f16mat3", "f16v3m3" }, { "mat4", "f32v4m4" },
		{ "bvec2", "b32v2" }, { "u64vec4", "u64v4" }, { "rayQueryEXT", "rayQuery" }, { "samplerShadow", "samplerShadow" },
	};
	for(const auto &code : codes) {
		auto it = compiler.type_names.find(String(code.first));
		ASSERT_TRUE(it) << code.first;
		EXPECT_STREQ(it->value, code.second) << code.first;
	}
	EXPECT_TRUE(compiler.is_reserved(String("class")));
	EXPECT_TRUE(compiler.is_reserved(String("vec3")));
	EXPECT_TRUE(compiler.is_reserved(String("sampler")));
	EXPECT_FALSE(compiler.is_reserved(String("main")));
	EXPECT_FALSE(compiler.is_reserved(String("gl_Position")));
}
