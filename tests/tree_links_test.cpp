// The stores' direct tree links (bridge/tree_links.h) on containers of the stores' own
// kind: a tree checker that verifies every red-black rule, the links, the head and the
// count after each kind of change, a model that always tells the truth, and the
// containers' own insertions and erasures afterwards, which must keep working on a tree
// that these links built.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/tree_links.h"

namespace {

using Keys = std::set<uint32_t, std::less<uint32_t>, nodes::NodeAllocator<uint32_t>>;
using Pairs = std::map<uint32_t, uint32_t, std::less<uint32_t>,
                       nodes::NodeAllocator<std::pair<const uint32_t, uint32_t>>>;
using nodes::TreeLink;

uint32_t keyOf(const Keys&, const TreeLink* node) {
  return *static_cast<const std::_Rb_tree_node<uint32_t>*>(node)->_M_valptr();
}
uint32_t keyOf(const Pairs&, const TreeLink* node) {
  return static_cast<const std::_Rb_tree_node<Pairs::value_type>*>(node)->_M_valptr()->first;
}

// The tree in the notation "(left key:colour right)", B black, R red, - a missing child.
template <class Container>
void print(std::ostream& out, const Container& c, const TreeLink* node) {
  if (node == nullptr) {
    out << "-";
    return;
  }
  out << "(";
  print(out, c, node->_M_left);
  out << " " << keyOf(c, node) << (node->_M_color == std::_S_red ? ":R " : ":B ");
  print(out, c, node->_M_right);
  out << ")";
}

// The black nodes on every path from node down to a missing child, or -1 after recording
// the first broken rule in fault.
template <class Container>
int blackHeight(const Container& c, const TreeLink* node, std::vector<uint32_t>& inOrder, std::string& fault) {
  if (node == nullptr) return 0;
  for (const TreeLink* child : {node->_M_left, node->_M_right}) {
    if (child == nullptr) continue;
    if (child->_M_parent != node) fault = "a child's parent link is not its parent";
    if (node->_M_color == std::_S_red && child->_M_color == std::_S_red) fault = "a red node has a red child";
  }
  int left = blackHeight(c, node->_M_left, inOrder, fault);
  inOrder.push_back(keyOf(c, node));
  int right = blackHeight(c, node->_M_right, inOrder, fault);
  if (left != right) fault = "two paths pass different numbers of black nodes";
  if (!fault.empty()) return -1;
  return left + (node->_M_color == std::_S_black ? 1 : 0);
}

// Empty when c is a sound red-black tree holding exactly model, else the first broken rule
// and the tree.
template <class Container>
std::string treeFault(Container& c, const std::set<uint32_t>& model) {
  TreeLink* head = nodes::headOf_(c);
  const TreeLink* root = head->_M_parent;
  std::string fault;
  std::vector<uint32_t> inOrder;
  if (root == nullptr) {
    if (head->_M_left != head || head->_M_right != head) fault = "an empty tree's head does not point at itself";
  } else {
    if (root->_M_parent != head) fault = "the root's parent is not the head";
    if (root->_M_color != std::_S_black) fault = "the root is red";
    blackHeight(c, root, inOrder, fault);
    const TreeLink* first = root;
    while (first->_M_left != nullptr) first = first->_M_left;
    const TreeLink* last = root;
    while (last->_M_right != nullptr) last = last->_M_right;
    if (head->_M_left != first || head->_M_right != last) fault = "the head's first or last is not the tree's";
  }
  if (head->_M_color != std::_S_red) fault = "the head is not red";
  if (nodes::nodeCountOf_(head) != inOrder.size()) fault = "the count is not the number of nodes";
  if (fault.empty() && inOrder != std::vector<uint32_t>(model.begin(), model.end()))
    fault = "the keys are not the model's, in ascending order";
  if (fault.empty()) return fault;
  std::ostringstream out;
  out << fault << ": ";
  print(out, c, root);
  return out.str();
}

// Steps with stepForward_ and with ++ side by side over the whole container.
template <class Container>
bool stepsAgree(const Container& c) {
  auto mine = c.begin();
  for (auto theirs = c.begin(); theirs != c.end(); ++theirs) {
    if (mine != theirs) return false;
    nodes::stepForward_(mine);
  }
  return mine == c.end();
}

// The container's own insertions and erasures on the tree, against the model.
template <class Container>
void churn(Container& c, std::set<uint32_t>& model, std::mt19937& random, uint32_t span) {
  for (int i = 0; i < 200; ++i) {
    uint32_t key = random() % span;
    if (random() % 2 != 0) {
      if constexpr (std::is_same_v<Container, Keys>)
        c.insert(key);
      else
        c.emplace(key, key);
      model.insert(key);
    } else {
      c.erase(key);
      model.erase(key);
    }
  }
}

std::set<uint32_t> spreadKeys(uint32_t n) {
  std::set<uint32_t> keys;
  for (uint32_t i = 0; i < n; ++i) keys.insert(3 * i + 1);
  return keys;
}

// Every size up to a few hundred, and each side of the powers of two beyond: the lay-out's
// colouring depends only on the size.
std::vector<uint32_t> fillSizes() {
  std::vector<uint32_t> sizes;
  for (uint32_t n = 0; n <= 300; ++n) sizes.push_back(n);
  for (uint32_t power = 512; power <= 65536; power *= 2)
    for (uint32_t n : {power - 1, power, power + 1}) sizes.push_back(n);
  return sizes;
}

TEST(TreeLinksTest, ASortedFillIsASoundTreeThatTheContainerKeepsUsing) {
  std::mt19937 random(25);
  for (uint32_t n : fillSizes()) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::set<uint32_t> model = spreadKeys(n);
    Keys keys;
    Pairs pairs;
    {
      nodes::SortedFill<Keys> keyFill(keys);
      nodes::SortedFill<Pairs> pairFill(pairs);
      for (uint32_t key : model) {
        keyFill.add(key);
        pairFill.add({key, key * 2});
      }
      EXPECT_EQ(keyFill.size(), n);
    }
    ASSERT_EQ(treeFault(keys, model), "");
    ASSERT_EQ(treeFault(pairs, model), "");
    EXPECT_EQ(keys.size(), n);
    EXPECT_TRUE(stepsAgree(keys));
    for (const auto& [key, value] : pairs) ASSERT_EQ(value, key * 2);
    if (n > 2000) continue;  // the small ones take the churn, every shape of them
    std::set<uint32_t> keyModel = model, pairModel = model;
    churn(keys, keyModel, random, 3 * n + 3);
    churn(pairs, pairModel, random, 3 * n + 3);
    ASSERT_EQ(treeFault(keys, keyModel), "");
    ASSERT_EQ(treeFault(pairs, pairModel), "");
  }
}

