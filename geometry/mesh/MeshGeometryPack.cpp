// Packing of attribute pairs into one attribute of twice the element width, and taking them apart again.
#include "core/Log.h"
#include "geometry/mesh/MeshGeometry.h"

namespace Velk {

namespace {

// the packed format of a pair of one type and the format each half is stored in
struct Packing {
	Format packed;
	Format half;
};

Packing get_packing(MeshAttribute::Type type) {
	switch(type) {
		case MeshAttribute::Position: return { FormatRGBAu32, FormatRGBf21 };
		case MeshAttribute::TexCoord: return { FormatRGBAf32, FormatRGf32 };
		default: return { FormatRGu32, FormatRGBAu8n };
	}
}

// Two attributes make a pair when one packed element can hold an element of each, index for index.
bool is_pair(const MeshAttribute *a, const MeshAttribute *b) {
	return a->getType() == b->getType() && a->getIndices() == b->getIndices() && a->getSize() == b->getSize();
}

} // namespace

// Packs adjacent pairs of the list into new attributes; the new ones are appended to `packed` when given.
bool MeshGeometry::pack_pairs(const Array<MeshAttribute*> &candidates, bool remove, bool four, Array<MeshAttribute*> *packed) {
	for(uint32_t i = 0; i + 1 < candidates.size();) {
		MeshAttribute *first = candidates[i];
		MeshAttribute *second = candidates[i + 1];
		if(!is_pair(first, second)) {
			i++;
			continue;
		}
		Packing packing = four ? Packing { FormatRGBAu32, FormatRGu32 } : get_packing(first->getType());
		MeshAttribute *attribute = new MeshAttribute(first->getType(), packing.packed, first->getSize(), first->getName().get(), first->getIndex());
		if(!attribute->packAttributes(first, second, packing.half)) {
			Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't pack %s attribute\n", first->getTypeName());
			delete attribute;
			return false;
		}
		addAttribute(attribute, first->getIndices(), false);
		if(packed != nullptr) packed->append(attribute);
		if(remove) {
			delete first;
			delete second;
		}
		i += 2;
	}
	return true;
}

bool MeshGeometry::packAttributes(bool remove) {
	// attributes that are packed already are left alone: a second packing would narrow them
	Array<MeshAttribute*> candidates;
	const MeshAttribute::Type order[3] = { MeshAttribute::Position, MeshAttribute::TexCoord, MeshAttribute::Color };
	for(MeshAttribute::Type type : order) {
		for(MeshAttribute *attribute : attributes) {
			if(attribute->getType() != type || attribute->isPacked()) continue;
			if(type == MeshAttribute::Position && attribute->getIndex() == 0) continue;
			candidates.append(attribute);
		}
	}
	Array<MeshAttribute*> packed;
	if(!pack_pairs(candidates, remove, false, &packed)) return false;
	// two-colour attributes pair up again into four colours per element
	Array<MeshAttribute*> colors;
	for(MeshAttribute *attribute : packed) {
		if(attribute->getType() == MeshAttribute::Color) colors.append(attribute);
	}
	return pack_pairs(colors, remove, true, nullptr);
}

// Splits one packed attribute into two of its type with the indices i and i + step.
bool MeshGeometry::unpack_attribute(MeshAttribute *source, Format format, uint32_t step, bool remove, Array<MeshAttribute*> *unpacked) {
	MeshAttribute *first = new MeshAttribute(source->getType(), format, source->getSize(), source->getName().get(), source->getIndex());
	MeshAttribute *second = new MeshAttribute(source->getType(), format, source->getSize(), source->getName().get(), source->getIndex() + step);
	if(!source->unpackAttributes(first, second)) {
		Log::printf(Log::Error, "MeshAttribute::unpackAttributes(): can't unpack %s attribute\n", source->getTypeName());
		delete first;
		delete second;
		return false;
	}
	addAttribute(first, source->getIndices(), false);
	addAttribute(second, source->getIndices(), false);
	if(unpacked != nullptr) {
		unpacked->append(first);
		unpacked->append(second);
	}
	if(remove) delete source;
	return true;
}

bool MeshGeometry::unpackAttributes(bool remove) {
	Array<MeshAttribute*> fours;
	Array<MeshAttribute*> pairs;
	for(MeshAttribute *attribute : attributes) {
		if(attribute->getType() == MeshAttribute::Basis || !attribute->isPacked()) continue;
		if(attribute->getType() == MeshAttribute::Color && attribute->getFormat() == FormatRGBAu32) fours.append(attribute);
		else pairs.append(attribute);
	}
	for(MeshAttribute *attribute : fours) {
		if(!unpack_attribute(attribute, FormatRGu32, 2, remove, &pairs)) return false;
	}
	for(MeshAttribute *attribute : pairs) {
		Format format = (attribute->getType() == MeshAttribute::Position) ? FormatRGBf21 : (attribute->getType() == MeshAttribute::TexCoord) ? FormatRGf32 : FormatRGBAu8n;
		if(!unpack_attribute(attribute, format, 1, remove, nullptr)) return false;
	}
	return true;
}

} // namespace Velk
