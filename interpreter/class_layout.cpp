// See class_layout.h.
#include "interpreter/class_layout.h"

#include "interpreter/names.h"

namespace interpreter {
namespace {

// Places a class's properties and overridable methods by following base links and one shared
// ClassIndex, so no class copies its base's lists. Declaring a class appends to the index, bases
// first, and the lookups read it from the end, so the nearest declaration wins. Slots hold only if
// a base's properties are complete before placeAfterBase runs for the class on top of it.
bool inherits_(const ClassDef* cls, const ClassDef* base) {
  for (const ClassDef* c = cls->base; c != nullptr; c = c->base)
    if (c == base) return true;
  return false;
}

bool sameParameters_(const RoutineDef& a, const RoutineDef& b) {
  if (a.params.size() != b.params.size()) return false;
  for (size_t i = 0; i < a.params.size(); ++i)
    if (a.params[i].type != b.params[i].type) return false;
  return true;
}

}  // namespace

void placeAfterBase(ClassDef& cls) {
  if (cls.base != nullptr) cls.firstField = fieldCount(*cls.base);
}

void indexField(ClassIndex& index, const ClassDef& owner, const std::string& name) {
  index.fieldOwners[foldedName(name)].push_back(&owner);
}

const FieldDef* findField(const ClassIndex& index, const ClassDef* cls, const std::string& name, size_t* slot) {
  if (cls == nullptr) return nullptr;
  auto it = index.fieldOwners.find(foldedName(name));
  if (it == index.fieldOwners.end()) return nullptr;
  const std::vector<const ClassDef*>& owners = it->second;
  for (size_t k = owners.size(); k-- > 0;) {
    const ClassDef* owner = owners[k];
    // Unrelated classes may declare a property of the same name, so an owner counts only when it
    // is cls or one of its bases.
    if (owner != cls && !inherits_(cls, owner)) continue;
    for (size_t i = 0; i < owner->fields.size(); ++i)
      if (sameName(owner->fields[i].name, name)) {
        *slot = owner->firstField + i;
        return &owner->fields[i];
      }
  }
  return nullptr;
}

RoutineDef* overriddenMethod(const ClassIndex& index, const ClassDef& owner, const RoutineDef& method) {
  auto it = index.methods.find(foldedName(method.name));
  if (it == index.methods.end()) return nullptr;
  const std::vector<RoutineDef*>& named = it->second;
  for (size_t i = named.size(); i-- > 0;)
    if (sameParameters_(*named[i], method) && inherits_(&owner, named[i]->owner)) return named[i];
  return nullptr;
}

void indexMethod(ClassIndex& index, RoutineDef* method) {
  index.methods[foldedName(method->name)].push_back(method);
}

void fillDispatchTable(const ClassDef& cls) {
  if (cls.vtable.size() == cls.slotCount) return;
  cls.vtable.assign(cls.slotCount, nullptr);
  // Going from cls up through its bases and filling only empty entries lets an override keep the
  // index it shares with the method it replaces. Methods with index -1 stay out of the table.
  for (const ClassDef* c = &cls; c != nullptr; c = c->base)
    for (RoutineDef* m : c->methods)
      if (m->vtableIndex >= 0 && cls.vtable[static_cast<size_t>(m->vtableIndex)] == nullptr)
        cls.vtable[static_cast<size_t>(m->vtableIndex)] = m;
}

}  // namespace interpreter
