// Plug-in interface of brep model files, registered by lower-case extension and by 32-bit magic.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/String.h"
#include "geometry/brep/Brep.h"

namespace Velk {

class Async;
class Stream;

class BrepStream {
public:
	using Flags = uint32_t;
	enum : uint32_t {
		FlagLoad = 1 << 0,
		FlagSave = 1 << 1,
	};

	BrepStream(Flags flags, const char *name, uint32_t magic = 0);
	BrepStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic = 0);
	BrepStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<unsigned int> magics);
	virtual ~BrepStream();

	BrepStream(const BrepStream &) = delete;
	BrepStream &operator=(const BrepStream &) = delete;

	// a fresh object for one operation, deleted by the caller; null to use the registered one
	virtual BrepStream *instance() const { return nullptr; }
	// the basis the plug-in's files use, Unknown for no preference
	virtual Brep::Basis getBasis() const { return Brep::Unknown; }
	virtual bool info(Stream &stream, Brep &brep, Brep::Flags flags, Async *async);
	virtual bool load(Stream &stream, Brep &brep, Brep::Flags flags, Async *async);
	virtual bool save(Stream &stream, const Brep &brep, Brep::Flags flags);

	Flags getFlags() const { return flags; }

	static BrepStream *get(const String &name, uint32_t magic);
	static bool check(const String &name, uint32_t magic = 0);
	static String getLoadFormats();
	static String getSaveFormats();

private:
	void add_name(const char *name);
	void add_magic(uint32_t magic);

	Flags flags = 0;
};

} // namespace Velk
