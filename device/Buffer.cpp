// Buffer descriptions, the clear pattern rule and the argument checks shared by every backend.
#include "device/Buffer.h"

#include <cstring>

#include "core/Log.h"

namespace Velk {

// Indexed by bit position, so entry i names the flag 1u << i; the order must follow the enum from
// Read at bit 0 to Index at bit 16, and a new flag needs its name at the same index.
static const char *const buffer_flag_names[Buffer::NumFlags] = {
	"Read", "Write", "Source", "Sparse", "Shared", "Interop", "Dynamic", "Uniform", "Storage",
	"Tracing", "Binding", "Address", "Texel", "Indirect", "Conditional", "Vertex", "Index",
};

Buffer::~Buffer() {
}

// Returns the buffer to its state before create, dropping the name as well; adapter_index is not
// reset.
void Buffer::clear() {
	name.clear();
	flags = FlagNone;
	format = FormatUnknown;
	size = 0;
	page_size = 0;
	mapped = false;
}

void Buffer::setName(const char *n) {
	// A null name is stored as empty, which getDescription then leaves out.
	name = (n != nullptr) ? n : "";
}

String Buffer::getFlagsName(Flags flags) {
	String ret;
	// Walks bits 0 to NumFlags - 1 and joins their names with spaces, so FlagRead | FlagSource
	// gives "Read Source"; bits at NumFlags and above are ignored, and an empty result becomes
	// "None".
	for(uint32_t i = 0; i < NumFlags; i++) {
		if((flags & (1u << i)) == 0) continue;
		if(!ret.empty()) ret += ' ';
		ret += buffer_flag_names[i];
	}
	if(ret.empty()) ret = "None";
	return ret;
}

String Buffer::getFlagsName() const {
	return getFlagsName(flags);
}

// Joins the parts that are present with single spaces: the name if any, the size through
// String::fromBytes, the flag names unless there are none, and the format name only when it is
// known and in range.
String Buffer::getDescription() const {
	String ret;
	if(!name.empty()) {
		ret += name;
		ret += ' ';
	}
	ret += String::fromBytes(size, 2);
	if(flags != FlagNone) {
		ret += ' ';
		ret += getFlagsName();
	}
	if(format != FormatUnknown && format < FormatNum) {
		ret += ' ';
		ret += getFormatName(format);
	}
	return ret;
}

// Stores the arguments first, then rejects the three host and sparse pairs in a fixed order,
// logging only the first pair found; a rejected buffer is cleared, so the stored values do not
// survive.
bool Buffer::init(Flags f, uint64_t s, Format fmt) {
	flags = f;
	size = s;
	format = fmt;
	const char *pair = nullptr;
	if(hasFlags(FlagRead | FlagWrite)) pair = "Read Write";
	else if(hasFlags(FlagRead | FlagSparse)) pair = "Read Sparse";
	else if(hasFlags(FlagWrite | FlagSparse)) pair = "Write Sparse";
	if(pair != nullptr) {
		Log::printf(Log::Error, "Buffer::create(): can't create buffer with %s flags\n", pair);
		clear();
		return false;
	}
	return true;
}

// Takes flags, format and size from a created buffer that carries Shared or Interop (either one is
// enough); those two bits are removed from the copied flags, and the name, page size and mapped
// state are not copied.
bool Buffer::init(const Buffer *buffer) {
	if(buffer == nullptr || !buffer->isCreated()) {
		Log::print(Log::Error, "Buffer::create(): buffer is not created\n");
		clear();
		return false;
	}
	if(!buffer->hasFlag(FlagShared | FlagInterop)) {
		Log::print(Log::Error, "Buffer::create(): buffer has no Shared or Interop flag\n");
		clear();
		return false;
	}
	flags = buffer->flags & ~(FlagShared | FlagInterop);
	format = buffer->format;
	size = buffer->size;
	return true;
}

// The offset must lie strictly inside the buffer: on a 256-byte buffer offset 200 with size 56
// passes, size 57 fails, offset 256 fails even with size 0, and an empty buffer rejects every
// range; the logged range is cut to 32 bits.
bool Buffer::check(uint64_t offset, uint64_t s) const {
	// written so that a huge size can't wrap around the end
	if(offset < size && s <= size - offset) return true;
	Log::printf(Log::Error, "Buffer::check(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + s), getDescription().get());
	return false;
}

bool Buffer::check_set(uint64_t offset, uint64_t s) const {
	// Setting is refused on Read buffers; when the range is bad, check logs first and this adds a
	// second line.
	if(!hasFlag(FlagRead) && check(offset, s)) return true;
	Log::printf(Log::Error, "Buffer::set(): can't set %s buffer\n", getDescription().get());
	return false;
}

bool Buffer::check_get(uint64_t offset, uint64_t s) const {
	if(check(offset, s)) return true;
	Log::printf(Log::Error, "Buffer::get(): can't get %s buffer\n", getDescription().get());
	return false;
}

// Mapping needs Read or Write, either one is enough, so a buffer with neither can't be mapped.
bool Buffer::check_map(uint64_t offset, uint64_t s) const {
	if(hasFlag(FlagRead | FlagWrite) && check(offset, s)) return true;
	Log::printf(Log::Error, "Buffer::map(): can't map %s buffer\n", getDescription().get());
	return false;
}

bool Buffer::check_copy(uint64_t dest_offset, const Buffer *src, uint64_t src_offset, uint64_t s) const {
	// Only the source needs FlagSource; the destination's flags are not checked, and the same size
	// s is checked against both ranges.
	if(src == nullptr || !src->hasFlag(FlagSource)) {
		Log::print(Log::Error, "Buffer::copy(): can't copy non-source buffer\n");
		return false;
	}
	if(!src->check(src_offset, s)) {
		Log::print(Log::Error, "Buffer::copy(): invalid src range\n");
		return false;
	}
	if(!check(dest_offset, s)) {
		Log::print(Log::Error, "Buffer::copy(): invalid dest range\n");
		return false;
	}
	return true;
}

bool Buffer::check_bind(const uint64_t *offsets, const uint64_t *sizes, uint32_t count) const {
	if(!hasFlag(FlagSparse)) {
		Log::print(Log::Error, "Buffer::bind(): can't bind non-sparse buffer\n");
		return false;
	}
	if(count == 0 || offsets == nullptr || sizes == nullptr) {
		Log::printf(Log::Error, "Buffer::bind(): invalid number of ranges %u\n", count);
		return false;
	}
	for(uint32_t i = 0; i < count; i++) {
		uint64_t offset = offsets[i], s = sizes[i];
		// Each offset and size must be a multiple of page_size, and a zero page_size rejects every
		// range; with 65536-byte pages, offset 65536 and size 131072 pass the alignment test while
		// offset 4096 does not.
		if(page_size == 0 || offset % page_size != 0 || s % page_size != 0) {
			Log::printf(Log::Error, "Buffer::bind(): invalid range %u-%u for %u page\n", (uint32_t)offset, (uint32_t)(offset + s), page_size);
			return false;
		}
		if(offset >= size || s > size - offset) {
			Log::printf(Log::Error, "Buffer::bind(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + s), getDescription().get());
			return false;
		}
	}
	return true;
}

// Packs the clear value into a 32-bit word that repeats exactly across the buffer; only Plain
// formats qualify, and 8-bit values with 1, 2 or 4 components repeat their bytes, so components a,
// b give a b a b, while 3 components are refused because 3 does not divide 4.
uint32_t Buffer::get_clear_value(Format fmt, const void *value) const {
	if(value == nullptr) return 0;
	if(fmt < FormatNum && (format_types[fmt] & FormatTypePlain) != 0) {
		uint32_t components = format_components[fmt];
		uint32_t type = format_types[fmt];
		if((type & FormatType8Bit) != 0 && components >= 1 && components <= 4 && components != 3) {
			uint8_t b[4];
			const uint8_t *v = (const uint8_t*)value;
			for(uint32_t i = 0; i < 4; i++) b[i] = v[i % components];
			uint32_t ret;
			memcpy(&ret, b, 4);
			return ret;
		}
		if((type & FormatType16Bit) != 0 && components >= 1 && components <= 4) {
			uint16_t c[4] = {};
			memcpy(c, value, components * 2);
			// hi starts at ~0u as a not-found mark that a 16-bit component can never equal;
			// components {1, 2, 1, 2} give lo 1, hi 2 and the word 0x00020001, while {1, 2, 3, 4}
			// match no case and fall through.
			uint32_t lo = c[0], hi = ~0u;
			if(components == 1) hi = c[0];
			else if(components == 2) hi = c[1];
			else if(components == 3 && c[0] == c[1] && c[1] == c[2]) hi = c[0];
			else if(components == 4 && c[0] == c[2] && c[1] == c[3]) hi = c[1];
			if(hi != ~0u) return lo | (hi << 16);
		}
		if((type & FormatType32Bit) != 0 && components >= 1 && components <= 4) {
			uint32_t c[4] = {};
			memcpy(c, value, components * 4);
			bool same = true;
			// 32-bit values repeat only when every component equals the first, as in {5, 5, 5}.
			for(uint32_t i = 1; i < components; i++) same = same && (c[i] == c[0]);
			if(same) return c[0];
		}
	}
	Log::printf(Log::Error, "Buffer::get_clear_value(): can't clear %s buffer\n", (fmt < FormatNum) ? getFormatName(fmt) : "Unknown");
	return 0;
}

} // namespace Velk
