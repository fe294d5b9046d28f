// See runtime.h.
#include "interpreter/runtime.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "interpreter/class_layout.h"
#include "interpreter/interfaces.h"
#include "interpreter/names.h"

namespace interpreter {
namespace {


// The runtime running a program: a class's hook stays with the Host, which may run
// several programs one after another (the tests do), so the hook finds the runtime here.
Runtime* current = nullptr;

}  // namespace

std::string RoutineDef::signature() const {
  std::string s = (owner ? owner->name + "." : std::string()) + name + "(";
  for (size_t i = 0; i < params.size(); ++i)
    s += (i ? ", " : "") + (params[i].paramArray ? "ParamArray " + params[i].type->element->name : params[i].type->name);
  s += ")";
  if (isFunction) s += " As " + result->name;
  return s;
}

bool ClassDef::hasConstructor() const {
  for (const ClassDef* c = this; c != nullptr; c = c->base)
    for (const RoutineDef* m : c->methods)
      if (sameName(m->name, "Constructor")) return true;
  return false;
}

Cell zeroOf(const DataType* type) {
  switch (type->base) {
    case Base::Double:
      return Cell::ofReal(0);
    case Base::String:
      return Cell::ofText("");
    case Base::Object:
    case Base::Nil:
      return Cell::ofObject(nullptr);
    case Base::Array: {
      List* l = new List;
      l->element = type->element;
      return Cell::ofList(l);
    }
    default:
      return Cell::ofWord(0);
  }
}

namespace {
int64_t wrapped_(int64_t n, Base to) {
  switch (to) {
    case Base::Integer:
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
    case Base::UInt32:
      return static_cast<uint32_t>(static_cast<uint64_t>(n));
    default:
      return n;
  }
}
// Toward zero, saturating outside Int64: 2^63 is the first Double past INT64_MAX, and
// -2^63 is INT64_MIN itself (the cast of anything outside is undefined).
int64_t truncated_(double d) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(d == d)) return 0;
  if (d >= kTwoTo63) return INT64_MAX;
  if (d < -kTwoTo63) return INT64_MIN;
  return static_cast<int64_t>(d);
}
}  // namespace

Cell converted(Cell v, const DataType* from, const DataType* to) {
  if (from == to) return v;
  if (isIntegral(to)) {
    if (from->base == Base::Double) return Cell::ofWord(wrapped_(truncated_(v.real), to->base));
    if (isIntegral(from)) return Cell::ofWord(wrapped_(v.word, to->base));
    return v;
  }
  if (to->base == Base::Double && isIntegral(from)) return Cell::ofReal(static_cast<double>(v.word));
  return v;
}

Runtime::Runtime(host::Host& host, std::ostream& out) : host_(host), out_(out) {
  setCellHost(&host);
  host_.setFailureHandler([this](const std::string& message) { faults_.push_back(message); });
  host_.setObjectNamer([this](host::Obj o) { return label(o); });
  exceptionsSeen_ = host_.raisedExceptions().size();
}

Runtime::~Runtime() {
  releaseAll();
  if (current == this) current = nullptr;
  host_.setObjectNamer(nullptr);
  host_.setFailureHandler([](const std::string& message) {
    std::fprintf(stderr, "substitute host: fault: %s\n", message.c_str());
  });
}

void Runtime::run(const CompiledProgram& program) {
  program_ = &program;
  globals.clear();
  globals.reserve(program.globals);
  for (size_t i = 0; i < program.globals; ++i) globals.push_back(zeroOf(program.globalTypes[i]));
  Frame f;
  f.locals = globals.data();
  f.globals = globals.data();
  f.runtime = this;
  for (const ActionPtr& a : program.body) {
    a->run(f);
    checkPending();
  }
}

std::vector<std::string> Runtime::releaseAll() {
  std::vector<std::string> lines;
  while (!globals.empty()) {
    Cell& v = globals.back();
    if (v.tag == Cell::Tag::Ref && v.object != nullptr && !host_.alive(v.object)) {
      std::string name = program_ && globals.size() <= program_->globalNames.size()
                             ? program_->globalNames[globals.size() - 1]
                             : "a variable";
      lines.push_back(label(v.object) + " was destroyed while " + name + " still held it");
      v.tag = Cell::Tag::Word;  // nothing left to release
      v.word = 0;
    }
    Cell gone(std::move(v));
    globals.pop_back();
  }
  for (const std::string& f : faults_) lines.push_back("fault in the plugin: " + f);
  faults_.clear();
  pending_ = false;
  pendingFault_.reset();
  pendingThrown_.reset();
  return lines;
}

// ---- objects

