// Windows sources: the file-backed implementations chosen by Source::open.
#include "platform/windows/SourceWindows.h"

namespace Velk {

Source::SourceImpl *Source::create_mapped() {
	return new SourceMappedImpl();
}

Source::SourceImpl *Source::create_cached() {
	return new SourceCachedImpl();
}

} // namespace Velk
