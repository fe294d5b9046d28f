// The report and the object holders of the self-check routines. See self_check.h.
#include "bridge/self_check.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "bridge/host_entries.h"
#include "bridge/references.h"

namespace self_check {
namespace {

// Failures described on lines of their own; the rest are only counted, so a routine that
// goes badly wrong still prints a readable page.
constexpr int32_t kDescribedFailures = 8;

}  // namespace

// Keeps routine as a pointer for the result line that finish() prints, so the text must outlive
// the report; subject is used only here.
Report::Report(const char* routine, const char* subject) : routine_(routine) {
  std::printf("%s: %s, %" PRIu32 " objects\n", routine, subject, kObjectCount);
  // Pushes the heading out before the checks start, so it is still seen if one of them brings the
  // process down.
  std::fflush(stdout);
}

bool Report::record_(bool ok) {
  ++checks_;
  if (!ok) ++failures_;
  return ok;
}

bool Report::expect(bool ok, const char* what) {
  // record_ has already counted this failure when the limit is tested, so failures 1 to 8 get a
  // line and the ninth is only counted.
  if (!record_(ok) && failures_ <= kDescribedFailures) std::printf("  FAILED: %s\n", what);
  return ok;
}

bool Report::expectEqual(const char* what, uint64_t seen, uint64_t expected) {
  bool ok = seen == expected;
  if (!record_(ok) && failures_ <= kDescribedFailures)
    std::printf("  FAILED: %s: %" PRIu64 ", expected %" PRIu64 "\n", what, seen, expected);
  return ok;
}

bool Report::expectNone(const char* what, uint32_t wrong, uint32_t cases) {
  bool ok = wrong == 0;
  if (!record_(ok) && failures_ <= kDescribedFailures)
    std::printf("  FAILED: %s: %" PRIu32 " of %" PRIu32 " wrong\n", what, wrong, cases);
  return ok;
}

int32_t Report::finish() {
  if (failures_ == 0)
    std::printf("%s: passed, %" PRId32 " checks\n", routine_, checks_);
  else
    std::printf("%s: FAILED, %" PRId32 " of %" PRId32 " checks\n", routine_, failures_, checks_);
  std::fflush(stdout);
  return failures_;
}

bool hostCanServe_(Report& report, std::initializer_list<const ClassDef*> classes) {
  // Before start-up the records are not registered and no entry is fetched: the checks
  // below then fail one by one, and nothing is asked of the host.
  bool ok = report.expect(pREAL_GetFunc != nullptr, "the plugin has not been started");
  // expect stands left of && so that it runs even when ok is already false: each missing entry is
  // reported, not just the first.
  ok = report.expect(VuNewRef != nullptr, "the host gave no \"CreateInstance\"") && ok;
  ok = report.expect(VuUnlockReal != nullptr, "the host gave no \"REALUnlockObject\"") && ok;
  for (const ClassDef* classDef : classes) {
    char what[96];
    std::snprintf(what, sizeof what, "the host has no class reference for \"%s\"", classDef->name);
    ok = report.expect(classDef->classRef != 0, what) && ok;
  }
  return ok;
}

int32_t referencesOf_(VuObjectStruct* object) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(object);
  return *reinterpret_cast<const int32_t*>(bytes + REAL_ObjRefOffset);
}

bool gives_(VuObjectStruct* result, VuObjectStruct* expected) {
  // The release may destroy result, so afterwards only its address is compared and the object is
  // not read.
  releaseIfAny_(result);
  return result == expected;
}

// The slots start uninitialized; size_ marks how many hold an object, and nothing past it may be
// read.
Objects::Objects(uint32_t capacity) : objects_(new VuObjectStruct*[capacity]), capacity_(capacity) {}

Objects::~Objects() {
  releaseAll();
  delete[] objects_;
}

void Objects::releaseAll() {
  // Emptied first: a destructor the release runs never meets this room half given back.
  uint32_t count = size_;
  size_ = 0;
  // unlockInPlace_ takes no null, which holds here because make and adopt store an object only
  // after testing it.
  for (uint32_t i = 0; i < count; ++i) unlockInPlace_(objects_[i]);
}

bool Objects::make(Report& report, ClassDef& classDef) {
  // Starts at size_, so objects already kept stay and only the free slots are filled; a full room
  // returns true at once.
  while (size_ < capacity_) {
    VuObjectStruct* object = VuNew(&classDef);
    if (object == nullptr) {
      char what[96];
      std::snprintf(what, sizeof what, "the host made %" PRIu32 " of %" PRIu32 " \"%s\" instances", size_,
                    capacity_, classDef.name);
      report.expect(false, what);
      // Gives back everything in the room, including objects kept before this call.
      releaseAll();
      return false;
    }
    objects_[size_++] = object;
  }
  return true;
}

VuObjectStruct* Objects::makeOne(Report& report, ClassDef& classDef) {
  char what[96];
  std::snprintf(what, sizeof what, "the host made no \"%s\" instance", classDef.name);
  // The instance is made before the room is tested; adopt releases it again when there is no free
  // slot.
  return adopt(report, VuNew(&classDef), what);
}

VuObjectStruct* Objects::adopt(Report& report, VuObjectStruct* object, const char* what) {
  if (!report.expect(object != nullptr, what)) return nullptr;
  if (!report.expect(size_ < capacity_, "a check kept more objects than it made room for")) {
    unlockInPlace_(object);
    return nullptr;
  }
  objects_[size_++] = object;
  return object;
}

bool expectPlaces_(Report& report, const Objects& objects, const ObjectModel& model, bool keysAreObjects,
                   const char* what) {
  std::map<VuObjectStruct*, int32_t> places;
  for (auto [key, value] : model) {
    // An object that is a key once and the value of two pairs gets 1 + 2 = 3 places here, so 4
    // references are expected below.
    if (keysAreObjects) ++places[pointerOf_<VuObjectStruct>(key)];
    ++places[value];
  }
  return objects.expectCounts(report, what, [&](VuObjectStruct* o) {
    // An object found nowhere in the model must be back at 1, the reference the holder keeps.
    auto found = places.find(o);
    return 1 + (found != places.end() ? found->second : 0);
  });
}

int32_t run_(const char* routine, const char* subject, void (*body)(Report& report)) noexcept {
  // Stands outside the try block, so the counts survive an exception and finish() still prints the
  // result line.
  Report report(routine, subject);
  try {
    body(report);
  } catch (const std::exception&) {
    report.expect(false, "memory could not be had; the check stopped there");
  } catch (...) {
    report.expect(false, "the check stopped on an unexpected exception");
  }
  return report.finish();
}

}  // namespace self_check
