// ObjectSetReader: walks a SetOfObjects in ascending address order, one member per
// MoveNext(), cycling back to the smallest member after a walk has ended. Also ListAll(),
// the set's method that makes a reader.
//
// A reader keeps a position in its set's store between calls, and the set may change or be
// disposed meanwhile. The store's stamp (set_store.h) tells whether the position is still
// good: while it is, each step is one std::set increment; once it is not, the walk finds
// its place again by address, the one thing about the old member it still knows, without
// touching the old entry, the old store or the object itself.
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "bridge/class_records.h"
#include "bridge/reader_destruction.h"
#include "bridge/references.h"
#include "sets/set_data.h"
#include "sets/set_functions.h"

namespace sets {

namespace {

// SetReaderData, 16 bytes:
//
//   offset  field  on a member                          suspended               idle
//     0     pos    the member's MemberPosition          null position           null
//     4     stamp  owner's store stamp when pos was     0                       0
//                  taken; pos is good while they match
//     8     key    the member (no reference of its own) the member's address    nil
//    12     owner  the set walked, one reference held; nil for a reader not made by ListAll()
//
// idle:      not started, or the last walk ended; the next MoveNext() starts at the smallest
//            member. A new reader's zeroed data reads as idle.
// suspended: the set had no store at a MoveNext() during a walk (it was disposed); the walk
//            goes on after that address once the set holds a store again. The object may
//            be gone: a suspended reader hands out no member.
struct SetReaderData {
  MemberPosition pos;
  uint32_t stamp;
  VuObjectStruct* key;
  VuObjectStruct* owner;
};
static_assert(sizeof(SetReaderData) == 16);
static_assert(offsetof(SetReaderData, pos) == 0);
static_assert(offsetof(SetReaderData, stamp) == 4);
static_assert(offsetof(SetReaderData, key) == 8);
static_assert(offsetof(SetReaderData, owner) == 12);

// A value-initialised position (all zero bits, as in a new reader's data) stands on no
// member; the position is kept between calls in one word.
static_assert(sizeof(MemberPosition) == 4);
static_assert(std::is_trivially_copyable_v<MemberPosition>);

SetReaderData& readerData_(VuObjectStruct* reader) {
  return *instanceData_<SetReaderData>(reader, SetReaderDef);
}

// On a member the position is not null and the stamp not 0; idle or suspended, both are.
bool onMember_(const SetReaderData& r) { return r.stamp != 0; }

// Where the next step lands in store, which is the owner's current store.
MemberPosition nextPosition_(const SetReaderData& r, const SetStore& store) {
  // No store carries the stamp 0, so a matching stamp means a reader on a member.
  if (r.stamp == store.stamp) return std::next(r.pos);
  // On a member, the position may name a removed entry or another store; suspended, there
  // is none: go by address instead.
  if (r.key != nullptr) return store.members.upper_bound(r.key);
  return store.members.begin();
}

// The current member while the set still holds it, else nil; borrowed. Once removed, the
// object may be gone, so it is only handed out again if the set holds it (again).
VuObjectStruct* heldKey_(const SetReaderData& r) {
  // A reader has a key only once MoveNext() found a store of its owner, and the destructor
  // clears the key with the owner: with a key, owner is never null.
  if (r.key == nullptr) return nullptr;
  const SetStore* store = storeOf_(r.owner);
  if (store == nullptr) return nullptr;
  // A suspended reader's stamp, 0, is no store's: a match means a reader on a member.
  if (r.stamp == store->stamp) return r.key;
  if (onMember_(r) && store->members.contains(r.key)) return r.key;
  return nullptr;
}

}  // namespace

// Returns a new reference to a new reader over set, which holds one reference on set; nil,
// with set untouched, when the host cannot make the reader. The set's store is neither read
// nor made: the first MoveNext() settles where the walk starts.
VuObjectStruct* DM_OS_ListAll(VuObjectStruct* set) {
  VuObjectStruct* reader = VuNew(&SetReaderDef);
  if (reader == nullptr) return nullptr;
  readerData_(reader).owner = lockInPlace_(set);
  return reader;
}

// Steps to the next member: 1 when the reader then stands on one, 0 at the end of a walk,
// after which the next call starts again at the smallest member. Changes no reference: the
// reader holds none on the member it stands on.
HostWord DM_SR_MoveNext(VuObjectStruct* reader) {
  SetReaderData& r = readerData_(reader);
  if (r.owner == nullptr) return 0;
  const SetStore* store = storeOf_(r.owner);
  if (store == nullptr) {
    // Disposed mid-walk: keep the address to go on from once the set is filled again.
    if (onMember_(r)) r = {MemberPosition{}, 0, r.key, r.owner};
    return 0;
  }
  MemberPosition next = nextPosition_(r, *store);
  if (next == store->members.end()) {
    r = {MemberPosition{}, 0, nullptr, r.owner};
    return 0;
  }
  r = {next, store->stamp, *next, r.owner};
  return 1;
}

// Returns a new reference to the member stepped onto, or nil at the end of a walk (nil is
// never a member, so it marks the end without doubt).
VuObjectStruct* DM_SR_NextValue(VuObjectStruct* reader) {
  if (DM_SR_MoveNext(reader) == 0) return nullptr;
  return lockInPlace_(readerData_(reader).key);
}

// Returns a new reference to the current member, or nil; does not move the reader.
VuObjectStruct* DM_SR_KeyObject(VuObjectStruct* reader, HostWord) {
  return lockInPlace_(heldKey_(readerData_(reader)));
}

// The destructor (bridge/reader_destruction.h): the reader is left all zero, idle and
// holding nothing, and its reference on its set is released; the release may destroy the
// set and its members.
void DM_SR_Destroy(VuObjectStruct* reader) { destroyReader_(readerData_(reader)); }

}  // namespace sets

// ---- class records -----------------------------------------------------------------------
// The records are the C names declared in bridge/class_records.h, at global scope where they
// keep the exported visibility; they name this file's functions.
using namespace sets;

extern "C" {

PropertyDef DM_SR_Properties[] = {
    {.name = "Key", .type = "Object", .getter = HostFunction(DM_SR_KeyObject), .getterParam = 0},
};

MethodDef DM_SR_Methods[] = {
    {.function = HostFunction(DM_SR_MoveNext), .setFunction = nullptr,
     .declaration = "MoveNext() as boolean"},
    {.function = HostFunction(DM_SR_NextValue), .setFunction = nullptr,
     .declaration = "NextValue() as Object"},
};

ClassDef SetReaderDef = {
    .version = kPluginVersion,
    .name = "ObjectSetReader",
    .dataSize = sizeof(SetReaderData),
    .destructor = HostFunction(DM_SR_Destroy),
    .properties = DM_SR_Properties,
    .propertyCount = std::size(DM_SR_Properties),
    .methods = DM_SR_Methods,
    .methodCount = std::size(DM_SR_Methods),
    .interfaces = "Listable",
};

}  // extern "C"
