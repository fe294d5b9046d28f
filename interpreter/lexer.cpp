// See lexer.h. One pass with one cursor; the position of every token is where it starts.
#include "interpreter/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "interpreter/names.h"

namespace interpreter {
namespace {

// Consulted just by isReserved; the lexer itself emits these as ordinary Word tokens, apart from
// Rem, which it drops as a comment. Entries may be in mixed case because they are folded before
// use. A word longer than eight letters would also need kLongest raised there, or it would not be
// found.
constexpr const char* kReserved[] = {
    "And",    "As",     "Call",     "Case",   "Catch",   "Class",  "Const",  "Continue",
    "Dim",    "Do",     "Else",     "ElseIf", "End",     "Exit",   "False",  "Finally",
    "For",    "Function", "If",     "Is",     "IsA",     "Loop",   "Me",     "Mod",
    "New",    "Next",   "Nil",      "Not",    "Or",      "Print",  "Raise",  "Redim",
    "Rem",    "Return", "Select",   "Self",   "Sub",     "Super",  "Then",   "To",
    "True",   "Try",    "Wend",     "While",  "Xor",
};

// The cast matters here and below: the C character functions are undefined for negative values,
// which a plain char can hold for bytes above 127.
bool wordStart_(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool wordChar_(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit_(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// How a character appears in a fault message: in quotes if printable, otherwise as its byte in
// hexadecimal, so a byte of 7 reads \x07. That is four characters and a terminator, well within
// the buffer.
std::string shown_(char c) {
  if (std::isprint(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(c));
  return text;
}

class Lexer {
 public:
  explicit Lexer(const std::string& source) : text_(source) {}

  // The order of the tests decides the meaning. A '_' is tried as a continuation before it can
  // start a word, // before the division sign, a point followed by a digit before the member
  // point, and a based literal before the joining &. Whatever is left goes to symbol_, which
  // accepts it or throws.
  std::vector<Token> run() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        push_(TokenKind::EndOfLine, "\n");
        advance_();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        advance_();
      } else if (c == '\'' || (c == '/' && peek_(1) == '/')) {
        // Stops in front of the newline, so the next round still emits the EndOfLine that ends the
        // statement before the comment.
        skipLine_();
      } else if (c == '_' && continuation_()) {
        // the line goes on: skip to the start of the next
        while (text_[pos_] != '\n') advance_();
        // Steps over the newline without a token, which is what joins the lines; advance_ still
        // counts it, so later positions stay right.
        advance_();
      } else if (wordStart_(c)) {
        word_();
      } else if (digit_(c) || (c == '.' && digit_(peek_(1)))) {
        number_();
      } else if (c == '&' && basedLiteral_()) {
        based_();
      } else if (c == '"') {
        string_();
      } else if (c == ':') {
        push_(TokenKind::EndOfLine, ":");
        advance_();
      } else {
        symbol_();
      }
    }
    // Added even when the text already ends in a newline, so the last statement is closed either
    // way and empty source yields just EndOfLine and EndOfFile. Consecutive EndOfLine tokens are
    // therefore normal.
    push_(TokenKind::EndOfLine, "\n");
    push_(TokenKind::EndOfFile, "");
    return std::move(tokens_);
  }

 private:
  // Past the end this gives '\0', which is no digit, letter or operator, so callers can look ahead
  // without checking the length.
  char peek_(size_t ahead) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // The one place that moves the cursor, keeping line_ and column_ in step with pos_. It needs a
  // character to be left. Columns count bytes, and a tab counts as one.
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
  // Takes the position from the cursor, so it has to be called before the token's characters are
  // passed.
  void push_(TokenKind kind, std::string text) { push_(kind, std::move(text), here_()); }

  void skipLine_() {
    while (pos_ < text_.size() && text_[pos_] != '\n') advance_();
  }

  // A '_' standing alone before the end of the line (or a comment) continues the line.
  bool continuation_() const {
    if (pos_ > 0 && wordChar_(text_[pos_ - 1])) return false;
    size_t i = pos_ + 1;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\r')) ++i;
    if (comment_(i)) {
      while (i < text_.size() && text_[i] != '\n') ++i;
    }
    return i < text_.size() && text_[i] == '\n';
  }

  // Whether a comment starts at byte i: ', // or the word Rem.
  bool comment_(size_t i) const {
    if (i >= text_.size()) return false;
    if (text_[i] == '\'' || text_.compare(i, 2, "//") == 0) return true;
    return text_.size() - i >= 3 && sameName(text_.substr(i, 3), "Rem") &&
           (i + 3 == text_.size() || !wordChar_(text_[i + 3]));
  }

  void word_() {
    Position at = here_();
    size_t start = pos_;
    while (pos_ < text_.size() && wordChar_(text_[pos_])) advance_();
    std::string word = text_.substr(start, pos_ - start);
    // Tested on the whole word, so Remark stays a name while Rem drops the rest of its line.
    if (sameName(word, "Rem")) return skipLine_();
    push_(TokenKind::Word, word, at);
  }

  void number_() {
    Position at = here_();
    size_t start = pos_;
    bool real = false;
    while (pos_ < text_.size() && digit_(text_[pos_])) advance_();
    if (peek_(0) == '.' && digit_(peek_(1))) {
      real = true;
      advance_();
      while (pos_ < text_.size() && digit_(text_[pos_])) advance_();
    }
    if ((peek_(0) == 'e' || peek_(0) == 'E') &&
        (digit_(peek_(1)) || ((peek_(1) == '-' || peek_(1) == '+') && digit_(peek_(2))))) {
      real = true;
      advance_();
      if (peek_(0) == '-' || peek_(0) == '+') advance_();
      while (pos_ < text_.size() && digit_(text_[pos_])) advance_();
    }
    if (pos_ < text_.size() && wordChar_(text_[pos_]))
      throw ProgramFault(here_(), "unexpected " + shown_(text_[pos_]) + " in a number");
    std::string digits = text_.substr(start, pos_ - start);
    if (real) {
      push_(TokenKind::Real, digits, at);
      tokens_.back().real = std::strtod(digits.c_str(), nullptr);
      return;
    }
    // Up to 9223372036854775808, which is the Int64 minimum's magnitude: the parser takes
    // it only after a unary minus.
    uint64_t value = 0;
    for (char c : digits) {
      if (value > (kInt64MinimumMagnitude - static_cast<uint64_t>(c - '0')) / 10)
        throw ProgramFault(at, "the number is too large for 64 bits");
      value = value * 10 + (c - '0');
    }
    push_(TokenKind::Integer, digits, at);
    tokens_.back().number = value;
  }

  // Whether '&' starts &hFF, &b101 or &o17 rather than joining strings: a base letter and a
  // digit of that base.
  bool basedLiteral_() const {
    // Without spaces the literal wins: x&b1 reads &b1 as binary 1, while x&bar joins, as a is no
    // binary digit.
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(peek_(1))));
    char d = static_cast<char>(std::tolower(static_cast<unsigned char>(peek_(2))));
    if (letter == 'h') return digit_(d) || (d >= 'a' && d <= 'f');
    if (letter == 'b') return d == '0' || d == '1';
    if (letter == 'o') return d >= '0' && d <= '7';
    return false;
  }

