// The frame of a model-based run: the host, the ledger of the model world, the comparison
// of the two worlds after every step and the clean-up at the end of an input. See
// fuzz_world.h.
#include "fuzz/fuzz_world.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/failing_malloc.h"

namespace fuzz {

// Every World shares this one host, so counts read from it are compared with the baselines that
// run() takes first, not with zero.
host::TestHost& theHost() {
  // Made once and never destroyed: the plugin's copy stays loaded for the whole run, as
  // libFuzzer keeps reading the coverage counters inside it.
  static host::TestHost* const made = [] {
    auto* h = new host::TestHost();
    h->start();
    return h;
  }();
  return *made;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

// The five bytes are read in separate statements to fix their order, which a saved input depends
// on. In run(), d also selects the fault.
Step readStep(Input& in) {
  Step s;
  s.op = in.byte();
  s.a = in.byte();
  s.b = in.byte();
  s.c = in.byte();
  s.d = in.byte();
  return s;
}

World::World() : host(theHost()) {}

// The index is the entity's id in both worlds. Entities are never removed here, so an id stays
// valid after its object dies.
int World::addEntity(Obj real, Sort sort) {
  Entity e;
  e.real = real;
  e.sort = sort;
  entities.push_back(e);
  return static_cast<int>(entities.size()) - 1;
}

// Records an instance the plugin has just made. It stays unborn in the model, hidden from the
// model's picks, until claim() takes it from the queue.
int World::made(Obj real, Sort sort) {
  int id = addEntity(real, sort);
  entities[id].born[kModel] = false;
  pending_.push_back(id);
  return id;
}

// Takes the oldest instance waiting, so the model must expect instances in the order the plugin
// made them. Both worlds then know the object by the same id.
int World::claim(Sort sort) {
  if (pending_.empty()) fail("the model expects an instance that the plugin did not make");
  int id = pending_.front();
  pending_.erase(pending_.begin());
  if (entities[id].sort != sort) fail("the plugin made an instance of another sort");
  entities[id].born[kModel] = true;
  return id;
}

int World::listAll(int w, int container, bool noInstance) {
  if (w == kReal) {
    host::Value v = host.call(entities[container].real, "ListAll");
    note(w, v.isNil() ? 0 : 1);
    return v.isNil() ? -1 : made(v.object(), Sort::Reader);
  }
  note(w, noInstance ? 0 : 1);
  return noInstance ? -1 : claim(Sort::Reader);
}

int World::addPlain(Input& in) {
  Obj o = host.newObject();
  int id = addEntity(o, Sort::Plain);
  // About one object in two calls back when it dies.
  if (in.byte() & 1) {
    entities[id].hasStep = true;
    entities[id].step = readStep(in);
    // The real half of the hook; release() runs the same step for the model. It captures the id,
    // not a reference, because entities may grow before the object dies.
    host.onDestroy(o, [this, id](Obj) {
      // The hook's step must run without faults, as the model runs it with Fault::None.
      disarm();
      runStep(kReal, entities[id].step, true, Fault::None);
    });
  }
  return id;
}

bool World::alive(int w, int i) const {
  if (i < 0) return false;
  const Entity& e = entities[i];
  if (w == kModel) return !e.dead && e.refs > 0;
  // The count is asked for too, so an object that has lost its last reference reads as dead, as in
  // the model.
  return host.alive(e.real) && host.refs(e.real) > 0;
}

// At least one container must be born in w, since the remainder needs a non-empty list. Dead
// containers stay in the choice, so callers still have to check for life.
int World::containerOf(int w, uint8_t byte) const {
  std::vector<int> ids;
  for (size_t i = 0; i < entities.size(); ++i)
    if (entities[i].sort == Sort::Container && entities[i].born[w]) ids.push_back(static_cast<int>(i));
  return ids[byte % ids.size()];
}

// Keeps the operands alive through a call. All are checked before any is locked, so a refusal
// changes no count; -1 stands for no object and passes.
bool World::hold(int w, std::initializer_list<int> ids) {
  for (int id : ids)
    if (id >= 0 && !alive(w, id)) {
      note(w, kSkipped);
      return false;
    }
  for (int id : ids)
    if (id >= 0) lock(w, id);
  return true;
}

void World::unhold(int w, std::initializer_list<int> ids) {
  for (int id : ids)
    if (id >= 0) release(w, id);
}

void World::dropReference(int w, uint8_t operand, bool anySort, Sort sort) {
  int id = pick(w, operand, anySort, sort);
  if (id < 0 || entities[id].own[w] == 0) return note(w, kSkipped);
  // Lowered before the release, which can run a hook whose step looks at the same count.
  --entities[id].own[w];
  release(w, id);
}

void World::takeReference(int w, uint8_t operand) {
  int id = pick(w, operand, true, Sort::Plain);
  if (id < 0 || !alive(w, id)) return note(w, kSkipped);
  ++entities[id].own[w];
  lock(w, id);
}

// One choice beyond the matching entities means none. With three matches, byte 6 gives 6 % 4 = 2,
// the third match, and byte 7 gives 3, so -1.
int World::pick(int w, uint8_t byte, bool anySort, Sort sort) const {
  int n = 0;
  auto wanted = [&](const Entity& e) { return (anySort || e.sort == sort) && e.born[w]; };
  for (const Entity& e : entities)
    if (wanted(e)) ++n;
  int chosen = byte % (n + 1);
  if (chosen == n) return -1;
  for (size_t i = 0; i < entities.size(); ++i)
    if (wanted(entities[i]) && chosen-- == 0) return static_cast<int>(i);
  return -1;
}

int World::idOf(uint32_t word) const {
  for (size_t i = 0; i < entities.size(); ++i)
    if (wordOf(entities[i].real) == word) return static_cast<int>(i);
  return -1;
}

void World::lock(int w, int i) {
  if (w == kReal) {
    host.lock(entities[i].real);
    return;
  }
  ++entities[i].refs;
}

void World::release(int w, int i) {
  Entity& e = entities[i];
  if (w == kReal) {
    host.release(e.real);
    return;
  }
  if (e.dead || e.refs <= 0) fail("the model released dead entity " + std::to_string(i));
  if (--e.refs > 0) return;
  // As the host does: the hook, then the class destructor, then the object is gone.
  e.dead = true;
  if (e.hasStep) runStep(kModel, e.step, true, Fault::None);
  // Looked up again by index, because the hook's step may have added entities and moved the
  // storage behind e.
  if (entities[i].sort != Sort::Plain) destroyInModel(i);
  // Appended last, so whatever died during the hook or destructor comes first: a reader holding
  // its owner's last reference is listed after that owner.
  modelOrder_.push_back(i);
}

void World::destroyInModel(int id) {
  if (entities[id].sort == Sort::Container) return disposeInModel(id);
  // A reader gives back its reference to its owner, if it still has one, which may destroy the
  // owner in turn.
  if (int owner = forgetReader(id); owner >= 0) release(kModel, owner);
}

void World::disposeInWorld(int w, int id) {
  // Held so that the container outlives its own Dispose, even if that drops the other references
  // to it.
  if (!hold(w, {id})) return;
  disposing(w, id);
  if (w == kReal)
    host.call(entities[id].real, "Dispose");
  else
    disposeInModel(id);
  unhold(w, {id});
}

void World::disarm() {
  // Carried over before the reset, so runTopLevel() still counts refusals that came before a hook.
  refusedCarried_ += failing_malloc::refused();
  failing_malloc::reset();
  host.failNextCreateInstance(0);
}

// The real world runs first, because the model needs its outcome: the instances waiting to be
// claimed and whether any allocation was refused.
void World::runTopLevel(const Step& step, Fault fault) {
  log_[kReal].clear();
  log_[kModel].clear();
  refusedCarried_ = 0;
  failing_malloc::reset();
  if (fault == Fault::NoMemory) failing_malloc::refuse(0, 0);
  if (fault == Fault::NoMemoryAfterOne) failing_malloc::refuse(0, 1);
  if (fault == Fault::NoInstance) host.failNextCreateInstance(1);
  runStep(kReal, step, false, fault);
  refusedInStep_ = refusedCarried_ + failing_malloc::refused() > 0;
  // Both faults are lifted before the model runs, so its own allocations succeed and an unused
  // fault does not reach the next step.
  failing_malloc::reset();
  host.failNextCreateInstance(0);
  runStep(kModel, step, false, fault);
  compare("a step");
}

void World::compare(const char* when) {
  ++steps_;
  auto fault = [&](const std::string& what) {
    std::ostringstream text;
    text << what << " after " << when << " (step " << steps_ << ")\n  real log: ";
    for (uint32_t w : log_[kReal]) text << std::hex << w << ' ';
    text << "\n  model log:";
    for (uint32_t w : log_[kModel]) text << ' ' << std::hex << w;
    text << "\n" << describe(kModel);
    fail(text.str());
  };
  // Checked first, since an unclaimed instance would also upset the later comparisons and hide the
  // cause.
  if (!pending_.empty()) fault("the plugin made an instance that the model does not expect");
  if (log_[kReal] != log_[kModel]) fault("the plugin's results differ from the model's");
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (e.dead) {
      if (!host.destroyed(e.real)) fault("entity " + std::to_string(i) + " should be destroyed");
      continue;
    }
    if (!host.alive(e.real)) fault("entity " + std::to_string(i) + " was destroyed early");
    if (host.refs(e.real) != e.refs)
      fault("entity " + std::to_string(i) + " has " + std::to_string(host.refs(e.real)) +
            " references, the model says " + std::to_string(e.refs));
  }
  std::vector<int> realOrder;
  // Objects outside the ledger have no id and are left out of the order.
  for (Obj o : host.destructionOrder())
    if (int id = idOf(wordOf(o)); id >= 0) realOrder.push_back(id);
  if (realOrder != modelOrder_) fault("the order of destruction differs");
  if (host.raisedExceptions().size() - realRaisesAtStart_ != modelRaises_)
    fault("the out-of-memory exceptions raised differ");
}

void World::run(Input& in) {
  // Both baselines are taken before setUp(), so everything it makes counts as this input's own.
  liveAtStart_ = host.liveObjects();
  realRaisesAtStart_ = host.raisedExceptions().size();
  setUp(in);
  compare("setting up");
  // steps_ counts comparisons, so setting up uses one of the 512.
  while (!in.done() && steps_ < 512) {
    Step step = readStep(in);
    // The top of d's range selects the fault: 0xc5 gives NoMemoryAfterOne, and anything below
    // 0xa0, five values in eight, gives none.
    Fault fault = step.d >= 0xe0 ? Fault::NoInstance
                  : step.d >= 0xc0 ? Fault::NoMemoryAfterOne
                  : step.d >= 0xa0 ? Fault::NoMemory
                                   : Fault::None;
    runTopLevel(step, fault);
  }
  finish();
}

void World::finish() {
  // Dispose() of every container breaks every cycle a container can be part of; a hook
  // run by a release may fill one again, so it goes round until nothing is held.
  for (int round = 0; round < 8; ++round) {
    // Cleared here because these releases bypass runTopLevel(), which otherwise empties the logs.
    log_[kReal].clear();
    log_[kModel].clear();
    for (int w : {kReal, kModel})
      for (size_t i = 0; i < entities.size(); ++i)
        if (entities[i].sort == Sort::Container && entities[i].born[w] && alive(w, static_cast<int>(i)))
          disposeInWorld(w, static_cast<int>(i));
    compare("disposing of everything");
    log_[kReal].clear();
    log_[kModel].clear();
    // The fuzzer's own references: readers first, then containers, then plain objects.
    for (int w : {kReal, kModel})
      for (Sort sort : {Sort::Reader, Sort::Container, Sort::Plain})
        for (size_t i = 0; i < entities.size(); ++i)
          while (entities[i].sort == sort && entities[i].born[w] && entities[i].own[w] > 0) {
            --entities[i].own[w];
            release(w, static_cast<int>(i));
          }
    compare("dropping every reference");
    bool anyAlive = false;
    for (const Entity& e : entities) anyAlive = anyAlive || !e.dead;
    if (!anyAlive) break;
  }
  size_t modelAlive = 0;
  for (const Entity& e : entities) modelAlive += e.dead ? 0 : 1;
  // Entities still alive in the model after the last round are expected in the host as well, so
  // only a difference from that number is a leak.
  if (host.liveObjects() != liveAtStart_ + modelAlive)
    fail("objects leaked: " + std::to_string(host.liveObjects() - liveAtStart_ - modelAlive));
  // Only when nothing of this input is left alive are the host's destroyed objects recycled.
  if (modelAlive == 0) host.recycleDestroyed();
}

}  // namespace fuzz

// The plugin is loaded before the first input, so libFuzzer counts its coverage from the
// start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::theHost();
  return 0;
}
