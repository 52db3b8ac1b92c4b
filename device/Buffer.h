// A GPU buffer as every backend sees it: name, usage flags, element format and size, with the argument checks.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "shader/PlatformBase.h"
#include "image/Format.h"

namespace Velk {

class Buffer : public PlatformBase {
public:
	typedef uint32_t Flags;
	enum : uint32_t {
		FlagNone = 0,
		FlagRead = 1u << 0,			// the host reads it: host-visible cached memory
		FlagWrite = 1u << 1,		// the host writes it: host-visible memory
		FlagSource = 1u << 2,		// can be copied from and downloaded
		FlagSparse = 1u << 3,		// memory bound page by page
		FlagShared = 1u << 4,		// a host block imported into the device
		FlagInterop = 1u << 5,		// memory exported to other APIs or processes
		FlagDynamic = 1u << 6,
		FlagUniform = 1u << 7,
		FlagStorage = 1u << 8,
		FlagTracing = 1u << 9,
		FlagBinding = 1u << 10,
		FlagAddress = 1u << 11,
		FlagTexel = 1u << 12,
		FlagIndirect = 1u << 13,
		FlagConditional = 1u << 14,
		FlagVertex = 1u << 15,
		FlagIndex = 1u << 16,
		NumFlags = 17,
	};

	explicit Buffer(uint32_t index) : adapter_index(index) { }
	virtual ~Buffer();

	Buffer(const Buffer&) = delete;
	Buffer &operator=(const Buffer&) = delete;

	Platform getPlatform() const override = 0;
	virtual void clear();
	virtual bool isCreated() const = 0;
	virtual void setName(const char *name);
	virtual String getFlagsName() const;
	virtual String getDescription() const;
	virtual bool create(Flags flags, uint64_t size, Format format = FormatUnknown) = 0;

	static String getFlagsName(Flags flags);

	uint32_t getAdapterIndex() const { return adapter_index; }
	const String &getName() const { return name; }
	Flags getFlags() const { return flags; }
	bool hasFlag(Flags flag) const { return (flags & flag) != 0; }
	bool hasFlags(Flags mask) const { return (flags & mask) == mask; }
	Format getFormat() const { return format; }
	uint64_t getSize() const { return size; }
	uint32_t getPageSize() const { return page_size; }
	bool isMapped() const { return mapped; }

	// the 32-bit pattern that repeats a clear value of the format; 0 for a null value
	uint32_t get_clear_value(Format format, const void *value) const;

	// argument checks of the transfers; each logs what is wrong
	bool check(uint64_t offset, uint64_t size) const;
	bool check_set(uint64_t offset, uint64_t size) const;
	bool check_get(uint64_t offset, uint64_t size) const;
	bool check_map(uint64_t offset, uint64_t size) const;
	bool check_copy(uint64_t dest_offset, const Buffer *src, uint64_t src_offset, uint64_t size) const;
	bool check_bind(const uint64_t *offsets, const uint64_t *sizes, uint32_t count) const;

protected:
	// for the backend's create: each failure logs and leaves the buffer cleared
	bool init(Flags flags, uint64_t size, Format format);
	bool init(const Buffer *buffer);

	uint32_t adapter_index = ~0u;
	String name;
	Flags flags = FlagNone;
	Format format = FormatUnknown;
	uint64_t size = 0;
	uint32_t page_size = 0;
	bool mapped = false;
};

} // namespace Velk
