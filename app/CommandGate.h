#pragma once
// One command at a time. While a command runs, or the record-set layer lets
// the event loop run during a wait, the program's ordinary windows take no
// input: a click on another button, a key or a wheel turn, a shortcut or the
// window's close box is dropped, not kept for later. Modal windows and pop-ups
// (the confirmation box, the query dialog and its calendar, the progress
// window, the error box) take input as usual, so the work can still ask the
// user and be stopped.
//
// User-interface thread only.
class TInputBlock {
 public:
  TInputBlock();
  ~TInputBlock();
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

  // Whether a block is in force.
  static bool active();
};
