// Mesh stream registries: registration by construction, lookup by lower-cased extension or magic.
#include "geometry/mesh/MeshStream.h"

#include "core/Log.h"

namespace Velk {

// constant-initialised, so plug-ins constructed during start-up always find them ready
constinit Map<String, MeshStream*> mesh_stream_names;
// The first two constructors skip a magic of 0, which get and check treat as no magic.
constinit Map<uint32_t, MeshStream*> mesh_stream_magics;

// Names go in as given, while get and check search with the lower-cased extension.
MeshStream::MeshStream(Flags flags, const char *name, uint32_t magic) : flags(flags) {
	if(name != nullptr) mesh_stream_names.append(String(name), this);
	if(magic != 0) mesh_stream_magics.append(magic, this);
}

MeshStream::MeshStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic) : flags(flags) {
	for(const char *name : names) {
		if(name != nullptr) mesh_stream_names.append(String(name), this);
	}
	if(magic != 0) mesh_stream_magics.append(magic, this);
}

MeshStream::MeshStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics) : flags(flags) {
	for(const char *name : names) {
		if(name != nullptr) mesh_stream_names.append(String(name), this);
	}
	for(uint32_t magic : magics) mesh_stream_magics.append(magic, this);
}

// Each loop searches anew after every removal instead of stepping the iterator, so it ends only
// when no entry of this plug-in remains.
MeshStream::~MeshStream() {
	for(auto it = mesh_stream_names.findData(this); it; it = mesh_stream_names.findData(this)) mesh_stream_names.remove(it);
	for(auto it = mesh_stream_magics.findData(this); it; it = mesh_stream_magics.findData(this)) mesh_stream_magics.remove(it);
}

namespace {

// The extension, or the whole name when it has none.
String get_extension(const String &name) {
	// A name without an extension is used whole, so a bare format name finds its plug-in too.
	String ret = name.extension();
	return ret.empty() ? name : ret;
}

} // namespace

// A name that misses is logged and the magic is still tried, so an error can be printed before a
// magic match succeeds; an empty name with magic 0 gives null silently.
MeshStream *MeshStream::get(const String &name, uint32_t magic) {
	if(!name.empty()) {
		String extension = get_extension(name);
		auto it = mesh_stream_names.find(extension.lower());
		if(it) return it->value;
		Log::printf(Log::Error, "MeshStream::get(): can't find \"%s\" mesh format\n", extension.get());
	}
	if(magic == 0) return nullptr;
	auto it = mesh_stream_magics.find(magic);
	if(it) return it->value;
	Log::printf(Log::Error, "MeshStream::get(): can't find 0x%08x mesh format\n", magic);
	return nullptr;
}

// A non-empty name decides alone here: the magic is not consulted, nothing is logged, and the
// plug-in must have FlagLoad.
bool MeshStream::check(const String &name, uint32_t magic) {
	if(!name.empty()) {
		auto it = mesh_stream_names.find(get_extension(name).lower());
		return it && (it->value->flags & FlagLoad) != 0;
	}
	if(magic == 0) return false;
	auto it = mesh_stream_magics.find(magic);
	return it && (it->value->flags & FlagLoad) != 0;
}

namespace {

// Every matching name gets a leading dot and no separator, so names "a" and "b" give ".a.b", in
// the map's iteration order.
String get_formats(uint32_t flag) {
	StringStack<1024> ret;
	for(const auto &data : mesh_stream_names) {
		if((data.value->getFlags() & flag) == 0) continue;
		ret += '.';
		ret += data.key;
	}
	return String(ret);
}

} // namespace

String MeshStream::getLoadFormats() { return get_formats(FlagLoad); }
String MeshStream::getSaveFormats() { return get_formats(FlagSave); }

} // namespace Velk
