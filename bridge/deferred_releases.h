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
// One mechanism serves the three families: the container detaches its contents from the
// instance (which then reads as empty), puts a DeferredRelease record for them on this
// list, and the record's release function later runs over them the family's own emptier,
// the very routine a shallower destruction runs at once. The list needs no memory of its
// own: each record lies in memory the contents already occupy, so deferring never loses a
// reference. Where the record lies is each family's, and differs only where the family's
// memory forces it. Side by side (each drawn byte by byte beside its struct):
//
//   SetOfObjects   in the store: SetStore derives from the record (sets/set_store.h)
//                  [next][release][members ......][stamp][keyPosition][keyPlace]
//
//   the maps       in one word of the store, since a 28-byte MapStore has no room for a
//                  record (maps/map_store.h), and one static record for all the maps
//                  [pairs ...................][stamp: next deferred store | sides]
//
//   NumberMap      in two pool nodes taken for it, since the map has no store
//                  (numbermap/deferred_disposal.cpp)
//                  [next][release][root copy][kind][keyShift][-]  [copy of the root node]
//
// SetOfObjects is the plain case: its store holds everything the release needs, and the
// 8 bytes cost nothing, as 44 bytes with malloc's one-word header fill the same 48-byte
// chunk as the 36 without them.
//
// Forced, the maps: 8 bytes more would take a MapStore from malloc's 32-byte chunk to a
// 48-byte one, a half more for every small map. The one word a detached store no longer
// needs, its stamp, links the maps' own first-in first-out list of deferred stores, with
// the sides to release (keys, values) in its two low bits (maps/shared_methods.cpp). One
// static record stands on this list for that list, queued by the first store deferred
// while it is not waiting; when its turn comes it releases every store on the maps' list,
// those deferred after it included. So the maps' stores come apart in the order they
// were deferred, but a store deferred after another family's record may come apart before
// it.
//
// Forced, NumberMap: the tree's root lies in the instance, which stays (Dispose()) or
// goes (destruction) as soon as DM_Destroy returns, so the record is built of two nodes
// from the NumberMap node pool: the record, and a copy of the root under which the rest
// of the tree stays where it is. Taking them may need a block from malloc, which can
// refuse; the map is then disposed of at once, as a shallower destruction would be.
//
// The record is SetStore's base and the NumberMap record node's first member: std::set
// makes SetStore no standard-layout struct, so static_cast from the record finds the
// store, while the record node is one, so its fields' offsets stay pinned by offsetof.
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

