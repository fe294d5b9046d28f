// DM_Sp_SelfCheck: the self-check of SparseArray and SparseReader (the shared report is
// bridge/self_check.h).
//
// It makes 100,000 host objects (SparseArray instances, through the host's
// "CreateInstance") and stores them under keys spread over the whole UInt32 range, 0 and
// 4294967295 among them. The array is read back key by key, changed (values replaced,
// pairs removed), walked with MoveNext() and with NextValue() against a model that always
// tells the truth, and disposed of; each object must hold the check's own reference plus
// one for each key it is stored under, and after Dispose() only the check's own.

#include <cstdint>
#include <map>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "bridge/self_check.h"
#include "maps/map_functions.h"

namespace maps {
namespace {

using self_check::gives_;
using self_check::Objects;
using self_check::Report;

using Model = self_check::ObjectModel;

// Key i: an odd multiplier spreads consecutive i over the whole range, so the store sees
// keys that share no prefix; distinct for distinct i, and 0 for i = 0.
constexpr uint32_t keyOf_(uint32_t i) { return i * 2654435761u; }
constexpr uint32_t kLargestKey = 0xffffffffu;

// Every key ever used read back, and the key after each (mostly absent): Value(k) gives
// the model's object with a reference for the caller, given back at once, or nil.
// Borrows array.
uint32_t wrongLookups_(VuObjectStruct* array, uint32_t n, const Model& model) {
  uint32_t wrong = 0;
  auto lookUp = [&](uint32_t key) {
    auto found = model.find(key);
    if (!gives_(DM_Ma_Value(array, key), found != model.end() ? found->second : nullptr)) ++wrong;
  };
  for (uint32_t i = 0; i < n; ++i) {
    lookUp(keyOf_(i));
    lookUp(keyOf_(i) + 1);
  }
  lookUp(kLargestKey);
  return wrong;
}

// Walks the array with MoveNext() and Key/Value, pair by pair against the model. Borrows
// reader; each value read is given back at once.
void checkWalk_(Report& report, VuObjectStruct* reader, const Model& model) {
  uint32_t wrong = 0, visited = 0;
  auto expected = model.begin();
  while (DM_MR_MoveNext(reader) != 0) {
    const bool inModel = expected != model.end();
    const bool valueRight = gives_(DM_MR_Value(reader, 0), inModel ? expected->second : nullptr);
    if (!inModel || !valueRight || DM_MR_Key(reader, 0) != expected->first) ++wrong;
    if (inModel) ++expected;
    ++visited;
  }
  report.expectEqual("pairs the SparseReader visited", visited, model.size());
  report.expectNone("SparseReader pairs out of ascending key order or not as stored", wrong, visited);
  report.expect(gives_(DM_MR_Value(reader, 0), nullptr) && DM_MR_Key(reader, 0) == 0,
                "an ended SparseReader still stands on a pair");
}

// Walks it again with NextValue(), which ends with nil and then starts over. Borrows
// reader; each value read is given back at once.
void checkNextValueWalk_(Report& report, VuObjectStruct* reader, const Model& model) {
  uint32_t wrong = 0, visited = 0;
  auto expected = model.begin();
  while (VuObjectStruct* value = DM_MR_NextValue(reader)) {
    if (expected == model.end() || value != expected->second) ++wrong;
    if (expected != model.end()) ++expected;
    ++visited;
    unlockInPlace_(value);
  }
  report.expectEqual("values NextValue() gave", visited, model.size());
  report.expectNone("NextValue() values out of key order or not as stored", wrong, visited);
  VuObjectStruct* first = model.empty() ? nullptr : model.begin()->second;
  report.expect(gives_(DM_MR_NextValue(reader), first), "NextValue() after the end does not start over");
}

void checkSparse_(Report& report) {
  if (!self_check::hostCanServe_(report, {&SparseArrayDef, &SparseReaderDef})) return;
  Objects objects(self_check::kObjectCount);
  if (!objects.make(report, SparseArrayDef)) return;
  const uint32_t n = static_cast<uint32_t>(objects.size());

  Objects held(2);
  VuObjectStruct* array = held.makeOne(report, SparseArrayDef);
  if (array == nullptr) return;
  Model model;
  for (uint32_t i = 0; i < n; ++i) {
    DM_Sp_ValueSet(array, keyOf_(i), objects[i]);
    model[keyOf_(i)] = objects[i];
  }
  DM_Sp_ValueSet(array, kLargestKey, objects[0]);
  model[kLargestKey] = objects[0];
  report.expectEqual("SparseArray Count after storing", DM_Ma_Count(array, 0), model.size());
  self_check::expectPlaces_(report, objects, model, false, "references after storing in a SparseArray");
  report.expectNone("SparseArray lookups after storing", wrongLookups_(array, n, model), 2 * n + 1);

  // Every third value replaced by its neighbour, every fourth pair removed, every fifth
  // value stored again over itself.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t key = keyOf_(i);
    if (i % 3 == 0) {
      DM_Sp_ValueSet(array, key, objects[(i + 1) % n]);
      model[key] = objects[(i + 1) % n];
    }
    if (i % 4 == 0) {
      DM_Sp_ValueSet(array, key, nullptr);
      model.erase(key);
    }
    if (i % 5 == 0 && model.count(key) != 0) DM_Sp_ValueSet(array, key, model[key]);
  }
  report.expectEqual("SparseArray Count after replacing and removing", DM_Ma_Count(array, 0), model.size());
  self_check::expectPlaces_(report, objects, model, false, "references after replacing and removing in a SparseArray");
  report.expectNone("SparseArray lookups after replacing and removing", wrongLookups_(array, n, model), 2 * n + 1);

  VuObjectStruct* reader = held.adopt(report, DM_Sp_ListAll(array), "ListAll() made no SparseReader");
  if (reader != nullptr) {
    report.expectEqual("a SparseReader holds one reference on its array", self_check::referencesOf_(array), 2);
    checkWalk_(report, reader, model);
    checkNextValueWalk_(report, reader, model);
    DM_Sp_Destroy(array);
    report.expect(DM_MR_MoveNext(reader) == 0, "a SparseReader walks a disposed array");
  } else {
    DM_Sp_Destroy(array);
  }
  report.expectEqual("SparseArray Count after Dispose()", DM_Ma_Count(array, 0), 0);
  objects.expectCounts(report, "references after SparseArray Dispose()", [](VuObjectStruct*) { return 1; });
}

}  // namespace
}  // namespace maps

extern "C" int32_t DM_Sp_SelfCheck() {
  return self_check::run_("DM_Sp_SelfCheck", "SparseArray and SparseReader", maps::checkSparse_);
}
