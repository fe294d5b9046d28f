// The checks the host language's compiler makes before a program runs, so that a program
// with an unknown class or variable prints nothing and fails at once, even where the
// fault lies in a branch that would never run: every type named in Dim and For is a
// known type or a registered class, every New names a class, every variable is declared
// before it is used (in its block or an enclosing one) and only once, and every function
// called is a built-in or a cast. The messages are the evaluator's own for the same faults.
// What depends on values (methods, overloads, Nil) is the evaluator's to check.
#pragma once

#include "host/host.h"
#include "interpreter/syntax.h"

namespace interpreter {

// Throws ProgramFault at the first fault, in the order of the program's text.
void checkDeclarations(const Program& program, const host::Host& host);

}  // namespace interpreter
