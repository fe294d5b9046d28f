// The built-in functions: strings (Len, Left, Right, Mid, InStr, Replace, ReplaceAll,
// Trim, LTrim, RTrim, Uppercase, Lowercase, Chr, Asc, Val, Str, CStr, Format), numbers
// (Abs, Min, Max, Floor, Ceil, Round, Sqrt), arrays (UBound) and time (Microseconds,
// Ticks). Each is checked by the types of its arguments and compiled to a node that
// computes it; over constant arguments, a pure one is computed by the checker.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "interpreter/checker.h"
#include "interpreter/faults.h"
#include "interpreter/names.h"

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

// Mid and the others count characters from 1, as the host language does; bytes here.
std::string mid_(const std::string& s, int64_t start, int64_t length) {
  if (start < 1) start = 1;
  if (static_cast<size_t>(start) > s.size()) return "";
  size_t from = static_cast<size_t>(start - 1);
  if (length < 0) return s.substr(from);
  return s.substr(from, static_cast<size_t>(length));
}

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

// Format(number, mask) for the common masks: "#" and "0" digits, a "." and the digits
// after it ("0" kept, "#" dropped when zero), "," grouping thousands.
std::string format_(double value, const std::string& mask) {
  size_t point = mask.find('.');
  std::string whole = mask.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : mask.substr(point + 1);
  bool group = whole.find(',') != std::string::npos;
  size_t minWhole = 0;
  for (char c : whole) minWhole += c == '0';
  size_t decimals = fraction.size(), required = 0;
  for (char c : fraction) required += c == '0';
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), std::fabs(value));
  std::string digits = text;
  std::string intPart = digits.substr(0, digits.find('.'));
  std::string fracPart = decimals ? digits.substr(digits.find('.') + 1) : "";
  while (fracPart.size() > required && !fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  if (intPart == "0" && minWhole == 0) intPart = "";
  while (intPart.size() < minWhole) intPart = "0" + intPart;
  if (group) {
    std::string g;
    for (size_t i = 0; i < intPart.size(); ++i) {
      if (i > 0 && (intPart.size() - i) % 3 == 0) g += ',';
      g += intPart[i];
    }
    intPart = g;
  }
  std::string out = intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  if (out.empty()) out = "0";
  bool negative = value < 0 && out.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + out : out;
}

double val_(const std::string& s) {
  std::string t = trimmed_(s, true, false);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'h' || t[1] == 'H'))
    return static_cast<double>(std::strtoull(t.c_str() + 2, nullptr, 16));
  return std::strtod(t.c_str(), nullptr);
}

}  // namespace

