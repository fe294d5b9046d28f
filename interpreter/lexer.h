// Splits a program's text into tokens: words (names and keywords alike, told apart by the
// parser, since the language ignores case), integer, decimal and string literals, operators, and
// the ends of statements: the end of a line, or a ':' between two statements on one line.
// A '_' at the end of a line joins the next line to it. Comments ('…, //…, Rem …) are
// dropped. A character the language has no use for is a syntax error at its position.
// As the host reads a text file, a UTF-8 byte-order mark at the start is no part of the
// program and a line may end with LF, CR LF or a CR alone (the classic Mac's line end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/program_fault.h"

namespace interpreter {

// 9223372036854775808: written after a unary minus it is the Int64 minimum, the one decimal
// literal whose digits alone are too large for Int64.
constexpr uint64_t kInt64MinimumMagnitude = 0x8000000000000000ull;

enum class TokenKind { Word, Integer, Real, String, Symbol, EndOfLine, EndOfFile };

struct Token {
  TokenKind kind = TokenKind::EndOfFile;
  std::string text;     // a word as written, a symbol ("<=", "("), a string's characters
  uint64_t number = 0;  // an Integer literal's value: &h, &o, &b any 64 bits; decimal digits
                        // at most kInt64MinimumMagnitude

  double real = 0;      // a Real literal's value (digits with a point or an exponent)
  Position position;
};

// Throws ProgramFault for an unterminated string, a number too large for 64 bits or a
// stray character.
std::vector<Token> tokenize(const std::string& source);

// Whether a word is the keyword, ignoring case.
bool isKeyword(const Token& token, const char* keyword);

// Whether a name is reserved: a keyword may not name a variable.
bool isReserved(const std::string& word);

}  // namespace interpreter
