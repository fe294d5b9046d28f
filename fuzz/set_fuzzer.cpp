// Fuzzer of SetOfObjects and ObjectSetReader, against the model below. An input makes the
// plain objects (some with a step for their destruction hook) and two sets, then runs its
// steps. Members are any entity: plain objects, the sets (a set may be its own member),
// readers (a set may hold a reader over itself); KeysAnd adds the sets it makes.
//
// The model says what the design says: adding takes one reference on a new member;
// removing takes the member out, then releases it; Key(n) is the n-th member in address
// order, nil for 0 or past the end; KeysAnd(nil) is the receiver with one more reference,
// KeysAnd(other) leaves both operands as they are (an operand without a store gets none)
// and makes a new set holding a reference on each common member, nil when the host makes
// no instance; Dispose() detaches the members
// and releases them in address order, going round while releases add new ones; memory
// that cannot be had leaves the set as it was and raises the out-of-memory exception. A
// reader walks in address order, goes on after the member it stood on when the set
// changes, and waits (suspended) while a disposed set has no store.
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "fuzz/fuzz_world.h"

namespace fuzz {
namespace {

constexpr uint32_t kJumps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 1000, 0xffffffff};

struct SetModel {
  std::set<uint32_t> members;
  bool hasStore = false;
};

struct ReaderModel {
  enum State { Idle, OnMember, Suspended } state = Idle;
  int owner = -1;
  uint32_t key = 0;  // the member, or where a suspended walk goes on
};

class SetWorld : public World {
 protected:
  void setUp(Input& in) override {
    int plains = 3 + in.byte() % 6;
    for (int i = 0; i < plains; ++i) addPlain(in);
    for (int i = 0; i < 2; ++i) sets_[addEntity(host.create("SetOfObjects"), Sort::Container)] = {};
  }

  std::string describe(int) const override {
    std::ostringstream text;
    text << "SetOfObjects model:";
    for (auto& [id, m] : sets_) {
      text << "\n  set " << id << (m.hasStore ? "" : " (no store)") << ":" << std::hex;
      for (uint32_t k : m.members) text << ' ' << k;
      text << std::dec;
    }
    for (auto& [id, r] : readers_) text << "\n  reader " << id << " on " << r.owner << " state " << r.state << std::hex << ' ' << r.key << std::dec;
    return text.str();
  }

  // ---- the model's plugin -----------------------------------------------------------------
  void disposeInModel(int set) override {
    SetModel& m = sets_[set];
    while (m.hasStore) {
      auto members = m.members;
      m.members.clear();
      m.hasStore = false;
      for (uint32_t k : members) release(kModel, idOf(k));
    }
  }
  uint32_t modelMoveNext(ReaderModel& r) {
    const SetModel& m = sets_[r.owner];
    if (!m.hasStore) {
      if (r.state == ReaderModel::OnMember) r.state = ReaderModel::Suspended;
      return 0;
    }
    auto next = r.state == ReaderModel::Idle ? m.members.begin() : m.members.upper_bound(r.key);
    if (next == m.members.end()) {
      r = {ReaderModel::Idle, r.owner, 0};
      return 0;
    }
    r = {ReaderModel::OnMember, r.owner, *next};
    return 1;
  }
  uint32_t modelKey(const ReaderModel& r) const {
    const SetModel& m = sets_.at(r.owner);
    return r.state == ReaderModel::OnMember && m.hasStore && m.members.count(r.key) ? r.key : 0;
  }
  int forgetReader(int id) override { return forgetReaderIn(readers_, id); }