void Runtime::defineClasses(const CompiledProgram& program) {
  current = this;
  for (const auto& c : program.classes) {
    ClassDef& cls = *c;
    if (cls.destructor != nullptr) lendsVariables_ = false;
    try {
      cls.handle = host_.defineObjectClass(cls.name, [](host::Obj o) {
        if (current != nullptr) current->objectDestroyed(o);
      });
    } catch (const host::ProgramError&) {
      // one of the host's own classes (OutOfMemoryException): a hook on each object
      cls.handle = host_.objectClass(cls.name);
      cls.hookPerObject = true;
    }
  }
}

host::Obj Runtime::newInstance(const ClassDef* cls) {
  host::Obj o = host_.newObject(cls->handle);
  if (cls->hookPerObject) host_.onDestroy(o, [](host::Obj dying) {
    if (current != nullptr) current->objectDestroyed(dying);
  });
  auto* inst = new Instance;
  inst->cls = cls;
  fillDispatchTable(*cls);
  inst->fields.resize(fieldCount(*cls));
  for (const ClassDef* c = cls; c != nullptr; c = c->base)
    for (size_t i = 0; i < c->fields.size(); ++i) {
      const FieldDef& fd = c->fields[i];
      Cell& slot = inst->fields[c->firstField + i];
      slot = fd.hasInitial ? fd.initial : zeroOf(fd.type);
      if (fd.bound >= 0) slot.list->items.resize(static_cast<size_t>(fd.bound) + 1, zeroOf(fd.type->element));
    }
  inst->label = ++labelCounts_[cls->handle];
  host_.setClientData(o, inst);
  ++instances_;
  return o;
}

const ClassDef* Runtime::ownClassOf(host::Obj o) const {
  Instance* i = instanceOf(o);
  return i ? i->cls : nullptr;
}

bool Runtime::isA(host::Obj o, const DataType* type) const {
  switch (objectKind(type)) {
    case ObjectKind::Any:
      return true;
    case ObjectKind::Program: {
      const ClassDef* c = ownClassOf(o);
      return c != nullptr && inherits(c, type->own);
    }
    case ObjectKind::Plugin:
      return host_.classOfObject(o) == host_.objectClass(*type->plugin);
    case ObjectKind::Interface: {
      const host::ClassInfo* cls = host_.classInfo(host_.classOfObject(o));
      return cls != nullptr && implements(*cls, *type->interface);
    }
    case ObjectKind::None:
      break;
  }
  return false;
}

void Runtime::objectDestroyed(host::Obj o) {
  Instance* inst = instanceOf(o);
  if (inst == nullptr) return;
  if (inst->cls->destructor != nullptr) runDestructor_(o, inst);
  // The label stays readable (odd client data) while the object is in quarantine.
  host_.setClientData(o, packedLabel(inst->label));
  std::unique_ptr<Instance> gone(inst);
  --instances_;
  releasing_.push_back(std::move(gone->fields));
  if (draining_) return;
  draining_ = true;
  while (!releasing_.empty()) {
    std::vector<Cell> fields = std::move(releasing_.back());
    releasing_.pop_back();
    while (!fields.empty()) fields.pop_back();  // last declared, first released
  }
  draining_ = false;
}

// The destructor runs with Me a reference on the dying object (the host lets its count
// rise and fall again while the object is being destroyed). Nothing may unwind into the
// host, which may be inside a call of the plugin: a fault or an uncaught exception is
// kept and ends the program when the statement that released the object ends.
void Runtime::runDestructor_(host::Obj o, Instance* inst) {
  std::vector<Cell> locals;
  const RoutineDef& d = *inst->cls->destructor;
  for (size_t i = 0; i < d.frameSize; ++i) locals.emplace_back();
  host_.lock(o);
  Cell me = Cell::ofObject(o);
  try {
    invoke(d, locals, me, d.position);
  } catch (Thrown& t) {
    if (!pending_) pendingThrown_.emplace(std::move(t));
    pending_ = true;
  } catch (const ProgramFault& f) {
    if (!pending_) pendingFault_.emplace(f);
    pending_ = true;
  } catch (const std::exception& e) {
    if (!pending_) pendingFault_.emplace(d.position, e.what());
    pending_ = true;
  }
}

void Runtime::pendingTrouble_() {
  pending_ = false;
  if (pendingThrown_) {
    Thrown t = std::move(*pendingThrown_);
    pendingThrown_.reset();
    throw t;
  }
  if (pendingFault_) {
    ProgramFault f = *pendingFault_;
    pendingFault_.reset();
    throw f;
  }
}

// Numbers the object without building its label: most objects are never printed.
void Runtime::meet(host::Obj o) {
  if (o == nullptr || host_.clientData(o) != nullptr) return;
  uint32_t number = ++labelCounts_[host_.classOfObject(o)];
  host_.setClientData(o, packedLabel(number));
}

std::string Runtime::label(host::Obj o) {
  if (o == nullptr) return "Nil";
  void* data = host_.clientData(o);
  const host::ObjectClass* cls = host_.classOfObject(o);
  uint32_t number;
  if (data == nullptr) {
    number = ++labelCounts_[cls];
    if (host_.alive(o)) host_.setClientData(o, packedLabel(number));
  } else if (isPackedLabel(data)) {
    number = unpackedLabel(data);
  } else {
    number = static_cast<Instance*>(data)->label;
  }
  return host_.className(cls) + "#" + std::to_string(number);
}

