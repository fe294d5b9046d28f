// "PluginRegisterClass": reading a class record into a ClassInfo, and choosing where the
// plugin's data lies in the class's instances.
//
// The host knows no plugin, so it cannot tell which classes share functions and must
// share a data offset. It gives every class one and the same offset, as the real runtime
// does, which keeps any such group together; setDataOffset() gives a class another one
// before start-up (the tests separate the groups of the library that way, so a function
// that reads the wrong record's offset finds the wrong bytes).
#include "host/class_registry.h"
#include "host/object_store.h"
#include "host/declaration_parser.h"

namespace host {
namespace {

// Past the object header, with filler bytes between the count word and the data, so that a
// write just before the data shows (objects.cpp checks the filler).
constexpr uint32_t kFillerBeforeData = 8;
constexpr uint32_t kDataOffset = sizeof(ObjectHeader) + kFillerBeforeData;

const char* text_(uint32_t word) { return pointerTo<const char>(word); }

}  // namespace

uint32_t ClassRegistry::dataOffsetFor(const std::string& name) const {
  if (auto it = offsetOverrides.find(name); it != offsetOverrides.end()) return it->second;
  return kDataOffset;
}

void ClassRegistry::registerClass(ClassRecord* record, const Faults& faults) {
  if (record == nullptr) return faults.report(FaultKind::Other, "\"PluginRegisterClass\" with a null class record");
  if (record->name == 0)
    return faults.report(FaultKind::Other, "\"PluginRegisterClass\" with a class record without a name");
  std::string name = text_(record->name);
  if (record->version != kRecordVersion)
    faults.report(FaultKind::Other, "class " + name + ": record version " + std::to_string(record->version) + ", not " +
           std::to_string(kRecordVersion));

  ObjectClass* cls = byName(name);
  if (cls != nullptr && cls->record != record)
    return faults.report(FaultKind::Other, "class " + name +
                  " registered by a second record, or clashing with a host class");
  bool again = cls != nullptr;
  if (!again) {
    cls = add(name);
    cls->record = record;
    cls->known = unknownNames.count(name) == 0;
    cls->index = infos.size();
    infos.emplace_back();
    pluginClasses.push_back(cls);
  }

  ClassInfo info;
  info.name = name;
  info.record = wordOf(record);
  info.dataSize = record->dataSize;
  info.destructor = record->destructor;
  info.interfaces = record->interfaces != 0 ? text_(record->interfaces) : "";
  info.flags = record->flags;
  info.dataOffset = again ? infos[cls->index].dataOffset : dataOffsetFor(name);

  auto* properties = pointerTo<PropertyRecord>(record->properties);
  for (int32_t i = 0; i < record->propertyCount; ++i) {
    const PropertyRecord& p = properties[i];
    if (p.name == 0 || p.type == 0) {
      faults.report(FaultKind::Other, "class " + name + ": property " + std::to_string(i) + " lacks its name or type");
      continue;
    }
    PropertyInfo property;
    property.name = text_(p.name);
    property.typeName = text_(p.type);
    property.type = typeOfName(property.typeName);
    property.getter = p.getter;
    property.getterParam = p.getterParam;
    property.flags = p.flags;
    info.properties.push_back(property);
  }

  auto* methods = pointerTo<MethodRecord>(record->methods);
  for (int32_t i = 0; i < record->methodCount; ++i) {
    const MethodRecord& m = methods[i];
    if (m.declaration == 0) {
      faults.report(FaultKind::Other, "class " + name + ": method " + std::to_string(i) + " has no declaration");
      continue;
    }
    try {
      MethodInfo method = parseDeclaration(text_(m.declaration));
      method.function = m.function;
      method.setFunction = m.setFunction;
      method.flags = m.flags;
      info.methods.push_back(method);
    } catch (const DeclarationError& e) {
      faults.report(FaultKind::Other, "class " + name + ": " + e.what());
    }
  }

  infos[cls->index] = info;
  record->dataOffset = info.dataOffset;
}

}  // namespace host
