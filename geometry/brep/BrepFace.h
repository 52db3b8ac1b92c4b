// Surface of a brep geometry: a typed surface with parameters and control vertices, placed by a transform and
// cut out by trimming loops in its parameter space.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/Simd.h"
#include "core/String.h"
#include "core/Vector.h"

namespace Velk {

class BrepCurve;
class BrepGeometry;
class BrepMaterial;

// Holds a surface of one Type, its control vertices, four parameter slots, the trimming curves cut
// out of its parameter space, and cached bounds in both spaces. The range tests elsewhere rely on
// the order of the Type values.
class BrepFace {
public:
	// The order matters. getRevolveDegree and getExtrudeDegree subtract from the value, and
	// callers test ranges such as Sphere through Revolve3 or Surface1x1 through Surface3x3, so
	// inserting or moving a value changes every such test. Revolve1 is 7 and Extrude1 is 10, so
	// each degree comes out as 1 for the first of its three.
	enum Type : uint32_t {
		Unknown = 0,
		Plane,
		Sphere,
		Cylinder,
		Cone,
		Torus,
		Lemon,
		Revolve1,
		Revolve2,
		Revolve3,
		Extrude1,
		Extrude2,
		Extrude3,
		Surface1x1,
		Surface1x2,
		Surface1x3,
		Surface2x1,
		Surface2x2,
		Surface2x3,
		Surface3x1,
		Surface3x2,
		Surface3x3,
		NumTypes,
	};

	explicit BrepFace(const char *name = nullptr);
	BrepFace(Type type, const char *name = nullptr);
	BrepFace(Type type, BrepGeometry *geometry, const char *name = nullptr);
	explicit BrepFace(const BrepFace *face);
	BrepFace(const BrepFace &face);
	~BrepFace();

	// Assignment is deleted while copy construction is kept, so a duplicate face can only be made
	// by construction.
	BrepFace &operator=(const BrepFace &) = delete;

	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	// Changes only the tag. The parameter slots and vertices keep their values and are read under
	// the new type's meaning.
	void setType(Type t) { type = t; }
	Type getType() const { return type; }
	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }

	void setGeometry(BrepGeometry *geometry);
	BrepGeometry *getGeometry() const { return geometry; }
	void setMaterial(BrepMaterial *m) { material = m; }
	BrepMaterial *getMaterial() const { return material; }

	// trimming loops, owned
	uint32_t addCurve(BrepCurve *curve);
	bool removeCurve(BrepCurve *curve);
	void clearCurves();
	void reserveCurves(uint32_t num) { curves.reserve(num); }
	uint32_t getNumCurves() const { return curves.size(); }
	BrepCurve *getCurve(uint32_t i) const { return curves[i]; }

	// control vertices
	void clearVertices() { vertices.clear(); }
	void setNumVertices(uint32_t num) { vertices.resize(num); }
	void reserveVertices(uint32_t num) { vertices.reserve(num); }
	void setVertices(const Array<Vector3<double>> &v);
	uint32_t addVertex(const Vector3<double> &v);
	uint32_t addVertices(const Vector3<double> &v0, const Vector3<double> &v1);
	uint32_t addVertices(const Vector3<double> &v0, const Vector3<double> &v1, const Vector3<double> &v2);
	uint32_t addVertices(const Vector3<double> &v0, const Vector3<double> &v1, const Vector3<double> &v2, const Vector3<double> &v3);
	uint32_t getNumVertices() const { return vertices.size(); }
	const Array<Vector3<double>> &getVertices() const { return vertices; }
	Array<Vector3<double>> &getVertices() { return vertices; }
	const Vector3<double> &getVertex(uint32_t i) const { return vertices[i]; }

