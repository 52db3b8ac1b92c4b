// Brep faces: geometry and curve links, control vertices, the parameter block and comparison.
#include "geometry/brep/BrepAxes.h"
#include "geometry/brep/BrepFace.h"

#include <cstring>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepGeometry.h"

namespace Velk {

// getTypeName indexes this table with the Type value.
const char *const face_type_names[BrepFace::NumTypes] = {
	"Unknown", "Plane", "Sphere", "Cylinder", "Cone", "Torus", "Lemon", "Revolve1", "Revolve2", "Revolve3", "Extrude1", "Extrude2",
	"Extrude3", "Surface1x1", "Surface1x2", "Surface1x3", "Surface2x1", "Surface2x2", "Surface2x3", "Surface3x1", "Surface3x2",
	"Surface3x3",
};

namespace {

// Equal when the two values lie within threshold of each other.
int32_t compare_threshold(double a, double b, double threshold) {
	if(b - threshold > a) return -1;
	if(a > b + threshold) return 1;
	return 0;
}

// Exact comparison; a NaN on either side gives -1 because of the negated test.
int32_t compare_plain(double a, double b) {
	if(!(a >= b)) return -1;
	if(a > b) return 1;
	return 0;
}

} // namespace

// A null name becomes the empty string.
BrepFace::BrepFace(const char *name) : name(name != nullptr ? name : "") {}

BrepFace::BrepFace(Type type, const char *name) : name(name != nullptr ? name : ""), type(type) {}

BrepFace::BrepFace(Type type, BrepGeometry *geometry, const char *name) : BrepFace(type, name) {
	if(geometry != nullptr) geometry->addFace(this);
}

// Deep copy: every curve is duplicated and attached to the new face, and the parameter block is
// copied as raw bytes. The geometry and material links are not copied.
BrepFace::BrepFace(const BrepFace *face)
	: name(face->name), type(face->type), winding(face->winding), vertices(face->vertices), bound_rect(face->bound_rect),
	  bound_circle(face->bound_circle), bound_box(face->bound_box), bound_sphere(face->bound_sphere), transform(face->transform),
	  itransform(face->itransform) {
	curves.reserve(face->curves.size());
	for(const BrepCurve *curve : face->curves) addCurve(new BrepCurve(curve));
	memcpy(parameters, face->parameters, sizeof(parameters));
}

BrepFace::BrepFace(const BrepFace &face) : BrepFace(&face) {}

BrepFace::~BrepFace() {
	// clear() detaches from the geometry and deletes the curves before the storage is released.
	clear();
	curves.release();
	vertices.release();
	name.release();
}

void BrepFace::clear() {
	name.clear();
	if(geometry != nullptr) geometry->removeFace(this);
	geometry = nullptr;
	material = nullptr;
	// The default winding is 1.0.
	winding = 1.0;
	clearCurves();
	vertices.clear();
	bound_rect.clear();
	bound_circle.clear();
	bound_box.clear();
	bound_sphere.clear();
	transform = Matrix4x3<double>::identity;
	itransform = Matrix4x3<double>::identity;
	memset(parameters, 0, sizeof(parameters));
}

void BrepFace::clearCurves() {
	for(BrepCurve *curve : curves) {
		// The link is cleared first, so the curve's destructor does not call removeCurve while
		// this loop walks the list.
		curve->face = nullptr;
		delete curve;
	}
	curves.clear();
}

void BrepFace::setName(const char *n) { name = (n != nullptr) ? n : ""; }

const char *BrepFace::getTypeName(Type t) { return face_type_names[t]; }

void BrepFace::setGeometry(BrepGeometry *g) {
	if(g == geometry) return;
	// BrepGeometry::addFace sets the link; passing nullptr detaches through the current geometry.
	if(g != nullptr) g->addFace(this);
	else geometry->removeFace(this);
}

uint32_t BrepFace::addCurve(BrepCurve *curve) {
	// A curve already on a face, this one included, is removed first, so adding it again moves it
	// to the end of the list instead of listing it twice.
	if(curve->face != nullptr) curve->face->removeCurve(curve);
	uint32_t ret = curves.size();
	curves.append(curve);
	curve->face = this;
	return ret;
}

bool BrepFace::removeCurve(BrepCurve *curve) {
	// Linear search; returns false when the curve is not on this face.
	uint32_t i = curves.findIndex(curve);
	if(i == ~0u) return false;
	curves.remove(i);
	curve->face = nullptr;
	return true;
}

void BrepFace::setVertices(const Array<Vector3<double>> &v) {
	if(&v != &vertices) vertices.copy(v);
}
uint32_t BrepFace::addVertex(const Vector3<double> &v) {
	uint32_t ret = vertices.size();
	vertices.append(v);
	return ret;
}
uint32_t BrepFace::addVertices(const Vector3<double> &v0, const Vector3<double> &v1) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1});
	return ret;
}
uint32_t BrepFace::addVertices(const Vector3<double> &v0, const Vector3<double> &v1, const Vector3<double> &v2) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1, v2});
	return ret;
}
uint32_t BrepFace::addVertices(const Vector3<double> &v0, const Vector3<double> &v1, const Vector3<double> &v2, const Vector3<double> &v3) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1, v2, v3});
	return ret;
}

