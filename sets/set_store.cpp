// The set store's bookkeeping: stamps for reader positions, and the remembered Key place.
// See set_store.h.
#include "sets/set_store.h"

#include <new>
#include <utility>

#include "bridge/last_insertions.h"
#include "bridge/stores.h"
#include "bridge/tree_links.h"

namespace sets {

namespace {

void forgetKeyPlace_(SetStore& store) { store.keyPlace = 0; }

uint32_t keyOf_(MemberPosition member) { return wordOf_(*member); }

// The member insertMember_ put in last, with the position after it, in each of the two
// stores inserted into most recently: a loop that makes objects often puts each into two
// sets (bridge/last_insertions.h). insertMember_ remembers every insertion; eraseMember_
// and deleteSetStore_ forget.
LastInsertions<SetStore, MemberPosition, 2, keyOf_> lastInsertions_;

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

void deleteSetStore_(SetStore* store) noexcept {
  lastInsertions_.forget(store);
  delete store;
}

bool insertMember_(SetStore& store, VuObjectStruct* member) {
  // The new node is linked only after it is allocated, so a std::bad_alloc leaves the
  // members, the remembered Key place and the last insertions as they were.
  Members& members = store.members;
  constexpr AddressOrder before{};
  // Where member goes: the first position above it, found from the last insertion when
  // member continues its run, else from the end when member lies past the last member (the
  // tree keeps its last node beside its root), else by a descent, which may find it there.
  MemberPosition after;
  if (!lastInsertions_.continuesRun(&store, wordOf_(member), members.end(), after)) {
    if (!members.empty() && before(*members.rbegin(), member)) {
      after = members.end();
    } else {
      after = members.lower_bound(member);
      if (after != members.end() && !before(member, *after)) return false;
    }
  }
  // The place is known, so the node is linked there without comparing again.
  MemberPosition inserted = nodes::linkBefore_(members, after, member);
  lastInsertions_.remember(&store, inserted, after);
  forgetKeyPlace_(store);
  return true;
}

bool eraseMember_(SetStore& store, VuObjectStruct* member) noexcept {
  if (store.members.erase(member) == 0) return false;
  lastInsertions_.forget(&store);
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
  // Usually one step, the next Key of a loop: taken inline (bridge/tree_links.h).
  for (; reached < place; ++reached) nodes::stepForward_(position);
  store.keyPosition = position;
  store.keyPlace = place;
  return *position;
}

}  // namespace sets