	// the parameter block; setters of one type write the slots of another
	void setSphereRadius(double r) { parameters[0] = r; }
	double getSphereRadius() const { return parameters[0]; }
	void setCylinderRadius(double r) { parameters[0] = r; }
	double getCylinderRadius() const { return parameters[0]; }
	// The angle goes to std::tan in the evaluators, so it is in radians. The cone radius shrinks
	// by tan(angle) for each unit of height v: radius 2 and angle π/4 give radius 1 at v = 1.
	void setConeAngle(double a) { parameters[0] = a; }
	double getConeAngle() const { return parameters[0]; }
	void setConeRadius(double r) { parameters[1] = r; }
	double getConeRadius() const { return parameters[1]; }
	void setTorusMajorRadius(double r) { parameters[0] = r; }
	double getTorusMajorRadius() const { return parameters[0]; }
	void setTorusMinorRadius(double r) { parameters[1] = r; }
	double getTorusMinorRadius() const { return parameters[1]; }
	void setLemonMajorRadius(double r) { parameters[0] = r; }
	double getLemonMajorRadius() const { return parameters[0]; }
	void setLemonMinorRadius(double r) { parameters[1] = r; }
	double getLemonMinorRadius() const { return parameters[1]; }
	void setRevolveWrap(double w) { parameters[0] = w; }
	double getRevolveWrap() const { return parameters[0]; }
	void setExtrudeWrap(double w) { parameters[0] = w; }
	double getExtrudeWrap() const { return parameters[0]; }
	// Fills slots 1 to 3 and leaves the extrude wrap in slot 0. The evaluator divides by the z
	// component, so height v moves a point by direction * v / z.
	void setExtrudeDirection(const Vector3<double> &d);
	Vector3<double> getExtrudeDirection() const { return Vector3<double>(parameters[1], parameters[2], parameters[3]); }
	void setSurfaceWidth(uint32_t width);
	uint32_t getSurfaceWidth() const;
	void setSurfaceHeight(uint32_t height);
	uint32_t getSurfaceHeight() const;
	// Shares slot 1 with the cone, torus and lemon radii, and slots 1 and 2 with the extrude
	// direction.
	void setSurfaceWrap(const Vector2<double> &w);
	Vector2<double> getSurfaceWrap() const { return Vector2<double>(parameters[1], parameters[2]); }

	// Meaningful only on Revolve1 to Revolve3, where 7 to 9 give 1 to 3. On other types the
	// unsigned subtraction gives values such as 4294967291 for Plane, which the evaluators reject
	// as outside 1 to 3.
	uint32_t getRevolveDegree() const { return (uint32_t)type - 6; }
	// Extrude1 to Extrude3 are 10 to 12 and give 1 to 3. Other types give degrees the evaluators
	// reject, such as 4 for Surface1x1.
	uint32_t getExtrudeDegree() const { return (uint32_t)type - 9; }
	uint32_t getSurfaceDegreeX() const;
	uint32_t getSurfaceDegreeY() const;

	// bounds and placement
	void setWinding(double w) { winding = w; }
	double getWinding() const { return winding; }
	void setBoundRect(const BoundRect<double> &r) { bound_rect = r; }
	const BoundRect<double> &getBoundRect() const { return bound_rect; }
	void setBoundCircle(const BoundCircle<double> &c) { bound_circle = c; }
	const BoundCircle<double> &getBoundCircle() const { return bound_circle; }
	void setBoundBox(const BoundBox<double> &b) { bound_box = b; }
	const BoundBox<double> &getBoundBox() const { return bound_box; }
	void setBoundSphere(const BoundSphere<double> &s) { bound_sphere = s; }
	const BoundSphere<double> &getBoundSphere() const { return bound_sphere; }
	void setTransform(const Matrix4x3<double> &transform);
	void setTransform(const Matrix4x3<double> &transform, const Matrix4x3<double> &inverse);
	void setTransform(const Vector3<double> &) {}
	const Matrix4x3<double> &getTransform() const { return transform; }
	const Matrix4x3<double> &getITransform() const { return itransform; }

	// evaluation in face space: revolve and extrude profiles in double, surface patches in single precision
	Vector3<double> getRevolveVertex(double u, double v) const;
	// Evaluates the one segment that starts at control vertex index, with t from 0 to 1 along it.
	// An index that leaves fewer than degree + 1 vertices gives the zero vector.
	Vector3<double> getRevolveVertex(uint32_t index, double u, double t) const;
	// u is the position along the profile chain in segments, and v is the height gained along the
	// extrude direction.
	Vector3<double> getExtrudeVertex(double u, double v) const;
	Vector3<double> getExtrudeVertex(uint32_t index, double t, double v) const;
	// x and y count patches of the control grid, so x = 1.25 is a quarter into the second patch
	// column. The result is single precision because patches are evaluated in float lanes.
	Vector3<float> getSurfaceVertex(double x, double y) const;
	Vector3<float> getSurfaceVertex(uint32_t index, float fx, float fy) const;
	Vector3<float> getSurfaceVertex(double x, double y, Vector3<float> &dx, Vector3<float> &dy) const;
	Vector3<float> getSurfaceVertex(uint32_t index, float fx, float fy, Vector3<float> &dx, Vector3<float> &dy) const;
	Vector3<double> unprojectPoint(const Vector2<double> &pcoord) const;
	// Returns false only for Unknown or invalid types. Pairs that can't be evaluated still give
	// zero points with a true result.
	bool unprojectPoints(Vector3<double> *points, const Vector2<double> *pcoords, uint32_t count) const;

