// Builds the syntax tree (syntax.h) from the tokens (lexer.h): a recursive descent over
// declarations (Class, Sub, Function), statements, blocks and expressions, with the
// operator precedence of the host language, one table of parser.cpp (from loosest: Or
// and Xor, And, Not, comparisons with Is and IsA, &, + -, Mod, \, * /, unary minus, ^,
// member access).
// Nesting is bounded, so no program can exhaust the stack.
#pragma once

#include <string>
#include <vector>

#include "interpreter/syntax.h"

namespace interpreter {

// The tree, and the syntax errors in the order of the text: after an error in one
// statement the parser goes on at the next line, so one run reports several (at most
// `maxErrors`, and how many more it found); an error that leaves the block structure
// unreadable (a missing End, nesting too deep) ends the parse. The tree is only usable
// when there are no errors.
struct ParseResult {
  Program program;
  std::vector<ProgramFault> errors;
  size_t moreErrors = 0;  // found past the first maxErrors
};
ParseResult parseProgram(const std::string& source, size_t maxErrors = 20);

}  // namespace interpreter
