// The substitute host: a stand-in for the REALbasic runtime that loads the real plugin
// (`libcontainers.so`) with dlopen, starts it through its exported entry point and then
// drives its classes exactly as the runtime would: through the class records the plugin
// registered, by the declarations written in them.
//
// It is strict on purpose. Every host object carries its reference count at byte 12; a
// destroyed object is poisoned and never reused while the Host lives (unless a tool sets a
// quarantine budget, see setQuarantineBudget), and any later touch of it (a lock, a
// release, a method call, a property read, or a write the plugin makes in place) is
// reported through the failure handler. Counts of live objects and live host
// strings let every test prove that nothing leaked and nothing died early.
//
// Host entries are plain C functions shared by every Host in the process. An entry call
// belongs to the Host that is running a call into its plugin (start-up, call, assign, get,
// a destructor); outside of those, as when a test calls an exported plugin function
// through symbolAs(), to the Host made last that still lives.
//
// This is the interface of a program runner (the interpreter, plugin-host): objects,
// classes, calls by name and by resolved record, strictness. The controls only tests use
// (entries made to go missing or fail, the entry logs, start-up with another resolver)
// are TestHost's, in test_host.h, which no runner includes.
//
// The host knows the plugin only through the loaded shared object: it reads the class
// records through its own definitions (records.h in this folder) and never includes a
// header of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// A host object as the plugin sees it: the address of the object's first byte.
using Obj = void*;

// The kinds of word that cross a call, as named in declarations. Object stands for
// "Object" and every class name; Integer, UInt32 and Boolean for the primitive types.
enum class Type { Nothing, Object, Integer, UInt32, Boolean };

// One argument or result: a 32-bit word and the kind it was declared (or passed) as. The
// result of a declaration that names no result has type Nothing and, as word, whatever the
// function left in eax: meaningful only for a function that returns a word its
// declaration does not name. As an argument kind, Nothing is a value that never crosses
// (a program's string), which no parameter takes.
struct Value {
  Type type = Type::Nothing;
  uint32_t word = 0;

  Obj object() const { return reinterpret_cast<Obj>(static_cast<uintptr_t>(word)); }
  bool isNil() const { return word == 0; }
};

inline Value obj(Obj o) {
  return {Type::Object, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o))};
}
inline Value u32(uint32_t n) { return {Type::UInt32, n}; }
inline Value i32(int32_t n) { return {Type::Integer, static_cast<uint32_t>(n)}; }
// A Boolean word other than 1 or 0, as a plugin must read as true, is Value{Type::Boolean, w}.
inline Value boolean(bool b) { return {Type::Boolean, b ? 1u : 0u}; }

// One parameter of a parsed declaration: "assigns Value as Object", "jump as uint32=1".
struct Param {
  std::string name;
  std::string typeName;          // as written
  Type type = Type::Nothing;     // Object for any class name
  bool assigns = false;
  bool hasDefault = false;
  uint32_t defaultWord = 0;      // "true" is 1, "false" 0, numbers as written
};

// A method record as the host understood it.
struct MethodInfo {
  std::string declaration;
  std::string name;
  std::vector<Param> params;     // in order, the assigned parameter (if any) last
  std::string resultTypeName;    // empty when the declaration names no result
  Type resultType = Type::Nothing;
  uint32_t function = 0;         // the record's words, as read
  uint32_t setFunction = 0;
  uint32_t flags = 0;
};

struct PropertyInfo {
  std::string name;
  std::string typeName;
  Type type = Type::Nothing;
  uint32_t getter = 0;           // 0xffffffff: the host's standard getter
  uint32_t getterParam = 0;
  uint32_t flags = 0;
};

// A class registered by the plugin through "PluginRegisterClass".
struct ClassInfo {
  std::string name;
  uint32_t record = 0;           // address of the plugin's class record
  uint32_t dataSize = 0;
  uint32_t dataOffset = 0;       // what this host wrote into the record
  uint32_t destructor = 0;
  std::string interfaces;        // "" when the record names none
  uint32_t flags = 0;            // the record's flags word when it was registered
  std::vector<PropertyInfo> properties;
  std::vector<MethodInfo> methods;
};

