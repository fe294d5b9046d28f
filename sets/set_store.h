// SetStore: the members of one SetOfObjects, an ordered set of host object addresses, and
// the two pieces of bookkeeping that let positions survive between host calls.
//
// set_of_objects.cpp changes a store only through insertMember_ and eraseMember_ below,
// so that every change keeps the bookkeeping true; set_reader.cpp keeps positions into a
// store between calls and relies on the stamp to know whether one is still good.
//
// Workload: membership tests, additions and removals dominate and are one ordered lookup
// each, but for an addition that continues an ascending run, which goes in beside the
// member added before it (set_store.cpp). Walks come in two forms: a reader stepping one
// member per call, and the host language's `For i = 1 To s.Count: x = s.Key(i)` loop,
// which the remembered Key place turns from quadratic into linear time. Removals while a
// walk is under way are rare.
#pragma once

#include <cstdint>
#include <set>

#include "bridge/abi.h"
#include "bridge/deferred_releases.h"
#include "bridge/node_allocator.h"

namespace sets {

// Members are ordered by address as an unsigned 32-bit number, so membership is identity.
struct AddressOrder {
  bool operator()(const VuObjectStruct* a, const VuObjectStruct* b) const noexcept {
    return wordOf_(a) < wordOf_(b);
  }
};

using Members = std::set<VuObjectStruct*, AddressOrder, nodes::NodeAllocator<VuObjectStruct*>>;
using MemberPosition = Members::const_iterator;

// What must stay true:
//   - the store holds exactly one reference on every member (the set's);
//   - `stamp` changes on every removal, and no two stores ever carry the same stamp (they
//     come from the library's change stamps, bridge/stores.h), so a position taken while
//     the store carried stamp s is good exactly while it still does;
//   - `keyPlace` is 0, or the 1-based place in `members` of the member at `keyPosition`.
//
// SetStore, 44 bytes:
//
//   byte  0       4         8                 32      36            40         44
//        [next   ][release ][members          ][stamp ][keyPosition ][keyPlace ]
//         DeferredRelease   std::set
//
// A store detached from a set whose destruction nests too deeply waits, with its members
// and their references, on the deferred list (bridge/deferred_releases.h) as its own
// record: the DeferredRelease it starts with, which means nothing at any other time. The
// record costs no memory: with malloc's one-word header 44 bytes fill the same 48-byte
// chunk as the 36 without it would (bridge/deferred_releases.h draws the three families'
// records side by side).
struct SetStore : DeferredRelease {
  Members members;
  uint32_t stamp = 0;
  MemberPosition keyPosition{};
  uint32_t keyPlace = 0;
};
static_assert(sizeof(Members) == 24);
static_assert(sizeof(SetStore) == 44, "a set's store costs this, malloc's rounding and its nodes");

// A new, empty store with a fresh stamp; null when memory cannot be had.
SetStore* newSetStore_() noexcept;

// A new store that takes over members (which must each carry a reference for it), with a
// fresh stamp; null when memory cannot be had, members then being left untouched.
SetStore* newSetStore_(Members&& members) noexcept;

// Frees the store and its entries; releases no member.
void deleteSetStore_(SetStore* store) noexcept;

// Inserts member unless it is one already; true when it went in. Takes no reference: the
// caller adds the set's. Throws std::bad_alloc with the store unchanged.
bool insertMember_(SetStore& store, VuObjectStruct* member);

// Erases member's entry; true when it was a member. Releases nothing: the caller releases
// the set's reference after this returns, when the store is already consistent.
bool eraseMember_(SetStore& store, VuObjectStruct* member) noexcept;

// The member at 1-based place (nil for 0 or a place past the end), borrowed: the caller
// adds the reference it hands out.
VuObjectStruct* memberAt_(SetStore& store, uint32_t place) noexcept;

}  // namespace sets
