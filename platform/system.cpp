/*
 * Finds the executable's location through the /proc/self/exe link and keeps three hooks that the
 * application installs (an alert sound, an event pump and a UI-thread poster) behind one mutex.
 * Each call copies its hook under the lock and runs the copy after releasing it, so a hook may
 * itself call a setter or postToUiThread without deadlocking. Without a poster, tasks collect in
 * gPostedTasks until pumpEvents takes them.
 */
#include "platform/system.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex gHooksMutex;
std::function<void()> gBeepHandler;
std::function<void()> gEventPump;
std::function<void(std::function<void()>)> gUiThreadPoster;
std::vector<std::function<void()>> gPostedTasks;

}  // namespace

std::string executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    // readlink writes no terminating zero; a result that fills the whole buffer may be cut short,
    // so the buffer doubles and the read is tried again.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string executableDir() {
  const std::string path = executablePath();
  const auto slash = path.rfind('/');
  // A failed readlink gives an empty path, which has no slash and so gives "./".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void beep() {
  std::function<void()> handler;
  {
    std::lock_guard lock(gHooksMutex);
    handler = gBeepHandler;
  }
  if (handler) handler();
}

void setBeepHandler(std::function<void()> handler) {
  std::lock_guard lock(gHooksMutex);
  gBeepHandler = std::move(handler);
}

void pumpEvents() {
  std::function<void()> pump;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(gHooksMutex);
    pump = gEventPump;
    // The swap takes the whole queue, so a task posted while these run waits for the next
    // pumpEvents.
    tasks.swap(gPostedTasks);
  }
  for (const auto& task : tasks) task();
  if (pump) pump();
}

void setEventPump(std::function<void()> pump) {
  std::lock_guard lock(gHooksMutex);
  gEventPump = std::move(pump);
}

void postToUiThread(std::function<void()> task) {
  std::function<void(std::function<void()>)> poster;
  {
    std::lock_guard lock(gHooksMutex);
    if (!gUiThreadPoster) {
      gPostedTasks.push_back(std::move(task));
      return;
    }
    poster = gUiThreadPoster;
  }
  poster(std::move(task));
}

void setUiThreadPoster(std::function<void(std::function<void()>)> poster) {
  std::lock_guard lock(gHooksMutex);
  gUiThreadPoster = std::move(poster);
}

}  // namespace platform
