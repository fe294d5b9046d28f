// The Host itself: start-up, which Host an entry serves, and the public members, which
// hand over to the parts (host_state.h). Each Host loads a private copy of the plugin
// (plugin_copy.h) and ~Host unloads it again.
#include <algorithm>
#include <stdexcept>

#include "host/host_state.h"

#ifndef SUBSTITUTE_HOST_PLUGIN_PATH
#error "the build passes the plugin's path as SUBSTITUTE_HOST_PLUGIN_PATH"
#endif

namespace host {
namespace {

// A tool's crossings check the poison at every 16th: a write into a destroyed object is
// still found, at the latest by the last check as the object leaves quarantine.
constexpr uint32_t kToolCrossingsPerCheck = 16;

// The list keeps the order in which the Hosts were made, and its back is the fallback of
// currentHostAmong_. The pointers are borrowed, since each HostState is owned by its Host's impl_,
// so an entry has to go before that Host does. As a function-local static, the vector is built at
// the first call.
std::vector<HostState*>& liveHosts_() {
  static std::vector<HostState*> hosts;
  return hosts;
}

// onlyHost_ is derived from the list: the single Host's state while exactly one lives, null with
// none or with two and more. It goes stale as soon as the list changes, so both the constructor
// and the destructor call this right after their change.
void noteLiveHosts_() {
  const auto& hosts = liveHosts_();
  onlyHost_ = hosts.size() == 1 ? hosts.front() : nullptr;
}

}  // namespace

HostState* currentHostAmong_(const void* caller) {
  auto address = reinterpret_cast<uintptr_t>(caller);
  for (HostState* h : liveHosts_())
    for (auto [begin, end] : h->copy.codeRanges)
      if (address >= begin && address < end) return h;
  if (innermostCall_ != nullptr) return innermostCall_->host();
  return liveHosts_().empty() ? nullptr : liveHosts_().back();
}

std::string Host::defaultPluginPath() { return SUBSTITUTE_HOST_PLUGIN_PATH; }

Host::Host(const std::string& pluginPath) : impl_(std::make_unique<HostState>()) {
  HostState& h = *impl_;
  // "Object" has to be the first class added, because newObject(onDestroy) takes
  // classes.all.front() as the class of a plain object.
  h.classes.add("Object");
  h.classes.add("OutOfMemoryException");
  h.copy.load(pluginPath);
  for (auto [begin, end] : h.copy.codeRanges) addPluginCode_(begin, end);
  // Registration comes after the load, so a load that throws leaves no pointer to this state in
  // the list; ~Host does not run for a Host whose constructor threw.
  liveHosts_().push_back(&h);
  noteLiveHosts_();
}

Host::~Host() {
  HostState& h = *impl_;
  // The last full check runs while the copy is still loaded and the objects still have their
  // memory and records.
  h.checkAll_();
  // The copy's static destructors run inside dlclose and may still reach a host entry, so
  // this Host stays registered until the copy is gone.
  h.copy.unload();
  // The ranges are read after the unload, so unload() must leave codeRanges filled for them to be
  // taken out again here.
  for (auto [begin, end] : h.copy.codeRanges) removePluginCode_(begin, end);
  auto& hosts = liveHosts_();
  // Removing by address keeps the other Hosts in their order, so the back of the list is still the
  // one made last, also when Hosts die out of order.
  hosts.erase(std::remove(hosts.begin(), hosts.end(), &h), hosts.end());
  noteLiveHosts_();
  // The objects' memory goes last, because plugin code running during the unload may still touch
  // them.
  h.freeAll_();
}

int Host::loadedCopies() { return PluginCopy::loadedCopies(); }

// ---- start-up

int32_t callStartFunction_(HostState& h, const char* name, void* resolver) {
  void* entry = h.copy.symbol(name);
  if (entry == nullptr) throw std::runtime_error(std::string("the plugin exports no ") + name);
  h.checkpoint_();
  PluginCall call(h);
  return reinterpret_cast<int32_t (*)(void*)>(entry)(resolver);
}

int32_t Host::start() {
  return callStartFunction_(*impl_, "REALPluginMain", reinterpret_cast<void*>(resolve_));
}

void* Host::symbol(const std::string& name) const { return impl_->copy.symbol(name); }

void Host::recycleDestroyed() {
  impl_->objects.freeQuarantine(impl_->faults);
  impl_->entries.clear();
}

std::vector<Obj> Host::raisedExceptions() const { return impl_->entries.raisedExceptions; }

size_t Host::raisedExceptionCount() const { return impl_->entries.raisedExceptions.size(); }

// ---- objects

namespace {

[[noreturn, gnu::noinline]] void unknownObject_(HostState& h, Obj o, const char* what) {
  throw std::runtime_error(std::string(what) + " on " + h.describe_(o));
}

// The record of o, which must be this host's. Inline, the refusal out of line: a program
// runner asks it at every lock and release.
inline ObjectState& stateOrThrow_(HostState& h, Obj o, const char* what) {
  // The record of a destroyed object is found too while it is in quarantine, so success does not
  // mean that o is alive. Callers that need a live object test s.life themselves.
  ObjectState* s = h.find_(o);
  if (s == nullptr) [[unlikely]]
    unknownObject_(h, o, what);
  return *s;
}

// The handles given out are the host's own records: any other pointer is refused.
ObjectClass& classOrThrow_(const HostState& h, const ObjectClass* cls, const char* what) {
  if (!h.classes.owns(cls)) throw std::runtime_error(std::string(what) + ": not a class of this host");
  // Callers hold handles as const, but the records belong to this host, which made them mutable;
  // the cast is made only after ownership is proved.
  return *const_cast<ObjectClass*>(cls);
}

}  // namespace

Obj Host::newObject(std::function<void(Obj)> onDestroy) {
  Obj o = impl_->newInstance_(*impl_->classes.all.front());  // "Object"
  impl_->objects.table.setHook(*impl_->find_(o), std::move(onDestroy));
  return o;
}

const ObjectClass* Host::defineObjectClass(const std::string& name,
                                           std::function<void(Obj)> onDestroy) {
  if (const ObjectClass* c = impl_->classes.byFoldedName(name))
    throw ProgramError(ProgramError::Kind::ClassNameTaken,
                       "a class named " + c->name + " exists already");
  ObjectClass* cls = impl_->classes.add(name);
  cls->onDestroy = std::move(onDestroy);
  return cls;
}

// Returns a new object with one reference, owned by the caller.
Obj Host::newObject(const ObjectClass* cls) {
  // The handle is checked by its position among the classes only when it is not the last
  // one looked at: a program making objects of one class pays for the check once.
  HostState& h = *impl_;
  if (cls != h.classes.lastChecked) {
    classOrThrow_(h, cls, "newObject");
    // Set only after the check has passed, so a refused handle is never remembered and is refused
    // again the next time.
    h.classes.lastChecked = cls;
  }
  return h.newInstance_(*const_cast<ObjectClass*>(cls));
}

Obj Host::newObject(const ObjectClass* cls, void* clientData) {
  HostState& h = *impl_;
  // The remembered handle is shared with the overload without client data, so a program that mixes
  // the two for one class still pays for one check.
  if (cls != h.classes.lastChecked) {
    classOrThrow_(h, cls, "newObject");
    h.classes.lastChecked = cls;
  }
  return h.newInstance_(*const_cast<ObjectClass*>(cls), clientData);
}

const ObjectClass* Host::objectClass(const std::string& name) const {
  return impl_->classes.byName(name);
}

const ObjectClass* Host::objectClass(const ClassInfo& cls) const {
  return impl_->classes.classOf(cls);
}

const ObjectClass* Host::classOfObject(Obj o) const {
  return stateOrThrow_(*impl_, o, "classOfObject").cls;
}

const std::string& Host::className(const ObjectClass* cls) const {
  return classOrThrow_(*impl_, cls, "className").name;
}

const ClassInfo* Host::classInfo(const ObjectClass* cls) const {
  return impl_->classes.infoOf(classOrThrow_(*impl_, cls, "classInfo"));
}

Obj Host::create(const ClassInfo& cls) {
  const ObjectClass* c = objectClass(cls);
  if (c == nullptr)
    throw ProgramError(ProgramError::Kind::UnknownClass,
                       "create: " + cls.name + " is not a class registered with this host");
  return impl_->newInstance_(*const_cast<ObjectClass*>(c));
}

void Host::setClientData(Obj o, void* data) {
  ObjectState& s = stateOrThrow_(*impl_, o, "setClientData");
  // A dead object's data can be read but no longer changed, so the label a namer finds in
  // quarantine is the one the object had in life.
  if (s.life == Life::Dead) throw std::runtime_error("setClientData on " + impl_->describe_(o));
  s.clientData = data;
}

void* Host::clientData(Obj o) const { return stateOrThrow_(*impl_, o, "clientData").clientData; }

void Host::setBirthMark(uint32_t mark) { impl_->objects.birthMark = mark; }

uint32_t Host::birthMark(Obj o) const { return stateOrThrow_(*impl_, o, "birthMark").birthMark; }

uint32_t Host::serialOf(Obj o) const { return stateOrThrow_(*impl_, o, "serialOf").serial; }

std::vector<LiveObject> Host::liveObjectReport(size_t limit) const {
  std::vector<LiveObject> list;
  // The table's own order is not relied on; the serials give the order of creation. The count is
  // read from the object's header, since the record does not supply it here.
  impl_->objects.table.forEach([&](const ObjectState& s) {
    if (s.life != Life::Dead)
      list.push_back({s.base, s.cls, s.serial, s.birthMark,
                      static_cast<const ObjectHeader*>(static_cast<void*>(s.base))->count});
  });
  auto bySerial = [](const LiveObject& a, const LiveObject& b) { return a.serial < b.serial; };
  if (list.size() > limit) {
    // Moves the `limit` oldest to the front without sorting the rest. With serials 9, 4, 7, 2 and
    // a limit of 2, the front holds 2 and 4 in some order, the resize drops 7 and 9, and the sort
    // below puts 2 before 4. A limit of 0 leaves an empty list.
    std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(limit), list.end(),
                     bySerial);
    list.resize(limit);
  }
  std::sort(list.begin(), list.end(), bySerial);
  return list;
}

