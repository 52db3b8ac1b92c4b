// The scanf engine: reads fields of the string into the pointed-to variables.
#include "core/String.h"

namespace Velk {

namespace {

inline bool is_space(char c) { return (c == ' ' || c == '\t'); }

// stores one field; false when the specifier is not one the engine reads
bool scan_field(const char *field, uint32_t size, const char *specifier, uint32_t specifier_size, va_list *args) {
	auto is = [specifier, specifier_size](const char *name) { return (strlen(name) == specifier_size && !strncmp(specifier, name, specifier_size)); };
	if(is("s")) {
		char *dest = va_arg(*args, char*);
		memcpy(dest, field, size);
		dest[size] = 0;
	}
	else if(is("d")) *va_arg(*args, int32_t*) = String::toi32(field, 10);
	else if(is("u")) *va_arg(*args, uint32_t*) = String::tou32(field, 10);
	else if(is("x")) *va_arg(*args, uint32_t*) = String::tou32(field, 16);
	else if(is("o")) *va_arg(*args, uint32_t*) = String::tou32(field, 8);
	else if(is("b")) *va_arg(*args, uint32_t*) = String::tou32(field, 2);
	else if(is("f")) *va_arg(*args, float*) = String::tof32(field);
	else if(is("ld") || is("lld")) *va_arg(*args, int64_t*) = String::toi64(field, 10);
	else if(is("lu") || is("llu")) *va_arg(*args, uint64_t*) = String::tou64(field, 10);
	else if(is("lx") || is("llx")) *va_arg(*args, uint64_t*) = String::tou64(field, 16);
	else if(is("lo") || is("llo")) *va_arg(*args, uint64_t*) = String::tou64(field, 8);
	else if(is("lb") || is("llb")) *va_arg(*args, uint64_t*) = String::tou64(field, 2);
	else if(is("lf")) *va_arg(*args, double*) = String::tof64(field);
	else return false;
	return true;
}

} // namespace

int String::vscanf(const char *format, va_list args) const {
	if(!format) return 0;
	va_list list;
	va_copy(list, args);
	int ret = 0;
	const char *t = data;
	const char *f = format;
	while(*t) {
		while(is_space(*f)) f++;
		while(is_space(*t)) t++;
		if(*f != '%') {
			if(*f == 0 || *f != *t) break;
			f++;
			t++;
			if(*f == 0) break;
			continue;
		}
		// the specifier runs up to and including the first character that is not a digit, '.' or 'l'
		const char *specifier = ++f;
		while(*f && ((*f >= '0' && *f <= '9') || *f == '.' || *f == 'l')) f++;
		if(*f == 0) break;
		f++;
		// the field ends before the format's next character, a blank or the end
		const char *end = t;
		while(*end && *end != *f && !is_space(*end)) end++;
		if(scan_field(t, (uint32_t)(end - t), specifier, (uint32_t)(f - specifier), &list)) ret++;
		t = end;
		if(*f != *t) break;
		if(*f == 0) break;
		f++;
		t++;
		if(*f == 0) break;
	}
	va_end(list);
	return ret;
}

int String::scanf(const char *format, ...) const {
	va_list args;
	va_start(args, format);
	int ret = vscanf(format, args);
	va_end(args);
	return ret;
}

} // namespace Velk
