/*
 * Each damaged copy comes from a fixed-seed pseudo-random generator, so every run makes the same
 * copies in the same order, and the loader sees each one under a single log capture.
 */
#include "support/DamagedInput.h"

#include "support/LogCapture.h"

namespace VelkTest {

void loadDamaged(const std::string &good, uint32_t copies, const std::function<void(const std::string &bytes)> &load) {
	uint32_t state = 7;
	auto next = [&state](uint32_t range) { state = state * 1664525u + 1013904223u; return (state >> 8) % range; };
	LogCapture log;
	for(uint32_t i = 0; i < copies; i++) {
		std::string bytes = good;
		uint32_t kind = next(4), count = 1 + next(4);
		for(uint32_t j = 0; j < count && !bytes.empty(); j++) {
			size_t at = next((uint32_t)bytes.size());
			if(kind == 0) bytes[at] = (char)next(256);
			else if(kind == 1) bytes[at] ^= (char)(1u << next(8));
			else if(kind == 2) bytes.resize(at);
			else bytes.insert(at, bytes.substr(at, next(16)));
		}
		load(bytes);
		// Messages logged while loading one copy are dropped before the next copy.
		log.clear();
	}
}

} // namespace VelkTest
