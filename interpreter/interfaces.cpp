// See interfaces.h.
#include "interpreter/interfaces.h"

#include "interpreter/names.h"

namespace interpreter {
namespace {

// The names in a record's interfaces text: "Listable", or several separated by commas.
std::vector<std::string> namesIn_(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    size_t a = text.find_first_not_of(" \t", start), b = text.find_last_not_of(" \t", comma - 1);
    // The bounds drop blank pieces. In "A, ,B" the second piece starts at 2 and its comma is at 3;
    // the first character that is no blank is that comma, so a is 3, not below 3, and nothing is
    // added.
    if (a != std::string::npos && a < comma && b >= a) names.push_back(text.substr(a, b - a + 1));
    start = comma + 1;
  }
  return names;
}

// The type names are compared besides the types, so two declarations that differ only in the class
// of an Object parameter or result do not match.
bool sameParams_(const host::MethodInfo& a, const host::MethodInfo& b) {
  if (!sameName(a.name, b.name) || a.params.size() != b.params.size() || a.resultType != b.resultType ||
      !sameName(a.resultTypeName, b.resultTypeName))
    return false;
  for (size_t i = 0; i < a.params.size(); ++i)
    if (a.params[i].type != b.params[i].type || !sameName(a.params[i].typeName, b.params[i].typeName) ||
        a.params[i].assigns != b.params[i].assigns)
      return false;
  return true;
}

}  // namespace

// The definitions point into the host's class records, which must stay in place as long as the
// result is used. Each definition sits behind a unique_ptr, so its address holds while the vector
// grows.
std::vector<std::unique_ptr<InterfaceDef>> interfacesOf(const host::Host& host) {
  std::vector<std::unique_ptr<InterfaceDef>> all;
  for (const host::ClassInfo& cls : host.classes()) {
    for (const std::string& name : namesIn_(cls.interfaces)) {
      InterfaceDef* found = nullptr;
      for (auto& i : all)
        if (sameName(i->name, name)) found = i.get();
      if (found == nullptr) {
        all.push_back(std::make_unique<InterfaceDef>());
        found = all.back().get();
        found->name = name;
        found->shape.name = name;
      }
      found->classes.push_back(&cls);
    }
  }
  for (auto& i : all) {
    // front() is there because a definition is only made for a class that is then added to it.
    // Looking through the first class is enough: a method that every class declares is among its
    // methods too.
    for (const host::MethodInfo& m : i->classes.front()->methods) {
      bool shared = true;
      for (const host::ClassInfo* c : i->classes) shared = shared && methodFor(*c, m) != nullptr;
      if (shared) i->shape.methods.push_back(m);
    }
  }
  return all;
}

bool implements(const host::ClassInfo& cls, const InterfaceDef& interface) {
  // Compares addresses, so cls has to be the host's own record; a copy of it would not be found.
  for (const host::ClassInfo* c : interface.classes)
    if (c == &cls) return true;
  return false;
}

const host::MethodInfo* methodFor(const host::ClassInfo& cls, const host::MethodInfo& m) {
  for (const host::MethodInfo& own : cls.methods)
    if (sameParams_(own, m)) return &own;
  return nullptr;
}

}  // namespace interpreter
