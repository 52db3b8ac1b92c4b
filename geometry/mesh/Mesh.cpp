// Meshes: ownership of nodes, geometries and animations, deep copy, basis changes, bounds and streams.
#include "geometry/mesh/Mesh.h"

#include <cmath>

#include "core/File.h"
#include "core/Log.h"
#include "core/Source.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshBasis.h"
#include "geometry/mesh/MeshCarryBox.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshNode.h"
#include "geometry/mesh/MeshStream.h"

namespace Velk {

// Indexed by Axis value and used for log messages and basis names.
const char *const mesh_axes_names[Mesh::NumAxes] = { "Unknown", "+X", "+Y", "+Z", "-X", "-Y", "-Z" };
const char *const brep_basis_names[Mesh::NumBases] = {
	"Unknown", "XUpRight", "YUpRight", "ZUpRight", "XUpLeft", "YUpLeft", "ZUpLeft", "ZUpMaya",
};
// For each Basis, the front, right and up axes: YUpRight (index 2) has front +Z, right +X and up
// +Y.
const uint8_t brep_axes_0[Mesh::NumBases] = { 0, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisNY };
const uint8_t brep_axes_1[Mesh::NumBases] = { 0, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisNZ, Mesh::AxisNX, Mesh::AxisNY, Mesh::AxisPX };
const uint8_t brep_axes_2[Mesh::NumBases] = { 0, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPZ };

Mesh::Mesh() {}

// Deep copy in four steps: nodes first, then geometries with their joints pointed at the copied
// nodes, then animations, and last the hierarchy and node-geometry links, rebuilt by index.
Mesh::Mesh(const Mesh *mesh) : name(mesh->name) {
	for(const MeshNode *source : mesh->nodes) addNode(new MeshNode(*source), false);
	// a link counts only when it leads to a part of the source mesh
	auto node_index = [mesh](const MeshNode *node) -> uint32_t {
		// A node of another mesh, or one whose index names a different slot, gives ~0u, and the
		// copied link is not redirected.
		return (node != nullptr && node->index < mesh->nodes.size() && mesh->nodes[node->index] == node) ? node->index : ~0u;
	};
	for(const MeshGeometry *source : mesh->geometries) {
		MeshGeometry *geometry = new MeshGeometry(source);
		for(uint32_t k = 0; k < source->getNumJoints(); k++) {
			uint32_t i = node_index(source->getJoint(k)->getNode());
			if(i != ~0u) geometry->getJoint(k)->setNode(nodes[i]);
		}
		// Added without a node or a check, so the copies keep the source's order.
		addGeometry(geometry, nullptr, false);
	}
	for(const MeshAnimation *source : mesh->animations) addAnimation(new MeshAnimation(source), false);
	for(uint32_t i = 0; i < nodes.size(); i++) {
		const MeshNode *source = mesh->nodes[i];
		for(const MeshNode *child : source->children) {
			uint32_t j = node_index(child);
			if(j != ~0u) nodes[i]->addChild(nodes[j], true);
		}
		for(const MeshGeometry *geometry : source->geometries) {
			uint32_t j = geometry->index;
			// Geometries of other meshes, or ones with an index out of range, are not placed on
			// the copy.
			if(geometry->mesh == mesh && j < geometries.size()) nodes[i]->geometries.append(geometries[j]);
		}
	}
	// The axes are set last, after every part exists.
	setBasis(mesh->front, mesh->right, mesh->up);
}

Mesh::Mesh(const Mesh &mesh) : Mesh(&mesh) {}

Mesh::~Mesh() {
	clear();
	nodes.release();
	geometries.release();
	animations.release();
	name.release();
}

// Resets the axes to unknown and deletes every node, geometry and animation.
void Mesh::clear() {
	name.clear();
	front = right = up = AxisUnknown;
	clearNodes();
	clearGeometries();
	clearAnimations();
}

void Mesh::clearNodes() {
	for(MeshNode *node : nodes) {
		// cut every link first so that the destructor touches no other node
		node->mesh = nullptr;
		node->parent = nullptr;
		node->children.clear();
		node->geometries.clear();
		delete node;
	}
	nodes.clear();
}

void Mesh::clearGeometries() {
	for(MeshGeometry *geometry : geometries) {
		geometry->mesh = nullptr;
		delete geometry;
	}
	geometries.clear();
}

void Mesh::clearAnimations() {
	for(MeshAnimation *animation : animations) {
		animation->mesh = nullptr;
		delete animation;
	}
	animations.clear();
}

void Mesh::setName(const char *n) { name = (n != nullptr) ? n : ""; }

//
// nodes
//

uint32_t Mesh::addNode(MeshNode *node, bool check) {
	if(check && node->mesh == this && node->index != ~0u) return node->index;
	if(node->mesh != nullptr) node->mesh->removeNode(node);
	node->index = nodes.size();
	node->mesh = this;
	nodes.append(node);
	for(MeshGeometry *geometry : node->geometries) addGeometry(geometry, nullptr, true);
	return node->index;
}

// Fails unless the node's index names its own slot here. Later nodes shift down: removing index 1
// of 4 turns the old 2 and 3 into 1 and 2.
bool Mesh::removeNode(MeshNode *node) {
	if(node == nullptr || node->mesh != this || node->index == ~0u) return false;
	uint32_t position = node->index;
	if(position >= nodes.size() || nodes[position] != node) return false;
	node->mesh = nullptr;
	// the former parent must not keep a node that its new owner may delete
	if(node->parent != nullptr) node->parent->removeChild(node);
	node->parent = nullptr;
	nodes.remove(position);
	for(uint32_t i = position; i < nodes.size(); i++) nodes[i]->index = i;
	return true;
}

// Constant time through the stored index; a node of another mesh gives ~0u.
uint32_t Mesh::findNode(const MeshNode *node) const { return (node != nullptr && node->mesh == this) ? node->index : ~0u; }

// Returns the first node with this name; null matches the empty name.
uint32_t Mesh::findNode(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < nodes.size(); i++) {
		if(nodes[i]->name == n) return i;
	}
	return ~0u;
}