// What kind of mistake a ProgramError is (ProgramError::Kind).
enum class ProgramErrorKind {
  UnknownClass,        // create() of a name the host has no class for
  UnknownMethod,       // no method of that name (in that form) on the class
  UnknownProperty,
  NotAssignable,       // the method exists, but has no assignment form
  WrongArgumentCount,  // no overload of the name takes that many arguments
  WrongArgumentType,   // the one overload that takes that many does not take these kinds
  NoMatchingOverload,  // several take that many; none takes these kinds
  NilInstance,         // a call, assignment or read on nil
  NotAnInstance,       // the instance is not of a plugin class (a plain Object)
  ForeignObject,       // an object this host never made
  ClassNameTaken,      // defineObjectClass() of a name a class already has
};

// Why no method record fits a use of a method name, as findOverload() found it, so that a
// program runner can word its own message without re-deriving the overload rules.
//   candidates: the records of that name that serve the form (a call or an assignment)
//     and take that many arguments; for UnknownMethod, NotAssignable and
//     WrongArgumentCount the records of that name in any form or count.
//   argument: the position of the argument at fault (the assigned value counts as the
//     last), or -1 when the fault is not one argument's (several candidates refuse
//     different ones, or none takes that many).
//   wanted / wantedTypeName: what the parameter at `argument` is declared as, when one
//     candidate refuses it ("Object" or a class name for Type::Object).
struct OverloadFailure {
  ProgramErrorKind kind = ProgramErrorKind::UnknownMethod;
  std::vector<const MethodInfo*> candidates;
  int argument = -1;
  Type wanted = Type::Nothing;
  std::string wantedTypeName;
};

// A mistake of the program that drives the host (a test, or a program the interpreter
// runs): something the host language's compiler or runtime would refuse before any plugin
// code ran. Thrown on the host's side of the boundary, never through plugin frames.
// Faults of the plugin are not ProgramErrors: they go to the failure handler.
class ProgramError : public std::runtime_error {
 public:
  using Kind = ProgramErrorKind;
  // argument: the position of the offending argument (the assigned value counts as the
  // last), or -1 when the fault is not one argument's.
  ProgramError(Kind kind, const std::string& message, int argument = -1,
               std::vector<Obj> objects = {},
               std::shared_ptr<const OverloadFailure> failure = nullptr)
      : std::runtime_error(message),
        kind_(kind),
        argument_(argument),
        objects_(std::move(objects)),
        failure_(std::move(failure)) {}
  Kind kind() const { return kind_; }
  int argument() const { return argument_; }
  // The objects the message names (the instance, the argument at fault), in its order;
  // borrowed: a name only, no reference.
  const std::vector<Obj>& objects() const { return objects_; }
  // For a failed overload choice, what findOverload() found; null otherwise.
  const OverloadFailure* overloadFailure() const { return failure_.get(); }

 private:
  Kind kind_;
  int argument_;
  std::vector<Obj> objects_;
  std::shared_ptr<const OverloadFailure> failure_;
};

// Whether the declaration is only usable in assignment form: its last parameter assigns.
inline bool assignsLast(const MethodInfo& method) {
  return !method.params.empty() && method.params.back().assigns;
}

// How the host language compares names (classes, members, variables, keywords): without
// regard to case, ASCII letters only, as std::tolower does in the "C" locale. The one rule
// for the host's lookups and for a program runner's own, which would otherwise disagree
// on a name the other accepts; inline, since a lexer asks it of nearly every word.
inline char foldedChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldedChar(a[i]) != foldedChar(b[i])) return false;
  return true;
}

// The same, against a name the code spells out: no string is made for it.
inline bool sameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || foldedChar(a[i]) != foldedChar(b[i])) return false;
  return b[i] == 0;
}

// The name as a key for tables that look names up: lower case.
inline std::string foldedName(std::string s) {
  for (char& c : s) c = foldedChar(c);
  return s;
}

