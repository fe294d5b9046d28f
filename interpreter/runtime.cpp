// See runtime.h.
#include "interpreter/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Walks from the class up through its bases, so an inherited constructor counts as one.
bool ClassDef::hasConstructor() const {
  for (const ClassDef* c = this; c != nullptr; c = c->base)
    for (const RoutineDef* m : c->methods)
      if (sameName(m->name, "Constructor")) return true;
  return false;
}

// The value a variable, field or element of this type starts with. An array starts as a new empty
// List, not as null, because Resize and For Each go straight through the cell's list; its element
// type is set here since Resize fills new places from it.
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
  takeReserve_();
  setCellHost(&host);
  // The host's fault about an object a destructor kept (it gained references while it was
  // destroyed) is the program's, already reported as such at the statement that kept it.
  host_.setFaultHandler([this](const host::Fault& fault) {
    if (fault.kind == host::FaultKind::GainedReference && !fault.objects.empty() &&
        std::find(kept_.begin(), kept_.end(), fault.objects.front()) != kept_.end())
      return;
    faults_.push_back(fault.message);
  });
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
  freeReserve_();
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
    runStatement(*a, f);
    if (statementWatch) afterStatement(f, *a);
  }
}

void afterStatement(Frame& f, const Action& a) { f.runtime->endOfStatement(f, a.position); }

// The reserve is given back for the exception to be made and its handler to run; the end
// of each statement takes it again (endOfStatement) once there is room, for the next time.
void outOfMemory(Frame& f, const Action& a, const std::bad_alloc& e) {
  Runtime& rt = *f.runtime;
  const auto* large = dynamic_cast<const TooLarge*>(&e);
  rt.freeReserve_();
  std::string text;
  try {
    text = large != nullptr ? large->what() : "out of memory";
  } catch (const std::bad_alloc&) {
  }
  rt.raiseOutOfMemory_(text, a.position);
}

// After the first time memory ran out, the next exception is made ahead, while there is
// memory again (takeReserve_): raising it asks the host for nothing (its tables may need
// more than the reserve to grow). Numbered when it is raised, so that the program's labels
// are as if it had been made then.
void Runtime::raiseOutOfMemory_(const std::string& text, Position at) {
  if (spareOutOfMemory_.isNil()) raise(exceptions.outOfMemory, text, at);
  Cell e = std::move(spareOutOfMemory_);
  spareOutOfMemory_ = Cell();
  Instance* inst = instanceOf(e.object);
  inst->label = ++labelCounts_[inst->cls->handle];
  inst->fields[kMessageSlot] = Cell::ofText(text);
  throw Thrown{std::move(e), at};
}

void Runtime::makeSpare_() {
  if (!spareOutOfMemory_.isNil() || exceptions.outOfMemory == nullptr || exceptions.outOfMemory->handle == nullptr)
    return;
  try {
    spareOutOfMemory_ = Cell::ofObject(newInstance(exceptions.outOfMemory));
    --labelCounts_[exceptions.outOfMemory->handle];
  } catch (const std::bad_alloc&) {
  }
}

void Runtime::freeReserve_() {
  std::free(reserve_);
  reserve_ = nullptr;
  watch_();
}

void Runtime::takeReserve_() {
  if (reserve_ == nullptr) reserve_ = std::malloc(kReserve);
  if (reserve_ != nullptr) makeSpare_();
  watch_();
}

void Runtime::setStack(const char* lowest, size_t size) {
  size_t reserve = std::min(size / 4, size_t{16} << 20);
  stackLimit_ = lowest + reserve;
  destructorStackLimit_ = lowest + reserve / 2;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer cannot unwind an exception thrown more than 64 MB below the top of
  // the stack (it reports false errors then): frames stay within 56 MB of where the
  // program starts.
  const char* deepest = here_() - (size_t{56} << 20);
  if (deepest > stackLimit_) {
    stackLimit_ = deepest;
    destructorStackLimit_ = deepest - (size_t{4} << 20);
  }
#endif
}

