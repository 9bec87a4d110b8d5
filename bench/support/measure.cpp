/*
 * Reads the process's clocks and memory figures and the benchmark settings from the environment,
 * and registers the two sides of a comparison with Google Benchmark as single-iteration runs.
 * registerPlainAgainstClient fixes one size into both sized sides and passes them to
 * registerInterleaved, which registers a warmup for each side and then alternating pairs.
 */
#include "support/measure.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

double cpuSeconds(clockid_t which) {
  timespec t{};
  clock_gettime(which, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long long statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    // The figure after the colon is in kB, so "VmRSS:   2048 kB" gives 2097152; atoll skips the
    // spaces and stops at " kB". Requiring the colon right after the key stops a longer key with
    // the same prefix from matching.
    if (line.compare(0, n, key) == 0 && line[n] == ':') return std::atoll(line.c_str() + n + 1) * 1024;
  }
  return 0;
}

long long resetPeak() {
  malloc_trim(0);
  // Writing 5 to clear_refs makes the kernel restart VmHWM from the current RSS, and trimming
  // first lowers that starting figure.
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusBytes("VmRSS");
}

std::vector<int> sizesFromEnvironment(std::vector<int> fallback) {
  std::vector<int> sizes;
  if (const char* env = std::getenv("STOREMAINT_BENCH_SIZES")) {
    std::stringstream in(env);
    std::string item;
    while (std::getline(in, item, ',')) sizes.push_back(std::stoi(item));
  }
  return sizes.empty() ? fallback : sizes;
}

int repetitionsFromEnvironment(int fallback) {
  const char* env = std::getenv("STOREMAINT_BENCH_REPS");
  // A value below 1 or not a number, such as "0" or "x", gives 1.
  if (env && *env) return std::max(1, std::atoi(env));
  return fallback;
}

void registerInterleaved(const std::string& base, int repetitions, const ComparedSide& a, const ComparedSide& b) {
  auto add = [](const std::string& name, const ComparedSide& side, bool keep) {
    benchmark::RegisterBenchmark(name.c_str(), [run = side.run, keep](benchmark::State& st) { run(st, keep); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  add(base + "/warmup/" + a.name, a, false);
  add(base + "/warmup/" + b.name, b, false);
  for (int rep = 0; rep < repetitions; ++rep) {
    const std::string r = base + "/rep" + std::to_string(rep + 1) + "/";
    // With 3 repetitions the pairs run a,b then b,a then a,b.
    const ComparedSide& first = rep % 2 == 0 ? a : b;
    const ComparedSide& second = rep % 2 == 0 ? b : a;
    add(r + first.name, first, true);
    add(r + second.name, second, true);
  }
}

void registerPlainAgainstClient(const std::string& name, int size, int repetitions, SizedSide plain,
                                SizedSide client) {
  // Name "scan" and size 1000 register, for example, "scan/1000/rep1/plain".
  const auto at = [size](SizedSide f) { return [f, size](benchmark::State& st, bool keep) { f(st, size, keep); }; };
  registerInterleaved(name + "/" + std::to_string(size), repetitions, {"plain", at(plain)}, {"client", at(client)});
}

}  // namespace bench
