/*
 * Makes per-benchmark temporary folders that are removed at program exit, picks an in-memory root
 * where there is one, and turns failed ODBC return codes into exceptions.
 */
#include "support/scratch.h"

#include <sqlext.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {
namespace {

struct Folder {
  fs::path dir;
  Folder(const char* name, const fs::path& root) {
    // mkdtemp fills in the XXXXXX in place, so the buffer must be writable; afterwards it holds
    // the new folder's path.
    std::string tmpl = (root / (std::string("storemaint-") + name + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    dir = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

const fs::path& scratchFolder(const char* name, const fs::path& root) {
  // One per name and root: a benchmark may keep files in memory and on disk.
  static std::map<std::string, std::unique_ptr<Folder>> folders;
  // Name and root joined by a newline form the key; the static map's destruction at exit runs each
  // ~Folder.
  std::unique_ptr<Folder>& f = folders[std::string(name) + '\n' + root.string()];
  if (!f) f = std::make_unique<Folder>(name, root);
  return f->dir;
}

fs::path memoryRoot() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

void checkOdbc(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
  throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(text));
}

}  // namespace bench
