#include "data/client/watchdog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace dbclient {
namespace {

// The current system call of a thread and its arguments, from
// /proc/self/task/TID/syscall ("NR a0 a1 a2 a3 a4 a5 sp pc"); false when the
// thread is running or not in a call.
bool currentSyscall(int tid, long& nr, unsigned long args[6]) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", tid);
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream s(line);
  if (!(s >> nr) || nr < 0) return false;
  for (int i = 0; i < 6; ++i) {
    std::string a;
    if (!(s >> a)) return false;
    args[i] = std::stoul(a, nullptr, 16);
  }
  return true;
}

// The socket a descriptor of this process refers to (0 when it is none).
SocketId socketOf(int fd) {
  struct stat st;
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? static_cast<SocketId>(st.st_ino) : 0;
}

// The descriptors a blocked call waits on.
std::vector<int> waitedOn(long nr, const unsigned long args[6]) {
  std::vector<int> fds;
  const bool isPoll =
#ifdef SYS_poll
      nr == SYS_poll ||
#endif
      nr == SYS_ppoll;
  const bool isSelect =
#ifdef SYS_select
      nr == SYS_select ||
#endif
      nr == SYS_pselect6;
  if (isPoll) {
    // The thread is blocked: its array stays where it is while we read it.
    const auto* p = reinterpret_cast<const pollfd*>(args[0]);
    const unsigned long n = args[1];
    if (p == nullptr || n == 0 || n > 64) return fds;
    for (unsigned long i = 0; i < n; ++i) fds.push_back(p[i].fd);
  } else if (isSelect) {
    const int n = static_cast<int>(args[0]);
    const auto* set = reinterpret_cast<const fd_set*>(args[1]);
    if (set == nullptr || n <= 0 || n > FD_SETSIZE) return fds;
    for (int fd = 0; fd < n; ++fd) {
      if (FD_ISSET(fd, set)) fds.push_back(fd);
    }
  } else if (nr == SYS_recvfrom || nr == SYS_recvmsg || nr == SYS_read || nr == SYS_readv) {
    fds.push_back(static_cast<int>(args[0]));
  }
  return fds;
}

}  // namespace

std::vector<SocketId> openSockets() {
  std::vector<SocketId> sockets;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return sockets;
  while (const dirent* e = ::readdir(dir)) {
    char path[64], target[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) sockets.push_back(inode);
  }
  ::closedir(dir);
  std::sort(sockets.begin(), sockets.end());
  return sockets;
}

std::vector<SocketId> socketsOpenedBetween(std::vector<SocketId> before, std::vector<SocketId> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<SocketId> opened;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(opened));
  return opened;
}

int shutDownSocketsWaitedOnBy(int tid, const std::vector<SocketId>& own, const std::function<bool()>& stillWaiting) {
  if (own.empty()) return 0;
  long nr = -1;
  unsigned long args[6];
  if (!currentSyscall(tid, nr, args)) return 0;
  // Copies of the descriptors hold on to what they referred to when read, so
  // a number closed and reused meanwhile cannot lead to another socket.
  std::vector<int> copies;
  for (int fd : waitedOn(nr, args)) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    if (std::find(own.begin(), own.end(), socketOf(copy)) != own.end()) {
      copies.push_back(copy);
    } else {
      ::close(copy);
    }
  }
  // Still in the same call: the descriptors read are the ones it waits on.
  long again = -1;
  unsigned long argsAgain[6];
  const bool same = currentSyscall(tid, again, argsAgain) && again == nr && std::equal(args, args + 6, argsAgain) &&
                    stillWaiting();
  int count = 0;
  for (int copy : copies) {
    if (same && ::shutdown(copy, SHUT_RDWR) == 0) ++count;
    ::close(copy);
  }
  return count;
}

int Watchdog::currentTid() noexcept {
  thread_local const int tid = static_cast<int>(::syscall(SYS_gettid));
  return tid;
}

void Watchdog::start(std::chrono::milliseconds bound, std::vector<SocketId> own) {
  stop();
  own_ = std::move(own);
  fired_.store(false, std::memory_order_relaxed);
  deadline_.store(0, std::memory_order_relaxed);
  if (bound.count() <= 0) {
    boundNs_ = 0;
    return;
  }
  boundNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
  // Late by at most a tenth of the bound (and a second).
  period_ = std::clamp<std::chrono::milliseconds>(bound / 10, std::chrono::milliseconds(20),
                                                   std::chrono::milliseconds(1000));
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void Watchdog::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  boundNs_ = 0;
  deadline_.store(0, std::memory_order_relaxed);
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, period_);
    if (stopping_) break;
    const std::int64_t deadline = deadline_.load(std::memory_order_acquire);
    if (deadline == 0 || nowNs() < deadline) continue;
    const int tid = tid_.load(std::memory_order_relaxed);
    // The call may have ended meanwhile; then the next one has its own deadline.
    if (deadline_.load(std::memory_order_acquire) != deadline) continue;
    fired_.store(true, std::memory_order_release);
    // Tried again at every period while the call lasts: the thread may be
    // between two waits now.
    shutDownSocketsWaitedOnBy(tid, own_, [&] { return deadline_.load(std::memory_order_acquire) == deadline; });
  }
}

}  // namespace dbclient
