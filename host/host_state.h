// The inside of a Host, shared by the files of the host library: the loaded copy, the
// classes, the objects with their memory, the host strings, the entry logs and the
// switches. Each file adds one part of the behaviour:
//
//   host.cpp           loading the private copy, start-up, the Host's public members
//   entries.cpp        the entry table, the resolver and every host entry
//   objects.cpp        object memory, reference counts, destruction, poison and guards
//   strings.cpp        host strings
//   registration.cpp   "PluginRegisterClass" and the data offsets
//   dispatch.cpp       call, assign and get through the class records
//   class_listing.cpp  the class browser's text
//
// Which Host a host entry belongs to: the plugin calls entries as plain C functions, with
// no way to say which Host it was loaded by. An entry called from the code of a loaded
// copy belongs to that copy's Host. Otherwise (a plugin function that hands over to an
// entry with a tail jump, called directly by a test) it belongs to the Host that is
// running a call into its plugin (calls nest: a destructor run from a release inside a
// call), and outside every call to the most recently made Host that still lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"
#include "host/object_table.h"
#include "host/plugin_code.h"
#include "host/records.h"

namespace host {

// Every host object, plain or an instance of a plugin class, is one block:
//
//   byte  0        4          8         12        16 ...... dataOffset ......... +dataSize ...... size
//        [magic ][classRef ][serial  ][count   ][ filler   ][ plugin data      ][ guard         ]
//
// The count word sits at 12, where the plugin adds and removes references in place. A plain
// "Object" has no data and no filler: bytes 16 to 63 are guard. Every block is at least 64 bytes (the
// plugin's probe of the count's position reads that far) and ends with at least 16 guard
// bytes. Header, filler and guard never change while the object lives; a changed byte is a
// write by the plugin outside its data. A destroyed object is filled with kPoisonByte
// throughout and stays in quarantine, its memory never reused while the Host lives.
struct ObjectHeader {
  uint32_t magic;
  uint32_t classRef;
  uint32_t serial;
  int32_t count;
};
static_assert(sizeof(ObjectHeader) == 16);
static_assert(offsetof(ObjectHeader, count) == 12);

constexpr uint32_t kObjectMagic = 0x4a424f48;  // "HOBJ"
constexpr uint32_t kMinimumObjectSize = 64;
constexpr uint32_t kGuardSize = 16;
constexpr uint8_t kFillerByte = 0xc5;
constexpr uint8_t kGuardByte = 0xa7;
constexpr uint8_t kPoisonByte = 0xdd;
// A word of a destroyed object, all poison: what its count word reads until written.
constexpr uint32_t kPoisonWord = 0x01010101u * kPoisonByte;

// A class the host knows. Its address is the class reference that "pluginObjectType"
// answers and "CreateInstance" takes.
struct ObjectClass {
  std::string name;
  bool known = true;                  // answers "pluginObjectType"
  ClassRecord* record = nullptr;      // the plugin's record; null for the host's classes
  size_t index = 0;                   // into HostState::classes, for plugin classes
  std::function<void(Obj)> onDestroy;  // a program's class: runs at each object's end
};

enum class Life { Alive, Dying, Dead };

struct ObjectState {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  ObjectClass* cls = nullptr;
  uint32_t serial = 0;
  uint32_t dataOffset = 0;            // 16 for the host's classes, which have no data
  uint32_t dataSize = 0;
  Life life = Life::Alive;
  bool reported = false;              // a broken guard or poison is reported once
  uint32_t birthMark = 0;
  void* clientData = nullptr;
  std::function<void(Obj)> onDestroy;
};

// What one destroyed object or released string takes while it is in quarantine: its
// block, its record in the map and the allocator's words for both.
constexpr size_t kRecordOverhead = 4 * sizeof(void*) + 16;
inline size_t quarantineCost_(const ObjectState& s) {
  return s.size + sizeof(ObjectState) + kRecordOverhead;
}

// A host string, as "REALBuildString" makes it:
//
//   word  0        1          2        3
//        [magic ][storage  ][count  ][length ]
//
// followed in the same block by its storage: one leading byte, the characters, a zero
// byte and kGuardSize guard bytes. The plugin relies on the second word only.
struct StringHeader {
  uint32_t magic;
  uint32_t storage;
  int32_t count;
  uint32_t length;
};
static_assert(sizeof(StringHeader) == 16);
static_assert(offsetof(StringHeader, storage) == 4);

constexpr uint32_t kStringMagic = 0x52545348;  // "HSTR"

struct StringState {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t length = 0;
  bool dead = false;
  bool reported = false;
};

inline size_t quarantineCost_(const StringState& s) {
  return s.size + sizeof(std::pair<const uintptr_t, StringState>) + kRecordOverhead;
}

// The calls the plugin made to one entry: how many, and their arguments laid end to end,
// `arity` words per call.
struct EntryLog {
  int calls = 0;
  std::vector<uint32_t> args;
};

struct HostState {
  // ---- the loaded copy
  std::string pluginPath;
  void* handle = nullptr;
  std::string copyName;               // the copy's (already unlinked) file name
  std::vector<std::pair<uintptr_t, uintptr_t>> codeRanges;

  // ---- classes
  std::vector<std::unique_ptr<ObjectClass>> hostClasses;  // every class, host and plugin
  std::vector<ClassInfo> classes;     // plugin classes, in registration order
  std::vector<ObjectClass*> pluginClasses;  // the host's record of each, in the same order
  const ObjectClass* lastClassMade = nullptr;  // newObject(cls)'s last checked handle
  std::map<std::string, uint32_t> offsetOverrides;  // setDataOffset(), by class name

