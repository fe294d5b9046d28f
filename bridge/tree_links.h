// Linking nodes into the stores' trees directly: the std::map of the map classes and the
// std::set of SetOfObjects, where the store already knows what the container would find
// out again at the cost of comparisons, or would build by a slower road.
//
//   - linkBefore_: an insertion whose place the store has found already (the position
//     after the new key, from its remembered last insertion, the end, or a descent). The
//     container's hinted insertion compares the key with the hint and its neighbour again
//     before it links; this links at once and rebalances as that insertion would.
//   - SortedFill: an empty container filled in ascending order, all at once (the result of
//     an intersection). One insertion at a time rebalances the tree at every step; here
//     the nodes are chained as they come and laid out, when the fill ends, as one balanced
//     red-black tree in a single pass, with no rotation and no comparison.
//   - drain_: a detached store emptied, each element handed out in ascending order (for
//     its references' release) and its node freed in the same pass.
//   - stepForward_: ++ on a position, inline, for the intersection's side-by-side pass.
//
// Both work on libstdc++'s tree, whose parts are public names of its own (the node base
// with colour and three links, the header whose end() position is the container's head,
// with the root, the first and the last node and the count beside it), pinned below.
// Nodes come from the containers' own allocator (bridge/node_allocator.h), one at a time
// and with the same Filling as a plain insertion, so every store holds exactly the nodes,
// from exactly the pools, that the container's own insertions would have given it, and
// the container frees them as its own.
//
// What must stay true of every tree these leave: it is a red-black tree as libstdc++ keeps
// one (black root; no red node with a red child; one count of black nodes on every path
// from the root to a missing child; parent links that mirror the child links; the header's
// parent the root, its left the first node, its right the last, its count the node count),
// in ascending key order. tests/tree_links_test.cpp checks every rule after each kind of
// change.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "bridge/node_allocator.h"

#ifndef __GLIBCXX__
#error "the stores link their nodes into libstdc++'s red-black tree"
#endif

namespace nodes {

using TreeLink = std::_Rb_tree_node_base;

static_assert(std::is_standard_layout_v<std::_Rb_tree_header>);
static_assert(offsetof(std::_Rb_tree_header, _M_header) == 0, "the header node opens the header");

// The head of container: the header node that end() stands on, with the count after it.
template <class Container>
TreeLink* headOf_(Container& container) noexcept {
  return const_cast<TreeLink*>(static_cast<const TreeLink*>(container.end()._M_node));
}
inline std::size_t& nodeCountOf_(TreeLink* head) noexcept {
  return reinterpret_cast<std::_Rb_tree_header*>(head)->_M_node_count;
}

// The node type and allocator of a container whose allocator is NodeAllocator.
template <class Container>
using TreeNode = std::_Rb_tree_node<typename Container::value_type>;
template <class Container>
using TreeNodeAllocator = NodeAllocator<TreeNode<Container>>;

template <class Container>
constexpr bool linkable_ =
    std::is_same_v<typename std::allocator_traits<typename Container::allocator_type>::template rebind_alloc<
                       TreeNode<Container>>,
                   TreeNodeAllocator<Container>> &&
    std::is_trivially_destructible_v<typename Container::value_type>;

// A node holding value, for a container that holds nodesHeld nodes; throws std::bad_alloc.
template <class Container>
TreeNode<Container>* makeNode_(std::size_t nodesHeld, const typename Container::value_type& value) {
  Filling filling(nodesHeld);
  TreeNode<Container>* node = TreeNodeAllocator<Container>{}.allocate(1);
  ::new (node->_M_valptr()) typename Container::value_type(value);
  return node;
}

// Inserts value right before after, which must be the first position above value's key
// (an element or the end) with no element of that key in the container. Returns the new
// element's position; throws std::bad_alloc with the container unchanged.
//
// Where the new node goes, as the container's hinted insertion would put it: as the left
// child of after when after has none, else as the right child of the element before after
// (the last node of after's left subtree, which has no right child); past the end, as the
// right child of the last node; into an empty tree, as the root.
template <class Container>
typename Container::iterator linkBefore_(Container& container, typename Container::const_iterator after,
                                         const typename Container::value_type& value) {
  static_assert(linkable_<Container>);
  TreeLink* head = headOf_(container);
  TreeNode<Container>* node = makeNode_<Container>(nodeCountOf_(head), value);
  auto* at = const_cast<TreeLink*>(static_cast<const TreeLink*>(after._M_node));
  bool left = true;
  TreeLink* parent = head;
  if (head->_M_parent == nullptr) {
    parent = head;  // the empty tree: the head takes it as root, first and last
  } else if (at == head) {
    parent = head->_M_right;
    left = false;
  } else if (at->_M_left == nullptr) {
    parent = at;
  } else {
    parent = at->_M_left;
    while (parent->_M_right != nullptr) parent = parent->_M_right;
    left = false;
  }
  std::_Rb_tree_insert_and_rebalance(left, node, parent, *head);
  ++nodeCountOf_(head);
  return typename Container::iterator(node);
}

// Steps position to the next element, as ++position does, without the call into the
// library: the first node of the right subtree when there is one, else up to the first
// ancestor reached from its left. From the last element that climb ends at the head (the
// end), whose parent is the root; the root's own climb passes the head, which the last
// test undoes.
template <class Position>
void stepForward_(Position& position) noexcept {
  const TreeLink* x = position._M_node;
  if (x->_M_right != nullptr) {
    x = x->_M_right;
    while (x->_M_left != nullptr) x = x->_M_left;
  } else {
    const TreeLink* up = x->_M_parent;
    while (x == up->_M_right) {
      x = up;
      up = up->_M_parent;
    }
    if (x->_M_right != up) x = up;
  }
  position._M_node = const_cast<decltype(position._M_node)>(x);
}

// Empties container, handing each element to take in ascending order and freeing its node
// right after: one pass, where a walk and the container's own clearing are two, the walk
// stepping up and down the tree and the clearing descending it again. take must not reach
// container, which reads as empty from the start (a detached store, which nobody else
// reaches, whatever the code that take runs).
//
// The tree is taken apart from its smallest end: while the node at hand has a left child,
// that child is rotated up in its place (the node becomes its right child), so the
// smallest remaining element comes to the top with nothing on its left; it is taken and
// freed, and its right subtree, which now holds everything left, is next. Every node is
// rotated up at most once and taken once.
template <class Container, class Take>
void drain_(Container& container, Take take) {
  static_assert(linkable_<Container>);
  TreeLink* head = headOf_(container);
  TreeLink* x = head->_M_parent;
  head->_M_parent = nullptr;
  head->_M_left = head->_M_right = head;
  nodeCountOf_(head) = 0;
  while (x != nullptr) {
    if (TreeLink* left = x->_M_left) {
      x->_M_left = left->_M_right;
      left->_M_right = x;
      x = left;
      continue;
    }
    auto* node = static_cast<TreeNode<Container>*>(x);
    x = x->_M_right;
    take(*node->_M_valptr());
    TreeNodeAllocator<Container>{}.deallocate(node, 1);
  }
}

// Fills an empty container in ascending order. add() chains each new node to the one before
// through its right link (the left, parent and colour are set at the lay-out); when the
// fill ends, by finish() or by the destructor on any way out, an exception's included, the
// chain becomes the container's tree. So a fill cut short leaves the container holding,
// as an ordinary tree, exactly the values added before, and whoever took something for
// each of them gives it back by walking the container.
//
// The lay-out, for n nodes: the middle node of the run is the root, the run's lower half
// its left subtree and the upper half its right, each laid out the same way. Every missing
// child then lies at depth m or m + 1, with m = floor(log2(n + 1)) (counting nodes on the
// path), since the halves' sizes differ by at most one. So nodes down to depth m are black
// and the nodes at depth m + 1, all of them leaves, are red: every path has m black nodes,
// and no red node has a child. Example, n = 5 (m = 2): the run 1 2 3 4 5 gives root 3,
// left 1 with right child 2 (red), right 4 with right child 5 (red).
template <class Container>
class SortedFill {
  static_assert(linkable_<Container>);

