// The image-stream registries and how images find their stream: look-ups, take-overs, lists, instances, and saving
// by file name without harming an existing file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamPNG.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Value under which the PNG format is registered by magic; the cases pass it to look formats up
// with an empty name.
constexpr uint32_t PngMagic = 0x474e5089u;

// A format that records its calls; save writes a few bytes and then gives the configured answer.
class FakeStream : public ImageStream {
public:
	// The tests expect that constructing a FakeStream registers its names and magics and that
	// destroying it removes them, so each one is scoped to its test.
	FakeStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics, bool fresh = false)
		: ImageStream(flags, names, magics), fresh(fresh) {}
	// Counts destructions, including those of the instances that an image makes and then deletes.
	~FakeStream() override { deleted++; }

	// With fresh set, each call returns a new FakeStream with the same flags and no names or
	// magics, which the caller must delete; otherwise it returns nullptr.
	ImageStream *instance() const override { return fresh ? new FakeStream(getFlags(), {}, {}) : nullptr; }
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override {
		loads++;
		// Ignores the stream's bytes and always makes a 1x1 Ru8n image, so a successful load has
		// the description "2D Ru8n 1x1".
		return image.create2D(FormatRu8n, 1, 1, false, flags);
	}
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override {
		saves++;
		// Writes 7 bytes before returning save_result, so a false result leaves a partly written
		// file that the saving test expects to be removed.
		stream.write("partial", 7);
		return save_result;
	}

	bool fresh;
	// Shared by every FakeStream; a test that sets it to false must set it back to true, as the
	// saving test does after its loop.
	static inline bool save_result = true;
	// The counters are shared across all instances and tests, so a test that checks them resets
	// them first.
	static inline int loads = 0;
	static inline int saves = 0;
	static inline int deleted = 0;
};

// True when stat finds anything at the path, whether a file or a folder.
bool file_exists(const std::string &path) {
	struct stat info;
	return stat(path.c_str(), &info) == 0;
}

} // namespace

TEST(ImageStream, LookupByExtensionAndMagic) {
	ImageStream *png = ImageStream::get(String("picture.png"));
	ASSERT_NE(png, nullptr);
	EXPECT_NE(dynamic_cast<ImageStreamPNG*>(png), nullptr);
	// The extension is matched without regard to case, and a bare name counts as the extension. An
	// unknown extension with a PNG magic still finds PNG but logs the miss for the name. An empty
	// name with zero magic finds nothing and logs nothing.
	struct Case { const char *name; uint32_t magic; bool found; const char *message; } cases[] = {
		{ "Picture.PNG", 0, true, "" },
		{ "png", 0, true, "" },
		{ "dir/picture.png", 0, true, "" },
		{ "", PngMagic, true, "" },
		{ "picture.foo", PngMagic, true, "ImageStream::get(): can't find \"foo\" image format\n" },
		{ "picture.FOO", 0, false, "ImageStream::get(): can't find \"FOO\" image format\n" },
		// a dot before the last slash is no extension: the whole name is looked up
		{ "dir.png/picture", 0, false, "ImageStream::get(): can't find \"dir.png/picture\" image format\n" },
		{ "", 0x12345678u, false, "ImageStream::get(): can't find 0x12345678 image format\n" },
		{ "", 0, false, "" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.magic));
		LogCapture log;
		ImageStream *stream = ImageStream::get(String(c.name), c.magic);
		// Comparing pointers checks that get hands back the registered object itself.
		EXPECT_EQ(stream, c.found ? png : nullptr);
		EXPECT_EQ(log.text, c.message);
		// Any message that get logs must be at error level.
		for(const auto &line : log.messages) EXPECT_EQ(line.first, Log::Error);
	}
	EXPECT_NE(ImageStream::get(String("a.image")), nullptr);
	// A format registered as "image" must be reachable by its magic as well, and both look-ups
	// must give the same object.
	EXPECT_EQ(ImageStream::get(String(""), 0x67616d69u), ImageStream::get(String("a.image")));
}

