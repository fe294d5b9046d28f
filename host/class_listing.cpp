// The class browser's view of what the plugin registered: every class in registration
// order with its data size and interfaces, its properties as "Name as Type" and its
// method declarations as written, those with an assignment form marked. `plugin-host
// classes` prints it; tests compare against it.
//
//   SetOfObjects
//     data: 4 bytes at offset 24
//     property Count as Integer
//     method HasKey(Key as Object) as Boolean  [assignable]
#include "host/declaration_parser.h"
#include "host/host_state.h"

namespace host {

std::string Host::classListing() const {
  std::string text;
  for (const ClassInfo& c : impl_->classes.infos) {
    text += c.name + "\n";
    text += "  data: " + std::to_string(c.dataSize) + " bytes at offset " +
            std::to_string(c.dataOffset) + "\n";
    if (!c.interfaces.empty()) text += "  implements " + c.interfaces + "\n";
    for (const PropertyInfo& p : c.properties)
      text += "  property " + p.name + " as " + p.typeName + "\n";
    for (const MethodInfo& m : c.methods) {
      bool assignable = m.setFunction != 0 || assignsLast(m);
      text += "  method " + m.declaration + (assignable ? "  [assignable]" : "") + "\n";
    }
  }
  return text;
}

}  // namespace host
