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

  std::vector<MethodShape> shapes;
  shapes.reserve(info.methods.size());
  for (const MethodInfo& m : info.methods) shapes.push_back(shapeOf(m));
  infos[cls->index] = std::move(info);
  cls->shapes = std::move(shapes);
  record->dataOffset = infos[cls->index].dataOffset;
}

MethodShape shapeOf(const MethodInfo& m) {
  MethodShape shape;
  auto namesClass = [](Type type, const std::string& typeName) {
    return type == Type::Object && typeName != "Object";
  };
  for (CallForm form : {CallForm::Call, CallForm::Assignment}) {
    size_t slots = argumentSlots(m, form);
    uint32_t function = form == CallForm::Call || assignsLast(m) ? m.function : m.setFunction;
    // The instance, the arguments and, in assignment form, the assigned value.
    size_t words = 1 + slots + (form == CallForm::Assignment ? 1 : 0);
    if (!servesForm(m, form) || words > kMaxCallWords) function = 0;
    shape.function[static_cast<int>(form)] = function;
    shape.slots[static_cast<int>(form)] = static_cast<uint8_t>(function != 0 ? slots : 0);
  }
  for (size_t i = 0; i < m.params.size() && i < kMaxCallWords; ++i) {
    if (namesClass(m.params[i].type, m.params[i].typeName)) shape.classParams |= 1u << i;
    shape.defaults[i] = m.params[i].defaultWord;
  }
  shape.assignedNamesClass = namesClass(assignedType(m), assignedTypeName(m));
  shape.resultNamesClass = namesClass(m.resultType, m.resultTypeName);
  return shape;
}

}  // namespace host