// The two ways a program uses a method: called, or in assignment form
// `self.name(args) = value`.
enum class CallForm { Call, Assignment };

// The most words the host passes to one plugin function, the instance's included: a call
// passes the instance and at most kMaxCallWords - 1 arguments, an assignment one fewer
// besides the assigned value. Dispatch refuses more; a program runner sizes its buffers
// and refuses a longer use by it.
inline constexpr size_t kMaxCallWords = 8;
// The most arguments a use in this form may pass.
inline constexpr size_t maxArguments(CallForm form) {
  return form == CallForm::Call ? kMaxCallWords - 1 : kMaxCallWords - 2;
}

// How many of the method's parameters the arguments of this form fill: all of them for a
// call, all but the assigned one for a declaration whose last parameter assigns.
inline size_t argumentSlots(const MethodInfo& method, CallForm form) {
  return form == CallForm::Assignment && assignsLast(method) ? method.params.size() - 1
                                                             : method.params.size();
}

// The method record of cls that a use of `name` with arguments of these kinds reaches, as
// the host language's compiler chooses it. Names match without regard to case. A call
// reaches the declarations whose parameters do not assign; an assignment those with an
// assignment function (the assigned value typed as the declared result) or whose last
// parameter assigns. Missing trailing arguments take the declared defaults. An Object
// argument (nil included) matches any object or class parameter; Integer and UInt32 match
// each other, the exact kind scoring higher; Boolean matches only Boolean; an argument of
// kind Nothing (a value that never crosses, such as a string) matches nothing. The best
// score wins, the first record among equals. Whether an object is of the class a
// class-typed parameter names is the caller's to check (dispatch does).
//
// findOverload returns null when nothing fits and then fills *failure (when given); it
// allocates nothing when a record fits, so a program runner may call it once per call
// site when it checks the program. chooseOverload throws ProgramError (UnknownMethod,
// NotAssignable, WrongArgumentCount, WrongArgumentType, NoMatchingOverload) carrying the
// failure.
const MethodInfo* findOverload(const ClassInfo& cls, const std::string& name,
                               std::span<const Type> args, CallForm form, Type assigned,
                               OverloadFailure* failure);
const MethodInfo& chooseOverload(const ClassInfo& cls, const std::string& name,
                                 const std::vector<Type>& args, CallForm form = CallForm::Call,
                                 Type assigned = Type::Nothing);
// The message chooseOverload's ProgramError carries for this failure of `name` on cls,
// with these argument kinds (and the assigned kind, in assignment form).
std::string overloadMessage(const ClassInfo& cls, const std::string& name,
                            std::span<const Type> args, CallForm form, Type assigned,
                            const OverloadFailure& failure);

// The property and a method record of cls of that name, as the language compares names;
// null when there is none. Where the records repeat a property's name the last counts, as
// the host reads that one; every method record of a name is an overload of it, and the
// first stands for them (its spelling of the name, say).
const PropertyInfo* findProperty(const ClassInfo& cls, const std::string& name);
const MethodInfo* findMethod(const ClassInfo& cls, const std::string& name);

// How many arguments a use may pass, as every message refusing a count words it (the
// host's, and a program runner's for its own routines and built-ins): "no arguments",
// "1 argument", "1 or 2 arguments", "0, 2 or 3 arguments", "0 to 4 arguments" (a run of
// more than two), "2 or more arguments". counts: ascending, without repeats; none reads
// as "no arguments". orMore: the count from which every larger one is taken too (a
// routine with a ParamArray); kNoMoreArguments when there is none.
inline constexpr size_t kNoMoreArguments = SIZE_MAX;
std::string argumentCountText(std::span<const size_t> counts, size_t orMore = kNoMoreArguments);
// The counts the records of `name` take in this form, ascending: what a use with another
// count is told.
std::vector<size_t> argumentCounts(const ClassInfo& cls, const std::string& name, CallForm form);

