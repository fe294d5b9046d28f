// The Host itself: loading a private copy of the plugin, start-up, and the public members,
// most of which hand over to the parts in objects.cpp, strings.cpp and dispatch.cpp.
//
// A private copy gives every Host a library in its state at load. dlopen loads a file
// only once per process, however often it is asked, so each Host copies the plugin to a
// fresh temporary file, loads that and unlinks it at once; the mapping keeps the copy's
// inode alive, so no later copy can be taken for it. ~Host unloads the copy again.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/host_state.h"

#ifndef SUBSTITUTE_HOST_PLUGIN_PATH
#error "the build passes the plugin's path as SUBSTITUTE_HOST_PLUGIN_PATH"
#endif

namespace host {
namespace {

constexpr const char* kCopyPrefix = "substitute-host-";

// A tool's crossings check the poison at every 16th: a write into a destroyed object is
// still found, at the latest by the last check as the object leaves quarantine.
constexpr uint32_t kToolCrossingsPerCheck = 16;

std::vector<HostState*>& liveHosts_() {
  static std::vector<HostState*> hosts;
  return hosts;
}

std::vector<HostState*>& enteredHosts_() {
  static std::vector<HostState*> hosts;
  return hosts;
}

std::string systemError_(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies the plugin to a new temporary file and returns the file's name.
std::string copyPlugin_(const std::string& path) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error(systemError_("cannot open the plugin " + path));
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir ? dir : "/tmp") + "/" + kCopyPrefix + "XXXXXX.so";
  int out = ::mkstemps(name.data(), 3);
  if (out < 0) {
    ::close(in);
    throw std::runtime_error(systemError_("cannot make a copy of the plugin in " + name));
  }
  char buffer[1 << 16];
  ssize_t n;
  bool ok = true;
  while ((n = ::read(in, buffer, sizeof buffer)) > 0)
    ok = ok && ::write(out, buffer, static_cast<size_t>(n)) == n;
  ok = ok && n == 0;
  ::close(in);
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(name.c_str());
    throw std::runtime_error(systemError_("cannot copy the plugin " + path + " to " + name));
  }
  return name;
}

struct RangeSearch {
  const std::string* name;
  std::vector<std::pair<uintptr_t, uintptr_t>>* ranges;
};

int collectRanges_(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<RangeSearch*>(data);
  if (info->dlpi_name == nullptr || *search->name != info->dlpi_name) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD)
      search->ranges->emplace_back(info->dlpi_addr + ph.p_vaddr,
                                   info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  return 1;
}

int countCopies_(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, kCopyPrefix) != nullptr)
    ++*static_cast<int*>(data);
  return 0;
}

}  // namespace

HostState* currentHost_(const void* caller) {
  auto address = reinterpret_cast<uintptr_t>(caller);
  for (HostState* h : liveHosts_())
    for (auto [begin, end] : h->codeRanges)
      if (address >= begin && address < end) return h;
  if (!enteredHosts_().empty()) return enteredHosts_().back();
  return liveHosts_().empty() ? nullptr : liveHosts_().back();
}

// The push may allocate, so it comes before the plugin counts as running.
PluginCall::PluginCall(HostState& host) {
  enteredHosts_().push_back(&host);
  wasRunning_ = swapPluginRunning_(true);
}

PluginCall::~PluginCall() {
  enteredHosts_().pop_back();
  swapPluginRunning_(wasRunning_);
}

std::string Host::defaultPluginPath() { return SUBSTITUTE_HOST_PLUGIN_PATH; }

Host::Host(const std::string& pluginPath) : impl_(std::make_unique<HostState>()) {
  HostState& h = *impl_;
  h.pluginPath = pluginPath;
  h.entryLogs.resize(entryCount_());
  h.cannedResults.resize(entryCount_());
  h.addHostClass_("Object");
  h.addHostClass_("OutOfMemoryException");

  h.copyName = copyPlugin_(pluginPath);
  h.handle = ::dlopen(h.copyName.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string error = h.handle == nullptr ? ::dlerror() : "";
  ::unlink(h.copyName.c_str());
  if (h.handle == nullptr)
    throw std::runtime_error("cannot load the plugin " + pluginPath + ": " + error);
  RangeSearch search{&h.copyName, &h.codeRanges};
  ::dl_iterate_phdr(collectRanges_, &search);
  for (auto [begin, end] : h.codeRanges) addPluginCode_(begin, end);
  liveHosts_().push_back(&h);
}

Host::~Host() {
  HostState& h = *impl_;
  h.checkAll_();
  // The copy's static destructors run inside dlclose and may still reach a host entry, so
  // this Host stays registered until the copy is gone.
  ::dlclose(h.handle);
  for (auto [begin, end] : h.codeRanges) removePluginCode_(begin, end);
  auto& hosts = liveHosts_();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), &h), hosts.end());
  h.freeAll_();
}

