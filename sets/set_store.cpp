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

// The member insertMember_ put in last, with the position after it, in each of the two
// stores inserted into most recently. Members mostly come in ascending runs: new objects'
// addresses within each stretch of memory the host hands them out from, a stretch that may
// lie below earlier ones. The next member of such a run falls between the two, where it
// goes in without a descent. Two stores, since a loop that makes objects often puts each
// into two sets (one of them, say, the members that pass a test).
//
// What must stay true: while lastInsertionStores_[i] is set, lastInsertions_[i].member is a
// member of that store and .after the next position in it (a member or the end). Every
// insertion into a store goes through insertMember_, which sets both anew for the store,
// so nothing comes between the two; a removal from the store and the store's deletion
// forget them. Nothing else ends a std::set position. (The positions are read only while
// their store is set, which starts null before any code runs; a std::set position has no
// constant initializer to give them.)
constexpr int kRememberedStores = 2;
constinit const SetStore* lastInsertionStores_[kRememberedStores] = {};
constinit int newestInsertion_ = 0;  // the slot written last; the other goes next
struct {
  MemberPosition member;
  MemberPosition after;
} lastInsertions_[kRememberedStores];

int rememberedSlotOf_(const SetStore* store) {
  for (int slot = 0; slot < kRememberedStores; ++slot)
    if (lastInsertionStores_[slot] == store) return slot;
  return -1;
}

void rememberInsertion_(const SetStore* store, MemberPosition member, MemberPosition after) {
  int slot = rememberedSlotOf_(store);
  if (slot < 0) slot = (newestInsertion_ + 1) % kRememberedStores;
  lastInsertions_[slot].member = member;
  lastInsertions_[slot].after = after;
  lastInsertionStores_[slot] = store;
  newestInsertion_ = slot;
}

void forgetLastInsertionIn_(const SetStore* store) {
  for (const SetStore*& remembered : lastInsertionStores_)
    if (remembered == store) remembered = nullptr;
}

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
  forgetLastInsertionIn_(store);
  delete store;
}

bool insertMember_(SetStore& store, VuObjectStruct* member) {
  // std::set links the new node only after allocating it, so a std::bad_alloc leaves the
  // members, the remembered Key place and the last insertions as they were.
  nodes::Filling filling(store.members.size());
  Members& members = store.members;
  constexpr AddressOrder before{};
  // Where member goes: the first position above it, found from the last insertion when
  // member continues its run, else from the end when member lies past the last member (the
  // tree keeps its last node beside its root), else by a descent, which may find it there.
  MemberPosition after;
  int slot = rememberedSlotOf_(&store);
  if (slot >= 0 && before(*lastInsertions_[slot].member, member) &&
      (lastInsertions_[slot].after == members.end() || before(member, *lastInsertions_[slot].after))) {
    after = lastInsertions_[slot].after;
  } else if (!members.empty() && before(*members.rbegin(), member)) {
    after = members.end();
  } else {
    after = members.lower_bound(member);
    if (after != members.end() && !before(member, *after)) return false;
  }
  // An insertion hinted at the position right after its place checks the hint and its
  // neighbour and descends no further.
  MemberPosition inserted = members.insert(after, member);
  rememberInsertion_(&store, inserted, after);
  forgetKeyPlace_(store);
  return true;
}

bool eraseMember_(SetStore& store, VuObjectStruct* member) noexcept {
  if (store.members.erase(member) == 0) return false;
  forgetLastInsertionIn_(&store);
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
