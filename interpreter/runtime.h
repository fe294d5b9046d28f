// What a running program needs besides its compiled tree: the host and its faults, the
// globals, the objects of the program's own classes (each a host object whose
// properties are an Instance), exceptions in flight, the labels Print shows for objects,
// and the bound on the depth of calls. One Runtime runs one program.
//
// The host reports the plugin's faults through its failure handler, which the runtime
// installs; they end the program with a ProgramFault at the call in which they happened.
// An exception the plugin raises through the host becomes the program's exception of
// that class, catchable by Try like one the program raised.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "interpreter/compiled.h"

namespace interpreter {

// An exception of the program in flight: the exception object (a reference on it), where
// it was raised, and the calls it has left so far, innermost first: each routine with the
// line it was at (the Raise, then each call site), the first kMaxCallsListed of them and
// the count of the rest, for the message of an exception nobody catches.
struct Thrown {
  static constexpr size_t kMaxCallsListed = 20;
  struct Call {
    const RoutineDef* routine;
    int line;
  };
  Cell exception;
  Position position;
  std::vector<Call> calls = {};
  size_t moreCalls = 0;
  int line = position.line;  // where the exception is in the routine it is leaving

  // The exception leaves routine r, which was called at `calledAt`: notes where it was in
  // r, and goes on at the call.
  void leaving(const RoutineDef& r, Position calledAt) {
    if (calls.size() < kMaxCallsListed) calls.push_back({&r, line});
    else ++moreCalls;
    line = calledAt.line;
  }
};

// A destructor running: the dying object (Me), its frame, and the references on Me the
// destructor started with. A reference more, not held by the frame or by Me's own
// properties, keeps Me past its destructor: the program's fault.
struct DestructorRun {
  host::Obj object = nullptr;
  Instance* instance = nullptr;
  Cell* locals = nullptr;
  size_t size = 0;
  int32_t baseline = 0;
  bool reported = false;  // the fault of keeping Me was raised already
};

// An object's client data (host::Host::setClientData) says what the runtime knows of it:
// an instance of a program class has its Instance there (a pointer, even); any other
// object its label number n as the odd word (n << 1) | 1, once the program has met it;
// nil before. These three are the one place that packs and reads the word.
inline void* packedLabel(uint32_t number) {
  return reinterpret_cast<void*>((static_cast<uintptr_t>(number) << 1) | 1);
}
inline bool isPackedLabel(const void* data) { return (reinterpret_cast<uintptr_t>(data) & 1) != 0; }
inline uint32_t unpackedLabel(const void* data) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) >> 1);
}

// The properties every exception has, RuntimeException's own, in the order of their
// slots in an instance: the checker declares them from this table (declarations.cpp) and
// the runtime reaches Message by its slot (Runtime::raise, Runtime::message), so the two
// read the same layout. A new property goes at the end.
struct ExceptionProperty {
  const char* name;
  const char* typeName;
};
inline constexpr ExceptionProperty kExceptionProperties[] = {
    {"Message", "String"},
    {"ErrorNumber", "Integer"},
};
inline constexpr size_t kMessageSlot = 0;
static_assert(std::string_view(kExceptionProperties[kMessageSlot].name) == "Message");

// The host's exception classes, as the checker declared them.
struct ExceptionClasses {
  const ClassDef* runtime = nullptr;
  const ClassDef* nilObject = nullptr;
  const ClassDef* outOfBounds = nullptr;
  const ClassDef* outOfMemory = nullptr;
  const ClassDef* illegalCast = nullptr;
  const ClassDef* typeMismatch = nullptr;
  const ClassDef* stackOverflow = nullptr;
};

class Runtime {
 public:
  // The host must be started. Installs the failure handler on it; the destructor leaves
  // one behind that prints a fault to standard error and returns.
  Runtime(host::Host& host, std::ostream& out);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  host::Host& host() { return host_; }
  std::ostream& out() { return out_; }
  // The program's file, as messages name it.
  std::string fileName;
  // What an exception nobody caught says: its class and message, and the calls it left.
  std::string uncaughtText(const Thrown& t);
  ExceptionClasses exceptions;
  // Frames nested deeper than this are a StackOverflowException (run_program.cpp chooses
  // it), and so is a frame that would begin below the stack limit.
  int maxDepth = 1000;
  // Destructors may begin this many frames past maxDepth (see setStack).
  static constexpr int kDestructorFrames = 100;
  // The native stack the program runs on, from its lowest address, and how much of it the
  // frames leave free: for the deepest expression of a frame, the plugin's and the host's
  // calls and, below the part calls may use, the destructors' reserve (a destructor that
  // begins there still runs, so that its own New or call raises StackOverflowException
  // where its Try can catch it). Without it only the count bounds the depth.
  void setStack(const char* lowest, size_t size);

