// DM_OS_SelfCheck: the self-check of SetOfObjects and ObjectSetReader (the shared report
// is bridge/self_check.h).
//
// It makes 100,000 host objects (SetOfObjects instances, through the host's
// "CreateInstance") and makes them members of one set, some twice over. The set is tested
// member by member, thinned out (every fourth removed), stepped through by position with
// Key(i), intersected with a second set, walked with MoveNext() and with NextValue()
// against a model that always tells the truth, and disposed of; each object must hold the
// check's own reference plus one for each set it is a member of, and after Dispose() only
// the check's own.

#include <cstdint>
#include <set>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "bridge/self_check.h"
#include "sets/set_functions.h"

namespace sets {
namespace {

using self_check::gives_;
using self_check::Objects;
using self_check::Report;

// What a set must hold, in its own (ascending address) order.
using Model = std::set<uint32_t>;

VuObjectStruct* objectOf_(uint32_t address) { return pointerOf_<VuObjectStruct>(address); }

// Objects whose membership HasKey reports other than the model. Borrows set.
uint32_t wrongMemberships_(VuObjectStruct* set, const Objects& objects, const Model& model) {
  uint32_t wrong = 0;
  for (VuObjectStruct* o : objects)
    if (DM_OS_HasKey(set, o) != (model.count(wordOf_(o)) != 0 ? 1u : 0u)) ++wrong;
  return wrong;
}

// Key(1) to Key(Count) give the members in order; Key(0) and Key(Count + 1) give nil.
// Borrows set; each member read is given back at once.
void checkPositions_(Report& report, VuObjectStruct* set, const Model& model) {
  uint32_t wrong = 0, place = 1;
  for (uint32_t member : model)
    if (!gives_(DM_OS_Key(set, place++), objectOf_(member))) ++wrong;
  report.expectNone("Key(i) out of ascending address order", wrong, static_cast<uint32_t>(model.size()));
  report.expect(gives_(DM_OS_Key(set, 0), nullptr) && gives_(DM_OS_Key(set, place), nullptr),
                "Key(0) or Key(Count + 1) is not nil");
}

// KeysAnd gives a new set of the common members, each with one more reference, and changes
// neither operand; KeysAnd(nil) gives the receiver itself. Borrows set; the other set and
// the intersection are released on return.
void checkIntersection_(Report& report, VuObjectStruct* set, const Objects& objects, const Model& model) {
  Objects held(2);
  VuObjectStruct* other = held.makeOne(report, ObjectSetDef);
  if (other == nullptr) return;
  Model otherModel, common;
  for (uint32_t i = 0; i < objects.size(); i += 3) {
    DM_OS_HasKeySet(other, objects[i], 1);
    otherModel.insert(wordOf_(objects[i]));
    if (model.count(wordOf_(objects[i])) != 0) common.insert(wordOf_(objects[i]));
  }
  VuObjectStruct* both = DM_OS_And(set, other);
  if (!held.adopt(report, both, "KeysAnd() made no set")) return;
  report.expectEqual("KeysAnd() Count", DM_OS_Count(both, 0), common.size());
  report.expectNone("KeysAnd() members that are not common to both", wrongMemberships_(both, objects, common),
                    static_cast<uint32_t>(objects.size()));
  objects.expectCounts(report, "references after KeysAnd()", [&](VuObjectStruct* o) {
    return 1 + static_cast<int32_t>(model.count(wordOf_(o)) + otherModel.count(wordOf_(o)) + common.count(wordOf_(o)));
  });
  report.expectEqual("KeysAnd() changed the receiver's Count", DM_OS_Count(set, 0), model.size());

  const int32_t before = self_check::referencesOf_(set);
  VuObjectStruct* itself = DM_OS_And(set, nullptr);
  report.expect(itself == set && self_check::referencesOf_(set) == before + 1,
                "KeysAnd(nil) does not give the receiver with one reference");
  releaseIfAny_(itself);

  DM_OS_Destroy(both);
  DM_OS_Destroy(other);
  objects.expectCounts(report, "references after disposing of the intersection",
                       [&](VuObjectStruct* o) { return 1 + static_cast<int32_t>(model.count(wordOf_(o))); });
}

// Walks the set with MoveNext() and Key, then with NextValue(), against the model, then
// disposes of the set under the reader. Borrows set; the reader is released on return.
void checkWalks_(Report& report, VuObjectStruct* set, const Model& model) {
  Objects held(1);
  VuObjectStruct* reader = held.adopt(report, DM_OS_ListAll(set), "ListAll() made no ObjectSetReader");
  if (reader == nullptr) return;
  report.expectEqual("an ObjectSetReader holds one reference on its set", self_check::referencesOf_(set), 2);

  uint32_t wrong = 0, visited = 0;
  auto expected = model.begin();
  while (DM_SR_MoveNext(reader) != 0) {
    const bool inModel = expected != model.end();
    const bool keyRight = gives_(DM_SR_KeyObject(reader, 0), inModel ? objectOf_(*expected) : nullptr);
    if (!inModel || !keyRight) ++wrong;
    if (inModel) ++expected;
    ++visited;
  }
  report.expectEqual("members the ObjectSetReader visited", visited, model.size());
  report.expectNone("ObjectSetReader members out of ascending address order", wrong, visited);
  report.expect(gives_(DM_SR_KeyObject(reader, 0), nullptr), "an ended ObjectSetReader still has a Key");

  wrong = visited = 0;
  expected = model.begin();
  while (VuObjectStruct* member = DM_SR_NextValue(reader)) {
    if (expected == model.end() || wordOf_(member) != *expected) ++wrong;
    if (expected != model.end()) ++expected;
    ++visited;
    unlockInPlace_(member);
  }
  report.expectEqual("members NextValue() gave", visited, model.size());
  report.expectNone("NextValue() members out of ascending address order", wrong, visited);

  DM_OS_Destroy(set);
  report.expect(DM_SR_MoveNext(reader) == 0, "an ObjectSetReader walks a disposed set");
}

void checkSet_(Report& report) {
  if (!self_check::hostCanServe_(report, {&ObjectSetDef, &SetReaderDef})) return;
  Objects objects(self_check::kObjectCount);
  if (!objects.make(report, ObjectSetDef)) return;
  const uint32_t n = static_cast<uint32_t>(objects.size());

  Objects held(1);
  VuObjectStruct* set = held.makeOne(report, ObjectSetDef);
  if (set == nullptr) return;
  Model model;
  for (uint32_t i = 0; i < n; ++i) {
    DM_OS_HasKeySet(set, objects[i], 1);
    model.insert(wordOf_(objects[i]));
  }
  report.expectEqual("SetOfObjects Count after adding", DM_OS_Count(set, 0), n);
  // Every fifth added again, as true spelled 2: a member already, it gains no second
  // reference. Nil is never added.
  for (uint32_t i = 0; i < n; i += 5) DM_OS_HasKeySet(set, objects[i], 2);
  DM_OS_HasKeySet(set, nullptr, 1);
  report.expectEqual("SetOfObjects Count after adding again", DM_OS_Count(set, 0), n);
  objects.expectCounts(report, "references after adding to a SetOfObjects", [](VuObjectStruct*) { return 2; });
  report.expect(DM_OS_HasKey(set, set) == 0 && DM_OS_HasKey(set, nullptr) == 0,
                "HasKey is true for an object never added, or for nil");

  for (uint32_t i = 0; i < n; i += 4) {
    DM_OS_HasKeySet(set, objects[i], 0);
    model.erase(wordOf_(objects[i]));
  }
  report.expectEqual("SetOfObjects Count after removing", DM_OS_Count(set, 0), model.size());
  report.expectNone("HasKey after removing", wrongMemberships_(set, objects, model), n);
  objects.expectCounts(report, "references after removing from a SetOfObjects",
                       [&](VuObjectStruct* o) { return 1 + static_cast<int32_t>(model.count(wordOf_(o))); });

  checkPositions_(report, set, model);
  checkIntersection_(report, set, objects, model);
  checkWalks_(report, set, model);  // ends with Dispose()
  report.expectEqual("SetOfObjects Count after Dispose()", DM_OS_Count(set, 0), 0);
  objects.expectCounts(report, "references after SetOfObjects Dispose()", [](VuObjectStruct*) { return 1; });
}

}  // namespace
}  // namespace sets

extern "C" int32_t DM_OS_SelfCheck() {
  return self_check::run_("DM_OS_SelfCheck", "SetOfObjects and ObjectSetReader", sets::checkSet_);
}
