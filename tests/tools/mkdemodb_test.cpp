// The command line of mkdemodb, run as the real program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Runs the mkdemodb built beside the test binary, with all output discarded, and returns its exit
// code; a run that ends by a signal or otherwise does not exit normally gives -1. Only the program
// path is quoted for the shell, so each case's args are split on spaces.
int run(const std::string& args) {
  const std::string cmd =
      "'" + platform::executableDir() + "mkdemodb' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class MkDemoDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so after the call tmpl holds the path of the
    // folder it made.
    std::string tmpl = (fs::temp_directory_path() / "mkdemodb_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    db_ = (dir_ / "demo.db").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string db_;
};

TEST_F(MkDemoDb, ArgumentsAndExitCodes) {
  const struct {
    const char* name;
    std::string args;
    int exitCode;
    bool fileMade;
  } cases[] = {
      {"no_path", "--purchase 3", 2, false},
      {"unknown_option", "--bogus " + db_, 2, false},
      {"count_not_a_number", "--sales many " + db_, 2, false},
      {"negative_count", "--purchase -5 " + db_, 2, false},
      {"count_missing", db_ + " --seed", 2, false},
      {"two_paths", db_ + " " + db_ + "2", 2, false},
      {"help", "--help", 0, false},
      {"small_build", "--purchase 4 --sales 6 --seed 9 " + db_, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first means each case's fileMade check sees only that case's run, because
    // small_build leaves a database behind.
    fs::remove(db_);
    EXPECT_EQ(run(c.args), c.exitCode);
    EXPECT_EQ(fs::exists(db_), c.fileMade);
  }
}

TEST_F(MkDemoDb, ReplacesAFileOnlyWithForce) {
  { std::ofstream(db_) << "not a database"; }
  // Without --force an existing file makes the program exit 1 and leave the file byte for byte as
  // it was.
  EXPECT_EQ(run("--purchase 2 --sales 2 " + db_), 1);
  EXPECT_EQ(fs::file_size(db_), std::string("not a database").size());
  EXPECT_EQ(run("--force --purchase 2 --sales 2 " + db_), 0);
  // More than 1000 bytes shows that a real database has replaced the 14 bytes of text.
  EXPECT_GT(fs::file_size(db_), 1000u);
}

}  // namespace
