// The classes a Host knows: its own ("Object", "OutOfMemoryException", those a program
// defines) and the plugin's, registered through "PluginRegisterClass" (registration.cpp
// reads their records). An ObjectClass's address is the class reference that
// "pluginObjectType" answers and "CreateInstance" takes, and the handle host.h hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/faults.h"
#include "host/host.h"
#include "host/records.h"

namespace host {

struct ObjectClass {
  std::string name;
  bool known = true;                  // answers "pluginObjectType"
  ClassRecord* record = nullptr;      // the plugin's record; null for the host's classes
  size_t index = 0;                   // into ClassRegistry::infos, for plugin classes
  std::function<void(Obj)> onDestroy;  // a program's class: runs at each object's end
};

struct ClassRegistry {
  ObjectClass* add(const std::string& name);           // a class of the host's own
  ObjectClass* byName(const std::string& name) const;  // exact name; null when none
  ObjectClass* byFoldedName(const std::string& name) const;  // ignoring case; null when none
  ObjectClass* byRef(uint32_t classRef) const;         // null for a reference never given
  bool owns(const ObjectClass* cls) const;
  // The ClassInfo of a plugin class, null for the host's own; and back.
  const ClassInfo* infoOf(const ObjectClass& cls) const {
    return cls.record != nullptr ? &infos[cls.index] : nullptr;
  }
  ObjectClass* classOf(const ClassInfo& info) const;

  // "PluginRegisterClass" (registration.cpp): reads the record into a ClassInfo and
  // writes the data offset into it; a malformed record is reported as a fault.
  void registerClass(ClassRecord* record, const Faults& faults);
  uint32_t dataOffsetFor(const std::string& name) const;

  std::vector<std::unique_ptr<ObjectClass>> all;  // every class, host and plugin; "Object" first
  std::vector<ClassInfo> infos;               // plugin classes, in registration order
  std::vector<ObjectClass*> pluginClasses;    // the ObjectClass of each, in the same order
  std::map<std::string, uint32_t> offsetOverrides;  // setDataOffset(), by class name
  std::set<std::string> unknownNames;         // knowClass(name, false) before the class exists
  const ObjectClass* lastChecked = nullptr;   // newObject(cls)'s last checked handle
  // A program may define thousands of classes: lookups by folded name and by reference
  // go through these, which add() keeps (the first class of a folded name is the one kept).
  std::unordered_map<std::string, ObjectClass*> foldedNames;
  std::unordered_set<uint32_t> refs;
};

}  // namespace host
