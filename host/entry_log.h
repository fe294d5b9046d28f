// What the plugin asked of the host entries, for the tests to read back: the names asked
// of the resolver, each entry's calls with their arguments, the texts shown and the
// exceptions raised; and what the entries answer where a test decides (a canned result,
// an entry the resolver says is missing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// The calls the plugin made to one entry: how many, and their arguments laid end to end,
// `arity` words per call.
struct EntryLog {
  int calls = 0;
  std::vector<uint32_t> args;
};

struct EntryLogs {
  explicit EntryLogs(size_t entries) : logs(entries), canned(entries) {}

  // One call of the entry at index, with its arguments unless they are not kept.
  // Never throws (every entry records its call before anything else): when memory for the
  // arguments cannot be had, the log of arguments stops, as setEntryArgumentLog(false).
  void record(size_t index, std::initializer_list<uint32_t> args) noexcept {
    EntryLog& log = logs[index];
    ++log.calls;
    if (!keepArguments) return;
    try {
      log.args.insert(log.args.end(), args.begin(), args.end());
    } catch (...) {
      keepArguments = false;
      for (EntryLog& l : logs) l.args.clear();
    }
  }
  std::vector<std::vector<uint32_t>> callArgs(size_t index, size_t arity) const;
  // Forgets every call, name, text and exception; keeps the answers.
  void clear();

  std::vector<std::string> resolverLog;
  std::vector<EntryLog> logs;          // by entry index
  bool keepArguments = true;
  std::vector<uint32_t> canned;        // by entry index
  std::set<std::string> missing;
  std::vector<std::string> messages;   // "RuntimeMsgBox"
  std::vector<Obj> raisedExceptions;   // "RuntimeRaiseException"
};

}  // namespace host
