// Welding of whole vertices: every attribute of a geometry ends up addressed through one shared index set.
#include <cstring>

#include "core/Allocator.h"
#include "core/Array.h"
#include "core/Log.h"
#include "core/String.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshOptimizer.h"

namespace Velk {

namespace {

// The place of one welded attribute inside a corner record, as a byte offset and a stride. It also
// keeps the type, format, index and name needed to rebuild the attribute afterwards.
struct WeldedAttribute {
	MeshAttribute::Type type = MeshAttribute::Unknown;
	Format format = FormatUnknown;
	uint32_t index = 0;
	uint32_t offset = 0;
	uint32_t stride = 0;
	String name;
};

// Relies on the enum order: every type from Position through Color, both included, is welded.
bool is_welded(MeshAttribute::Type type) { return type >= MeshAttribute::Position && type <= MeshAttribute::Color; }

} // namespace

bool MeshGeometry::optimizeAttributes(uint32_t material) {
	// validation before anything changes
	MeshIndices::Type reference = MeshIndices::Unknown;
	uint32_t num = 0, record = 0, primitive = 0;
	bool first = true;
	for(const MeshAttribute *attribute : attributes) {
		// The first welded attribute sets the primitive type, the corner count and the primitive
		// size. It must have indices of a known type; without them the loop breaks and the
		// function fails with "can't find indices". Later attributes need indices of the same type
		// and count. An attribute without indices is addressed by corner directly, so it must have
		// exactly one element per corner.
		if(!is_welded(attribute->type)) continue;
		if(first) {
			if(attribute->indices == nullptr || attribute->indices->type == MeshIndices::Unknown) break;
			reference = attribute->indices->type;
			num = attribute->indices->size;
			primitive = attribute->indices->getPrimitiveSize();
			first = false;
		} else if(attribute->indices != nullptr) {
			if(attribute->indices->type != reference) {
				Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): invalid indices type %s and %s\n", indices_type_names[attribute->indices->type], indices_type_names[reference]);
				return false;
			}
			if(attribute->indices->size != num) {
				Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): invalid indices size %u and %u\n", attribute->indices->size, num);
				return false;
			}
		} else if(attribute->size != num) {
			Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): invalid indices size %u and %u\n", attribute->size, num);
			return false;
		}
		// an index past the attribute's elements would read outside its data
		if(attribute->indices != nullptr && attribute->indices->size != 0 && attribute->indices->getMaxIndex() >= attribute->size) {
			Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): invalid index %u of %u elements\n", attribute->indices->getMaxIndex(), attribute->size);
			return false;
		}
		// The record size is the sum of the strides of all welded attributes.
		record += mesh_format_stride(attribute->format);
	}
	if(reference == MeshIndices::Unknown) {
		Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): can't find indices\n");
		return false;
	}
	// A primitive size of 0 is treated as 1, so the divisions and per-primitive loops below still
	// work.
	if(primitive == 0) primitive = 1;

	// the corners of the requested material's primitives
	Array<uint32_t> selection;
	bool selected = false;
	uint32_t material_set = (material != ~0u) ? findIndices(MeshIndices::Material) : ~0u;
	if(material_set != ~0u) {
		const MeshIndices *materials_indices = indices[material_set];
		// Primitives beyond the end of the material set are never selected.
		uint32_t primitives = num / primitive;
		if(materials_indices->size < primitives) primitives = materials_indices->size;
		for(uint32_t p = 0; p < primitives; p++) {
			if(materials_indices->get(p) != material) continue;
			for(uint32_t j = 0; j < primitive; j++) selection.append(p * primitive + j);
		}
		if(selection.size() == 0) {
			Log::printf(Log::Error, "MeshGeometry::optimizeAttributes(): invalid material index %u\n", material);
			return false;
		}
		// A material that covers every corner needs no selection, so the corners are then read
		// directly.
		selected = (selection.size() != num);
		if(selected) num = selection.size();
	}

	// one record per corner, the attributes side by side in list order
	ArrayStack<WeldedAttribute, 128> welded;
	unsigned char *records = Allocator::allocate((size_t)record * num);
	// A record size of zero gives a zero-byte buffer, which is not treated as a failure.
	if(records == nullptr && (size_t)record * num != 0) return false;
	uint32_t offset = 0;
	for(const MeshAttribute *attribute : attributes) {
		if(!is_welded(attribute->type)) continue;
		welded.append(WeldedAttribute());
		WeldedAttribute &w = welded.back();
		w.type = attribute->type;
		w.format = attribute->format;
		w.index = attribute->index;
		w.name = attribute->name;
		w.offset = offset;
		w.stride = mesh_format_stride(attribute->format);
		for(uint32_t k = 0; k < num && w.stride != 0; k++) {
			uint32_t corner = selected ? selection[k] : k;
			uint32_t element = (attribute->indices != nullptr) ? attribute->indices->get(corner) : corner;
			memcpy(records + (size_t)k * record + offset, attribute->data + (size_t)element * w.stride, w.stride);
		}
		offset += w.stride;
	}
	// Corners with identical record bytes are merged. The optimizer gives optimizer.num distinct
	// records in data, and for each corner the index of its record in indices.
	MeshOptimizer optimizer(records, num, record);
	Allocator::free(records, (size_t)record * num);

	for(uint32_t i = attributes.size(); i > 0; i--) delete attributes[i - 1];
	for(uint32_t i = indices.size(); i > 0; i--) {
		// With no material chosen, every primitive survives, so the material set still lines up
		// with the primitives and is kept. With one material chosen, only a subset survives and
		// the set is deleted.
		if(material == ~0u && indices[i - 1]->type == MeshIndices::Material) continue;
		delete indices[i - 1];
	}

	// vertices numbered in order of first use along the corners
	uint32_t distinct = optimizer.num;
	// numbers maps an optimizer vertex to its new number, with ~0u meaning none yet. order is the
	// inverse mapping.
	Array<uint32_t> numbers(distinct, ~0u);
	Array<uint32_t> order(distinct);
	uint32_t next = 0;
	// 16-bit indices are used only below 0xffff distinct vertices; 65535 vertices already take 32
	// bits.
	MeshIndices *set = new MeshIndices(reference, (distinct < 0xffffu) ? FormatRu16 : FormatRu32, num);
	for(uint32_t k = 0; k < num; k++) {
		// Optimizer indices 5, 2, 5 give new numbers 0, 1, 0, with order[0]=5 and order[1]=2.
		uint32_t u = optimizer.indices[k];
		if(numbers[u] == ~0u) {
			order[next] = u;
			numbers[u] = next++;
		}
		set->set(k, numbers[u]);
	}
	addIndices(set);
	for(const WeldedAttribute &w : welded) {
		// Each attribute is rebuilt with one element per distinct vertex, copied from that
		// vertex's record at the attribute's offset.
		MeshAttribute *attribute = new MeshAttribute(w.type, w.format, distinct, w.name.get(), w.index);
		for(uint32_t v = 0; v < distinct && w.stride != 0; v++) {
			memcpy(attribute->data + (size_t)v * w.stride, optimizer.data + (size_t)order[v] * record + w.offset, w.stride);
		}
		addAttribute(attribute, set);
	}
	return true;
}

} // namespace Velk
