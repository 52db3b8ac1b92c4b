// Images as bytes and bytes as images, for the tests of the image readers and writers (they link the image layer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Blob.h"
#include "image/Image.h"
#include "support/DamagedInput.h"
#include "support/TestSupport.h"

namespace VelkTest {

// the bytes of an image's first level
inline std::vector<uint8_t> imageBytes(const Velk::Image &image) {
	const uint8_t *data = image.getData();
	return std::vector<uint8_t>(data, data + image.getMipmapSize(0, 1));
}

inline std::vector<uint8_t> fileBytes(const std::string &path) {
	std::string data = readFile(path);
	return std::vector<uint8_t>(data.begin(), data.end());
}

// every byte of every level random, the same for a seed
inline void fillImage(Velk::Image &image, uint32_t seed) {
	uint8_t *data = image.getData();
	uint32_t state = seed * 2654435761u + 1;
	for(size_t i = 0; i < image.getDataSize(1); i++) {
		state = state * 1664525u + 1013904223u;
		data[i] = (uint8_t)(state >> 24);
	}
}

// loads bytes as a stream of the given name, whose extension picks the reader
inline bool loadImageBytes(const std::string &bytes, Velk::Image &image, const char *name) {
	Velk::Blob blob((const unsigned char*)bytes.data(), bytes.size(), name);
	return image.load(blob);
}

// loads damaged copies of a good file (see loadDamaged); none may crash or read out of bounds
inline void loadDamagedImages(const std::string &good, const char *name, uint32_t copies) {
	loadDamaged(good, copies, [name](const std::string &bytes) {
		Velk::Image image;
		loadImageBytes(bytes, image, name);
	});
}

} // namespace VelkTest
