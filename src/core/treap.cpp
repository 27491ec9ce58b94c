#include "core/treap.h"

namespace Yx {

namespace {

// Splits t into keys < key (to *less) and keys >= key (to *greaterEq).
template <class Node, class Key>
void Split(Node* t, const Key& key, Node** less, Node** greaterEq) {
    while (t) {
        if (t->key < key) {
            *less = t;
            less = &t->right;
            t = t->right;
        } else {
            *greaterEq = t;
            greaterEq = &t->left;
            t = t->left;
        }
    }
    *less = nullptr;
    *greaterEq = nullptr;
}

// Joins two treaps where every key of a is <= every key of b.
template <class Node>
Node* Merge(Node* a, Node* b) {
    Node* root = nullptr;
    Node** link = &root;
    while (a && b) {
        // Ties go to the left one, so the result depends only on the shapes.
        if (a->priority >= b->priority) {
            *link = a;
            link = &a->right;
            a = a->right;
        } else {
            *link = b;
            link = &b->left;
            b = b->left;
        }
    }
    *link = a ? a : b;
    return root;
}

// The link that points at node, or null. Insert and Remove keep
// left < node <= right, so an equal key always lies to the right.
template <class Node>
Node** FindLink(Node** link, const Node* node) {
    while (*link && *link != node)
        link = node->key < (*link)->key ? &(*link)->left : &(*link)->right;
    return *link ? link : nullptr;
}

}  // namespace

template <class Key>
void Treap<Key>::Insert(Node* node) {
    Node** link = &m_root;
    while (*link && (*link)->priority >= node->priority)
        link = node->key < (*link)->key ? &(*link)->left : &(*link)->right;
    Split(*link, node->key, &node->left, &node->right);
    *link = node;
}

template <class Key>
bool Treap<Key>::Remove(Node* node) {
    Node** link = FindLink(&m_root, node);
    if (!link)
        return false;
    *link = Merge(node->left, node->right);
    node->left = node->right = nullptr;
    return true;
}

template <class Key>
typename Treap<Key>::Node* Treap<Key>::Find(const Key& key) const {
    Node* t = m_root;
    while (t && (key < t->key || t->key < key))
        t = key < t->key ? t->left : t->right;
    return t;
}

template <class Key>
typename Treap<Key>::Node* Treap<Key>::FindFirstAtLeast(const Key& key, uint32_t minPriority) const {
    // Nodes with priority >= minPriority form a subtree at the top (heap
    // order), so the search stops at the first node below the minimum.
    Node* best = nullptr;
    for (Node* t = m_root; t && t->priority >= minPriority;) {
        if (t->key < key) {
            t = t->right;
        } else {
            best = t;
            t = t->left;
        }
    }
    return best;
}

template <class Key>
void Treap<Key>::PriorityRaised(Node* node) {
    if (Remove(node))
        Insert(node);
}

template class Treap<uint64_t>;

}  // namespace Yx
