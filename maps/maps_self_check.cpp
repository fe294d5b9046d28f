// DM_Ma_SelfCheck: the self-check of the two object-keyed maps, ObjectMap and
// ObjectNumbers, and their readers (the shared report is bridge/self_check.h).
//
// It makes 100,000 host objects (ObjectMap instances, through the host's "CreateInstance")
// and uses them as keys and values. Each map is filled, read back key by key, changed
// (values replaced, pairs removed, a value stored again over itself), read back again,
// walked with its reader against a model that always tells the truth, and disposed of;
// after every stage each object's reference count must be the check's own reference plus
// one for each place the map holds it in, and after Dispose() exactly the check's own.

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

using self_check::ObjectModel;
// What an ObjectNumbers must hold: key address to number.
using NumberModel = std::map<uint32_t, uint32_t>;

// Every key read back: Value(k) gives the model's value, with one reference for the
// caller, which is given back at once. Borrows map.
uint32_t wrongLookups_(VuObjectStruct* map, const Objects& objects, const ObjectModel& model) {
  uint32_t wrong = 0;
  for (VuObjectStruct* key : objects) {
    auto found = model.find(wordOf_(key));
    VuObjectStruct* expected = found != model.end() ? found->second : nullptr;
    if (!gives_(DM_Ma_Value(map, wordOf_(key)), expected)) ++wrong;
  }
  return wrong;
}

// Walks the map with a new ObjectMapReader and compares pair by pair with the model, then
// disposes of the map under the reader. Borrows map; the reader is released on return.
void checkObjectMapWalk_(Report& report, VuObjectStruct* map, const ObjectModel& model) {
  Objects held(1);
  VuObjectStruct* reader = held.adopt(report, DM_Ma_ListAll(map), "ListAll() made no ObjectMapReader");
  if (reader == nullptr) return;
  report.expectEqual("an ObjectMapReader holds one reference on its map", self_check::referencesOf_(map), 2);
  uint32_t wrong = 0, visited = 0;
  auto expected = model.begin();
  while (DM_MR_MoveNext(reader) != 0) {
    const bool inModel = expected != model.end();
    VuObjectStruct* key = inModel ? pointerOf_<VuObjectStruct>(expected->first) : nullptr;
    VuObjectStruct* value = inModel ? expected->second : nullptr;
    // Both getters run at every step, so each reference they hand out is given back.
    const bool keyRight = gives_(DM_MR_KeyObject(reader, 0), key);
    const bool valueRight = gives_(DM_MR_Value(reader, 0), value);
    if (!inModel || !keyRight || !valueRight) ++wrong;
    if (inModel) ++expected;
    ++visited;
  }
  report.expectEqual("pairs the ObjectMapReader visited", visited, model.size());
  report.expectNone("ObjectMapReader pairs out of ascending key order or not as stored", wrong, visited);
  report.expect(gives_(DM_MR_KeyObject(reader, 0), nullptr), "an ended ObjectMapReader still has a Key");

  // Dispose() under a live reader: the map lets go of everything, the reader ends.
  DM_Ma_Destroy(map);
  report.expect(DM_MR_MoveNext(reader) == 0, "an ObjectMapReader walks a disposed map");
}

