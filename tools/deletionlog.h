#pragma once
// The record of a deletion command in the system log: one entry per command,
// with ident "storemaint". It names the login, never the password.
#include <string>

namespace storearchive {

struct DeletionRecord {
  double started = 0;  // local date-time of the command
  std::string login, server, database;
  std::string page;  // the header table of the page: "Changes" or "Transation"
  long long confirmed = 0;   // documents the user confirmed
  long long documents = 0;   // documents deleted (committed)
  long long items = -1;      // their item rows; -1 when not known
  std::string first, last;   // numbers of the first and last deleted document
  std::string archive;       // the archive file, empty without one
  std::string ended;         // "done", "stopped" or "failed"
  std::string error;         // why it failed
};

// The entry's text: "deletion ended=done login=... server=... ..." with
// every value that holds a blank, a quotation mark or "=" in double quotation
// marks, line ends written as "\n".
std::string formatDeletionRecord(const DeletionRecord& r);

// Sends the entry to the system log (syslog(3), facility user; notice when
// done, warning otherwise).
void logDeletion(const DeletionRecord& r);

// Sends the entry as syslog(3) would to the unix datagram socket at
// `socketPath` ("<PRI>Mmm dd hh:mm:ss storemaint[pid]: text"). Returns
// whether it was taken.
bool sendDeletionRecord(const std::string& socketPath, const DeletionRecord& r);

}  // namespace storearchive