TEST(ImageStream, CheckConsultsTheNameAloneAndNeedsLoading) {
	// This format can only save, so check must refuse both its extension and its magic; check
	// considers only formats that can load.
	FakeStream save_only(ImageStream::FlagSave, { "fakesaveonly" }, { 0x0b0b0b0bu });
	// When a name is given, it alone decides: "A.PNG" passes with a wrong magic, and "a.foo" fails
	// with the PNG magic. The magic counts only when the name is empty.
	struct Case { const char *name; uint32_t magic; bool result; } cases[] = {
		{ "a.png", 0, true },
		{ "A.PNG", 0x12345678u, true },
		{ "a.foo", PngMagic, false },
		{ "", PngMagic, true },
		{ "", 0, false },
		{ "", 0x12345678u, false },
		{ "a.fakesaveonly", 0, false },
		{ "", 0x0b0b0b0bu, false },
	};
	LogCapture log;
	for(const Case &c : cases) EXPECT_EQ(ImageStream::check(String(c.name), c.magic), c.result) << c.name;
	// Unlike get, check logs nothing, even when it misses.
	EXPECT_EQ(log.text, "");
}

TEST(ImageStream, LaterRegistrationTakesOverAndDestructorsRemoveOnlyTheirOwn) {
	auto first = std::make_unique<FakeStream>(ImageStream::FlagLoad, std::initializer_list<const char*>{ "fakea", "fakeb" },
		std::initializer_list<uint32_t>{ 0x0a0a0a0au, 0x0c0c0c0cu });
	// Both objects claim "fakeb" and the same magic, and the later registration, second, must win
	// both.
	auto second = std::make_unique<FakeStream>(ImageStream::FlagLoad, std::initializer_list<const char*>{ "fakeb" },
		std::initializer_list<uint32_t>{ 0x0c0c0c0cu });
	LogCapture log;
	EXPECT_EQ(ImageStream::get(String("x.fakea")), first.get());
	EXPECT_EQ(ImageStream::get(String("x.fakeb")), second.get());
	EXPECT_EQ(ImageStream::get(String(), 0x0a0a0a0au), first.get());
	EXPECT_EQ(ImageStream::get(String(), 0x0c0c0c0cu), second.get());
	// Destroying first must remove only its own "fakea" entries and must leave the "fakeb" entries
	// that second took over.
	first.reset();
	EXPECT_EQ(ImageStream::get(String("x.fakea")), nullptr);
	EXPECT_EQ(ImageStream::get(String(), 0x0a0a0a0au), nullptr);
	EXPECT_EQ(ImageStream::get(String("x.fakeb")), second.get());
	EXPECT_EQ(ImageStream::get(String(), 0x0c0c0c0cu), second.get());
	second.reset();
	EXPECT_EQ(ImageStream::get(String("x.fakeb")), nullptr);
	EXPECT_EQ(ImageStream::get(String(), 0x0c0c0c0cu), nullptr);
	// the real formats are untouched
	EXPECT_NE(ImageStream::get(String("x.png")), nullptr);
}

TEST(ImageStream, FormatListsFollowFlagsInAscendingOrder) {
	// Names starting with "aaa" sort before any real format, so each must be the first entry of
	// its own list.
	FakeStream load_only(ImageStream::FlagLoad, { "aaaload" }, {});
	FakeStream save_only(ImageStream::FlagSave, { "aaasave" }, {});
	std::string load = ImageStream::getLoadFormats().get();
	std::string save = ImageStream::getSaveFormats().get();
	EXPECT_EQ(load.rfind(".aaaload.", 0), 0u) << load;
	EXPECT_EQ(save.rfind(".aaasave.", 0), 0u) << save;
	EXPECT_EQ(load.find("aaasave"), std::string::npos);
	EXPECT_EQ(save.find("aaaload"), std::string::npos);
	for(const std::string &list : { load, save }) {
		EXPECT_NE(list.find(".image."), std::string::npos) << list;
		EXPECT_NE(list.find(".png"), std::string::npos) << list;
		// ascending, with nothing between the entries
		std::string previous;
		// Steps from one dot to the next. For ".image.png", ext becomes "image" and then "png".
		// Each extension must sort strictly after the previous one, so a duplicate fails as well.
		for(size_t at = 0; at < list.size();) {
			ASSERT_EQ(list[at], '.');
			size_t end = list.find('.', at + 1);
			if(end == std::string::npos) end = list.size();
			std::string ext = list.substr(at + 1, end - at - 1);
			EXPECT_LT(previous, ext);
			previous = ext;
			at = end;
		}
	}
}

