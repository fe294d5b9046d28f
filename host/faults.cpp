// The fault reporter: a handler that returns lets the host go on past the fault.
#include "host/faults.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace host {

void Faults::report(FaultKind kind, const std::string& message,
                    std::initializer_list<Obj> named) const {
  if (faultHandler) {
    faultHandler(Fault{kind, message, std::vector<Obj>(named)});
    return;
  }
  if (failureHandler) {
    failureHandler(message);
    return;
  }
  std::fprintf(stderr, "substitute host: fault: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace host