int Host::loadedCopies() {
  int count = 0;
  ::dl_iterate_phdr(countCopies_, &count);
  return count;
}

// ---- start-up

int32_t Host::start() { return startWith(resolverFunction()); }

int32_t Host::startWith(void* resolver) {
  void* entry = symbol("REALPluginMain");
  if (entry == nullptr) throw std::runtime_error("the plugin exports no REALPluginMain");
  impl_->checkpoint_();
  PluginCall call(*impl_);
  return reinterpret_cast<int32_t (*)(void*)>(entry)(resolver);
}

int32_t Host::callMain() {
  void* entry = symbol("main");
  if (entry == nullptr) throw std::runtime_error("the plugin exports no main");
  impl_->checkpoint_();
  PluginCall call(*impl_);
  return reinterpret_cast<int32_t (*)(void*)>(entry)(resolverFunction());
}

void* Host::resolverFunction() const { return reinterpret_cast<void*>(resolve_); }

void* Host::symbol(const std::string& name) const { return ::dlsym(impl_->handle, name.c_str()); }

// ---- host entries

namespace {

size_t entryIndexOrThrow_(const std::string& entry) {
  int index = entryIndex_(entry);
  if (index < 0) throw std::runtime_error("the substitute host has no entry \"" + entry + "\"");
  return static_cast<size_t>(index);
}

}  // namespace

void Host::setMissing(const std::string& entry, bool missing) {
  if (missing)
    impl_->missing.insert(entry);
  else
    impl_->missing.erase(entry);
}

void Host::failNextCreateInstance(int times) { impl_->failCreateInstance = times; }

void Host::failNextBuildString(int times) { impl_->failBuildString = times; }

void Host::knowClass(const std::string& className, bool known) {
  HostState& h = *impl_;
  if (ObjectClass* cls = h.classByName_(className)) {
    cls->known = known;
  } else if (known) {
    h.addHostClass_(className);
  }
  if (known)
    h.unknownNames.erase(className);
  else
    h.unknownNames.insert(className);
}

void Host::setEntryResult(const std::string& entry, uint32_t result) {
  impl_->cannedResults[entryIndexOrThrow_(entry)] = result;
}

const std::vector<std::string>& Host::resolverLog() const { return impl_->resolverLog; }

int Host::calls(const std::string& entry) const {
  return impl_->entryLogs[entryIndexOrThrow_(entry)].calls;
}

std::vector<std::vector<uint32_t>> Host::callArgs(const std::string& entry) const {
  size_t index = entryIndexOrThrow_(entry);
  const EntryLog& log = impl_->entryLogs[index];
  size_t arity = static_cast<size_t>(entryArity_(index));
  std::vector<std::vector<uint32_t>> calls(static_cast<size_t>(log.calls));
  for (size_t i = 0; i < calls.size(); ++i)
    calls[i].assign(log.args.begin() + i * arity, log.args.begin() + (i + 1) * arity);
  return calls;
}

void Host::clearLogs() {
  HostState& h = *impl_;
  h.resolverLog.clear();
  for (EntryLog& log : h.entryLogs) log = {};
  h.messages.clear();
  h.raisedExceptions.clear();
}

void Host::recycleDestroyed() {
  HostState& h = *impl_;
  for (ObjectState* s : h.quarantine) h.checkPoisonOf_(*s);
  for (ObjectState* s : h.quarantine) h.freeDestroyed_(s);
  h.quarantine.clear();
  h.destroyedCount = 0;
  h.poisonCursor = 0;
  h.quarantineBytes = 0;
  for (StringState* s : h.deadStrings) h.quarantineBytes += quarantineCost_(*s);
  clearLogs();
}

std::vector<std::string> Host::messages() const { return impl_->messages; }

std::vector<Obj> Host::raisedExceptions() const { return impl_->raisedExceptions; }

// ---- objects

namespace {

ObjectState& stateOrThrow_(HostState& h, Obj o, const char* what) {
  ObjectState* s = h.find_(o);
  if (s == nullptr) throw std::runtime_error(std::string(what) + " on " + h.describe_(o));
  return *s;
}

// The handles given out are the host's own records: any other pointer is refused.
ObjectClass& classOrThrow_(const HostState& h, const ObjectClass* cls, const char* what) {
  for (const auto& c : h.hostClasses)
    if (c.get() == cls) return *c;
  throw std::runtime_error(std::string(what) + ": not a class of this host");
}

}  // namespace

Obj Host::newObject(std::function<void(Obj)> onDestroy) {
  Obj o = impl_->newInstance_(*impl_->hostClasses.front());  // "Object"
  impl_->find_(o)->onDestroy = std::move(onDestroy);
  return o;
}