// The rules findOverload applies, for a program runner that checks calls itself:
// whether a parameter declared as `param` takes an argument of kind `arg` (the score is
// 2 for the exact kind, 1 for the other numeric kind, -1 for none);
int argumentScore(Type param, Type arg);
// whether the record can be used in this form at all;
inline bool servesForm(const MethodInfo& method, CallForm form) {
  if (form == CallForm::Call) return !assignsLast(method);
  return assignsLast(method) || method.setFunction != 0;
}
// the fewest arguments a use in this form must pass (the parameters before the first
// with a default, among argumentSlots());
size_t requiredArguments(const MethodInfo& method, CallForm form);
// the declared kind and type name of the value an assignment form assigns: the assigning
// parameter's, or the declared result's for a getter declaration with an assignment
// function.
inline Type assignedType(const MethodInfo& method) {
  return assignsLast(method) ? method.params.back().type : method.resultType;
}
inline const std::string& assignedTypeName(const MethodInfo& method) {
  return assignsLast(method) ? method.params.back().typeName : method.resultTypeName;
}

// A class of the host's own: "Object", the host's exception classes, the classes a
// program defines (defineObjectClass) and, once registered, each plugin class. Opaque;
// valid while the Host lives.
struct ObjectClass;

// What kind of fault of the plugin (or of a hook) the host found.
enum class FaultKind {
  UseOfDestroyed,       // a lock, release, call or read on a destroyed object, a call on a dying one
  UnknownObject,        // a lock or release of something this host never made
  CountBelowZero,       // a release that would take a count below zero
  WriteOutside,         // a live object's header, filler or guard bytes changed
  WriteAfterDestruction,  // a destroyed object's (or released string's) poison changed
  GainedReference,      // an object took a reference while it was being destroyed
  DestroyedByCall,      // a call destroyed the instance its caller held
  BadResult,            // a result that is dead, of the wrong class, or a Boolean not 1/0
  HookThrew,            // an onDestroy hook (an object's or its class's) threw
  StringFault,          // a release of a released or unknown host string
  Other,                // a malformed class record, a missing function, ...
};

// A fault as the fault handler gets it: the message, what kind it is and the objects the
// message names, in its order (borrowed: names only, which may be destroyed objects).
struct Fault {
  FaultKind kind = FaultKind::Other;
  std::string message;
  std::vector<Obj> objects;
};

// One live object as a leak report lists it.
struct LiveObject {
  Obj object = nullptr;
  const ObjectClass* cls = nullptr;
  uint32_t serial = 0;        // 1 for the first object the Host made, and so on
  uint32_t birthMark = 0;     // the mark in force when it was made (setBirthMark)
  int32_t refs = 0;
};

struct HostState;  // the inside of a Host (host_state.h)

class Host {
 public:
  // Loads a private copy of the plugin, so that every Host sees a library whose static
  // state (slots, records, pools) is as it was at load. Does not start it.
  explicit Host(const std::string& pluginPath = defaultPluginPath());
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Path of the built plugin, compiled into the host library.
  static std::string defaultPluginPath();

  // ---- start-up -------------------------------------------------------------------------
  int32_t start();                                  // REALPluginMain(resolver)
  // An exported function of the plugin (plugin-host selfcheck calls the self-check
  // routines so): dlsym in the loaded copy, or null.
  void* symbol(const std::string& name) const;
  template <class T> T* symbolAs(const std::string& name) const {
    return reinterpret_cast<T*>(symbol(name));
  }

  // ---- what the plugin raised ---------------------------------------------------------------
  // Objects given to "RuntimeRaiseException". The raise takes over the reference it is
  // given, as the runtime's unwinding would, and releases it at once: the addresses stay
  // here (classOf() still names their class) after the objects are gone.
  std::vector<Obj> raisedExceptions() const;
  size_t raisedExceptionCount() const;              // raisedExceptions().size(), without the copy

  // ---- objects ----------------------------------------------------------------------------
  // A plain object of the host class "Object" (64 bytes), with one reference owned by the
  // caller. onDestroy runs when its last reference goes, before it is poisoned; it may
  // call back into the plugin. What it throws is caught and reported as a fault.
  Obj newObject(std::function<void(Obj)> onDestroy = nullptr);
  // An instance of a registered class by name, as "CreateInstance" makes it: data zeroed,
  // one reference owned by the caller. ProgramError UnknownClass for a name the host has
  // no class for.
  Obj create(const std::string& className);
  // Runs `hook` when the last reference of `o` goes (before the class destructor of a
  // library instance). Replaces an earlier hook.
  void onDestroy(Obj o, std::function<void(Obj)> hook);