Obj Host::create(const std::string& className) {
  ObjectClass* cls = impl_->classes.byName(className);
  if (cls == nullptr)
    throw ProgramError(ProgramError::Kind::UnknownClass,
                       "create: the host knows no class " + className);
  return impl_->newInstance_(*cls);
}

void Host::onDestroy(Obj o, std::function<void(Obj)> hook) {
  ObjectState& s = stateOrThrow_(*impl_, o, "onDestroy");
  // The last release of a dead object is behind it, so a hook attached now would never run.
  if (s.life == Life::Dead) throw std::runtime_error("onDestroy on " + impl_->describe_(o));
  impl_->objects.table.setHook(s, std::move(hook));
}

int32_t Host::refs(Obj o) const {
  ObjectState& s = stateOrThrow_(*impl_, o, "refs");
  // The count word of a destroyed object has been poisoned and says nothing about references, so
  // it is not read. The 0 is what the caller gets if the fault handler returns.
  if (s.life == Life::Dead) {
    impl_->fault_(FaultKind::UseOfDestroyed, "refs of " + impl_->describe_(o), {o});
    return 0;
  }
  return static_cast<const ObjectHeader*>(o)->count;
}

// Not the opposite of destroyed(): for a pointer without a record, such as a foreign one or an
// object whose memory was given back, both answer false.
bool Host::alive(Obj o) const {
  const ObjectState* s = impl_->find_(o);
  return s != nullptr && s->life != Life::Dead;
}

