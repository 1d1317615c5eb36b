// What scripts/bench relies on: the list of benchmark executables names benchmarks only (no
// helper server that needs arguments of its own), the table of baselines names benchmarks
// that exist, and bench-ratios sets each figure beside its baseline from their JSON results.
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Brinewright::Testing;

namespace {

// Empty lines are dropped, so an empty file gives an empty vector and blank lines in a table need
// no handling by the callers.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

struct Ran {
  int exitCode;
  std::string output;
};

// The log is read only after the wait for the process has returned. Each run in one directory uses
// the same log name, so the text is copied into the result before a next run can touch it.
Ran RunToEnd(const TempDir &dir, const std::vector<std::string> &argv) {
  const std::string log = dir.File("run.log");
  ChildProcess process(argv, log);
  const int exitCode = process.WaitExitCode(60000);
  return {exitCode, ReadFile(log)};
}

// The benchmark names a benchmark program lists, without the suffixes Google Benchmark adds.
std::set<std::string> ListedBenchmarks(const TempDir &dir, const std::string &program) {
  // With this flag Google Benchmark prints one name per line and exits without running anything,
  // which keeps the check quick.
  const Ran ran = RunToEnd(dir, {program, "--benchmark_list_tests"});
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(ran.exitCode, 0) << program << ": " << ran.output;
  // Arguments stay part of the name: "BM_EventsPerSecond/0/real_time" becomes
  // "BM_EventsPerSecond/0", the form the table of baselines uses.
  static const std::regex suffixes("/(real_time|manual_time|iterations:\\d+)");
  std::set<std::string> names;
  for (const auto &line : Lines(ran.output))
    names.insert(std::regex_replace(line, suffixes, ""));
  return names;
}

TEST(BenchmarkList, NamesOnlyBenchmarks) {
  TempDir dir;
  const auto programs = Lines(ReadFile(BENCHMARK_LIST));
  // Without this check an empty or unreadable list would pass, as the loop below would have
  // nothing to test.
  ASSERT_FALSE(programs.empty());
  for (const auto &program : programs)
    EXPECT_FALSE(ListedBenchmarks(dir, program).empty()) << program;
}

TEST(Baselines, NameBenchmarksThatExist) {
  TempDir dir;
  std::map<std::string, std::string> programs; // by name
  for (const auto &path : Lines(ReadFile(BENCHMARK_LIST)))
    programs[std::filesystem::path(path).filename()] = path;
  // Names already listed, by program, so that a program with several rows in the table is started
  // only once.
  std::map<std::string, std::set<std::string>> listed;
  int rows = 0;
  for (const auto &line : Lines(ReadFile(BASELINES))) {
    // Without a '#', find gives npos and substr keeps the whole line. A line that is all comment
    // leaves no word and is skipped below.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string program, figure, baseline;
    if (!(words >> program))
      continue;
    ASSERT_TRUE(words >> figure >> baseline) << line;
    // Rows count before the check for a program that is not built, so the final check concerns the
    // table itself and not what this machine could build.
    ++rows;
    if (!programs.count(program))
      continue; // not built here: a library it needs is missing
    if (!listed.count(program))
      listed[program] = ListedBenchmarks(dir, programs[program]);
    // Only the part before the colon is looked up: "BM_A/1:items_per_second" is checked as
    // "BM_A/1". Whether the benchmark reports that counter is not checked here.
    for (const auto &name : {figure, baseline})
      EXPECT_EQ(listed[program].count(name.substr(0, name.find(':'))), 1u)
          << program << " has no benchmark " << name;
  }
  EXPECT_GT(rows, 0);
}

// One run as Google Benchmark's JSON output gives it, with the fields given.
std::string Iteration(const std::string &name, const std::string &fields) {
  // The fields are pasted in as raw JSON members, without braces or a leading comma.
  return R"({"name": ")" + name + R"(", "run_name": ")" + name + R"(", "run_type": "iteration", )" +
         fields + "}";
}

std::string Aggregate(const std::string &name, const std::string &fields) {
  // The name gains "_mean" but run_name stays that of the plain runs, so a reader that groups by
  // run_name has to look at run_type to tell the two apart.
  return R"({"name": ")" + name + R"(_mean", "run_name": ")" + name +
         R"(", "run_type": "aggregate", "aggregate_name": "mean", )" + fields + "}";
}

struct RatioCase {
  const char *what;
  std::vector<std::string> runs;
  const char *figure;
  const char *baseline;
  const char *ratio; // printed at the end of the figure's line; empty: no such line
  const char *text;  // a text of the output; empty: none expected
  int exitCode;
};

// The last word of the line that sets out the figure; empty when there is none.
std::string RatioOf(const std::string &output, const std::string &figure) {
  // The space after the figure keeps "prog BM_A" from matching a line for "prog BM_A/1". Lines
  // that begin with "no ratio:" do not match either, so a missing pair yields the empty string.
  for (const auto &line : Lines(output))
    if (line.rfind(figure + " ", 0) == 0)
      return line.substr(line.find_last_of(' ') + 1);
  return "";
}

