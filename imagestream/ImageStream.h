// Plug-in interface of an image file format and the process-wide registries by extension and by magic.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/String.h"
#include "image/Image.h"

namespace Velk {

class Async;
class Stream;

class ImageStream {
public:
	using Flags = uint32_t;
	enum : uint32_t {
		FlagNone = 0,
		FlagLoad = 1 << 0,
		FlagSave = 1 << 1,
	};

	// each form enters the object under its extensions, then its magics; a later equal key takes the entry over
	ImageStream(Flags flags, const char *name, uint32_t magic = 0);
	ImageStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic = 0);
	ImageStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics);
	// removes the entries that still lead to this object
	virtual ~ImageStream();

	ImageStream(const ImageStream&) = delete;
	ImageStream &operator=(const ImageStream&) = delete;

	// a fresh object for formats whose calls need private state; the caller deletes it
	virtual ImageStream *instance() const;
	virtual bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async);
	virtual bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async);
	virtual bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality);
	// whether save can take the image (logging why not); asked before a file is created, so a refusal leaves it alone
	virtual bool checkSave(const Image &image) const;

	Flags getFlags() const { return flags; }
	bool canLoad() const { return (flags & FlagLoad) != 0; }
	bool canSave() const { return (flags & FlagSave) != 0; }

	// by the lower-cased extension (or the whole name without one), else by a non-zero magic; logs each miss
	static ImageStream *get(const String &name, uint32_t magic = 0);
	// whether a format that can load is found the same way; a name rules out the magic; silent
	static bool check(const String &name, uint32_t magic = 0);
	// the registered extensions as ".a.b.c" in ascending order
	static String getLoadFormats();
	static String getSaveFormats();

private:
	void register_name(const char *name);
	void register_magic(uint32_t magic);
	static String get_formats(Flags mask);
	// the lookup behind get and check
	static ImageStream *find(const String &name, uint32_t magic, bool probe);

	Flags flags;
};

} // namespace Velk
