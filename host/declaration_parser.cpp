// A small hand-written scanner for method declarations; see declaration_parser.h for the
// grammar. Declarations are short and read once, at registration, so clarity wins over
// speed: the scanner walks the text with one cursor and names the first thing it cannot
// read.
#include "host/declaration_parser.h"

#include <cctype>
#include <cstdlib>

namespace host {
namespace {

// The cast matters because `std::isalnum` is undefined for negative values, which a plain char can
// hold for bytes above 127.
bool isNameChar_(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The cursor only moves forward, and each reading method skips leading whitespace itself, so
// callers never deal with spacing.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool atEnd() {
    skipSpace();
    return pos_ == text_.size();
  }
  // Tests and consumes in one go: on a mismatch only whitespace has been skipped, so callers can
  // use it to probe for optional parts such as a default.
  bool take(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c, const char* what) {
    if (!take(c)) fail(std::string("expected ") + what);
  }
  // A word of letters, digits and underscores; empty when none stands here.
  std::string word() {
    skipSpace();
    size_t start = pos_;
    while (pos_ < text_.size() && isNameChar_(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // A default value: everything up to the next ',' or ')'.
  std::string valueText() {
    skipSpace();
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ')') ++pos_;
    // Trims trailing whitespace from the result only; the cursor stays on the ',' or ')' for the
    // caller to take.
    size_t end = pos_;
    while (end > start && std::isspace(static_cast<unsigned char>(text_[end - 1]))) --end;
    return text_.substr(start, end - start);
  }
  // The column is one-based and marks where the cursor stands, which is usually just past the word
  // complained about.
  [[noreturn]] void fail(const std::string& what) const {
    throw DeclarationError(what + " at column " + std::to_string(pos_ + 1) + " of \"" + text_ +
                           "\"");
  }

 private:
  // A reference, not a copy: the string must outlive the scanner.
  const std::string& text_;
  size_t pos_ = 0;
};

// "true", "false", "nil", a decimal number (possibly negative) or a hex number written
// &hFF or 0xFF, as the 32-bit word the host passes for it.
uint32_t defaultWord_(const std::string& text, Scanner& scanner) {
  std::string lower = foldedName(text);
  if (lower == "true") return 1;
  if (lower == "false" || lower == "nil") return 0;
  const char* digits = lower.c_str();
  int base = 10;
  bool negative = false;
  if (lower.rfind("&h", 0) == 0 || lower.rfind("0x", 0) == 0) {
    digits += 2;
    base = 16;
  } else if (lower.rfind('-', 0) == 0) {
    ++digits;
    negative = true;
  }
  char* end = nullptr;
  // An empty digit string, left by "", "-" or "&h", skips the conversion and is refused below. The
  // 64-bit result lets 4294967296 be seen as too large instead of wrapping to 0.
  unsigned long long n = *digits ? std::strtoull(digits, &end, base) : 0;
  if (*digits == '\0' || *end != '\0' || n > 0xffffffffull)
    scanner.fail("unreadable default value \"" + text + "\"");
  uint32_t word = static_cast<uint32_t>(n);
  // Unsigned subtraction gives the two's complement word: "-1" has n = 1 and yields 0xffffffff.
  return negative ? 0u - word : word;
}

Param param_(Scanner& scanner) {
  Param p;
  std::string first = scanner.word();
  // The marker is tested before the name, so no parameter can itself be named "assigns", in
  // whatever case.
  if (foldedName(first) == "assigns") {
    p.assigns = true;
    first = scanner.word();
  }
  if (first.empty()) scanner.fail("expected a parameter name");
  p.name = first;
  if (foldedName(scanner.word()) != "as") scanner.fail("expected \"as\" after parameter " + p.name);
  p.typeName = scanner.word();
  if (p.typeName.empty()) scanner.fail("expected the type of parameter " + p.name);
  p.type = typeOfName(p.typeName);
  if (scanner.take('=')) {
    p.hasDefault = true;
    p.defaultWord = defaultWord_(scanner.valueText(), scanner);
  }
  return p;
}

}  // namespace

// Never fails: a name it doesn't know counts as a class. The empty name stands for a method
// without a result.
Type typeOfName(const std::string& name) {
  std::string lower = foldedName(name);
  if (lower.empty()) return Type::Nothing;
  if (lower == "integer") return Type::Integer;
  if (lower == "uint32") return Type::UInt32;
  if (lower == "boolean") return Type::Boolean;
  return Type::Object;  // "Object" and every class name
}

std::string typeName(Type type) {
  switch (type) {
    case Type::Nothing:
      return "nothing";
    case Type::Object:
      return "Object";
    case Type::Integer:
      return "Integer";
    case Type::UInt32:
      return "UInt32";
    case Type::Boolean:
      return "Boolean";
  }
  return "?";
}

// Reads the text in one pass, then checks the rules that need the whole parameter list.
// "HasKey(Key as Object, Assigns Value as Boolean)" gives two parameters, the second assigning,
// and result type Nothing. Any violation leaves by a thrown DeclarationError.
MethodInfo parseDeclaration(const std::string& declaration) {
  MethodInfo m;
  m.declaration = declaration;
  Scanner scanner(declaration);
  m.name = scanner.word();
  if (m.name.empty()) scanner.fail("expected the method name");
  scanner.expect('(', "'(' after the method name");
  // The empty list is tried first because `param_` insists on a name; for the same reason a
  // trailing comma, as in "F(a as Integer,)", is refused.
  if (!scanner.take(')')) {
    do {
      m.params.push_back(param_(scanner));
    } while (scanner.take(','));
    scanner.expect(')', "',' or ')'");
  }
  if (!scanner.atEnd()) {
    if (foldedName(scanner.word()) != "as") scanner.fail("expected \"as\" before the result type");
    m.resultTypeName = scanner.word();
    if (m.resultTypeName.empty()) scanner.fail("expected the result type");
    if (!scanner.atEnd()) scanner.fail("unexpected text after the result type");
  }
  m.resultType = typeOfName(m.resultTypeName);

  // Defaults must form a run at the end, apart from an assigned last parameter: "F(a as Integer =
  // 1, b as Integer)" is refused, "F(a as Integer = 1, Assigns v as Integer)" is accepted. The
  // cursor is at the end of the text by now, so these errors report that column, and the message
  // has to name the problem.
  bool seenDefault = false;
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Param& p = m.params[i];
    if (p.assigns && i + 1 != m.params.size()) scanner.fail("only the last parameter may assign");
    if (p.assigns && p.hasDefault) scanner.fail("an assigned parameter takes no default");
    if (!p.assigns && seenDefault && !p.hasDefault)
      scanner.fail("parameter " + p.name + " without a default follows one with a default");
    seenDefault = seenDefault || p.hasDefault;
  }
  if (assignsLast(m) && m.resultType != Type::Nothing)
    scanner.fail("an assignment declaration names no result");
  return m;
}

}  // namespace host
