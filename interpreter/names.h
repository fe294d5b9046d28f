// How the language compares names: without regard to case. Shared by the lexer, the
// parser, the checker and the runtime, none of which need the host for it.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace interpreter {

inline char foldedChar(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldedChar(a[i]) != foldedChar(b[i])) return false;
  return true;
}

// The name as a key for tables that look names up: lower case.
inline std::string foldedName(std::string s) {
  for (char& c : s) c = foldedChar(c);
  return s;
}

}  // namespace interpreter