const ObjectClass* Host::defineObjectClass(const std::string& name,
                                           std::function<void(Obj)> onDestroy) {
  for (const auto& c : impl_->hostClasses)
    if (sameName(c->name, name))
      throw ProgramError(ProgramError::Kind::ClassNameTaken,
                         "a class named " + c->name + " exists already");
  ObjectClass* cls = impl_->addHostClass_(name);
  cls->onDestroy = std::move(onDestroy);
  return cls;
}

// Returns a new object with one reference, owned by the caller.
Obj Host::newObject(const ObjectClass* cls) {
  // The handle is checked by its position among the classes only when it is not the last
  // one looked at: a program making objects of one class pays for the check once.
  HostState& h = *impl_;
  if (cls != h.lastClassMade) {
    classOrThrow_(h, cls, "newObject");
    h.lastClassMade = cls;
  }
  return h.newInstance_(*const_cast<ObjectClass*>(cls));
}

const ObjectClass* Host::objectClass(const std::string& name) const {
  return impl_->classByName_(name);
}

const ObjectClass* Host::objectClass(const ClassInfo& cls) const {
  const auto& all = impl_->classes;
  if (all.empty() || &cls < all.data() || &cls >= all.data() + all.size()) return nullptr;
  return impl_->pluginClasses[static_cast<size_t>(&cls - all.data())];
}

const ObjectClass* Host::classOfObject(Obj o) const {
  return stateOrThrow_(*impl_, o, "classOfObject").cls;
}

const std::string& Host::className(const ObjectClass* cls) const {
  return classOrThrow_(*impl_, cls, "className").name;
}

const ClassInfo* Host::classInfo(const ObjectClass* cls) const {
  const ObjectClass& c = classOrThrow_(*impl_, cls, "classInfo");
  return c.record != nullptr ? &impl_->classes[c.index] : nullptr;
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
  if (s.life == Life::Dead) throw std::runtime_error("setClientData on " + impl_->describe_(o));
  s.clientData = data;
}

void* Host::clientData(Obj o) const { return stateOrThrow_(*impl_, o, "clientData").clientData; }

void Host::setBirthMark(uint32_t mark) { impl_->birthMark = mark; }

uint32_t Host::birthMark(Obj o) const { return stateOrThrow_(*impl_, o, "birthMark").birthMark; }

uint32_t Host::serialOf(Obj o) const { return stateOrThrow_(*impl_, o, "serialOf").serial; }

std::vector<LiveObject> Host::liveObjectReport(size_t limit) const {
  std::vector<LiveObject> list;
  impl_->objects.forEach([&](const ObjectState& s) {
    if (s.life != Life::Dead)
      list.push_back({s.base, s.cls, s.serial, s.birthMark,
                      static_cast<const ObjectHeader*>(static_cast<void*>(s.base))->count});
  });
  auto bySerial = [](const LiveObject& a, const LiveObject& b) { return a.serial < b.serial; };
  if (list.size() > limit) {
    std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(limit), list.end(),
                     bySerial);
    list.resize(limit);
  }
  std::sort(list.begin(), list.end(), bySerial);
  return list;
}

Obj Host::create(const std::string& className) {
  ObjectClass* cls = impl_->classByName_(className);
  if (cls == nullptr)
    throw ProgramError(ProgramError::Kind::UnknownClass,
                       "create: the host knows no class " + className);
  return impl_->newInstance_(*cls);
}

void Host::onDestroy(Obj o, std::function<void(Obj)> hook) {
  ObjectState& s = stateOrThrow_(*impl_, o, "onDestroy");
  if (s.life == Life::Dead) throw std::runtime_error("onDestroy on " + impl_->describe_(o));
  s.onDestroy = std::move(hook);
}

int32_t Host::refs(Obj o) const {
  ObjectState& s = stateOrThrow_(*impl_, o, "refs");
  if (s.life == Life::Dead) {
    impl_->fault_(FaultKind::UseOfDestroyed, "refs of " + impl_->describe_(o), {o});
    return 0;
  }
  return static_cast<const ObjectHeader*>(o)->count;
}

bool Host::alive(Obj o) const {
  const ObjectState* s = impl_->find_(o);
  return s != nullptr && s->life != Life::Dead;
}

bool Host::destroyed(Obj o) const {
  const ObjectState* s = impl_->find_(o);
  return s != nullptr && s->life == Life::Dead;
}

void Host::lock(Obj o) {
  if (o != nullptr) stateOrThrow_(*impl_, o, "lock");
  impl_->checkpoint_();
  impl_->lock_(o, "the host's lock");
}

void Host::release(Obj o) {
  if (o != nullptr) stateOrThrow_(*impl_, o, "release");
  impl_->checkpoint_();
  impl_->release_(o, "the host's release");
}

