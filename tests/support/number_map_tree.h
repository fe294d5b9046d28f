// A test-only checker and printer for a NumberMap's tree, read straight from the map's
// instance data (host.dataOf(map)); node addresses in it are real pointers of this process.
// It knows the layouts from its own description, not from the library's headers, so a
// layout mistake has to be made twice to pass.
//
//   NumberMapData:  count @0, nodeCount @4, kind @8, keyShift @9, disposed @10, root @12
//   node, 4 words:  branch     child 0 | child 1 | child 2 | child 3
//                   compressed child   | 1       | prefix  | prefixBits, 0, 0, 0xff
//
// The checker verifies every shape rule: compressed nodes have an even prefix of at least
// 4 bits (0 only in an empty root), zero past its length, and stand where at least 4 bits
// remain; the node below a compressed node that stops short of the key's end is a branch
// node; where 2 bits remain stands a branch node; every pool node is 16-aligned and hung
// once; no path holds more than 16 nodes; the nodes reached match nodeCount. It also
// counts the branch nodes above the last level whose last byte has its lowest bit set:
// a test of that byte alone would take each of them for a compressed node.
//
// The printer writes the notation of the library's own comments:
//   root C/22 0000000000000000000000
//     B [01] C/8 00000000 = 0x7
//       [10] C/8 00000000 = 0x9
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/object_words.h"

namespace number_map_tree {

struct Report {
  std::vector<std::string> faults;      // shape rules broken, one line each
  uint32_t nodes = 0;                   // pool nodes reached from the root
  uint32_t nodeCountField = 0;          // what the map's nodeCount says
  uint32_t branchesAboveLastLevel = 0;
  uint32_t markerLookalikes = 0;        // of those, with the last byte's lowest bit set
  std::map<uint32_t, uint32_t> cells;   // tree key -> cell word, zero cells included
  std::vector<uint32_t> postOrder;      // pool node addresses, each after all below it
  std::vector<std::string> lines;       // the printed tree

  bool ok() const { return faults.empty() && nodes == nodeCountField; }
  // The faults and as much of the tree as is useful in a failure message.
  std::string describe(size_t maxLines = 120) const {
    std::ostringstream text;
    for (const std::string& f : faults) text << "fault: " << f << "\n";
    if (nodes != nodeCountField) text << "nodes reached " << nodes << ", nodeCount " << nodeCountField << "\n";
    for (size_t i = 0; i < lines.size() && i < maxLines; ++i) text << lines[i] << "\n";
    if (lines.size() > maxLines) text << "... " << lines.size() - maxLines << " more lines\n";
    return text.str();
  }
};

namespace detail {

inline uint32_t word(const uint8_t* node, int i) {
  uint32_t w;
  std::memcpy(&w, node + 4 * i, 4);
  return w;
}

inline std::string binary(uint32_t prefix, unsigned bits) {
  std::string s;
  for (unsigned i = 0; i < bits; ++i) s += (prefix >> (31 - i)) & 1 ? '1' : '0';
  return s;
}

inline std::string hex(uint32_t w) {
  std::ostringstream s;
  s << "0x" << std::hex << w;
  return s.str();
}

class Checker {
 public:
  Checker(Report& r, bool print) : r_(r), print_(print) {}

  // node reached with `remaining` bits left, `key` the bits used so far (left-aligned),
  // through slot `slot` of a branch node (-1: the root, or below a compressed node).
  void visit(const uint8_t* node, unsigned remaining, uint32_t key, unsigned depth, int slot) {
    const bool isRoot = depth == 0;
    if (depth > 16) return fault("a path of more than 16 nodes at key " + hex(key));
    if (!isRoot) {
      uint32_t address = wordOf(node);
      if (address % 16 != 0) return fault("node " + hex(address) + " not 16-aligned");
      if (!seen_.insert(address).second) return fault("node " + hex(address) + " hung twice");
      ++r_.nodes;
    }
    const uint32_t used = 32 - remaining;
    const bool compressed = remaining > 3 && (word(node, 1) & 1) != 0;
    if (compressed) {
      visitCompressed(node, remaining, key, depth, slot);
    } else {
      if (remaining > 3) {
        ++r_.branchesAboveLastLevel;
        if (node[15] & 1) ++r_.markerLookalikes;
      }
      if (print_) line(depth, slot, "B");
      for (unsigned i = 0; i < 4; ++i) {
        const uint32_t child = word(node, i);
        const uint32_t childKey = key | (i << (30 - used));
        if (remaining == 2) {
          r_.cells[childKey] = child;
          if (print_ && child != 0) line(depth + 1, int(i), "= " + hex(child));
          continue;
        }
        if (child == 0) continue;
        visit(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(child)), remaining - 2, childKey, depth + 1,
              int(i));
      }
    }
    if (!isRoot) r_.postOrder.push_back(wordOf(node));
  }

 private:
  void visitCompressed(const uint8_t* node, unsigned remaining, uint32_t key, unsigned depth, int slot) {
    const uint32_t child = word(node, 0), prefix = word(node, 2);
    const unsigned bits = node[12];
    const uint32_t used = 32 - remaining;
    if (word(node, 1) != 1) fault("compressed node's second word " + hex(word(node, 1)) + ", not 1");
    if (node[13] != 0 || node[14] != 0 || node[15] != 0xff)
      fault("compressed node's last bytes are not 0, 0, 0xff at key " + hex(key));
    if (bits == 0) {
      if (depth != 0) return fault("a compressed node with no prefix below the root");
      if (child != 0 || prefix != 0) fault("an empty root with a child or a prefix");
      if (print_) line(depth, slot, "C/0 (empty)");
      return;
    }
    if (bits < 4 || bits % 2 != 0 || bits > remaining)
      return fault("compressed node with " + std::to_string(bits) + " bits where " +
                   std::to_string(remaining) + " remain");
    if (bits < 32 && (prefix << bits) != 0) fault("prefix bits past the prefix's length at key " + hex(key));
    const uint32_t childKey = key | (used < 32 ? prefix >> used : 0);
    const std::string text = print_ ? "C/" + std::to_string(bits) + " " + binary(prefix, bits) : "";
    if (bits == remaining) {
      r_.cells[childKey] = child;
      if (print_) line(depth, slot, text + " = " + hex(child));
      return;
    }
    if (print_) line(depth, slot, text);
    if (child == 0) return fault("compressed node stopping short of the key's end has no child");
    const uint8_t* below = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(child));
    if (remaining - bits > 3 && (word(below, 1) & 1) != 0)
      return fault("a compressed node below a compressed node at key " + hex(childKey));
    visit(below, remaining - bits, childKey, depth + 1, -1);
  }

  void fault(const std::string& text) { r_.faults.push_back(text); }

  // One printed line: indented by depth, "root " or the slot it hangs from first.
  void line(unsigned depth, int slot, const std::string& text) {
    std::string prefix = depth == 0 ? "root " : std::string(2 * depth, ' ');
    if (slot >= 0) prefix += "[" + binary(uint32_t(slot) << 30, 2) + "] ";
    r_.lines.push_back(prefix + text);
  }

  Report& r_;
  bool print_;
  std::set<uint32_t> seen_;
};

}  // namespace detail

// Checks the tree of the NumberMap whose instance data starts at data, and prints it
// unless print is false.
inline Report check(const uint8_t* data, bool print = true) {
  Report r;
  std::memcpy(&r.nodeCountField, data + 4, 4);
  detail::Checker(r, print).visit(data + 12, 32, 0, 0, -1);
  return r;
}

}  // namespace number_map_tree
