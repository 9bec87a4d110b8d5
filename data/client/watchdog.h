#pragma once
// A bound on every call that waits for the server, kept on our side.
//
// A driver's own query timeout is a timer inside the server: when the server
// process is stopped, or the network path goes silent, the call never returns.
// The watchdog is one thread per open connection that looks, a few times per
// timeout, whether the call in progress is past its deadline. Arming costs a
// clock read and two stores on the calling thread; nothing is handed to the
// watchdog, which acts only when a deadline has passed: it shuts down the
// socket the calling thread is blocked on, so the driver's call fails at once
// and the connection can be given up. Only the connection's own sockets are
// ever shut down: those its connect opened, and then only while the armed
// call is seen waiting on them; a thread that has left the call meanwhile may
// be waiting on anything (the display, another connection). Internal to the
// client.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dbclient {

// The sockets of this process by inode: unlike a descriptor number, an
// inode is not reused while its socket is open.
using SocketId = unsigned long;
std::vector<SocketId> openSockets();
// The sockets in `after` that are not in `before`.
std::vector<SocketId> socketsOpenedBetween(std::vector<SocketId> before, std::vector<SocketId> after);

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts watching with the given bound (nothing when seconds <= 0) the
  // calls to the connection whose sockets are `own`; clears a previous firing.
  void start(std::chrono::milliseconds bound, std::vector<SocketId> own);
  void stop();

  // Arms for a call the calling thread is about to make; disarm after it.
  void arm() noexcept {
    if (boundNs_ == 0) return;
    tid_.store(currentTid(), std::memory_order_relaxed);
    deadline_.store(nowNs() + boundNs_, std::memory_order_release);
  }
  void disarm() noexcept { deadline_.store(0, std::memory_order_relaxed); }

  // Whether a deadline has passed since start(): the connection is then broken.
  bool fired() const noexcept { return fired_.load(std::memory_order_acquire); }

  static std::int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  static int currentTid() noexcept;
  void run();

  std::int64_t boundNs_ = 0;
  std::chrono::milliseconds period_{1000};
  std::atomic<std::int64_t> deadline_{0};
  std::atomic<int> tid_{0};
  std::atomic<bool> fired_{false};
  std::vector<SocketId> own_;  // written before the thread starts
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

// Shuts down every socket of `own` the given thread of this process is
// blocked on in a poll, select or receive call, as long as `stillWaiting`
// holds after the descriptors were read; returns how many.
int shutDownSocketsWaitedOnBy(int tid, const std::vector<SocketId>& own,
                              const std::function<bool()>& stillWaiting = [] { return true; });

// Disarms the watchdog when the scope ends.
class Armed {
 public:
  explicit Armed(Watchdog& w) noexcept : w_(w) { w_.arm(); }
  ~Armed() { w_.disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

 private:
  Watchdog& w_;
};

}  // namespace dbclient
