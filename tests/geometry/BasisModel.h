// A model of basis changes for the mesh and brep tests: the signed permutation between two named bases.
#pragma once

#include <cstdlib>

#include "core/Matrix4x3.h"
#include "core/Vector.h"

namespace {

// The front, right and up axes of the named bases, as +1..+3 for +X..+Z and -1..-3 for -X..-Z.
const int basis_axes[8][3] = { { 0, 0, 0 }, { 2, 3, 1 }, { 3, 1, 2 }, { 1, 2, 3 }, { 2, -3, 1 }, { 3, -1, 2 }, { 1, -2, 3 }, { -2, 1, 3 } };

// The signed permutation taking each axis of basis `from` to the same axis of basis `to`.
struct BasisMap {
	int m[3][3] = {};
	BasisMap(int from, int to) {
		for(int k = 0; k < 3; k++) {
			int a = basis_axes[from][k], b = basis_axes[to][k];
			m[std::abs(b) - 1][std::abs(a) - 1] = ((a < 0) != (b < 0)) ? -1 : 1;
		}
	}
	template <class T> Velk::Vector3<T> operator*(const Velk::Vector3<T> &v) const {
		Velk::Vector3<T> ret;
		for(int i = 0; i < 3; i++) ret[i] = m[i][0] * v.x + m[i][1] * v.y + m[i][2] * v.z;
		return ret;
	}
	int determinant() const {
		return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
	}
	// M * t * M^T: the same placement expressed in the new axes
	Velk::Matrix4x3<double> conjugate(const Velk::Matrix4x3<double> &t) const {
		Velk::Matrix4x3<double> ret;
		for(int i = 0; i < 3; i++) {
			for(int j = 0; j < 3; j++) {
				double s = 0.0;
				for(int k = 0; k < 3; k++) {
					for(int l = 0; l < 3; l++) s += m[i][k] * t.rows[k][l] * m[j][l];
				}
				ret.rows[i][j] = s;
			}
			double w = 0.0;
			for(int k = 0; k < 3; k++) w += m[i][k] * t.rows[k].w;
			ret.rows[i].w = w;
		}
		return ret;
	}
	// M * t: a placement whose own axes stay as they were
	Velk::Matrix4x3<double> left(const Velk::Matrix4x3<double> &t) const {
		Velk::Matrix4x3<double> ret;
		for(int i = 0; i < 3; i++) {
			for(int j = 0; j < 4; j++) ret.rows[i][j] = m[i][0] * t.rows[0][j] + m[i][1] * t.rows[1][j] + m[i][2] * t.rows[2][j];
		}
		return ret;
	}
};

} // namespace
