// Builds the syntax tree (syntax.h) from the tokens (lexer.h): a recursive descent over
// statements, blocks and expressions, with the operator precedence of the host language
// (from loosest: Or, And, Not, comparisons and Is, &, + -, Mod, \, * /, unary minus,
// member access). Nesting is bounded, so no program can exhaust the stack.
#pragma once

#include <string>

#include "interpreter/syntax.h"

namespace interpreter {

// Throws ProgramFault at the first thing it cannot read.
Program parseProgram(const std::string& source);

}  // namespace interpreter
