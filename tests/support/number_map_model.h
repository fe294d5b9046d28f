// The truth about one NumberMap, for the NumberMap tests and the NumberMap fuzzer alike:
// the combinations a map can be made for (NumberMapKind) and a reference model of one map
// that "always tells the truth" about its cells (NumberMapModel). Free of gtest; what a
// test or the fuzzer does about references, disposal and readers stays with it.
//
// A cell is the word under a tree key: the map key, less its bit or byte position where the
// map keeps bits or bytes, shifted right by the key shift. A key's stored part is the word,
// byte or bit of its cell.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum ValueType : int32_t { kObjects = 0, kBits = 1, kBytes = 2, kNumbers = 3 };

// One combination of the constructor's choices.
struct NumberMapKind {
  bool objectKeys = false;
  bool counting = false;
  ValueType values = kNumbers;
  uint32_t keyShift = 0;

  uint8_t kind() const { return uint8_t(objectKeys * 8 + counting * 4 + values); }
  // Object values and object keys always count.
  bool counts() const { return counting || objectKeys || values == kObjects; }
  // Object keys are never shifted, and a shift above 32 is none.
  uint32_t effectiveShift() const { return objectKeys || keyShift > 32 ? 0 : keyShift; }
  // The tree key a map key lands on.
  uint32_t cellKey(uint32_t key) const {
    const uint32_t shifted = values == kBits ? key >> 5 : values == kBytes ? key >> 2 : key;
    return shifted >> (effectiveShift() & 31);
  }
  // The part of cell that key stands for, and cell with that part replaced by value.
  uint32_t part(uint32_t cell, uint32_t key) const {
    switch (values) {
      case kBits: return (cell >> (key & 31)) & 1u;
      case kBytes: return (cell >> (8 * (key & 3))) & 0xffu;
      default: return cell;
    }
  }
  uint32_t withPart(uint32_t cell, uint32_t key, uint32_t value) const {
    switch (values) {
      case kBits: return (cell & ~(1u << (key & 31))) | ((value & 1u) << (key & 31));
      case kBytes: {
        const unsigned shift = 8 * (key & 3);
        return (cell & ~(0xffu << shift)) | ((value & 0xffu) << shift);
      }
      default: return value;
    }
  }
  std::string name() const {
    static const char* const kValues[] = {"Objects", "Bits", "Bytes", "Numbers"};
    return std::string(objectKeys ? "ObjectKeys" : "UIntKeys") + (counting ? "Counting" : "") + kValues[values] +
           (keyShift != 0 ? "Shift" + std::to_string(keyShift) : "");
  }
};

// All sixteen kinds, in kind order, without a key shift.
inline std::vector<NumberMapKind> allNumberMapKinds() {
  std::vector<NumberMapKind> kinds;
  for (int k = 0; k < 16; ++k) kinds.push_back({(k & 8) != 0, (k & 4) != 0, ValueType(k & 3)});
  return kinds;
}

// Every cell a map has, by tree key, with the word the cell holds.
class NumberMapModel {
 public:
  explicit NumberMapModel(NumberMapKind kind = {}) : kind_(kind) {}

  // map.Value(key) = value (the UInt32 value form), or ObjectValue(key) = the object at
  // value, as the map's kind treats them: an object map takes only objects, and never
  // under the nil key; a map of object keys takes nothing under nil.
  void store(uint32_t key, uint32_t value, bool asObject) {
    if (kind_.values == kObjects) {
      if (asObject && key != 0) cells_[kind_.cellKey(key)] = value;
      return;
    }
    if (kind_.objectKeys && key == 0) return;
    uint32_t& cell = cells_[kind_.cellKey(key)];
    cell = kind_.withPart(cell, key, value);
  }

  // What Value(key) reads.
  uint32_t value(uint32_t key) const {
    auto it = cells_.find(kind_.cellKey(key));
    return kind_.part(it == cells_.end() ? 0 : it->second, key);
  }

  // What the walk gives: every non-zero part, by the key it is reported under, in order.
  std::vector<std::pair<uint32_t, uint32_t>> entries() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const unsigned shift = kind_.effectiveShift() & 31;
    for (auto [cellKey, word] : cells_) {
      const uint32_t base = cellKey << shift;
      switch (kind_.values) {
        case kBits:
          for (unsigned b = 0; b < 32; ++b)
            if ((word >> b) & 1) out.push_back({(base << 5) | b, 1});
          break;
        case kBytes:
          for (unsigned b = 0; b < 4; ++b)
            if ((word >> (8 * b)) & 0xff) out.push_back({(base << 2) | b, (word >> (8 * b)) & 0xff});
          break;
        default:
          if (word != 0) out.push_back({base, word});
      }
    }
    return out;
  }

  int32_t count() const { return kind_.counts() ? int32_t(entries().size()) : 0; }
  const NumberMapKind& kind() const { return kind_; }
  const std::map<uint32_t, uint32_t>& cells() const { return cells_; }

  // References the map should hold on the object at address: one per cell holding it as
  // a value, one as a key whose stored part is not zero.
  std::map<uint32_t, int32_t> heldReferences() const {
    std::map<uint32_t, int32_t> held;
    for (auto [key, value] : entries()) {
      if (kind_.values == kObjects) ++held[value];
      if (kind_.objectKeys) ++held[key];
    }
    return held;
  }

 private:
  NumberMapKind kind_;
  std::map<uint32_t, uint32_t> cells_;
};