void Runtime::overflow_(Position at) {
  if (depth_ >= maxDepth || generation_ >= maxDepth)
    raise(exceptions.stackOverflow, "calls nested deeper than " + std::to_string(maxDepth), at);
  raise(exceptions.stackOverflow, "calls nested deeper than the stack holds", at);
}

// The structure changes first, the release comes last: each global holding an object or a
// filled array takes its type's zero (Nil, an empty array) before its old value is released,
// so that a destructor running meanwhile reads every global as a valid value. A destructor
// may fill a global again; the passes go on while one does (a bounded number of times).
std::vector<std::string> Runtime::releaseAll() {
  std::vector<std::string> lines;
  spareOutOfMemory_ = Cell();
  for (int pass = 0; pass < 16; ++pass) {
    bool released = false;
    for (size_t i = globals.size(); i-- > 0;) {
      Cell& v = globals[i];
      bool holds = (v.tag == Cell::Tag::Ref && v.object != nullptr) ||
                   (v.tag == Cell::Tag::List && !v.list->items.empty());
      if (!holds) continue;
      if (v.tag == Cell::Tag::Ref && !host_.alive(v.object)) {
        std::string name = program_ && i < program_->globalNames.size() ? program_->globalNames[i] : "a variable";
        lines.push_back(label(v.object) + " was destroyed while " + name + " still held it");
        v.tag = Cell::Tag::Word;  // nothing left to release
        v.word = 0;
        continue;
      }
      Cell gone(std::move(v));
      v = program_ && i < program_->globalTypes.size() ? zeroOf(program_->globalTypes[i]) : Cell();
      released = true;
    }
    if (!released) break;
  }
  globals.clear();
  for (const std::string& f : faults_) lines.push_back("fault in the plugin: " + f);
  faults_.clear();
  return lines;
}

std::optional<ProgramFault> Runtime::takePending() {
  if (!pending_) return std::nullopt;
  try {
    pendingTrouble_();
  } catch (const ProgramFault& f) {
    return f;
  }
}

// ---- objects

void Runtime::defineClasses(const CompiledProgram& program) {
  // The hook given to the host captures nothing and looks the runtime up through `current`, so
  // this must be set before an object of these classes can die.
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
  inst->generation = generation_;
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

// Runs the destructor (once), then releases the destructor's variables and the
// properties. Nothing of the object is freed while it can still be reached: a destructor
// that kept Me leaves it whole, alive, and the program at fault. What the destructor's
// frame and the properties held is released after the destructor returned, one after
// another by the outermost release (draining_), not by recursion as deep as a chain of
// objects whose destructors each release the next.
void Runtime::objectDestroyed(host::Obj o) {
  Instance* inst = instanceOf(o);
  if (inst == nullptr) return;
  std::vector<Cell> locals;
  bool kept = false;
  if (inst->cls->destructor != nullptr && !inst->destructed) {
    inst->destructed = true;
    kept = runDestructor_(o, inst, locals);
  }
  std::vector<Cell> fields;
  if (!kept) {
    // The label stays readable (odd client data) while the object is in quarantine.
    host_.setClientData(o, packedLabel(inst->label));
    fields = std::move(inst->fields);
    delete inst;
    --instances_;
  }
  if (draining_) {
    if (!fields.empty()) queueRelease_(std::move(fields));
    if (!locals.empty()) queueRelease_(std::move(locals));  // before the properties
    return;
  }
  draining_ = true;
  while (!locals.empty()) locals.pop_back();  // last declared, first released
  while (!fields.empty()) fields.pop_back();
  while (!releasing_.empty()) {
    std::vector<Cell> cells = std::move(releasing_.back());
    releasing_.pop_back();
    while (!cells.empty()) cells.pop_back();
  }
  draining_ = false;
}

// Without room in the queue the cells are released at once, nested.
void Runtime::queueRelease_(std::vector<Cell> cells) {
  try {
    releasing_.push_back(std::move(cells));
  } catch (const std::bad_alloc&) {
    while (!cells.empty()) cells.pop_back();
  }
}

namespace {
// The count of a live or dying object, read where every host object carries it (host.h:
// byte 12), as the plugin reads it: a load, where Host::refs() would look the object up.
int32_t countOf_(host::Obj o) {
  int32_t count;
  std::memcpy(&count, static_cast<const unsigned char*>(o) + 12, sizeof count);
  return count;
}

// How many references on o the cells hold, directly or as elements of an array.
int32_t heldIn_(host::Obj o, const Cell* cells, size_t n) {
  int32_t held = 0;
  for (size_t i = 0; i < n; ++i) {
    const Cell& c = cells[i];
    if (c.tag == Cell::Tag::Ref) {
      held += c.object == o;
    } else if (c.tag == Cell::Tag::List) {
      for (const Cell& x : c.list->items) held += x.tag == Cell::Tag::Ref && x.object == o;
    }
  }
  return held;
}
// Drops the cells' references on o, the dying object: none destroys anything.
void dropIn_(host::Obj o, Cell* cells, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Cell& c = cells[i];
    if (c.tag == Cell::Tag::Ref && c.object == o) {
      c = Cell::ofObject(nullptr);
    } else if (c.tag == Cell::Tag::List) {
      for (Cell& x : c.list->items)
        if (x.tag == Cell::Tag::Ref && x.object == o) x = Cell::ofObject(nullptr);
    }
  }
}
}  // namespace

