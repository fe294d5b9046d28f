// Looking classes up: by exact name with a scan (only registration and knowClass ask, over
// the host's and the plugin's dozen or so), by folded name and by reference through the
// indexes add() keeps, as a program's own classes may be thousands.
#include "host/class_registry.h"

#include <cstdint>

namespace host {

ObjectClass* ClassRegistry::add(const std::string& name) {
  all.push_back(std::make_unique<ObjectClass>());
  ObjectClass* cls = all.back().get();
  cls->name = name;
  foldedNames.emplace(foldedName(name), cls);
  refs.insert(wordOf(cls));
  return cls;
}

ObjectClass* ClassRegistry::byFoldedName(const std::string& name) const {
  auto it = foldedNames.find(foldedName(name));
  return it == foldedNames.end() ? nullptr : it->second;
}

ObjectClass* ClassRegistry::byName(const std::string& name) const {
  for (const auto& c : all)
    if (c->name == name) return c.get();
  return nullptr;
}

ObjectClass* ClassRegistry::byRef(uint32_t classRef) const {
  if (refs.count(classRef) == 0) return nullptr;
  return reinterpret_cast<ObjectClass*>(static_cast<uintptr_t>(classRef));
}

bool ClassRegistry::owns(const ObjectClass* cls) const { return refs.count(wordOf(cls)) != 0; }

// Takes the position from the address, so info must be the element of infos itself: a copy, even
// an equal one, gives null.
ObjectClass* ClassRegistry::classOf(const ClassInfo& info) const {
  if (infos.empty() || &info < infos.data() || &info >= infos.data() + infos.size())
    return nullptr;
  return pluginClasses[static_cast<size_t>(&info - infos.data())];
}

}  // namespace host
