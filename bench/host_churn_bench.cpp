// The substitute host's own cost per crossing, on the path a program runner takes: objects
// made, stored into a container and released, straight through the Host API with the
// records resolved once, as `plugin-host run` calls it. Each workload runs under the full
// strictness of the test suite and under a tool's (Host::useToolStrictness, a 16 MB
// quarantine), in one run, so the two read as a ratio.
//
// Workloads, each `n` passes:
//   sparse-fill    o = new Object; a.Value(i) = o; release o        (i = 1 .. n)
//   sparse-churn   the same with one key: every pass destroys the object stored before
//   map-fill       o = new Object; m.Value(o) = o; release o        (ObjectMap, object keys)
//   map-churn      o = new Object; m.Value(o) = o; m.Value(o) = nil; release o
// A fill ends with Dispose, inside the timed part.
//
// Every (workload, mode) pair runs in a child process of its own, so that each reports its
// own peak resident memory (the whole process: the host, the plugin and the objects).
// Each pair runs `runs` times, interleaved; the table gives the median ns per pass and the
// largest peak.
//
// Run: build/bench/host_churn_bench [n=1000000] [runs=3] [full-n=100000]
// (full-n: the passes under full strictness, whose quarantine grows without bound.)
// For a profiler, one workload in one process: host_churn_bench one sparse-churn tool 100000
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

using host::Obj;
using host::Type;
using host::Value;

enum class Workload { SparseFill, SparseChurn, MapFill, MapChurn };
const char* const kWorkloadNames[] = {"sparse-fill", "sparse-churn", "map-fill", "map-churn"};

struct Row {
  Workload workload;
  bool tool;
  std::vector<double> nsPerPass;
  long peakKb = 0;
};

// Runs one workload in this (child) process; returns ns per pass.
double runWorkload(Workload w, bool tool, size_t n) {
  host::Host h;
  h.start();
  if (tool) h.useToolStrictness();
  const bool sparse = w == Workload::SparseFill || w == Workload::SparseChurn;
  const host::ClassInfo& cls = *h.findClass(sparse ? "SparseArray" : "ObjectMap");
  const host::MethodInfo& put =
      host::chooseOverload(cls, "Value", {sparse ? Type::UInt32 : Type::Object},
                           host::CallForm::Assignment, Type::Object);
  const host::MethodInfo& dispose = host::chooseOverload(cls, "Dispose", {});
  Obj container = h.create(cls);
  const host::ObjectClass* plain = h.objectClass("Object");

  auto start = std::chrono::steady_clock::now();
  for (size_t i = 1; i <= n; ++i) {
    Obj o = h.newObject(plain);
    Value key = sparse ? host::u32(w == Workload::SparseFill ? static_cast<uint32_t>(i) : 1u)
                       : host::obj(o);
    h.assignResolved(container, put, {&key, 1}, host::obj(o));
    if (w == Workload::MapChurn) h.assignResolved(container, put, {&key, 1}, host::obj(nullptr));
    h.release(o);
  }
  h.callResolved(container, dispose, {});
  auto stop = std::chrono::steady_clock::now();
  h.release(container);
  return std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(n);
}

// One child run: its ns per pass and its peak resident memory in kB.
bool runChild(Workload w, bool tool, size_t n, double& ns, long& peakKb) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    double result = runWorkload(w, tool, n);
    ssize_t written = write(fds[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(fds[1]);
  ssize_t got = read(fds[0], &ns, sizeof ns);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  peakKb = usage.ru_maxrss;
  return got == sizeof ns && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: %s [n=1000000] [runs=3] [full-n=100000]\n"
                "       %s one WORKLOAD full|tool N\n"
                "The substitute host's cost per pass and peak memory on object churn through a container\n"
                "(sparse-fill, sparse-churn, map-fill, map-churn), under the test suite's full strictness\n"
                "(full-n passes) and a tool's (n passes), each in a child process, runs times interleaved;\n"
                "the table gives medians and the largest peak. Progress goes to standard error.\n",
                argv[0], argv[0]);
    return 0;
  }
  // One workload in this process, for a profiler: host_churn_bench one WORKLOAD full|tool N
  if (argc == 5 && std::strcmp(argv[1], "one") == 0) {
    for (int w = 0; w < 4; ++w)
      if (std::strcmp(argv[2], kWorkloadNames[w]) == 0) {
        double ns = runWorkload(static_cast<Workload>(w), std::strcmp(argv[3], "tool") == 0,
                                std::strtoul(argv[4], nullptr, 10));
        std::printf("%.0f ns per pass\n", ns);
        return 0;
      }
    return 2;
  }
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  size_t fullN = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 100'000;

  std::vector<Row> rows;
  for (int w = 0; w < 4; ++w)
    for (bool tool : {false, true}) rows.push_back({static_cast<Workload>(w), tool, {}, 0});
  for (int run = 0; run < runs; ++run) {
    for (Row& row : rows) {
      double ns;
      long peak;
      if (!runChild(row.workload, row.tool, row.tool ? n : fullN, ns, peak)) {
        std::fprintf(stderr, "%s (%s) failed\n", kWorkloadNames[static_cast<int>(row.workload)],
                     row.tool ? "tool" : "full");
        return 1;
      }
      row.nsPerPass.push_back(ns);
      row.peakKb = std::max(row.peakKb, peak);
      std::fprintf(stderr, "[run %d/%d] %s (%s): %.0f ns per pass, peak %.1f MB\n", run + 1, runs,
                   kWorkloadNames[static_cast<int>(row.workload)], row.tool ? "tool" : "full", ns, peak / 1024.0);
    }
  }

  std::printf("| workload | passes (full / tool) | full ns/pass | tool ns/pass | full / tool | "
              "full peak MB | tool peak MB |\n|---|--:|--:|--:|--:|--:|--:|\n");
  for (size_t i = 0; i < rows.size(); i += 2) {
    const Row& full = rows[i];
    const Row& tool = rows[i + 1];
    double f = median(full.nsPerPass), t = median(tool.nsPerPass);
    std::printf("| %s | %zu / %zu | %.0f | %.0f | %.1f | %.1f | %.1f |\n",
                kWorkloadNames[static_cast<int>(full.workload)], fullN, n, f, t, f / t,
                full.peakKb / 1024.0, tool.peakKb / 1024.0);
  }
  return 0;
}