// The destructor runs with Me a reference on the dying object (the host lets its count
// rise and fall again while the object is being destroyed), and may lend Me to any call.
// After each of its statements the count says whether something else now holds Me: a
// global, another object's property, an array or a container outliving the destructor.
// That is the program's fault, raised at that statement. Nothing may unwind into the host,
// which may be inside a call of the plugin: a fault or an uncaught exception is kept and
// ends the program when the statement that released the object ends. Returns whether Me
// is still held once the destructor's own references on it are gone.
bool Runtime::runDestructor_(host::Obj o, Instance* inst, std::vector<Cell>& locals) {
  const RoutineDef& d = *inst->cls->destructor;
  locals.resize(d.frameSize);
  DestructorRun run;
  run.object = o;
  run.instance = inst;
  run.locals = locals.data();
  run.size = locals.size();
  host_.lock(o);
  Cell me = Cell::ofObject(o);
  ++destructorsRunning_;
  watch_();
  int outerGeneration = generation_;
  generation_ = inst->generation + 1;
  try {
    invokeDestructor_(d, locals.data(), o, inst, &run);
  } catch (Thrown& t) {
    keepTrouble_(ProgramFault(t.position, uncaughtText(t)));
  } catch (const ProgramFault& f) {
    keepTrouble_(f);
  } catch (const std::exception& e) {
    keepTrouble_(ProgramFault(d.position, e.what()));
  }
  --destructorsRunning_;
  watch_();
  generation_ = outerGeneration;
  me = Cell();
  if (countOf_(o) <= 0) return false;  // the common case: nothing holds Me any more
  dropIn_(o, locals.data(), locals.size());
  dropIn_(o, inst->fields.data(), inst->fields.size());
  if (countOf_(o) <= 0) return false;
  kept_.push_back(o);
  if (!run.reported) keepTrouble_(ProgramFault(d.position, keptMessage_(run)));
  return true;
}

// What an exception nobody caught says: its class and message ("MyErr" alone when the
// message is empty), then the calls it left, innermost first, one line each.
std::string Runtime::uncaughtText(const Thrown& t) {
  host::Obj e = t.exception.object;
  std::string text = host_.className(host_.classOfObject(e));
  std::string said = message(e);
  if (!said.empty()) text += ": " + said;
  for (const Thrown::Call& call : t.calls) {
    const RoutineDef& r = *call.routine;
    text += std::string("\n  in ") + (r.isFunction ? "Function " : "Sub ") + (r.owner ? r.owner->name + "." : "") +
            r.name + " at " + fileName + ":" + std::to_string(call.line);
  }
  if (t.moreCalls > 0)
    text += "\n  and " + std::to_string(t.moreCalls) + " more call" + (t.moreCalls == 1 ? "" : "s");
  return text;
}

void Runtime::keepTrouble_(ProgramFault f) {
  if (!pending_) pendingFault_.emplace(std::move(f));
  pending_ = true;
  watch_();
}

