// How the language compares names: without regard to case. The rule is the host's
// (host/host.h), so that a name the checker accepts is one the host's lookups find; the
// lexer, the parser, the checker and the runtime take it from here.
#pragma once

#include "host/host.h"

namespace interpreter {

using host::foldedChar;
using host::foldedName;
using host::sameName;

}  // namespace interpreter
