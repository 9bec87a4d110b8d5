#pragma once
// Reaches the progress window's timing: while a TLongWorkPeer lives, the
// window shows at the first step of a long work and renews its count line at
// every step, so that a test need not make the work last half a second.
#include "app/LongWork.h"

class TLongWorkPeer {
 public:
  TLongWorkPeer() : saved_(TLongWork::timing()) {
    TLongWork::timing() = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  }
  ~TLongWorkPeer() { TLongWork::timing() = saved_; }
  TLongWorkPeer(const TLongWorkPeer&) = delete;
  TLongWorkPeer& operator=(const TLongWorkPeer&) = delete;

 private:
  TLongWork::Timing saved_;
};