  // Frame entry: a StackOverflowException at `at` when one more frame does not fit. A
  // stack of frames drawn from an arena (locals in slots, no vector per call) takes its
  // slots here too, its end one more limit of the same compare, and gives them back in
  // leaveFrame(); this is the one place a frame is counted.
  void enterFrame(Position at) {
    if (depth_ >= maxDepth || here_() < stackLimit_) [[unlikely]]
      overflow_(at);
    ++depth_;
  }
  void leaveFrame() { --depth_; }
  // Whether one more frame fits, as enterFrame() decides, without entering it: New of a
  // class of the program, whose destruction will need a frame; also bounds the generations
  // of objects made by destructors (generation_).
  void room(Position at) {
    if (depth_ >= maxDepth || generation_ >= maxDepth || here_() < stackLimit_) [[unlikely]]
      overflow_(at);
  }
  // Loop passes before outOfPasses() looks at the bounds of the run (unbounded by default).
  // A pass that takes it to 0 calls outOfPasses() before it runs; that either ends the
  // program with a fault at `at` or sets a new count. 32 bits, which a loop pass counts
  // down in one instruction; a longer bound is counted out in several counts.
  uint32_t passesLeft = UINT32_MAX;
  // The state of the generator Rnd draws from: the same seed for every program, so that a
  // run prints the same as the last (builtins.cpp).
  uint64_t randomState = 0x2545F4914F6CDD1DULL;
  void outOfPasses(Position at);
  // The run's bounds (RunOptions): at most maxPasses loop passes (0: no bound), and none
  // begun after maxSeconds (0: no bound) from now.
  void boundPasses(uint64_t maxPasses, double maxSeconds);

  // Runs the top-level statements. Throws ProgramFault at a fault, Thrown for an
  // exception nobody caught.
  void run(const CompiledProgram& program);

  // Releases every global, last declared first, as the end of the program does. Returns
  // a line for each variable whose object the plugin destroyed while the program still
  // held it, and for each fault the host reported while releasing.
  std::vector<std::string> releaseAll();

  // ---- objects
  // Gives each program class its class in the host, with the hook that runs its
  // destructor; before the program runs.
  void defineClasses(const CompiledProgram& program);
  // Whether a crossing may borrow a variable's object rather than take a reference of its
  // own for the call: when no class of the program has a destructor, no program code runs
  // while the plugin runs (a release inside the call only drops objects and fields), so
  // nothing can assign the variable, and its reference keeps the object alive throughout.
  bool lendsVariables() const { return lendsVariables_; }
  // A new instance of a program class, its fields at their zeros; returns a new reference.
  host::Obj newInstance(const ClassDef* cls);
  // Null for other objects (their client data is a packed label, or nil: packedLabel).
  Instance* instanceOf(host::Obj o) const { return instanceIn(host_.clientData(o)); }
  static Instance* instanceIn(void* data) { return isPackedLabel(data) ? nullptr : static_cast<Instance*>(data); }
  // The class an object is, for IsA and casts: a program class, or null.
  const ClassDef* ownClassOf(host::Obj o) const;
  // Whether object o (not Nil) is of the class type `type`, for IsA and casts: every object
  // is an Object, an instance of a program class is of its class and its bases, a plugin's
  // object of its class.
  bool isA(host::Obj o, const DataType* type) const;
  // ObjectMap#3, Job#1: the class and the number among the objects of that class in the
  // order the program met them.
  std::string label(host::Obj o);
  // Notes an object the program meets (made, or handed back by the plugin).
  void meet(host::Obj o);
  // The same for an object just made, of a class the caller knows.
  void meetNew(host::Obj o, const host::ObjectClass* cls) { meetNew(o, labelCounter(cls)); }
  // The count of labels given to a class's objects, to number them: a stable reference.
  uint32_t& labelCounter(const host::ObjectClass* cls) { return labelCounts_[cls]; }
  void meetNew(host::Obj o, uint32_t& counter) { host_.setClientData(o, nextLabel(counter)); }
  // The client data of the next object counted by counter, for a host call that makes the
  // object with it.
  static void* nextLabel(uint32_t& counter) {
    return packedLabel(++counter);
  }
  std::string kindName(const Cell& v, const DataType* type);
  std::string printed(const Cell& v, const DataType* type);