TEST(ImageStream, ImagesUseAFreshInstanceAndDeleteIt) {
	FakeStream registered(ImageStream::FlagLoad | ImageStream::FlagSave, { "fakefresh" }, { 0x0d0d0d0du }, true);
	// The counters are reset after the registered stream is built, so counts from earlier tests
	// don't matter.
	FakeStream::loads = FakeStream::saves = FakeStream::deleted = 0;
	Blob named("x.fakefresh");
	Image image;
	ASSERT_TRUE(image.load(named));
	EXPECT_EQ(image.getDescription(), String("2D Ru8n 1x1"));
	ASSERT_TRUE(image.save(named));
	// Four bytes of the fake magic followed by two bytes of payload, so that a nameless blob is
	// matched by magic.
	const unsigned char magic[] = { 0x0d, 0x0d, 0x0d, 0x0d, 1, 2 };
	Blob nameless(magic, sizeof(magic));
	ASSERT_TRUE(image.load(nameless));
	EXPECT_EQ(FakeStream::loads, 2);
	EXPECT_EQ(FakeStream::saves, 1);
	// Two loads and one save each used their own fresh instance, so three were deleted while the
	// registered object stayed alive.
	EXPECT_EQ(FakeStream::deleted, 3);
}

TEST(ImageStream, ImageLoadFailures) {
	TempDir dir;
	// Two bytes are too few to read a magic; "abcd" gives a magic that no format has; "x.foo"
	// fails by its name before the bytes matter.
	struct Case { const char *what; std::string name; std::string bytes; const char *message; } cases[] = {
		{ "short nameless stream", "", "\x89P", "Image::load(): can't read magic\n" },
		{ "unknown magic", "", "abcd", "Image::load(): can't load \"\" 0x64636261 stream\n" },
		{ "unknown extension", "x.foo", "abcd", "Image::load(): can't load \"x.foo\" stream\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		// An empty name is passed as nullptr, which makes the blob nameless so that loading has to
		// go by magic.
		Blob blob((const unsigned char*)c.bytes.data(), c.bytes.size(), c.name.empty() ? nullptr : c.name.c_str());
		Image image;
		EXPECT_FALSE(image.load(blob));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
	}
	LogCapture log;
	Image image;
	std::string missing = dir.file("missing.png");
	EXPECT_FALSE(image.load(missing.c_str()));
	EXPECT_TRUE(log.contains("Image::load(): can't open \"" + missing + "\" file\n")) << log.text;
	// info fails on the same missing file and logs the error under its own name.
	EXPECT_FALSE(image.info(missing.c_str()));
	EXPECT_TRUE(log.contains("Image::info(): can't open \"" + missing + "\" file\n")) << log.text;
}

TEST(ImageStream, SavingByNameSparesExistingFilesAndRemovesPartialOnes) {
	TempDir dir;
	FakeStream failing(ImageStream::FlagSave, { "fakefail" }, {});
	Image grey, floats;
	ASSERT_TRUE(grey.create2D(FormatRu8n, 3, 2, false));
	ASSERT_TRUE(floats.create2D(FormatRf32, 3, 2, false));
	// Each case first writes "precious" to the target. A refusal before any bytes are written must
	// leave that file intact. A stream that fails after writing must leave no file at all. A good
	// save must replace it with a loadable image.
	struct Case { const char *what; const Image *image; std::string name; bool result; const char *message; } cases[] = {
		{ "format the stream can't take", &floats, "keep.png", false, "ImageStreamPNG::save(): can't save Rf32 image\n" },
		{ "unknown extension", &grey, "keep.foo", false, "ImageStream::get(): can't find \"foo\" image format\n" },
		{ "stream that fails after writing", &grey, "keep.fakefail", false, "Image::save(): can't save \"" },
		{ "good save", &grey, "keep.png", true, "" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		std::string path = dir.file(c.name);
		ASSERT_TRUE(writeFile(path, "precious"));
		// Set inside the loop so that the fakefail case sees false; it is restored after the loop.
		FakeStream::save_result = false;
		LogCapture log;
		EXPECT_EQ(c.image->save(path.c_str()), c.result);
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		if(c.result) {
			Image loaded;
			ASSERT_TRUE(loaded.load(path.c_str()));
			EXPECT_EQ(loaded.getDescription(), grey.getDescription());
		} else if(c.name == "keep.fakefail") {
			// the stream was chosen and the file begun: what it left must go
			EXPECT_FALSE(file_exists(path));
		} else {
			EXPECT_EQ(readFile(path), "precious");
		}
	}
	FakeStream::save_result = true;
	LogCapture log;
	// Missing folders make the save fail when the file is created, before any format is involved.
	EXPECT_FALSE(grey.save(dir.file("no/such/folder/x.png").c_str()));
	EXPECT_TRUE(log.contains("Image::save(): can't create \"" + dir.file("no/such/folder/x.png") + "\" file\n")) << log.text;
}