  void runStep(int w, const Step& s, bool nested, Fault fault) override {
    const int op = s.op % 14;
    note(w, op);
    const bool noMemory = !nested && refusedInStep();
    const bool noInstance = !nested && fault == Fault::NoInstance;
    const int set = containerOf(w, s.c);
    switch (op) {
      case 0:    // HasKey(x) = true
      case 1: {  // HasKey(x) = false
        int x = pick(w, s.a, true, Sort::Plain);
        if (!hold(w, {set, x})) return;
        if (w == kReal) {
          host.assign(entities[set].real, "HasKey", {host::obj(objectAt(word(x)))}, host::boolean(op == 0));
        } else if (x >= 0) {
          SetModel& m = sets_[set];
          if (op == 0 && noMemory) {
            modelRaised();
          } else if (op == 0) {
            m.hasStore = true;
            if (m.members.insert(word(x)).second) lock(kModel, x);
          } else if (m.hasStore && m.members.erase(word(x)) != 0) {
            release(kModel, x);
          }
        }
        unhold(w, {set, x});
        return;
      }
      case 2: {  // HasKey(x)
        int x = pick(w, s.a, true, Sort::Plain);
        if (!hold(w, {set, x})) return;
        if (w == kReal)
          note(w, host.call(entities[set].real, "HasKey", {host::obj(objectAt(word(x)))}).word);
        else
          note(w, x >= 0 && sets_[set].members.count(word(x)) ? 1 : 0);
        unhold(w, {set, x});
        return;
      }
      case 3:  // Count
        if (!hold(w, {set})) return;
        note(w, w == kReal ? host.get(entities[set].real, "Count").word : sets_[set].members.size());
        unhold(w, {set});
        return;
      case 4: {  // Key(jump)
        uint32_t jump = kJumps[s.a % std::size(kJumps)];
        if (!hold(w, {set})) return;
        if (w == kReal) {
          took(host.call(entities[set].real, "Key", {host::u32(jump)}));
        } else {
          const auto& members = sets_[set].members;
          auto at = members.begin();
          if (jump >= 1 && jump <= members.size()) std::advance(at, jump - 1);
          note(w, jump >= 1 && jump <= members.size() ? *at : 0);
        }
        unhold(w, {set});
        return;
      }
      case 5: {  // KeysAnd(other)
        int other = pick(w, s.a, false, Sort::Container);
        if (!hold(w, {set, other})) return;
        if (w == kReal) {
          host::Value v = host.call(entities[set].real, "KeysAnd", {host::obj(objectAt(word(other)))});
          if (other < 0) {
            note(w, v.word == word(set) ? 1 : 0);
            if (!v.isNil()) ++entities[set].own[w];  // the receiver, with a new reference
          } else {
            note(w, v.isNil() ? 0 : 2);
            if (!v.isNil()) made(v.object(), Sort::Container);
          }
        } else if (other < 0) {
          note(w, 1);
          lock(kModel, set);
          ++entities[set].own[w];
        } else if (noMemory) {
          note(w, 0);
          modelRaised();
        } else {
          note(w, noInstance ? 0 : 2);
          if (!noInstance) {
            int made = claim(Sort::Container);
            SetModel& result = sets_[made];
            for (uint32_t k : sets_[set].members)
              if (sets_[other].members.count(k)) result.members.insert(k);
            result.hasStore = !result.members.empty();
            for (uint32_t k : result.members) lock(kModel, idOf(k));
          }
        }
        unhold(w, {set, other});
        return;
      }
      case 6:  // Dispose()
        disposeInWorld(w, set);
        return;
      case 7: {  // ListAll()
        if (!hold(w, {set})) return;
        if (int reader = listAll(w, set, noInstance); w == kModel && reader >= 0) {
          readers_[reader] = {ReaderModel::Idle, set, 0};
          lock(kModel, set);
        }
        unhold(w, {set});
        return;
      }
      case 8:     // MoveNext()
      case 9:     // NextValue()
      case 10: {  // Key
        int reader = pick(w, s.a, false, Sort::Reader);
        if (reader < 0) return note(w, kSkipped);
        if (!hold(w, {reader})) return;
        if (w == kReal) {
          Obj r = entities[reader].real;
          if (op == 8)
            note(w, host.call(r, "MoveNext").word);
          else if (op == 9)
            took(host.call(r, "NextValue"));
          else
            took(host.get(r, "Key"));
        } else {
          ReaderModel& r = readers_[reader];
          if (op == 8)
            note(w, modelMoveNext(r));
          else if (op == 9)
            note(w, modelMoveNext(r) ? r.key : 0);
          else
            note(w, modelKey(r));
        }
        unhold(w, {reader});
        return;
      }
      case 11:  // the fuzzer drops a reference it holds on a reader
      case 12:  // ... or on anything
        return dropReference(w, s.a, op == 12, Sort::Reader);
      case 13:  // ... or takes one more
        return takeReference(w, s.a);
    }
  }

 private:
  std::map<int, SetModel> sets_;
  std::map<int, ReaderModel> readers_;
};

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  fuzz::SetWorld world;
  world.run(in);
  return 0;
}
