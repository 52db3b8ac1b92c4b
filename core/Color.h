// Colour of four floats: red, green, blue, alpha.
#pragma once

namespace Velk {

struct Color {
	static const Color zero, white;

	float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

	constexpr Color() = default;
	constexpr Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

	// Exact float comparison, component by component.
	bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
	// Indexes the fields as consecutive floats from r, with 0 for r through 3 for a; there is no
	// range check.
	float& operator[](unsigned i) { return (&r)[i]; }
	const float& operator[](unsigned i) const { return (&r)[i]; }
};

inline constexpr Color Color::zero = Color(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr Color Color::white = Color(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace Velk
