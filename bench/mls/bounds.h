// After the runs, a table of each group figure beside the bound its primitives
// give (the sum of the primitive operations it cannot do without, each timed
// in the same run) and beside its goal. Times are medians of the repetitions
// (--benchmark_repetitions, best with --benchmark_enable_random_interleaving):
// CPU time, or wall time for the benchmarks that use real time (and then for
// their primitives too).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench_mls {

// count × one run of a primitive benchmark.
struct Term {
  double count;
  std::string primitive;
  std::string what;  // how the table names it
};

struct Figure {
  std::string what;
  std::string benchmark;
  std::vector<Term> bound;
  // Another benchmark of the same work printed beside it (the one-thread run
  // of a figure spread over threads), with how the table names it.
  struct Beside {
    std::string benchmark;
    std::string what;
  };
  Beside beside;
  // The goal, if any: a share of the goal terms' rate reached (at least
  // `target`), the figure's time as a share of theirs (at most `target`), or a
  // time in seconds (at most `target`).
  enum class Goal { none, rate_share, time_share, seconds };
  Goal goal = Goal::none;
  std::vector<Term> goal_terms;
  double target = 0;
  std::string goal_text;
};

class BoundsReporter : public benchmark::ConsoleReporter {
 public:
  // The figures are asked for after the runs, when the fixtures have been built.
  // Colours only on a terminal, as the library's own reporter does by default.
  explicit BoundsReporter(std::function<std::vector<Figure>()> figures);
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  // Seconds per iteration of a benchmark, CPU or wall time; negative when it
  // did not run.
  [[nodiscard]] double seconds(const std::string& name, bool wall) const;
  [[nodiscard]] double sum(const std::vector<Term>& terms, bool wall) const;

  struct Times {
    double cpu;
    double wall;
  };
  std::function<std::vector<Figure>()> figures_;
  std::map<std::string, std::vector<Times>> times_;
};

}  // namespace bench_mls
