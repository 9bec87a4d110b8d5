// mkdemodb [--purchase N] [--sales N] [--seed S] [--force] PATH
//
// Builds the demo database at PATH (see demodb.h). Without --force an existing
// file is left alone and the command fails.
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/demodb.h"

namespace {

void usage(std::FILE* to) {
  std::fputs(
      "usage: mkdemodb [--purchase N] [--sales N] [--seed S] [--force] PATH\n"
      "  --purchase N  purchase documents (default 3000, up to 20 items each)\n"
      "  --sales N     sales transactions (default 30000, up to 10 items each)\n"
      "  --seed S      seed of the generator (default 1)\n"
      "  --force       replace an existing file at PATH\n",
      to);
}

// Accepts only a whole decimal string from 0 to max. errno is cleared first because strtoll
// reports overflow only by setting ERANGE. A null value, an empty string, trailing text such as
// "12x" (end stops at 'x'), a negative number or anything above max returns false and leaves out
// unchanged.
bool parseCount(const char* text, long long max, long long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  demodb::DemoSizes sizes;
  unsigned seed = 1;
  bool force = false;
  std::string path;

  // Arguments are read left to right, so --help returns 0 only if no earlier argument has already
  // failed. The first non-option argument is PATH, and a second one is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long long v = 0;
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--purchase" || arg == "--sales" || arg == "--seed") {
      // A flag at the end of the line has no value. The nullptr makes parseCount fail, so the
      // error message is printed.
      const char* value = i + 1 < argc ? argv[++i] : nullptr;
      // A seed may use the whole 32-bit unsigned range, while counts go only up to the largest
      // 32-bit int, so the casts below stay in range.
      const long long max = arg == "--seed" ? 4294967295LL : 2147483647LL;
      if (!parseCount(value, max, v)) {
        std::fprintf(stderr, "mkdemodb: %s needs a number from 0 to %lld\n", arg.c_str(), max);
        return 2;
      }
      if (arg == "--purchase") sizes.purchaseDocs = static_cast<int>(v);
      if (arg == "--sales") sizes.salesDocs = static_cast<int>(v);
      if (arg == "--seed") seed = static_cast<unsigned>(v);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "mkdemodb: unknown option %s\n", arg.c_str());
      usage(stderr);
      return 2;
    } else if (path.empty()) {
      path = arg;
    } else {
      std::fprintf(stderr, "mkdemodb: more than one PATH given\n");
      return 2;
    }
  }
  if (path.empty()) {
    usage(stderr);
    return 2;
  }

  std::error_code ec;
  // Checked here to give a clear message; build itself also refuses an existing file unless
  // overwrite is true. If exists cannot tell (ec is set), it returns false and build makes the
  // decision.
  if (!force && std::filesystem::exists(path, ec)) {
    std::fprintf(stderr, "mkdemodb: %s exists already (--force replaces it)\n", path.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    demodb::build(path, sizes, seed, force);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdemodb: %s\n", e.what());
    return 1;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s: %d purchase documents, %d sales transactions in %.2f s\n", path.c_str(),
              sizes.purchaseDocs, sizes.salesDocs, took.count());
  return 0;
}
