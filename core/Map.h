// Ordered map on the AVL tree.
#pragma once

#include <initializer_list>

#include "core/Tree.h"

namespace Velk {

template <class K, class V>
struct MapData {
	K key;
	V value;
};

template <class K, class V>
struct MapCompare {
	using Key = K;
	static const K &key(const MapData<K, V> &data) { return data.key; }
	static void assign(MapData<K, V> &data, const K &key, const V &value) {
		if(&data.key != &key) data.key = key;
		if(&data.value != &value) data.value = value;
	}
};

template <class K, class V>
class Map : public Tree<MapData<K, V>, MapCompare<K, V>> {
	using Base = Tree<MapData<K, V>, MapCompare<K, V>>;

public:
	using Data = MapData<K, V>;
	using typename Base::ConstIterator;
	using typename Base::Iterator;

	Map() = default;
	Map(std::initializer_list<Data> values) { copy(values); }

	// Inserts, or gives an equal key's node the new key and value; the end when memory runs out.
	Iterator append(const K &key, const V &value) { return Iterator(this->root, this->append_data(key, key, value)); }
	// Appends every pair of another map in its key order.
	void append(const Map &other) {
		if(&other == this) return;
		for(const Data &data : other) append(data.key, data.value);
	}

	// Replaces the contents.
	void copy(std::initializer_list<Data> values) {
		this->release();
		for(const Data &data : values) append(data.key, data.value);
	}
	void clone(const Map &other) { Base::operator=(other); }
	Map clone() const { return Map(*this); }

	// The first entry in key order whose value equals value.
	Iterator findData(const V &value) {
		Iterator it = this->begin();
		while(it && !(it->value == value)) ++it;
		return it;
	}
	ConstIterator findData(const V &value) const {
		ConstIterator it = this->begin();
		while(it && !(it->value == value)) ++it;
		return it;
	}
};

} // namespace Velk
