#pragma once
// One command at a time, by every way in. A command runs through runCommand,
// which refuses it while another command runs or while the record-set layer
// lets the event loop run during a wait; that holds for a click, a key, a
// timer, a posted call and assistive technology alike. While a block is in
// force the program's ordinary windows also take no input: a click on another
// button, a key or a wheel turn, a shortcut or the window's close box is
// dropped, not kept for later, and assistive technology may not move a
// table's current record or change its marks. Modal windows and pop-ups (the
// confirmation box, the query dialog and its calendar, the progress window,
// the error box) take input as usual, so the work can still ask the user and
// be stopped.
//
// User-interface thread only.
#include <functional>

class QWidget;

class TInputBlock {
 public:
  TInputBlock();
  ~TInputBlock();
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

  // Whether a block is in force: a command runs, or a wait lets the event
  // loop run.
  static bool active();
};

// Runs a command handler, unless a block is in force or `control` (the button
// or table the command belongs to, if any) is disabled or hidden at this
// moment: then it does nothing and returns false. A std::exception that leaves
// the handler is shown in the error box with its errorMessage(); nothing the
// handler did before the error is undone. data::EAbort (work the user
// stopped) shows nothing. The handler runs under a TInputBlock.
bool runCommand(const std::function<void()>& handler, const QWidget* control = nullptr);
