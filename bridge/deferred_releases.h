// Bounded nesting of destruction. A host program can link containers into a list of any
// length (each one holding the next as a key, a value or a member) and then drop the head:
// the head's destructor releases the second container, whose destructor runs inside that
// release and releases the third, and so on, one destructor inside the other. Without a
// bound the stack runs out at a few ten thousand links.
//
// Every destructor of the library's classes (which is also their Dispose()) runs inside a
// DestructionScope, and the scopes count how deeply destructors nest. Past
// kDestructionDepth, a container does not release what it holds: it detaches its contents
// and hands them to deferRelease_, and the outermost scope, when its own work is done,
// works through the deferred contents one after the other, each released exactly as the
// container would have released it (same references, same order). Their releases start
// new nestings from the outermost level, so a chain of any length comes apart within a
// stack depth of kDestructionDepth destructors, and the list is empty again by the time the
// outermost destructor returns.
//
// The list needs no memory of its own: a DeferredRelease sits inside the memory the
// contents already occupy (a map's or a set's store; a NumberMap's record is made of two
// pool nodes), so deferring cannot fail for want of memory and never loses a reference. A
// container that cannot make a record releases its contents at once, as below the depth.
//
// Workload: nearly every destruction is shallow; the scope then costs two increments and
// a test, and nothing observable changes for nestings shallower than the bound.
#pragma once

#include <cstdint>

// The depth from which a destructor defers instead of releasing: destructors nest at most
// this deep (plus one that only defers). Small enough that the host's and the library's
// frames of this many nested destructions fit easily in any thread's stack, large enough
// that ordinary object graphs never reach it.
constexpr uint32_t kDestructionDepth = 50;

// The contents of one container whose releases wait for the outermost destruction. The
// container's code embeds it in the memory that holds the contents and names the function
// that releases them; the list only links records and calls that function, once.
struct DeferredRelease {
  DeferredRelease* next;
  // Releases every reference the contents hold, in the container's own order, and frees
  // the memory they lie in, this record included. May run host destructors.
  void (*release)(DeferredRelease* record);
};
static_assert(sizeof(DeferredRelease) == 8);

// The scope of one run of a library destructor or Dispose(). Scopes nest in the order the
// host's destructions nest; the outermost one, on leaving, releases every deferred record,
// including those deferred while it does so.
class DestructionScope {
 public:
  DestructionScope() noexcept;
  ~DestructionScope();
  DestructionScope(const DestructionScope&) = delete;
  DestructionScope& operator=(const DestructionScope&) = delete;

  // True when this scope is nested past kDestructionDepth: its container should detach its
  // contents and defer them rather than release them now.
  bool tooDeep() const noexcept { return tooDeep_; }

 private:
  bool tooDeep_;
};

// Puts record, with its release function, at the end of the deferred list. Only a scope
// that is tooDeep() defers, so an outer scope is sure to release the record before it
// returns. Steals the record: from now on only the list reaches it.
void deferRelease_(DeferredRelease* record, void (*release)(DeferredRelease*)) noexcept;

