// Path operations: extension, base and directory names, normalised and relative paths.
#include "core/String.h"

namespace Velk {

namespace {

// index of the last '.' that has no separator behind it, -1 for none
int32_t extension_dot(const char *data, uint32_t length) {
	for(uint32_t i = length; i > 0; i--) {
		char c = data[i - 1];
		if(c == '.') return (int32_t)(i - 1);
		if(c == '/' || c == '\\') return -1;
	}
	return -1;
}

// index of the last slash, or of the last backslash when there is no slash; -1 for neither
int32_t last_separator(const String &str) {
	int32_t ret = str.rfind('/');
	if(ret < 0) ret = str.rfind('\\');
	return ret;
}

} // namespace

String String::extension() const {
	int32_t dot = extension_dot(data, length);
	if(dot < 0) return String();
	return substring((uint32_t)dot + 1);
}

String String::extension(const char *ext) const {
	int32_t dot = extension_dot(data, length);
	if(ext == nullptr) return (dot < 0) ? String(*this) : substring(0, (uint32_t)dot);
	StringStack<64> ret;
	if(dot < 0) {
		ret.copy(*this);
		ret.append('.');
	} else {
		ret.copy(*this, (uint32_t)dot + 1);
	}
	ret.append(ext);
	return String(static_cast<String&&>(ret));
}

String String::basename() const {
	int32_t index = last_separator(*this);
	return (index < 0) ? String(*this) : substring((uint32_t)index + 1);
}

String String::dirname() const {
	int32_t index = last_separator(*this);
	return (index < 0) ? String() : substring(0, (uint32_t)index + 1);
}

String String::pathname() const {
	StringStack<64> ret;
	for(uint32_t i = 0; i < length && data[i] != 0;) {
		const char *s = data + i;
		// dot steps count only as whole components: "a./" and "a../" are names
		bool component = (i == 0 || s[-1] == '/');
		if(component && s[0] == '.' && s[1] == '.' && s[2] == '/') {
			if(ret.empty()) {
				ret.append("../");
			} else if(ret.back() != '/') {
				ret.append("/../");
			} else if(ret.size() == 1) {
				// the parent of the root is the root: an absolute path must stay absolute
			} else {
				ret.removeBack(1);
				int32_t index = ret.rfind('/');
				// a parent step cancels a name, never an earlier parent step
				if(strcmp(ret.get() + index + 1, "..") == 0) ret.append("/../");
				else if(index >= 0) ret.resize((uint32_t)index + 1);
				else ret.append("/../");
			}
			i += 3;
		} else if(component && s[0] == '.' && s[1] == '/') {
			if(ret.empty()) ret.append("./");
			else if(ret.back() != '/') ret.append('/');
			i += 2;
		} else {
			if(s[0] != '/' || ret.back() != '/') ret.append(s, 1);
			i++;
		}
	}
	return String(static_cast<String&&>(ret));
}

String String::relname(const String &directory, const String &path) {
	const char *d = directory.get();
	const char *p = path.get();
	uint32_t k = 0;
	while(k < directory.size() && k < path.size() && d[k] == p[k]) k++;
	if(k == directory.size() && k == path.size()) return (k == 0) ? String() : String("./");
	// the last separator both texts share, not counting a leading one
	uint32_t q = 0;
	for(uint32_t i = (k > 0) ? k - 1 : 0; i > 0; i--) {
		if(d[i] == '/') {
			q = i;
			break;
		}
	}
	if(q == 0) return path;
	StringStack<64> ret;
	for(uint32_t i = q; i + 1 < directory.size(); i++) {
		if(d[i] == '/') ret.append("../");
	}
	if(ret.empty()) ret.append("./");
	ret.append(p + q + 1, path.size() - q - 1);
	return String(static_cast<String&&>(ret));
}

} // namespace Velk
