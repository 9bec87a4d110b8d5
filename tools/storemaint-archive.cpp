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
  // The values match the exit-code list printed by --help, so the two must change together.
  kDone = 0,
  kUsage = 2,
  kArchiveUnreadable = 3,
  kDatabaseFailed = 4,
  kRefused = 5,
  kPartlyRestored = 6,
};

const char* const kUsageText =
    "用法: storemaint-archive list ARCHIVE\n"
    "      storemaint-archive restore ARCHIVE --ini PATH/Database.ini [--numbers FIRST-LAST]\n"
    "\n"
    "ARCHIVE 是 storemaint 刪除資料前寫下的備份檔\n"
    "(見 storemaint-defaults.ini 的 [Archive] Folder=)。\n"
    "\n"
    "  list        列出備份檔中的單據筆數、明細筆數、單號與日期的範圍，\n"
    "              以及刪除時的資料庫\n"
    "  restore     將單據(加 --numbers 時為單號 FIRST 至 LAST 者)放回\n"
    "              Database.ini 所指的資料庫(各鍵值與 storemaint 讀法相同，\n"
    "              未寫的鍵值取本程式旁的預設檔)；每張單據整張放回或完全不放；\n"
    "              其中任何一張單據已在資料庫中時，什麼都不寫入\n"
    "  -h, --help  顯示本說明後結束\n"
    "\n"
    "結束代碼:\n"
    "  0  完成\n"
    "  2  命令列錯誤\n"
    "  3  無法讀取備份檔\n"
    "  4  無法連線資料庫或資料庫拒絕指令；未放回任何單據\n"
    "  5  拒絕：備份檔中的單據已在資料庫中；未放回任何單據\n"
    "  6  中途失敗：已報告放回的單據已放回，其餘未放回\n";

// Returns kUsage so that a caller can report the error and exit in one return statement.
int usageError(const std::string& what) {
  std::fprintf(stderr, "storemaint-archive: %s\n請執行 'storemaint-archive --help' 查看說明。\n",
               what.c_str());
  return kUsage;
}

// Any exception from summarize means the archive could not be read and gives exit code 3.
// Otherwise it prints the source facts, then one line per page of the archive, or a note that
// there are no documents.
int list(const std::string& path) {
  storearchive::ArchiveSummary s;
  try {
    s = storearchive::summarize(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kArchiveUnreadable;
  }
  std::printf("備份檔:   %s\n", path.c_str());
  std::printf("來源:     伺服器 %s，資料庫 %s，登入 %s\n", s.facts.server.c_str(), s.facts.database.c_str(),
              s.facts.login.c_str());
  // Keeps at most the first 19 characters of the start time; a shorter text is printed whole.
  std::printf("刪除於:   %s，資料表 %s\n", s.started.substr(0, 19).c_str(), s.facts.page.c_str());
  if (s.pages.empty()) std::printf("沒有單據\n");
  for (const storearchive::PageSummary& p : s.pages) {
    std::printf("%s: 單據 %lld 筆，明細 %lld 筆，單號 %s 至 %s，日期 %s 至 %s\n", p.header.c_str(),
                p.documents, p.items, p.firstNumber.c_str(), p.lastNumber.c_str(), p.firstDate.c_str(),
                p.lastDate.c_str());
  }
  return kDone;
}

int restore(const std::string& path, const std::string& ini, const std::optional<storearchive::NumberRange>& range) {
  try {
    // Reads the archive once and discards the summary, so an unreadable archive exits with 3
    // before any database connection is made.
    storearchive::summarize(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kArchiveUnreadable;
  }
  dbclient::Connection target;
  try {
    // Keys missing from Database.ini take their values from the defaults file. Both timeouts are
    // set before open, so they are in force when the connection opens.
    const data::ConnectionDefaults defaults = data::loadConnectionDefaults();
    const data::ConnectionSettings settings = data::readConnectionSettings(ini, defaults);
    target.setLoginTimeout(defaults.loginTimeout);
    target.setCommandTimeout(defaults.commandTimeout);
    target.open(data::buildConnectionString(settings), false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storemaint-archive: 無法連線資料庫: %s\n", e.what());
    return kDatabaseFailed;
  }
  // Progress goes to stderr only when stderr is a terminal, and each report rewrites the same line
  // with \r. The flag shown records that this line is still open, so every outcome below ends it
  // with a newline before printing.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  bool shown = false;
  const auto progress = [&](long long done, long long total) {
    if (!terminal) return;
    std::fprintf(stderr, "\r已放回 %lld / %lld 筆單據", done, total);
    std::fflush(stderr);
    shown = true;
  };
  // Passed by address to storearchive::restore and read after a failure. A count of zero documents
  // gives exit code 4; any other count gives exit code 6 and reports the counts.
  storearchive::RestoreResult done;
  try {
    const storearchive::RestoreResult r = storearchive::restore(path, target, range, progress, 100, &done);
    if (shown) std::fputc('\n', stderr);
    std::printf("已放回單據 %lld 筆，明細 %lld 筆\n", r.documents, r.items);
    return kDone;
  } catch (const storearchive::RestoreRefused& e) {
    if (shown) std::fputc('\n', stderr);
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    return kRefused;
  } catch (const std::exception& e) {
    if (shown) std::fputc('\n', stderr);
    std::fprintf(stderr, "storemaint-archive: %s\n", e.what());
    if (done.documents == 0) return kDatabaseFailed;
    std::fprintf(stderr, "storemaint-archive: 失敗前已放回單據 %lld 筆(明細 %lld 筆)\n",
                 done.documents, done.items);
    return kPartlyRestored;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command, archive, ini;
  std::optional<storearchive::NumberRange> range;
  // Arguments are read left to right, and --help returns 0 at once unless an earlier argument has
  // already failed. The first plain argument is the command, the second is the archive, and any
  // further one is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return kDone;
    }
    if (arg == "--ini" || arg == "--numbers") {
      if (i + 1 >= argc) return usageError(arg + " 需要一個值");
      const std::string v = argv[++i];
      if (arg == "--ini") {
        ini = v;
      } else {
        // Requires exactly one dash with text on both sides. "100000001-100000500" becomes the
        // range {"100000001", "100000500"}, while "-5", "5-" and "1-2-3" are rejected. The parts
        // are not checked for digits here.
        const std::size_t dash = v.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == v.size() || v.find('-', dash + 1) != std::string::npos)
          return usageError("--numbers 須寫成 FIRST-LAST，例如 100000001-100000500");
        range = storearchive::NumberRange{v.substr(0, dash), v.substr(dash + 1)};
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("不明的選項 '" + arg + "'");
    } else if (command.empty()) {
      command = arg;
    } else if (archive.empty()) {
      archive = arg;
    } else {
      return usageError("多餘的參數 '" + arg + "'");
    }
  }
  if (command != "list" && command != "restore")
    return usageError(command.empty() ? "未指定命令 (list 或 restore)" : "不明的命令 '" + command + "'");
  if (archive.empty()) return usageError("未指定備份檔 ARCHIVE");
  if (command == "list") {
    // For list, --ini and --numbers are rejected rather than ignored, and restore cannot run
    // without --ini.
    if (!ini.empty() || range) return usageError("list 不接受 --ini 或 --numbers");
    return list(archive);
  }
  if (ini.empty()) return usageError("restore 需要 --ini PATH/Database.ini");
  return restore(archive, ini, range);
}
