// The built-in functions: strings (Len, Left, Right, Mid, InStr, Replace, ReplaceAll,
// Trim, LTrim, RTrim, Uppercase, Lowercase, Chr, Asc, Val, Str, CStr, Format), numbers
// (Abs, Min, Max, Floor, Ceil, Round, Sqrt), arrays (UBound) and time (Microseconds,
// Ticks). Each is one row of the table at the end (kBuiltins): its name, how many
// arguments it takes, the check that converts them by their types and gives its result
// type, and the run that computes it in a node; over constant arguments, a pure one is
// computed by the checker.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "interpreter/builtins.h"

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"
#include "interpreter/number_text.h"

namespace interpreter {
namespace {

using Args = std::vector<Cell>;

struct Builtin final : Node {
  Builtin(Position at, std::vector<NodePtr> args, std::function<Cell(Args&, Position)> fn)
      : Node(at), args_(std::move(args)), fn_(std::move(fn)) {}
  Cell value(Frame& f) override {
    Args values;
    values.reserve(args_.size());
    for (const NodePtr& a : args_) values.push_back(a->value(f));
    return fn_(values, position);
  }
  std::vector<NodePtr> args_;
  std::function<Cell(Args&, Position)> fn_;
};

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
  std::string folded = foldedName(s), key = foldedName(find), out;
  size_t pos = 0;
  for (;;) {
    size_t at = folded.find(key, pos);
    if (at == std::string::npos) break;
    checkStringBytes(out.size() + (at - pos) + with.size());
    out += s.substr(pos, at - pos) + with;
    pos = at + find.size();
    if (!all) break;
  }
  return out + s.substr(pos);
}

// ---- the runs: each computes one built-in from its arguments, converted by its check

// What a run knows besides its arguments, settled by the check: the type it works in (Abs,
// Min and Max: the arguments' common type; Str: its argument's) and the runtime.
struct Settled {
  Runtime* runtime = nullptr;
  const DataType* type = nullptr;
};
using Run = Cell (*)(const Settled&, Args&);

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
Cell runLen_(const Settled&, Args& a) { return Cell::ofWord(textLength(a[0].str(), ascii_(a[0]))); }
Cell runLeft_(const Settled&, Args& a) { return Cell::ofText(textLeft(a[0].str(), a[1].word, ascii_(a[0]))); }
Cell runRight_(const Settled&, Args& a) { return Cell::ofText(textRight(a[0].str(), a[1].word, ascii_(a[0]))); }
Cell runMid_(const Settled&, Args& a) {
  return Cell::ofText(textMid(a[0].str(), a[1].word, a.size() > 2 ? a[2].word : -1, ascii_(a[0])));
}
// InStr([start,] text, find)
Cell runInStr_(const Settled&, Args& a) {
  size_t k = a.size() == 3 ? 1 : 0;
  return Cell::ofWord(textFind(a.size() == 3 ? a[0].word : 1, a[k].str(), a[k + 1].str(), ascii_(a[k])));
}
Cell runReplace_(const Settled&, Args& a) { return Cell::ofText(replaced_(a[0].str(), a[1].str(), a[2].str(), false)); }
Cell runReplaceAll_(const Settled&, Args& a) { return Cell::ofText(replaced_(a[0].str(), a[1].str(), a[2].str(), true)); }
Cell runTrim_(const Settled&, Args& a) { return Cell::ofText(trimmed_(a[0].str(), true, true)); }
Cell runLTrim_(const Settled&, Args& a) { return Cell::ofText(trimmed_(a[0].str(), true, false)); }
Cell runRTrim_(const Settled&, Args& a) { return Cell::ofText(trimmed_(a[0].str(), false, true)); }
Cell runUppercase_(const Settled&, Args& a) { return recased_(a[0].str(), true); }
Cell runLowercase_(const Settled&, Args& a) { return recased_(a[0].str(), false); }
Cell runVal_(const Settled&, Args& a) { return Cell::ofReal(parseVal(a[0].str())); }
Cell runPrinted_(const Settled& s, Args& a) { return Cell::ofText(s.runtime->printed(a[0], s.type)); }
Cell runFormat_(const Settled&, Args& a) { return Cell::ofText(formatNumber(a[0].real, a[1].str())); }
Cell runChr_(const Settled&, Args& a) { return Cell::ofText(characterOf(a[0].word)); }
Cell runAsc_(const Settled&, Args& a) { return Cell::ofWord(codeOfFirst(a[0].str())); }
Cell runAbs_(const Settled& s, Args& a) {
  if (isReal_(s)) return Cell::ofReal(std::fabs(a[0].real));
  return Cell::ofWord(absoluteWord(a[0].word, s.type->base));
}
Cell runMin_(const Settled& s, Args& a) {
  if (isReal_(s)) return Cell::ofReal(std::fmin(a[0].real, a[1].real));
  return Cell::ofWord(std::min(a[0].word, a[1].word));
}
Cell runMax_(const Settled& s, Args& a) {
  if (isReal_(s)) return Cell::ofReal(std::fmax(a[0].real, a[1].real));
  return Cell::ofWord(std::max(a[0].word, a[1].word));
}
Cell runFloor_(const Settled&, Args& a) { return Cell::ofReal(std::floor(a[0].real)); }
Cell runCeil_(const Settled&, Args& a) { return Cell::ofReal(std::ceil(a[0].real)); }
Cell runRound_(const Settled&, Args& a) { return Cell::ofReal(std::round(a[0].real)); }
Cell runSqrt_(const Settled&, Args& a) { return Cell::ofReal(std::sqrt(a[0].real)); }
Cell runMicroseconds_(const Settled&, Args&) { return Cell::ofReal(static_cast<double>(elapsedMicroseconds_())); }
Cell runTicks_(const Settled&, Args&) { return Cell::ofWord(static_cast<int64_t>(elapsedMicroseconds_() * 60 / 1000000)); }
Cell runUBound_(const Settled&, Args& a) { return Cell::ofWord(static_cast<int64_t>(a[0].list->items.size()) - 1); }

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
  k.take(0, k.c.types.string());
  k.take(1, k.c.types.int64());
  return k.c.types.string();
}
const DataType* checkMid_(Call& k) {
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
const DataType* checkCodeToText_(Call& k) {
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
const DataType* checkUBound_(Call& k) {
  if (k.args[0].type->base != Base::Array && k.args[0].type->base != Base::Unknown)
    faults::at(k.e.args[0]->position, faults::takes("UBound", "an array", k.args[0].type->name));
  k.constant = false;
  k.keep(0);
  return k.c.types.integer();
}

// ---- the table: one row per built-in, found by its name (ignoring case). A new built-in
// is a row here with its check and its run; nothing else names it.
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
};

}  // namespace

