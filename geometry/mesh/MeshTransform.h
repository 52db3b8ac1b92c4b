// Keyframe tracks of one node's animation: translation, rotation, scale and morph weights by time.
#pragma once

#include <cstdint>

#include "core/Map.h"
#include "core/Matrix4x3.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

namespace Velk {

class MeshTransform {
public:
	MeshTransform() = default;
	~MeshTransform() = default;
	// copies clone the source's trees node by node
	MeshTransform(const MeshTransform &) = default;
	MeshTransform &operator=(const MeshTransform &) = default;

	void clear();

	double getMinTime() const;
	double getMaxTime() const;

	void setTranslate(double time, const Vector3<double> &value, float tolerance);
	void setRotate(double time, const Quaternion<float> &value, float tolerance);
	void setScale(double time, const Vector3<float> &value, float tolerance);
	void setMorph(double time, const Vector4<float> &value, float tolerance);
	void setTransform(double time, const Matrix4x3<double> &transform, float tolerance);

	Vector3<double> getTranslate(double time) const;
	Quaternion<float> getRotate(double time) const;
	Vector3<float> getScale(double time) const;
	Vector4<float> getMorph(double time) const;
	Matrix4x3<double> getTransform(double time) const;

	void setTransform(const Vector3<double> &scale);
	void setTransform(const Matrix4x3<double> &transform);
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	const Map<double, Vector3<double>> &getTranslateTrack() const { return translate; }
	const Map<double, Quaternion<float>> &getRotateTrack() const { return rotate; }
	const Map<double, Vector3<float>> &getScaleTrack() const { return scale; }
	const Map<double, Vector4<float>> &getMorphTrack() const { return morph; }

	uint64_t getMemory() const;

private:
	Map<double, Vector3<double>> translate;
	Map<double, Quaternion<float>> rotate;
	Map<double, Vector3<float>> scale;
	Map<double, Vector4<float>> morph;
	// keys dropped inside the first and the last span of each track, which a later drop must keep in tolerance
	Map<double, Vector3<double>> dropped_translate;
	Map<double, Quaternion<float>> dropped_rotate;
	Map<double, Vector3<float>> dropped_scale;
	Map<double, Vector4<float>> dropped_morph;
};

} // namespace Velk
