// Geometry bounds from positions and per-joint bounds and vertex sets from the skinning attributes.
#include "geometry/mesh/MeshGeometry.h"

#include <cfloat>

#include "core/Log.h"
#include "geometry/mesh/MeshJoint.h"

namespace Velk {

// Computes the geometry's box and sphere from a position attribute and, with skinning attributes
// present, each joint's bounds and vertex set; most exits return whether the geometry box is
// valid, and size mismatches return false.
bool MeshGeometry::createBounds(bool force, uint32_t position) {
	// ~0u picks the first Position attribute with index 0.
	if(position == ~0u) position = findAttribute(MeshAttribute::Position, 0);
	// a position outside the list is as good as none
	if(position >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createBounds(): can't find position attribute\n");
		return false;
	}
	const MeshAttribute *positions = attributes[position];
	// Existing valid bounds are kept unless force is set.
	if(!bound_box.isValid() || force) bound_box = positions->getBoundBox();
	if(!bound_sphere.isValid() || force) bound_sphere = positions->getBoundSphere();
	if(joints.size() == 0) return bound_box.isValid();

	bool valid = true;
	for(const MeshJoint *joint : joints) valid = valid && joint->getBoundBox().isValid() && joint->getBoundSphere().isValid();
	uint32_t j_index = findAttribute(MeshAttribute::Joints, 0);
	uint32_t w_index = findAttribute(MeshAttribute::Weights, 0);
	// Joint vertex sets are built only when a second Position attribute (index 1) exists.
	bool vertex_sets = findAttribute(MeshAttribute::Position, 1) != ~0u;
	// Joint bounds are left alone when the skinning attributes are missing, or when every joint's
	// bounds are valid and force is not set.
	if(j_index == ~0u || w_index == ~0u || (valid && !force)) return bound_box.isValid();

	const MeshAttribute *joint_numbers = attributes[j_index];
	const MeshAttribute *weights = attributes[w_index];
	uint32_t size = positions->getSize();
	// Joint numbers and weights must have one element per position.
	if(joint_numbers->getSize() != size) {
		Log::printf(Log::Error, "MeshGeometry::createBounds(): invalid joints attribute size %u and %u\n", joint_numbers->getSize(), size);
		return false;
	}
	if(weights->getSize() != size) {
		Log::printf(Log::Error, "MeshGeometry::createBounds(): invalid weights attribute size %u and %u\n", weights->getSize(), size);
		return false;
	}
	MeshAttribute *joints_copy = nullptr, *weights_copy = nullptr;
	// Converting gives four 32-bit joint numbers per vertex, read below as numbers[v * 4 + k].
	if(joint_numbers->getFormat() != FormatRGBAu32) {
		joints_copy = joint_numbers->toFormat(FormatRGBAu32);
		if(joints_copy == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported joints attribute format %s\n", getFormatName(joint_numbers->getFormat()));
			return bound_box.isValid();
		}
		joint_numbers = joints_copy;
	}
	if(weights->getFormat() != FormatRGBAf32) {
		weights_copy = weights->toFormat(FormatRGBAf32);
		if(weights_copy == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported weights attribute format %s\n", getFormatName(weights->getFormat()));
			delete joints_copy;
			return bound_box.isValid();
		}
		weights = weights_copy;
	}

	uint32_t num_joints = joints.size();
	Array<Array<Vector3<float>>> points(num_joints);
	Array<Array<uint32_t>> vertices(num_joints);
	if(positions->getFormat() == FormatRGBf32) {
		const Vector3<float> *p = reinterpret_cast<const Vector3<float>*>(positions->getData());
		const uint32_t *numbers = reinterpret_cast<const uint32_t*>(joint_numbers->getData());
		const float *w = reinterpret_cast<const float*>(weights->getData());
		for(uint32_t v = 0; v < size; v++) {
			for(uint32_t k = 0; k < 4; k++) {
				uint32_t joint = numbers[v * 4 + k];
				// Slots with weight below 1e-6 or an out-of-range joint are skipped; a joint named
				// in two slots of one vertex receives that vertex twice.
				if(w[v * 4 + k] < 1e-06f || joint >= num_joints) continue;
				points[joint].append(p[v]);
				if(vertex_sets) vertices[joint].append(v);
			}
		}
	} else {
		// The error doesn't stop the loop below, so every joint then gets the empty box and
		// sphere.
		Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported position attribute format %s\n", getFormatName(positions->getFormat()));
	}
	for(uint32_t i = 0; i < num_joints; i++) {
		MeshJoint *joint = joints[i];
		BoundBox<float> box;
		// A radius of -FLT_MAX marks the sphere empty when a joint has no points.
		BoundSphere<float> sphere(Vector3<float>(0.0f), -FLT_MAX);
		if(points[i].size() != 0) {
			box.set(points[i].data(), points[i].size());
			sphere.set(points[i].data(), points[i].size());
		}
		joint->setBoundBox(box);
		joint->setBoundSphere(sphere);
		if(!vertex_sets || vertices[i].size() == 0) continue;
		if(joint->getIndices() == nullptr) {
			// Vertex numbers up to 0xFFFE fit the 16-bit set; addJoint with check true links the
			// set to the joint and adds it to the list.
			MeshIndices *set = new MeshIndices(MeshIndices::Joint, (size <= 0xFFFE) ? FormatRu16 : FormatRu32, "");
			addJoint(joint, nullptr, set, true);
		}
		// a set brought narrower than the vertex numbers is widened, so that no number loses its high bits
		MeshIndices *set = joint->getIndices();
		// Vertices were appended in rising order, so the last one is the largest; e.g. vertex
		// 70000 in an Ru16 set makes it Ru32.
		uint32_t last = vertices[i][vertices[i].size() - 1];
		Format format = set->getFormat();
		if((format == FormatRu8 && last > 0xFFu) || (format == FormatRu16 && last > 0xFFFFu)) {
			set->create(set->getType(), (last > 0xFFFFu) ? FormatRu32 : FormatRu16, 0);
		}
		set->setData(vertices[i].data(), FormatRu32, vertices[i].size());
	}
	// Deleting a null copy does nothing.
	delete joints_copy;
	delete weights_copy;
	return bound_box.isValid();
}

} // namespace Velk
