// SetOfObjects: a set of host objects, compared by identity, holding one reference on each
// member.
//
// The functions here are the methods, getter and destructor the class record names. Each
// finds the set's store through set_data.h and changes it only through set_store.h, which
// keeps reader positions and the remembered Key place honest; ListAll() and the reader are
// in set_reader.cpp.
//
// Releasing a member can destroy it and run a host destructor that calls back into this
// very set (tests, adds, removes, intersects, disposes). Every release here therefore
// comes last, after the store already reads as it will afterwards: a removal erases the
// entry first, and Dispose() detaches the whole store before releasing anything.
#include <bit>
#include <cstddef>
#include <iterator>
#include <new>
#include <utility>

#include "bridge/class_records.h"
#include "bridge/deferred_releases.h"
#include "bridge/references.h"
#include "bridge/stores.h"
#include "bridge/tree_links.h"
#include "sets/set_data.h"
#include "sets/set_functions.h"

namespace sets {

// The set's store, making an empty one when create is true and there is none. Null when
// there is none and create is false, or when memory for a new one cannot be had. Only this
// file makes a set's store.
SetStore* DM_OS_GetOrMake_(VuObjectStruct* set, bool create) noexcept {
  SetData& data = setData_(set);
  if (data.store == nullptr && create) data.store = newSetStore_();
  return data.store;
}

namespace {

// Borrows key; on success the set holds one reference of its own on it. When memory runs
// out, the set is left exactly as it was (a store made for this call is dropped again), no
// reference changes, and the host's out-of-memory exception is raised.
void addMember_(VuObjectStruct* set, VuObjectStruct* key) {
  bool hadStore = storeOf_(set) != nullptr;
  SetStore* store = DM_OS_GetOrMake_(set, true);
  if (store == nullptr) {
    VuOutOfMemory();
    return;
  }
  bool outOfMemory = false;
  try {
    if (insertMember_(*store, key)) lockInPlace_(key);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (!outOfMemory) return;
  dropStoreMadeFor_(setData_(set).store, hadStore, deleteSetStore_);
  VuOutOfMemory();
}

// Releases the set's reference on key when it is a member. The entry goes first: the
// release may run key's destructor, which then meets a set that no longer holds key.
void removeMember_(VuObjectStruct* set, VuObjectStruct* key) {
  SetStore* store = storeOf_(set);
  if (store == nullptr) return;
  if (eraseMember_(*store, key)) unlockInPlace_(key);
}

// Puts into common (empty) the members of mine that are also in theirs, in ascending
// order, adding a reference to each as it goes in; borrows mine and theirs. Throws
// std::bad_alloc, common then holding, with their references, the members that went in
// before: the caller gives those back (undoLockInPlace_). Taking the references here, not in a
// walk over the finished set, saves that walk; no host code runs until the caller is done,
// so nobody sees a reference that is given back.
//
// Both are in the same order, so a pass over the two side by side finds the common members
// in one step per member of either, where looking each member of one up in the other
// descends the other's tree once a member. The lookups are cheaper only when one set is
// much the smaller: fewer members than the larger has, divided by the levels of its tree.
// Either way the common members come out in ascending order, so common is filled as one
// sorted run (bridge/tree_links.h), which becomes its tree however the pass ends.
void collectCommonMembers_(const Members& mine, const Members& theirs, Members& common) {
  nodes::SortedFill<Members> fill(common);
  auto keep = [&fill](VuObjectStruct* member) {
    fill.add(member);
    lockInPlace_(member);
  };
  if (mine.empty() || theirs.empty()) return;
  const Members& fewer = mine.size() <= theirs.size() ? mine : theirs;
  const Members& more = &fewer == &mine ? theirs : mine;
  if (fewer.size() * static_cast<std::size_t>(std::bit_width(more.size())) < more.size()) {
    for (VuObjectStruct* member : fewer)
      if (more.contains(member)) keep(member);
    return;
  }
  // Neither set can share a member below the other's first: the pass starts, in each, at
  // the other's first member (a descent each), so a run of one set's members that lies
  // wholly below the other's costs no steps.
  constexpr AddressOrder before{};
  auto a = mine.lower_bound(*theirs.begin());
  auto b = theirs.lower_bound(*mine.begin());
  while (a != mine.end() && b != theirs.end()) {
    if (before(*a, *b)) {
      nodes::stepForward_(a);
    } else if (before(*b, *a)) {
      nodes::stepForward_(b);
    } else {
      keep(*a);
      nodes::stepForward_(a);
      nodes::stepForward_(b);
    }
  }
}

}  // namespace

// Borrows key.
HostWord DM_OS_HasKey(VuObjectStruct* set, VuObjectStruct* key) {
  SetStore* store = storeOf_(set);
  if (store == nullptr || key == nullptr) return 0;
  return store->members.contains(key) ? 1 : 0;
}

// Borrows key; adding takes the set's own reference on it, removing releases that one.
void DM_OS_HasKeySet(VuObjectStruct* set, VuObjectStruct* key, HostWord member) {
  if (key == nullptr) return;
  if (member != 0)
    addMember_(set, key);
  else
    removeMember_(set, key);
}

int32_t DM_OS_Count(VuObjectStruct* set, HostWord) {
  SetStore* store = storeOf_(set);
  return store == nullptr ? 0 : static_cast<int32_t>(store->members.size());
}

// Returns a new reference to the member at 1-based place jump, or nil.
VuObjectStruct* DM_OS_Key(VuObjectStruct* set, HostWord jump) {
  SetStore* store = storeOf_(set);
  if (store == nullptr) return nullptr;
  return lockInPlace_(memberAt_(*store, jump));
}

// Borrows other. Returns a new reference: to a new set holding one reference on each
// common member, or, for a nil other, to the receiver itself; nil when the host cannot
// make the new set or memory runs out, with no reference changed anywhere.
//
// The result is built completely in a store of its own, taking its references as its
// members go in, and no host call happens while the operands' stores are walked, so
// receiver and other may be the same set and neither can change under the walk. When
// memory runs out, the references taken are given back before any host call.
//
// An operand without a store gets none: a set disposed in the middle of a walk must stay
// without one, or its reader would take the new, empty store for the end of its walk
// (set_reader.cpp) instead of waiting for the set to be filled again.
VuObjectStruct* DM_OS_And(VuObjectStruct* set, VuObjectStruct* other) {
  if (other == nullptr) return lockInPlace_(set);

  const SetStore* mine = storeOf_(set);
  const SetStore* theirs = storeOf_(other);
  VuObjectStruct* result = VuNew(&ObjectSetDef);
  if (result == nullptr || mine == nullptr || theirs == nullptr || theirs->members.empty())
    return result;

  Members common;
  SetStore* built = nullptr;
  try {
    collectCommonMembers_(mine->members, theirs->members, common);
    if (common.empty()) return result;
    built = newSetStore_(std::move(common));  // on failure common is left as it was
  } catch (const std::bad_alloc&) {
    built = nullptr;
  }
  if (built == nullptr) {
    for (VuObjectStruct* member : common) undoLockInPlace_(member);
    // result holds nothing yet, so its destruction releases nothing and calls nobody back.
    unlockInPlace_(result);
    VuOutOfMemory();
    return nullptr;
  }
  setData_(result).store = built;
  return result;
}

namespace {

// Releases the set's reference on every member of a detached store, in ascending order,
// freeing each entry as it goes, then frees the store. Nobody else reaches a detached
// store, so it cannot change under the walk.
void releaseDetached_(SetStore* store) {
  nodes::drain_(store->members, [](VuObjectStruct* member) { unlockInPlace_(member); });
  deleteSetStore_(store);
}

void releaseDeferred_(DeferredRelease* record) { releaseDetached_(static_cast<SetStore*>(record)); }

}  // namespace

// Releases every member and frees the store; the set reads as empty from the first release
// on and is empty, with no store, when this returns. The class destructor and Dispose().
//
// Each round detaches the store before releasing anything: a member's destructor that calls
// back meets a set without a store (or with a new one it made itself) and never a released
// member or a store being walked. Whatever such destructors added is taken by the next
// round, so a set being destroyed leaves no reference behind.
//
// Nested too deeply inside other destructions, the set only detaches its store and defers
// it whole: the outermost destruction releases the members later, in the same order.
void DM_OS_Destroy(VuObjectStruct* set) {
  DestructionScope scope;
  if (scope.tooDeep()) {
    if (SetStore* store = storeOf_(set)) {
      setData_(set).store = nullptr;
      deferRelease_(store, releaseDeferred_);
    }
    return;
  }
  while (SetStore* store = storeOf_(set)) {
    setData_(set).store = nullptr;
    releaseDetached_(store);
  }
}

}  // namespace sets

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace sets;

extern "C" {

PropertyDef DM_OS_Properties[] = {
    {.name = "Count", .type = "Integer", .getter = HostFunction(DM_OS_Count), .getterParam = 0},
};

MethodDef DM_OS_Methods[] = {
    {.function = HostFunction(DM_OS_Key), .setFunction = nullptr,
     .declaration = "Key(jump as uint32=1) as Object"},
    {.function = HostFunction(DM_OS_And), .setFunction = nullptr,
     .declaration = "KeysAnd(Other as SetOfObjects) as SetOfObjects"},
    {.function = HostFunction(DM_OS_HasKey), .setFunction = HostFunction(DM_OS_HasKeySet),
     .declaration = "HasKey(Key as Object) as Boolean"},
    {.function = HostFunction(DM_OS_Destroy), .setFunction = nullptr, .declaration = "Dispose()"},
    {.function = HostFunction(DM_OS_ListAll), .setFunction = nullptr,
     .declaration = "ListAll() as ObjectSetReader"},
};

ClassDef ObjectSetDef = {
    .version = kPluginVersion,
    .name = "SetOfObjects",
    .dataSize = sizeof(SetData),
    .destructor = HostFunction(DM_OS_Destroy),
    .properties = DM_OS_Properties,
    .propertyCount = std::size(DM_OS_Properties),
    .methods = DM_OS_Methods,
    .methodCount = std::size(DM_OS_Methods),
    .interfaces = nullptr,
};

}  // extern "C"
