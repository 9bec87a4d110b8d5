#pragma once
// What the program asks of the operating system: where it runs from, the alert
// sound, and a way to let the user-interface event loop run during a wait.
#include <functional>
#include <string>

namespace platform {

// Full path of the running executable (symbolic links resolved).
std::string executablePath();
// The executable's folder, ending in a path separator.
std::string executableDir();

// The system's alert sound. The application installs the real sound (the
// window toolkit's beep); without one nothing is heard. Every call is counted,
// so tests can tell how many alerts were given.
void beep();
void setBeepHandler(std::function<void()> handler);
int beepCount();
void resetBeepCount();

// Lets the event loop process pending events once. The application installs
// the window toolkit's processEvents; without one this does nothing.
void pumpEvents();
void setEventPump(std::function<void()> pump);

}  // namespace platform
