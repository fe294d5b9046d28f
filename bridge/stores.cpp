// The library's one source of change stamps. See stores.h.
#include "bridge/stores.h"

namespace {

uint32_t lastStamp = 0;

}  // namespace

uint32_t nextChangeStamp_() noexcept {
  if (++lastStamp == 0) ++lastStamp;
  return lastStamp;
}