  // ---- classes of the host's own, client data, birth marks ------------------------------
  // A class of the program's own (a host-language `Class Job ... End Class`), with a hook
  // that runs at the last release of each of its objects: after the object's own onDestroy
  // hook, if it has one, and before the object is poisoned. Like that hook it may call
  // back into the plugin, also when the release happens inside a plugin call (a container
  // releasing its last reference), and what it throws is reported as a fault.
  // Its objects are plain host objects like "Object" (no plugin data). Throws ProgramError
  // ClassNameTaken when a class of that name exists already (a plugin class, "Object",
  // the host's exception classes, or an earlier definition), names compared without
  // regard to case.
  const ObjectClass* defineObjectClass(const std::string& name,
                                       std::function<void(Obj)> onDestroy = nullptr);
  // An object of cls, with one reference owned by the caller; for a plugin class the same
  // as create(). Builds no string and no std::function.
  Obj newObject(const ObjectClass* cls);
  // The same, one reference owned by the caller, with its client data (setClientData)
  // set as it is made: one lookup less for a program runner that labels every object.
  Obj newObject(const ObjectClass* cls, void* clientData);
  // The class handle of a registered plugin class, or of any class of the host by name;
  // null when there is none.
  const ObjectClass* objectClass(const std::string& name) const;
  const ObjectClass* objectClass(const ClassInfo& cls) const;
  const ObjectClass* classOfObject(Obj o) const;    // o's class; o must be this host's
  const std::string& className(const ObjectClass* cls) const;
  // The plugin class of that handle; null for the host's own classes.
  const ClassInfo* classInfo(const ObjectClass* cls) const;
  // An instance of a registered class, as create(name) makes it, without the lookup.
  Obj create(const ClassInfo& cls);

  // One word per object for the program runner (say, its instance's properties); nullptr
  // until set. Still readable while the object is destroyed but in quarantine, so that an
  // object namer can name it.
  void setClientData(Obj o, void* data);
  void* clientData(Obj o) const;
  // Every object made from now on (by the program or by the plugin through
  // "CreateInstance") carries this mark; 0 until set. A program runner sets it to the
  // position of the statement it runs, so that a leak report says where each leaked object
  // was made.
  void setBirthMark(uint32_t mark);
  uint32_t birthMark(Obj o) const;
  uint32_t serialOf(Obj o) const;                   // 1 for the first object made, ...

  // The live objects in order of creation, at most `limit` of them (the oldest), with
  // what a leak report prints; liveObjects() gives how many there are in all.
  std::vector<LiveObject> liveObjectReport(size_t limit) const;

  int32_t refs(Obj o) const;                        // the count word; a failure if o is dead
  bool alive(Obj o) const;                          // made by this host and not destroyed
  bool destroyed(Obj o) const;                      // made by this host and destroyed
  void lock(Obj o);                                 // adds one reference ("REALLockObject")
  // Releases one reference, destroying o at the last, as "REALUnlockObject" does.
  void release(Obj o);
  // release(o) when o is alive (made by this host and not destroyed); otherwise nothing,
  // no fault, and false. One lookup for what alive(o) and release(o) would take two.
  bool releaseIfAlive(Obj o);
  // The same for lock(o): adds one reference when o is alive, else does nothing and
  // answers false.
  bool lockIfAlive(Obj o);
  // o's client data when o is alive, with *alive true; else nullptr and *alive false, no
  // fault. One lookup for what alive(o) and clientData(o) would take two.
  void* clientDataIfAlive(Obj o, bool* alive) const;
  std::string classOf(Obj o) const;                 // "Object", a registered name, ...
  uint8_t* dataOf(Obj o) const;                     // o + its class's data offset
  size_t liveObjects() const;
  size_t liveStrings() const;
  size_t destroyedObjects() const;                  // so far, in order of destruction:
  std::vector<Obj> destructionOrder() const;
  std::vector<Obj> liveObjectList() const;          // in order of creation
  // Gives back the memory of every destroyed object, after a last check of its poison, and
  // clears the logs (as TestHost::clearLogs() does) and the destruction order, so that one Host can
  // run an unbounded series of independent sequences (a fuzzer). From then on a new object
  // may take the address of a destroyed one: call it only when nothing names one any more.
  void recycleDestroyed();

