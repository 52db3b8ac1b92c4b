// Brep files: info, load and save through the brep stream plug-ins.
#include "core/File.h"
#include "core/Log.h"
#include "core/Source.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepStream.h"

namespace Velk {

// Clears this model first, so a file that can't be opened leaves it empty. The source is then read
// through the stream overload.
bool Brep::info(const char *n, Flags flags, Async *async) {
	clear();
	Source source;
	if(!source.open(n, true)) {
		Log::printf(Log::Error, "Brep::info(): can't open \"%s\" file\n", n);
		return false;
	}
	return info(source, flags, async);
}

bool Brep::load(const char *n, Flags flags, Async *async) {
	clear();
	Source source;
	if(!source.open(n, true)) {
		Log::printf(Log::Error, "Brep::load(): can't open \"%s\" file\n", n);
		return false;
	}
	return load(source, flags, async);
}

// info and load share load_stream, and the last argument chooses between reading the whole model
// and reading only its info.
bool Brep::info(Stream &stream, Flags flags, Async *async) { return load_stream(stream, flags, async, false); }

bool Brep::load(Stream &stream, Flags flags, Async *async) { return load_stream(stream, flags, async, true); }

// A stream with no name is identified by its first four bytes. They are read and then stepped back
// over, so the plug-in still reads from the start. A named stream is matched with magic 0.
bool Brep::load_stream(Stream &stream, Flags flags, Async *async, bool load) {
	const char *operation = load ? "load" : "info";
	clear();
	uint32_t magic = 0;
	if(stream.getName().size() == 0) {
		bool status = true;
		magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "Brep::%s(): can't read magic\n", operation);
			return false;
		}
		if(!stream.seekCur(-4)) {
			Log::printf(Log::Error, "Brep::%s(): can't seek 0x%08x stream\n", operation, magic);
			return false;
		}
	}
	// the plug-in may rename the stream, the message names it as it was
	String stream_name = stream.getName();
	bool ret = false;
	// The plug-in is chosen by name and magic. If it hands out a separate instance for this call,
	// that instance is used and then deleted. Otherwise the shared plug-in object itself does the
	// work.
	BrepStream *plugin = BrepStream::get(stream_name, magic);
	if(plugin != nullptr) {
		BrepStream *instance = plugin->instance();
		BrepStream *used = (instance != nullptr) ? instance : plugin;
		ret = load ? used->load(stream, *this, flags, async) : used->info(stream, *this, flags, async);
		delete instance;
	}
	// A stream with no plug-in and a plug-in that fails log the same error. The magic is printed
	// only when it was read.
	if(!ret) {
		if(magic != 0) Log::printf(Log::Error, "Brep::%s(): can't %s \"%s\" 0x%08x stream\n", operation, operation, stream_name.get(), magic);
		else Log::printf(Log::Error, "Brep::%s(): can't %s \"%s\" stream\n", operation, operation, stream_name.get());
	}
	return ret;
}

bool Brep::save(const char *n, Flags flags) const {
	File file;
	if(!file.open(n, "wb")) {
		Log::printf(Log::Error, "Brep::save(): can't create \"%s\" file\n", n);
		return false;
	}
	return save(file, flags);
}

// The plug-in is chosen by stream name alone.
bool Brep::save(Stream &stream, Flags flags) const {
	bool ret = false;
	BrepStream *plugin = BrepStream::get(stream.getName(), 0);
	if(plugin != nullptr) {
		BrepStream *instance = plugin->instance();
		BrepStream *used = (instance != nullptr) ? instance : plugin;
		Basis basis = used->getBasis();
		// Basis conversion happens only when the plug-in names a known basis that differs from
		// this model's basis.
		if(basis != Unknown && basis < NumBases && basis != getBasis()) {
			// the plug-in's basis is reached on a copy, this model stays as it is
			Brep copy(this);
			copy.setBasis(brep_axes_0[basis], brep_axes_1[basis], brep_axes_2[basis]);
			ret = used->save(stream, copy, flags);
		} else {
			ret = used->save(stream, *this, flags);
		}
		delete instance;
	}
	if(!ret) Log::printf(Log::Error, "Brep::save(): can't save \"%s\" stream\n", stream.getName().get());
	return ret;
}

} // namespace Velk
