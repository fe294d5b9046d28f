// See lexer.h. One pass with one cursor; the position of every token is where it starts.
#include "interpreter/lexer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

namespace interpreter {
namespace {

constexpr const char* kReserved[] = {
    "And", "As",  "Dim", "Else", "ElseIf", "End",  "Exit", "False", "For", "If",
    "Is",  "Mod", "New", "Next", "Nil",    "Not",  "Or",   "Print", "Rem", "Step",
    "Then", "To", "True", "Wend", "While",
};

bool wordStart_(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool wordChar_(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string shown_(char c) {
  if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(c));
  return text;
}

class Lexer {
 public:
  explicit Lexer(const std::string& source) : text_(source) {}

  std::vector<Token> run() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        push_(TokenKind::EndOfLine, "\n");
        advance_();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        advance_();
      } else if (c == '\'' || (c == '/' && peek_(1) == '/')) {
        skipLine_();
      } else if (wordStart_(c)) {
        word_();
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        number_(10);
      } else if (c == '&' && (peek_(1) == 'h' || peek_(1) == 'H')) {
        number_(16);
      } else if (c == '"') {
        string_();
      } else {
        symbol_();
      }
    }
    push_(TokenKind::EndOfLine, "\n");
    push_(TokenKind::EndOfFile, "");
    return std::move(tokens_);
  }

 private:
  char peek_(size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void advance_() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }
  Position here_() const { return {line_, column_}; }
  void push_(TokenKind kind, std::string text, Position at) {
    Token t;
    t.kind = kind;
    t.text = std::move(text);
    t.position = at;
    tokens_.push_back(std::move(t));
  }
  void push_(TokenKind kind, std::string text) { push_(kind, std::move(text), here_()); }

  void skipLine_() {
    while (pos_ < text_.size() && text_[pos_] != '\n') advance_();
  }

  void word_() {
    Position at = here_();
    size_t start = pos_;
    while (pos_ < text_.size() && wordChar_(text_[pos_])) advance_();
    std::string word = text_.substr(start, pos_ - start);
    if (host::sameName(word, "Rem")) return skipLine_();
    push_(TokenKind::Word, word, at);
  }

  void number_(int base) {
    Position at = here_();
    if (base == 16) advance_(), advance_();
    size_t start = pos_;
    uint64_t value = 0;
    bool tooLarge = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      int digit;
      if (std::isdigit(static_cast<unsigned char>(c)))
        digit = c - '0';
      else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
        digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      else
        break;
      value = value * base + digit;
      tooLarge = tooLarge || value > 0xffffffffull;
      advance_();
    }
    if (pos_ == start) throw ProgramFault(at, "expected hexadecimal digits after &h");
    if (base == 10 && peek_(0) == '.' && std::isdigit(static_cast<unsigned char>(peek_(1)))) {
      advance_();
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
        advance_();
      if (pos_ < text_.size() && wordChar_(text_[pos_]))
        throw ProgramFault(here_(), "unexpected " + shown_(text_[pos_]) + " in a number");
      std::string digits = text_.substr(start, pos_ - start);
      push_(TokenKind::Real, digits, at);
      tokens_.back().real = std::strtod(digits.c_str(), nullptr);
      return;
    }
    if (pos_ < text_.size() && wordChar_(text_[pos_]))
      throw ProgramFault(here_(), "unexpected " + shown_(text_[pos_]) + " in a number");
    if (tooLarge) throw ProgramFault(at, "the number is too large for 32 bits");
    push_(TokenKind::Integer, text_.substr(start, pos_ - start), at);
    tokens_.back().number = value;
  }

  // "..." with "" standing for one quote; a string ends on its line.
  void string_() {
    Position at = here_();
    advance_();
    std::string value;
    for (;;) {
      if (pos_ >= text_.size() || text_[pos_] == '\n')
        throw ProgramFault(at, "the string has no closing quote");
      if (text_[pos_] == '"') {
        if (peek_(1) != '"') break;
        advance_();
      }
      value += text_[pos_];
      advance_();
    }
    advance_();
    push_(TokenKind::String, value, at);
  }

  void symbol_() {
    static const char* const kTwo[] = {"<=", ">=", "<>"};
    Position at = here_();
    for (const char* two : kTwo) {
      if (text_.compare(pos_, 2, two) == 0) {
        advance_(), advance_();
        return push_(TokenKind::Symbol, two, at);
      }
    }
    char c = text_[pos_];
    if (std::string("+-*/\\&=<>(),.").find(c) == std::string::npos || c == '\0')
      throw ProgramFault(at, "unexpected character " + shown_(c));
    advance_();
    push_(TokenKind::Symbol, std::string(1, c), at);
  }

  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(const std::string& source) { return Lexer(source).run(); }

bool isKeyword(const Token& token, const char* keyword) {
  return token.kind == TokenKind::Word && host::sameName(token.text, keyword);
}

bool isReserved(const std::string& word) {
  for (const char* r : kReserved)
    if (host::sameName(word, r)) return true;
  return false;
}

}  // namespace interpreter