Typed Builtins::builtin(const Expr& e, bool* found) {
  const BuiltinRow* row = nullptr;
  for (const BuiltinRow& r : kBuiltins)
    if (row == nullptr && sameName(r.name, e.text)) row = &r;
  *found = row != nullptr;
  if (row == nullptr) return {};
  std::string name = row->name;
  if (e.args.size() < row->least || e.args.size() > row->most) {
    std::string counts = row->least == row->most ? std::to_string(row->least) : std::to_string(row->least) + " or " + std::to_string(row->most);
    faults::at(e.position, faults::argumentCount(name, counts + (row->most == 1 && row->least == 1 ? " argument" : " arguments"), e.args.size()));
  }
  Call call{c_, e, name, {}, {}, true, {}};
  for (const auto& a : e.args) call.args.push_back(c_.expression(*a));
  for (const Typed& a : call.args) call.constant = call.constant && a.constant;
  call.settled.runtime = &c_.runtime;
  const DataType* result = row->check(call);
  Run run = row->run;
  Settled settled = call.settled;
  Typed t;
  t.type = result;
  t.node = std::make_unique<Builtin>(e.position, std::move(call.nodes),
                                     [run, settled](Args& a, Position) { return run(settled, a); });
  t.constant = call.constant;
  if (t.constant) return c_.constant(c_.constantValue(t), result, e.position);
  return t;
}

}  // namespace interpreter
