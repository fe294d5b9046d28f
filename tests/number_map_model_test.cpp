// Random operations on maps of every kind, each compared with a std::map model that always
// tells the truth: every read, Count after every store, the walk, the tree's shape and
// node count, and the reference count of every object involved; then Dispose() must give
// every reference back and leave the map empty. Seeds are fixed and printed on failure.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/number_map_fixture.h"

namespace {

struct ModelCase {
  NumberMapKind kind;
  uint32_t seed;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.kind.name() << ", seed " << c.seed; }

std::vector<ModelCase> modelCases() {
  std::vector<ModelCase> cases;
  uint32_t seed = 1000;
  for (const NumberMapKind& kind : allNumberMapKinds()) cases.push_back({kind, seed++});
  for (uint32_t shift : {3u, 4u, 31u})
    for (ValueType values : {kObjects, kBits, kBytes, kNumbers})
      cases.push_back({{false, true, values, shift}, seed++});
  return cases;
}

class NumberMapModelTest : public NumberMapTest, public testing::WithParamInterface<ModelCase> {
 protected:
  // Values that matter to a bit or byte map: zero, one, and non-zero values that store a
  // zero bit or byte.
  uint32_t numberValue(std::mt19937& random) {
    static const uint32_t kSpecial[] = {0, 0, 1, 2, 3, 255, 256, 257, 0xffffffffu};
    return random() % 2 ? kSpecial[random() % 9] : uint32_t(random());
  }
};

TEST_P(NumberMapModelTest, AgreesWithTheModelInEveryReadCountWalkAndReference) {
  const NumberMapKind kind = GetParam().kind;
  const uint32_t seed = GetParam().seed;
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + kind.name());
  std::mt19937 random(seed);

  Obj map = newMap(kind);
  NumberMapModel model(kind);
  const std::vector<uint32_t> keyObjects = kind.objectKeys ? objects(150) : std::vector<uint32_t>{};
  const std::vector<uint32_t> valueObjects = objects(25);
  std::vector<uint32_t> everything = keyObjects;
  everything.insert(everything.end(), valueObjects.begin(), valueObjects.end());

  const KeyGenerator* generator = &kKeyGenerators[0];
  auto nextKey = [&]() -> uint32_t {
    if (kind.objectKeys) return random() % 40 == 0 ? 0 : keyObjects[random() % keyObjects.size()];
    if (random() % 50 == 0) generator = &kKeyGenerators[random() % std::size(kKeyGenerators)];
    return generator->next(random);
  };
  auto nextObject = [&]() -> uint32_t {
    return random() % 4 == 0 ? 0 : valueObjects[random() % valueObjects.size()];
  };

  auto checkEverything = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(walk(map, kind), model.entries());
    EXPECT_EQ(count(map), model.count());
    expectReferences(model, everything, when);
    const auto report = tree(map);
    ASSERT_TRUE(report.ok()) << report.describe();
    EXPECT_EQ(report.nodes, nodes(map));
    for (auto [cellKey, word] : model.cells()) {
      auto it = report.cells.find(cellKey);
      ASSERT_TRUE(it != report.cells.end()) << "no cell for tree key " << std::hex << cellKey;
      ASSERT_EQ(it->second, word) << "cell " << std::hex << cellKey;
    }
  };

  for (int step = 0; step < 4000; ++step) {
    const uint32_t key = nextKey();
    const uint32_t before = nodes(map);
    switch (random() % 10) {
      case 0: case 1: case 2: case 3: {  // the store a host program makes for the values
        const uint32_t v = kind.values == kObjects ? nextObject() : numberValue(random);
        store(map, kind, key, v);
        model.store(key, v, kind.values == kObjects);
        break;
      }
      case 4: {  // the other value form: an object into a number map, a number into an object map
        if (kind.values == kObjects) {
          setValue(map, kind, key, numberValue(random));
        } else {
          const uint32_t v = nextObject();
          setObject(map, kind, key, v);
          model.store(key, v, true);
        }
        break;
      }
      case 5: {  // the other key form
        if (kind.objectKeys) {  // a number that is an object's address: ignored by the setters
          host.assign(map, "Value", {host::u32(key)}, host::u32(1));
          host.assign(map, "ObjectValue", {host::u32(key)}, host::obj(objectAt(nextObject())));
          ASSERT_EQ(host.call(map, "Value", {host::u32(key)}).word, model.value(key));
        } else {  // an object as the key: its address
          const uint32_t address = valueObjects[random() % valueObjects.size()];
          const uint32_t v = kind.values == kObjects ? nextObject() : numberValue(random);
          if (kind.values == kObjects)
            host.assign(map, "ObjectValue", {host::obj(objectAt(address))}, host::obj(objectAt(v)));
          else
            host.assign(map, "Value", {host::obj(objectAt(address))}, host::u32(v));
          model.store(address, v, kind.values == kObjects);
        }
        break;
      }
      default: {  // reads
        ASSERT_EQ(value(map, kind, key), model.value(key)) << std::hex << key;
        ASSERT_EQ(hasKey(map, kind, key), model.value(key) != 0) << std::hex << key;
        ASSERT_EQ(objectValue(map, kind, key), kind.values == kObjects ? model.value(key) : 0u) << std::hex << key;
        ASSERT_EQ(nodes(map), before) << "a read took a node";
        continue;
      }
    }
    ASSERT_LE(nodes(map) - before, 3u) << "a store took more than three nodes";
    ASSERT_EQ(count(map), model.count()) << "after step " << step;
    if (step % 500 == 499) checkEverything("part way");
  }
  checkEverything("at the end");

  dispose(map);
  for (uint32_t o : everything) expectRefs(objectAt(o), 1);
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(count(map), model.count());
  Obj reader = listAll(map);
  EXPECT_FALSE(moveNext(reader));
  host.release(reader);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(NumberMap, NumberMapModelTest, testing::ValuesIn(modelCases()),
                         [](const testing::TestParamInfo<ModelCase>& info) { return info.param.kind.name(); });

}  // namespace
