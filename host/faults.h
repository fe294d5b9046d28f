// Where the host's findings go: a fault of the plugin (or of a hook) is reported to the
// handler a test or a program runner set, or else printed before the process aborts; and
// how messages name objects, when a program runner names them itself. Every part of the
// host that checks something reports through one Faults.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "host/host.h"

namespace host {

struct Faults {
  // At most one of the two handlers is set; with neither, a fault aborts.
  std::function<void(const std::string&)> failureHandler;
  std::function<void(const Fault&)> faultHandler;
  std::function<std::string(Obj)> namer;  // null: "Class #serial at 0x..."

  // named: the objects the message names, in its order.
  void report(FaultKind kind, const std::string& message,
              std::initializer_list<Obj> named = {}) const;
};

}  // namespace host
