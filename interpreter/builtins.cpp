// The built-in functions: strings (Len, Left, Right, Mid, InStr, Replace, ReplaceAll,
// Trim, LTrim, RTrim, Uppercase, Lowercase, Chr, Asc, Val, Str, CStr, Format, EndOfLine,
// ReplaceLineEndings), fields (Split, Join, NthField, CountFields, StrComp), numbers (Abs,
// Min, Max, Int, CDbl, Floor, Ceil, Round, Sqrt, Pow, Exp, Log, the trigonometric ones,
// Sign, Rnd, Hex, Oct, Bin), arrays (Array, UBound) and time (Microseconds, Ticks). Each is
// one row of the table at the end (kBuiltins): its name, how many arguments it takes, the
// check that converts them by their types and gives its result type, and the run that
// computes it in a node; over constant arguments, a pure one is computed by the checker.
// The host language's functions left out are a table too (kLeftOut), each with why.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <utility>

#include "interpreter/builtins.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/number_text.h"

namespace interpreter {
namespace {

// A call's argument values, in order: held by the node's run for the call.
using Args = std::span<Cell>;

// What a run knows besides its arguments, settled by the check: the type it works in (Abs,
// Min and Max: the arguments' common type; Str: its argument's), the runtime, and the
// node's texts of one ASCII character (OneByteTexts), for the runs that make them.
struct OneByteTexts;
struct Settled {
  Runtime* runtime = nullptr;
  const DataType* type = nullptr;
  bool makesCharacters = false;  // the run makes texts through `bytes`, which the node keeps
  OneByteTexts* bytes = nullptr;
};
using Run = Cell (*)(const Settled&, Args);

// The Strings of one ASCII character a call site has made (Chr(97 + letter), Mid(s, i,
// 1)), each made once and then shared: a share of one costs no allocation. The node keeps
// a share of each for as long as it lives, so none is ever the only share of its text,
// and so no append grows one in place (operators.cpp appends only to a text it alone
// holds with its variable).
struct OneByteTexts {
  Cell made[128];
  // A String of s, made once per byte when s is one ASCII byte.
  Cell text(std::string s) {
    if (s.size() != 1 || static_cast<unsigned char>(s[0]) >= 0x80) return Cell::ofText(std::move(s));
    return byte(static_cast<unsigned char>(s[0]));
  }
  // The String of the ASCII character b (below 128).
  Cell byte(unsigned char b) {
    Cell& c = made[b];
    if (c.tag != Cell::Tag::Text) c = Cell::ofText(std::string(1, static_cast<char>(b)));
    return c;
  }
};

// Most built-ins take at most three arguments: their values are held in the node's frame
// for the call, with no allocation; Array, which takes any number, in a vector.
constexpr size_t kHeldInPlace = 3;

template <size_t N>
struct Builtin final : Node {
  Builtin(Position at, std::vector<NodePtr> args, Run run, Settled settled)
      : Node(at), run_(run), settled_(settled) {
    for (size_t i = 0; i < N; ++i) args_[i] = std::move(args[i]);
    if (settled_.makesCharacters) {
      bytes_ = std::make_unique<OneByteTexts>();
      settled_.bytes = bytes_.get();
    }
  }
  Cell value(Frame& f) override { return values_(f, std::make_index_sequence<N>()); }
  // The arguments are evaluated in order (a braced list's order).
  template <size_t... I>
  Cell values_(Frame& f, std::index_sequence<I...>) {
    Cell values[N + 1] = {args_[I]->value(f)...};
    return run_(settled_, Args(values, N));
  }
  NodePtr args_[N + 1];
  Run run_;
  Settled settled_;
  std::unique_ptr<OneByteTexts> bytes_;
};

struct VariadicBuiltin final : Node {
  VariadicBuiltin(Position at, std::vector<NodePtr> args, Run run, Settled settled)
      : Node(at), args_(std::move(args)), run_(run), settled_(settled) {}
  Cell value(Frame& f) override {
    std::vector<Cell> values;
    values.reserve(args_.size());
    for (const NodePtr& a : args_) values.push_back(a->value(f));
    return run_(settled_, Args(values));
  }
  std::vector<NodePtr> args_;
  Run run_;
  Settled settled_;
};

// The node for a call of a built-in with these (converted) arguments.
NodePtr builtinNode_(Position at, std::vector<NodePtr> args, Run run, Settled settled, bool variadic) {
  if (variadic || args.size() > kHeldInPlace)
    return std::make_unique<VariadicBuiltin>(at, std::move(args), run, settled);
  switch (args.size()) {
    case 0:
      return std::make_unique<Builtin<0>>(at, std::move(args), run, settled);
    case 1:
      return std::make_unique<Builtin<1>>(at, std::move(args), run, settled);
    case 2:
      return std::make_unique<Builtin<2>>(at, std::move(args), run, settled);
    default:
      return std::make_unique<Builtin<3>>(at, std::move(args), run, settled);
  }
}

// Strips spaces and tabs only; line ends stay. The tests of a against b stop both loops on text
// that is all blanks: for two spaces, a reaches 2 and the right-hand loop has nothing left to do.
std::string trimmed_(const std::string& s, bool left, bool right) {
  size_t a = 0, b = s.size();
  if (left)
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  if (right)
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string replaced_(const std::string& s, const std::string& find, const std::string& with, bool all) {
  if (find.empty()) return s;
  std::string key = foldedName(find), out;
  size_t pos = 0;
  for (;;) {
    size_t at = foldedFind(s, key, pos);
    if (at == std::string::npos) break;
    checkStringBytes(out.size() + (at - pos) + with.size());
    out += s.substr(pos, at - pos) + with;
    pos = at + find.size();
    if (!all) break;
  }
  checkStringBytes(out.size() + (s.size() - pos));
  return out + s.substr(pos);
}

// ---- the runs: each computes one built-in from its arguments, converted by its check

// Microseconds and Ticks count from one moment, the first time either is read.
int64_t elapsedMicroseconds_() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

Cell recased_(const std::string& text, bool upper) {
  std::string s = text;
  for (char& c : s) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  return Cell::ofText(s);
}
bool isReal_(const Settled& s) { return s.type->base == Base::Double; }

// The character functions count code points (number_text.h), finding places at once within
// a string's ASCII start (cells.h).
size_t ascii_(const Cell& text) { return asciiPrefix(*text.text); }
Cell runLen_(const Settled&, Args a) { return Cell::ofWord(textLength(a[0].str(), ascii_(a[0]))); }
Cell runLeft_(const Settled& s, Args a) { return s.bytes->text(textLeft(a[0].str(), a[1].word, ascii_(a[0]))); }
Cell runRight_(const Settled& s, Args a) { return s.bytes->text(textRight(a[0].str(), a[1].word, ascii_(a[0]))); }
Cell runMid_(const Settled& s, Args a) {
  return s.bytes->text(textMid(a[0].str(), a[1].word, a.size() > 2 ? a[2].word : -1, ascii_(a[0])));
}
// InStr([start,] text, find)
Cell runInStr_(const Settled&, Args a) {
  size_t k = a.size() == 3 ? 1 : 0;
  return Cell::ofWord(textFind(a.size() == 3 ? a[0].word : 1, a[k].str(), a[k + 1].str(), ascii_(a[k])));
}
Cell runReplace_(const Settled&, Args a) { return Cell::ofText(replaced_(a[0].str(), a[1].str(), a[2].str(), false)); }
Cell runReplaceAll_(const Settled&, Args a) { return Cell::ofText(replaced_(a[0].str(), a[1].str(), a[2].str(), true)); }
Cell runTrim_(const Settled&, Args a) { return Cell::ofText(trimmed_(a[0].str(), true, true)); }
Cell runLTrim_(const Settled&, Args a) { return Cell::ofText(trimmed_(a[0].str(), true, false)); }
Cell runRTrim_(const Settled&, Args a) { return Cell::ofText(trimmed_(a[0].str(), false, true)); }
Cell runUppercase_(const Settled&, Args a) { return recased_(a[0].str(), true); }
Cell runLowercase_(const Settled&, Args a) { return recased_(a[0].str(), false); }
Cell runVal_(const Settled&, Args a) { return Cell::ofReal(parseVal(a[0].str())); }
Cell runPrinted_(const Settled& s, Args a) { return Cell::ofText(s.runtime->printed(a[0], s.type)); }
Cell runFormat_(const Settled&, Args a) { return Cell::ofText(formatNumber(a[0].real, a[1].str())); }
Cell runChr_(const Settled& s, Args a) {
  int64_t code = a[0].word;
  if (code >= 0 && code < 0x80) return s.bytes->byte(static_cast<unsigned char>(code));
  return Cell::ofText(characterOf(code));
}
Cell runAsc_(const Settled&, Args a) { return Cell::ofWord(codeOfFirst(a[0].str())); }
Cell runAbs_(const Settled& s, Args a) {
  if (isReal_(s)) return Cell::ofReal(std::fabs(a[0].real));
  return Cell::ofWord(absoluteWord(a[0].word, s.type->base));
}
Cell runMin_(const Settled& s, Args a) {
  if (isReal_(s)) return Cell::ofReal(std::fmin(a[0].real, a[1].real));
  return Cell::ofWord(std::min(a[0].word, a[1].word));
}
Cell runMax_(const Settled& s, Args a) {
  if (isReal_(s)) return Cell::ofReal(std::fmax(a[0].real, a[1].real));
  return Cell::ofWord(std::max(a[0].word, a[1].word));
}
Cell runFloor_(const Settled&, Args a) { return Cell::ofReal(std::floor(a[0].real)); }
Cell runCeil_(const Settled&, Args a) { return Cell::ofReal(std::ceil(a[0].real)); }
Cell runRound_(const Settled&, Args a) { return Cell::ofReal(std::round(a[0].real)); }
Cell runSqrt_(const Settled&, Args a) { return Cell::ofReal(std::sqrt(a[0].real)); }
Cell runMicroseconds_(const Settled&, Args) { return Cell::ofReal(static_cast<double>(elapsedMicroseconds_())); }
Cell runTicks_(const Settled&, Args) { return Cell::ofWord(static_cast<int64_t>(elapsedMicroseconds_() * 60 / 1000000)); }
Cell runUBound_(const Settled&, Args a) { return Cell::ofWord(static_cast<int64_t>(a[0].list->items.size()) - 1); }

// Int: the whole number at or below x, in x's type (an integer is its own).
Cell runInt_(const Settled& s, Args a) { return isReal_(s) ? Cell::ofReal(std::floor(a[0].real)) : a[0]; }
// CDbl of a String reads it as Val does; of a number, converts it.
Cell runCDbl_(const Settled& s, Args a) {
  return s.type->base == Base::String ? Cell::ofReal(parseVal(a[0].str())) : a[0];
}
Cell runPow_(const Settled&, Args a) { return Cell::ofReal(std::pow(a[0].real, a[1].real)); }
Cell runExp_(const Settled&, Args a) { return Cell::ofReal(std::exp(a[0].real)); }
Cell runLog_(const Settled&, Args a) { return Cell::ofReal(std::log(a[0].real)); }
Cell runSin_(const Settled&, Args a) { return Cell::ofReal(std::sin(a[0].real)); }
Cell runCos_(const Settled&, Args a) { return Cell::ofReal(std::cos(a[0].real)); }
Cell runTan_(const Settled&, Args a) { return Cell::ofReal(std::tan(a[0].real)); }
Cell runASin_(const Settled&, Args a) { return Cell::ofReal(std::asin(a[0].real)); }
Cell runACos_(const Settled&, Args a) { return Cell::ofReal(std::acos(a[0].real)); }
Cell runAtan_(const Settled&, Args a) { return Cell::ofReal(std::atan(a[0].real)); }
Cell runAtan2_(const Settled&, Args a) { return Cell::ofReal(std::atan2(a[0].real, a[1].real)); }
Cell runSign_(const Settled&, Args a) {
  double x = a[0].real;
  return Cell::ofWord(x > 0 ? 1 : x < 0 ? -1 : 0);
}
// Rnd: splitmix64 over the runtime's state, the top 53 bits as a fraction in [0, 1).
Cell runRnd_(const Settled& s, Args) {
  uint64_t z = (s.runtime->randomState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return Cell::ofReal(static_cast<double>(z >> 11) * 0x1.0p-53);
}
// Hex, Oct, Bin: the digits of the word in its type's width, a negative number as its
// two's complement there (Hex(-1) is FFFFFFFF for an Integer).
std::string digits_(const Settled& s, int64_t word, unsigned bitsPerDigit) {
  uint64_t v = static_cast<uint64_t>(word);
  if (s.type->base != Base::Int64) v &= 0xFFFFFFFFULL;
  std::string out;
  do {
    out += "0123456789ABCDEF"[v & ((1u << bitsPerDigit) - 1)];
    v >>= bitsPerDigit;
  } while (v != 0);
  return std::string(out.rbegin(), out.rend());
}
Cell runHex_(const Settled& s, Args a) { return Cell::ofText(digits_(s, a[0].word, 4)); }
Cell runOct_(const Settled& s, Args a) { return Cell::ofText(digits_(s, a[0].word, 3)); }
Cell runBin_(const Settled& s, Args a) { return Cell::ofText(digits_(s, a[0].word, 1)); }
// ---- fields: Split, Join, NthField, CountFields. A separator is found as InStr finds
// text, ignoring case; an empty text has no fields.

// The fields of text between the separators, in order.
std::vector<std::string> fields_(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  if (separator.empty()) {
    out.push_back(text);
    return out;
  }
  std::string key = foldedName(separator);
  size_t from = 0;
  for (;;) {
    size_t at = foldedFind(text, key, from);
    if (at == std::string::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + key.size();
  }
  out.push_back(text.substr(from));
  return out;
}
// Split(text, separator): its fields; with an empty separator, its characters.
Cell runSplit_(const Settled& s, Args a) {
  const std::string& text = a[0].str();
  std::string separator = a.size() > 1 ? a[1].str() : " ";
  Cell made = Cell::ofList(new List);
  made.list->element = s.type;
  if (separator.empty()) {
    for (std::string& c : textCharacters(text)) made.list->items.push_back(Cell::ofText(std::move(c)));
    return made;
  }
  for (std::string& f : fields_(text, separator)) made.list->items.push_back(Cell::ofText(std::move(f)));
  return made;
}
Cell runJoin_(const Settled&, Args a) {
  std::string separator = a.size() > 1 ? a[1].str() : " ", out;
  const std::vector<Cell>& items = a[0].list->items;
  for (size_t i = 0; i < items.size(); ++i) {
    checkStringBytes(out.size() + separator.size() + items[i].str().size());
    out += (i ? separator : std::string()) + items[i].str();
  }
  return Cell::ofText(out);
}
Cell runNthField_(const Settled&, Args a) {
  std::vector<std::string> f = fields_(a[0].str(), a[1].str());
  int64_t n = a[2].word;
  return Cell::ofText(n >= 1 && static_cast<uint64_t>(n) <= f.size() ? f[static_cast<size_t>(n - 1)] : "");
}
Cell runCountFields_(const Settled&, Args a) {
  return Cell::ofWord(static_cast<int64_t>(fields_(a[0].str(), a[1].str()).size()));
}
// StrComp(a, b, mode): -1, 0 or 1; mode 0 compares the bytes, any other the text as
// comparisons do, ignoring case.
Cell runStrComp_(const Settled&, Args a) {
  int order = a[2].word == 0 ? a[0].str().compare(a[1].str()) : foldedCompare(a[0].str(), a[1].str());
  return Cell::ofWord(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// EndOfLine: the line end of the system the tool runs on.
Cell runEndOfLine_(const Settled&, Args) { return Cell::ofText("\n"); }
// ReplaceLineEndings(text, ending): every CR LF, CR and LF of text made the ending given.
Cell runReplaceLineEndings_(const Settled&, Args a) {
  const std::string& text = a[0].str();
  const std::string& ending = a[1].str();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      checkStringBytes(out.size() + ending.size());
      out += ending;
    } else if (text[i] == '\n') {
      checkStringBytes(out.size() + ending.size());
      out += ending;
    } else {
      out += text[i];
    }
  }
  return Cell::ofText(out);
}

// Array(values): a new array of the element type the check settled on.
Cell runArray_(const Settled& s, Args a) {
  Cell made = Cell::ofList(new List);
  made.list->element = s.type;
  made.list->items.assign(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()));
  return made;
}

// ---- the checks: each converts its built-in's arguments and gives its result type

// A call of a built-in while it is checked: its arguments checked, the nodes its run will
// take (converted), whether it is constant, what its run is settled on.
struct Call {
  Checking& c;
  const Expr& e;
  std::string name;  // as the table spells it
  std::vector<Typed> args;
  std::vector<NodePtr> nodes;
  bool constant = true;
  Settled settled;
  // Converts argument i to `to`, naming it in a type mismatch.
  void take(size_t i, const DataType* to) {
    nodes.push_back(c.convertTo(std::move(args[i]), to, e.args[i]->position,
                                "argument " + std::to_string(i + 1) + " of " + name));
  }
  // Takes argument i as it is.
  void keep(size_t i) { nodes.push_back(std::move(args[i].node)); }
};
using Check = const DataType* (*)(Call&);

const DataType* checkTextToInteger_(Call& k) {
  k.take(0, k.c.types.string());
  return k.c.types.integer();
}
const DataType* checkTextAndCount_(Call& k) {  // Left, Right
  k.settled.makesCharacters = true;
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.int64());
  return k.c.types.string();
}
const DataType* checkMid_(Call& k) {
  k.settled.makesCharacters = true;
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.int64());
  if (k.args.size() > 2) k.take(2, k.c.types.int64());
  return k.c.types.string();
}
const DataType* checkInStr_(Call& k) {
  bool start = k.args.size() == 3;
  if (start) k.take(0, k.c.types.int64());
  k.take(start ? 1 : 0, k.c.types.string());
  k.take(start ? 2 : 1, k.c.types.string());
  return k.c.types.integer();
}
const DataType* checkThreeTexts_(Call& k) {  // Replace, ReplaceAll
  for (size_t i = 0; i < 3; ++i) k.take(i, k.c.types.string());
  return k.c.types.string();
}
const DataType* checkText_(Call& k) {
  k.take(0, k.c.types.string());
  return k.c.types.string();
}
const DataType* checkTextToDouble_(Call& k) {
  k.take(0, k.c.types.string());
  return k.c.types.real();
}
const DataType* checkPrinted_(Call& k) {  // Str, CStr: any scalar or object, as Print shows it
  const DataType* t = k.args[0].type;
  if (t->base == Base::Array) faults::at(k.e.args[0]->position, faults::takesNoArrays(k.name));
  k.keep(0);
  if (isObject(t)) k.constant = false;
  k.settled.type = t;
  return k.c.types.string();
}
const DataType* checkFormat_(Call& k) {
  k.take(0, k.c.types.real());
  k.take(1, k.c.types.string());
  return k.c.types.string();
}
const DataType* checkCodeToText_(Call& k) {  // Chr
  k.settled.makesCharacters = true;
  k.take(0, k.c.types.int64());
  return k.c.types.string();
}
// Abs, Min, Max: in the arguments' type, or the wider of two (a Double, else Int64).
const DataType* checkNumbers_(Call& k) {
  const DataType* t = k.args[0].type;
  for (const Typed& a : k.args)
    if (!isNumeric(a.type) && a.type->base != Base::Unknown)
      faults::at(k.e.position, faults::takes(k.name, "numbers", a.type->name));
  if (k.args.size() == 2 && k.args[1].type != t)
    t = (t->base == Base::Double || k.args[1].type->base == Base::Double) ? k.c.types.real() : k.c.types.int64();
  if (t->base == Base::Unknown) t = k.c.types.real();
  for (size_t i = 0; i < k.args.size(); ++i) k.take(i, t);
  k.settled.type = t;
  return t;
}
const DataType* checkReal_(Call& k) {  // Floor, Ceil, Round, Sqrt
  k.take(0, k.c.types.real());
  return k.c.types.real();
}
const DataType* checkMicroseconds_(Call& k) {
  k.constant = false;
  return k.c.types.real();
}
const DataType* checkTicks_(Call& k) {
  k.constant = false;
  return k.c.types.integer();
}
const DataType* checkRealToInteger_(Call& k) {  // Sign
  k.take(0, k.c.types.real());
  return k.c.types.integer();
}
const DataType* checkTwoReals_(Call& k) {  // Pow, Atan2
  k.take(0, k.c.types.real());
  k.take(1, k.c.types.real());
  return k.c.types.real();
}
const DataType* checkCDbl_(Call& k) {  // a String or a number
  const DataType* t = k.args[0].type;
  k.settled.type = t->base == Base::String ? t : k.c.types.real();
  k.take(0, k.settled.type);
  return k.c.types.real();
}
const DataType* checkRnd_(Call& k) {
  k.constant = false;
  return k.c.types.real();
}
// Hex, Oct, Bin: an integer in its own type's width; any other number as an Integer.
const DataType* checkDigits_(Call& k) {
  const DataType* t = k.args[0].type;
  k.settled.type = isIntegral(t) ? t : k.c.types.integer();
  k.take(0, k.settled.type);
  return k.c.types.string();
}
// Whether a value of type `from` joins an array of `to` as it is: the same type, a
// subclass into its class, an integer into a Double or a wider integer; not a Double into
// an integer, nor a wide integer into a narrow one, which would change the value.
bool fitsAsIs_(const DataType* from, const DataType* to) {
  if (from == to || from->base == Base::Unknown || to->base == Base::Unknown) return true;
  if (isObject(to)) return assignable(from, to);
  if (to->base == Base::Double) return isIntegral(from);
  if (to->base == Base::Int64) return from->base == Base::Integer || from->base == Base::UInt32;
  return false;
}
// Array(values): an array of its first value's type, which every other value must fit
// as it is.
const DataType* checkArray_(Call& k) {
  const DataType* t = k.args[0].type;
  if (t->base == Base::Array) faults::at(k.e.args[0]->position, faults::takesNoArrays(k.name));
  if (t->base == Base::Nil) faults::at(k.e.args[0]->position, faults::arrayOfNil());
  if (t->base == Base::Unknown) t = k.c.types.unknown();
  for (size_t i = 1; i < k.args.size(); ++i) {
    Typed& v = k.args[i];
    if (fitsAsIs_(v.type, t) || v.type->base == Base::Nothing) continue;
    // An integer constant joins an integer array that holds its value (1 in a UInt32 array).
    if (v.constant && isIntegral(v.type) && isIntegral(t)) {
      int64_t n = k.c.constantValue(v).word;
      if (v.type->base == Base::UInt32) n = static_cast<int64_t>(static_cast<uint32_t>(n));
      bool holds = t->base == Base::Int64 || (t->base == Base::Integer ? n >= INT32_MIN && n <= INT32_MAX
                                                                        : n >= 0 && n <= int64_t{UINT32_MAX});
      if (holds) continue;
    }
    faults::at(k.e.args[i]->position, faults::argumentType(i, k.name, t->name, v.type->name));
  }
  for (size_t i = 0; i < k.args.size(); ++i) k.take(i, t);
  k.constant = false;  // a new array each time
  k.settled.type = t;
  return k.c.types.arrayOf(t);
}
const DataType* checkSplit_(Call& k) {
  for (size_t i = 0; i < k.args.size(); ++i) k.take(i, k.c.types.string());
  k.constant = false;  // a new array each time
  k.settled.type = k.c.types.string();
  return k.c.types.arrayOf(k.c.types.string());
}
const DataType* checkJoin_(Call& k) {
  const DataType* strings = k.c.types.arrayOf(k.c.types.string());
  if (k.args[0].type != strings && k.args[0].type->base != Base::Unknown)
    faults::at(k.e.args[0]->position, faults::argumentType(0, k.name, strings->name, k.args[0].type->name));
  k.constant = false;
  k.keep(0);
  if (k.args.size() > 1) k.take(1, k.c.types.string());
  return k.c.types.string();
}
const DataType* checkNthField_(Call& k) {
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.string());
  k.take(2, k.c.types.int64());
  return k.c.types.string();
}
const DataType* checkCountFields_(Call& k) {
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.string());
  return k.c.types.integer();
}
const DataType* checkStrComp_(Call& k) {
  if (k.args[2].constant && isIntegral(k.args[2].type)) {
    long long mode = k.c.constantValue(k.args[2]).word;
    if (mode != 0 && mode != 1) faults::at(k.e.args[2]->position, faults::strCompMode(mode));
  }
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.string());
  k.take(2, k.c.types.int64());
  return k.c.types.integer();
}
const DataType* checkEndOfLine_(Call& k) { return k.c.types.string(); }
const DataType* checkTwoTexts_(Call& k) {  // ReplaceLineEndings
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.string());
  return k.c.types.string();
}
const DataType* checkUBound_(Call& k) {
  if (k.args[0].type->base != Base::Array && k.args[0].type->base != Base::Unknown)
    faults::at(k.e.args[0]->position, faults::takes("UBound", "an array", k.args[0].type->name));
  k.constant = false;
  k.keep(0);
  return k.c.types.integer();
}

