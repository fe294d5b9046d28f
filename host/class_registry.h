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

// What a resolved call of one method record needs for the common way through dispatch
// (dispatch.cpp, plainCrossing_), worked out once as the record is read rather than from
// the declaration at every call. Everything the common way cannot take leaves the form's
// function 0, and such a call takes the general way, which words every refusal.
struct MethodShape {
  // By CallForm: the function a use in that form calls, 0 when the common way does not
  // serve the form (the record does not, it has no function, or its words would be more
  // than a call passes); and how many parameters that form's arguments fill.
  uint32_t function[2] = {};
  uint8_t slots[2] = {};
  // Bit i: parameter i names a class rather than "Object"; an object passed for it is
  // checked against the class on the general way. And the same for the assigned value.
  uint32_t classParams = 0;
  bool assignedNamesClass = false;
  bool resultNamesClass = false;      // a result object is checked against the class
  uint32_t defaults[kMaxCallWords] = {};  // each parameter's default word
};

// The shape of m, as the host reads it (registration.cpp).
MethodShape shapeOf(const MethodInfo& m);

struct ObjectClass {
  std::string name;
  bool known = true;                  // answers "pluginObjectType"
  ClassRecord* record = nullptr;      // the plugin's record; null for the host's classes
  size_t index = 0;                   // into ClassRegistry::infos, for plugin classes
  std::function<void(Obj)> onDestroy;  // a program's class: runs at each object's end
  std::vector<MethodShape> shapes;    // a plugin class's: one for each of its info's methods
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
