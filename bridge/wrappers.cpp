// The exported wrapper layer: one function per lazily fetched host entry, named after it.
// Every wrapper follows the same steps: fetch the entry if its slot is empty (the answer is
// stored, 0 included), give up with 0 when there is no entry, do the wrapper's own work,
// then call through and pass the result on (or fold it to 1 or 0).
#include "bridge/wrappers.h"

#include "bridge/host_entries.h"

namespace {

// Turns the stored word into a typed function pointer, so an answer of 0 becomes the null that the
// wrappers test for. Nothing checks Signature against the entry: the number of words must match
// what the host function takes, or the call passes the wrong arguments.
template <class Signature> Signature entry_(LazyEntry which) {
  return reinterpret_cast<Signature>(lazyEntry_(which));
}

// Folds the word instead of passing it on, so a caller that keeps only the low byte still sees a
// yes: 0x100 would read as 0 there, but comes out as 1.
HostWord asBoolean_(HostWord word) { return word != 0 ? 1 : 0; }

using ThreeWords = HostWord (*)(HostWord, HostWord, HostWord);
using TwoWords = HostWord (*)(HostWord, HostWord);
using OneWord = HostWord (*)(HostWord);
using NoWords = HostWord (*)();

}  // namespace

extern "C" HostWord REALGetPropValue(VuObjectStruct* object, const char* name, void* result) {
  auto call = entry_<ThreeWords>(LazyEntry::GetPropValueInt);
  if (call == nullptr) return 0;
  return asBoolean_(call(wordOf_(object), wordOf_(name), wordOf_(result)));
}

extern "C" HostWord REALGetPropValueString(VuObjectStruct* object, const char* name, void* result) {
  auto call = entry_<ThreeWords>(LazyEntry::GetPropValueString);
  if (call == nullptr) return 0;
  return asBoolean_(call(wordOf_(object), wordOf_(name), wordOf_(result)));
}

extern "C" HostWord VuGetEvent(VuObjectStruct* instance, const HostWord* event) {
  auto call = entry_<TwoWords>(LazyEntry::GetEventInstance);
  if (call == nullptr) return 0;
  // Read only once the entry is known to exist, so a missing entry leaves event untouched. The
  // record must hold at least two words.
  return call(wordOf_(instance), event[1]);
}

extern "C" HostWord VuMessageBox(VuStringStruct* text) {
  auto call = entry_<OneWord>(LazyEntry::RuntimeMsgBox);
  if (call == nullptr) return 0;
  // The answer goes back unfolded, so a 0 can mean either a missing entry or the host's own 0.
  return call(wordOf_(text));
}

extern "C" HostWord REALGetControlFocus(VuObjectStruct* instance) {
  auto call = entry_<OneWord>(LazyEntry::GetControlFocus);
  if (call == nullptr) return 0;
  return asBoolean_(call(wordOf_(instance)));
}

extern "C" HostWord REALRaiseException(VuObjectStruct* exception) {
  auto call = entry_<OneWord>(LazyEntry::RuntimeRaiseException);
  if (call == nullptr) return 0;
  return call(wordOf_(exception));
}

extern "C" HostWord REALYieldToRB() {
  auto call = entry_<NoWords>(LazyEntry::YieldToRB);
  if (call == nullptr) return 0;
  return call();
}

extern "C" HostWord REALRegisterMethod(MethodDef* method) {
  auto call = entry_<OneWord>(LazyEntry::PluginRegisterMethod);
  // Set before the test below, so the record is marked even when the wrapper then returns 0. The
  // OR keeps the flags already there.
  method->flags |= kConsoleSafe;
  if (call == nullptr) return 0;
  return call(wordOf_(method));
}

extern "C" HostWord REALRegisterClassExtension(void* record) {
  auto call = entry_<OneWord>(LazyEntry::PluginRegisterClassExtension);
  if (call == nullptr) return 0;
  return call(wordOf_(record));
}

extern "C" HostWord REALRegisterInterface(HostWord* record) {
  // Replaces whatever the caller had in the first word, before the fetch, so record must be
  // writable and changes even when there is no entry.
  record[0] = kPluginVersion;
  auto call = entry_<OneWord>(LazyEntry::PluginRegisterInterface);
  if (call == nullptr) return 0;
  return call(wordOf_(record));
}

extern "C" HostWord VuLoadFrameworkMethod(const char* declaration) {
  auto call = entry_<TwoWords>(LazyEntry::LoadGlobalMethod);
  if (call == nullptr) return 0;
  return call(0, wordOf_(declaration));
}

extern "C" HostWord VuLoadObjectMethodSub(VuObjectStruct* object, const char* declaration) {
  auto call = entry_<TwoWords>(LazyEntry::LoadObjectMethod);
  if (call == nullptr) return 0;
  return call(wordOf_(object), wordOf_(declaration));
}