  // &hFF, &b101, &o17: at most 64 bits; the value as unsigned bits.
  void based_() {
    Position at = here_();
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(peek_(1))));
    int base = letter == 'h' ? 16 : letter == 'b' ? 2 : 8;
    advance_(), advance_();
    size_t start = pos_;
    uint64_t value = 0;
    bool tooLarge = false;
    while (pos_ < text_.size()) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      // 99 is at least as large as every base, so any other character ends the loop, as does a
      // digit too high for the base, such as 8 in octal.
      int d = digit_(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      if (d >= base) break;
      // Each digit shifts value by 4, 3 or 1 bits, so the bits about to be pushed out must still
      // be zero. Leading zeros thus cost nothing. The flag is reported after the loop, so a stray
      // character in the literal is reported first.
      tooLarge = tooLarge || value > (~0ull >> (base == 16 ? 4 : base == 8 ? 3 : 1));
      value = value * base + d;
      advance_();
    }
    const char* digits = base == 16 ? "hexadecimal" : base == 2 ? "binary" : "octal";
    if (pos_ == start)
      throw ProgramFault(at, std::string("expected ") + digits + " digits after &" + letter);
    if (pos_ < text_.size() && wordChar_(text_[pos_]))
      throw ProgramFault(here_(), "unexpected " + shown_(text_[pos_]) + " in a number");
    if (tooLarge) throw ProgramFault(at, "the number is too large for 64 bits");
    // start is the first digit; going back two puts the & and the base letter into the token's
    // text.
    push_(TokenKind::Integer, text_.substr(start - 2, pos_ - start + 2), at);
    tokens_.back().number = value;
  }

  // "..." with "" standing for one quote; a string ends on its line.
  void string_() {
    Position at = here_();
    advance_();
    std::string value;
    for (;;) {
      // Checked on every round, so a missing quote is reported at the opening one instead of
      // swallowing the following lines.
      if (pos_ >= text_.size() || text_[pos_] == '\n')
        throw ProgramFault(at, "the string has no closing quote");
      if (text_[pos_] == '"') {
        // At a doubled quote, step onto the second one and let it be added below: "a""b" yields
        // a"b. A quote followed by anything else closes the string.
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
    if (c == ';' && inPrint_())
      throw ProgramFault(at, "Print takes no \";\": separate its values with \",\" or join them with \"&\"");
    if (std::string("+-*/\\&=<>(),.^").find(c) == std::string::npos || c == '\0')
      throw ProgramFault(at, "unexpected character " + shown_(c));
    advance_();
    push_(TokenKind::Symbol, std::string(1, c), at);
  }

  // Whether the statement being read is a Print: BASICs before the host's write
  // `Print a; b`, and a program ported from one deserves to hear what to write instead.
  bool inPrint_() const {
    for (size_t i = tokens_.size(); i-- > 0;) {
      if (tokens_[i].kind == TokenKind::EndOfLine) return false;
      if (tokens_[i].kind == TokenKind::Word && sameName(tokens_[i].text, "Print")) return true;
    }
    return false;
  }

  // A reference, so the source must outlive the Lexer; tokenize creates and runs it within one
  // expression.
  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> tokenize(const std::string& source) {
  // The lexer knows one line end, LF: a CR before LF is a space to it, a CR alone becomes
  // LF here, so lines are counted as the host counts them; the mark takes no column.
  std::string_view text = source;
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
  std::string lines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == '\r' && (i + 1 == lines.size() || lines[i + 1] != '\n')) lines[i] = '\n';
  return Lexer(lines).run();
}

bool isKeyword(const Token& token, const char* keyword) {
  // The kind is checked first, so a string literal "End" is not taken for the keyword.
  return token.kind == TokenKind::Word && sameName(token.text, keyword);
}

// The parser asks this of nearly every word, so the reserved words are looked up folded in
// a set made once, not compared one by one.
bool isReserved(const std::string& word) {
  static const std::unordered_set<std::string> folded = [] {
    std::unordered_set<std::string> names;
    for (const char* r : kReserved) names.insert(foldedName(r));
    return names;
  }();
  // Longer names are turned away by size alone, without making a folded copy.
  constexpr size_t kLongest = 8;  // "Continue", "Function"
  return word.size() <= kLongest && folded.count(foldedName(word)) != 0;
}

}  // namespace interpreter
