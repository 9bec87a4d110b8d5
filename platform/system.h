#pragma once
// What the program asks of the operating system: where it runs from, the alert
// sound, a way to let the user-interface event loop run during a wait, and a
// way to hand work from another thread to the user-interface thread.
#include <functional>
#include <string>

namespace platform {

// Full path of the running executable (symbolic links resolved).
std::string executablePath();
// The executable's folder, ending in a path separator.
std::string executableDir();

// The system's alert sound. The application installs the real sound (the
// window toolkit's beep); without one nothing is heard.
void beep();
void setBeepHandler(std::function<void()> handler);

// Lets the event loop process pending events once. The application installs
// the window toolkit's processEvents; without one this does nothing.
void pumpEvents();
void setEventPump(std::function<void()> pump);

// Has `task` run on the user-interface thread; callable from any thread. The
// application installs the window toolkit's queued call, which runs the task
// when the event loop next runs. Without one, tasks wait in a queue that
// pumpEvents() empties (on the thread that calls it), before it lets the
// events run.
void postToUiThread(std::function<void()> task);
void setUiThreadPoster(std::function<void(std::function<void()>)> poster);

}  // namespace platform