 public:
  // container must be empty and stay untouched until the fill ends.
  explicit SortedFill(Container& container) noexcept : container_(container) {}
  ~SortedFill() { finish(); }
  SortedFill(const SortedFill&) = delete;
  SortedFill& operator=(const SortedFill&) = delete;

  // Throws std::bad_alloc, the values added before staying in the fill.
  void add(const typename Container::value_type& value) {
    TreeNode<Container>* node = makeNode_<Container>(count_, value);
    node->_M_right = nullptr;
    if (last_ == nullptr)
      first_ = node;
    else
      last_->_M_right = node;
    last_ = node;
    ++count_;
  }

  std::size_t size() const noexcept { return count_; }

  // Lays the chain out as the container's tree; later calls do nothing.
  void finish() noexcept {
    if (count_ == 0) return;
    TreeLink* head = headOf_(container_);
    std::size_t redDepth = 1;  // m + 1
    for (std::size_t full = count_ + 1; full > 1; full >>= 1) ++redDepth;
    TreeLink* next = first_;
    TreeLink* root = layOut_(next, count_, 1, redDepth);
    root->_M_parent = head;
    head->_M_parent = root;
    head->_M_left = first_;
    head->_M_right = last_;
    nodeCountOf_(head) = count_;
    first_ = last_ = nullptr;
    count_ = 0;
  }

 private:
  // The subtree of the next n nodes of the chain, starting at next, which it moves past
  // them; its root's parent is left for the caller to set. Recursion is as deep as the
  // tree, at most 32 levels for the member counts a 32-bit address space holds.
  // n is at least 1. Subtrees of none or one node are made in place: without those calls
  // (more than the nodes, half of them leaves) the lay-out costs a third as much.
  static TreeLink* layOut_(TreeLink*& next, std::size_t n, std::size_t depth, std::size_t redDepth) noexcept {
    std::size_t below = (n - 1) / 2, above = n - 1 - below;
    TreeLink* left = subtree_(next, below, depth + 1, redDepth);
    TreeLink* root = next;
    next = root->_M_right;  // the chain's link, before the tree's takes its place
    TreeLink* right = subtree_(next, above, depth + 1, redDepth);
    root->_M_color = depth == redDepth ? std::_S_red : std::_S_black;
    root->_M_left = left;
    root->_M_right = right;
    if (left != nullptr) left->_M_parent = root;
    if (right != nullptr) right->_M_parent = root;
    return root;
  }

  static TreeLink* subtree_(TreeLink*& next, std::size_t n, std::size_t depth, std::size_t redDepth) noexcept {
    if (n > 1) return layOut_(next, n, depth, redDepth);
    if (n == 0) return nullptr;
    TreeLink* leaf = next;
    next = leaf->_M_right;
    leaf->_M_color = depth == redDepth ? std::_S_red : std::_S_black;
    leaf->_M_left = leaf->_M_right = nullptr;
    return leaf;
  }

  Container& container_;
  TreeLink* first_ = nullptr;
  TreeLink* last_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace nodes
