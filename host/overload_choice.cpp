// Choosing the method record that a use of a method name reaches, as the host language's
// compiler does: by the name, the form (a call or an assignment) and the kinds of the
// arguments. Dispatch (dispatch.cpp) calls what this chooses; a program runner calls it
// first to learn the declaration it is about to call, with its parameter and result types.
//
// What a failed choice says depends on how near it came, so that a program's author reads
// the one fault that matters: no method of that name, the name used in a form it lacks,
// no overload taking that many arguments, the only overload of that count refusing an
// argument (named by position), or several overloads of that count all refusing.
#include <set>

#include "host/declaration_parser.h"
#include "host/host.h"

namespace host {
namespace {

bool numeric_(Type t) { return t == Type::Integer || t == Type::UInt32; }

bool takesCount_(const MethodInfo& m, CallForm form, size_t count) {
  return count <= argumentSlots(m, form) && count >= requiredArguments(m, form);
}

// The first argument (the assigned value counting as args.size()) that the record does
// not take, or -1 when it takes them all; score gets the sum of the kind scores.
int firstMismatch_(const MethodInfo& m, CallForm form, std::span<const Type> args,
                   Type assigned, int& score) {
  score = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    int s = argumentScore(m.params[i].type, args[i]);
    if (s < 0) return static_cast<int>(i);
    score += s;
  }
  if (form == CallForm::Assignment) {
    int s = argumentScore(assignedType(m), assigned);
    if (s < 0) return static_cast<int>(args.size());
    score += s;
  }
  return -1;
}

std::string kinds_(std::span<const Type> args, CallForm form, Type assigned) {
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + typeName(args[i]);
  if (form == CallForm::Assignment) text += (args.empty() ? "" : ", ") + typeName(assigned);
  return text + ")";
}

}  // namespace

const PropertyInfo* findProperty(const ClassInfo& cls, const std::string& name) {
  const PropertyInfo* found = nullptr;
  for (const PropertyInfo& p : cls.properties)
    if (sameName(p.name, name)) found = &p;
  return found;
}

const MethodInfo* findMethod(const ClassInfo& cls, const std::string& name) {
  for (const MethodInfo& m : cls.methods)
    if (sameName(m.name, name)) return &m;
  return nullptr;
}

std::string argumentCountText(std::span<const size_t> counts, size_t orMore) {
  // The counts below orMore, and those just below it folded into it: 1, 2 or more is "1 or more".
  size_t finite = 0;
  while (finite < counts.size() && counts[finite] < orMore) ++finite;
  while (finite > 0 && counts[finite - 1] + 1 == orMore) orMore = counts[--finite];
  counts = counts.first(finite);
  bool open = orMore != kNoMoreArguments;
  if (!open && (counts.empty() || (counts.size() == 1 && counts[0] == 0))) return "no arguments";
  std::vector<std::string> items;
  if (!open && counts.size() > 2 && counts.back() - counts.front() + 1 == counts.size()) {
    items.push_back(std::to_string(counts.front()) + " to " + std::to_string(counts.back()));
  } else {
    for (size_t n : counts) items.push_back(std::to_string(n));
  }
  if (open) items.push_back(std::to_string(orMore) + " or more");
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return text + (!open && counts.size() == 1 && counts[0] == 1 ? " argument" : " arguments");
}

std::vector<size_t> argumentCounts(const ClassInfo& cls, const std::string& name, CallForm form) {
  std::set<size_t> counts;
  for (const MethodInfo& m : cls.methods) {
    if (!sameName(m.name, name) || !servesForm(m, form)) continue;
    for (size_t n = requiredArguments(m, form); n <= argumentSlots(m, form); ++n) counts.insert(n);
  }
  return {counts.begin(), counts.end()};
}

size_t requiredArguments(const MethodInfo& method, CallForm form) {
  size_t slots = argumentSlots(method, form);
  size_t required = slots;
  while (required > 0 && method.params[required - 1].hasDefault) --required;
  return required;
}

int argumentScore(Type param, Type arg) {
  if (arg == Type::Nothing || param == Type::Nothing) return -1;
  if (param == arg) return 2;
  return numeric_(param) && numeric_(arg) ? 1 : -1;
}

