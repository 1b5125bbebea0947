/*
 * Keeps the per-iteration times of benchmark runs as they are reported, then prints a second table
 * that sets each figure beside a bound added up from the times of its primitives. ReportRuns fills
 * times_ under the run's name; Finalize looks the medians up by name through seconds() and sum(),
 * so a figure's names must match the run names exactly. A time of -1 means nothing was measured,
 * and time_text prints it as a dash.
 */
#include "bounds.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>

#include <unistd.h>

namespace bench_mls {

namespace {

// v with `decimals` decimals and a unit after it.
std::string fixed(double v, int decimals, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f%s", decimals, v, unit);
  return buf;
}

std::string count_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string time_text(double s) {
  if (s < 0) return "-";
  if (s >= 1e-3) return fixed(s * 1e3, 2, " ms");
  return fixed(s * 1e6, 1, " us");
}

std::string rate_text(double s) {
  // Zero is refused too, as it would be divided by. 0.0004 s gives 2,500 a second, shown as
  // 2.50k/s.
  if (s <= 0) return "-";
  const double r = 1 / s;
  if (r >= 1e3) return fixed(r / 1e3, 2, "k/s");
  return fixed(r, 1, "/s");
}

// v must not be empty: with n = 0 the even branch would index out of range, so seconds() checks
// first. {3, 1, 2, 10} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A benchmark spread over threads is timed by the wall clock.
bool timed_by_wall(std::string_view name) { return name.ends_with("/real_time"); }

}  // namespace

BoundsReporter::BoundsReporter(std::function<std::vector<Figure>()> figures)
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), figures_(std::move(figures)) {}

void BoundsReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& r : runs) {
    // Aggregate rows such as a mean would count the same runs twice, and zero iterations would
    // divide by zero below.
    if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
    const auto n = static_cast<double>(r.iterations);
    times_[r.run_name.str()].push_back({r.cpu_accumulated_time / n, r.real_accumulated_time / n});
  }
}

double BoundsReporter::seconds(const std::string& name, bool wall) const {
  auto it = times_.find(name);
  if (it == times_.end() || it->second.empty()) return -1;
  std::vector<double> v;
  for (const auto& t : it->second) v.push_back(wall ? t.wall : t.cpu);
  return median(std::move(v));
}

double BoundsReporter::sum(const std::vector<Term>& terms, bool wall) const {
  double total = 0;
  for (const auto& t : terms) {
    const double s = seconds(t.primitive, wall);
    // One unmeasured primitive voids the sum, since leaving it out would give a bound that is too
    // low.
    if (s < 0) return -1;
    total += t.count * s;
  }
  return total;
}

void BoundsReporter::Finalize() {
  ConsoleReporter::Finalize();
  auto& out = GetOutputStream();
  out << "\nFigures beside their primitives (medians per operation: CPU time; wall time for real_time runs)\n";
  for (const auto& f : figures_()) {
    // A figure timed by the wall clock (its work spread over threads) is read
    // beside its primitives' wall times, which the same load slowed.
    const bool wall = timed_by_wall(f.benchmark);
    const double t = seconds(f.benchmark, wall);
    if (t < 0) continue;
    const double b = sum(f.bound, wall);
    out << "\n" << f.what << ": " << time_text(t) << ", " << rate_text(t) << "\n";
    out << "  bound " << time_text(b);
    if (b > 0) out << " (" << fixed(100 * b / t, 0, " %") << " of it reached)";
    out << ":";
    const char* sep = " ";
    for (const auto& term : f.bound) {
      out << sep << count_text(term.count) << " x " << term.what << " (" << time_text(seconds(term.primitive, wall))
          << ")";
      sep = " + ";
    }
    out << "\n";
    // The other benchmark picks its clock by its own name, not by this figure's.
    if (const double o = f.beside.benchmark.empty() ? -1 : seconds(f.beside.benchmark, timed_by_wall(f.beside.benchmark));
        o > 0) {
      out << "  " << f.beside.what << ": " << time_text(o) << " (this one takes " << fixed(t / o, 2, "")
          << " of it)\n";
    }
    if (f.goal == Figure::Goal::none) continue;
    const double g = sum(f.goal_terms, wall);
    double now = -1;
    bool met = false;
    std::string now_text;
    switch (f.goal) {
      case Figure::Goal::rate_share:
        // A ratio of rates, (1 / t) / (1 / g): g = 6 us and t = 8 us give 75 %. More is better,
        // and -1 marks a goal without times.
        now = g > 0 ? g / t : -1;
        met = now >= f.target;
        now_text = fixed(100 * now, 0, " %");
        break;
      case Figure::Goal::time_share:
        now = g > 0 ? t / g : -1;
        // Less is better here, so without the first test the -1 for a missing sum would count as
        // met.
        met = now >= 0 && now <= f.target;
        now_text = fixed(now, 2, "");
        break;
      case Figure::Goal::seconds:
        now = t;
        met = t <= f.target;
        now_text = time_text(t);
        break;
      case Figure::Goal::none: break;
    }
    out << "  goal " << f.goal_text << ": " << (now < 0 ? std::string("-") : now_text)
        << (met ? " (met)" : " (not met)") << "\n";
  }
  out.flush();
}

}  // namespace bench_mls
