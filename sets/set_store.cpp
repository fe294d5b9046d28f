// The set store's bookkeeping: stamps for reader positions, and the remembered Key place.
// See set_store.h.
#include "sets/set_store.h"

#include <iterator>
#include <new>
#include <utility>

#include "bridge/stores.h"

namespace sets {

namespace {

void forgetKeyPlace_(SetStore& store) { store.keyPlace = 0; }

}  // namespace

SetStore* newSetStore_() noexcept {
  SetStore* store = new (std::nothrow) SetStore;
  if (store != nullptr) store->stamp = nextChangeStamp_();
  return store;
}

SetStore* newSetStore_(Members&& members) noexcept {
  SetStore* store = newSetStore_();
  if (store != nullptr) store->members = std::move(members);  // a move allocates nothing
  return store;
}

void deleteSetStore_(SetStore* store) noexcept { delete store; }

bool insertMember_(SetStore& store, VuObjectStruct* member) {
  // std::set links the new node only after allocating it, so a std::bad_alloc leaves the
  // members and the remembered place as they were.
  nodes::Filling filling(store.members.size());
  Members& members = store.members;
  bool inserted;
  // Members mostly come in ascending order (new objects' addresses): one past the last is
  // new, and goes in at the end without a descent (the tree keeps its last node beside its
  // root, and an insertion hinted at the end checks only against it).
  if (!members.empty() && AddressOrder{}(*members.rbegin(), member)) {
    members.insert(members.end(), member);
    inserted = true;
  } else {
    inserted = members.insert(member).second;
  }
  if (inserted) forgetKeyPlace_(store);
  return inserted;
}

bool eraseMember_(SetStore& store, VuObjectStruct* member) noexcept {
  if (store.members.erase(member) == 0) return false;
  forgetKeyPlace_(store);
  store.stamp = nextChangeStamp_();
  return true;
}

// Key(n) walks from the smallest member; with the place it reached last time remembered, a
// request at or after that place steps on from there instead, so ascending requests cost
// one step each. The answer is the same as the walk from the start: the n-th member for
// 1 <= n <= size, nil otherwise (0 included, which such a walk would wrap and run past the
// end).
VuObjectStruct* memberAt_(SetStore& store, uint32_t place) noexcept {
  if (place == 0 || place > store.members.size()) return nullptr;
  MemberPosition position = store.members.begin();
  uint32_t reached = 1;
  if (store.keyPlace != 0 && store.keyPlace <= place) {
    position = store.keyPosition;
    reached = store.keyPlace;
  }
  position = std::next(position, static_cast<Members::difference_type>(place - reached));
  store.keyPosition = position;
  store.keyPlace = place;
  return *position;
}

}  // namespace sets
