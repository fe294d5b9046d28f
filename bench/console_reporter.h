// The console of every Google Benchmark main in bench/: what a reader sees while a run goes
// and how it looks in a file.
//
// - Each benchmark's rows are written and flushed as it finishes, so a redirected run
//   streams rather than appearing at the end; while none finishes (with repetitions
//   interleaved at random most finish late in the run), standard error gets a line every
//   10 s saying how many have and how long the run has taken.
// - Colour only on a terminal: a reporter handed to RunSpecifiedBenchmarks keeps the options
//   it was made with, which would otherwise be colour everywhere. `--benchmark_color=` still
//   decides when given.
// - The context (date, CPUs, caches, load average) as the library prints it, less its
//   "Library was built as DEBUG" warning, which a reader can do nothing about: Debian's
//   libbenchmark is built without NDEBUG, so the library's own checks run around every
//   benchmark's loop, the plugin's and its peers' alike. One line says so in its place.
//
// A main uses it only for the console format; with `--benchmark_format=json` (the scripts of
// bench/ read that) the library's own JSON reporter is left in place.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The value of `--name=value` among args, or `fallback`.
inline std::string flagValue(int argc, char** argv, const char* name, const char* fallback) {
  std::string result = fallback;
  size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') result = argv[i] + length + 1;
  return result;
}

// Whether the display is the console's (the default), as opposed to json or csv.
inline bool consoleFormat(int argc, char** argv) {
  return flagValue(argc, argv, "--benchmark_format", "console") == "console";
}

// Tabular always; colour where --benchmark_color says so, or on a terminal when it says auto.
inline benchmark::ConsoleReporter::OutputOptions consoleOptions(int argc, char** argv) {
  std::string color = flagValue(argc, argv, "--benchmark_color", "auto");
  bool on = color == "true" || color == "yes" || color == "1" || (color == "auto" && isatty(STDOUT_FILENO));
  return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

class Console : public benchmark::ConsoleReporter {
 public:
  explicit Console(OutputOptions options) : ConsoleReporter(options) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() override { stopHeartbeat_(); }

  // What ConsoleReporter::ReportContext does, with the context printed here (no warning).
  bool ReportContext(const Context& context) override {
    name_field_width_ = context.name_field_width;
    printed_header_ = false;
    prev_counters_.clear();
    printContext_(GetErrorStream(), context);
    startHeartbeat_();
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    GetOutputStream().flush();
    std::lock_guard<std::mutex> hold(mutex_);
    ++finished_;
  }

  void Finalize() override {
    stopHeartbeat_();
    ConsoleReporter::Finalize();
    GetOutputStream().flush();
  }

 private:
  static void printContext_(std::ostream& out, const Context& context) {
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", std::localtime(&now));
    const benchmark::CPUInfo& cpu = context.cpu_info;
    out << date << "\nRunning " << (Context::executable_name ? Context::executable_name : "") << "\n";
    out << "Run on (" << cpu.num_cpus << " X " << std::fixed << std::setprecision(0) << cpu.cycles_per_second / 1e6
        << " MHz CPU" << (cpu.num_cpus > 1 ? "s" : "") << ")\n";
    if (!cpu.caches.empty()) out << "CPU Caches:\n";
    for (const auto& cache : cpu.caches) {
      out << "  L" << cache.level << " " << cache.type << " ";
      if (cache.size >= 1024 * 1024) out << cache.size / (1024 * 1024) << " MiB";
      else out << cache.size / 1024 << " KiB";
      if (cache.num_sharing != 0) out << " (x" << cpu.num_cpus / cache.num_sharing << ")";
      out << "\n";
    }
    if (!cpu.load_avg.empty()) {
      out << "Load Average: " << std::setprecision(2);
      for (size_t i = 0; i < cpu.load_avg.size(); ++i) out << (i ? ", " : "") << cpu.load_avg[i];
      out << "\n";
    }
    out << "Benchmark library: Debian's build, made without NDEBUG; its own checks cost every row alike.\n";
    out.unsetf(std::ios::floatfield);
    out << std::setprecision(6) << std::flush;
  }

  void startHeartbeat_() {
    stopHeartbeat_();
    stop_ = false;
    finished_ = 0;
    heartbeat_ = std::thread([this] {
      auto started = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> hold(mutex_);
      while (!wake_.wait_for(hold, std::chrono::seconds(10), [this] { return stop_; })) {
        long seconds = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
        std::fprintf(stderr, "  ... measuring: %zu benchmark%s reported after %ld s\n", finished_,
                     finished_ == 1 ? "" : "s", seconds);
        std::fflush(stderr);
      }
    });
  }

  void stopHeartbeat_() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (heartbeat_.joinable()) heartbeat_.join();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread heartbeat_;
  bool stop_ = true;
  size_t finished_ = 0;
};

// What the command line asks of the display, read before benchmark::Initialize takes the
// library's flags out of argv.
struct Display {
  bool console;
  benchmark::ConsoleReporter::OutputOptions options;
};
inline Display displayOf(int argc, char** argv) { return {consoleFormat(argc, argv), consoleOptions(argc, argv)}; }

// Runs the registered benchmarks with the console above, or with the library's own reporter
// for another format.
inline void runBenchmarks(const Display& display) {
  if (!display.console) {
    benchmark::RunSpecifiedBenchmarks();
    return;
  }
  Console console(display.options);
  benchmark::RunSpecifiedBenchmarks(&console);
}

}  // namespace bench
