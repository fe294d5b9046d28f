// Splits a program's text into tokens: words (names and keywords alike, told apart by the
// parser, since the language ignores case), integer, decimal and string literals, operators, and
// the ends of lines, which end statements. Comments ('…, //…, Rem …) are dropped. A
// character the language has no use for is a syntax error at its position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/program_fault.h"

namespace interpreter {

enum class TokenKind { Word, Integer, Real, String, Symbol, EndOfLine, EndOfFile };

struct Token {
  TokenKind kind = TokenKind::EndOfFile;
  std::string text;     // a word as written, a symbol ("<=", "("), a string's characters
  uint64_t number = 0;  // an Integer literal's value (at most 0xffffffff)
  double real = 0;      // a Real literal's value (digits, a point, digits)
  Position position;
};

// Throws ProgramFault for an unterminated string, a number too large for 32 bits or a
// stray character.
std::vector<Token> tokenize(const std::string& source);

// Whether a word is the keyword, ignoring case.
bool isKeyword(const Token& token, const char* keyword);

// Whether a name is reserved: a keyword may not name a variable.
bool isReserved(const std::string& word);

}  // namespace interpreter