//
// geometries
//

uint32_t Mesh::addGeometry(MeshGeometry *geometry, MeshNode *node, bool check) {
	if(!check || geometry->mesh != this || geometry->index == ~0u) {
		if(geometry->mesh != nullptr) geometry->mesh->removeGeometry(geometry);
		geometry->index = geometries.size();
		geometry->mesh = this;
		geometries.append(geometry);
	}
	if(node != nullptr) {
		node->addGeometry(geometry, true);
		addNode(node, true);
	}
	return geometry->index;
}

bool Mesh::removeGeometry(MeshGeometry *geometry) {
	if(geometry == nullptr || geometry->mesh != this || geometry->index == ~0u) return false;
	uint32_t position = geometry->index;
	if(position >= geometries.size() || geometries[position] != geometry) return false;
	geometry->mesh = nullptr;
	geometries.remove(position);
	for(uint32_t i = position; i < geometries.size(); i++) geometries[i]->index = i;
	return true;
}

// Nodes placing old_geometry switch to new_geometry, which takes the old slot. The two swap
// indices, and every animation is deleted.
bool Mesh::replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry) {
	for(MeshNode *node : nodes) node->replaceGeometry(old_geometry, new_geometry);
	uint32_t position = geometries.findIndex(old_geometry);
	if(position == ~0u) return false;
	geometries[position] = new_geometry;
	new_geometry->mesh = this;
	old_geometry->mesh = nullptr;
	clearAnimations();
	uint32_t index = old_geometry->index;
	old_geometry->index = new_geometry->index;
	new_geometry->index = index;
	return true;
}

uint32_t Mesh::findGeometry(const MeshGeometry *geometry) const {
	return (geometry != nullptr && geometry->mesh == this) ? geometry->index : ~0u;
}

uint32_t Mesh::findGeometry(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < geometries.size(); i++) {
		if(geometries[i]->name == n) return i;
	}
	return ~0u;
}

bool Mesh::hasGeometryIndices(MeshIndices::Type type) const {
	for(const MeshGeometry *geometry : geometries) {
		if(geometry->hasIndices(type)) return true;
	}
	return false;
}

bool Mesh::hasGeometryAttribute(MeshAttribute::Type type) const {
	for(const MeshGeometry *geometry : geometries) {
		if(geometry->hasAttribute(type, 0u)) return true;
	}
	return false;
}

//
// animations
//

uint32_t Mesh::addAnimation(MeshAnimation *animation, bool check) {
	if(check && animation->mesh == this && animation->index != ~0u) return animation->index;
	if(animation->mesh != nullptr) animation->mesh->removeAnimation(animation);
	animations.reserve(animations.size() + 1);
	animation->index = animations.size();
	animations.append(animation);
	// Sizes the animation to one transform per current node.
	animation->setNumTransforms(nodes.size());
	animation->mesh = this;
	return animation->index;
}

