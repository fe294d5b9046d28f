// The front-end fuzzer's mutations by token (front_end_fuzzer.cpp): libFuzzer's own byte
// mutations seldom turn one program into another that still lexes, so half of the
// mutations here cut the text into tokens the way the language does (words, numbers,
// strings, operators, spaces, line ends) and change whole ones: delete, repeat or swap a
// token, put a word of the language's vocabulary (kVocabulary) in place of one or before
// one, copy, delete or repeat a line, or repeat a run of lines (deeper nesting, a second
// declaration). The other half are libFuzzer's own (with fuzz/front_end.dict, whose words
// are this vocabulary). Only the fuzzing build has this file: the replay tool runs inputs
// and mutates nothing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Keywords, the left-out words the checker names, types, the plugin's classes and members,
// the built-in functions, operators and literals at their edges.
constexpr const char* kVocabulary[] = {
    "Dim", "As", "New", "If", "Then", "ElseIf", "Else", "End", "End If", "For", "To", "Step",
    "DownTo", "Next", "Each", "In", "While", "Wend", "Do", "Loop", "Until", "Exit", "Continue",
    "Sub", "Function", "End Sub", "End Function", "Return", "ByVal", "ByRef", "Optional", "Call",
    "Class", "End Class", "Inherits", "Me", "Self", "Super", "Constructor", "Destructor", "Try",
    "Catch", "Finally", "End Try", "Raise", "Select Case", "Case", "Case Else", "End Select",
    "Is", "IsA", "Not", "And", "Or", "Xor", "Mod", "Nil", "True", "False", "Const", "Redim",
    "Print", "Rem", "Module", "Interface", "Enum", "Structure", "GoTo", "With", "Declare",
    "Event", "Var", "Static", "Shared", "Private", "Extends", "Implements", "#If", "Property",
    "Integer", "Int64", "UInt32", "Double", "Boolean", "String", "Object", "Variant",
    "ObjectMap", "ObjectMapReader", "SparseArray", "SparseReader", "ObjectNumbers",
    "ObjectNumbersReader", "SetOfObjects", "ObjectSetReader", "NumberMap", "NumberMapReader",
    "Value", "HasKey", "ListAll", "MoveNext", "NextValue", "Dispose", "KeysAnd", "Count", "Key",
    "ObjectValue", "ObjectKey", "RAMUsed", "KeyShift", "Owner", "RuntimeException",
    "NilObjectException", "OutOfBoundsException", "OutOfMemoryException",
    "IllegalCastException", "TypeMismatchException", "StackOverflowException", "Message",
    "ErrorNumber", "Len", "Left", "Right", "Mid", "InStr", "Replace", "ReplaceAll", "Trim",
    "Uppercase", "Val", "Str", "CStr", "Format", "Chr", "Asc", "Abs", "Min", "Max", "Floor",
    "Sqrt", "UBound", "Append", "Insert", "Remove", "Pop", "IndexOf", "Ubound", "Microseconds",
    "+", "-", "*", "/", "\\", "^", "&", "=", "<>", "<", ">", "<=", ">=", "(", ")", "()", ",",
    ".", ":", " _\n", "'", "//", "\n", "0", "1", "-1", "&hFF", "&b101", "&o17", "1.5", "1e300",
    "2147483647", "2147483648", "4294967295", "9223372036854775807", "\"\"", "\"x\"",
    "\"\"\"\"", "x", "a(0)", "o.Value(k)",
};

struct Span {
  size_t begin, end;
};

// Tokens as the language cuts them, near enough for mutating: every byte belongs to one.
std::vector<Span> tokens(const std::string& text) {
  std::vector<Span> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i + 1;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c) || c == '_') {
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    } else if (std::isdigit(c) || c == '&') {
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    } else if (c == '"') {
      while (j < text.size() && text[j] != '"' && text[j] != '\n') ++j;
      if (j < text.size() && text[j] == '"') ++j;
    } else if (c == ' ' || c == '\t') {
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    } else if ((c == '<' || c == '>') && j < text.size() && (text[j] == '=' || text[j] == '>')) {
      ++j;
    }
    out.push_back({i, j});
    i = j;
  }
  return out;
}

std::vector<Span> lines(const std::string& text) {
  std::vector<Span> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    j = j == std::string::npos ? text.size() : j + 1;
    out.push_back({i, j});
    i = j;
  }
  return out;
}

std::string piece(const std::string& text, Span s) { return text.substr(s.begin, s.end - s.begin); }

// One change by token or by line; false when the text has nothing it could change.
bool mutateTokens(std::string& text, std::minstd_rand& rng) {
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::string word = kVocabulary[pick(std::size(kVocabulary))];
  if (text.empty()) {
    text = word;
    return true;
  }
  const std::vector<Span> all = tokens(text);
  const Span t = all[pick(all.size())];
  const std::vector<Span> rows = lines(text);
  const Span row = rows[pick(rows.size())];
  switch (pick(9)) {
    case 0:  // delete a token
      text.erase(t.begin, t.end - t.begin);
      return true;
    case 1:  // repeat a token
      text.insert(t.begin, piece(text, t));
      return true;
    case 2:  // a word in place of a token
      text.replace(t.begin, t.end - t.begin, word);
      return true;
    case 3:  // a word before a token
      text.insert(t.begin, word + " ");
      return true;
    case 4: {  // swap two tokens
      const Span u = all[pick(all.size())];
      if (u.begin == t.begin) return false;
      const Span first = u.begin < t.begin ? u : t, second = u.begin < t.begin ? t : u;
      if (first.end > second.begin) return false;
      const std::string a = piece(text, first), b = piece(text, second);
      text.replace(second.begin, second.end - second.begin, a);
      text.replace(first.begin, first.end - first.begin, b);
      return true;
    }
    case 5:  // copy a line elsewhere
      text.insert(rows[pick(rows.size())].begin, piece(text, row));
      return true;
    case 6:  // delete a line
      text.erase(row.begin, row.end - row.begin);
      return true;
    case 7: {  // repeat a run of lines
      const size_t from = pick(rows.size());
      const size_t to = std::min(rows.size(), from + 1 + pick(8));
      const std::string run = text.substr(rows[from].begin, rows[to - 1].end - rows[from].begin);
      text.insert(rows[from].begin, run);
      return true;
    }
    default:  // a word alone on a new line
      text.insert(row.begin, word + "\n");
      return true;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  if (rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::string text(reinterpret_cast<const char*>(data), size);
  int changes = 1 + static_cast<int>(rng() % 3);
  bool changed = false;
  for (int i = 0; i < changes; ++i) changed = mutateTokens(text, rng) || changed;
  if (!changed || text.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}