// ---- the table: one row per built-in, found by its name (ignoring case). A new built-in
// is a row here with its check and its run; nothing else names it.
constexpr size_t kAny = SIZE_MAX;  // no bound on the arguments
struct BuiltinRow {
  const char* name;
  size_t least, most;  // arguments
  Check check;
  Run run;
};

constexpr BuiltinRow kBuiltins[] = {
    // name           least most check                 run
    {"Len",           1,    1,   checkTextToInteger_,  runLen_},
    {"Left",          2,    2,   checkTextAndCount_,   runLeft_},
    {"Right",         2,    2,   checkTextAndCount_,   runRight_},
    {"Mid",           2,    3,   checkMid_,            runMid_},
    {"InStr",         2,    3,   checkInStr_,          runInStr_},
    {"Replace",       3,    3,   checkThreeTexts_,     runReplace_},
    {"ReplaceAll",    3,    3,   checkThreeTexts_,     runReplaceAll_},
    {"Trim",          1,    1,   checkText_,           runTrim_},
    {"LTrim",         1,    1,   checkText_,           runLTrim_},
    {"RTrim",         1,    1,   checkText_,           runRTrim_},
    {"Uppercase",     1,    1,   checkText_,           runUppercase_},
    {"Lowercase",     1,    1,   checkText_,           runLowercase_},
    {"Val",           1,    1,   checkTextToDouble_,   runVal_},
    {"Str",           1,    1,   checkPrinted_,        runPrinted_},
    {"CStr",          1,    1,   checkPrinted_,        runPrinted_},
    {"Format",        2,    2,   checkFormat_,         runFormat_},
    {"Chr",           1,    1,   checkCodeToText_,     runChr_},
    {"Asc",           1,    1,   checkTextToInteger_,  runAsc_},
    {"Abs",           1,    1,   checkNumbers_,        runAbs_},
    {"Min",           2,    2,   checkNumbers_,        runMin_},
    {"Max",           2,    2,   checkNumbers_,        runMax_},
    {"Floor",         1,    1,   checkReal_,           runFloor_},
    {"Ceil",          1,    1,   checkReal_,           runCeil_},
    {"Round",         1,    1,   checkReal_,           runRound_},
    {"Sqrt",          1,    1,   checkReal_,           runSqrt_},
    {"Microseconds",  0,    0,   checkMicroseconds_,   runMicroseconds_},
    {"Ticks",         0,    0,   checkTicks_,          runTicks_},
    {"UBound",        1,    1,   checkUBound_,         runUBound_},
    {"Int",           1,    1,   checkNumbers_,        runInt_},
    {"CDbl",          1,    1,   checkCDbl_,           runCDbl_},
    {"Pow",           2,    2,   checkTwoReals_,       runPow_},
    {"Exp",           1,    1,   checkReal_,           runExp_},
    {"Log",           1,    1,   checkReal_,           runLog_},
    {"Sin",           1,    1,   checkReal_,           runSin_},
    {"Cos",           1,    1,   checkReal_,           runCos_},
    {"Tan",           1,    1,   checkReal_,           runTan_},
    {"ASin",          1,    1,   checkReal_,           runASin_},
    {"ACos",          1,    1,   checkReal_,           runACos_},
    {"Atan",          1,    1,   checkReal_,           runAtan_},
    {"Atan2",         2,    2,   checkTwoReals_,       runAtan2_},
    {"Sign",          1,    1,   checkRealToInteger_,  runSign_},
    {"Rnd",           0,    0,   checkRnd_,            runRnd_},
    {"Hex",           1,    1,   checkDigits_,         runHex_},
    {"Oct",           1,    1,   checkDigits_,         runOct_},
    {"Bin",           1,    1,   checkDigits_,         runBin_},
    {"Array",         1,    kAny, checkArray_,         runArray_},
    {"Split",         1,    2,   checkSplit_,          runSplit_},
    {"Join",          1,    2,   checkJoin_,           runJoin_},
    {"NthField",      3,    3,   checkNthField_,       runNthField_},
    {"CountFields",   2,    2,   checkCountFields_,    runCountFields_},
    {"StrComp",       3,    3,   checkStrComp_,        runStrComp_},
    {"EndOfLine",     0,    0,   checkEndOfLine_,      runEndOfLine_},
    {"ReplaceLineEndings", 2, 2, checkTwoTexts_,       runReplaceLineEndings_},
};

