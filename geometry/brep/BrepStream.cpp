// Brep stream plug-ins: the registries by extension and by magic, and plug-in lookup.
#include "geometry/brep/BrepStream.h"

#include "core/Log.h"
#include "core/Map.h"

namespace Velk {

namespace {

// built on first use, so they exist before any plug-in registers and outlive the static ones
Map<String, BrepStream*> &brep_stream_names() {
	static Map<String, BrepStream*> names;
	return names;
}

Map<uint32_t, BrepStream*> &brep_stream_magics() {
	static Map<uint32_t, BrepStream*> magics;
	return magics;
}

// Concatenates the extensions of the plug-ins with this flag, each after a dot, e.g. ".abc.def",
// in the map's order.
String get_formats(BrepStream::Flags flag) {
	String ret;
	for(const auto &data : brep_stream_names()) {
		if(data.value->getFlags() & flag) {
			ret += '.';
			ret += data.key;
		}
	}
	return ret;
}

} // namespace

// Registers the plug-in under its name and magic; a magic of 0 registers nothing.
BrepStream::BrepStream(Flags flags, const char *name, uint32_t magic) : flags(flags) {
	if(name != nullptr) add_name(name);
	if(magic != 0) add_magic(magic);
}

BrepStream::BrepStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic) : flags(flags) {
	for(const char *name : names) add_name(name);
	if(magic != 0) add_magic(magic);
}

BrepStream::BrepStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<unsigned int> magics) : flags(flags) {
	for(const char *name : names) add_name(name);
	for(unsigned int magic : magics) add_magic(magic);
}

BrepStream::~BrepStream() {
	Map<String, BrepStream*> &names = brep_stream_names();
	// The search repeats because one plug-in can hold several names or magics, and every entry
	// pointing to it must go.
	for(auto it = names.findData(this); it; it = names.findData(this)) names.remove(it);
	Map<uint32_t, BrepStream*> &magics = brep_stream_magics();
	for(auto it = magics.findData(this); it; it = magics.findData(this)) magics.remove(it);
}

void BrepStream::add_name(const char *name) {
	if(name != nullptr) brep_stream_names().append(String(name), this);
}

void BrepStream::add_magic(uint32_t magic) { brep_stream_magics().append(magic, this); }

// The defaults fail, so a plug-in overrides only the operations its flags promise.
bool BrepStream::info(Stream &, Brep &, Brep::Flags, Async *) { return false; }
bool BrepStream::load(Stream &, Brep &, Brep::Flags, Async *) { return false; }
bool BrepStream::save(Stream &, const Brep &, Brep::Flags) { return false; }

// Looks up the lower-cased extension; a name without one is used whole, so "ABC" looks up "abc".
// On a miss it logs and falls back to the magic, and a magic of 0 ends the search.
BrepStream *BrepStream::get(const String &name, uint32_t magic) {
	if(name.size() != 0) {
		String extension = name.extension();
		if(extension.size() == 0) extension = name;
		auto it = brep_stream_names().find(extension.lower());
		if(it) return it->value;
		Log::printf(Log::Error, "BrepStream::get(): can't find \"%s\" brep format\n", extension.get());
	}
	if(magic == 0) return nullptr;
	auto it = brep_stream_magics().find(magic);
	if(it) return it->value;
	Log::printf(Log::Error, "BrepStream::get(): can't find 0x%08x brep format\n", magic);
	return nullptr;
}

// Unlike get, this tries the magic only when the name is empty, logs nothing, and also requires
// the plug-in to be able to load.
bool BrepStream::check(const String &name, uint32_t magic) {
	BrepStream *stream = nullptr;
	if(name.size() != 0) {
		String extension = name.extension();
		if(extension.size() == 0) extension = name;
		auto it = brep_stream_names().find(extension.lower());
		if(it) stream = it->value;
	} else if(magic != 0) {
		auto it = brep_stream_magics().find(magic);
		if(it) stream = it->value;
	}
	return stream != nullptr && (stream->getFlags() & FlagLoad) != 0;
}

String BrepStream::getLoadFormats() { return get_formats(FlagLoad); }
String BrepStream::getSaveFormats() { return get_formats(FlagSave); }

} // namespace Velk
