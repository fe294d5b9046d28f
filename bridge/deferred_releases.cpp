// The nesting count of destructions and the list of deferred contents. See
// deferred_releases.h.
#include "bridge/deferred_releases.h"

namespace {

// How many library destructors are running, one inside the other.
uint32_t depth = 0;

// The deferred records, first in first out, linked through their `next`.
DeferredRelease* first = nullptr;
DeferredRelease* last = nullptr;

DeferredRelease* takeFirst_() noexcept {
  DeferredRelease* record = first;
  if (record == nullptr) return nullptr;
  first = record->next;
  if (first == nullptr) last = nullptr;
  record->next = nullptr;
  return record;
}

}  // namespace

DestructionScope::DestructionScope() noexcept : tooDeep_(++depth > kDestructionDepth) {}

DestructionScope::~DestructionScope() {
  // Only the outermost scope works through the list, after its own container is done.
  // Each record is off the list before its releases run: they may run destructors, whose
  // scopes nest from level 2 again and may defer further records, which this loop then
  // meets in turn.
  if (depth == 1)
    while (DeferredRelease* record = takeFirst_()) record->release(record);
  --depth;
}

void deferRelease_(DeferredRelease* record, void (*release)(DeferredRelease*)) noexcept {
  record->next = nullptr;
  record->release = release;
  if (last != nullptr)
    last->next = record;
  else
    first = record;
  last = record;
}
