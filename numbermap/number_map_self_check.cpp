// DM_SelfCheck: the self-check of NumberMap and NumberMapReader (the shared report is
// bridge/self_check.h).
//
// It makes 100,000 host objects (NumberMap instances, through the host's
// "CreateInstance") and runs three maps over them:
//   - object keys to object values (the constructor's defaults): filled, read back, values
//     replaced and removed, walked, disposed of, with every object's reference count
//     checked after each stage;
//   - a counting bit map over 100,000 UInt32 keys spread over the whole range;
//   - a counting number map over 100,000 dense keys.
// Each walk is compared with a model that always tells the truth, and each Dispose() must
// give back every node (RAMUsed() back to the map's own share) and every reference.

#include <cstdint>
#include <cstdio>
#include <map>

#include "bridge/class_records.h"
#include "bridge/references.h"
#include "bridge/self_check.h"
#include "numbermap/number_map_data.h"
#include "numbermap/number_map_functions.h"

namespace numbermap {
namespace {

using self_check::gives_;
using self_check::Objects;
using self_check::Report;

// What RAMUsed() reports for a map that holds no nodes.
constexpr uint32_t kEmptyMapBytes = 44;

// Value types and the Counting flag, as the constructor takes them.
constexpr HostWord kObjectValueType = 0, kBitValueType = 1, kNumberValueType = 3;

int32_t countOf_(VuObjectStruct* map) { return static_cast<int32_t>(mapData_(map)->count); }

using self_check::ObjectModel;
// What a number map must hold: key to a value that is not 0.
using NumberModel = std::map<uint32_t, uint32_t>;

// Keys whose ObjectValue or HasKey reads other than the model; each object read is given
// back at once. Borrows map.
uint32_t wrongObjectLookups_(VuObjectStruct* map, const Objects& objects, const ObjectModel& model) {
  uint32_t wrong = 0;
  for (VuObjectStruct* key : objects) {
    auto found = model.find(wordOf_(key));
    const bool present = found != model.end();
    if (!gives_(DM_GetWrapObject(map, key), present ? found->second : nullptr)) ++wrong;
    if (DM_HasKey(map, key) != (present ? 1u : 0u)) ++wrong;
  }
  return wrong;
}

// A new reader over map, kept by held (which releases it); null, reported, when the host
// makes none. Borrows map.
VuObjectStruct* readerOver_(Report& report, Objects& held, VuObjectStruct* map) {
  return held.adopt(report, DR_Create(map), "ListAll() made no NumberMapReader");
}

// The object map walked against the model; each object read is given back at once.
// Borrows reader.
void checkObjectMapWalk_(Report& report, VuObjectStruct* reader, const ObjectModel& model) {
  uint32_t wrong = 0, visited = 0;
  auto expected = model.begin();
  while (DR_MoveNext(reader) != 0) {
    const bool inModel = expected != model.end();
    VuObjectStruct* key = inModel ? pointerOf_<VuObjectStruct>(expected->first) : nullptr;
    VuObjectStruct* value = inModel ? expected->second : nullptr;
    // Both object getters run at every step, so each reference they hand out is given back.
    const bool keyRight = gives_(DR_ObjectKey(reader, 0), key);
    const bool valueRight = gives_(DR_ObjectValue(reader, 0), value);
    if (!inModel || !keyRight || !valueRight || DR_Key(reader, 0) != wordOf_(key) || DR_Value(reader, 0) != wordOf_(value))
      ++wrong;
    if (inModel) ++expected;
    ++visited;
  }
  report.expectEqual("values the NumberMapReader visited in the object map", visited, model.size());
  report.expectNone("object map values out of ascending key order or not as stored", wrong, visited);
}

// Borrows the objects; the map and reader it makes are released on return.
void checkObjectMap_(Report& report, const Objects& objects) {
  Objects held(2);
  VuObjectStruct* map = held.makeOne(report, Class_DovelMap);
  if (map == nullptr) return;
  DM_Constructor(map, 1, 0, kObjectValueType, 0);
  const uint32_t n = static_cast<uint32_t>(objects.size());
  ObjectModel model;

  for (uint32_t i = 0; i < n; ++i) {
    DM_SetWrapObject(map, objects[i], objects[(i + 1) % n]);
    model[wordOf_(objects[i])] = objects[(i + 1) % n];
  }
  report.expectEqual("object map Count after storing", countOf_(map), model.size());
  self_check::expectPlaces_(report, objects, model, true, "references after storing in an object map");
  report.expectNone("object map lookups after storing", wrongObjectLookups_(map, objects, model), 2 * n);
  report.expect(gives_(DM_GetWrapObject(map, map), nullptr) && DM_HasKey(map, nullptr) == 0,
                "an object map reads an absent or nil key as present");

  // Every third value replaced, every fourth removed by storing nil (its cell stays).
  for (uint32_t i = 0; i < n; ++i) {
    if (i % 3 == 0) {
      DM_SetWrapObject(map, objects[i], objects[(i + 2) % n]);
      model[wordOf_(objects[i])] = objects[(i + 2) % n];
    }
    if (i % 4 == 0) {
      DM_SetWrapObject(map, objects[i], nullptr);
      model.erase(wordOf_(objects[i]));
    }
  }
  report.expectEqual("object map Count after replacing and removing", countOf_(map), model.size());
  self_check::expectPlaces_(report, objects, model, true, "references after replacing and removing in an object map");
  report.expectNone("object map lookups after replacing and removing", wrongObjectLookups_(map, objects, model), 2 * n);

  VuObjectStruct* reader = readerOver_(report, held, map);
  if (reader != nullptr) {
    report.expectEqual("a NumberMapReader holds one reference on its map", self_check::referencesOf_(map), 2);
    checkObjectMapWalk_(report, reader, model);
  }
  DM_Destroy(map);
  report.expectEqual("object map RAMUsed() after Dispose()", DM_RAMUsed(map), kEmptyMapBytes);
  if (reader != nullptr) report.expect(DR_MoveNext(reader) == 0, "a NumberMapReader walks a disposed map");
  objects.expectCounts(report, "references after object map Dispose()", [](VuObjectStruct*) { return 1; });
}

// A counting map with UInt32 keys and bit or number values: filled from keyOf(i) to
// valueOf(i), thinned out, read back, walked and disposed of.
template <class KeyOf, class ValueOf>
void checkNumberMap_(Report& report, const char* name, HostWord valueType, KeyOf keyOf, ValueOf valueOf) {
  Objects held(2);
  VuObjectStruct* map = held.makeOne(report, Class_DovelMap);
  if (map == nullptr) return;
  DM_Constructor(map, 0, 0, valueType, 1);
  NumberModel model;
  char what[128];
  auto label = [&](const char* check) {
    std::snprintf(what, sizeof what, "%s %s", name, check);
    return what;
  };

  for (uint32_t i = 0; i < self_check::kObjectCount; ++i) {
    DM_SetWrapUNU(map, keyOf(i), valueOf(i));
    model[keyOf(i)] = valueOf(i);
  }
  report.expectEqual(label("Count after storing"), countOf_(map), model.size());
  for (uint32_t i = 0; i < self_check::kObjectCount; i += 4) {
    DM_SetWrapUNU(map, keyOf(i), 0);
    model.erase(keyOf(i));
  }
  report.expectEqual(label("Count after clearing every fourth key"), countOf_(map), model.size());

  uint32_t wrong = 0;
  for (uint32_t i = 0; i < self_check::kObjectCount; ++i) {
    auto found = model.find(keyOf(i));
    const uint32_t expected = found != model.end() ? found->second : 0;
    if (DM_GetWrapUNU(map, keyOf(i)) != expected || DM_HasKeyU(map, keyOf(i)) != (expected != 0 ? 1u : 0u)) ++wrong;
  }
  report.expectNone(label("lookups"), wrong, self_check::kObjectCount);

  VuObjectStruct* reader = readerOver_(report, held, map);
  if (reader != nullptr) {
    uint32_t wrongValues = 0, visited = 0;
    auto expected = model.begin();
    while (DR_MoveNext(reader) != 0) {
      const bool inModel = expected != model.end();
      // Numbers are no objects: a number map hands out none.
      const bool noKeyObject = gives_(DR_ObjectKey(reader, 0), nullptr);
      const bool noValueObject = gives_(DR_ObjectValue(reader, 0), nullptr);
      if (!inModel || !noKeyObject || !noValueObject || DR_Key(reader, 0) != expected->first ||
          DR_Value(reader, 0) != expected->second)
        ++wrongValues;
      if (inModel) ++expected;
      ++visited;
    }
    report.expectEqual(label("values the NumberMapReader visited"), visited, model.size());
    report.expectNone(label("values out of ascending key order or not as stored"), wrongValues, visited);
  }
  report.expect(DM_RAMUsed(map) > kEmptyMapBytes, label("RAMUsed() counts no nodes"));
  DM_Destroy(map);
  report.expectEqual(label("RAMUsed() after Dispose()"), DM_RAMUsed(map), kEmptyMapBytes);
}

void checkNumberMaps_(Report& report) {
  if (!self_check::hostCanServe_(report, {&Class_DovelMap, &Class_DovelReader})) return;
  Objects objects(self_check::kObjectCount);
  if (!objects.make(report, Class_DovelMap)) return;
  checkObjectMap_(report, objects);
  objects.releaseAll();

  // Keys spread over the whole range by an odd multiplier (distinct for distinct i), so
  // the bits land in words far apart; and dense keys three apart, which share long prefixes.
  checkNumberMap_(report, "bit map", kBitValueType, [](uint32_t i) { return i * 2654435761u; },
                  [](uint32_t) { return 1u; });
  checkNumberMap_(report, "number map", kNumberValueType, [](uint32_t i) { return 3 * i; },
                  [](uint32_t i) { return i + 1; });
}

}  // namespace
}  // namespace numbermap

extern "C" int32_t DM_SelfCheck() {
  return self_check::run_("DM_SelfCheck", "NumberMap and NumberMapReader", numbermap::checkNumberMaps_);
}
