// The settings files: the timeouts of the defaults file, read when given as a
// whole number of seconds (the usual 15 and 30 otherwise), and the encryption
// choice of Database.ini.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/ConnectionSettings.h"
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

// [Archive] Folder: empty or missing means no archive; a relative folder is
// taken from the defaults file's folder. The shipped file keeps no archive.
TEST(DefaultsFile, ArchiveFolderIsReadBesideTheFile) {
  char dir[] = "/tmp/defaults-test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/" + data::kDefaultsFileName;
  const struct {
    const char* lines;
    std::string folder;
  } cases[] = {
      {"", ""},
      {"[Archive]\nFolder=\n", ""},
      {"[Archive]\nFolder=/srv/archive\n", "/srv/archive"},
      {"[Archive]\nFolder=archive\n", std::string(dir) + "/archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::ofstream(path) << "[Database]\nLogin=SA\n" << c.lines;
    EXPECT_EQ(data::loadConnectionDefaults(path).archiveFolder, c.folder);
  }
  EXPECT_EQ(data::loadConnectionDefaults(data::connectionDefaultsPath()).archiveFolder, "");
  std::filesystem::remove_all(dir);
}

// The encryption choice of Database.ini reaches the connection string only
// when it is there; a value FreeTDS would not take is refused, naming the key.
TEST(SettingsFile, EncryptionIsPassedOnOrRefused) {
  char dir[] = "/tmp/settings-test.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/Database.ini";
  const struct {
    const char* line;
    const char* tail;  // the connection string's end; nullptr: refused
  } cases[] = {
      {"", "Data Source=srv"},
      {"Encryption=\n", "Data Source=srv"},
      {"Encryption=Require\n", "Data Source=srv;Encryption=require"},
      {"Encryption=off\n", "Data Source=srv;Encryption=off"},
      {"Encryption=required\n", nullptr},
      {"Encryption=off;Database=x\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(path) << "[Database]\nPassword=p\nLogin=SA\nDatabaseName=ZELPO\nHost=srv\n" << c.line;
    if (!c.tail) {
      try {
        data::readConnectionSettings(path, {});
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Encryption="), std::string::npos) << e.what();
      }
      continue;
    }
    const std::string cs = data::buildConnectionString(data::readConnectionSettings(path, {}));
    EXPECT_TRUE(cs.size() >= std::strlen(c.tail) && cs.compare(cs.size() - std::strlen(c.tail), std::string::npos, c.tail) == 0)
        << cs;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