// GoogleTest finds this by argument-dependent lookup and shows the case's description in place of
// the bytes of the struct.
void PrintTo(const RatioCase &c, std::ostream *out) {
  *out << c.what;
}

class BenchRatios : public ::testing::TestWithParam<RatioCase> {};

TEST_P(BenchRatios, SetsEachFigureBesideItsBaseline) {
  const RatioCase &c = GetParam();
  TempDir dir;
  std::string json = R"({"context": {}, "benchmarks": [)";
  for (std::size_t i = 0; i < c.runs.size(); ++i)
    json += (i ? ", " : "") + c.runs[i];
  // The file's stem, "prog", is the program name that the table row below begins with; that is how
  // the two are matched.
  dir.Write("results/prog.json", json + "]}");
  const std::string table = dir.Write("baselines.txt", std::string("# a comment\nprog  ") +
                                                           c.figure + "  " + c.baseline + "\n");
  const Ran ran = RunToEnd(dir, {BENCH_RATIOS, table, dir.File("results")});
  EXPECT_EQ(ran.exitCode, c.exitCode) << ran.output;
  EXPECT_EQ(RatioOf(ran.output, std::string("prog ") + c.figure), c.ratio) << ran.output;
  // An empty text is found at position 0, so this check passes for cases that expect none.
  EXPECT_NE(ran.output.find(c.text), std::string::npos) << ran.output;
}

// A benchmark program none of whose benchmarks a filter matched leaves an empty results file.
TEST(BenchRatiosFiltered, APairOfAProgramThatRanNoneIsNotRun) {
  // An empty file is not valid JSON, yet it has to count as a program without runs: exit code 0
  // and a note, not a failure.
  TempDir dir;
  dir.Write("results/prog.json", "");
  const std::string table = dir.Write("baselines.txt", "prog  BM_A  BM_B\n");
  const Ran ran = RunToEnd(dir, {BENCH_RATIOS, table, dir.File("results")});
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_NE(ran.output.find("no ratio: prog BM_A: not run"), std::string::npos) << ran.output;
}

// The expected ratio is figure over baseline: 2 ms is 2000 us, over 1000 us gives 2.00. In the
// median case 1, 5 and 3 give 3, over 2 is 1.50; were the aggregate's 30 counted, the median would
// be 4 and the ratio 2.00. A benchmark that did not run leaves the exit code at 0, while one that
// reported an error makes it 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BenchRatios,
    ::testing::Values(
        RatioCase{"times in different units",
                  {Iteration("BM_A", R"("real_time": 2, "time_unit": "ms")"),
                   Iteration("BM_B", R"("real_time": 1000, "time_unit": "us")")},
                  "BM_A",
                  "BM_B",
                  "2.00",
                  "",
                  0},
        RatioCase{"rates, with the suffix of real time dropped",
                  {Iteration("BM_A/1/real_time", R"("items_per_second": 900)"),
                   Iteration("BM_B/real_time", R"("items_per_second": 1000)")},
                  "BM_A/1:items_per_second",
                  "BM_B:items_per_second",
                  "0.90",
                  "",
                  0},
        RatioCase{"two counters of one benchmark",
                  {Iteration("BM_M/Prog/iterations:1", R"("rssMB": 30, "bareRssMB": 20)")},
                  "BM_M/Prog:rssMB",
                  "BM_M/Prog:bareRssMB",
                  "1.50",
                  "",
                  0},
        RatioCase{"the median of repetitions, aggregates ignored",
                  {Iteration("BM_A", R"("medianUs": 1)"), Iteration("BM_A", R"("medianUs": 5)"),
                   Iteration("BM_A", R"("medianUs": 3)"), Aggregate("BM_A", R"("medianUs": 30)"),
                   Iteration("BM_B", R"("medianUs": 2)")},
                  "BM_A:medianUs",
                  "BM_B:medianUs",
                  "1.50",
                  "",
                  0},
        RatioCase{"a figure left out by a filter",
                  {Iteration("BM_B", R"("real_time": 1, "time_unit": "ns")")},
                  "BM_A",
                  "BM_B",
                  "",
                  "BM_A: not run",
                  0},
        RatioCase{"a failed baseline",
                  {Iteration("BM_A", R"("real_time": 1, "time_unit": "ns")"),
                   Iteration("BM_B", R"("error_occurred": true, "error_message": "lost")")},
                  "BM_A",
                  "BM_B",
                  "",
                  "BM_B: lost",
                  1}),
    [](const ::testing::TestParamInfo<RatioCase> &info) {
      // Test names may hold only letters, digits and underscores, and must be unique in the suite.
      // Each other character becomes an underscore, so descriptions have to differ in more than
      // punctuation. The cast is needed because isalnum is undefined for negative char values.
      std::string name;
      for (const char *p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

} // namespace
