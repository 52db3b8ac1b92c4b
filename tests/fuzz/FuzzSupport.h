// Shared by the fuzz targets: silence the engine log (set VELK_FUZZ_LOG=1 to see it) and a per-process temporary path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Log.h"
#include "core/String.h"

namespace VelkFuzz {

inline bool swallow(Velk::Log::Level, uint64_t, const char *, void *) {
	return true;
}

inline void quietLog() {
	static bool done = false;
	if(done) return;
	done = true;
	const char *env = getenv("VELK_FUZZ_LOG");
	if(env == nullptr || env[0] == '0') Velk::Log::setCallback(swallow, nullptr);
}

// A file of this process under the temporary folder, ending with the given suffix; removed at exit.
class TempFile {
public:
	explicit TempFile(const char *suffix) {
		const char *dir = getenv("TMPDIR");
		if(dir == nullptr || dir[0] == '\0') dir = "/tmp";
		path = Velk::String::format("%s/velk-fuzz-%d%s", dir, (int)getpid(), suffix);
	}
	~TempFile() { unlink(path.get()); }
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;

	bool write(const uint8_t *data, size_t size) const {
		FILE *file = fopen(path.get(), "wb");
		if(file == nullptr) return false;
		bool ok = (size == 0 || fwrite(data, 1, size, file) == size);
		return (fclose(file) == 0) && ok;
	}

	Velk::String path;
};

} // namespace VelkFuzz
