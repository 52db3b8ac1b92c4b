// Copies of material records: images and blobs are copied, the source keeps its own.
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

MeshMaterialParameter &MeshMaterialParameter::operator=(const MeshMaterialParameter &parameter) {
	if(this == &parameter) return *this;
	name = parameter.name;
	flags = parameter.flags;
	value = parameter.value;
	scalar = parameter.scalar;
	vector = parameter.vector;
	matrix = parameter.matrix;
	color = parameter.color;
	text = parameter.text;
	image.copy(parameter.image);
	blob.setData(parameter.blob);
	return *this;
}

} // namespace Velk