// Two passes: the first decides with nothing allocated; only a failure gathers what it
// reports.
const MethodInfo* findOverload(const ClassInfo& cls, const std::string& name,
                               std::span<const Type> args, CallForm form, Type assigned,
                               OverloadFailure* failure) {
  const MethodInfo* best = nullptr;
  const MethodInfo* onlyCounted = nullptr;
  int bestScore = -1, mismatch = -1;
  size_t named = 0, serving = 0, counted = 0;
  for (const MethodInfo& m : cls.methods) {
    if (!sameName(m.name, name)) continue;
    ++named;
    if (!servesForm(m, form)) continue;
    ++serving;
    if (!takesCount_(m, form, args.size())) continue;
    ++counted;
    onlyCounted = &m;
    int score;
    int bad = firstMismatch_(m, form, args, assigned, score);
    if (bad >= 0) {
      mismatch = bad;
      continue;
    }
    if (score > bestScore) best = &m, bestScore = score;
  }
  if (best != nullptr || failure == nullptr) return best;

  using Kind = ProgramErrorKind;
  *failure = {};
  for (const MethodInfo& m : cls.methods) {
    if (!sameName(m.name, name)) continue;
    bool serves = servesForm(m, form);
    if (serving == 0 || (serves && (counted == 0 || takesCount_(m, form, args.size()))))
      failure->candidates.push_back(&m);
  }
  if (serving == 0) {
    failure->kind = named != 0 ? Kind::NotAssignable : Kind::UnknownMethod;
  } else if (counted == 0) {
    failure->kind = Kind::WrongArgumentCount;
  } else if (counted == 1) {
    failure->kind = Kind::WrongArgumentType;
    failure->argument = mismatch;
    size_t at = static_cast<size_t>(mismatch);
    bool assignedValue = at >= args.size();
    failure->wanted = assignedValue ? assignedType(*onlyCounted) : onlyCounted->params[at].type;
    failure->wantedTypeName =
        assignedValue ? assignedTypeName(*onlyCounted) : onlyCounted->params[at].typeName;
  } else {
    failure->kind = Kind::NoMatchingOverload;
  }
  return nullptr;
}

std::string overloadMessage(const ClassInfo& cls, const std::string& name,
                            std::span<const Type> args, CallForm form, Type assigned,
                            const OverloadFailure& failure) {
  using Kind = ProgramErrorKind;
  switch (failure.kind) {
    case Kind::NotAssignable:
      return cls.name + "." + name +
             (form == CallForm::Call ? " is used only in assignment form"
                                     : " has no assignment form");
    case Kind::UnknownMethod:
      return cls.name + " has no " + (form == CallForm::Call ? "method " : "assignable method ") +
             name;
    case Kind::WrongArgumentCount:
      return cls.name + "." + name + " takes " + argumentCountText(argumentCounts(cls, name, form)) +
             ", not " + std::to_string(args.size());
    case Kind::WrongArgumentType: {
      size_t at = static_cast<size_t>(failure.argument);
      std::string what = at < args.size()
                             ? "argument " + std::to_string(at + 1) + " as " + typeName(args[at])
                             : "the assigned value as " + typeName(assigned);
      return cls.name + "." + failure.candidates.front()->declaration + " does not take " + what;
    }
    default:
      return "no overload of " + cls.name + "." + name + " takes " + kinds_(args, form, assigned);
  }
}

const MethodInfo& chooseOverload(const ClassInfo& cls, const std::string& name,
                                 const std::vector<Type>& args, CallForm form, Type assigned) {
  if (const MethodInfo* m = findOverload(cls, name, args, form, assigned, nullptr)) return *m;
  auto failure = std::make_shared<OverloadFailure>();
  findOverload(cls, name, args, form, assigned, failure.get());
  throw ProgramError(failure->kind, overloadMessage(cls, name, args, form, assigned, *failure),
                     failure->kind == ProgramErrorKind::WrongArgumentType ? failure->argument : -1,
                     {}, failure);
}

}  // namespace host
