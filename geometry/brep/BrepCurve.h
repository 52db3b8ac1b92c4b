// Trimming loop of a brep face in its parameter space: a vertex pool with segments, quadratic and cubic arcs.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Vector.h"

namespace Velk {

class BrepFace;

// A loop is stored as one vertex pool shared by three index lists. Pieces joined end to end reuse
// one vertex when they are built with the add...Vertices and add...Segment calls.
class BrepCurve {
public:
	// The loop's role on its face; getTypeName indexes curve_type_names with it.
	enum Type : uint32_t {
		Unknown = 0,
		Outer,
		Inner,
		Wrap,
		NumTypes,
	};

	explicit BrepCurve(Type type = Unknown);
	// Attaches the new curve to face at once.
	BrepCurve(Type type, BrepFace *face);
	// Copies the geometry only; the new curve has no face.
	explicit BrepCurve(const BrepCurve *curve);
	BrepCurve(const BrepCurve &curve);
	~BrepCurve();

	// Only copy construction is available, and the copy has no face.
	BrepCurve &operator=(const BrepCurve &) = delete;

	void clear();

	void setType(Type t) { type = t; }
	Type getType() const { return type; }
	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }

	void setFace(BrepFace *face);
	BrepFace *getFace() const { return face; }

	// vertices
	void clearVertices() { vertices.clear(); }
	void setNumVertices(uint32_t num) { vertices.resize(num); }
	void reserveVertices(uint32_t num) { vertices.reserve(num); }
	void setVertices(const Array<Vector2<double>> &v);
	uint32_t addVertex(const Vector2<double> &v);
	uint32_t addVertices(const Vector2<double> &v0, const Vector2<double> &v1);
	uint32_t addVertices(const Vector2<double> &v0, const Vector2<double> &v1, const Vector2<double> &v2);
	uint32_t addVertices(const Vector2<double> &v0, const Vector2<double> &v1, const Vector2<double> &v2, const Vector2<double> &v3);
	uint32_t getNumVertices() const { return vertices.size(); }
	const Array<Vector2<double>> &getVertices() const { return vertices; }
	// Gives direct write access, so points can be moved without touching any index.
	Array<Vector2<double>> &getVertices() { return vertices; }
	const Vector2<double> &getVertex(uint32_t i) const { return vertices[i]; }

	// raw piece indices, appended without checks
	void clearLineIndices() { line_indices.clear(); }
	void clearQuadraticIndices() { quadratic_indices.clear(); }
	void clearCubicIndices() { cubic_indices.clear(); }
	void setNumLineIndices(uint32_t num) { line_indices.resize(num); }
	void setNumQuadraticIndices(uint32_t num) { quadratic_indices.resize(num); }
	void setNumCubicIndices(uint32_t num) { cubic_indices.resize(num); }
	void reserveLineIndices(uint32_t num) { line_indices.reserve(num); }
	void reserveQuadraticIndices(uint32_t num) { quadratic_indices.reserve(num); }
	void reserveCubicIndices(uint32_t num) { cubic_indices.reserve(num); }
	void setLineIndices(const Array<uint32_t> &indices);
	void setQuadraticIndices(const Array<uint32_t> &indices);
	void setCubicIndices(const Array<uint32_t> &indices);
	// Indices are not checked against the pool. getArea skips pieces that brep_piece_valid
	// rejects, and trimming keeps them unchanged.
	void addLineIndices(uint32_t i0, uint32_t i1) { line_indices.append({i0, i1}); }
	void addQuadraticIndices(uint32_t i0, uint32_t i1, uint32_t i2) { quadratic_indices.append({i0, i1, i2}); }
	void addCubicIndices(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) { cubic_indices.append({i0, i1, i2, i3}); }
	uint32_t getNumLineIndices() const { return line_indices.size(); }
	uint32_t getNumQuadraticIndices() const { return quadratic_indices.size(); }
	uint32_t getNumCubicIndices() const { return cubic_indices.size(); }
	const Array<uint32_t> &getLineIndices() const { return line_indices; }
	const Array<uint32_t> &getQuadraticIndices() const { return quadratic_indices; }
	const Array<uint32_t> &getCubicIndices() const { return cubic_indices; }

	// pieces from points; a start equal to the last vertex shares it
	void addLineVertices(const Vector2<double> &p0, const Vector2<double> &p1, double eps);
	void addLineSegment(const Vector2<double> &p0, const Vector2<double> &p1, double t0, double t1, double eps);
	void addQuadraticVertices(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, double eps);
	void addQuadraticSegment(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, double t0, double t1, double eps);
	void addCubicVertices(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, const Vector2<double> &p3, double eps);
	void addCubicSegment(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, const Vector2<double> &p3, double t0, double t1, double eps);

	// queries and edits
	BoundRect<double> getBoundRect() const;
	BoundCircle<double> getBoundCircle() const;
	double getArea() const;
	void flipWinding();
	void optimizeVertices(double eps);
	void wrapVertices(const Vector2<double> &wrap, double eps);
	// Orders two curves for sorting or for matching duplicates, with threshold applied only to
	// coordinates.
	int32_t compare(const BrepCurve *curve, double threshold) const;
	// clips the pieces to the rectangle widened by threshold
	void trimCurve(const Vector2<double> &min, const Vector2<double> &max, double threshold, double eps);

	uint64_t getMemory() const;

private:
	// BrepFace sets and clears the face link directly when it adds, removes or deletes curves.
	friend class BrepFace;

	// Adds a piece's start index to indices, reusing the last vertex when it matches p0.
	void append_start(Array<uint32_t> &indices, const Vector2<double> &p0, double eps);
	// Clips every piece to the open interval (lo, hi) on coordinate w, where 0 is x and 1 is y.
	void trim_slab(uint32_t w, double lo, double hi, double eps);

	Type type = Unknown;
	// Back link owned by the face's curve list and kept in step by BrepFace::addCurve and
	// BrepFace::removeCurve.
	BrepFace *face = nullptr;
	// Holds ends and control points for all three piece kinds.
	Array<Vector2<double>> vertices;
	// Two indices per segment, three per quadratic arc (start, control, end) and four per cubic
	// arc.
	Array<uint32_t> line_indices;
	Array<uint32_t> quadratic_indices;
	Array<uint32_t> cubic_indices;
};

extern const char *const curve_type_names[BrepCurve::NumTypes];

} // namespace Velk
