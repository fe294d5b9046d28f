// Looking classes up. A Host has a dozen or so, so plain scans do.
#include "host/class_registry.h"

namespace host {

// Keeps each ObjectClass behind its own unique_ptr, so the address that byRef compares as a class
// reference stays fixed while the list grows, and ties plugin classes to their ClassInfo by shared
// position.
ObjectClass* ClassRegistry::add(const std::string& name) {
  all.push_back(std::make_unique<ObjectClass>());
  all.back()->name = name;
  return all.back().get();
}

ObjectClass* ClassRegistry::byName(const std::string& name) const {
  for (const auto& c : all)
    if (c->name == name) return c.get();
  return nullptr;
}

ObjectClass* ClassRegistry::byRef(uint32_t classRef) const {
  for (const auto& c : all)
    if (wordOf(c.get()) == classRef) return c.get();
  return nullptr;
}

bool ClassRegistry::owns(const ObjectClass* cls) const {
  for (const auto& c : all)
    if (c.get() == cls) return true;
  return false;
}

const ClassInfo* ClassRegistry::infoOf(const ObjectClass& cls) const {
  return cls.record != nullptr ? &infos[cls.index] : nullptr;
}

// Takes the position from the address, so info must be the element of infos itself: a copy, even
// an equal one, gives null.
ObjectClass* ClassRegistry::classOf(const ClassInfo& info) const {
  if (infos.empty() || &info < infos.data() || &info >= infos.data() + infos.size())
    return nullptr;
  return pluginClasses[static_cast<size_t>(&info - infos.data())];
}

}  // namespace host
