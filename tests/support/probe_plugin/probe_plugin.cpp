// A tiny plugin that misbehaves on request, for the substitute host's self-tests: each
// method of its one class "Probe" commits one fault that the real library never should,
// so that the test can prove the host catches it. It registers through the same entry
// point and records as the real plugin and reads them with the host's own record layout.
//
//   Poke(offset as Integer)           writes a byte at data + offset (past 8: a guard)
//   Truth(word as UInt32) as Boolean  returns the word as it is (not 1 or 0 for 2)
//   Echo(o as Object) as Probe        returns o with a reference added, whatever its class
//   Mix(a .. f as Integer) as Integer a + 10b + 100c + ... : the order and the defaults
//   Forget()                          releases the instance through the host: one too many
//   Keep(o as Object)                 stores o at data + 0, holding no reference on it
//   Word as Integer                   the standard getter, 4 bytes into the data
//   Beyond as Integer                 the standard getter, outside the data
//   Kept as Object                    the standard getter, at data + 0
#include <cstdint>

#include "host/records.h"

namespace {

using host::ClassRecord;
using host::MethodRecord;
using host::PropertyRecord;
using host::wordOf;

using Resolver = void* (*)(const char*);
using ObjectEntry = void (*)(void*);

ObjectEntry unlockEntry = nullptr;
extern ClassRecord probeClass;

uint8_t* data_(void* instance) { return static_cast<uint8_t*>(instance) + probeClass.dataOffset; }

uint32_t poke(void* self, int32_t offset) {
  data_(self)[offset] = 0x5a;
  return 0;
}

uint32_t truth(void*, uint32_t word) { return word; }

void* echo(void*, void* o) {
  ++*reinterpret_cast<int32_t*>(static_cast<uint8_t*>(o) + 12);
  return o;
}

int32_t mix(void*, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

uint32_t keep(void* self, uint32_t o) {
  *reinterpret_cast<uint32_t*>(data_(self)) = o;
  return 0;
}

uint32_t forget(void* self) {
  unlockEntry(self);
  return 0;
}

PropertyRecord probeProperties[] = {
    {.unused0 = 0,
     .name = wordOf("Word"),
     .type = wordOf("Integer"),
     .flags = 0,
     .getter = host::kStandardGetter,
     .unused5 = 0,
     .getterParam = 4,
     .unused7 = {}},
    {.unused0 = 0,
     .name = wordOf("Beyond"),
     .type = wordOf("Integer"),
     .flags = 0,
     .getter = host::kStandardGetter,
     .unused5 = 0,
     .getterParam = 8,
     .unused7 = {}},
    {.unused0 = 0,
     .name = wordOf("Kept"),
     .type = wordOf("Object"),
     .flags = 0,
     .getter = host::kStandardGetter,
     .unused5 = 0,
     .getterParam = 0,
     .unused7 = {}},
};

MethodRecord probeMethods[] = {
    {.function = wordOf(reinterpret_cast<void*>(poke)),
     .setFunction = 0,
     .declaration = wordOf("Poke(offset as Integer)"),
     .flags = 0},
    {.function = wordOf(reinterpret_cast<void*>(truth)),
     .setFunction = 0,
     .declaration = wordOf("Truth(word as UInt32) as Boolean"),
     .flags = 0},
    {.function = wordOf(reinterpret_cast<void*>(echo)),
     .setFunction = 0,
     .declaration = wordOf("Echo(o as Object) as Probe"),
     .flags = 0},
    {.function = wordOf(reinterpret_cast<void*>(mix)),
     .setFunction = 0,
     .declaration = wordOf("Mix(a as Integer, b as Integer=2, c as Integer=3, d as Integer=4, "
                           "e as Integer=5, f as Integer=6) as Integer"),
     .flags = 0},
    {.function = wordOf(reinterpret_cast<void*>(forget)),
     .setFunction = 0,
     .declaration = wordOf("Forget()"),
     .flags = 0},
    {.function = wordOf(reinterpret_cast<void*>(keep)),
     .setFunction = 0,
     .declaration = wordOf("Keep(o as Object)"),
     .flags = 0},
};

ClassRecord probeClass = {
    .version = host::kRecordVersion,
    .name = wordOf("Probe"),
    .unused2 = 0,
    .dataSize = 8,
    .dataOffset = 0,
    .unused5 = 0,
    .destructor = 0,
    .properties = wordOf(probeProperties),
    .propertyCount = 3,
    .methods = wordOf(probeMethods),
    .methodCount = 6,
    .unused11 = {},
    .interfaces = 0,
    .unused16 = {},
    .flags = 0,
    .unused21 = {},
    .classRef = 0,
    .unused26 = 0,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t REALPluginMain(Resolver resolve) {
  auto registerClass = reinterpret_cast<void (*)(ClassRecord*)>(resolve("PluginRegisterClass"));
  registerClass(&probeClass);
  unlockEntry = reinterpret_cast<ObjectEntry>(resolve("REALUnlockObject"));
  return 0;
}
