#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(System, ExecutablePathIsThisTestProgram) {
  const std::string path = platform::executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::path(path).is_absolute());
  EXPECT_EQ(fs::path(path).filename(), "platform_tests");
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));

  const std::string dir = platform::executableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(path.rfind(dir, 0), 0u);
  EXPECT_EQ(path.substr(dir.size()).find('/'), std::string::npos);
}

class Hooks : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::setBeepHandler(nullptr);
    platform::setEventPump(nullptr);
    platform::setUiThreadPoster(nullptr);
  }
};

TEST_F(Hooks, BeepSoundsThroughTheInstalledHandlerOnly) {
  platform::beep();  // nothing installed: nothing is heard, nothing fails

  int heard = 0;
  platform::setBeepHandler([&heard] { ++heard; });
  platform::beep();
  platform::beep();
  EXPECT_EQ(heard, 2);

  platform::setBeepHandler(nullptr);
  platform::beep();
  EXPECT_EQ(heard, 2);
}

TEST_F(Hooks, PumpRunsTheInstalledHookOnly) {
  platform::pumpEvents();  // nothing installed: nothing happens
  int pumped = 0;
  platform::setEventPump([&pumped] { ++pumped; });
  platform::pumpEvents();
  EXPECT_EQ(pumped, 1);
  // A pump may replace itself while running (the application shutting down).
  platform::setEventPump([&pumped] {
    ++pumped;
    platform::setEventPump(nullptr);
  });
  platform::pumpEvents();
  platform::pumpEvents();
  EXPECT_EQ(pumped, 2);
}

// Work handed over from another thread runs on the thread that pumps, in the
// order it was posted, once; with a poster installed the poster takes it.
TEST_F(Hooks, PostedTasksRunOnThePumpingThread) {
  platform::pumpEvents();
  std::vector<int> ran;
  std::vector<std::thread::id> on;
  std::thread([&] {
    for (int i = 1; i <= 2; ++i) {
      platform::postToUiThread([&, i] {
        ran.push_back(i);
        on.push_back(std::this_thread::get_id());
      });
    }
  }).join();
  EXPECT_TRUE(ran.empty()) << "ran before the pump";
  platform::pumpEvents();
  platform::pumpEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(on, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));

  std::vector<std::function<void()>> handed;
  platform::setUiThreadPoster([&](std::function<void()> task) { handed.push_back(std::move(task)); });
  platform::postToUiThread([&] { ran.push_back(3); });
  platform::pumpEvents();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(ran.size(), 2u);
  handed.front()();
  EXPECT_EQ(ran.back(), 3);
}

}  // namespace