// Uses the same checks and renumbering as removeNode.
bool Mesh::removeAnimation(MeshAnimation *animation) {
	if(animation == nullptr || animation->mesh != this || animation->index == ~0u) return false;
	uint32_t position = animation->index;
	if(position >= animations.size() || animations[position] != animation) return false;
	animation->mesh = nullptr;
	animations.remove(position);
	for(uint32_t i = position; i < animations.size(); i++) animations[i]->index = i;
	return true;
}

// new_animation takes the old slot and index and is sized to the node count; old_animation is
// unlinked, not deleted.
bool Mesh::replaceAnimation(MeshAnimation *old_animation, MeshAnimation *new_animation) {
	uint32_t position = animations.findIndex(old_animation);
	if(position == ~0u) return false;
	animations[position] = new_animation;
	new_animation->mesh = this;
	old_animation->mesh = nullptr;
	uint32_t index = old_animation->index;
	old_animation->index = new_animation->index;
	new_animation->index = index;
	new_animation->setNumTransforms(nodes.size());
	return true;
}

uint32_t Mesh::findAnimation(const MeshAnimation *animation) const {
	return (animation != nullptr && animation->mesh == this) ? animation->index : ~0u;
}

uint32_t Mesh::findAnimation(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < animations.size(); i++) {
		if(animations[i]->getName() == n) return i;
	}
	return ~0u;
}

//
// basis
//

bool Mesh::setBasis(Axis f, Axis r, Axis u) {
	const uint32_t t[3] = { f, r, u };
	if(front == f && right == r && up == u) return true;
	if(f == AxisUnknown || r == AxisUnknown || u == AxisUnknown) {
		front = right = up = AxisUnknown;
		return true;
	}
	if(f >= NumAxes || r >= NumAxes || u >= NumAxes || get_axis_index(f) == get_axis_index(r) || get_axis_index(r) == get_axis_index(u) ||
		get_axis_index(u) == get_axis_index(f)) {
		auto axis_name = [](Axis a) { return (a < NumAxes) ? mesh_axes_names[a] : "Unknown"; };
		Log::printf(Log::Error, "Mesh::setBasis(): can't set %s %s %s basis\n", axis_name(f), axis_name(r), axis_name(u));
		return false;
	}
	if(front == AxisUnknown || right == AxisUnknown || up == AxisUnknown) {
		front = f;
		right = r;
		up = u;
		return true;
	}
	uint32_t c[3] = { front, right, up };
	MeshBasisStep steps[6];
	// Up to 6 steps; front, right and up are read back from c afterwards.
	uint32_t num = get_basis_steps(c, t, steps);
	Matrix4x3<float> m;
	for(uint32_t i = 0; i < num; i++) {
		const MeshBasisStep &step = steps[i];
		// m gathers every step so that each attachment is carried once by the product.
		flip_axes_left(m, step.a, step.b, step.c);
		for(MeshNode *node : nodes) node->flipAxes(step.a, step.b, step.c);
		for(MeshGeometry *geometry : geometries) {
			geometry->flipAxes(step.a, step.b, step.c);
			// Each step also flips the triangle winding of every geometry.
			geometry->flipWinding();
		}
		for(MeshAnimation *animation : animations) animation->flipAxes(step.a, step.b, step.c);
	}
	for(MeshNode *node : nodes) {
		for(MeshAttachment *attachment : node->attachments) attachment->setTransform(attachment->getTransform() * m);
	}
	front = (Axis)c[0];
	right = (Axis)c[1];
	up = (Axis)c[2];
	// True only when the steps reached exactly the requested axes.
	return front == f && right == r && up == u;
}

// basis indexes the three tables, so it must be below NumBases.
bool Mesh::setBasis(Basis basis) { return setBasis((Axis)brep_axes_0[basis], (Axis)brep_axes_1[basis], (Axis)brep_axes_2[basis]); }

// Returns the first basis whose three table axes equal the current ones, else BasisUnknown.
Mesh::Basis Mesh::getBasis() const {
	for(uint32_t i = 0; i < NumBases; i++) {
		if(brep_axes_0[i] == front && brep_axes_1[i] == right && brep_axes_2[i] == up) return (Basis)i;
	}
	return BasisUnknown;
}

const char *Mesh::getFrontAxisName() const { return mesh_axes_names[front]; }
const char *Mesh::getRightAxisName() const { return mesh_axes_names[right]; }
const char *Mesh::getUpAxisName() const { return mesh_axes_names[up]; }

