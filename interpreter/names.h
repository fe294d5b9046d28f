// How the language compares names: without regard to case. Shared by the lexer, the
// parser, the checker and the runtime, none of which need the host for it.
#pragma once

#include <cstddef>
#include <string>

namespace interpreter {

// ASCII letters only, as std::tolower does in the "C" locale the tool runs in, without a
// call into the C library for every character of every name compared.
inline char foldedChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldedChar(a[i]) != foldedChar(b[i])) return false;
  return true;
}

// The same, against a keyword the code spells out: no string is made for it, as the lexer
// and the parser ask this of nearly every word they read.
inline bool sameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || foldedChar(a[i]) != foldedChar(b[i])) return false;
  return b[i] == 0;
}

// The name as a key for tables that look names up: lower case.
inline std::string foldedName(std::string s) {
  for (char& c : s) c = foldedChar(c);
  return s;
}

}  // namespace interpreter
