// Reference counting in place on the host's count word, instance creation through the
// host's "CreateInstance", and the probe that finds the count word. See references.h.
#include "bridge/references.h"

#include <cstring>

#include "bridge/host_entries.h"
#include "bridge/wrappers.h"

extern "C" {
int32_t REAL_ObjRefOffset = 12;
int32_t REAL_DataRefOffset = 12;
}

namespace {

uint32_t wordAt_(VuObjectStruct* object, int offset) {
  uint32_t word;
  std::memcpy(&word, reinterpret_cast<unsigned char*>(object) + offset, sizeof word);
  return word;
}

// REAL_ScanRefOffsets tries every word offset below this: the object must be at least this
// long (references.h).
constexpr int kProbedBytes = 64;

VuObjectStruct* createInstance_(HostWord classRef) {
  return VuNewRef != nullptr ? VuNewRef(classRef) : nullptr;
}

}  // namespace

extern "C" VuObjectStruct* VuLock(VuObjectStruct* object) { return lockInPlace_(object); }

extern "C" void VuUnlock0(VuObjectStruct* object) { unlockInPlace_(object); }

extern "C" VuObjectStruct* VuNew(ClassDef* classDef) {
  return createInstance_(classDef->classRef);
}

extern "C" VuObjectStruct* VuNewInstance(const char* className) {
  if (REALGetClassRef == nullptr) return nullptr;
  HostWord classRef = REALGetClassRef(className);
  if (classRef == 0) return nullptr;
  return createInstance_(classRef);
}

extern "C" HostWord VuOutOfMemory() {
  if (REALGetClassRef == nullptr) return 0;
  HostWord classRef = REALGetClassRef("OutOfMemoryException");
  if (classRef == 0) return 0;
  // Make the exception only when it can be raised: nothing else would ever release it.
  if (lazyEntry_(LazyEntry::RuntimeRaiseException) == nullptr) return 0;
  VuObjectStruct* exception = createInstance_(classRef);
  if (exception == nullptr) return 0;
  // The new exception's reference passes to the host with the raise.
  return REALRaiseException(exception);
}

extern "C" int32_t REAL_ScanRefOffsets(VuObjectStruct* object) {
  if (VuLockReal == nullptr || VuUnlockReal == nullptr) return -1;
  for (int offset = 0; offset < kProbedBytes; offset += sizeof(uint32_t)) {
    uint32_t before = wordAt_(object, offset);
    VuLockReal(object);
    uint32_t after1 = wordAt_(object, offset);
    VuLockReal(object);
    uint32_t after2 = wordAt_(object, offset);
    VuLockReal(object);
    uint32_t after3 = wordAt_(object, offset);
    VuUnlockReal(object);
    VuUnlockReal(object);
    VuUnlockReal(object);
    uint32_t final = wordAt_(object, offset);
    if (after1 == before + 1 && after2 == before + 2 && after3 == before + 3 && final == before)
      return offset;
  }
  return -1;
}