// The host language's functions left out, each with why: a call of one is refused by
// name (after the program's own routines, which may take these names).
struct LeftOutRow {
  const char* name;
  const char* why;
};
constexpr const char* kBytes = "strings are counted in characters; the byte forms are left out";
constexpr const char* kEncodings = "every string is UTF-8";
constexpr const char* kNoScreen = "the tool has no user interface: Print writes to standard output";
constexpr const char* kNoColor = "Color is left out";
constexpr const char* kNoFiles = "a program reads and writes no files";
constexpr LeftOutRow kLeftOut[] = {
    {"AscB", kBytes},          {"ChrB", kBytes},         {"LenB", kBytes},          {"LeftB", kBytes},
    {"MidB", kBytes},          {"RightB", kBytes},       {"InStrB", kBytes},        {"ReplaceB", kBytes},
    {"ReplaceAllB", kBytes},   {"NthFieldB", kBytes},    {"CountFieldsB", kBytes},  {"SplitB", kBytes},
    {"ConvertEncoding", kEncodings}, {"DefineEncoding", kEncodings}, {"Encoding", kEncodings},
    {"MsgBox", kNoScreen},     {"Beep", kNoScreen},      {"DebugLog", kNoScreen},
    {"RGB", kNoColor},         {"HSV", kNoColor},        {"CMY", kNoColor},
    {"Titlecase", "write it with Uppercase, Lowercase, Left and Mid"},
    {"IsNumeric", "compare Val of the text with what the text says"},
    {"Now", "Date is left out: Microseconds and Ticks tell time"},
    {"GetFolderItem", kNoFiles}, {"SpecialFolder", kNoFiles}, {"Volume", kNoFiles},
    {"ShowURL", kNoScreen},    {"Speak", kNoScreen},
};

}  // namespace