  // ---- host strings -----------------------------------------------------------------------
  // A host string as "REALBuildString" makes it, with one reference owned by the caller.
  void* newString(const std::string& text);
  std::string stringText(const void* s) const;      // its characters; a failure if released
  void unlockString(void* s);                       // releases one ("REALUnlockString")

  // How many private copies of a plugin are loaded in this process: one per living Host.
  static int loadedCopies();

  // ---- classes and dispatch -------------------------------------------------------------
  // The registered plugin class of that name, as the language compares names (sameName),
  // the one of exactly that spelling first; null when there is none. A program runner looks
  // the plugin's classes up by this alone.
  const ClassInfo* findClass(const std::string& name) const;
  const std::vector<ClassInfo>& classes() const;    // in registration order
  std::string classListing() const;                 // the class browser's text

  // Calls the method of self's class named `method` that chooseOverload() picks for the
  // kinds of `args`. Mistakes of the program (no such method or property, no matching
  // overload, a nil instance or a plain Object, an object of another class for a
  // class-typed parameter, an object this host never made) throw ProgramError. Faults of
  // the plugin go to the failure handler: an instance that is destroyed, a result object
  // that is dead or of another class than declared, a Boolean result other than 1 or 0,
  // the instance destroyed by the call, a write outside its data. Borrows self and the
  // arguments; an Object result carries one reference, owned by the caller.
  Value call(Obj self, const std::string& method, const std::vector<Value>& args = {});
  // Calls one method record of self's class, by its declaration (a MethodInfo of
  // findClass(classOf(self))->methods), as chooseOverload() gave it. The arguments are
  // passed as they are, with the declared defaults after them. Same checks and reference
  // effects as the call by name.
  Value call(Obj self, const MethodInfo& method, const std::vector<Value>& args = {});
  // The assignment form `self.method(args) = assigned`: the record's setFunction, or a
  // record whose declaration ends in an "assigns" parameter. Borrows self, the arguments
  // and the assigned value.
  void assign(Obj self, const std::string& method, const std::vector<Value>& args,
              Value assigned);
  void assign(Obj self, const MethodInfo& method, const std::vector<Value>& args,
              Value assigned);
  // Reads a property through its getter, or from the data when the getter is all ones.
  // An Object result carries one reference owned by the caller, whichever way it came.
  Value get(Obj self, const std::string& property);