void BrepFace::setExtrudeDirection(const Vector3<double> &d) {
	// The direction takes slots 1 to 3; compare() checks slot 0 of extrude faces exactly, apart
	// from this.
	parameters[1] = d.x;
	parameters[2] = d.y;
	parameters[3] = d.z;
}

// slot 1 holds the surface width and height as two 32-bit integers, width first
void BrepFace::setSurfaceWidth(uint32_t width) { memcpy(reinterpret_cast<unsigned char*>(parameters) + 0, &width, 4); }
uint32_t BrepFace::getSurfaceWidth() const {
	uint32_t ret;
	memcpy(&ret, reinterpret_cast<const unsigned char*>(parameters) + 0, 4);
	return ret;
}
// The height fills bytes 4 to 7, right after the width, so both live in the first double of the
// block. compare() reads them through these getters, not as a[0].
void BrepFace::setSurfaceHeight(uint32_t height) { memcpy(reinterpret_cast<unsigned char*>(parameters) + 4, &height, 4); }
uint32_t BrepFace::getSurfaceHeight() const {
	uint32_t ret;
	memcpy(&ret, reinterpret_cast<const unsigned char*>(parameters) + 4, 4);
	return ret;
}
void BrepFace::setSurfaceWrap(const Vector2<double> &w) {
	// The wrap periods take slots 1 and 2, which compare() checks exactly for surface faces.
	parameters[1] = w.x;
	parameters[2] = w.y;
}

uint32_t BrepFace::getSurfaceDegreeX() const {
	if(type < Surface1x1 || type > Surface3x3) return 0;
	// The nine surface types run in order, with the X degree in the thirds and the Y degree in the
	// remainder. Surface2x3 has offset 5, so X is 5 / 3 + 1 = 2 and Y is 5 % 3 + 1 = 3.
	return (type - Surface1x1) / 3 + 1;
}
uint32_t BrepFace::getSurfaceDegreeY() const {
	if(type < Surface1x1 || type > Surface3x3) return 0;
	return (type - Surface1x1) % 3 + 1;
}

void BrepFace::setTransform(const Matrix4x3<double> &t) {
	transform = t;
	// Computes the inverse; the two-argument overload stores the given inverse unchecked.
	itransform = inverse(t);
}
void BrepFace::setTransform(const Matrix4x3<double> &t, const Matrix4x3<double> &i) {
	transform = t;
	itransform = i;
}

void BrepFace::flipWinding() {
	// Reverses only the curves; the winding field stays as it is.
	for(BrepCurve *curve : curves) curve->flipWinding();
}

