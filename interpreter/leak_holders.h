// Who holds an object that --check finds still alive at the end of a program: found by
// walking what is still alive, as the program itself could (run_program.cpp asks, after
// the globals are released). The holders are the program's objects, through their
// properties and the arrays in them, and the plugin's containers, through their readers
// (ListAll, then MoveNext and the reader's Key, Value, ObjectKey, ObjectValue and Owner),
// called through the host like any call of the program. A leak is then told as a chain,
// each link the first holder of the last, until an object with no holder in sight or one
// already in the chain:
//   Job#3 is held by ObjectMap#1 (value under Object#2); ObjectMap#1 is held by
//   ObjectMap#1 (value under itself): a cycle
// The walk must not change what --check reports: every reader it makes and every object
// a reader hands it is released before it returns, so each count is as it was, and it
// makes no label (the objects it names were all met by the program).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "interpreter/runtime.h"

namespace interpreter {

class LeakHolders {
 public:
  // Walks `alive` (the program's objects still alive, in order of creation) once. Borrows
  // each; adds and releases references while it walks, leaving every count as it was.
  LeakHolders(host::Host& host, Runtime& runtime, const std::vector<host::Obj>& alive);
  // The chain of holders of o, or "" when nothing alive holds it.
  std::string explain(host::Obj o);

 private:
  struct Holding {
    host::Obj holder;
    std::string role;  // "value under Object#2", "property Next", "a member"
  };
  void walkInstance_(host::Obj o, const Instance& instance);
  void walkCell_(host::Obj holder, const Cell& cell, const std::string& role, int depth);
  void walkContainer_(host::Obj o);
  // Notes that holder holds the object a reader handed out, then releases that reference.
  void noteHanded_(host::Obj holder, host::Value handed, const std::string& role);
  void note_(host::Obj held, host::Obj holder, const std::string& role);

  host::Host& host_;
  Runtime& runtime_;
  std::map<host::Obj, std::vector<Holding>> holders_;
};

}  // namespace interpreter