  // ---- objects
  ObjectTable objects;                // by address; records never move
  std::deque<ObjectState*> quarantine;                 // in order of destruction
  size_t destroyedCount = 0;          // since the start or the last recycleDestroyed()
  size_t liveObjects = 0;
  uint32_t nextSerial = 1;
  uint32_t birthMark = 0;             // what the next object made carries
  size_t poisonCursor = 0;            // where the bounded poison check goes on
  size_t newestChecked = 64;          // what the bounded check covers at each crossing:
  size_t windowChecked = 256;         //   the newest dead objects and a rolling window
  size_t checkAllBelow = 512;         //   once the quarantine holds more than this
  uint32_t crossingsPerCheck = 1;     // a tool's: only every nth crossing checks
  uint32_t crossingsUnchecked = 0;
  size_t quarantineBudget = 0;        // bytes; 0 = unbounded
  size_t quarantineBytes = 0;         // what the quarantined objects and strings take

  // ---- strings
  std::unordered_map<uintptr_t, StringState> strings;
  std::deque<StringState*> deadStrings;  // in order of release
  size_t liveStrings = 0;
  int failBuildString = 0;
  bool checkStringsAtRelease = true;  // every string's bytes at each last release

  // ---- entries and switches
  std::vector<std::string> resolverLog;
  std::vector<EntryLog> entryLogs;    // by entry index
  bool keepEntryArguments = true;
  std::vector<uint32_t> cannedResults;
  std::set<std::string> missing;
  std::set<std::string> unknownNames;  // knowClass(name, false) before the class exists
  int failCreateInstance = 0;
  std::vector<std::string> messages;
  std::vector<Obj> raisedExceptions;

  std::function<void(const std::string&)> failureHandler;
  std::function<void(const Fault&)> faultHandler;
  std::function<std::string(Obj)> objectNamer;

  // ---- objects.cpp
  void fault_(FaultKind kind, const std::string& message, std::initializer_list<Obj> objects = {});
  ObjectState* find_(Obj o);
  const ObjectState* find_(Obj o) const;
  std::string describe_(Obj o) const;
  ObjectClass* addHostClass_(const std::string& name);
  ObjectClass* classByName_(const std::string& name) const;
  ObjectClass* classByRef_(uint32_t classRef) const;
  Obj newInstance_(ObjectClass& cls);
  void lock_(Obj o, const char* who);
  void release_(Obj o, const char* who);
  bool intact_(ObjectState& state);   // header, filler and guard as written; reports once
  void checkPoisonOf_(ObjectState& state);
  void checkpoint_();                 // the poison check run at every crossing
  void checkAll_();                   // every destroyed object's poison, every live guard
  void trimQuarantine_();             // frees the oldest past the budget
  void freeDestroyed_(ObjectState* state);  // its poison checked; its memory and record go
  void freeAll_();
  void runHook_(const std::function<void(Obj)>& hook, Obj o);

  // ---- strings.cpp
  void* buildString_(const char* chars, uint32_t length);
  void unlockString_(void* s, const char* who);
  StringState* findString_(const void* s);
  // The characters of a live host string; nothing for a released or unknown one.
  std::optional<std::string> stringText_(const void* s);
  void checkStrings_();
  void freeString_(StringState* state);

  // ---- registration.cpp
  void registerClass_(ClassRecord* record);
  uint32_t dataOffsetFor_(const std::string& name) const;

  // ---- dispatch.cpp
  Value call_(Obj self, const std::string& method, std::span<const Value> args);
  Value call_(Obj self, const MethodInfo& method, std::span<const Value> args);
  Value callRecord_(Obj self, const ClassInfo& cls, const MethodInfo& method,
                    std::span<const Value> args);
  void assign_(Obj self, const std::string& method, std::span<const Value> args,
               Value assigned);
  void assign_(Obj self, const MethodInfo& method, std::span<const Value> args,
               Value assigned);
  void assignRecord_(Obj self, const ClassInfo& cls, const MethodInfo& method,
                     std::span<const Value> args, Value assigned);
  Value get_(Obj self, const std::string& property);
  Value get_(Obj self, const PropertyInfo& property);
  Value getRecord_(Obj self, const ClassInfo& cls, const PropertyInfo& property);
};

// ---- which Host the entries serve (host.cpp)
// caller: the return address of the entry call.
HostState* currentHost_(const void* caller);

// The scope of one call from the host into the plugin: this Host is current, and the
// plugin is running, until the call returns.
class PluginCall {
 public:
  explicit PluginCall(HostState& host);
  ~PluginCall();
  PluginCall(const PluginCall&) = delete;
  PluginCall& operator=(const PluginCall&) = delete;

 private:
  bool wasRunning_;
};

// The scope of one host entry call made by the plugin: host code runs until it returns.
class HostCode {
 public:
  HostCode() : wasRunning_(swapPluginRunning_(false)) {}
  ~HostCode() { swapPluginRunning_(wasRunning_); }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

 private:
  bool wasRunning_;
};

// ---- entries.cpp
// The index of the named entry in the entry table, or -1.
int entryIndex_(const std::string& name);
size_t entryCount_();
int entryArity_(size_t index);
// The resolver handed to REALPluginMain.
void* resolve_(const char* name);

// ---- dispatch.cpp
// Calls a plugin function with one 32-bit word per argument (cdecl) and returns eax.
// It allocates nothing: whatever is allocated while the plugin runs counts as the plugin's.
uint32_t invoke_(uint32_t function, std::span<const uint32_t> words);

}  // namespace host
