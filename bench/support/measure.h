#pragma once
// Measuring for the benchmarks: elapsed and CPU time of a timed region, the
// process's RSS and its high-water mark, medians of the samples, the sizes
// and repetitions asked for, and two sides of a comparison registered
// interleaved.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// CPU time of the given clock in seconds. The calling thread's (the default)
// varies far less than the elapsed time on a machine shared with other work.
double cpuSeconds(clockid_t which = CLOCK_THREAD_CPUTIME_ID);
inline double threadCpuSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// Elapsed and CPU time of one timed region, from its construction.
struct Timer {
  explicit Timer(clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID) : cpuClock(cpuClock), cpu(cpuSeconds(cpuClock)) {}
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpuUsed() const { return cpuSeconds(cpuClock) - cpu; }

  clockid_t cpuClock;
  Clock::time_point wall = Clock::now();
  double cpu;
};

// VmRSS or VmHWM of this process, in bytes.
long long statusBytes(const char* key);

// Returns freed memory to the system and restarts the peak RSS from the
// current RSS; gives the current RSS.
long long resetPeak();

// The median of f over the samples (0 for none).
template <class S, class F>
double median(const std::vector<S>& v, F f) {
  std::vector<double> x;
  for (const S& s : v) x.push_back(f(s));
  if (x.empty()) return 0;
  std::sort(x.begin(), x.end());
  const std::size_t n = x.size();
  return n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
}

// The least nonzero f over the samples (0 for none).
template <class S, class F>
double least(const std::vector<S>& v, F f) {
  double x = 0;
  for (const S& s : v) x = x == 0 ? f(s) : std::min(x, f(s));
  return x;
}

// The sizes in STOREMAINT_BENCH_SIZES (comma-separated), `fallback` without it.
std::vector<int> sizesFromEnvironment(std::vector<int> fallback);

// The repetitions in STOREMAINT_BENCH_REPS (at least 1), `fallback` without it.
int repetitionsFromEnvironment(int fallback);

// One side of a comparison: a name and its run (keep: whether the run's
// sample counts for the summary).
struct ComparedSide {
  std::string name;
  std::function<void(benchmark::State&, bool keep)> run;
};

// Registers base/warmup/A and base/warmup/B (not kept), then `repetitions`
// pairs base/repN/A and base/repN/B, their order alternating, each one
// iteration reported in milliseconds.
void registerInterleaved(const std::string& base, int repetitions, const ComparedSide& a, const ComparedSide& b);

// A side run at a size.
using SizedSide = void (*)(benchmark::State&, int size, bool keep);

// registerInterleaved of "name/size" with the sides "plain" and "client".
void registerPlainAgainstClient(const std::string& name, int size, int repetitions, SizedSide plain,
                                SizedSide client);

}  // namespace bench