std::string Host::classOf(Obj o) const { return stateOrThrow_(*impl_, o, "classOf").cls->name; }

uint8_t* Host::dataOf(Obj o) const {
  ObjectState& s = stateOrThrow_(*impl_, o, "dataOf");
  if (s.cls->record == nullptr)
    throw std::runtime_error("dataOf: " + impl_->describe_(o) +
                             " is not an instance of a plugin class");
  return s.base + s.dataOffset;
}

size_t Host::liveObjects() const { return impl_->liveObjects; }
size_t Host::liveStrings() const { return impl_->liveStrings; }
size_t Host::destroyedObjects() const { return impl_->destroyedCount; }

std::vector<Obj> Host::destructionOrder() const {
  std::vector<Obj> order;
  order.reserve(impl_->quarantine.size());
  for (const ObjectState* s : impl_->quarantine) order.push_back(s->base);
  return order;
}

std::vector<Obj> Host::liveObjectList() const {
  std::vector<Obj> list;
  impl_->objects.forEach([&](const ObjectState& s) {
    if (s.life != Life::Dead) list.push_back(s.base);
  });
  std::sort(list.begin(), list.end(),
            [this](Obj a, Obj b) { return impl_->find_(a)->serial < impl_->find_(b)->serial; });
  return list;
}

// ---- strings

void* Host::newString(const std::string& text) {
  return impl_->buildString_(text.data(), static_cast<uint32_t>(text.size()));
}

std::string Host::stringText(const void* s) const {
  if (impl_->findString_(s) == nullptr) throw std::runtime_error("stringText: not a host string");
  std::optional<std::string> text = impl_->stringText_(s);
  if (!text) impl_->fault_(FaultKind::StringFault, "stringText of a released host string");
  return text.value_or("");
}

void Host::unlockString(void* s) {
  if (s != nullptr && impl_->findString_(s) == nullptr)
    throw std::runtime_error("unlockString: not a host string");
  impl_->unlockString_(s, "the host's unlockString");
}

// ---- classes and dispatch

const ClassInfo* Host::findClass(const std::string& name) const {
  ObjectClass* cls = impl_->classByName_(name);
  return cls != nullptr && cls->record != nullptr ? &impl_->classes[cls->index] : nullptr;
}

const std::vector<ClassInfo>& Host::classes() const { return impl_->classes; }

void Host::setDataOffset(const std::string& className, uint32_t offset) {
  if (findClass(className) != nullptr)
    throw std::runtime_error("setDataOffset: " + className + " is registered already");
  if (offset < sizeof(ObjectHeader) || offset % 4 != 0)
    throw std::runtime_error("setDataOffset: the data must lie past the count word, word-aligned");
  impl_->offsetOverrides[className] = offset;
}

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

// ---- strictness

void Host::setFailureHandler(std::function<void(const std::string&)> handler) {
  impl_->failureHandler = std::move(handler);
  impl_->faultHandler = nullptr;
}

void Host::setFaultHandler(std::function<void(const Fault&)> handler) {
  impl_->faultHandler = std::move(handler);
  impl_->failureHandler = nullptr;
}

void Host::setObjectNamer(std::function<std::string(Obj)> namer) {
  impl_->objectNamer = std::move(namer);
}

void Host::setQuarantineBudget(size_t bytes) {
  HostState& h = *impl_;
  if (h.quarantineBudget == 0 && bytes != 0) {
    // From now on the records are counted: start from what is in quarantine already.
    h.quarantineBytes = 0;
    for (const ObjectState* s : h.quarantine) h.quarantineBytes += quarantineCost_(*s);
    h.deadStrings.clear();
    for (auto& [address, s] : h.strings)
      if (s.dead) h.deadStrings.push_back(&s), h.quarantineBytes += quarantineCost_(s);
  }
  h.quarantineBudget = bytes;
  if (bytes != 0) h.trimQuarantine_();
}

void Host::setEntryArgumentLog(bool keep) { impl_->keepEntryArguments = keep; }

void Host::useToolStrictness(size_t quarantineBudget) {
  setQuarantineBudget(quarantineBudget);
  setCrossingPoisonCheck(1, 1, 0);
  impl_->crossingsPerCheck = kToolCrossingsPerCheck;
  setEntryArgumentLog(false);
  impl_->checkStringsAtRelease = false;
}

void Host::checkPoison() { impl_->checkAll_(); }

void Host::setCrossingPoisonCheck(size_t newest, size_t window) {
  impl_->newestChecked = newest;
  impl_->windowChecked = window;
}

void Host::setCrossingPoisonCheck(size_t newest, size_t window, size_t checkAllBelow) {
  setCrossingPoisonCheck(newest, window);
  impl_->checkAllBelow = checkAllBelow;
}

}  // namespace host
