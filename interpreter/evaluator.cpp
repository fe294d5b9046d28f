// See evaluator.h. Statements run in order; each block (a branch, a loop body, one
// iteration) has a scope of its own, whose variables are released when it ends, last
// declared first. Values are checked where they are used: conversions to declared types,
// conditions, operands, the arguments of a call.
#include "interpreter/evaluator.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

namespace interpreter {
namespace {

// A string longer than this ends the program: it can only come from a runaway loop.
constexpr size_t kMaxStringLength = size_t{1} << 24;

// Marked noreturn because many callers end a branch or a whole function with it and return no
// value there; it must go on throwing on every path.
[[noreturn]] void fault_(Position at, const std::string& message) {
  throw ProgramFault(at, message);
}

// Lowers byte by byte. The cast to unsigned char is needed because tolower() is undefined for a
// negative char, which a byte above 127 may be.
std::string lowered_(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether the record can be used in this form, and with this many arguments (the rest
// taking their defaults): the same tests chooseOverload makes.
bool serves_(const host::MethodInfo& m, host::CallForm form) {
  // In the assignment form a record serves either because its last parameter takes the assigned
  // value or because it has a separate set function.
  return form == host::CallForm::Call ? !host::assignsLast(m)
                                      : host::assignsLast(m) || m.setFunction != 0;
}

size_t required_(const host::MethodInfo& m, host::CallForm form) {
  // Walks back over the trailing parameters that have defaults. With three slots of which the last
  // two have defaults, the result is 1; a default before a required parameter does not lower it.
  size_t required = host::argumentSlots(m, form);
  while (required > 0 && m.params[required - 1].hasDefault) --required;
  return required;
}

bool takes_(const host::MethodInfo& m, host::CallForm form, size_t count) {
  return count >= required_(m, form) && count <= host::argumentSlots(m, form);
}

// How many arguments the overloads of one name take in one form: "no arguments",
// "1 argument", "1 or 2 arguments", "0 to 4 arguments".
std::string counts_(const host::ClassInfo& cls, const std::string& name, host::CallForm form) {
  // A set, because overloads may share a count: it drops the duplicates and sorts the rest for the
  // message.
  std::set<size_t> counts;
  for (const host::MethodInfo& m : cls.methods) {
    if (!host::sameName(m.name, name) || !serves_(m, form)) continue;
    for (size_t n = required_(m, form); n <= host::argumentSlots(m, form); ++n) counts.insert(n);
  }
  if (counts.empty() || (counts.size() == 1 && *counts.begin() == 0)) return "no arguments";
  std::vector<size_t> list(counts.begin(), counts.end());
  std::string text;
  // Three or more consecutive counts are written as a range: {0, 1, 2} gives "0 to 2", while {1,
  // 2} gives "1 or 2" and {1, 2, 4} gives "1, 2 or 4".
  bool range = list.size() > 2 && list.back() - list.front() + 1 == list.size();
  if (range) {
    text = std::to_string(list.front()) + " to " + std::to_string(list.back());
  } else {
    for (size_t i = 0; i < list.size(); ++i)
      text += (i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + std::to_string(list[i]);
  }
  return text + (list.size() == 1 && list[0] == 1 ? " argument" : " arguments");
}

// A declared parameter or result type as the program's author would write it.
std::string declaredTypeText_(const std::string& typeName, host::Type type) {
  switch (type) {
    case host::Type::Integer:
      return "Integer";
    case host::Type::UInt32:
      return "UInt32";
    case host::Type::Boolean:
      return "Boolean";
    default:
      return host::sameName(typeName, "Object") ? "Object" : typeName;
  }
}

// The kind by which the host chooses an overload. An object's class is lost here, which is why
// checkClass_() must test it after the choice.
host::Type hostKind_(const Value& v) {
  switch (v.kind) {
    case Kind::Integer:
      return host::Type::Integer;
    case Kind::UInt32:
      return host::Type::UInt32;
    case Kind::Boolean:
      return host::Type::Boolean;
    case Kind::Object:
      return host::Type::Object;
    default:
      return host::Type::Nothing;  // strings and doubles never cross
  }
}

bool isIntegral_(const Value& v) { return v.kind == Kind::Integer || v.kind == Kind::UInt32; }

// A value as a 64-bit integer: Integer signed, UInt32 unsigned, Double truncated.
int64_t wide_(const Value& v) {
  // Widening keeps the numeric value: the word 0xFFFFFFFF is -1 as an Integer and 4294967295 as a
  // UInt32. A Double loses its fraction toward zero, so -2.7 gives -2.
  if (v.kind == Kind::Integer) return v.asInteger();
  if (v.kind == Kind::UInt32) return v.word;
  return static_cast<int64_t>(std::trunc(v.number));
}

// The language compares strings without regard to case.
int compareText_(const std::string& a, const std::string& b) {
  // Reduced to -1, 0 or 1, since compare() promises only the sign of its result.
  int c = lowered_(a).compare(lowered_(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The operator as written in the program's text, for fault messages. Negate and Subtract share one
// sign.
const char* opText_(Op op) {
  switch (op) {
    case Op::Negate:
    case Op::Subtract:
      return "-";
    case Op::Not:
      return "Not";
    case Op::Add:
      return "+";
    case Op::Multiply:
      return "*";
    case Op::Divide:
      return "/";
    case Op::IntegerDivide:
      return "\\";
    case Op::Modulo:
      return "Mod";
    case Op::Concatenate:
      return "&";
    case Op::Equal:
      return "=";
    case Op::NotEqual:
      return "<>";
    case Op::Less:
      return "<";
    case Op::Greater:
      return ">";
    case Op::LessOrEqual:
      return "<=";
    case Op::GreaterOrEqual:
      return ">=";
    case Op::Is:
      return "Is";
    case Op::And:
      return "And";
    case Op::Or:
      return "Or";
  }
  return "?";
}

}  // namespace

// A scope for the duration of one block; its variables go when it does.
class Evaluator::ScopeGuard {
 public:
  explicit ScopeGuard(Evaluator& e) : e_(e) { e_.scopes_.emplace_back(); }
  // Runs on a normal end, on an early return and when a fault is thrown, so scopes_ stays in step
  // with the blocks being run. The variables are popped one at a time because destroying the
  // container whole would not promise the last-first order.
  ~ScopeGuard() {
    Scope& s = e_.scopes_.back();
    while (!s.empty()) s.pop_back();  // last declared, first released
    e_.scopes_.pop_back();
  }

 private:
  Evaluator& e_;
};

// Exceptions the host recorded before this evaluator existed are counted as seen, so checkHost_()
// does not blame them on the new program. The scope opened here is the program's own: dim_() needs
// at least one, and it stays until the evaluator goes.
Evaluator::Evaluator(host::Host& host, std::ostream& out) : host_(host), out_(out) {
  host_.setFailureHandler([this](const std::string& message) { faults_.push_back(message); });
  exceptionsSeen_ = host_.raisedExceptions().size();
  scopes_.emplace_back();
}

// The handler installed by the constructor refers to this evaluator: replace it by one that
// reports without aborting, for whoever uses the host next to install their own.
Evaluator::~Evaluator() {
  // The variables go first, while the recording handler is still installed, because letting go of
  // an object may make the host report a fault. The lines returned are dropped here, so a caller
  // who wants them must call releaseAll() earlier.
  releaseAll();
  host_.setFailureHandler([](const std::string& message) {
    std::fprintf(stderr, "substitute host: fault: %s\n", message.c_str());
  });
}

// The top-level statements do not go through block_(), so their variables stay in the outermost
// scope after the run, until releaseAll(). The Flow a statement returns is not used at this level.
void Evaluator::run(const Program& program) {
  for (const auto& s : program.body) {
    statement_(*s);
    // Catches what was reported outside a single call, such as by the release of a block's
    // variables or of a dropped result. No call can be named then, hence the empty text.
    checkHost_(s->position, "");
  }
}

// Releases the variables, innermost scope and last declared first, and returns a line for each one
// whose object the host had already destroyed. The scopes are emptied but stay open, so a second
// call finds no variables and reports only faults recorded since.
std::vector<std::string> Evaluator::releaseAll() {
  std::vector<std::string> lines;
  for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
    while (!scope->empty()) {
      // The test comes before the variable is popped, since afterwards its own release could be
      // what ended the object.
      Variable& v = scope->back();
      if (v.value.kind == Kind::Object && !v.value.object.isNil() &&
          !host_.alive(v.value.object.get()))
        lines.push_back(label(v.value.object.get()) + " was destroyed while " + v.name +
                        " still held it");
      scope->pop_back();
    }
  }
  // Read after the loop, so that faults recorded during the releases are included.
  for (const std::string& f : faults_) lines.push_back("fault in the plugin: " + relabelled(f));
  faults_.clear();
  return lines;
}

// Names an object by its class and a number counted per class from 1, in the order of first
// labelling: the second object labelled of class Item is Item#2. The text is kept by address, so
// later calls give the same one without asking the host for the class again.
std::string Evaluator::label(host::Obj o) {
  if (o == nullptr) return "Nil";
  auto it = labels_.find(o);
  if (it != labels_.end()) return it->second;
  std::string cls = host_.classOf(o);
  std::string text = cls + "#" + std::to_string(++labelCounts_[cls]);
  labels_.emplace(o, text);
  return text;
}

// Replaces the host's descriptions of objects, with their serial numbers and addresses, by labels,
// so messages do not change with the memory layout. "Item #12 at 0x5a0" becomes "Item#1" when that
// address is the first Item labelled.
std::string Evaluator::relabelled(const std::string& message) {
  static const std::regex described(R"(([A-Za-z_][A-Za-z0-9_]*) #[0-9]+ at 0x([0-9a-f]+))");
  std::string result;
  auto begin = std::sregex_iterator(message.begin(), message.end(), described);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // Copies the text between the previous match and this one unchanged; the return adds what
    // follows the last match.
    result += message.substr(last, m.position() - last);
    auto address = static_cast<uintptr_t>(std::strtoull(m[2].str().c_str(), nullptr, 16));
    auto* o = reinterpret_cast<host::Obj>(address);
    // Only an address the host knows, living or destroyed, is labelled. For another one the
    // matched text stays as it was, since label() would ask the host about an object it does not
    // have.
    result += host_.alive(o) || host_.destroyed(o) ? label(o) : m.str();
    last = m.position() + m.length();
  }
  return result + message.substr(last);
}

// ---- faults

void Evaluator::checkHost_(Position at, const std::string& during) {
  std::vector<host::Obj> raised = host_.raisedExceptions();
  // A raised exception goes before recorded faults. With 2 seen and 4 raised, raised[2] is
  // reported and the count moves to 4, so the others are not reported later.
  if (raised.size() > exceptionsSeen_) {
    host::Obj e = raised[exceptionsSeen_];
    exceptionsSeen_ = raised.size();
    faults_.clear();
    fault_(at, host_.classOf(e) + " raised" + (during.empty() ? "" : " by " + during));
  }
  if (!faults_.empty()) {
    // Copied before the list is cleared, as the message is still needed. The list is cleared
    // before the throw so that the same faults do not come up again at the next check.
    std::string first = faults_.front();
    faults_.clear();
    fault_(at, "fault in the plugin: " + relabelled(first));
  }
}

// Searches from the innermost scope outward. dim_() and for_() refuse a name found in any open
// scope, so at most one variable can match. The pointer leads into a scope's storage and must not
// outlive the variable.
Evaluator::Variable* Evaluator::find_(const std::string& name) {
  for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
    for (Variable& v : *scope)
      if (host::sameName(v.name, name)) return &v;
  return nullptr;
}

// ---- statements

Evaluator::Flow Evaluator::block_(const Block& body) {
  ScopeGuard scope(*this);
  for (const auto& s : body) {
    Flow flow = statement_(*s);
    // Checked before the flow is looked at, so a fault is reported even when the statement leaves
    // the block. What the release of this block's own variables causes comes later, and the check
    // after the enclosing statement finds it.
    checkHost_(s->position, "");
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

// Only If, For, While and Exit can return something other than Normal. The loops consume the exits
// meant for them and pass the others outward.
Evaluator::Flow Evaluator::statement_(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::Dim:
      dim_(s);
      return Flow::Normal;
    case StmtKind::Assign:
      assign_(s);
      return Flow::Normal;
    case StmtKind::Call:
      evaluate_(*s.target);  // a result nobody takes is released here
      return Flow::Normal;
    case StmtKind::Print:
      print_(s);
      return Flow::Normal;
    case StmtKind::If:
      return if_(s);
    case StmtKind::For:
      return for_(s);
    case StmtKind::While:
      return while_(s);
    case StmtKind::Exit:
      // Exit without For or While ends the nearest loop of either kind.
      return s.exitWhat == "For" ? Flow::ExitFor
             : s.exitWhat == "While" ? Flow::ExitWhile
                                     : Flow::ExitLoop;
  }
  return Flow::Normal;
}

void Evaluator::dim_(const Stmt& s) {
  Type type = resolveType_(s.type);
  if (s.isNew && type.kind != Kind::Object)
    fault_(s.type.position, "New needs a class, not " + typeText(type));
  // Arguments and initial value are evaluated again for each name, so Dim a, b As New C makes two
  // objects and runs the constructor twice.
  for (size_t i = 0; i < s.names.size(); ++i) {
    const std::string& name = s.names[i];
    if (find_(name) != nullptr) fault_(s.namePositions[i], name + " is already declared");
    Value v;
    if (s.isNew)
      v = new_(s.type.name, s.newArgs, s.type.position);
    else if (s.value)
      v = converted_(value_(*s.value), type, s.value->position, name);
    else
      v = defaultValue(type);
    // Added only once the value is complete: a fault while making it leaves no half-declared
    // variable.
    scopes_.back().push_back({name, type, std::move(v)});
  }
}

void Evaluator::assign_(const Stmt& s) {
  const Expr& target = *s.target;
  if (target.kind == ExprKind::Name) {
    // Evaluated and converted before the variable is touched, so a fault or type mismatch leaves
    // the old value in place.
    Value v = value_(*s.value);
    Variable* var = find_(target.text);
    if (var == nullptr) fault_(target.position, "unknown variable " + target.text);
    Value converted = converted_(std::move(v), var->type, s.value->position, var->name);
    // The new value is in place before the old one is released (when `converted` goes).
    std::swap(var->value, converted);
    return;
  }

  // The assignment form of a method: target.name(args) = value.
  Value self = value_(*target.target);
  if (self.kind != Kind::Object)
    fault_(target.position, kindName_(self) + " has no method " + target.text);
  if (self.object.isNil())
    fault_(target.position, "NilObjectException: " + target.text + " on a Nil object");
  const host::ClassInfo* cls = classOf_(self.object.get());
  if (cls == nullptr)
    fault_(target.position, host_.classOf(self.object.get()) + " has no method " + target.text);
  std::vector<Value> args;
  for (const auto& a : target.args) args.push_back(value_(*a));
  // The order of evaluation is the object, the arguments from left to right, then the assigned
  // value; it shows when these expressions have effects.
  Value assigned = value_(*s.value);
  const host::MethodInfo& m =
      choose_(*cls, target.text, args, host::CallForm::Assignment, &assigned, target.position);
  std::vector<host::Value> words = hostArguments_(*cls, m, args, target.position);
  // The assigned value is either the method's last parameter or, for a record with a set function,
  // a value of the result type. The declared type for the class check and for the word passed is
  // taken from there.
  bool assigns = host::assignsLast(m);
  const std::string& assignedTypeName = assigns ? m.params.back().typeName : m.resultTypeName;
  host::Type assignedType = assigns ? m.params.back().type : m.resultType;
  checkClass_(assigned, assignedTypeName,
              "the value assigned to " + cls->name + "." + m.declaration, s.value->position);
  host::Value word = hostValue_(assigned, assignedType);
  std::string during = cls->name + "." + m.name;
  try {
    host_.assign(self.object.get(), m, words, word);
  } catch (const host::ProgramError& e) {
    fault_(target.position, e.what());
  }
  // Checked here as well as after the statement, because only here can the message name the member
  // that caused the fault.
  checkHost_(target.position, during);
}

// The line is built whole before it is written, so a fault in a later item prints nothing of the
// line. Without items it is an empty line.
void Evaluator::print_(const Stmt& s) {
  std::string line;
  for (size_t i = 0; i < s.items.size(); ++i) {
    Value v = value_(*s.items[i]);
    if (i > 0) line += ' ';
    line += printed_(v);
  }
  out_ << line << '\n';
}

bool Evaluator::condition_(const Expr& e, const char* what) {
  Value v = value_(e);
  // Numbers and objects are not taken as truth values: While 1 is a fault.
  if (v.kind != Kind::Boolean)
    fault_(e.position, std::string("the condition of ") + what + " must be a Boolean, not " +
                           kindName_(v));
  return v.truth();
}

Evaluator::Flow Evaluator::if_(const Stmt& s) {
  // A branch without a condition is the Else. Conditions after the first true one are not
  // evaluated.
  for (const Branch& b : s.branches)
    if (!b.condition || condition_(*b.condition, "If")) return block_(b.body);
  return Flow::Normal;
}

Evaluator::Flow Evaluator::for_(const Stmt& s) {
  // This scope holds the loop variable through all iterations, while block_() opens a fresh one
  // for the body each time.
  ScopeGuard loopScope(*this);
  Variable* var;
  if (s.declares) {
    Type type = resolveType_(s.type);
    if (!(type.kind == Kind::Integer || type.kind == Kind::UInt32))
      fault_(s.type.position, "a For variable is an Integer or a UInt32, not " + typeText(type));
    if (find_(s.variable) != nullptr)
      fault_(s.position, s.variable + " is already declared");
    scopes_.back().push_back({s.variable, type, defaultValue(type)});
    var = &scopes_.back().back();
  } else {
    var = find_(s.variable);
    if (var == nullptr) fault_(s.position, "unknown variable " + s.variable);
    if (!(var->type.kind == Kind::Integer || var->type.kind == Kind::UInt32))
      fault_(s.position, "a For variable is an Integer or a UInt32, not " + typeText(var->type));
  }
  // Copies, because the body runs arbitrary statements: `store` and the step below find the
  // variable again by name instead of keeping the pointer.
  Type type = var->type;
  std::string name = var->name;
  // Bounds are evaluated once, before the first iteration, and cut to whole numbers: an end of 2.9
  // counts as 2.
  auto bound = [&](const Expr& e, const char* what) {
    Value v = value_(e);
    if (!v.isNumber()) fault_(e.position, std::string(what) + " must be a number, not " + kindName_(v));
    return wide_(v);
  };
  int64_t from = bound(*s.from, "the start of a For");
  int64_t to = bound(*s.to, "the end of a For");
  int64_t step = s.step ? bound(*s.step, "the Step of a For") : 1;
  auto store = [&](int64_t n) {
    Variable* v = find_(name);
    v->value = type.kind == Kind::Integer ? Value::integer(static_cast<int32_t>(n))
                                          : Value::uint32(static_cast<uint32_t>(n));
  };
  // Counting in 64 bits: a loop that runs to the largest Integer still ends.
  int64_t i = from;
  // Done before the first test, so a variable declared outside holds the start value even when the
  // body does not run.
  store(i);
  // A negative Step counts down. A Step of 0 counts as upward, so such a loop ends only by an Exit
  // or by the body changing the variable.
  while (step >= 0 ? i <= to : i >= to) {
    Flow flow = block_(s.body);
    if (flow == Flow::ExitFor || flow == Flow::ExitLoop) break;
    // Meant for an enclosing While: this loop ends and hands the exit on.
    if (flow == Flow::ExitWhile) return flow;
    // For 1 To 3 runs the body with 1, 2 and 3, then stores 4, and 4 is what an outer variable
    // holds afterwards. Counting a UInt32 from 3 down to 0, i becomes -1 and the loop ends, though
    // the variable's own word would wrap to 4294967295.
    i = wide_(find_(name)->value) + step;  // the body may have changed the variable
    // Outside what either integer type can hold the loop ends without storing, and the variable
    // keeps its last value.
    if (i < INT32_MIN || i > UINT32_MAX) break;
    store(i);
  }
  return Flow::Normal;
}

Evaluator::Flow Evaluator::while_(const Stmt& s) {
  // The condition is evaluated before each iteration and outside the body's scope, so it cannot
  // see variables the body declares.
  while (condition_(*s.condition, "While")) {
    Flow flow = block_(s.body);
    if (flow == Flow::ExitWhile || flow == Flow::ExitLoop) break;
    if (flow == Flow::ExitFor) return flow;
  }
  return Flow::Normal;
}

// ---- expressions

Value Evaluator::value_(const Expr& e) {
  // Cleared first, so a name left by an earlier call whose missing result nobody needed does not
  // get into this message. member_() sets it as its last step, after its arguments have been
  // through here.
  noValue_.clear();
  std::optional<Value> v = evaluate_(e);
  if (!v) fault_(e.position, (noValue_.empty() ? e.text : noValue_) + " returns no value");
  return std::move(*v);
}

// The result is empty only when a member gave nothing; Call statements accept that and value_()
// makes it a fault.
std::optional<Value> Evaluator::evaluate_(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Integer:
      // 2147483647 is an Integer and 2147483648 a UInt32. A minus sign is no part of the literal;
      // unary_() applies it.
      return e.number > INT32_MAX ? Value::uint32(static_cast<uint32_t>(e.number))
                                  : Value::integer(static_cast<int32_t>(e.number));
    case ExprKind::Real:
      return Value::real(e.real);
    case ExprKind::String:
      return Value::string(e.text);
    case ExprKind::Boolean:
      return Value::boolean(e.truth);
    case ExprKind::Nil:
      return Value::nil();
    case ExprKind::Name:
      return name_(e);
    case ExprKind::Function:
      return function_(e);
    case ExprKind::Member:
      return member_(e);
    case ExprKind::New:
      return new_(e.text, e.args, e.position);
    case ExprKind::Unary:
      return unary_(e);
    case ExprKind::Binary:
      return binary_(e);
  }
  return std::nullopt;
}

// Returns a new reference on the variable's object (a copy of its value).
Value Evaluator::name_(const Expr& e) {
  Variable* v = find_(e.text);
  if (v == nullptr) fault_(e.position, "unknown variable " + e.text);
  // Tested before the copy, because copying takes another reference and that must not happen on an
  // object the host has destroyed.
  if (v->value.kind == Kind::Object && !v->value.object.isNil() &&
      !host_.alive(v->value.object.get()))
    fault_(e.position, "use of a destroyed object: " + label(v->value.object.get()) + ", held by " +
                           v->name + ", was destroyed by the plugin");
  return v->value.copy();
}

Value Evaluator::function_(const Expr& e) {
  if (host::sameName(e.text, "Str")) {
    if (e.args.size() != 1) fault_(e.position, "Str takes 1 argument, not " + std::to_string(e.args.size()));
    Value v = value_(*e.args[0]);
    // The same text Print would give, so Str of an object is its label.
    return Value::string(printed_(v));
  }
  // A cast, ClassName(object), as the host language writes it: the object itself when it
  // is of that class (or Nil), else IllegalCastException.
  bool toObject = host::sameName(e.text, "Object");
  // Classes are looked up before variables, so a name that is both is taken as the cast.
  if (const host::ClassInfo* cls = classNamed_(e.text); cls != nullptr || toObject) {
    std::string target = toObject ? "Object" : cls->name;
    if (e.args.size() != 1)
      fault_(e.position, "a cast to " + target + " takes 1 argument, not " +
                             std::to_string(e.args.size()));
    Value v = value_(*e.args[0]);
    if (v.kind != Kind::Object)
      fault_(e.position, "type mismatch: " + kindName_(v) + " cannot be cast to " + target);
    // The class must be the same one: the host's name for the object's class is compared with the
    // target, and no relation between classes is considered. Nil passes every cast.
    if (!toObject && !v.object.isNil() && !host::sameName(host_.classOf(v.object.get()), target))
      fault_(e.position, "IllegalCastException: " + kindName_(v) + " is not a " + target);
    return v;
  }
  if (find_(e.text) != nullptr) fault_(e.position, e.text + " is a variable, not a function");
  fault_(e.position, "unknown function " + e.text);
}

std::optional<Value> Evaluator::member_(const Expr& e) {
  Value self = value_(*e.target);
  if (self.kind != Kind::Object)
    fault_(e.position, kindName_(self) + " has no method or property " + e.text);
  if (self.object.isNil())
    fault_(e.position, "NilObjectException: " + e.text + " on a Nil object");
  // A borrowed pointer: `self` owns the reference that keeps the object alive, so it must live
  // until the member has returned.
  host::Obj o = self.object.get();
  const host::ClassInfo* cls = classOf_(o);
  if (cls == nullptr)
    fault_(e.position, host_.classOf(o) + " has no method or property " + e.text);

  const host::PropertyInfo* property = nullptr;
  for (const host::PropertyInfo& p : cls->properties)
    if (host::sameName(p.name, e.text)) property = &p;
  bool isMethod = false;
  for (const host::MethodInfo& m : cls->methods) isMethod = isMethod || host::sameName(m.name, e.text);

  // When a class has a property and a method of one name, x.Count reads the property and x.Count()
  // calls the method. Without such a method, parentheses after a property are a fault.
  if (property != nullptr && !(e.parentheses && isMethod)) {
    if (e.parentheses)
      fault_(e.position, cls->name + "." + property->name + " is a property; it takes no arguments");
    std::string during = cls->name + "." + property->name;
    host::Value v;
    try {
      v = host_.get(o, property->name);
    } catch (const host::ProgramError& err) {
      fault_(e.position, err.what());
    }
    // The result is taken over before the check, which may throw: an object just returned is then
    // owned by a Value and released, not lost.
    std::optional<Value> result = fromHost_(v, property->type);
    checkHost_(e.position, during);
    return result;
  }
  if (!isMethod)
    fault_(e.position, cls->name + " has no " + (e.parentheses ? "method " : "method or property ") +
                           e.text);
  std::vector<Value> args;
  // Evaluated before the overload is chosen, since the choice depends on the kinds of the values.
  for (const auto& a : e.args) args.push_back(value_(*a));
  const host::MethodInfo& m = choose_(*cls, e.text, args, host::CallForm::Call, nullptr, e.position);
  std::optional<Value> result = call_(o, *cls, m, args, e.position);
  if (!result) noValue_ = cls->name + "." + m.declaration;  // for value_()'s message
  return result;
}

// Borrows the arguments; an Object result carries its own reference.
std::optional<Value> Evaluator::call_(host::Obj self, const host::ClassInfo& cls,
                                      const host::MethodInfo& m, const std::vector<Value>& args,
                                      Position at) {
  // The words borrow from `args`, so the caller must keep those values until this method returns.
  std::vector<host::Value> words = hostArguments_(cls, m, args, at);
  host::Value raw;
  try {
    raw = host_.call(self, m, words);
  } catch (const host::ProgramError& e) {
    fault_(at, e.what());
  }
  std::optional<Value> result = fromHost_(raw, m.resultType);
  // Comes after fromHost_(), so that a returned object already has an owner when this throws.
  checkHost_(at, cls.name + "." + m.name);
  return result;
}

// Steals the reference an Object result carries: the Value owns it from here on.
std::optional<Value> Evaluator::fromHost_(host::Value v, host::Type type) {
  switch (type) {
    case host::Type::Nothing:
      return std::nullopt;
    case host::Type::Integer:
      // The word's bits are read as signed: 0xFFFFFFFF comes back as -1.
      return Value::integer(static_cast<int32_t>(v.word));
    case host::Type::UInt32:
      return Value::uint32(v.word);
    case host::Type::Boolean:
      return Value::boolean(v.word != 0);
    case host::Type::Object:
      if (v.isNil()) return Value::nil();
      // Labelled on arrival, so the numbers follow the order in which the program received its
      // objects and not the order of printing.
      label(v.object());
      return Value::objectValue(Ref(host_, v.object()));
  }
  return std::nullopt;
}

// Returns the new object with the one reference its creation gave it.
Value Evaluator::new_(const std::string& className, const std::vector<ExprPtr>& argExprs,
                      Position at) {
  if (host::sameName(className, "Object")) {
    if (!argExprs.empty()) fault_(at, "New Object takes no arguments");
    host::Obj o = host_.newObject();
    label(o);
    return Value::objectValue(Ref(host_, o));
  }
  const host::ClassInfo* cls = classNamed_(className);
  if (cls == nullptr) fault_(at, "unknown class " + className);
  std::vector<Value> args;
  // Evaluated before the object is created, so a fault in an argument leaves no object behind, and
  // objects made by the arguments get their labels first.
  for (const auto& a : argExprs) args.push_back(value_(*a));
  host::Obj o = host_.create(cls->name);
  label(o);
  // Owned before the constructor is chosen and run: if either faults, the reference is released as
  // the exception passes.
  Value made = Value::objectValue(Ref(host_, o));
  bool hasConstructor = false;
  for (const host::MethodInfo& m : cls->methods)
    hasConstructor = hasConstructor || host::sameName(m.name, "Constructor");
  // A class with a constructor goes through overload choice even without arguments, so New faults
  // when no overload can do without them.
  if (hasConstructor) {
    const host::MethodInfo& m = choose_(*cls, "Constructor", args, host::CallForm::Call, nullptr, at);
    call_(o, *cls, m, args, at);  // what a constructor returns is dropped
  } else if (!args.empty()) {
    fault_(at, "New " + cls->name + " takes no arguments: the class has no constructor");
  }
  return made;
}

Value Evaluator::unary_(const Expr& e) {
  Value v = value_(*e.args[0]);
  if (e.op == Op::Not) {
    if (v.kind == Kind::Boolean) return Value::boolean(!v.truth());
    // Flips all 32 bits and keeps the kind: Not 0 is -1 as an Integer and 4294967295 as a UInt32.
    if (isIntegral_(v)) return Value(v.kind, ~v.word);
    fault_(e.position, "Not takes a Boolean or an integer, not " + kindName_(v));
  }
  switch (v.kind) {
    case Kind::Integer:
    case Kind::UInt32:
      // Subtracted as unsigned, where wrapping is defined, and the result is an Integer for both
      // kinds. So -2147483648 works: the literal is a UInt32 with the word 0x80000000, whose
      // negation is the same word, read as signed.
      return Value::integer(static_cast<int32_t>(0u - v.word));
    case Kind::Double:
      return Value::real(-v.number);
    default:
      fault_(e.position, "- takes a number, not " + kindName_(v));
  }
}

Value Evaluator::binary_(const Expr& e) {
  // And and Or are handled before the common path, because the right operand must stay unevaluated
  // when the left one decides.
  if (e.op == Op::And || e.op == Op::Or) {
    Value a = value_(*e.args[0]);
    if (a.kind == Kind::Boolean) {
      // Booleans short-circuit, as in the host language.
      if (e.op == Op::And && !a.truth()) return Value::boolean(false);
      if (e.op == Op::Or && a.truth()) return Value::boolean(true);
      Value b = value_(*e.args[1]);
      if (b.kind != Kind::Boolean)
        fault_(e.position, std::string(opText_(e.op)) + " of a Boolean and " + kindName_(b));
      // The left operand did not decide, so the right one is the result for both operators.
      return Value::boolean(b.truth());
    }
    Value b = value_(*e.args[1]);
    if (isIntegral_(a) && isIntegral_(b)) {
      // A UInt32 on either side makes the result a UInt32; the bits are the same either way, only
      // their reading differs.
      Kind k = a.kind == Kind::UInt32 || b.kind == Kind::UInt32 ? Kind::UInt32 : Kind::Integer;
      return Value(k, e.op == Op::And ? a.word & b.word : a.word | b.word);
    }
    fault_(e.position, std::string(opText_(e.op)) + " takes Booleans or integers, not " +
                           kindName_(a) + " and " + kindName_(b));
  }
  Value a = value_(*e.args[0]);
  Value b = value_(*e.args[1]);
  switch (e.op) {
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::Greater:
    case Op::LessOrEqual:
    case Op::GreaterOrEqual:
    case Op::Is:
      return compare_(e.op, a, b, e.position);
    default:
      return arithmetic_(e.op, a, b, e.position);
  }
}

Value Evaluator::arithmetic_(Op op, const Value& a, const Value& b, Position at) {
  // & and + of two Strings join them. Other kinds are not turned into text: a number must go
  // through Str first.
  if (op == Op::Concatenate || (op == Op::Add && a.kind == Kind::String && b.kind == Kind::String)) {
    if (a.kind != Kind::String || b.kind != Kind::String)
      fault_(at, std::string(opText_(op)) + " joins Strings, not " + kindName_(a) + " and " +
                     kindName_(b));
    // Tested on the sizes, before the memory for the joined string is taken. A result of exactly
    // the limit is allowed.
    if (a.text.size() + b.text.size() > kMaxStringLength)
      fault_(at, "the string would be longer than " + std::to_string(kMaxStringLength) + " bytes");
    return Value::string(a.text + b.text);
  }
  if (!a.isNumber() || !b.isNumber())
    fault_(at, std::string(opText_(op)) + " takes numbers, not " + kindName_(a) + " and " +
                   kindName_(b));
  // / gives a Double for integers too: 7 / 2 is 3.5.
  if (op == Op::Divide) {
    if (b.asDouble() == 0) fault_(at, "division by zero");
    return Value::real(a.asDouble() / b.asDouble());
  }
  bool real = a.kind == Kind::Double || b.kind == Kind::Double;
  if (real && op != Op::IntegerDivide && op != Op::Modulo) {
    double x = a.asDouble(), y = b.asDouble();
    return Value::real(op == Op::Add ? x + y : op == Op::Subtract ? x - y : x * y);
  }
  // The integers are calculated in 64 bits and cut to 32 at the end; mixing the two kinds gives a
  // UInt32.
  Kind k = a.kind == Kind::UInt32 || b.kind == Kind::UInt32 ? Kind::UInt32 : Kind::Integer;
  int64_t x = wide_(a), y = wide_(b);
  int64_t r;
  switch (op) {
    case Op::Add:
      r = x + y;
      break;
    case Op::Subtract:
      r = x - y;
      break;
    case Op::Multiply:
      // Multiplied as unsigned because 4294967295 times itself does not fit a signed 64-bit
      // integer, whose overflow is undefined. The low 32 bits, which are kept, are the same.
      r = static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
      break;
    case Op::IntegerDivide:
    case Op::Modulo:
      if (y == 0) fault_(at, "division by zero");
      if (k == Kind::UInt32) {
        uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
        r = op == Op::IntegerDivide ? ux / uy : ux % uy;
      } else {
        r = op == Op::IntegerDivide ? x / y : x % y;
      }
      break;
    default:
      fault_(at, std::string("unexpected operator ") + opText_(op));
  }
  // Keeps the low 32 bits, so results wrap: 2147483647 + 1 is -2147483648 as an Integer, and 1 - 2
  // with a UInt32 is 4294967295.
  return Value(k, static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

// The operands are first reduced to `order`, negative, zero or positive; the operator then only
// reads its sign. `ordered` is false for kinds that can be equal or not but have no smaller and
// larger.
Value Evaluator::compare_(Op op, const Value& a, const Value& b, Position at) {
  int order = 0;
  bool ordered = true;
  if (op == Op::Is || a.kind == Kind::Object || b.kind == Kind::Object) {
    if (a.kind != Kind::Object || b.kind != Kind::Object)
      fault_(at, std::string(opText_(op)) + " compares objects, not " + kindName_(a) + " and " +
                     kindName_(b));
    // Objects are compared by identity, so = and Is mean the same here, and Nil equals Nil.
    order = a.object.get() == b.object.get() ? 0 : 1;
    ordered = false;
  } else if (a.isNumber() && b.isNumber()) {
    if (a.kind == Kind::Double || b.kind == Kind::Double) {
      double x = a.asDouble(), y = b.asDouble();
      order = x < y ? -1 : x > y ? 1 : 0;
    } else {
      // Compared by value across the two kinds: Integer -1 is less than UInt32 4294967295, though
      // their words are equal.
      int64_t x = wide_(a), y = wide_(b);
      order = x < y ? -1 : x > y ? 1 : 0;
    }
  } else if (a.kind == Kind::String && b.kind == Kind::String) {
    order = compareText_(a.text, b.text);
  } else if (a.kind == Kind::Boolean && b.kind == Kind::Boolean) {
    order = a.truth() == b.truth() ? 0 : 1;
    ordered = false;
  } else {
    fault_(at, std::string("cannot compare ") + kindName_(a) + " with " + kindName_(b));
  }
  switch (op) {
    case Op::Equal:
    case Op::Is:
      return Value::boolean(order == 0);
    case Op::NotEqual:
      return Value::boolean(order != 0);
    default:
      break;
  }
  // Reached only by the four ordering operators, since equality has returned above. Two objects or
  // two Booleans fault here.
  if (!ordered)
    fault_(at, std::string(opText_(op)) + " does not order " + kindName_(a) + " values");
  switch (op) {
    case Op::Less:
      return Value::boolean(order < 0);
    case Op::Greater:
      return Value::boolean(order > 0);
    case Op::LessOrEqual:
      return Value::boolean(order <= 0);
    default:
      return Value::boolean(order >= 0);
  }
}

// ---- the plugin's classes

const host::ClassInfo* Evaluator::classOf_(host::Obj o) const {
  return host_.findClass(host_.classOf(o));
}

// Returns the host's record, whose name has the registered spelling; callers use that in messages
// and types instead of what the program wrote.
const host::ClassInfo* Evaluator::classNamed_(const std::string& name) const {
  for (const host::ClassInfo& c : host_.classes())
    if (host::sameName(c.name, name)) return &c;
  return nullptr;
}

// Object gets an empty class name, which converted_() takes as any object; a class gets its
// registered name. Scalars are tried first, as in the declaration check.
Type Evaluator::resolveType_(const TypeName& t) const {
  static const std::pair<const char*, Kind> kScalars[] = {
      {"Integer", Kind::Integer}, {"UInt32", Kind::UInt32}, {"Boolean", Kind::Boolean},
      {"String", Kind::String},   {"Double", Kind::Double}, {"Object", Kind::Object},
  };
  for (const auto& [name, kind] : kScalars)
    if (host::sameName(t.name, name)) return {kind, ""};
  const host::ClassInfo* cls = classNamed_(t.name);
  if (cls == nullptr) fault_(t.position, "unknown class " + t.name);
  return {Kind::Object, cls->name};
}

// The value as the declared type takes it: the integers convert into each other (the
// 32-bit word kept), a Double into either (truncated), an integer into a Double; an
// object into Object, or into its own class.
Value Evaluator::converted_(Value v, const Type& to, Position at, const std::string& what) {
  // Does not return, since fault_() throws: the lines after a call to it rely on the kind being
  // right.
  auto mismatch = [&]() {
    fault_(at, "type mismatch: " + what + " is " + typeText(to) + ", not " + kindName_(v));
  };
  switch (to.kind) {
    case Kind::Integer:
    case Kind::UInt32:
      // Cut toward zero, then to 32 bits: -2.7 becomes -2 as an Integer and 4294967294 as a
      // UInt32.
      if (v.kind == Kind::Double) return Value(to.kind, static_cast<uint32_t>(wide_(v)));
      if (!isIntegral_(v)) mismatch();
      // The word is kept and only its reading changes: Integer -1 becomes UInt32 4294967295.
      return Value(to.kind, v.word);
    case Kind::Double:
      if (!v.isNumber()) mismatch();
      return Value::real(v.asDouble());
    case Kind::Boolean:
    case Kind::String:
      if (v.kind != to.kind) mismatch();
      return v;
    case Kind::Object:
      if (v.kind != Kind::Object) mismatch();
      // Nil fits every class. Otherwise the object's own class must be the declared one, so a
      // declared class name matches by name alone.
      if (!to.className.empty() && !v.object.isNil() &&
          !host::sameName(host_.classOf(v.object.get()), to.className))
        mismatch();
      return v;
  }
  return v;
}

// The host makes the choice, and a refusal is turned here into a message in the program's terms.
// The kinds alone decide, so the caller still has to check the classes of objects, as
// hostArguments_() does for the arguments.
const host::MethodInfo& Evaluator::choose_(const host::ClassInfo& cls, const std::string& name,
                                           const std::vector<Value>& args, host::CallForm form,
                                           const Value* assigned, Position at) {
  using Kind = host::ProgramError::Kind;
  std::vector<host::Type> kinds;
  for (const Value& v : args) kinds.push_back(hostKind_(v));
  host::Type assignedKind = assigned ? hostKind_(*assigned) : host::Type::Nothing;
  try {
    return host::chooseOverload(cls, name, kinds, form, assignedKind);
  } catch (const host::ProgramError& e) {
    std::string qualified = cls.name + "." + name;
    // Replaces the spelling used in the program by the declared one, when a method of that name
    // exists.
    for (const host::MethodInfo& m : cls.methods)
      if (host::sameName(m.name, name)) qualified = cls.name + "." + m.name;
    // Each case ends in fault_(), which throws, so none runs on into the next.
    switch (e.kind()) {
      case Kind::UnknownMethod:
        if (form == host::CallForm::Assignment)
          for (const host::PropertyInfo& p : cls.properties)
            if (host::sameName(p.name, name))
              fault_(at, cls.name + "." + p.name + " is read-only");
        fault_(at, cls.name + " has no method " + name);
      case Kind::NotAssignable:
        fault_(at, form == host::CallForm::Assignment ? qualified + " cannot be assigned to"
                                                      : qualified + " can only be assigned to");
      case Kind::WrongArgumentCount:
        fault_(at, qualified + " takes " + counts_(cls, name, form) + ", not " +
                       std::to_string(args.size()));
      case Kind::WrongArgumentType: {
        // The host's index of the argument that does not fit. An index past the arguments means
        // the assigned value, which has no place in `args`.
        size_t i = static_cast<size_t>(e.argument());
        // The one overload of that count: its declaration names what it takes.
        const host::MethodInfo* only = nullptr;
        for (const host::MethodInfo& m : cls.methods)
          if (host::sameName(m.name, name) && serves_(m, form) && takes_(m, form, args.size()))
            only = &m;
        std::string expected = "?";
        // Without a record of that count the expected type stays "?" and the message names the
        // method without its parameters.
        if (only != nullptr) {
          if (i < args.size())
            expected = declaredTypeText_(only->params[i].typeName, only->params[i].type);
          else if (host::assignsLast(*only))
            expected = declaredTypeText_(only->params.back().typeName, only->params.back().type);
          else
            expected = declaredTypeText_(only->resultTypeName, only->resultType);
        }
        std::string declaration = only ? cls.name + "." + only->declaration : qualified;
        if (i < args.size())
          fault_(at, "argument " + std::to_string(i + 1) + " of " + declaration + " must be " +
                         expected + ", not " + kindName_(args[i]));
        fault_(at, "the value assigned to " + declaration + " must be " + expected + ", not " +
                       kindName_(*assigned));
      }
      case Kind::NoMatchingOverload: {
        // Lists the kinds that were passed, for example "(Integer, Nil) = String".
        std::string text = "(";
        for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + kindName_(args[i]);
        text += ")";
        if (assigned) text += " = " + kindName_(*assigned);
        fault_(at, "no overload of " + qualified + " takes " + text);
      }
      default:
        fault_(at, e.what());
    }
  }
}

void Evaluator::checkClass_(const Value& v, const std::string& typeName, const std::string& what,
                            Position at) {
  // Needed because overload choice sees just "an object". Nil is accepted for every class.
  if (v.kind != Kind::Object || v.object.isNil()) return;
  const host::ClassInfo* declared = classNamed_(typeName);
  if (declared == nullptr) return;  // Object, or a class the host does not know: any object
  if (!host::sameName(host_.classOf(v.object.get()), declared->name))
    fault_(at, what + " must be " + declared->name + ", not " + kindName_(v));
}

// Borrows v's object: the word passed is lent for the call, as the host lends it.
host::Value Evaluator::hostValue_(const Value& v, host::Type type) {
  // The declared type, not the value's own kind, decides how the word is made, so `v` must have
  // been matched to the parameter first.
  switch (type) {
    case host::Type::Integer:
      return host::i32(v.asInteger());
    case host::Type::UInt32:
      return host::u32(v.word);
    case host::Type::Boolean:
      return host::boolean(v.truth());
    default:
      return host::obj(v.object.get());
  }
}

// Borrows the arguments' objects for the call.
std::vector<host::Value> Evaluator::hostArguments_(const host::ClassInfo& cls,
                                                   const host::MethodInfo& m,
                                                   const std::vector<Value>& args, Position at) {
  std::vector<host::Value> words;
  // The method must have been chosen for these same arguments, as params is indexed without a
  // test. Arguments left out are not filled in here; the host receives just those written.
  for (size_t i = 0; i < args.size(); ++i) {
    const host::Param& p = m.params[i];
    checkClass_(args[i], p.typeName,
                "argument " + std::to_string(i + 1) + " of " + cls.name + "." + m.declaration, at);
    words.push_back(hostValue_(args[i], p.type));
  }
  return words;
}

// For an object this is the class it has at run time, not the declared type of the variable
// holding it, so a mismatch message shows what was really passed.
std::string Evaluator::kindName_(const Value& v) const {
  if (v.kind != Kind::Object) return typeText({v.kind, ""});
  if (v.object.isNil()) return "Nil";
  return host_.classOf(v.object.get());
}

std::string Evaluator::printed_(const Value& v) {
  // Objects print as labels, not addresses, so the output does not depend on where they lie in
  // memory. Printing can be what gives an object its number.
  if (v.kind == Kind::Object && !v.object.isNil()) return label(v.object.get());
  return printedScalar(v);
}

}  // namespace interpreter
