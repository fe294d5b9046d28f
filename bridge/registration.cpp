// Hands the class records to the host. Registration marks everything it registers
// console-safe, so a class works in console applications as well as desktop ones, and
// keeps the host's class reference in the record for VuNew.
//
// The order is fixed: hosts may rely on it. After the eight container classes come the
// NumberMap reader and NumberMap themselves; the reader first, because NumberMap's
// operations create readers through its classRef.
#include "bridge/registration.h"

#include "bridge/class_records.h"
#include "bridge/host_entries.h"

namespace {

using RegisterClassEntry = void (*)(ClassDef* classDef);

ClassDef* const kRegistrationOrder[] = {
    &ObjectSetDef,           // "SetOfObjects"
    &SetReaderDef,           // "ObjectSetReader"
    &ObjectMapDef,           // "ObjectMap"
    &MapReaderDef,           // "ObjectMapReader"
    &SparseReaderDef,        // "SparseReader"
    &SparseArrayDef,         // "SparseArray"
    &ObjectNumbersDef,       // "ObjectNumbers"
    &ObjectNumbersReaderDef, // "ObjectNumbersReader"
    &Class_DovelReader,      // "NumberMapReader"
    &Class_DovelMap,         // "NumberMap"
};

}  // namespace

extern "C" HostWord REALRegisterClass(ClassDef* classDef) {
  auto registerClass = reinterpret_cast<RegisterClassEntry>(lazyEntry_(LazyEntry::PluginRegisterClass));
  for (int32_t i = 0; i < classDef->methodCount; ++i) classDef->methods[i].flags |= kConsoleSafe;
  for (int32_t i = 0; i < classDef->propertyCount; ++i) classDef->properties[i].flags |= kConsoleSafe;
  classDef->flags |= kConsoleSafe;
  // A host without the entry still gets the flags and the class reference; the call is
  // skipped rather than made through a null address.
  if (registerClass != nullptr) registerClass(classDef);
  classDef->classRef = REALGetClassRef != nullptr ? REALGetClassRef(classDef->name) : 0;
  return classDef->classRef;
}

extern "C" ClassDef* SetClassConsoleSafe(ClassDef* classDef) {
  classDef->flags |= kConsoleSafe;
  return classDef;
}

HostWord DovelMapRegisterClasses() {
  HostWord last = 0;
  for (ClassDef* classDef : kRegistrationOrder) last = REALRegisterClass(classDef);
  return last;
}

HostWord PluginEntry() { return DovelMapRegisterClasses(); }