void* Host::clientDataIfAlive(Obj o, bool* alive) const {
  const ObjectState* s = impl_->find_(o);
  *alive = s != nullptr && s->life != Life::Dead;
  return *alive ? s->clientData : nullptr;
}

bool Host::destroyed(Obj o) const {
  const ObjectState* s = impl_->find_(o);
  return s != nullptr && s->life == Life::Dead;
}

void Host::lock(Obj o) {
  // Nil still counts as a crossing, so the checkpoint runs, but there is no count to change.
  if (o == nullptr) return impl_->checkpoint_();
  ObjectState& s = stateOrThrow_(*impl_, o, "lock");
  impl_->checkpoint_();
  impl_->lock_(s, "the host's lock");
}

void Host::release(Obj o) {
  if (o == nullptr) return impl_->checkpoint_();
  ObjectState& s = stateOrThrow_(*impl_, o, "release");
  impl_->checkpoint_();
  impl_->release_(s, "the host's release");
}

bool Host::lockIfAlive(Obj o) {
  ObjectState* s = impl_->find_(o);
  // Refused before the checkpoint, so a failed attempt is not a crossing and runs no checks.
  if (s == nullptr || s->life == Life::Dead) return false;
  impl_->checkpoint_();
  // The count is raised directly because the record was just found and is not dead, which is all
  // this needs to know.
  ++headerOf(o).count;
  return true;
}