  // Sets the host's birth mark (host::Host::setBirthMark) to the line of the statement that
  // runs: objects made from now on carry it, for the leak report of --check. Every mark the
  // run sets goes through here, so the host is asked only when the mark changes; a loop
  // whose body makes objects on one line sets it once.
  void setBirthMark(uint32_t mark) {
    if (mark != birthMark_) {
      host_.setBirthMark(mark);
      birthMark_ = mark;
    }
  }

  // ---- exceptions and faults
  // Raises an exception of one of the host's classes with this message.
  [[noreturn]] void raise(const ClassDef* cls, const std::string& message, Position at);
  // After a call into the plugin: raises what the plugin raised, or ends the program at
  // the fault the host reported. `during` names the call ("ObjectMap.Value").
  void afterPluginCall(Position at, const std::string& during) {
    if (!faults_.empty() || host_.raisedExceptionCount() != exceptionsSeen_)
      pluginTrouble_(at, during);
  }
  // A destructor's fault or uncaught exception, kept until the statement it ran in ends,
  // outside every destructor: ends the program (ProgramFault) then.
  void checkPending() {
    if (pending_ && destructorsRunning_ == 0) pendingTrouble_();
  }
  // Where the end of a statement needs attention (compiled.h): a destructor running, a
  // destructor's trouble waiting, the reserve of memory to take again.
  // The count on Me is read where every host object carries it (host.h: byte 12), as the
  // plugin reads it; only a count above the destructor's own references is looked into.
  void endOfStatement(Frame& f, Position at) {
    if (reserve_ == nullptr) takeReserve_();
    if (DestructorRun* run = f.dying; run != nullptr) {
      int32_t count;
      std::memcpy(&count, static_cast<const unsigned char*>(run->object) + 12, sizeof count);
      if (count > run->baseline) checkKept_(*run, at);
    }
    checkPending();
  }
  // The trouble a destructor left when nothing could act on it any more (the program's
  // end releasing its globals); taken once.
  std::optional<ProgramFault> takePending();
  std::string message(host::Obj exception);

  // ---- calls
  // Runs a routine with its arguments in place in `locals` (its frame), on `me` (borrows:
  // the caller holds it for the call), whose instance is `self`, for a method. A
  // Function's result stays in its slot, locals[r.params.size()], for the caller to take
  // before it gives the slots back. Inline, so that a call's own work is all in the node
  // that calls (calls.cpp): the frame's entry and its depth, the body, the exception
  // leaving.
  [[gnu::always_inline]] void invoke(const RoutineDef& r, Cell* locals, host::Obj me, Instance* self, Position at) {
    enterFrame(at);
    struct Leave {
      Runtime& rt;
      ~Leave() { rt.leaveFrame(); }
    } leave{*this};
    // Every member given at once: no zeroing first.
    Frame f{locals, globals.data(), me, self, this, nullptr};
    try {
      runBlock(r.body, f);
    } catch (Thrown& t) {
      leaving_(t, r, at);
      throw;
    }
  }

  // The locals of the running calls: slots taken in stack order from chunks that never
  // move (a frame's address stays valid while it runs), so a call allocates nothing. Free
  // slots are empty cells (a Word of 0, every local's first value and an integer result's
  // zero); a frame's slots are released first to last, as the vector of
  // a frame was, before they are given back, so a destructor run meanwhile takes slots
  // above them.
  class Slots {
   public:
    // Inline in every call: its own work is a few instructions.
    [[gnu::always_inline]] Slots(Runtime& rt, size_t n) : rt_(rt), n_(n) {
      cells = rt.slotTop_;
      // In bytes: no division by a Cell's size.
      if (static_cast<size_t>(reinterpret_cast<char*>(rt.slotEnd_) - reinterpret_cast<char*>(cells)) < n * sizeof(Cell))
          [[unlikely]]
        cells = rt.nextSlotChunk_(n);
      rt.slotTop_ = cells + n;
    }
    [[gnu::always_inline]] ~Slots() {
      for (Cell *c = cells, *end = cells + n_; c != end; ++c) {
        if (c->tag != Cell::Tag::Word) [[unlikely]]
          release(*c);
        else c->word = 0;
      }
      // Only the frame that began a chunk begins at its start (chunk 0 aside): that one
      // goes back to the chunk below.
      if (cells == rt_.slotStart_) [[unlikely]]
        rt_.lastSlotChunk_();
      else rt_.slotTop_ = cells;
    }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    Cell* cells = nullptr;
    // Empties a slot that holds a value, off the path of the slots of words.
    [[gnu::noinline]] static void release(Cell& c) { Cell gone(std::move(c)); }

