/*
 * Finds the TCP port of a named database instance by asking the host's browser service over UDP.
 * lookupInstancePort resolves the host and connects a datagram socket. It then sends a unicast
 * instance request once a second until the deadline and hands the first well-formed server
 * response to tcpPortOf. tcpPortOf walks the reply's semicolon-separated key/value entries and
 * looks for the one whose InstanceName matches.
 */
#include "data/client/instance.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "data/client/error.h"
#include "data/client/text.h"

namespace dbclient {
namespace {

constexpr unsigned char kClientUnicastInstance = 0x04;  // CLNT_UCAST_INST
constexpr unsigned char kServerResponse = 0x05;         // SVR_RESP

// Owns a file descriptor and closes it when destroyed; a negative descriptor, as a failed socket()
// gives, is not closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error notFound(const std::string& host, const std::string& instance, const std::string& why) {
  return Error("The instance " + instance + " of " + host + " cannot be found: " + why, Cause::InstanceNotFound);
}

// The TCP port in a SVR_RESP text of "key;value;" pairs, one instance's
// pairs ending with ";;": "ServerName;S;InstanceName;I;...;tcp;1433;;".
int tcpPortOf(std::string_view text, const std::string& instance) {
  // Entries are split at ";;" and fields at ";"; keys and the instance name are compared without
  // case. In "InstanceName;A;tcp;1433;;InstanceName;B;tcp;1500;;", asking for B skips the first
  // entry and returns 1500.
  while (!text.empty()) {
    const std::size_t end = text.find(";;");
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    std::vector<std::string_view> fields;
    while (!entry.empty()) {
      const std::size_t semi = entry.find(';');
      fields.push_back(entry.substr(0, semi));
      entry = semi == std::string_view::npos ? std::string_view() : entry.substr(semi + 1);
    }
    bool ours = false;
    int port = 0;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
      if (equalsNoCase(fields[i], "InstanceName")) ours = equalsNoCase(fields[i + 1], instance);
      if (equalsNoCase(fields[i], "tcp")) {
        const std::string_view v = fields[i + 1];
        // Only 1 to 5 digits are taken, so stoi cannot fail. A missing or malformed port leaves 0,
        // which the caller reports as no TCP connections.
        if (!v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
          port = std::stoi(std::string(v));
      }
    }
    if (ours) return port;
  }
  return 0;
}

}  // namespace

int lookupInstancePort(const std::string& host, const std::string& instance,
                       std::chrono::steady_clock::time_point deadline, int browserPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(browserPort);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    throw Error("Unknown host " + host, Cause::ServerUnreachable);
  }
  // Only the first address that getaddrinfo returns is tried.
  Socket s(::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Connected, so that a host where nothing listens says so at once.
  const bool connected = s.get() >= 0 && ::connect(s.get(), found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  if (!connected) throw notFound(host, instance, "no request can be sent");

  // The request is the type byte, then the instance name, then a terminating zero byte.
  std::string request(1, static_cast<char>(kClientUnicastInstance));
  request += instance;
  request += '\0';
  using Clock = std::chrono::steady_clock;
  auto nextSend = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) throw notFound(host, instance, "the SQL Server Browser service did not answer");
    if (now >= nextSend) {
      // On a connected UDP socket, ECONNREFUSED reports a rejection of an earlier datagram,
      // meaning nothing listens on the port.
      if (::send(s.get(), request.data(), request.size(), 0) < 0 && errno == ECONNREFUSED)
        throw notFound(host, instance, "no SQL Server Browser service listens there");
      nextSend = now + std::chrono::seconds(1);
    }
    // Waits until the next resend or the deadline, whichever comes first. The wait is rounded up
    // to at least 1 ms so poll is never called with 0.
    const auto wait = std::min(deadline, nextSend) - now;
    pollfd p{s.get(), POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (::poll(&p, 1, std::max(ms, 1)) <= 0) continue;
    unsigned char reply[4096];
    const ssize_t n = ::recv(s.get(), reply, sizeof reply, 0);
    if (n < 0) {
      if (errno == ECONNREFUSED) throw notFound(host, instance, "no SQL Server Browser service listens there");
      continue;
    }
    // Short or unexpected datagrams are ignored and the wait goes on.
    if (n < 3 || reply[0] != kServerResponse) continue;
    // The payload length is little-endian in bytes 1 and 2, capped at what arrived. A header of
    // 0x20 0x01 claims 288 bytes, but a 103-byte datagram yields 100.
    const std::size_t size = std::min<std::size_t>(reply[1] | reply[2] << 8, static_cast<std::size_t>(n) - 3);
    const int port = tcpPortOf(std::string_view(reinterpret_cast<const char*>(reply) + 3, size), instance);
    if (port <= 0) throw notFound(host, instance, "it takes no TCP connections");
    return port;
  }
}

}  // namespace dbclient
