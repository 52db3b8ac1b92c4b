// AVL tree with parent links: the storage of Map and Set.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace Velk {

template <class T>
struct TreeNode {
	TreeNode *left;
	TreeNode *right;
	TreeNode *parent;
	int height; // a leaf has 0, a missing child counts as -1
	T data;
};

// In-order position in a tree; a null node is the end.
template <class Node, class T>
class TreeIterator {
public:
	TreeIterator() = default;
	TreeIterator(Node *root, Node *node) : root(root), node(node) {}
	template <class N, class U>
		requires(!std::is_same_v<N, Node> && std::is_convertible_v<N*, Node*>)
	TreeIterator(const TreeIterator<N, U> &it) : root(it.getRoot()), node(it.getNode()) {}

	T &operator*() const { return node->data; }
	T *operator->() const { return &node->data; }
	explicit operator bool() const { return node != nullptr; }
	bool operator==(const TreeIterator &it) const { return node == it.node; }

	TreeIterator &operator++() { node = successor(node); return *this; }
	TreeIterator operator++(int) { TreeIterator ret = *this; node = successor(node); return ret; }
	// the end steps back to the last node
	TreeIterator &operator--() { node = (node == nullptr) ? rightmost(root) : predecessor(node); return *this; }
	TreeIterator operator--(int) { TreeIterator ret = *this; operator--(); return ret; }

	Node *getRoot() const { return root; }
	Node *getNode() const { return node; }

	static Node *leftmost(Node *node) {
		if(node != nullptr) while(node->left != nullptr) node = node->left;
		return node;
	}
	static Node *rightmost(Node *node) {
		if(node != nullptr) while(node->right != nullptr) node = node->right;
		return node;
	}
	static Node *successor(Node *node) {
		if(node == nullptr) return nullptr;
		if(node->right != nullptr) return leftmost(node->right);
		while(node->parent != nullptr && node->parent->right == node) node = node->parent;
		return node->parent;
	}
	static Node *predecessor(Node *node) {
		if(node == nullptr) return nullptr;
		if(node->left != nullptr) return rightmost(node->left);
		while(node->parent != nullptr && node->parent->left == node) node = node->parent;
		return node->parent;
	}

private:
	Node *root = nullptr;
	Node *node = nullptr;
};

// Compare supplies the key type, key(data) and assign(data, args...) for an equal key;
// keys are ordered with operator< and matched with operator==.
template <class T, class Compare>
class Tree {
public:
	using Node = TreeNode<T>;
	using Key = typename Compare::Key;
	using Iterator = TreeIterator<Node, T>;
	using ConstIterator = TreeIterator<const Node, const T>;

	Tree() = default;
	Tree(const Tree &other) { clone_from(other); }
	Tree(Tree &&other) : root(other.root), count(other.count) {
		other.root = nullptr;
		other.count = 0;
	}
	~Tree() { release(); }

	Tree &operator=(const Tree &other) {
		if(this != &other) {
			release();
			clone_from(other);
		}
		return *this;
	}
	Tree &operator=(Tree &&other) {
		if(this != &other) {
			release();
			std::swap(root, other.root);
			std::swap(count, other.count);
		}
		return *this;
	}

	// Frees every node.
	void release() {
		release(root);
		root = nullptr;
		count = 0;
	}
	void clear() { release(); }

	Iterator find(const Key &key) { return Iterator(root, find_node(key)); }
	ConstIterator find(const Key &key) const { return ConstIterator(root, find_node(key)); }
	// the node with the smallest key strictly above key
	Iterator next(const Key &key) { return Iterator(root, next_node(key)); }
	ConstIterator next(const Key &key) const { return ConstIterator(root, next_node(key)); }
	// the node with the greatest key strictly below key
	Iterator prev(const Key &key) { return Iterator(root, prev_node(key)); }
	ConstIterator prev(const Key &key) const { return ConstIterator(root, prev_node(key)); }

	bool remove(const Key &key) { return remove_node(find_node(key)); }
	bool remove(Iterator it) { return remove_node(it.getNode()); }
	bool remove(ConstIterator it) { return remove_node(const_cast<Node*>(it.getNode())); }

	Iterator begin() { return Iterator(root, Iterator::leftmost(root)); }
	Iterator end() { return Iterator(root, nullptr); }
	ConstIterator begin() const { return ConstIterator(root, ConstIterator::leftmost(root)); }
	ConstIterator end() const { return ConstIterator(root, nullptr); }
	Iterator last() { return Iterator(root, Iterator::rightmost(root)); }
	ConstIterator last() const { return ConstIterator(root, ConstIterator::rightmost(root)); }

	unsigned int size() const { return count; }
	bool empty() const { return count == 0; }
	const Node *getRoot() const { return root; }

protected:
	// Inserts, or overwrites the data of an equal key; null when a node can't be allocated.
	template <class... Args>
	Node *append_data(const Key &key, const Args &...args) {
		Node *parent = nullptr;
		Node **link = &root;
		for(Node *node = root; node != nullptr;) {
			const Key &node_key = Compare::key(node->data);
			if(node_key == key) {
				Compare::assign(node->data, args...);
				return node;
			}
			parent = node;
			if(node_key < key) {
				link = &node->right;
				node = node->right;
			} else {
				link = &node->left;
				node = node->left;
			}
		}
		Node *node = static_cast<Node*>(::operator new(sizeof(Node), std::nothrow));
		if(node == nullptr) return nullptr;
		new(node) Node { nullptr, nullptr, parent, 0, T { args... } };
		*link = node;
		// every node up to the root is rebalanced, not only until a height stops changing
		for(Node *n = parent; n != nullptr; n = n->parent) n = balance(n);
		count++;
		return node;
	}

