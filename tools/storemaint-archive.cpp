// storemaint-archive: lists an archive of deleted documents and puts its
// documents back into a store database. See usage() for the command line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "data/ConnectionSettings.h"
#include "data/Defaults.h"
#include "data/client/connection.h"
#include "platform/system.h"
#include "tools/archive.h"

namespace {

// Exit codes, as --help lists them.
enum Exit {
  kDone = 0,
  kUsage = 2,
  kArchiveUnreadable = 3,
  kDatabaseFailed = 4,
  kRefused = 5,
  kPartlyRestored = 6,
};

const char* const kUsageText =
    "Usage: storemaint-archive list ARCHIVE\n"
    "       storemaint-archive restore ARCHIVE --ini PATH/Database.ini [--numbers FIRST-LAST]\n"
    "\n"
    "ARCHIVE is an archive file that storemaint writes before it deletes documents\n"
    "(see [Archive] Folder= in storemaint-defaults.ini).\n"
    "\n"
    "  list      show the archive's documents and item rows, the span of their\n"
    "            numbers and dates, and the store database they were deleted from\n"
    "  restore   put the documents (those numbered FIRST to LAST with --numbers)\n"
    "            back into the database that Database.ini names (its keys as\n"
    "            storemaint reads them, the defaults file beside this program\n"
    "            for keys it does not give); each document goes back whole or not\n"
    "            at all; if any of them exists in the database again, nothing is\n"
    "            written\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  2  wrong command line\n"
    "  3  the archive cannot be read\n"
    "  4  the database cannot be reached or refused a statement; nothing restored\n"
    "  5  refused: documents of the archive exist in the database again; nothing restored\n"
    "  6  failed part way: the documents reported as restored are back, the others not\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "storemaint-archive: %s\nTry 'storemaint-archive --help' for more information.\n",
               what.c_str());
  return kUsage;
}

int list(const std::string& path) {
  storearchive::ArchiveSummary s;
  try {
    s = storearchive::summarize(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kArchiveUnreadable;
  }
  std::printf("archive:  %s\n", path.c_str());
  std::printf("from:     server %s, database %s, login %s\n", s.facts.server.c_str(), s.facts.database.c_str(),
              s.facts.login.c_str());
  std::printf("deleted:  %s, page %s\n", s.started.substr(0, 19).c_str(), s.facts.page.c_str());
  if (s.pages.empty()) std::printf("no documents\n");
  for (const storearchive::PageSummary& p : s.pages) {
    std::printf("%s: %lld documents, %lld item rows, numbers %s to %s, dated %s to %s\n", p.header.c_str(),
                p.documents, p.items, p.firstNumber.c_str(), p.lastNumber.c_str(), p.firstDate.c_str(),
                p.lastDate.c_str());
  }
  return kDone;
}

int restore(const std::string& path, const std::string& ini, const std::optional<storearchive::NumberRange>& range) {
  try {
    storearchive::summarize(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kArchiveUnreadable;
  }
  dbclient::Connection target;
  try {
    const data::ConnectionDefaults defaults = data::loadConnectionDefaults();
    const data::ConnectionSettings settings = data::readConnectionSettings(ini, defaults);
    target.setLoginTimeout(defaults.loginTimeout);
    target.setCommandTimeout(defaults.commandTimeout);
    target.open(data::buildConnectionString(settings), false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: cannot connect: %s\n", e.what());
    return kDatabaseFailed;
  }
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  bool shown = false;
  const auto progress = [&](long long done, long long total) {
    if (!terminal) return;
    std::fprintf(stderr, "\rrestored %lld of %lld documents", done, total);
    std::fflush(stderr);
    shown = true;
  };
  storearchive::RestoreResult done;
  try {
    const storearchive::RestoreResult r = storearchive::restore(path, target, range, progress, 100, &done);
    if (shown) std::fputc('\n', stderr);
    std::printf("restored %lld documents, %lld item rows\n", r.documents, r.items);
    return kDone;
  } catch (const storearchive::RestoreRefused& e) {
    if (shown) std::fputc('\n', stderr);
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    if (shown) std::fputc('\n', stderr);
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    if (done.documents == 0) return kDatabaseFailed;
    std::fprintf(stderr, "storemaint-archive: %lld documents (%lld item rows) were restored before the failure\n",
                 done.documents, done.items);
    return kPartlyRestored;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command, archive, ini;
  std::optional<storearchive::NumberRange> range;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return kDone;
    }
    if (arg == "--ini" || arg == "--numbers") {
      if (i + 1 >= argc) return usageError(arg + " needs a value");
      const std::string v = argv[++i];
      if (arg == "--ini") {
        ini = v;
      } else {
        const std::size_t dash = v.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == v.size() || v.find('-', dash + 1) != std::string::npos)
          return usageError("--numbers needs FIRST-LAST, e.g. 100000001-100000500");
        range = storearchive::NumberRange{v.substr(0, dash), v.substr(dash + 1)};
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else if (command.empty()) {
      command = arg;
    } else if (archive.empty()) {
      archive = arg;
    } else {
      return usageError("unexpected argument '" + arg + "'");
    }
  }
  if (command != "list" && command != "restore")
    return usageError(command.empty() ? "no command given" : "unknown command '" + command + "'");
  if (archive.empty()) return usageError("no ARCHIVE given");
  if (command == "list") {
    if (!ini.empty() || range) return usageError("list takes no --ini or --numbers");
    return list(archive);
  }
  if (ini.empty()) return usageError("restore needs --ini PATH/Database.ini");
  return restore(archive, ini, range);
}
