// The runnable form of a checked program: a tree of small objects, one per construct,
// each knowing its types and the slots of its variables, its method records and its
// overloads, all resolved when the program was checked (checker.h). Running is calling
// them: an expression node computes a value, a statement node returns how control goes on.
// The nodes' classes live beside the checking of their construct (statements.cpp,
// operators.cpp, calls.cpp, plugin_calls.cpp, builtins.cpp; checker.cpp has the
// conversion of numbers and the block that releases its variables, declarations.cpp the
// zero an Optional parameter defaults to); this header has what they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/cells.h"
#include "interpreter/interfaces.h"
#include "interpreter/program_fault.h"
#include "interpreter/types.h"

namespace interpreter {

class Runtime;
struct Instance;
struct DestructorRun;

// Where a running routine keeps its variables: its own slots, the program's globals, and
// the instance its method runs on.
struct Frame {
  Cell* locals = nullptr;
  Cell* globals = nullptr;
  // Me, borrowed: the call that runs the method holds a reference on it throughout (the
  // receiver it read, or its own Me); null outside methods.
  host::Obj me = nullptr;
  Instance* self = nullptr;
  Runtime* runtime = nullptr;
  DestructorRun* dying = nullptr;  // the destructor this frame runs, if it runs one
};

// How a statement ends: normally, by Return, or by Exit/Continue of the loop numbered n
// (loops are numbered by nesting inside a routine, outermost 0).
using Flow = int;
constexpr Flow kNormal = 0;
constexpr Flow kReturn = 1;
constexpr Flow exitOf(int loop) { return 2 + 2 * loop; }
constexpr Flow continueOf(int loop) { return 3 + 2 * loop; }

// Which variable: a slot of the globals or of the running routine's locals.
struct VariableSlot {
  bool global = false;
  size_t slot = 0;
  bool operator==(const VariableSlot& o) const { return global == o.global && slot == o.slot; }
};

struct Node {
  explicit Node(Position at) : position(at) {}
  virtual ~Node() = default;
  virtual Cell value(Frame& f) = 0;
  // Integers and Booleans as a word, Doubles as a double: the typed paths a node of that
  // type overrides; the defaults go through value().
  virtual int64_t word(Frame& f) { return value(f).word; }
  virtual double real(Frame& f) { return value(f).real; }
  // Whether evaluating the node runs none of the program's code (no routine, no
  // constructor): reading a variable or a constant, making a plain Object. Only such
  // operands may follow one that a crossing borrows (lent()), since program code could
  // assign the borrowed variable.
  virtual bool quiet() const { return false; }
  // A variable holding an object, read for a crossing without a reference of its own: its
  // Cell, after the check value() makes, when nothing can assign the variable while the
  // crossing runs (Runtime::lendsVariables()); null when the node must be read by value().
  virtual const Cell* lent(Frame&) { return nullptr; }
  // Whether lent() may answer a Cell at all: a crossing asks lent() only of nodes that do.
  virtual bool lends() const { return false; }
  // The plain variable (a local or a global, not a ByRef parameter, a property or an
  // element) whose value this node reads, for the assignment that appends to a String
  // variable in place (operators.cpp), a For loop's counter and a method call's receiver;
  // null for any other node.
  virtual const VariableSlot* variable() const { return nullptr; }
  // A variable holding an object, read without a reference of its own for a method call
  // or a property's access that nothing can make assign it meanwhile (calls.cpp): its
  // Cell, after the check value() makes, and the instance of the program's class it holds
  // (null for Nil or another object).
  virtual const Cell* borrowed(Frame&, Instance**) { return nullptr; }
  Position position;
};
using NodePtr = std::unique_ptr<Node>;

struct Action {
  explicit Action(Position at) : position(at) {}
  virtual ~Action() = default;
  virtual Flow run(Frame& f) = 0;
  Position position;
};
using ActionPtr = std::unique_ptr<Action>;

// A storage place a node can read and write: a variable, an array element, a property.
struct Place : Node {
  using Node::Node;
  // The Cell itself; valid until the next statement (an array may grow).
  virtual Cell& cell(Frame& f) = 0;
  Cell value(Frame& f) override { return cell(f); }
  int64_t word(Frame& f) override { return cell(f).word; }
  double real(Frame& f) override { return cell(f).real; }
  // Writes the place, holding whatever holds it (an array, an object) meanwhile.
  virtual void store(Frame& f, Cell v) { cell(f) = std::move(v); }
  // The same for an integer or a Boolean, whose Cell owns nothing.
  virtual void storeWord(Frame& f, int64_t w) { store(f, Cell::ofWord(w)); }
  // And for a Double.
  virtual void storeReal(Frame& f, double d) { store(f, Cell::ofReal(d)); }
};

struct ParameterDef {
  std::string name;
  const DataType* type = nullptr;
  bool byRef = false;
  bool paramArray = false;  // the last, an array (type) of the arguments from here on
  NodePtr defaultValue;     // null when the argument is required
};

struct RoutineDef {
  std::string name;
  Position position;
  const ClassDef* owner = nullptr;   // the class of a method
  bool isFunction = false;
  std::vector<ParameterDef> params;
  const DataType* result = nullptr;  // nothing for a Sub
  size_t frameSize = 0;              // parameters first, then the locals
  std::vector<ActionPtr> body;
  int vtableIndex = -1;              // a method's place in its class's table
  std::string signature() const;     // Name(Integer, String) as String
};

struct FieldDef {
  std::string name;
  const DataType* type = nullptr;
  bool hasInitial = false;
  Cell initial;     // the declared default (a constant), else the type's zero
  int64_t bound = -1;  // an array property declared with a size: its upper bound
  Position position;
};

struct ConstDef {
  std::string name;
  const DataType* type = nullptr;
  Cell value;
};

struct ClassDef {
  std::string name;
  Position position;
  const ClassDef* base = nullptr;
  const DataType* type = nullptr;
  bool builtin = false;                 // one of the host's exception classes
  std::vector<FieldDef> fields;         // this class's own, in the slots after firstField
  size_t firstField = 0;                // the slots of its bases' properties
  std::vector<ConstDef> constants;      // this class's own
  std::vector<RoutineDef*> methods;     // this class's own, Constructors and Destructor included
  size_t slotCount = 0;                 // the indexes of overridable methods, its bases' too
  // Every overridable method by its index, filled at the first instance (class_layout.h).
  mutable std::vector<RoutineDef*> vtable;
  RoutineDef* destructor = nullptr;     // this class's or inherited
  const host::ObjectClass* handle = nullptr;  // the host's class of its objects
  bool hookPerObject = false;           // the host's own class (an exception): no class hook
  bool hasConstructor() const;
};

// A program class's instance: the host object's properties.
struct Instance {
  const ClassDef* cls = nullptr;
  std::vector<Cell> fields;
  uint32_t label = 0;
  bool destructed = false;  // its Destructor has run (it runs once, even if Me was kept)
  int generation = 0;       // see Runtime::generation_
};

struct CompiledProgram {
  std::vector<std::unique_ptr<ClassDef>> classes;
  std::vector<std::unique_ptr<InterfaceDef>> interfaces;  // the plugin's, as the check found them
  std::vector<std::unique_ptr<RoutineDef>> routines;  // top-level and methods alike
  std::vector<ActionPtr> body;
  size_t globals = 0;
  std::vector<std::string> globalNames;
  std::vector<const DataType*> globalTypes;
};

// The zero of a type: 0, False, "", Nil, an empty array.
Cell zeroOf(const DataType* type);

// The value converted from `from` to `to`, which the checker found assignable.
Cell converted(Cell v, const DataType* from, const DataType* to);

// Set while the end of every statement needs the runtime's attention: while a destructor
// runs (whether it keeps Me, runtime.cpp) and while a destructor's trouble waits for the
// statement that released its object to end. Otherwise a statement costs one test of it.
inline bool statementWatch = false;
// What the end of statement a needs then; may throw ProgramFault (runtime.cpp).
void afterStatement(Frame& f, const Action& a);
// Memory that statement a could not have (or a value past the cap, cells.h): raises the
// program's OutOfMemoryException at a (runtime.cpp).
[[noreturn]] void outOfMemory(Frame& f, const Action& a, const std::bad_alloc& e);

// Runs one statement: memory running out inside it is an exception of the program, raised
// at the innermost statement, which a Try can catch.
inline Flow runStatement(Action& a, Frame& f) {
  try {
    return a.run(f);
  } catch (const std::bad_alloc& e) {
    outOfMemory(f, a, e);
  }
}

// Runs a block, stopping at the first statement that does not end normally.
inline Flow runBlock(const std::vector<ActionPtr>& body, Frame& f) {
  for (const ActionPtr& a : body) {
    Flow flow = runStatement(*a, f);
    if (statementWatch) [[unlikely]]
      afterStatement(f, *a);
    if (flow != kNormal) return flow;
  }
  return kNormal;
}

}  // namespace interpreter