// Returns a named basis by its name; otherwise "Unknown" when front is unknown, else the three
// axis names, e.g. "-Z +X +Y".
String Mesh::getBasisName() const {
	Basis basis = getBasis();
	if(basis != BasisUnknown) return String(brep_basis_names[basis]);
	if(front == AxisUnknown) return String("Unknown");
	return String::format("%s %s %s", getFrontAxisName(), getRightAxisName(), getUpAxisName());
}

//
// transforms and bounds
//

void Mesh::createLocalTransforms(const Matrix4x3<double> &transform) {
	// Only nodes without a parent are called here.
	for(MeshNode *node : nodes) {
		if(node->parent == nullptr) node->createLocalTransforms(transform);
	}
}

void Mesh::createGlobalTransforms(const Matrix4x3<double> &transform) {
	for(MeshNode *node : nodes) {
		if(node->parent == nullptr) node->createGlobalTransforms(transform);
	}
}

bool Mesh::setTransform(const Vector3<double> &scale) {
	for(MeshNode *node : nodes) node->setTransform(scale);
	bool ret = true;
	// The call comes before && ret, so every geometry is scaled even after one fails; the result
	// is true only if all succeed.
	for(MeshGeometry *geometry : geometries) ret = geometry->setTransform(Vector3<float>(scale)) && ret;
	for(MeshAnimation *animation : animations) animation->setTransform(scale);
	return ret;
}

namespace {

// The cube around a sphere carried through a matrix, its radius scaled by the longest column.
template <class T>
BoundBox<T> carry_sphere(const BoundSphere<T> &sphere, const Matrix4x3<T> &m) {
	// Squared column lengths are compared, then one square root is taken: columns of length 2, 3
	// and 1 give 9, so a radius of 1 becomes 3.
	T scale = T(0);
	for(uint32_t j = 0; j < 3; j++) {
		T length = length2(m.getColumn(j));
		if(length > scale) scale = length;
	}
	Vector3<T> center = m * sphere.center;
	T radius = sphere.radius * std::sqrt(scale);
	return BoundBox<T>(center - Vector3<T>(radius), center + Vector3<T>(radius));
}

template <class T>
BoundBox<T> intersect(const BoundBox<T> &a, const BoundBox<T> &b) {
	// The box and the sphere bound the same points, so their overlap is the tighter bound.
	return BoundBox<T>(max(a.min, b.min), min(a.max, b.max));
}

// The geometry's stored box and sphere through its own transform.
BoundBox<double> stored_box(const MeshGeometry *geometry) {
	const Matrix4x3<float> &g = geometry->getTransform();
	return BoundBox<double>(intersect(mesh_carry_box(geometry->getBoundBox(), g), carry_sphere(geometry->getBoundSphere(), g)));
}

} // namespace

// Takes the union of the boxes of nodes placing geometries. If that is empty, it falls back to
// each geometry's stored box in its own transform.
BoundBox<double> Mesh::getBoundBox() const {
	BoundBox<double> ret;
	for(const MeshNode *node : nodes) {
		if(node->geometries.size() != 0) ret.expand(getBoundBox(node));
	}
	if(ret.isValid()) return ret;
	for(const MeshGeometry *geometry : geometries) ret.expand(stored_box(geometry));
	return ret;
}

BoundBox<double> Mesh::getBoundBox(const MeshNode *node) const {
	// The node's geometries are placed by its global transform followed by its pivot.
	Matrix4x3<double> n = node->global * node->pivot;
	BoundBox<double> ret;
	for(const MeshGeometry *geometry : node->geometries) {
		BoundBox<double> box = getBoundBox(geometry);
		// Jointed geometries are already placed through their joints' nodes, so the node transform
		// is not applied again.
		ret.expand((geometry->getNumJoints() != 0) ? box : mesh_carry_box(box, n));
	}
	return ret;
}

BoundBox<double> Mesh::getBoundBox(const MeshGeometry *geometry) const {
	// Takes the union over joints, each box and sphere carried by the joint node's global
	// transform times the joint, joint-space and geometry chain. Joints without a node are
	// skipped, and if none counts the stored box is used.
	if(geometry->getNumJoints() != 0) {
		BoundBox<double> ret;
		for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
			const MeshJoint *joint = geometry->getJoint(i);
			if(joint->getNode() == nullptr) continue;
			Matrix4x3<float> local = joint->getITransform() * geometry->getJointITransform() * geometry->getTransform();
			Matrix4x3<double> j = joint->getNode()->getGlobalTransform() * Matrix4x3<double>(local);
			BoundBox<double> box(joint->getBoundBox());
			BoundSphere<double> sphere(joint->getBoundSphere());
			ret.expand(intersect(mesh_carry_box(box, j), carry_sphere(sphere, j)));
		}
		if(ret.isValid()) return ret;
	}
	return stored_box(geometry);
}

