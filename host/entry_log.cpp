// The entry logs.
#include "host/entry_log.h"

namespace host {

// Each entry's arguments lie end to end in one flat vector, which callArgs cuts back into calls by
// arity.
void EntryLogs::record(size_t index, std::initializer_list<uint32_t> args) {
  EntryLog& log = logs[index];
  ++log.calls;
  if (keepArguments) log.args.insert(log.args.end(), args.begin(), args.end());
}

std::vector<std::vector<uint32_t>> EntryLogs::callArgs(size_t index, size_t arity) const {
  const EntryLog& log = logs[index];
  std::vector<std::vector<uint32_t>> calls;
  // Calls counted while keepArguments was off leave too few words to split, so the answer is
  // empty.
  if (log.args.size() < static_cast<size_t>(log.calls) * arity) return calls;
  calls.resize(static_cast<size_t>(log.calls));
  // With arity 2, call 1 takes words 2 and 3.
  for (size_t i = 0; i < calls.size(); ++i)
    calls[i].assign(log.args.begin() + static_cast<std::ptrdiff_t>(i * arity),
                    log.args.begin() + static_cast<std::ptrdiff_t>((i + 1) * arity));
  return calls;
}

// Canned results and missing names stay in force.
void EntryLogs::clear() {
  resolverLog.clear();
  for (EntryLog& log : logs) log = {};
  messages.clear();
  raisedExceptions.clear();
}

}  // namespace host
