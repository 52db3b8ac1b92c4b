// POSIX sources: the file-backed implementations chosen by Source::open.
#include "core/SourcePosix.h"

namespace Velk {

Source::SourceImpl *Source::create_mapped() {
	return new SourceMappedImpl();
}

Source::SourceImpl *Source::create_cached() {
	return new SourceCachedImpl();
}

} // namespace Velk
