// Choosing the method record that a use of a method name reaches, as the host language's
// compiler does: by the name, the form (a call or an assignment) and the kinds of the
// arguments. Dispatch (dispatch.cpp) calls what this chooses; a program runner calls it
// first to learn the declaration it is about to call, with its parameter and result types.
//
// What a failed choice says depends on how near it came, so that a program's author reads
// the one fault that matters: no method of that name, the name used in a form it lacks,
// no overload taking that many arguments, the only overload of that count refusing an
// argument (named by position), or several overloads of that count all refusing.
#include <cctype>

#include "host/declaration_parser.h"
#include "host/host.h"

namespace host {
namespace {

bool numeric_(Type t) { return t == Type::Integer || t == Type::UInt32; }

// 2 for the exact kind, 1 for the other numeric kind, -1 for no match.
int kindScore_(Type param, Type arg) {
  if (arg == Type::Nothing || param == Type::Nothing) return -1;
  if (param == arg) return 2;
  return numeric_(param) && numeric_(arg) ? 1 : -1;
}

// Whether the record can be used in this form at all.
bool servesForm_(const MethodInfo& m, CallForm form) {
  if (form == CallForm::Call) return !assignsLast(m);
  return assignsLast(m) || m.setFunction != 0;
}

// The kind of the assigned value: the assigning parameter's, or the declared result's for
// a getter declaration with an assignment function.
Type assignedKind_(const MethodInfo& m) {
  return assignsLast(m) ? m.params.back().type : m.resultType;
}

bool takesCount_(const MethodInfo& m, CallForm form, size_t count) {
  size_t slots = argumentSlots(m, form);
  if (count > slots) return false;
  for (size_t i = count; i < slots; ++i)
    if (!m.params[i].hasDefault) return false;
  return true;
}

// The first argument (the assigned value counting as args.size()) that the record does
// not take, or -1 when it takes them all; score gets the sum of the kind scores.
int firstMismatch_(const MethodInfo& m, CallForm form, const std::vector<Type>& args,
                   Type assigned, int& score) {
  score = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    int s = kindScore_(m.params[i].type, args[i]);
    if (s < 0) return static_cast<int>(i);
    score += s;
  }
  if (form == CallForm::Assignment) {
    int s = kindScore_(assignedKind_(m), assigned);
    if (s < 0) return static_cast<int>(args.size());
    score += s;
  }
  return -1;
}

std::string kinds_(const std::vector<Type>& args) {
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + typeName(args[i]);
  return text + ")";
}

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

size_t argumentSlots(const MethodInfo& method, CallForm form) {
  return form == CallForm::Assignment && assignsLast(method) ? method.params.size() - 1
                                                             : method.params.size();
}

const MethodInfo& chooseOverload(const ClassInfo& cls, const std::string& name,
                                 const std::vector<Type>& args, CallForm form, Type assigned) {
  using Kind = ProgramError::Kind;
  const char* formText = form == CallForm::Call ? "method" : "assignable method";
  std::vector<const MethodInfo*> named, counted;
  bool anyNamed = false;
  for (const MethodInfo& m : cls.methods) {
    if (!sameName(m.name, name)) continue;
    anyNamed = true;
    if (!servesForm_(m, form)) continue;
    named.push_back(&m);
    if (takesCount_(m, form, args.size())) counted.push_back(&m);
  }
  if (named.empty()) {
    if (anyNamed)
      throw ProgramError(Kind::NotAssignable, cls.name + "." + name +
                                                  (form == CallForm::Call
                                                       ? " is used only in assignment form"
                                                       : " has no assignment form"));
    throw ProgramError(Kind::UnknownMethod, cls.name + " has no " + formText + " " + name);
  }
  if (counted.empty())
    throw ProgramError(Kind::WrongArgumentCount, cls.name + "." + name + " takes no " +
                                                     std::to_string(args.size()) + " argument(s)");

  const MethodInfo* best = nullptr;
  int bestScore = -1;
  int mismatch = -1;
  for (const MethodInfo* m : counted) {
    int score;
    int bad = firstMismatch_(*m, form, args, assigned, score);
    if (bad >= 0) {
      mismatch = bad;
      continue;
    }
    if (score > bestScore) best = m, bestScore = score;
  }
  if (best != nullptr) return *best;
  if (counted.size() == 1) {
    size_t at = static_cast<size_t>(mismatch);
    std::string what = at < args.size()
                           ? "argument " + std::to_string(at + 1) + " as " + typeName(args[at])
                           : "the assigned value as " + typeName(assigned);
    throw ProgramError(Kind::WrongArgumentType,
                       cls.name + "." + counted[0]->declaration + " does not take " + what,
                       mismatch);
  }
  std::vector<Type> all = args;
  if (form == CallForm::Assignment) all.push_back(assigned);
  throw ProgramError(Kind::NoMatchingOverload,
                     "no overload of " + cls.name + "." + name + " takes " + kinds_(all));
}

}  // namespace host