void BrepFace::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	// Invalid axis numbers leave the face unchanged. The transform takes the flip from the left
	// and the inverse takes it from the right.
	if(!brep_axes_valid(a, b, c)) return;
	flip_axes_left(transform, a, b, c);
	flip_axes_right(itransform, a, b, c);
}

// Compares in this order: type, curve count, vertex count, exact winding, each curve in list
// order, vertices (only when full), the parameters for the type, and finally, when full, the
// transform against t times the other face's transform. The transform uses a fixed 1e-8 tolerance
// whatever threshold is given.
int32_t BrepFace::compare(const BrepFace *face, const Matrix4x3<double> &t, double threshold, bool full) const {
	if(type != face->type) return (type < face->type) ? -1 : 1;
	if(curves.size() != face->curves.size()) return (curves.size() < face->curves.size()) ? -1 : 1;
	if(vertices.size() != face->vertices.size()) return (vertices.size() < face->vertices.size()) ? -1 : 1;
	int32_t ret = compare_plain(winding, face->winding);
	for(uint32_t i = 0; ret == 0 && i < curves.size(); i++) ret = curves[i]->compare(face->curves[i], threshold);
	for(uint32_t i = 0; full && ret == 0 && i < vertices.size(); i++) {
		for(uint32_t j = 0; ret == 0 && j < 3; j++) ret = compare_threshold(vertices[i][j], face->vertices[i][j], threshold);
	}
	if(ret != 0) return ret;
	const double *a = parameters;
	const double *b = face->parameters;
	switch(type) {
		case Sphere:
		case Cylinder: ret = compare_threshold(a[0], b[0], threshold); break;
		case Cone:
			// A cone's first parameter uses a fixed 1e-8 tolerance, not threshold.
			ret = compare_threshold(a[0], b[0], 1e-8);
			if(ret == 0) ret = compare_threshold(a[1], b[1], threshold);
			break;
		case Torus:
		case Lemon:
			ret = compare_threshold(a[0], b[0], threshold);
			if(ret == 0) ret = compare_threshold(a[1], b[1], threshold);
			break;
		case Revolve1:
		case Revolve2:
		case Revolve3: ret = compare_plain(a[0], b[0]); break;
		case Extrude1:
		case Extrude2:
		case Extrude3:
			ret = compare_plain(a[0], b[0]);
			for(uint32_t i = 1; ret == 0 && i < 4; i++) ret = compare_threshold(a[i], b[i], 1e-8);
			break;
		case Surface1x1:
		case Surface1x2:
		case Surface1x3:
		case Surface2x1:
		case Surface2x2:
		case Surface2x3:
		case Surface3x1:
		case Surface3x2:
		case Surface3x3:
			// Surface width and height are compared as integers before the wrap slots.
			if(getSurfaceWidth() != face->getSurfaceWidth()) return (getSurfaceWidth() < face->getSurfaceWidth()) ? -1 : 1;
			if(getSurfaceHeight() != face->getSurfaceHeight()) return (getSurfaceHeight() < face->getSurfaceHeight()) ? -1 : 1;
			ret = compare_plain(a[1], b[1]);
			if(ret == 0) ret = compare_plain(a[2], b[2]);
			break;
		default: break;
	}
	if(ret != 0 || !full) return ret;
	Matrix4x3<double> m = t * face->transform;
	for(uint32_t i = 0; i < 3; i++) {
		for(uint32_t j = 0; j < 4; j++) {
			ret = compare_threshold(transform.rows[i][j], m.rows[i][j], 1e-8);
			if(ret != 0) return ret;
		}
	}
	return 0;
}

uint64_t BrepFace::getMemory() const {
	// Counts the object, the name's capacity and each curve's memory.
	uint64_t ret = sizeof(BrepFace) + name.getCapacity();
	for(const BrepCurve *curve : curves) ret += curve->getMemory();
	return ret;
}

} // namespace Velk