std::vector<std::string> builtinNames() {
  std::vector<std::string> names;
  for (const BuiltinRow& r : kBuiltins) names.emplace_back(r.name);
  return names;
}

Typed Builtins::builtin(const Expr& e, bool* found) {
  const BuiltinRow* row = nullptr;
  for (const BuiltinRow& r : kBuiltins)
    if (row == nullptr && sameName(r.name, e.text)) row = &r;
  if (row == nullptr) {
    for (const LeftOutRow& r : kLeftOut)
      if (sameName(r.name, e.text)) faults::at(e.position, faults::leftOut(r.name, r.why));
  }
  *found = row != nullptr;
  if (row == nullptr) return {};
  std::string name = row->name;
  if (e.args.size() < row->least || e.args.size() > row->most) {
    std::vector<size_t> counts;
    size_t orMore = host::kNoMoreArguments;
    if (row->most == kAny)
      orMore = row->least;
    else
      for (size_t n = row->least; n <= row->most; ++n) counts.push_back(n);
    faults::at(e.position, faults::argumentCount(name, host::argumentCountText(counts, orMore), e.args.size()));
  }
  Call call{c_, e, name, {}, {}, true, {}};
  for (const auto& a : e.args) call.args.push_back(c_.expression(*a));
  for (const Typed& a : call.args) call.constant = call.constant && a.constant;
  call.settled.runtime = &c_.runtime;
  const DataType* result = row->check(call);
  Typed t;
  t.type = result;
  t.node = builtinNode_(e.position, std::move(call.nodes), row->run, call.settled, row->most == kAny);
  t.constant = call.constant;
  if (t.constant) t = c_.constant(c_.constantValue(t), result, e.position);
  t.call = true;
  return t;
}

}  // namespace interpreter
