// A measurement of GPU work: elapsed time, a timestamp, passed samples or pipeline statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shader/PlatformBase.h"

namespace Velk {

class Buffer;

class Query : public PlatformBase {
public:
	enum Type : uint32_t {
		TypeUnknown = 0,
		TypeTime,			// microseconds from begin to end
		TypeClock,			// one raw GPU timestamp taken at end
		TypeSamples,		// exact count of passed samples
		TypeSamples1,		// non-zero when any sample passed
		TypeStatistics,		// the eleven pipeline counters
		NumTypes,
	};

	struct Statistics {
		uint64_t inputVertices;
		uint64_t inputPrimitives;
		uint64_t vertexInvocations;
		uint64_t controlPatches;
		uint64_t evaluateInvocations;
		uint64_t geometryInvocations;
		uint64_t geometryPrimitives;
		uint64_t fragmentInvocations;
		uint64_t computeInvocations;
		uint64_t clippingInvocations;
		uint64_t clippingPrimitives;
	};

	explicit Query(uint32_t adapter_index) : adapter_index(adapter_index) { }
	~Query() override { }
	Query(const Query&) = delete;
	Query &operator=(const Query&) = delete;

	Platform getPlatform() const override = 0;
	virtual void clear();
	virtual bool isCreated() const = 0;
	virtual bool isAvailable() const = 0;
	virtual bool create(Type type) = 0;
	// writes getTypeSize() bytes whatever the size says
	virtual bool get(void *data, size_t size, bool wait) const = 0;

	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }
	static uint32_t getTypeSize(Type type);
	uint32_t getTypeSize() const { return getTypeSize(type); }

	uint32_t getAdapterIndex() const { return adapter_index; }
	Type getType() const { return type; }
	bool isBegun() const { return begun; }
	bool isEnded() const { return ended; }

	// typed results; on failure the value keeps its start (all ones, or zeroes for statistics)
	uint64_t getTime(bool wait = true, bool *status = nullptr) const;
	uint32_t getSamples(bool wait = true, bool *status = nullptr) const;
	Statistics getStatistics(bool wait = true, bool *status = nullptr) const;

protected:
	bool check_begin() const;
	bool check_end() const { return true; }
	bool check_get(size_t size) const { (void)size; return true; }
	bool check_copy(const Buffer *buffer, size_t offset) const;

	uint32_t adapter_index;
	Type type = TypeUnknown;
	bool begun = false;
	bool ended = false;

private:
	static const char *const query_type_names[NumTypes];
	static const uint32_t type_sizes[NumTypes];
};

} // namespace Velk
