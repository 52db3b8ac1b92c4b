// Cache files opened, read by name, appended to and read back.
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Blob.h"
#include "core/Cache.h"

using namespace Velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	static VelkFuzz::TempFile temp(".cache");
	if(!temp.write(data, size)) abort();

	// the names the seeds use
	static const char *const names[] = { "a", "b", "shader", "fuzz" };
	Cache cache;
	cache.open(temp.path.get());
	for(const char *name : names) {
		Blob blob;
		if(cache.check(name)) cache.load(name, blob);
	}

	// what is saved loads back as it was, also after the file is opened again
	static const unsigned char saved[] = "saved block";
	Blob src(saved, sizeof(saved));
	if(!cache.save("saved", src)) return 0;
	for(int pass = 0; pass < 2; pass++) {
		Blob dest;
		if(!cache.load("saved", dest) || dest.getSize() != sizeof(saved) || memcmp(dest.getData(), saved, sizeof(saved)) != 0) abort();
		cache.clear();
		if(!cache.open(temp.path.get())) abort();
	}
	return 0;
}