bool Host::releaseIfAlive(Obj o) {
  ObjectState* s = impl_->find_(o);
  if (s == nullptr || s->life == Life::Dead) return false;
  impl_->checkpoint_();
  // This may be the last reference, so s and o are not used after it. The true that follows says
  // that a reference was released, not that o still lives.
  impl_->release_(*s, "the host's release");
  return true;
}

std::string Host::classOf(Obj o) const { return stateOrThrow_(*impl_, o, "classOf").cls->name; }

uint8_t* Host::dataOf(Obj o) const {
  ObjectState& s = stateOrThrow_(*impl_, o, "dataOf");
  // Only a class with a plugin record has a data area; "Object" and the classes a program defines
  // have none.
  if (s.cls->record == nullptr)
    throw std::runtime_error("dataOf: " + impl_->describe_(o) +
                             " is not an instance of a plugin class");
  return s.base + s.dataOffset;
}

size_t Host::liveObjects() const { return impl_->objects.liveCount; }
size_t Host::liveStrings() const { return impl_->strings.liveCount; }
size_t Host::destroyedObjects() const { return impl_->objects.destroyedCount; }

std::vector<Obj> Host::destructionOrder() const {
  std::vector<Obj> order;
  order.reserve(impl_->objects.quarantine.size());
  // The quarantine iterates from its oldest entry, which is the order of destruction. Objects
  // already freed from it are missing, so the list can be shorter than destroyedObjects().
  for (const ObjectState* s : impl_->objects.quarantine) order.push_back(s->base);
  return order;
}

std::vector<Obj> Host::liveObjectList() const {
  std::vector<Obj> list;
  impl_->objects.table.forEach([&](const ObjectState& s) {
    if (s.life != Life::Dead) list.push_back(s.base);
  });
  // The list holds only addresses, so each comparison looks up both serials.
  std::sort(list.begin(), list.end(),
            [this](Obj a, Obj b) { return impl_->find_(a)->serial < impl_->find_(b)->serial; });
  return list;
}

// ---- strings

void* Host::newString(const std::string& text) {
  return impl_->strings.build(text.data(), static_cast<uint32_t>(text.size()));
}

std::string Host::stringText(const void* s) const {
  // Two different failures: a pointer the host has no record of is the caller's mistake and
  // throws, while a known string that was released is reported as a fault and reads as "" if the
  // handler returns.
  if (impl_->strings.find(s) == nullptr) throw std::runtime_error("stringText: not a host string");
  std::optional<std::string> text = impl_->strings.text(s);
  if (!text) impl_->fault_(FaultKind::StringFault, "stringText of a released host string");
  return text.value_or("");
}

void Host::unlockString(void* s) {
  // Null skips the lookup and is passed on. A released string still on record also gets past this
  // test, which refuses only unknown pointers.
  if (s != nullptr && impl_->strings.find(s) == nullptr)
    throw std::runtime_error("unlockString: not a host string");
  impl_->unlockString_(s, "the host's unlockString");
}

// ---- classes and dispatch

// Over the plugin's classes only, a dozen or so: a scan.
const ClassInfo* Host::findClass(const std::string& name) const {
  const ClassInfo* folded = nullptr;
  for (const ClassInfo& c : impl_->classes.infos) {
    if (c.name == name) return &c;
    if (folded == nullptr && sameName(c.name, name)) folded = &c;
  }
  return folded;
}

