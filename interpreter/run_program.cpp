// See run_program.h.
#include "interpreter/run_program.h"

#include <algorithm>
#include <exception>
#include <new>
#include <set>

#include "interpreter/declaration_check.h"
#include "interpreter/evaluator.h"
#include "interpreter/parser.h"

namespace interpreter {
namespace {

std::string where_(const std::string& file, Position at) {
  return file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

}  // namespace

int runProgram(host::Host& host, const std::string& source, const std::string& fileName,
               const RunOptions& options, std::ostream& out, std::ostream& err) {
  Program program;
  try {
    program = parseProgram(source);
    checkDeclarations(program, host);
  } catch (const ProgramFault& f) {
    err << where_(fileName, f.position) << ": error: " << f.what() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    err << fileName << ": error: the program is too large to read\n";
    return 1;
  }

  std::vector<host::Obj> before = host.liveObjectList();
  std::set<host::Obj> baseline(before.begin(), before.end());
  Evaluator evaluator(host, out);
  try {
    evaluator.run(program);
  } catch (const ProgramFault& f) {
    evaluator.releaseAll();
    out.flush();
    err << where_(fileName, f.position) << ": error: " << f.what() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    evaluator.releaseAll();
    out.flush();
    err << fileName << ": error: the interpreter ran out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    // The host refusing something the evaluator should have caught first: still one
    // message and a failed run, never an abort.
    evaluator.releaseAll();
    out.flush();
    err << fileName << ": error: " << e.what() << '\n';
    return 1;
  }
  std::vector<std::string> findings = evaluator.releaseAll();
  out.flush();
  if (!options.check) return 0;
  for (host::Obj o : host.liveObjectList()) {
    if (baseline.count(o) != 0) continue;
    int32_t refs = host.refs(o);
    findings.push_back(evaluator.label(o) + " is still alive, with " + std::to_string(refs) +
                       (refs == 1 ? " reference" : " references"));
  }
  for (const std::string& f : findings) err << fileName << ": check: " << f << '\n';
  return findings.empty() ? 0 : 1;
}

}  // namespace interpreter