// Borrows the objects; the map it makes is released on return.
void checkObjectMap_(Report& report, const Objects& objects) {
  Objects held(1);
  VuObjectStruct* map = held.makeOne(report, ObjectMapDef);
  if (map == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(objects.size());
  ObjectModel model;

  // Object i maps to object i + 1: every object is a key once and a value once.
  for (uint32_t i = 0; i < n; ++i) {
    DM_Ma_ValueSet(map, objects[i], objects[(i + 1) % n]);
    model[wordOf_(objects[i])] = objects[(i + 1) % n];
  }
  report.expectEqual("ObjectMap Count after storing", DM_Ma_Count(map, 0), model.size());
  self_check::expectPlaces_(report, objects, model, true, "references after storing in an ObjectMap");
  report.expectNone("ObjectMap lookups after storing", wrongLookups_(map, objects, model), n);

  // Absent keys: the default comes back with a reference for the caller; nil stays nil.
  VuObjectStruct* fallback = objects[0];
  VuObjectStruct* seen = DM_Ma_Value2(map, map, fallback);
  report.expect(seen == fallback && self_check::referencesOf_(fallback) == 4,
                "ObjectMap Value(absent key, default) gives the default with one reference");
  releaseIfAny_(seen);
  report.expect(gives_(DM_Ma_Value(map, 0), nullptr), "ObjectMap Value(nil) is not nil");
  DM_Ma_ValueSet(map, nullptr, fallback);
  report.expectEqual("ObjectMap Count after Value(nil) = v", DM_Ma_Count(map, 0), model.size());

  // Every fifth value stored again over itself, every third replaced, every fourth pair
  // removed (some of them just replaced).
  for (uint32_t i = 0; i < n; ++i) {
    VuObjectStruct* key = objects[i];
    if (i % 5 == 0) DM_Ma_ValueSet(map, key, model[wordOf_(key)]);
    if (i % 3 == 0) {
      DM_Ma_ValueSet(map, key, objects[(i + 2) % n]);
      model[wordOf_(key)] = objects[(i + 2) % n];
    }
    if (i % 4 == 0) {
      DM_Ma_ValueSet(map, key, nullptr);
      model.erase(wordOf_(key));
    }
  }
  report.expectEqual("ObjectMap Count after replacing and removing", DM_Ma_Count(map, 0), model.size());
  self_check::expectPlaces_(report, objects, model, true, "references after replacing and removing in an ObjectMap");
  report.expectNone("ObjectMap lookups after replacing and removing", wrongLookups_(map, objects, model), n);

  checkObjectMapWalk_(report, map, model);  // ends with Dispose()
  report.expectEqual("ObjectMap Count after Dispose()", DM_Ma_Count(map, 0), 0);
  objects.expectCounts(report, "references after ObjectMap Dispose()", [](VuObjectStruct*) { return 1; });
}

// Borrows the objects; the map and reader it makes are released on return.
void checkObjectNumbers_(Report& report, const Objects& objects) {
  Objects held(2);
  VuObjectStruct* map = held.makeOne(report, ObjectNumbersDef);
  if (map == nullptr) return;
  const uint32_t n = static_cast<uint32_t>(objects.size());
  NumberModel model;

  for (uint32_t i = 0; i < n; ++i) {
    DM_ON_ValueSet(map, objects[i], i + 1);
    model[wordOf_(objects[i])] = i + 1;
  }
  report.expectEqual("ObjectNumbers Count after storing", DM_Ma_Count(map, 0), n);
  objects.expectCounts(report, "references after storing in an ObjectNumbers", [](VuObjectStruct*) { return 2; });

  // Every third number changed, every fourth key removed by storing 0; absent and nil
  // keys read 0.
  for (uint32_t i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      DM_ON_ValueSet(map, objects[i], i + 7);
      model[wordOf_(objects[i])] = i + 7;
    }
    if (i % 4 == 0) {
      DM_ON_ValueSet(map, objects[i], 0);
      model.erase(wordOf_(objects[i]));
    }
  }
  uint32_t wrong = 0;
  for (VuObjectStruct* key : objects) {
    auto found = model.find(wordOf_(key));
    if (DM_ON_Value(map, key) != (found != model.end() ? found->second : 0)) ++wrong;
  }
  report.expectNone("ObjectNumbers lookups after changing and removing", wrong, n);
  report.expect(DM_ON_Value(map, map) == 0 && DM_ON_Value(map, nullptr) == 0,
                "ObjectNumbers reads an absent or nil key as not 0");
  report.expectEqual("ObjectNumbers Count after changing and removing", DM_Ma_Count(map, 0), model.size());
  objects.expectCounts(report, "references after changing and removing in an ObjectNumbers",
                       [&](VuObjectStruct* o) { return 1 + static_cast<int32_t>(model.count(wordOf_(o))); });

  VuObjectStruct* reader = held.adopt(report, DM_ON_ListAll(map), "ListAll() made no ObjectNumbersReader");
  if (reader != nullptr) {
    uint32_t wrongPairs = 0, visited = 0;
    auto expected = model.begin();
    while (DM_MR_MoveNext(reader) != 0) {
      const bool inModel = expected != model.end();
      VuObjectStruct* key = inModel ? pointerOf_<VuObjectStruct>(expected->first) : nullptr;
      const bool keyRight = gives_(DM_MR_KeyObject(reader, 0), key);
      if (!inModel || !keyRight || DM_ONR_Value(reader, 0) != expected->second) ++wrongPairs;
      if (inModel) ++expected;
      ++visited;
    }
    report.expectEqual("pairs the ObjectNumbersReader visited", visited, model.size());
    report.expectNone("ObjectNumbersReader pairs out of ascending key order or not as stored", wrongPairs, visited);
  }

  DM_ON_Destroy(map);
  report.expectEqual("ObjectNumbers Count after Dispose()", DM_Ma_Count(map, 0), 0);
  objects.expectCounts(report, "references after ObjectNumbers Dispose()", [](VuObjectStruct*) { return 1; });
}

void checkMaps_(Report& report) {
  if (!self_check::hostCanServe_(report, {&ObjectMapDef, &MapReaderDef, &ObjectNumbersDef, &ObjectNumbersReaderDef}))
    return;
  Objects objects(self_check::kObjectCount);
  if (!objects.make(report, ObjectMapDef)) return;
  checkObjectMap_(report, objects);
  checkObjectNumbers_(report, objects);
}

}  // namespace
}  // namespace maps

extern "C" int32_t DM_Ma_SelfCheck() {
  return self_check::run_("DM_Ma_SelfCheck", "ObjectMap, ObjectNumbers and their readers",
                         maps::checkMaps_);
}
