// The self-check routines and what they share. Each routine (one per subsystem, in
// maps/, sets/ and numbermap/) exercises its classes with many host objects made through
// the host after start-up, checks what it reads back, prints a heading and one result line
// on standard output and returns its number of failed checks. No host call reaches them:
// they are exported for code built on the library (and `plugin-host selfcheck`), which
// calls them once the plugin has started.
//
// What they share lives here: the report (heading, a line for each of the first few
// failures, the result line), the test that the host can serve a check at all, and the
// holders that give back every object a check made, on every way out of it, an exception
// included.
//
// Workload: a routine runs rarely, by hand or in CI, and makes 100,000 objects; it must be
// safe before start-up and with a host that lacks an entry or makes no instance, when it
// reports a failure instead of running.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>

#include "bridge/abi.h"
#include "bridge/records.h"

extern "C" {
PLUGIN_EXPORT int32_t DM_Ma_SelfCheck();  // ObjectMap, ObjectNumbers and their readers
PLUGIN_EXPORT int32_t DM_Sp_SelfCheck();  // SparseArray and SparseReader
PLUGIN_EXPORT int32_t DM_OS_SelfCheck();  // SetOfObjects and ObjectSetReader
PLUGIN_EXPORT int32_t DM_SelfCheck();     // NumberMap and NumberMapReader
}

namespace self_check {

// Objects each routine makes: enough for stores and trees many levels deep, few enough
// for a run of well under a second in the substitute host.
constexpr uint32_t kObjectCount = 100000;

// The checks of one routine and their outcome on standard output.
class Report {
 public:
  // Prints the heading "ROUTINE: SUBJECT, 100000 objects".
  Report(const char* routine, const char* subject);

  // One check: counts a failure unless ok; the first few failures get a line of their
  // own. Each returns ok.
  bool expect(bool ok, const char* what);
  bool expectEqual(const char* what, uint64_t seen, uint64_t expected);
  // A check over many cases: fails when any of them went wrong.
  bool expectNone(const char* what, uint32_t wrong, uint32_t cases);

  int32_t failures() const { return failures_; }
  // Prints the result line, "ROUTINE: passed, N checks" or
  // "ROUTINE: FAILED, F of N checks", flushes, and returns the failures.
  int32_t finish();

 private:
  bool record_(bool ok);

  const char* routine_;
  int32_t checks_ = 0;
  int32_t failures_ = 0;
};

// Whether the host can serve a check: the plugin has started, the host gave
// "CreateInstance" and "REALUnlockObject", and every class named is registered. Reports
// each thing missing as a failure.
bool hostCanServe_(Report& report, std::initializer_list<const ClassDef*> classes);

// The reference count of a live host object, read where the host keeps it.
int32_t referencesOf_(VuObjectStruct* object);

// Whether a call's object result is expected (nil included). Steals result: the reference
// it came with is given back at once.
bool gives_(VuObjectStruct* result, VuObjectStruct* expected);

// Host objects a check made, each with the one reference that creation gave the check,
// in a room of fixed capacity (a growing container would ask the C++ runtime for more of
// itself than the plugin carries). The destructor releases them all, so every way out of
// a check gives them back.
class Objects {
 public:
  // Room for capacity objects. Throws std::bad_alloc.
  explicit Objects(uint32_t capacity);
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;
  ~Objects();

  // Fills the room with new instances of classDef. When the host makes fewer, reports it,
  // gives back those made and returns false.
  bool make(Report& report, ClassDef& classDef);
  // Makes one new instance of classDef and keeps it; null, reported, when the host makes
  // none or the room is full.
  VuObjectStruct* makeOne(Report& report, ClassDef& classDef);
  // Takes over the check's reference on object (a result that carries one); a null object
  // is reported, and an object for which there is no room is released and reported.
  VuObjectStruct* adopt(Report& report, VuObjectStruct* object, const char* what);

  VuObjectStruct* operator[](uint32_t i) const { return objects_[i]; }
  uint32_t size() const { return size_; }
  VuObjectStruct* const* begin() const { return objects_; }
  VuObjectStruct* const* end() const { return objects_ + size_; }

  // Checks that every object has expected(object) references.
  template <class Expected>
  bool expectCounts(Report& report, const char* what, Expected expected) const {
    uint32_t wrong = 0;
    for (VuObjectStruct* object : *this)
      if (referencesOf_(object) != expected(object)) ++wrong;
    return report.expectNone(what, wrong, size_);
  }

  // Gives back every object now (the destructor does it otherwise).
  void releaseAll();

 private:
  VuObjectStruct** objects_;
  uint32_t size_ = 0;
  uint32_t capacity_;
};

// What a map from keys to objects must hold, key to value in ascending key order; the key
// is an object's address where keys are objects.
using ObjectModel = std::map<uint32_t, VuObjectStruct*>;

// Checks that every object holds the check's own reference plus one for each place it
// stands in model: each value, and each key too when keysAreObjects.
bool expectPlaces_(Report& report, const Objects& objects, const ObjectModel& model, bool keysAreObjects,
                   const char* what);

// Runs one routine's body between its heading and its result line. The body reports its
// checks; an exception out of it (memory that cannot be had) is one more failure, and the
// holders it unwound through have given back what they held.
int32_t run_(const char* routine, const char* subject, void (*body)(Report& report)) noexcept;

}  // namespace self_check
