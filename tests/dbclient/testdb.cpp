/*
 * Sets up the databases the client tests run against, once per test process. It makes a private
 * temporary folder holding an odbc.ini with a SQLite data source and, when a PostgreSQL port is
 * given, a direct PostgreSQL data source and one routed through a GateProxy. Connection strings
 * for each kind are built from that folder, the process id and the ports read from the
 * environment; the TDS kind's schema lives on the same PostgreSQL server. The global Environment's
 * SetUp must run before any helper here, and TearDown drops the schemas, stops the proxies and
 * removes the folder. GateProxy runs one accept thread plus one relay thread per connection,
 * steered by atomic fields that tests set from other threads.
 */
#include "testdb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

#include "data/client/connection.h"

namespace testdb {
namespace {

// The mkdtemp folder; it is empty until SetUp runs, so every path built from it needs SetUp first.
std::string gDir;
// Zero means no PostgreSQL server; every availability check reads this.
int gPgPort = 0;
std::unique_ptr<GateProxy> gGate;
std::unique_ptr<GateProxy> gTdsGate;

std::string sqliteDsnPath() { return gDir + "/through-dsn.db"; }

// The pid keeps processes running side by side apart, e.g. pid 4242 gives "dbclient_4242".
std::string schemaName() { return "dbclient_" + std::to_string(::getpid()); }
std::string tdsSchemaName() { return "tds_" + std::to_string(::getpid()); }
int gTdsPort = 0;

std::string postgresConnectionString(const std::string& dsn) {
  return "Provider=MSDASQL.1;Password=;User ID=postgres;Initial Catalog=storemaint;Data Source=dsn:" + dsn;
}

// The PostgreSQL driver, as Debian registers it (CommLog=1), writes a log
// /tmp/psqlodbc_<program>_<user><pid>.log for every process that uses it; no
// option of a data source or a connection string stops it. This process's own
// goes when its tests end.
void removeDriverLog() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw) return;
  // E.g. user "ci" and pid 77 give "_ci77.log"; only files with both the "psqlodbc_" prefix and
  // this suffix are removed, so other processes' logs stay.
  const std::string suffix = "_" + std::string(pw->pw_name) + std::to_string(::getpid()) + ".log";
  std::error_code ec;
  // The error_code overload makes an unreadable /tmp end the loop instead of throwing out of
  // TearDown.
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("psqlodbc_", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

// Connects through the storemaint_pg data source, so SetUp must have written it; with create false
// it only drops, as TearDown needs.
void resetSchema(bool create, const std::string& schema = schemaName()) {
  dbclient::Connection c;
  c.open(postgresConnectionString("storemaint_pg"), false);
  c.execute("drop schema if exists " + schema + " cascade");
  if (create) c.execute("create schema " + schema);
}

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // An unset and an empty variable both give the fallback.
  return v && *v ? v : fallback;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/dbclient-test.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's path.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    gDir = pattern;
    const std::string ini = gDir + "/odbc.ini";
    // The file is complete only once out is destroyed at the end of SetUp, on the early return
    // too.
    std::ofstream out(ini);
    // A SQLite file reached as a data source, as a store may set one up.
    out << "[storemaint_sqlite]\nDriver=SQLite3\nDatabase=" << sqliteDsnPath() << "\n\n";
    ::setenv("ODBCINI", ini.c_str(), 1);
    // Without a port only the SQLite section is written and every PostgreSQL and TDS helper
    // reports unavailable.
    const char* port = std::getenv("STOREMAINT_PG_PORT");
    if (!port || !*port) return;
    gPgPort = std::atoi(port);
    // The TDS port is read only after the PostgreSQL one, so it is zero whenever PostgreSQL is
    // missing.
    if (const char* tds = std::getenv("STOREMAINT_TDS_PORT"); tds && *tds) gTdsPort = std::atoi(tds);
    // A new proxy starts in hold mode, so tests must call open() before connecting through it.
    gGate = std::make_unique<GateProxy>(gPgPort);
    if (gTdsPort != 0) gTdsGate = std::make_unique<GateProxy>(gTdsPort);
    // Rows come through a cursor a thousand at a time, as the README advises
    // for a PostgreSQL data source.
    const auto section = [&](const char* name, int p) {
      // The search_path setting puts every session through either data source into this process's
      // schema.
      out << "[" << name << "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << p
          << "\nBoolsAsChar=0\nUseDeclareFetch=1\nFetch=1000\nConnSettings=SET search_path TO " << schemaName()
          << "\n\n";
    };
    section("storemaint_pg", gPgPort);
    // This data source points at the proxy's port, not the server's.
    section("storemaint_gate", gGate->port());
  }