	bool remove_node(Node *z) {
		if(z == nullptr) return false;
		if(z->left != nullptr && z->right != nullptr) {
			Node *r = (height(z->left) <= height(z->right)) ? Iterator::leftmost(z->right) : Iterator::rightmost(z->left);
			Node *child = (r->left != nullptr) ? r->left : r->right;
			replace(r, child);
			// r takes z's place with z's (possibly updated) children and keeps its recorded height
			r->left = z->left;
			r->right = z->right;
			if(r->left != nullptr) r->left->parent = r;
			if(r->right != nullptr) r->right->parent = r;
			replace(z, r);
		} else {
			Node *parent = z->parent;
			replace(z, (z->left != nullptr) ? z->left : z->right);
			// one repair step at the parent; ancestors above it are left as they are
			if(parent != nullptr) balance(parent);
		}
		z->~Node();
		::operator delete(z);
		count--;
		return true;
	}

	Node *rotate_left(Node *x) {
		Node *y = x->right;
		x->right = y->left;
		if(y->left != nullptr) y->left->parent = x;
		replace(x, y);
		y->left = x;
		x->parent = y;
		x->height--;
		return y;
	}
	Node *rotate_right(Node *x) {
		Node *y = x->left;
		x->left = y->right;
		if(y->right != nullptr) y->right->parent = x;
		replace(x, y);
		y->right = x;
		x->parent = y;
		x->height--;
		return y;
	}

	Node *root = nullptr;
	unsigned int count = 0;

private:
	static int height(const Node *node) { return (node != nullptr) ? node->height : -1; }
	static int balance_of(const Node *node) { return height(node->left) - height(node->right); }

	// Recomputes the height of n and rotates a difference of 2; returns the subtree's root.
	Node *balance(Node *n) {
		int left = height(n->left);
		int right = height(n->right);
		n->height = 1 + ((left > right) ? left : right);
		if(left - right >= 2) {
			if(balance_of(n->left) < 0) rotate_left(n->left);
			return rotate_right(n);
		}
		if(left - right <= -2) {
			if(balance_of(n->right) > 0) rotate_right(n->right);
			return rotate_left(n);
		}
		return n;
	}

	// Puts node in old's place under old's parent (or at the root).
	void replace(Node *old, Node *node) {
		Node *parent = old->parent;
		if(parent == nullptr) root = node;
		else if(parent->left == old) parent->left = node;
		else parent->right = node;
		if(node != nullptr) node->parent = parent;
	}

	Node *find_node(const Key &key) const {
		Node *node = root;
		while(node != nullptr) {
			const Key &node_key = Compare::key(node->data);
			if(node_key == key) return node;
			node = (node_key < key) ? node->right : node->left;
		}
		return nullptr;
	}
	Node *next_node(const Key &key) const {
		Node *ret = nullptr;
		for(Node *node = root; node != nullptr;) {
			if(key < Compare::key(node->data)) {
				ret = node;
				node = node->left;
			} else {
				node = node->right;
			}
		}
		return ret;
	}
	Node *prev_node(const Key &key) const {
		Node *ret = nullptr;
		for(Node *node = root; node != nullptr;) {
			if(Compare::key(node->data) < key) {
				ret = node;
				node = node->right;
			} else {
				node = node->left;
			}
		}
		return ret;
	}

	// Frees a subtree children first, without recursion.
	static void release(Node *node) {
		if(node == nullptr) return;
		Node *top = node->parent;
		while(node != top) {
			if(node->left != nullptr) {
				node = node->left;
			} else if(node->right != nullptr) {
				node = node->right;
			} else {
				Node *parent = node->parent;
				if(parent != top) (parent->left == node ? parent->left : parent->right) = nullptr;
				node->~Node();
				::operator delete(node);
				node = parent;
			}
		}
	}

	static Node *clone_node(const Node *src, Node *parent) {
		Node *node = static_cast<Node*>(::operator new(sizeof(Node), std::nothrow));
		if(node != nullptr) new(node) Node { nullptr, nullptr, parent, src->height, src->data };
		return node;
	}

protected:
	// Deep copy of a subtree under parent, left children first, without recursion; null when memory runs out.
	static Node *clone(const Node *src, Node *parent) {
		if(src == nullptr) return nullptr;
		Node *ret = clone_node(src, parent);
		if(ret == nullptr) return nullptr;
		const Node *s = src;
		Node *d = ret;
		for(;;) {
			if(s->left != nullptr && d->left == nullptr) {
				if((d->left = clone_node(s->left, d)) == nullptr) break;
				s = s->left;
				d = d->left;
			} else if(s->right != nullptr && d->right == nullptr) {
				if((d->right = clone_node(s->right, d)) == nullptr) break;
				s = s->right;
				d = d->right;
			} else if(s == src) {
				return ret;
			} else {
				s = s->parent;
				d = d->parent;
			}
		}
		ret->parent = nullptr;
		release(ret);
		return nullptr;
	}

	void clone_from(const Tree &other) {
		root = clone(other.root, nullptr);
		count = (root != nullptr) ? other.count : 0;
	}
};

} // namespace Velk