std::string Runtime::keptMessage_(const DestructorRun& run) {
  const RoutineDef& d = *run.instance->cls->destructor;
  return label(run.object) + " is kept past " + (d.owner ? d.owner->name + "." : std::string()) +
         "Destructor: a destructor may pass Me to a call, not store it where it outlives the destructor";
}

void Runtime::checkKept_(DestructorRun& run, Position at) {
  int32_t count = countOf_(run.object);
  if (run.reported) return;
  int32_t held = heldIn_(run.object, run.locals, run.size) +
                 heldIn_(run.object, run.instance->fields.data(), run.instance->fields.size());
  if (count <= run.baseline + held) return;
  run.reported = true;
  throw ProgramFault(at, keptMessage_(run));
}

void Runtime::pendingTrouble_() {
  pending_ = false;
  watch_();
  ProgramFault f = std::move(*pendingFault_);
  pendingFault_.reset();
  throw f;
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
    // NaN and the infinities are spelled here because printf's spelling is different. Other values
    // keep seven significant digits: 1234567.89 prints as 1234568.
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
  uint64_t count = std::min(passesBeyond_, maxSeconds_ > 0 ? kPassesBetweenClockReads : uint64_t{UINT32_MAX});
  passesBeyond_ -= count;
  passesLeft = static_cast<uint32_t>(count);
}

// ---- calls

void Runtime::leaving_(Thrown& t, const RoutineDef& r, Position at) { t.leaving(r, at); }

// A destructor's frame, which may begin in the destructors' reserve of the stack (see
// setStack); otherwise as invoke().
void Runtime::invokeDestructor_(const RoutineDef& r, Cell* locals, host::Obj me, Instance* self,
                                DestructorRun* dying) {
  Position at = r.position;
  if (depth_ >= maxDepth + kDestructorFrames || here_() < destructorStackLimit_) overflow_(at);
  ++depth_;
  struct Leave {
    Runtime& rt;
    ~Leave() { rt.leaveFrame(); }
  } leave{*this};
  Frame f{locals, globals.data(), me, self, this, dying};
  dying->baseline = countOf_(dying->object);
  try {
    runBlock(r.body, f);
  } catch (Thrown& t) {
    t.leaving(r, at);
    throw;
  }
}

// The chunk after the one in use, made (or made larger) when it cannot hold n slots, for a
// frame of n slots to begin at its start (returned). The chunks after the one in use hold
// no frame, so one too small is replaced. Allocates before it changes anything: memory
// running out leaves the slots as they were.
Cell* Runtime::nextSlotChunk_(size_t n) {
  size_t next = slotStart_ == nullptr ? 0 : slotChunk_ + 1;
  if (next == slotChunks_.size() || slotChunkSizes_[next] < n) {
    size_t size = std::max(n, kSlotChunk);
    std::unique_ptr<Cell[]> chunk(new Cell[size]);
    if (next == slotChunks_.size()) {
      slotChunks_.reserve(next + 1);
      slotChunkSizes_.reserve(next + 1);
      slotBelow_.reserve(next + 1);
      slotChunks_.push_back(std::move(chunk));
      slotChunkSizes_.push_back(size);
      slotBelow_.push_back(nullptr);
    } else {
      slotChunks_[next] = std::move(chunk);
      slotChunkSizes_[next] = size;
    }
  }
  slotBelow_[next] = slotTop_;
  slotChunk_ = next;
  slotStart_ = slotChunks_[next].get();
  slotEnd_ = slotStart_ + slotChunkSizes_[next];
  return slotStart_;
}

// The frame that began the chunk in use has ended: the chunk below is in use again, at
// the top it had. Chunk 0 stays, empty.
void Runtime::lastSlotChunk_() {
  if (slotChunk_ == 0) {
    slotTop_ = slotStart_;
    return;
  }
  slotTop_ = slotBelow_[slotChunk_];
  --slotChunk_;
  slotStart_ = slotChunks_[slotChunk_].get();
  slotEnd_ = slotStart_ + slotChunkSizes_[slotChunk_];
}

}  // namespace interpreter