  void TearDown() override {
    if (gPgPort != 0) {
      // Errors from dropping schemas are swallowed so the proxies and the folder are still cleaned
      // up.
      try {
        resetSchema(false);
        if (gTdsPort != 0) resetSchema(false, tdsSchemaName());
      } catch (...) {
      }
    }
    // Resetting runs the destructor, which joins the accept and relay threads.
    gGate.reset();
    gTdsGate.reset();
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    removeDriverLog();
  }
};

// Registered during static initialization; gtest owns the Environment from then on.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

std::string sanitize(const std::string& label) {
  std::string s;
  // E.g. "a b/c" becomes "a_b_c"; distinct labels can map to the same file.
  for (char c : label) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s;
}

}  // namespace

// Any kind other than the two named gives "tds".
const char* name(Kind k) { return k == Kind::SQLite ? "sqlite" : k == Kind::Postgres ? "postgres" : "tds"; }

bool postgresAvailable() { return gPgPort != 0; }

std::string postgresSkipReason() {
  return "STOREMAINT_PG_PORT is not set; start a server with: eval \"$(scripts/pg-test-server.sh start)\"";
}

// Both ports are needed because the TDS schema is reset through the PostgreSQL server.
bool tdsAvailable() { return gPgPort != 0 && gTdsPort != 0; }

std::string tdsSkipReason() {
  return "STOREMAINT_TDS_PORT is not set; scripts/test.sh starts scripts/tds-test-server.sh in front of the "
         "PostgreSQL server and exports it with STOREMAINT_TDS_LOGIN and STOREMAINT_TDS_PASSWORD";
}

bool available(Kind k) {
  return k == Kind::SQLite || (k == Kind::Postgres && postgresAvailable()) || (k == Kind::Tds && tdsAvailable());
}

// Every kind but Tds gets the PostgreSQL reason; SQLite is always available, so none is asked for.
std::string skipReason(Kind k) { return k == Kind::Tds ? tdsSkipReason() : postgresSkipReason(); }

