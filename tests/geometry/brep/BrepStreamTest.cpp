// The brep stream registry: lookups by extension and magic, format lists and routing of load, info and save.
#include <gtest/gtest.h>

#include "core/Blob.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "geometry/brep/BrepStream.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Loads one node named after the stream; saves by recording the model it was given.
class TestStream : public BrepStream {
public:
	using BrepStream::BrepStream;
	// Value that getBasis reports. A test changes it to decide whether save receives the model
	// itself or a copy converted to this basis.
	Brep::Basis basis = Brep::Unknown;
	// Address of the model passed to the last save. Comparing it with the caller's model shows
	// whether a converted copy was made.
	const Brep *saved = nullptr;
	Brep::Basis saved_basis = Brep::Unknown;
	uint32_t loads = 0;

	Brep::Basis getBasis() const override { return basis; }
	bool info(Stream &, Brep &brep, Brep::Flags, Async *) override {
		brep.setName("info");
		return true;
	}
	// Consumes the first four bytes and adds one node named after the stream, or "nameless" when
	// the stream has no name. It reports failure only when that word is 0xdead.
	bool load(Stream &stream, Brep &brep, Brep::Flags, Async *) override {
		loads++;
		uint32_t magic = stream.readu32();
		new BrepNode(&brep, stream.getName().size() ? stream.getName().get() : "nameless");
		return magic != 0xdeadu;
	}
	bool save(Stream &, const Brep &brep, Brep::Flags) override {
		saved = &brep;
		saved_basis = brep.getBasis();
		return true;
	}
};

// Builds a blob that holds only one 32-bit word, rewound to offset 0 so the reader sees that word
// first. The blob has no name, so a load can only be routed by its magic.
Blob nameless(uint32_t magic) {
	Blob blob;
	blob.writeu32(magic);
	blob.seek(0);
	return blob;
}

} // namespace

// With no format registered: a missing file fails at open, a named blob fails at the format
// lookup, the format lists are empty, and an empty blob fails before any lookup because no magic
// can be read.
TEST(BrepStream, NothingRegistered) {
	VelkTest::LogCapture log;
	Brep brep;
	EXPECT_FALSE(brep.load("/nonexistent/model.xyz"));
	EXPECT_TRUE(log.hasMessage("Brep::load(): can't open \"/nonexistent/model.xyz\" file\n")) << log.text;
	Blob blob;
	blob.setName("model.xyz");
	EXPECT_FALSE(brep.load(blob));
	EXPECT_TRUE(log.hasMessage("BrepStream::get(): can't find \"xyz\" brep format\n")) << log.text;
	EXPECT_TRUE(log.hasMessage("Brep::load(): can't load \"model.xyz\" stream\n")) << log.text;
	EXPECT_FALSE(BrepStream::check(String("model.xyz")));
	EXPECT_EQ(BrepStream::getLoadFormats(), "");
	EXPECT_EQ(BrepStream::getSaveFormats(), "");
	Blob empty;
	EXPECT_FALSE(brep.info(empty));
	EXPECT_TRUE(log.hasMessage("Brep::info(): can't read magic\n")) << log.text;
}

