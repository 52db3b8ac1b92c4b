// Name tables: every SPIR-V value against spirv.h, table sizes, type codes and reserved names.
#include "CompilerTestUtil.h"

#include "compiler/CompilerNames.h"

using namespace Velk;

namespace {

// name is the text looked up in the table, value is the number from the compiler's list, and spv
// is the spirv.h constant cast to uint32_t.
struct NameEntry {
	const char *name;
	uint32_t value;
	uint32_t spv;
};

// one loop per table instead of three checks per name, which kept this file's compile slow
void check_names(const Map<String, uint32_t> &table, const NameEntry *entries, size_t count) {
	// Every entry is checked twice. The listed value must equal the spirv.h value, and the table
	// must map the name to that same value. The find result is tested before it is dereferenced,
	// so a missing name fails once and does not crash.
	for(size_t i = 0; i < count; i++) {
		const NameEntry &entry = entries[i];
		EXPECT_EQ(entry.value, entry.spv) << entry.name;
		auto found = table.find(String(entry.name));
		EXPECT_TRUE(found) << entry.name;
		if(found) EXPECT_EQ(found->value, entry.spv) << entry.name;
	}
}

// Each list macro calls NAME_ENTRY once per item, which turns every compiler list into an array
// literal with its name, listed value and SPIR-V constant side by side.
#define NAME_ENTRY(NAME, VALUE, SPV) { NAME, VALUE, (uint32_t)SPV },
#define PLAIN_NAME(NAME) NAME,
const NameEntry format_entries[] = { VELK_COMPILER_IMAGE_FORMATS(NAME_ENTRY) };
const NameEntry builtin_entries[] = { VELK_COMPILER_BUILTINS(NAME_ENTRY) };
const NameEntry storage_entries[] = { VELK_COMPILER_STORAGES(NAME_ENTRY) };
const NameEntry block_entries[] = { VELK_COMPILER_BLOCKS(NAME_ENTRY) };
const NameEntry decoration_entries[] = { VELK_COMPILER_DECORATIONS(NAME_ENTRY) };
const NameEntry fragment_entries[] = { VELK_COMPILER_FRAGMENT_MODES(NAME_ENTRY) };
const NameEntry layout_entries[] = { VELK_COMPILER_LAYOUTS(NAME_ENTRY) };
// Plain builtins carry only a name and no SPIR-V value; the loop below expects each of them in
// builtin_names mapped to ~0u.
const char *const plain_builtins[] = { VELK_COMPILER_PLAIN_BUILTINS(PLAIN_NAME) };
#undef NAME_ENTRY
#undef PLAIN_NAME

} // namespace

// create() alone builds the name tables; no source is needed for these lookups.
TEST(CompilerNames, ValuesMatchSpirvHeader) {
	CompilerTestAccess compiler;
	compiler.create();
	check_names(compiler.format_names, format_entries, std::size(format_entries));
	check_names(compiler.builtin_names, builtin_entries, std::size(builtin_entries));
	check_names(compiler.storage_names, storage_entries, std::size(storage_entries));
	check_names(compiler.block_names, block_entries, std::size(block_entries));
	check_names(compiler.decoration_names, decoration_entries, std::size(decoration_entries));
	check_names(compiler.fragment_names, fragment_entries, std::size(fragment_entries));
	check_names(compiler.layout_names, layout_entries, std::size(layout_entries));
	for(const char *name : plain_builtins) {
		auto found = compiler.builtin_names.find(String(name));
		EXPECT_TRUE(found) << name;
		// ~0u marks a builtin name that has no SPIR-V BuiltIn value.
		if(found) EXPECT_EQ(found->value, ~0u) << name;
	}
}

TEST(CompilerNames, TablesAreBuiltOnce) {
	CompilerTestAccess compiler;
	// The same object compiles twice, and the sizes below are checked after the second compile.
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
	// Each GLSL type name maps to an internal code. A matrix is written as its column vector and
	// then its column count: mat2x3 has 2 columns of 3 floats, so it becomes f32v3m2, and dmat2x4
	// has 2 columns of 4 doubles, so it becomes f64v4m2.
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
	// Keywords, type names and sampler types are reserved, while main and gl_Position can be
	// declared or used as names.
	EXPECT_TRUE(compiler.is_reserved(String("class")));
	EXPECT_TRUE(compiler.is_reserved(String("vec3")));
	EXPECT_TRUE(compiler.is_reserved(String("sampler")));
	EXPECT_FALSE(compiler.is_reserved(String("main")));
	EXPECT_FALSE(compiler.is_reserved(String("gl_Position")));
}
