// Plug-in interface of mesh file formats and the registries that find a plug-in by extension or magic.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/String.h"
#include "geometry/mesh/Mesh.h"

namespace Velk {

class Async;
class Stream;

class MeshStream {
public:
	using Flags = uint32_t;
	enum : uint32_t {
		FlagLoad = 1 << 0,
		FlagSave = 1 << 1,
	};

	MeshStream(Flags flags, const char *name, uint32_t magic = 0);
	MeshStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic = 0);
	MeshStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics);
	virtual ~MeshStream();

	MeshStream(const MeshStream &) = delete;
	MeshStream &operator=(const MeshStream &) = delete;

	// a fresh plug-in object for one operation, or null to use this one
	virtual MeshStream *instance() const { return nullptr; }
	virtual Mesh::Basis getBasis() const { return Mesh::BasisUnknown; }
	virtual bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) { return false; }
	virtual bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) { return false; }
	virtual bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) { return false; }

	Flags getFlags() const { return flags; }

	static MeshStream *get(const String &name, uint32_t magic);
	static bool check(const String &name, uint32_t magic = 0);
	static String getLoadFormats();
	static String getSaveFormats();

private:
	Flags flags;
};

// Registered extensions (as given) and magics; the registries do not own the plug-ins.
extern Map<String, MeshStream*> mesh_stream_names;
extern Map<uint32_t, MeshStream*> mesh_stream_magics;

} // namespace Velk
