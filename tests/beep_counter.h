#pragma once
// Counts the alert sounds given while it lives, in place of any sound: the
// program's only way to sound the alert goes through the handler it installs.
#include "platform/system.h"

namespace testutil {

class BeepCounter {
 public:
  BeepCounter() {
    platform::setBeepHandler([this] { ++count_; });
  }
  ~BeepCounter() { platform::setBeepHandler(nullptr); }
  BeepCounter(const BeepCounter&) = delete;
  BeepCounter& operator=(const BeepCounter&) = delete;

  int count() const { return count_; }
  void reset() { count_ = 0; }

 private:
  int count_ = 0;
};

}  // namespace testutil
