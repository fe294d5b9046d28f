// The language cases: one program per construct or mistake, each a file under
// tests/language/<construct>/, with what it must do written in the program itself as
// comment lines, in the order they are expected:
//
//   ' expect: TEXT            a line of standard output ("' expect:" alone: an empty one)
//   ' error: LINE:COL: TEXT   a line of standard error, "FILE:LINE:COL: error: TEXT"
//   ' stderr: TEXT            a line of standard error as it is (the calls an uncaught
//                             exception left, "FILE: error: and 5 more errors")
//   ' status: N               the exit status; without it 1 when an error is expected, else 0
//
// Each file is a test case named for its path (operators/nan_compares.rbs is
// Cases/LanguageCaseTest.Run/operators_nan_compares), run in process with --check under
// the PluginTest fixture, which fails it on any reference its program leaks or loses. The
// output, the errors and the status must be exactly those written; nothing else may be
// printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/run_program.h"
#include "tests/support/plugin_test.h"

namespace {

namespace fs = std::filesystem;

// One case file, read.
struct LanguageCase {
  std::string path;  // relative to the cases' folder
  std::string source;
  std::string out;  // what standard output must be, line by line
  std::string err;
  int status = 0;
};

// The text after `directive` when line is that directive, one space after the colon taken.
bool directive_(const std::string& line, const std::string& directive, std::string& rest) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, directive.size(), directive) != 0) return false;
  rest = line.substr(start + directive.size());
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return true;
}

LanguageCase readCase_(const fs::path& root, const fs::path& file) {
  LanguageCase c;
  c.path = fs::relative(file, root).generic_string();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  c.source = text.str();
  const std::string name = file.filename().string();
  bool statusGiven = false;
  // a line may end with LF, CR LF or CR alone, as the program's own lines may
  std::string lineText = c.source;
  std::replace(lineText.begin(), lineText.end(), '\r', '\n');
  std::istringstream lines(lineText);
  std::string line, rest;
  while (std::getline(lines, line)) {
    if (directive_(line, "' expect:", rest)) {
      c.out += rest + "\n";
    } else if (directive_(line, "' error:", rest)) {
      // LINE:COL: TEXT, as FILE:LINE:COL: error: TEXT
      size_t second = rest.find(':', rest.find(':') + 1);
      c.err += name + ":" + rest.substr(0, second) + ": error:" + rest.substr(second + 1) + "\n";
    } else if (directive_(line, "' stderr:", rest)) {
      c.err += rest + "\n";
    } else if (directive_(line, "' status:", rest)) {
      c.status = std::stoi(rest);
      statusGiven = true;
    }
  }
  if (!statusGiven) c.status = c.err.empty() ? 0 : 1;
  return c;
}

std::vector<LanguageCase> allCases_() {
  std::vector<LanguageCase> cases;
  const fs::path root = LANGUAGE_CASES_DIR;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".rbs") cases.push_back(readCase_(root, e.path()));
  std::sort(cases.begin(), cases.end(),
            [](const LanguageCase& a, const LanguageCase& b) { return a.path < b.path; });
  return cases;
}

void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.path; }

std::string caseName_(const testing::TestParamInfo<LanguageCase>& info) {
  std::string name = info.param.path.substr(0, info.param.path.size() - 4);  // less ".rbs"
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

class LanguageCaseTest : public PluginTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageCaseTest, Run) {
  const LanguageCase& c = GetParam();
  std::ostringstream out, err;
  interpreter::RunOptions options;
  options.check = true;
  int status = -1;
  // The runtime takes the host's failure handler over; collectFaults gives it back.
  std::vector<std::string> faults = collectFaults([&] {
    status = interpreter::runProgram(host, c.source, fs::path(c.path).filename().string(), options, out, err);
  });
  EXPECT_EQ(out.str(), c.out);
  EXPECT_EQ(err.str(), c.err);
  EXPECT_EQ(status, c.status);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageCaseTest, testing::ValuesIn(allCases_()), caseName_);

}  // namespace