const std::vector<ClassInfo>& Host::classes() const { return impl_->classes.infos; }

Value Host::call(Obj self, const std::string& method, const std::vector<Value>& args) {
  return impl_->call_(self, method, args);
}

Value Host::call(Obj self, const MethodInfo& method, const std::vector<Value>& args) {
  return impl_->call_(self, method, args);
}

void Host::assign(Obj self, const std::string& method, const std::vector<Value>& args,
                  Value assigned) {
  impl_->assign_(self, method, args, assigned);
}

void Host::assign(Obj self, const MethodInfo& method, const std::vector<Value>& args,
                  Value assigned) {
  impl_->assign_(self, method, args, assigned);
}

Value Host::get(Obj self, const std::string& property) { return impl_->get_(self, property); }

Value Host::callResolved(Obj self, const MethodInfo& method, std::span<const Value> args) {
  return impl_->call_(self, method, args);
}

void Host::assignResolved(Obj self, const MethodInfo& method, std::span<const Value> args,
                          Value assigned) {
  impl_->assign_(self, method, args, assigned);
}

Value Host::getResolved(Obj self, const PropertyInfo& property) {
  return impl_->get_(self, property);
}

// callResolved and assignResolved with a handover are dispatch.cpp's, which inlines the
// dispatch into them.

Value Host::getResolved(Obj self, const PropertyInfo& property, Handover handover) {
  return impl_->get_(self, property, handover);
}

// ---- strictness

void Host::setFailureHandler(std::function<void(const std::string&)> handler) {
  impl_->faults.failureHandler = std::move(handler);
  // Faults::report asks faultHandler first, so one left in place would hide the handler just set.
  // Setting null here clears both, which brings back the printed message and the abort.
  impl_->faults.faultHandler = nullptr;
}

void Host::setFaultHandler(std::function<void(const Fault&)> handler) {
  impl_->faults.faultHandler = std::move(handler);
  impl_->faults.failureHandler = nullptr;
}

void Host::setObjectNamer(std::function<std::string(Obj)> namer) {
  impl_->faults.namer = std::move(namer);
}

void Host::setQuarantineBudget(size_t bytes) {
  HostState& h = *impl_;
  // Bytes are not counted until the first budget is set. Counting then stays on, even after a
  // return to 0, so a later budget finds the total up to date and does not start over.
  if (bytes != 0 && !h.objects.countBytes) {
    // From now on the quarantine is counted: start from what is in it already.
    h.objects.countBytes = true;
    h.objects.quarantineBytes = 0;
    for (const ObjectState* s : h.objects.quarantine)
      h.objects.quarantineBytes += ObjectStore::quarantineCost(*s);
    h.strings.startCounting();
  }
  // The budget is stored before the trim, which takes no argument. With 0 nothing is trimmed, as 0
  // stands for no bound and not for an empty quarantine.
  h.quarantineBudget = bytes;
  if (bytes != 0) h.trimQuarantine_();
}

void Host::setEntryArgumentLog(bool keep) { impl_->entries.keepArguments = keep; }

void Host::useToolStrictness(size_t quarantineBudget) {
  setQuarantineBudget(quarantineBudget);
  setCrossingPoisonCheck(1, 1, 0);
  impl_->objects.checkEveryNthCrossing(kToolCrossingsPerCheck);
  setEntryArgumentLog(false);
  impl_->strings.checkAtRelease = false;
  impl_->objects.table.useArena();
  impl_->objects.minimumSize = kToolMinimumObjectSize;
}

void Host::checkPoison() { impl_->checkAll_(); }

void Host::setCrossingPoisonCheck(size_t newest, size_t window) {
  // checkAllBelow is left as it was, so while the quarantine is below that bound each check still
  // covers all of it and these two numbers have no effect yet.
  impl_->objects.newestChecked = newest;
  impl_->objects.windowChecked = window;
}

void Host::setCrossingPoisonCheck(size_t newest, size_t window, size_t checkAllBelow) {
  setCrossingPoisonCheck(newest, window);
  impl_->objects.checkAllBelow = checkAllBelow;
}

}  // namespace host
