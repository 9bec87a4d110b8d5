// The timeouts of the defaults settings file: read when given as a whole
// number of seconds, the usual 15 and 30 otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/Defaults.h"

namespace {

struct Case {
  const char* timeouts;  // the [Timeouts] section's lines
  int login, command;
};

const Case kCases[] = {
    {"LoginTimeout=5\nCommandTimeout=120\n", 5, 120},
    {"CommandTimeout=0\n", 15, 0},  // 0: no bound
    {"", 15, 30},
    {"LoginTimeout=abc\nCommandTimeout=12s\n", 15, 30},
    {"LoginTimeout=-3\nCommandTimeout=\n", 15, 30},
};

TEST(DefaultsFile, TimeoutsAreReadOrDefaulted) {
  char dir[] = "/tmp/defaults-test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/" + data::kDefaultsFileName;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.timeouts);
    std::ofstream(path) << "[Database]\nPassword=pelk\nLogin=SA\nDatabaseName=ZELPO\nHost=(local)\n\n[Timeouts]\n"
                        << c.timeouts;
    const data::ConnectionDefaults d = data::loadConnectionDefaults(path);
    EXPECT_EQ(d.loginTimeout, c.login);
    EXPECT_EQ(d.commandTimeout, c.command);
    EXPECT_EQ(d.login, "SA");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