  // The same three for a record resolved beforehand (a MethodInfo of self's class as
  // findOverload() gave it, a PropertyInfo of its properties), for a program runner that
  // resolves names once, when it checks the program: the same checks, faults and reference
  // effects as call(), assign() and get(), but no heap allocation and no string built
  // unless something is at fault.
  Value callResolved(Obj self, const MethodInfo& method, std::span<const Value> args);
  void assignResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                      Value assigned);
  Value getResolved(Obj self, const PropertyInfo& property);

  // The references a program runner hands to a resolved call, so that the host takes and
  // gives them back around the call where it has the objects' records at hand, rather
  // than the runner locking and releasing each one through a member of its own:
  //   holdSelf:       the host holds self by a reference of its own for the call, taken once
  //                   self is found a live instance and released after it, as a runner
  //                   holding one would (a plugin that drops one reference too many on self
  //                   leaves it alive until then);
  //   givenArguments: bit i: argument i carries a reference of the caller's, which the host
  //                   takes over and releases after the call;
  //   givenAssigned:  the assigned value carries one, taken over the same way.
  // What is given is released however the crossing ends: after the call, after a fault,
  // or as a ProgramError leaves. The order is that of a runner's scopes unwinding: the
  // assigned value, the arguments from the last, then the hold on self. Nil is never a
  // reference.
  struct Handover {
    bool holdSelf = false;
    bool givenAssigned = false;
    uint32_t givenArguments = 0;
  };
  Value callResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                     Handover handover);
  void assignResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                      Value assigned, Handover handover);
  Value getResolved(Obj self, const PropertyInfo& property, Handover handover);

  // ---- strictness -------------------------------------------------------------------------
  // What a detected fault does. The default prints the message and aborts the process. A
  // handler that returns lets the host go on: it skips the faulty operation (a release or
  // lock of a dead object, a call on one) and answers nil or 0 where a result is due. The
  // handler must not throw: a fault found inside a host entry has plugin frames below it.
  void setFailureHandler(std::function<void(const std::string&)> handler);
  // Checks every destroyed object's poison, every live object's guard bytes and every
  // host string; reports a fault for each one written to. Every crossing between host
  // and plugin runs the poison check too, in full while few objects have died and over a
  // rolling part of them beyond that; this runs it all, as ~Host does.
  void checkPoison();
  // How much of the rolling part each crossing checks: the `newest` objects destroyed last
  // and a window of `window` more (64 and 256 unless set), once more than `checkAllBelow`
  // (512 unless set) are in quarantine; below that, each crossing checks them all. A test
  // that destroys millions of objects may check less at each crossing; checkPoison()
  // still checks every one.
  void setCrossingPoisonCheck(size_t newest, size_t window);
  void setCrossingPoisonCheck(size_t newest, size_t window, size_t checkAllBelow);
  // Faults with their kind and the objects they name; replaces the failure handler (and
  // is replaced by it), with the same rules: it must not throw.
  void setFaultHandler(std::function<void(const Fault&)> handler);
  // How every message the host builds (faults and ProgramErrors) names an object of this
  // host: namer(o) instead of "Class #serial at 0x...". A destroyed or dying object is
  // still called "destroyed " or "dying " before the name. The namer must not call into
  // the plugin.
  void setObjectNamer(std::function<std::string(Obj)> namer);

  // ---- the strictness of a tool ------------------------------------------------------------
  // The test suite keeps every check at full strength; a program runner that churns
  // millions of objects may bound what the host keeps:
  // With a budget (bytes, 0 = unbounded, the default), destroyed objects and released
  // strings stay poisoned in quarantine only while their blocks and bookkeeping fit it,
  // the newest kept; the oldest get a last poison check, then their memory and records are
  // freed, and a later object may take the address of one of them. destructionOrder()
  // then lists the destroyed objects still in quarantine; destroyedObjects() still counts
  // them all.
  void setQuarantineBudget(size_t bytes);
  // Whether every entry call's arguments are kept for callArgs() (the default); without,
  // calls() still counts them, and callArgs() answers nothing.
  void setEntryArgumentLog(bool keep);
  // All of a tool's: the budget; every 16th crossing checking the newest destroyed object
  // and one more of the rolling window (each object gets a last check as it leaves), and
  // every 16th call its instance's guard bytes (each object's are checked as it dies); no
  // argument log; no check of every string at each string's last release; objects' blocks
  // carved from an arena of the host's and reused (only once out of quarantine), and at
  // least 32 bytes rather than 64, so an object made from here on may not be probed for
  // where its count lies (REAL_ScanRefOffsets reads 64 bytes). A use of a
  // destroyed object still in quarantine is still caught and named; checkPoison() still
  // checks all of them.
  void useToolStrictness(size_t quarantineBudget = 16u << 20);

 private:
  friend class TestHost;  // the controls only tests use (test_host.h)
  std::unique_ptr<HostState> impl_;
};

// Whether a memory request whose caller returns to returnAddress is the plugin's: made from
// the code of a loaded plugin copy, or while the plugin is running a call from the host
// (and has not called back into a host entry). Safe to call from inside malloc.
bool pluginAllocation(const void* returnAddress);

}  // namespace host
