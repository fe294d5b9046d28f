// See strings.h. VuStringStruct::Make is the one C++ name here: code built on the library
// calls it as a static member.
#include "bridge/strings.h"

#include <cstring>

#include "bridge/host_entries.h"
#include "bridge/wrappers.h"

namespace {

VuStringStruct* buildString_(const char* text, HostWord length) {
  return localAllocRez != nullptr ? localAllocRez(text, length) : nullptr;
}

}  // namespace

extern "C" HostWord VuStrLenC(const char* text) {
  return text != nullptr ? static_cast<HostWord>(std::strlen(text)) : 0;
}

extern "C" HostWord VuStr16LenC0(const uint16_t* text) {
  if (text == nullptr) return 0;
  HostWord length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Returns a new host string reference, owned by the caller, or null.
VuStringStruct* VuStringStruct::Make(const char* text) {
  if (text == nullptr) return nullptr;
  HostWord length = VuStrLenC(text);
  VuStringStruct* string = buildString_(text, length);
  if (string == nullptr) return nullptr;
  // The characters start one byte into the storage; the byte before them is the host's.
  std::memcpy(string->storage + 1, text, length);
  return string;
}

extern "C" void VuMessageBoxC(const char* text) {
  VuStringStruct* string = buildString_(text, VuStrLenC(text));
  if (string == nullptr) return;
  VuMessageBox(string);
  if (localUnlockRez != nullptr) localUnlockRez(string);
}