std::string Runtime::kindName(const Cell& v, const DataType* type) {
  if (!isObject(type)) return type->name;
  if (v.isNil()) return "Nil";
  return host_.className(host_.classOfObject(v.object));
}

std::string Runtime::printed(const Cell& v, const DataType* type) {
  switch (type->base) {
    case Base::Integer:
    case Base::Int64:
      return std::to_string(v.word);
    case Base::UInt32:
      return std::to_string(static_cast<uint32_t>(v.word));
    case Base::Boolean:
      return v.word ? "True" : "False";
    case Base::String:
      return v.str();
    case Base::Double: {
      char text[40];
      double d = v.real;
      if (d != d) return "NaN";
      if (d == 1.0 / 0.0) return "INF";
      if (d == -1.0 / 0.0) return "-INF";
      std::snprintf(text, sizeof text, "%.7g", d);
      return text;
    }
    case Base::Object:
    case Base::Nil:
      return v.isNil() ? "Nil" : label(v.object);
    default:
      return "";
  }
}

// ---- exceptions and faults

void Runtime::raise(const ClassDef* cls, const std::string& text, Position at) {
  host::Obj o = newInstance(cls);
  Instance* inst = instanceOf(o);
  inst->fields[kMessageSlot] = Cell::ofText(text);
  throw Thrown{Cell::ofObject(o), at};
}

std::string Runtime::message(host::Obj exception) {
  Instance* inst = instanceOf(exception);
  if (inst == nullptr || inst->fields.size() <= kMessageSlot) return "";
  return inst->fields[kMessageSlot].str();
}

void Runtime::pluginTrouble_(Position at, const std::string& during) {
  std::vector<host::Obj> raised = host_.raisedExceptions();
  if (raised.size() > exceptionsSeen_) {
    host::Obj e = raised[exceptionsSeen_];
    exceptionsSeen_ = raised.size();
    faults_.clear();
    const host::ObjectClass* raisedClass = host_.classOfObject(e);
    const ClassDef* cls = exceptions.runtime;
    if (program_ != nullptr)
      for (const auto& c : program_->classes)
        if (c->handle == raisedClass && inherits(c.get(), exceptions.runtime)) cls = c.get();
    raise(cls, "raised by " + during, at);
  }
  if (!faults_.empty()) {
    std::string first = faults_.front();
    faults_.clear();
    throw ProgramFault(at, "fault in the plugin: " + first);
  }
}

// With a time bound the clock is read once per this many passes: rarely enough to cost
// nothing beside the passes, often enough to stop within milliseconds of the bound.
constexpr uint64_t kPassesBetweenClockReads = 1 << 14;

void Runtime::boundPasses(uint64_t maxPasses, double maxSeconds) {
  maxPasses_ = maxPasses;
  maxSeconds_ = maxSeconds;
  passesBeyond_ = maxPasses != 0 ? maxPasses : UINT64_MAX;
  if (maxSeconds > 0)
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(maxSeconds));
  // The first pass looks at the bounds and sets the count.
  if (maxPasses != 0 || maxSeconds > 0) passesLeft = 1;
}

void Runtime::outOfPasses(Position at) {
  if (maxSeconds_ > 0 && std::chrono::steady_clock::now() >= deadline_) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", maxSeconds_);
    throw ProgramFault(at, std::string("the program ran longer than ") + seconds +
                               (maxSeconds_ == 1 ? " second" : " seconds"));
  }
  if (passesBeyond_ == 0)
    throw ProgramFault(at, "the program made more than " + std::to_string(maxPasses_) +
                               (maxPasses_ == 1 ? " loop pass" : " loop passes"));
  // This pass is the first of the new count.
  uint64_t count =
      maxSeconds_ > 0 ? std::min(passesBeyond_, kPassesBetweenClockReads) : passesBeyond_;
  passesBeyond_ -= count;
  passesLeft = count;
}

// ---- calls

Cell Runtime::invoke(const RoutineDef& r, std::vector<Cell>& locals, const Cell& self, Position at) {
  if (depth_ >= maxDepth)
    raise(exceptions.stackOverflow, "calls nested deeper than " + std::to_string(maxDepth), at);
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } depth(depth_);
  Frame f;
  f.locals = locals.data();
  f.globals = globals.data();
  f.me = self;
  f.self = self.isNil() ? nullptr : instanceOf(self.object);
  f.runtime = this;
  try {
    runBlock(r.body, f);
  } catch (Thrown& t) {
    t.leaving(r, at);
    throw;
  }
  if (r.isFunction) return std::move(locals[r.params.size()]);
  return Cell();
}

}  // namespace interpreter