	static Vector3<double> get_revolve_vertex(const Vector3<double> *segment, double angle, double t, uint32_t degree);
	static Vector3<double> get_extrude_vertex(const Vector3<double> *segment, const Vector3<double> &direction, double t, double v, uint32_t degree);
	// Copies one patch from a row-major grid of the given width into a 4 by 4 float array with
	// rows at stride 4 and lane 3 zero. Only the first degree + 1 rows and columns are written.
	static void get_surface_vertices(float32x4_t *patch, const Vector3<double> *first, uint32_t width, uint32_t degree_x, uint32_t degree_y);
	static Vector3<float> get_surface_vertex(const float32x4_t *patch, float fx, float fy, uint32_t degree_x, uint32_t degree_y);
	static Vector3<float> get_surface_vertex(const float32x4_t *patch, float fx, float fy, uint32_t degree_x, uint32_t degree_y, Vector3<float> &dx, Vector3<float> &dy);

	// parameters of the nearest surface points to points in face space
	bool projectPoints(Vector2<double> *pcoords, const Vector3<double> *points, uint32_t count) const;
	Vector2<double> projectPoint(const Vector3<double> &point) const;

	// crossings of the loops with the line at a parameter, covered ranges and signed distances along one axis
	bool getIntersectionsX(Array<Vector2<double>> &intersections, double y, bool sort, double threshold) const;
	bool getIntersectionsY(Array<Vector2<double>> &intersections, double x, bool sort, double threshold) const;
	double getRangesX(Array<Vector2<double>> &ranges, double threshold) const;
	double getRangesY(Array<Vector2<double>> &ranges, double threshold) const;
	double getDistanceX(const Vector2<double> &point, double threshold) const;
	double getDistanceY(const Vector2<double> &point, double threshold) const;
	static void sort_intersections(Array<Vector2<double>> &intersections);
	static double merge_ranges(Array<Vector2<double>> &ranges, double threshold);
	static double get_distance_x(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge);
	static double get_distance_y(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge);

	// periods and parameter limits; a period of 0 does not wrap
	Vector2<double> getWrap() const;
	Vector2<double> getWrapMin() const;
	Vector2<double> getWrapMax() const;

	// seams and loops: a wrap curve of loop copies shifted by a period, loop edits, and the cut of a patch grid
	BrepCurve *createWrapCurve(const Vector2<double> &wrap, double threshold) const;
	void wrapCurves(const Vector2<double> &wrap, double threshold);
	void optimizeCurves(double threshold);
	double getCurvesArea() const;
	void trimSurface(double border);
	static void wrap_pcoords(Vector2<double> *pcoords, uint32_t count, const Vector2<double> &wrap);
	static void trim_surface_left(Array<Vector3<double>> &dst, const Vector3<double> *segment, double t, uint32_t degree);
	static void trim_surface_right(Array<Vector3<double>> &dst, const Vector3<double> *segment, double t, uint32_t degree);

	// fills the parameter-space and face-space bounds; steps samples per range on revolved faces
	bool createBounds(bool force = false, bool clear = true, uint32_t steps = 8, double threshold = 1e-6);

	void flipWinding();
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	int32_t compare(const BrepFace *face, const Matrix4x3<double> &transform, double threshold, bool full) const;
	uint64_t getMemory() const;

private:
	friend class BrepGeometry;

	void get_intersections(Array<Vector2<double>> &intersections, uint32_t axis, double c, double threshold) const;
	double get_ranges(Array<Vector2<double>> &ranges, uint32_t axis, double threshold) const;
	// Turns a chain position into the fraction within its segment and returns the segment's first
	// control vertex, or ~0u when there is no segment.
	uint32_t get_profile_segment(double &p) const;
	void project_profile(double *positions, const Vector3<double> *points, uint32_t count, bool revolve) const;
	void project_surface(Vector2<double> *pcoords, const Vector3<double> *points, uint32_t count) const;
	friend class BrepCurve;

	String name;
	Type type = Unknown;
	BrepGeometry *geometry = nullptr;
	BrepMaterial *material = nullptr;
	double winding = 1.0;
	// Each curve's line, quadratic and cubic pieces index that curve's own pool of 2D vertices.
	Array<BrepCurve*> curves;
	// For revolve and extrude types this is a chain of Bezier segments sharing end vertices, where
	// segment i of degree d starts at d * i. For surfaces it is a row-major grid whose rows are
	// getSurfaceWidth long.
	Array<Vector3<double>> vertices;
	// Parameter-space bounds of the loop vertices, clamped to the wrap limits by createBounds.
	BoundRect<double> bound_rect;
	BoundCircle<double> bound_circle;
	// Bounds in face space, the space where unprojectPoint evaluates the surface.
	BoundBox<double> bound_box;
	BoundSphere<double> bound_sphere;
	// The two are kept as a pair. The two-argument setTransform stores an inverse supplied by the
	// caller.
	Matrix4x3<double> transform;
	Matrix4x3<double> itransform;
	// four 64-bit slots whose meaning follows the type
	double parameters[4] = {0.0, 0.0, 0.0, 0.0};
};

// One entry per Type value below NumTypes.
extern const char *const face_type_names[BrepFace::NumTypes];

} // namespace Velk