TEST(BrepStream, LookupsByExtensionAndMagic) {
	// Registers the stream for both load and save, with two extensions and two magic words.
	TestStream stream(BrepStream::FlagLoad | BrepStream::FlagSave, {"tbr", "tbx"}, {0x12345678u, 0x0u});
	// Registered for saving only. It shows up in the save list, listed first even though it was
	// registered second, but never in the load list.
	TestStream saver(BrepStream::FlagSave, "sav");
	// The lookup uses the text after the last dot and ignores case. A bare extension such as "tbx"
	// matches as well.
	EXPECT_EQ(BrepStream::get(String("DIR/MODEL.TBR"), 0), &stream);
	EXPECT_EQ(BrepStream::get(String("tbx"), 0), &stream);
	EXPECT_EQ(BrepStream::get(String(), 0x12345678u), &stream);
	EXPECT_EQ(BrepStream::getLoadFormats(), ".tbr.tbx");
	EXPECT_EQ(BrepStream::getSaveFormats(), ".sav.tbr.tbx");
	EXPECT_TRUE(BrepStream::check(String("a.tbr")));
	// check only considers loaders, so the save-only "sav" format is rejected.
	EXPECT_FALSE(BrepStream::check(String("a.sav")));
	EXPECT_TRUE(BrepStream::check(String(), 0x12345678u));
	EXPECT_FALSE(BrepStream::check(String(), 0));
	{
		VelkTest::LogCapture log;
		// The failure message prints the magic as eight hex digits.
		EXPECT_EQ(BrepStream::get(String(), 0x11223344u), nullptr);
		EXPECT_TRUE(log.hasMessage("BrepStream::get(): can't find 0x11223344 brep format\n")) << log.text;
		// an unknown extension falls back to the magic
		EXPECT_EQ(BrepStream::get(String("a.none"), 0x12345678u), &stream);
	}

	// a nameless stream is routed by its first four bytes, which it reads again
	Brep brep;
	Blob blob = nameless(0x12345678u);
	// The stream gets the whole blob, word included, so its own readu32 sees the same magic that
	// routing used.
	EXPECT_TRUE(brep.load(blob));
	ASSERT_EQ(brep.getNumNodes(), 1u);
	EXPECT_EQ(brep.getNode(0)->getName(), "nameless");
	blob.seek(0);
	EXPECT_TRUE(brep.info(blob));
	EXPECT_EQ(brep.getName(), "info");
	// info leaves no nodes from the earlier load, so the model is emptied before info fills it.
	EXPECT_EQ(brep.getNumNodes(), 0u);
	{
		VelkTest::LogCapture log;
		Blob bad = nameless(0x0000deadu);
		// No format owns this magic, so TestStream::load is never reached. The message names an
		// empty stream plus the magic.
		EXPECT_FALSE(brep.load(bad));
		EXPECT_TRUE(log.hasMessage("BrepStream::get(): can't find 0x0000dead brep format\n")) << log.text;
		EXPECT_TRUE(log.hasMessage("Brep::load(): can't load \"\" 0x0000dead stream\n")) << log.text;
	}
}

TEST(BrepStream, DestructionUnregisters) {
	{
		TestStream stream(BrepStream::FlagLoad, {"a1", "a2", "a3"}, {1u, 2u, 3u});
		// Registered after "stream" with the same "a2" extension. The later registration wins the
		// lookup, while the format list still shows "a2" only once.
		TestStream later(BrepStream::FlagLoad, "a2");
		EXPECT_EQ(BrepStream::get(String("x.a2"), 0), &later);
		EXPECT_EQ(BrepStream::getLoadFormats(), ".a1.a2.a3");
	}
	// Both streams have been destroyed here, so their extensions and magics are gone from every
	// lookup.
	EXPECT_EQ(BrepStream::getLoadFormats(), "");
	VelkTest::LogCapture log;
	// The log capture keeps the expected "can't find" message out of the test output.
	EXPECT_EQ(BrepStream::get(String(), 2u), nullptr);
}

TEST(BrepStream, SaveConvertsACopyToThePluginBasis) {
	TestStream stream(BrepStream::FlagSave, "tbs");
	Brep brep;
	brep.setBasis(Brep::ZUpRight);
	BrepNode *node = new BrepNode(&brep, "n");
	Matrix4x3<double> m;
	m.rows[0].w = 1.0;
	node->setGlobalTransform(m);
	Blob blob;
	blob.setName("out.tbs");
	// no basis, or the model's basis: the model itself
	EXPECT_TRUE(brep.save(blob));
	EXPECT_EQ(stream.saved, &brep);
	stream.basis = Brep::ZUpRight;
	EXPECT_TRUE(brep.save(blob));
	EXPECT_EQ(stream.saved, &brep);
	// another basis: a converted copy, the model unchanged
	stream.basis = Brep::YUpRight;
	// The bases differ, so save receives a separate copy in YUpRight. The model's basis and its
	// node's translation stay as they were.
	EXPECT_TRUE(brep.save(blob));
	EXPECT_NE(stream.saved, &brep);
	EXPECT_EQ(stream.saved_basis, Brep::YUpRight);
	EXPECT_EQ(brep.getBasis(), Brep::ZUpRight);
	EXPECT_EQ(node->getGlobalTransform().rows[0].w, 1.0);

	VelkTest::LogCapture log;
	Blob other;
	other.setName("out.none");
	// No stream saves ".none" files, so save fails and logs the stream name.
	EXPECT_FALSE(brep.save(other));
	EXPECT_TRUE(log.hasMessage("Brep::save(): can't save \"out.none\" stream\n")) << log.text;
}
