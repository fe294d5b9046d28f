// BraxLeakCheck: a guard object for code built on the library, placed around work whose
// allocations are to be watched. In this library it keeps one word and checks nothing.
#pragma once

#include "bridge/abi.h"

class PLUGIN_EXPORT BraxLeakCheck {
 public:
  BraxLeakCheck();
  ~BraxLeakCheck();
  void Check();

 private:
  // Nothing reads it: it gives the exported class its four bytes.
  [[maybe_unused]] HostWord mark_;
};
static_assert(sizeof(BraxLeakCheck) == 4);
