/*
 * Formats a deletion record as one line of key=value pairs and sends it to the system log, either
 * through syslog(3) or as a syslog-style datagram to a given unix socket. Both paths share
 * formatDeletionRecord for the text and priorityOf for the severity, so the two entries carry the
 * same words.
 */
#include "tools/deletionlog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/datetime.h"

namespace storearchive {
namespace {

// A value is written bare only when it is non-empty and has no blank, tab, quote, "=" or line end.
// Otherwise it is quoted, with quotes and backslashes escaped: a b becomes "a b", and an empty
// value becomes "". A backslash alone does not force quoting.
std::string value(const std::string& v) {
  if (!v.empty() && v.find_first_of(" \t\"=\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

// Only an ended value of exactly "done" gives notice. "stopped", "failed" or any other text gives
// warning.
int priorityOf(const DeletionRecord& r) { return r.ended == "done" ? LOG_NOTICE : LOG_WARNING; }

}  // namespace

std::string formatDeletionRecord(const DeletionRecord& r) {
  // The fraction of the second is dropped, and a "T" joins the date and the time.
  const platform::DateParts p = platform::decodeDateTime(r.started);
  char started[32];
  std::snprintf(started, sizeof started, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  std::string out = "deletion ended=" + value(r.ended);
  if (!r.error.empty()) out += " error=" + value(r.error);
  out += std::string(" started=") + started;
  out += " login=" + value(r.login) + " server=" + value(r.server) + " database=" + value(r.database);
  out += " page=" + value(r.page);
  out += " confirmed=" + std::to_string(r.confirmed) + " documents=" + std::to_string(r.documents);
  // An items value of -1 means the count is not known and is written as "-".
  out += " items=" + (r.items < 0 ? std::string("-") : std::to_string(r.items));
  out += " first=" + (r.first.empty() ? std::string("-") : value(r.first));
  out += " last=" + (r.last.empty() ? std::string("-") : value(r.last));
  out += " archive=" + (r.archive.empty() ? std::string("-") : value(r.archive));
  return out;
}

void logDeletion(const DeletionRecord& r) {
  // The log is opened and closed around each entry, so ident "storemaint" and the PID option hold
  // for this entry alone.
  openlog("storemaint", LOG_PID, LOG_USER);
  syslog(LOG_USER | priorityOf(r), "%s", formatDeletionRecord(r).c_str());
  closelog();
}

bool sendDeletionRecord(const std::string& socketPath, const DeletionRecord& r) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating NUL. A path as long as sun_path is refused.
  if (socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The stamp is the local time of sending, not the time the deletion started. %e pads a one-digit
  // day with a blank, as syslog headers do.
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  // PRI is facility plus severity: LOG_USER (8) with notice (5) gives "<13>", and with warning (4)
  // it gives "<12>".
  const std::string entry = "<" + std::to_string(LOG_USER | priorityOf(r)) + ">" + stamp + " storemaint[" +
                            std::to_string(::getpid()) + "]: " + formatDeletionRecord(r);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The result is true only when the whole datagram was accepted in one sendto. The socket is
  // never connected and is closed either way.
  const bool sent = ::sendto(fd, entry.data(), entry.size(), 0, reinterpret_cast<const sockaddr*>(&addr),
                             sizeof addr) == static_cast<ssize_t>(entry.size());
  ::close(fd);
  return sent;
}

}  // namespace storearchive
