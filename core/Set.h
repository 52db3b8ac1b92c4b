// Ordered set on the AVL tree.
#pragma once

#include <initializer_list>

#include "core/Tree.h"

namespace Velk {

template <class K>
struct SetCompare {
	using Key = K;
	static const K &key(const K &data) { return data; }
	static void assign(K &data, const K &key) {
		if(&data != &key) data = key;
	}
};

template <class K>
class Set : public Tree<K, SetCompare<K>> {
	using Base = Tree<K, SetCompare<K>>;

public:
	using typename Base::ConstIterator;
	using typename Base::Iterator;

	Set() = default;
	Set(std::initializer_list<K> keys) { copy(keys); }

	// Inserts, or overwrites an equal key; the end when memory runs out.
	Iterator append(const K &key) { return Iterator(this->root, this->append_data(key, key)); }
	void append(const Set &other) {
		if(&other == this) return;
		for(const K &key : other) append(key);
	}

	// Replaces the contents.
	void copy(std::initializer_list<K> keys) {
		this->release();
		for(const K &key : keys) append(key);
	}
	void clone(const Set &other) { Base::operator=(other); }
	Set clone() const { return Set(*this); }
};

} // namespace Velk