//
// files and streams
//

namespace {

// Runs info or load on the stream's plug-in.
bool run_stream(Mesh &mesh, Stream &stream, Mesh::Flags flags, Async *async, bool load) {
	// Clears the mesh first. It finds the plug-in by stream name or, for an unnamed stream, by the
	// first four bytes, then runs it on a fresh instance when the plug-in makes one.
	const char *operation = load ? "load" : "info";
	mesh.clear();
	uint32_t magic = 0;
	if(stream.getName().empty()) {
		bool status = true;
		magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "Mesh::%s(): can't read magic\n", operation);
			return false;
		}
		// Steps back over the magic so the plug-in reads the stream from its start.
		if(!stream.seekCur(-4)) {
			Log::printf(Log::Error, "Mesh::%s(): can't seek 0x%08x stream\n", operation, magic);
			return false;
		}
	}
	StringStack<64> name(stream.getName());
	MeshStream *plugin = MeshStream::get(name, magic);
	MeshStream *instance = (plugin != nullptr) ? plugin->instance() : nullptr;
	MeshStream *target = (instance != nullptr) ? instance : plugin;
	bool ret = false;
	if(target != nullptr) ret = load ? target->load(stream, mesh, flags, async) : target->info(stream, mesh, flags, async);
	// The instance belongs to this call; the registered plug-in is not deleted.
	delete instance;
	if(ret) return true;
	if(magic != 0) Log::printf(Log::Error, "Mesh::%s(): can't %s \"%s\" 0x%08x stream\n", operation, operation, name.get(), magic);
	else Log::printf(Log::Error, "Mesh::%s(): can't %s \"%s\" stream\n", operation, operation, name.get());
	return false;
}

} // namespace

bool Mesh::info(const char *n, Flags flags, Async *async) {
	// The mesh is cleared even when the file fails to open.
	clear();
	Source source;
	if(!source.open(n, true)) {
		Log::printf(Log::Error, "Mesh::info(): can't open \"%s\" file\n", n);
		return false;
	}
	return info(source, flags, async);
}

bool Mesh::info(Stream &stream, Flags flags, Async *async) { return run_stream(*this, stream, flags, async, false); }

bool Mesh::load(const char *n, Flags flags, Async *async) {
	clear();
	Source source;
	if(!source.open(n, true)) {
		Log::printf(Log::Error, "Mesh::load(): can't open \"%s\" file\n", n);
		return false;
	}
	return load(source, flags, async);
}

bool Mesh::load(Stream &stream, Flags flags, Async *async) { return run_stream(*this, stream, flags, async, true); }

bool Mesh::save(const char *n, Flags flags) const {
	File file;
	if(!file.open(n, "wb")) {
		Log::printf(Log::Error, "Mesh::save(): can't create \"%s\" file\n", n);
		return false;
	}
	return save(file, flags);
}

// Chooses the plug-in by stream name only. When the plug-in prefers a basis the mesh lacks, it
// saves a converted deep copy, leaving this mesh unchanged.
bool Mesh::save(Stream &stream, Flags flags) const {
	MeshStream *plugin = MeshStream::get(stream.getName(), 0);
	MeshStream *instance = (plugin != nullptr) ? plugin->instance() : nullptr;
	MeshStream *target = (instance != nullptr) ? instance : plugin;
	Mesh *copy = nullptr;
	if(plugin != nullptr && plugin->getBasis() != BasisUnknown && getBasis() != plugin->getBasis()) {
		Basis basis = plugin->getBasis();
		copy = new Mesh(this);
		copy->setBasis(basis);
	}
	bool ret = (target != nullptr) && target->save(stream, (copy != nullptr) ? *copy : *this, flags);
	if(!ret) Log::printf(Log::Error, "Mesh::save(): can't save \"%s\" stream\n", stream.getName().get());
	// The copy and the instance are deleted whether or not saving succeeded.
	delete copy;
	delete instance;
	return ret;
}

uint64_t Mesh::getMemory() const {
	// Adds this object, the name's capacity and the memory each owned node, geometry and animation
	// reports.
	uint64_t ret = sizeof(Mesh) + name.getCapacity();
	for(const MeshNode *node : nodes) ret += node->getMemory();
	for(const MeshGeometry *geometry : geometries) ret += geometry->getMemory();
	for(const MeshAnimation *animation : animations) ret += animation->getMemory();
	return ret;
}

} // namespace Velk
