// The test controls (test_host.h): each hands over to the part of the Host that keeps what
// it sets or reads (host_state.h), as the Host's own members do.
#include "host/test_host.h"

#include <stdexcept>

#include "host/host_state.h"

namespace host {
namespace {

// Turns the negative index of an unknown name into an exception; cast to size_t it would become a
// huge index into the logs and canned results.
size_t entryIndexOrThrow_(const std::string& entry) {
  int index = entryIndex_(entry);
  if (index < 0) throw std::runtime_error("the substitute host has no entry \"" + entry + "\"");
  return static_cast<size_t>(index);
}

}  // namespace

// ---- start-up

int32_t TestHost::startWith(void* resolver) {
  return callStartFunction_(*impl_, "REALPluginMain", resolver);
}

int32_t TestHost::callMain() { return callStartFunction_(*impl_, "main", resolverFunction()); }

void* TestHost::resolverFunction() const { return reinterpret_cast<void*>(resolve_); }

void TestHost::setDataOffset(const std::string& className, uint32_t offset) {
  // registerClass reads the override only at a class's first registration and keeps that offset
  // when the record comes again, so a later change would have no effect.
  if (findClass(className) != nullptr)
    throw std::runtime_error("setDataOffset: " + className + " is registered already");
  // With a 16-byte header, 20 passes, 12 is too low, and 18 fails because 18 % 4 is 2.
  if (offset < sizeof(ObjectHeader) || offset % 4 != 0)
    throw std::runtime_error("setDataOffset: the data must lie past the count word, word-aligned");
  impl_->classes.offsetOverrides[className] = offset;
}

// ---- host entries

void TestHost::setMissing(const std::string& entry, bool missing) {
  if (missing)
    impl_->entries.missing.insert(entry);
  else
    impl_->entries.missing.erase(entry);
}

// Sets the count afresh; what is left of an earlier one is dropped, not added to.
void TestHost::failNextCreateInstance(int times) { impl_->failCreateInstance = times; }

void TestHost::failNextBuildString(int times) { impl_->strings.failBuild = times; }

void TestHost::knowClass(const std::string& className, bool known) {
  HostState& h = *impl_;
  if (ObjectClass* cls = h.classes.byName(className)) {
    cls->known = known;
  } else if (known) {
    h.classes.add(className);
  }
  // The name is noted even when a class exists or was just made: registerClass sets a new plugin
  // class's known flag from unknownNames, so the choice also holds for a class that registers
  // later.
  if (known)
    h.classes.unknownNames.erase(className);
  else
    h.classes.unknownNames.insert(className);
}

void TestHost::setEntryResult(const std::string& entry, uint32_t result) {
  impl_->entries.canned[entryIndexOrThrow_(entry)] = result;
}

const std::vector<std::string>& TestHost::resolverLog() const { return impl_->entries.resolverLog; }

int TestHost::calls(const std::string& entry) const {
  return impl_->entries.logs[entryIndexOrThrow_(entry)].calls;
}

std::vector<std::vector<uint32_t>> TestHost::callArgs(const std::string& entry) const {
  // Looked up first, so that entryArity_ gets a valid index only.
  size_t index = entryIndexOrThrow_(entry);
  return impl_->entries.callArgs(index, static_cast<size_t>(entryArity_(index)));
}

void TestHost::clearLogs() { impl_->entries.clear(); }

std::vector<std::string> TestHost::messages() const { return impl_->entries.messages; }

}  // namespace host
