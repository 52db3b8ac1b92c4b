// Owning pointer: assignment hands the object over and clears the source.
#pragma once

namespace Velk {

template <class T>
class AutoPtr {
public:
	AutoPtr() = default;
	explicit AutoPtr(T *ptr) : ptr(ptr) {}
	// Copying from a non-const AutoPtr moves ownership and leaves the source null, so the two
	// never both delete the object.
	AutoPtr(AutoPtr &other) : ptr(other.ptr) { other.ptr = nullptr; }
	AutoPtr(AutoPtr &&other) : ptr(other.ptr) { other.ptr = nullptr; }
	~AutoPtr() { delete ptr; }

	AutoPtr &operator=(AutoPtr &other) { return take(other); }
	AutoPtr &operator=(AutoPtr &&other) { return take(other); }
	// The same-pointer check keeps the object being kept from being deleted.
	AutoPtr &operator=(T *other) {
		if(other != ptr) {
			delete ptr;
			ptr = other;
		}
		return *this;
	}

	T *get() const { return ptr; }
	T *operator->() const { return ptr; }
	T &operator*() const { return *ptr; }
	explicit operator bool() const { return ptr != nullptr; }

	// Gives up ownership without deleting.
	T *release() {
		T *ret = ptr;
		ptr = nullptr;
		return ret;
	}
	void clear() {
		delete ptr;
		ptr = nullptr;
	}

private:
	// Self-assignment is skipped so the object does not delete itself; otherwise the old object is
	// deleted before taking over.
	AutoPtr &take(AutoPtr &other) {
		if(&other != this) {
			delete ptr;
			ptr = other.ptr;
			other.ptr = nullptr;
		}
		return *this;
	}

	T *ptr = nullptr;
};

} // namespace Velk