// A fill left by an exception lays out what it had: the container then holds exactly the
// values added, as a sound tree, for whoever gives back what was taken for each.
TEST(TreeLinksTest, AFillCutShortLeavesTheValuesAddedAsASoundTree) {
  for (uint32_t cut : {0u, 1u, 2u, 7u, 100u}) {
    Keys keys;
    std::set<uint32_t> model;
    try {
      nodes::SortedFill<Keys> fill(keys);
      for (uint32_t key = 10;; key += 10) {
        if (model.size() == cut) throw std::runtime_error("cut");
        fill.add(key);
        model.insert(key);
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(treeFault(keys, model), "") << "cut after " << cut;
  }
}

// linkBefore_ at the place a lookup finds, for runs that ascend, descend and jump about:
// the tree is sound after every insertion and the positions it returns are the new keys'.
TEST(TreeLinksTest, LinkingBeforeAKnownPlaceKeepsASoundTree) {
  struct Order {
    const char* name;
    uint32_t (*key)(uint32_t i, std::mt19937& random);
  };
  const Order orders[] = {
      {"ascending", [](uint32_t i, std::mt19937&) { return i; }},
      {"descending", [](uint32_t i, std::mt19937&) { return 100000 - i; }},
      {"random", [](uint32_t, std::mt19937& random) { return static_cast<uint32_t>(random() % 5000); }},
      {"two interleaved runs", [](uint32_t i, std::mt19937&) { return (i % 2) * 50000 + i; }},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    std::mt19937 random(7);
    Keys keys;
    Pairs pairs;
    std::set<uint32_t> model;
    for (uint32_t i = 0; i < 1500; ++i) {
      uint32_t key = order.key(i, random);
      if (model.insert(key).second) {
        auto keyAt = nodes::linkBefore_(keys, keys.lower_bound(key), key);
        auto pairAt = nodes::linkBefore_(pairs, pairs.lower_bound(key), {key, i});
        ASSERT_EQ(*keyAt, key);
        ASSERT_EQ(pairAt->first, key);
        ASSERT_EQ(pairAt->second, i);
      }
      if (i % 97 == 0 || i < 20) {
        ASSERT_EQ(treeFault(keys, model), "") << "after key " << key;
        ASSERT_EQ(treeFault(pairs, model), "") << "after key " << key;
      }
    }
    ASSERT_EQ(treeFault(keys, model), "");
    ASSERT_EQ(treeFault(pairs, model), "");
    EXPECT_TRUE(stepsAgree(keys));
    EXPECT_TRUE(stepsAgree(pairs));
  }
}

// drain_ hands out every element once, in ascending order, and leaves the container empty
// and usable; on trees laid out, grown by the container and thinned by it.
TEST(TreeLinksTest, DrainingHandsOutEveryElementInOrderAndLeavesAnEmptyTree) {
  std::mt19937 random(3);
  for (uint32_t n : {0u, 1u, 2u, 3u, 10u, 255u, 1000u}) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::set<uint32_t> model = spreadKeys(n);
    Keys laidOut;
    {
      nodes::SortedFill<Keys> fill(laidOut);
      for (uint32_t key : model) fill.add(key);
    }
    Pairs grown;
    std::set<uint32_t> grownModel;
    for (uint32_t i = 0; i < 2 * n; ++i) {
      uint32_t key = random() % (4 * n + 1);
      grown.emplace(key, key);
      grownModel.insert(key);
    }
    churn(grown, grownModel, random, 4 * n + 1);

    std::vector<uint32_t> taken;
    nodes::drain_(laidOut, [&](uint32_t key) {
      EXPECT_TRUE(laidOut.empty()) << "the container reads as empty while it drains";
      taken.push_back(key);
    });
    EXPECT_EQ(taken, std::vector<uint32_t>(model.begin(), model.end()));
    EXPECT_EQ(treeFault(laidOut, {}), "");

    std::vector<uint32_t> takenPairs;
    nodes::drain_(grown, [&](const Pairs::value_type& pair) {
      EXPECT_EQ(pair.second, pair.first);
      takenPairs.push_back(pair.first);
    });
    EXPECT_EQ(takenPairs, std::vector<uint32_t>(grownModel.begin(), grownModel.end()));
    EXPECT_EQ(treeFault(grown, {}), "");
    grown.emplace(5, 6);
    EXPECT_EQ(treeFault(grown, {5}), "");
  }
}

}  // namespace
