// Fuzzer of the interpreter's front end: an input is a program's text, read by the lexer and
// the parser and, when it parses, checked and compiled by the whole-program checker against
// the plugin's classes, as `plugin-host run` does before anything runs. Nothing runs: the
// program fuzzer (fuzz/programs/) covers running programs.
//
// What must hold for every input, however mangled: no crash, no sanitizer report, no hang
// (libFuzzer's -timeout), at most the error count the check promises, an error message for
// every refusal, and nothing the check made left alive in the host. The inputs begin as the
// examples and the test programs (tools/fuzz.sh seeds the run with them) and change by
// whole tokens (front_end_mutator.cpp) as well as by bytes, so that most of them still lex
// and many still parse, and the checker sees programs that are nearly right.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "host/host.h"
#include "interpreter/checker.h"
#include "interpreter/parser.h"
#include "interpreter/runtime.h"

namespace {

constexpr size_t kMaxErrors = 20;

host::Host& theHost() {
  // Made once and never destroyed: the plugin stays loaded for the whole run, as libFuzzer
  // keeps reading the coverage counters inside it.
  static host::Host* const made = [] {
    auto* h = new host::Host();
    h->start();
    return h;
  }();
  return *made;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "front_end_fuzzer: %s\n", what.c_str());
  std::abort();
}

void checkErrors(const std::vector<interpreter::ProgramFault>& errors, const char* stage) {
  if (errors.size() > kMaxErrors) fail(std::string(stage) + " reported more errors than its limit");
  for (const interpreter::ProgramFault& e : errors) {
    if (std::string(e.what()).empty()) fail(std::string(stage) + " reported an error without a message");
    if (e.position.line < 1) fail(std::string(stage) + " reported an error with no line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  theHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  host::Host& host = theHost();
  const size_t objectsBefore = host.liveObjects();
  const size_t stringsBefore = host.liveStrings();
  interpreter::ParseResult parsed;
  try {
    parsed = interpreter::parseProgram(source, kMaxErrors);
  } catch (const std::bad_alloc&) {
    return 0;  // "the program is too large to read", as plugin-host says
  }
  checkErrors(parsed.errors, "the parser");
  if (!parsed.errors.empty()) return 0;
  {
    interpreter::TypeTable types;
    interpreter::CompiledProgram compiled;
    std::ostringstream out;
    interpreter::Runtime runtime(host, out);
    std::vector<interpreter::ProgramFault> errors;
    try {
      errors = interpreter::checkProgram(parsed.program, host, runtime, types, compiled, kMaxErrors);
    } catch (const std::bad_alloc&) {
      return 0;  // "the program is too large to check"
    }
    checkErrors(errors, "the check");
  }
  if (host.liveObjects() != objectsBefore) fail("the check left host objects alive");
  if (host.liveStrings() != stringsBefore) fail("the check left host strings alive");
  return 0;
}