   private:
    Runtime& rt_;
    size_t n_;
  };

  std::vector<Cell> globals;

  // The hook of the program's classes: runs the destructor, then releases the fields.
  void objectDestroyed(host::Obj o);

  // Memory held back for raising OutOfMemoryException when memory runs out, and the
  // exception itself, made ahead.
  void freeReserve_();
  void takeReserve_();
  [[noreturn]] void raiseOutOfMemory_(const std::string& text, Position at);
  void makeSpare_();

 private:
  void pluginTrouble_(Position at, const std::string& during);
  [[noreturn]] void pendingTrouble_();
  void keepTrouble_(ProgramFault f);
  void queueRelease_(std::vector<Cell> cells);
  bool runDestructor_(host::Obj o, Instance* inst, std::vector<Cell>& locals);
  // The exception t leaves routine r, called at `at`: out of line, off the calls' path.
  [[gnu::noinline]] static void leaving_(Thrown& t, const RoutineDef& r, Position at);
  void invokeDestructor_(const RoutineDef& r, Cell* locals, host::Obj me, Instance* self, DestructorRun* dying);
  Cell* nextSlotChunk_(size_t n);
  void lastSlotChunk_();
  void checkKept_(DestructorRun& run, Position at);
  std::string keptMessage_(const DestructorRun& run);
  void watch_() { statementWatch = pending_ || destructorsRunning_ > 0 || reserve_ == nullptr; }
  // The stack pointer: one register read, no call.
  static const char* here_() {
    const char* sp;
#if defined(__i386__)
    asm volatile("mov %%esp, %0" : "=r"(sp));
#elif defined(__x86_64__)
    asm volatile("mov %%rsp, %0" : "=r"(sp));
#else
    sp = static_cast<const char*>(__builtin_frame_address(0));
#endif
    return sp;
  }
  [[noreturn]] void overflow_(Position at);

  host::Host& host_;
  std::ostream& out_;
  std::vector<std::string> faults_;  // reported by the host, not yet turned into a fault
  // The bounds of boundPasses(): passes allowed beyond the current count, the limits as
  // given (for the messages), and the time by which the program must end.
  uint64_t passesBeyond_ = UINT64_MAX;
  uint64_t maxPasses_ = 0;
  double maxSeconds_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  size_t exceptionsSeen_ = 0;
  // The mark last set on the host; none at first, so that the first is set whatever the
  // host held.
  uint32_t birthMark_ = UINT32_MAX;
  int depth_ = 0;
  const char* stackLimit_ = nullptr;        // frames begin above it
  const char* destructorStackLimit_ = nullptr;  // destructors begin above it
  int destructorsRunning_ = 0;
  static constexpr size_t kReserve = size_t{32} << 20;  // address space only: never touched
  void* reserve_ = nullptr;
  Cell spareOutOfMemory_;
  std::vector<host::Obj> kept_;  // objects a destructor kept: the host's fault about them is the program's
  std::unordered_map<const host::ObjectClass*, uint32_t> labelCounts_;
  size_t instances_ = 0;
  const CompiledProgram* program_ = nullptr;
  bool pending_ = false;
  std::optional<ProgramFault> pendingFault_;
  // Fields of destroyed instances waiting to be released: a chain of objects is released
  // one after another, not by recursion as deep as the chain.
  std::vector<std::vector<Cell>> releasing_;
  bool draining_ = false;
  // The generation of the destructor running (0 outside destructors): one more than that of
  // the object it destroys, which is the generation in force when the object was made. A
  // destructor that makes an object whose release runs the next such destructor makes a
  // chain of generations that a release one after another never nests, and that would never
  // end; New bounds it like the depth. A chain the program built before releasing it is of
  // generation 0 throughout, and comes apart whatever its length.
  int generation_ = 0;
  bool lendsVariables_ = true;
  // The slots of Slots: the chunks, and for each the top of the chunk below when the
  // frame that began it was entered; the one in use, its start and its free part.
  static constexpr size_t kSlotChunk = 4096;
  std::vector<std::unique_ptr<Cell[]>> slotChunks_;
  std::vector<size_t> slotChunkSizes_;
  std::vector<Cell*> slotBelow_;
  size_t slotChunk_ = 0;
  Cell* slotStart_ = nullptr;
  Cell* slotTop_ = nullptr;
  Cell* slotEnd_ = nullptr;
};

}  // namespace interpreter