std::string tdsConnectionString(const std::string& version, const std::string* login, const std::string* password,
                                const std::string* database) {
  std::string var = "STOREMAINT_TDS_PORT_" + version;
  for (char& c : var) c = c == '.' ? '_' : c;
  // E.g. version "7.1" reads STOREMAINT_TDS_PORT_7_1; only "7.4" falls back to
  // STOREMAINT_TDS_PORT, and any other version gets no port unless its own variable is set.
  const std::string port = envOr(var.c_str(), version == "7.4" ? envOr("STOREMAINT_TDS_PORT", "").c_str() : "");
  if (port.empty() || gPgPort == 0) return {};
  // Values as the program's connect command writes them: quoted where they hold ";".
  const auto value = [](const std::string& v) {
    // Quoting doubles inner quotes, e.g. a;b"c becomes "a;b""c".
    if (v.find_first_of(";\"") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  return "Provider=SQLOLEDB.1;Password=" + value(password ? *password : envOr("STOREMAINT_TDS_PASSWORD", "")) +
         ";Persist Security Info=True;User ID=" + value(login ? *login : envOr("STOREMAINT_TDS_LOGIN", "")) +
         ";Initial Catalog=" + value(database ? *database : tdsSchemaName()) + ";Data Source=127.0.0.1," + port;
}

void execInTdsSchema(const std::vector<std::string>& statements) {
  dbclient::Connection c;
  c.open(postgresConnectionString("storemaint_pg"), false);
  // Resets search_path because the data source's own setting would put the session in the
  // process's PostgreSQL schema instead.
  c.execute("set search_path to " + tdsSchemaName());
  for (const auto& s : statements) c.execute(s);
}

std::string freshDatabase(Kind k, const std::string& label) {
  if (k == Kind::SQLite) {
    const std::string path = gDir + "/" + sanitize(label) + ".db";
    // Removes an earlier file of the same label so each call starts empty; this overload throws if
    // removal fails.
    std::filesystem::remove(path);
    // An empty file is an empty SQLite database; a connect never creates one.
    std::ofstream(path, std::ios::binary);
    return "Provider=MSDASQL.1;Data Source=sqlite:" + path;
  }
  if (k == Kind::Tds) {
    resetSchema(true, tdsSchemaName());
    // Uses version 7.4, so the result is empty without a TDS port.
    return tdsConnectionString();
  }
  resetSchema(true);
  return postgresConnectionString("storemaint_pg");
}

std::string sqliteThroughDsn() {
  std::filesystem::remove(sqliteDsnPath());
  // The same file every call, recreated empty.
  std::ofstream(sqliteDsnPath(), std::ios::binary);
  return "Provider=MSDASQL.1;Data Source=dsn:storemaint_sqlite";
}

std::string gatedPostgres() { return postgresConnectionString("storemaint_gate"); }

std::string gatedTds() {
  std::string cs = tdsConnectionString();
  if (cs.empty() || !gTdsGate) return {};
  // Swaps the port after the last comma, which is always inside the trailing Data Source, for the
  // proxy's port.
  return cs.substr(0, cs.rfind(',') + 1) + std::to_string(gTdsGate->port());
}

// SQLite and Tds both get "datetime".
const char* timestampType(Kind k) { return k == Kind::Postgres ? "timestamp" : "datetime"; }
const char* floatType(Kind k) { return k == Kind::Postgres ? "double precision" : "float"; }

std::string fixtureStatement(const std::string& connectionString, const std::string& sql) {
  // "dsn:" also matches the PostgreSQL data sources, so only TDS connection strings are rewritten.
  if (connectionString.find("sqlite:") != std::string::npos || connectionString.find("dsn:") != std::string::npos)
    return sql;
  static const std::regex type(R"(\btimestamp\b)", std::regex::icase);
  // $4 carries the optional time part with its fraction, so a bare date stays a bare date.
  static const std::regex literal(R"('(\d{4})-(\d{2})-(\d{2})( \d{2}:\d{2}:\d{2}(\.\d+)?)?')");
  return std::regex_replace(std::regex_replace(sql, type, "datetime"), literal, "'$1$2$3$4'");
}

std::string timestampLiteral(Kind k, const std::string& iso) {
  if (k != Kind::Tds) return "'" + iso + "'";
  // Drops the hyphens at fixed offsets 4 and 7, so iso must be in the "YYYY-MM-DD..." form;
  // substr(8) keeps the day and any time.
  return "'" + iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8) + "'";
}

std::string postgresAs(const std::string& login, const std::string& password) {
  return "Provider=MSDASQL.1;Password=" + password + ";User ID=" + login +
         ";Initial Catalog=storemaint;Data Source=dsn:storemaint_pg";
}

GateProxy* gate() { return gGate.get(); }
GateProxy* tdsGate() { return gTdsGate.get(); }

GateProxy::GateProxy(int targetPort) : targetPort_(targetPort) {
  // Binding to port 0 lets the kernel pick a free port, read back by getsockname.
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("gate proxy cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The thread starts last so serve sees listener_ and port_ already set.
  thread_ = std::thread([this] { serve(); });
}

GateProxy::~GateProxy() {
  // serve sees stop_ within its 20 ms poll; it is joined before relays_ is taken, so no relay is
  // added afterwards.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard lock(relaysMutex_);
    // Swapped out under the lock, then joined without it.
    relays.swap(relays_);
  }
  for (auto& t : relays) t.join();
  ::close(listener_);
}

// Each mode setter also clears the count and the delay, so open() ends both delay and stallAfter.
void GateProxy::close() { writesLeft_ = -1; delayMs_ = 0; mode_ = 0; }
void GateProxy::open() { writesLeft_ = -1; delayMs_ = 0; mode_ = 1; }
void GateProxy::drop() { writesLeft_ = -1; delayMs_ = 0; mode_ = 2; }
void GateProxy::stall() { writesLeft_ = -1; delayMs_ = 0; mode_ = 3; }
void GateProxy::cut() { writesLeft_ = -1; delayMs_ = 0; mode_ = 4; }
void GateProxy::delay(std::chrono::milliseconds roundTrip) {
  writesLeft_ = -1;
  delayMs_ = static_cast<int>(roundTrip.count());
  mode_ = 1;
}
void GateProxy::stallAfter(int writes) {
  // Zero or a negative count stalls at once; the delay is left as it was.
  if (writes <= 0) return stall();
  writesLeft_ = writes;
  mode_ = 1;
}

void GateProxy::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // A short poll so stop_ is checked about every 20 ms.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    // Counted even when the connection is later dropped.
    ++accepted_;
    std::lock_guard lock(relaysMutex_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void GateProxy::relay(int client) {
  while (!stop_ && mode_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Without a target the connection is held and then closed, never forwarded.
  if (stop_ || mode_ == 2 || mode_ == 4 || targetPort_ == 0) {
    ::close(client);
    return;
  }
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(targetPort_));
  if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(server);
    ::close(client);
    return;
  }
  char buf[16384];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  bool asking = false;  // the client has sent since the server last spoke
  // Mode 4 ends the loop and closes both ends; mode 3 stops polling, so bytes wait in the socket
  // buffers.
  while (!stop_ && mode_ != 4) {
    if (mode_ == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // The 50 ms timeout lets mode and stop changes take effect.
    if (::poll(fds, 2, 50) <= 0) continue;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // A hang-up or error makes read return 0 or -1, which ends the relay.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A request waits out the link's round trip once, however many reads
      // it takes.
      if (i == 0 && n > 0 && !asking && delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      if (n > 0) asking = i == 0;
      // A short write also ends the relay, as does end of stream on either side.
      if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) done = true;
      // A counted send from the client: the last one lets the path go silent.
      if (i == 0 && n > 0 && writesLeft_ > 0 && --writesLeft_ == 0) mode_ = 3;
    }
    if (done) break;
  }
  ::close(server);
  ::close(client);
}

}  // namespace testdb