Typed Checker::builtin(const Expr& e, bool* found) {
  struct Spec {
    const char* name;
    size_t least, most;
  };
  static const Spec kSpecs[] = {
      {"Len", 1, 1},        {"Left", 2, 2},      {"Right", 2, 2},     {"Mid", 2, 3},
      {"InStr", 2, 3},      {"Replace", 3, 3},   {"ReplaceAll", 3, 3}, {"Trim", 1, 1},
      {"LTrim", 1, 1},      {"RTrim", 1, 1},     {"Uppercase", 1, 1}, {"Lowercase", 1, 1},
      {"Val", 1, 1},        {"Str", 1, 1},       {"CStr", 1, 1},      {"Format", 2, 2},
      {"Chr", 1, 1},        {"Asc", 1, 1},       {"Abs", 1, 1},       {"Min", 2, 2},
      {"Max", 2, 2},        {"Floor", 1, 1},     {"Ceil", 1, 1},      {"Round", 1, 1},
      {"Sqrt", 1, 1},       {"Microseconds", 0, 0}, {"Ticks", 0, 0},  {"UBound", 1, 1},
  };
  const Spec* spec = nullptr;
  for (const Spec& s : kSpecs)
    if (sameName(s.name, e.text)) spec = &s;
  *found = spec != nullptr;
  if (spec == nullptr) return {};
  std::string name = spec->name;
  if (e.args.size() < spec->least || e.args.size() > spec->most) {
    std::string counts = spec->least == spec->most ? std::to_string(spec->least) : std::to_string(spec->least) + " or " + std::to_string(spec->most);
    faults::at(e.position, faults::argumentCount(name, counts + (spec->most == 1 && spec->least == 1 ? " argument" : " arguments"), e.args.size()));
  }
  std::vector<Typed> args;
  for (const auto& a : e.args) args.push_back(expression(*a));
  bool constant = true;
  for (const Typed& a : args) constant = constant && a.constant;
  std::vector<NodePtr> nodes;
  // Converts argument i to `to`, naming it in a type mismatch.
  auto take = [&](size_t i, const DataType* to) {
    nodes.push_back(convertTo(std::move(args[i]), to, e.args[i]->position,
                              "argument " + std::to_string(i + 1) + " of " + name));
  };
  const DataType* result = nullptr;
  std::function<Cell(Args&, Position)> fn;
  auto is = [&](const char* n) { return sameName(name, n); };
  const DataType *S = types.string(), *I = types.integer(), *D = types.real(), *L = types.int64();
  if (is("Len")) {
    take(0, S);
    result = I;
    fn = [](Args& a, Position) { return Cell::ofWord(static_cast<int64_t>(a[0].str().size())); };
  } else if (is("Left") || is("Right")) {
    take(0, S);
    take(1, L);
    result = S;
    bool left = is("Left");
    fn = [left](Args& a, Position) {
      const std::string& s = a[0].str();
      size_t n = a[1].word < 0 ? 0 : std::min(s.size(), static_cast<size_t>(a[1].word));
      return Cell::ofText(left ? s.substr(0, n) : s.substr(s.size() - n));
    };
  } else if (is("Mid")) {
    take(0, S);
    take(1, L);
    if (args.size() > 2) take(2, L);
    result = S;
    fn = [](Args& a, Position) { return Cell::ofText(mid_(a[0].str(), a[1].word, a.size() > 2 ? a[2].word : -1)); };
  } else if (is("InStr")) {
    // InStr([start,] text, find)
    if (args.size() == 3) take(0, L);
    take(args.size() == 3 ? 1 : 0, S);
    take(args.size() == 3 ? 2 : 1, S);
    result = I;
    fn = [](Args& a, Position) {
      size_t k = a.size() == 3 ? 1 : 0;
      int64_t start = a.size() == 3 ? a[0].word : 1;
      std::string text = foldedName(a[k].str()), find = foldedName(a[k + 1].str());
      if (start < 1) start = 1;
      if (static_cast<size_t>(start) > text.size() + 1) return Cell::ofWord(0);
      size_t at = text.find(find, static_cast<size_t>(start - 1));
      return Cell::ofWord(at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1);
    };
  } else if (is("Replace") || is("ReplaceAll")) {
    take(0, S);
    take(1, S);
    take(2, S);
    result = S;
    bool all = is("ReplaceAll");
    fn = [all](Args& a, Position) { return Cell::ofText(replaced_(a[0].str(), a[1].str(), a[2].str(), all)); };
  } else if (is("Trim") || is("LTrim") || is("RTrim")) {
    take(0, S);
    result = S;
    bool left = !is("RTrim"), right = !is("LTrim");
    fn = [left, right](Args& a, Position) { return Cell::ofText(trimmed_(a[0].str(), left, right)); };
  } else if (is("Uppercase") || is("Lowercase")) {
    take(0, S);
    result = S;
    bool upper = is("Uppercase");
    fn = [upper](Args& a, Position) {
      std::string s = a[0].str();
      for (char& c : s) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
      return Cell::ofText(s);
    };
  } else if (is("Val")) {
    take(0, S);
    result = D;
    fn = [](Args& a, Position) { return Cell::ofReal(val_(a[0].str())); };
  } else if (is("Str") || is("CStr")) {
    const DataType* t = args[0].type;
    if (t->base == Base::Array) faults::at(e.args[0]->position, name + " takes no arrays");
    nodes.push_back(std::move(args[0].node));
    result = S;
    Runtime* rt = &runtime;
    if (isObject(t)) constant = false;
    fn = [rt, t](Args& a, Position) { return Cell::ofText(rt->printed(a[0], t)); };
  } else if (is("Format")) {
    take(0, D);
    take(1, S);
    result = S;
    fn = [](Args& a, Position) { return Cell::ofText(format_(a[0].real, a[1].str())); };
  } else if (is("Chr")) {
    take(0, L);
    result = S;
    fn = [](Args& a, Position) {
      int64_t c = a[0].word;
      std::string s;
      if (c < 0x80) s += static_cast<char>(c);
      else if (c < 0x800) s += static_cast<char>(0xc0 | (c >> 6)), s += static_cast<char>(0x80 | (c & 0x3f));
      else s += static_cast<char>(0xe0 | ((c >> 12) & 0x0f)), s += static_cast<char>(0x80 | ((c >> 6) & 0x3f)), s += static_cast<char>(0x80 | (c & 0x3f));
      return Cell::ofText(s);
    };
  } else if (is("Asc")) {
    take(0, S);
    result = I;
    fn = [](Args& a, Position) {
      const std::string& s = a[0].str();
      return Cell::ofWord(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    };
  } else if (is("Abs") || is("Min") || is("Max")) {
    const DataType* t = args[0].type;
    for (const Typed& a : args)
      if (!isNumeric(a.type) && a.type->base != Base::Unknown)
        faults::at(e.position, name + " takes numbers, not " + a.type->name);
    if (args.size() == 2 && args[1].type != t) t = (t->base == Base::Double || args[1].type->base == Base::Double) ? D : L;
    if (t->base == Base::Unknown) t = D;
    for (size_t i = 0; i < args.size(); ++i) take(i, t);
    result = t;
    bool real = t->base == Base::Double;
    int which = is("Abs") ? 0 : is("Min") ? 1 : 2;
    fn = [real, which](Args& a, Position) {
      if (real) {
        double x = a[0].real;
        if (which == 0) return Cell::ofReal(std::fabs(x));
        double y = a[1].real;
        return Cell::ofReal(which == 1 ? std::fmin(x, y) : std::fmax(x, y));
      }
      int64_t x = a[0].word;
      if (which == 0) return Cell::ofWord(x < 0 ? -x : x);
      int64_t y = a[1].word;
      return Cell::ofWord(which == 1 ? std::min(x, y) : std::max(x, y));
    };
  } else if (is("Floor") || is("Ceil") || is("Round") || is("Sqrt")) {
    take(0, D);
    result = D;
    int which = is("Floor") ? 0 : is("Ceil") ? 1 : is("Round") ? 2 : 3;
    fn = [which](Args& a, Position) {
      double x = a[0].real;
      return Cell::ofReal(which == 0 ? std::floor(x) : which == 1 ? std::ceil(x) : which == 2 ? std::round(x) : std::sqrt(x));
    };
  } else if (is("Microseconds") || is("Ticks")) {
    constant = false;
    bool ticks = is("Ticks");
    result = ticks ? I : D;
    fn = [ticks](Args&, Position) {
      static const auto start = std::chrono::steady_clock::now();
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      if (ticks) return Cell::ofWord(static_cast<int64_t>(us * 60 / 1000000));
      return Cell::ofReal(static_cast<double>(us));
    };
  } else {  // UBound
    if (args[0].type->base != Base::Array && args[0].type->base != Base::Unknown)
      faults::at(e.args[0]->position, "UBound takes an array, not " + args[0].type->name);
    constant = false;
    nodes.push_back(std::move(args[0].node));
    result = I;
    fn = [](Args& a, Position) { return Cell::ofWord(static_cast<int64_t>(a[0].list->items.size()) - 1); };
  }
  Typed t;
  t.type = result;
  t.node = std::make_unique<Builtin>(e.position, std::move(nodes), std::move(fn));
  t.constant = constant;
  if (constant) return this->constant(constantValue(t), result, e.position);
  return t;
}

}  // namespace interpreter
