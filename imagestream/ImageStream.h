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

	/// Most bytes one load may allocate for its image or any working buffer (1 GiB unless set); the image and the
	/// buffers a reader, libpng and libjpeg hold for it count together. A file whose data would need more fails with its
	/// reader's "can't" message before allocating.
	static constexpr uint64_t DefaultLoadLimit = 1ull << 30;
	static void setLoadLimit(uint64_t bytes);
	static uint64_t getLoadLimit();

	// Checks for the readers, made before allocating what a header claims:
	// bytes the stream still holds when it knows its size (memory, mapped and named files), else ~0
	static uint64_t getRemaining(const Stream &stream);
	// whether `bytes` (overflow already folded into ~0) may be allocated for a load; logs "<who>: can't ..." otherwise
	static bool checkAllocation(uint64_t bytes, const char *who);
	// whether the data of `probe` (a header made with FlagInfo) is within the load limit
	static bool checkImage(const Image &probe, const char *who);
	// The libraries a reader calls (libpng, libjpeg) hold buffers of their own beside the image: together they stay
	// within the load limit, give or take this much for a decoder's state and tables that don't grow with the image.
	static constexpr uint64_t DecoderAllowance = 1ull << 20;
	// whether `image` bytes of image and `decoder` bytes of a library's buffers may be allocated; logs otherwise
	static bool checkDecoder(uint64_t image, uint64_t decoder, const char *who);
	// what a library may hold beside `image` bytes of image
	static uint64_t getDecoderLimit(uint64_t image);
	// Image::create for a reader: unless `flags` asks for the header only, the data must be within the load limit
	static bool createImage(Image &image, Image::Type type, Format format, const Size &size, uint32_t layers, bool mipmaps, Image::Flags flags, const char *who);

private:
	void register_name(const char *name);
	void register_magic(uint32_t magic);
	static String get_formats(Flags mask);
	// the lookup behind get and check
	static ImageStream *find(const String &name, uint32_t magic, bool probe);

	Flags flags;
};

} // namespace Velk
