// A window of a windowing layer: the device only asks whether it exists and for its presentation surface.
#pragma once

namespace Velk {

class Surface;

class Window {
public:
	virtual ~Window() { }

	virtual bool isCreated() const = 0;
	// the surface the window presents through; null when it has none
	virtual Surface *getSurface() const = 0;
};

} // namespace Velk
