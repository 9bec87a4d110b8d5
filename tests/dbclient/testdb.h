#pragma once
// Real databases for the client tests: SQLite files in a private folder, the
// PostgreSQL server of scripts/pg-test-server.sh when STOREMAINT_PG_PORT is
// set, and SQL Server's protocol through FreeTDS when STOREMAINT_TDS_PORT
// names the TDS test server of scripts/tds-test-server.sh in front of it. PostgreSQL is reached through the product's "dsn:NAME" path with an
// odbc.ini written for this process (ODBCINI), whose data source puts every
// session of this process into a schema of its own, so test processes running
// side by side do not meet.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testdb {

enum class Kind { SQLite, Postgres, Tds };

const char* name(Kind k);

// Whether the PostgreSQL server is there; with it, the reason to skip otherwise.
bool postgresAvailable();
std::string postgresSkipReason();

// Whether the TDS test server is there; with it, the reason to skip otherwise.
bool tdsAvailable();
std::string tdsSkipReason();
// Whether a test of the kind can run; skip with skipReason(k) otherwise.
bool available(Kind k);
std::string skipReason(Kind k);

// A connection string to an empty database of the kind: a new SQLite file, or
// the PostgreSQL schema of this process, emptied (through FreeTDS and the TDS
// test server for Tds, as the program builds it: "Data Source=127.0.0.1,PORT").
std::string freshDatabase(Kind k, const std::string& label);

// The data source "storemaint_sqlite": a new empty SQLite file reached
// through the SQLite driver's data source, not through "sqlite:".
std::string sqliteThroughDsn();

// The data source "storemaint_gate": PostgreSQL behind a GateProxy of the
// process (see gate()).
std::string gatedPostgres();
// The TDS connection string of freshDatabase(Tds) through tdsGate().
std::string gatedTds();

// The TDS connection string of freshDatabase(Tds), to the server that
// answers with the given TDS version ("7.1" ... "7.4"); empty when that
// server is not there. The login and password are the server's unless given.
std::string tdsConnectionString(const std::string& version = "7.4", const std::string* login = nullptr,
                                const std::string* password = nullptr, const std::string* database = nullptr);

// Runs statements directly on PostgreSQL in the schema behind the Tds kind
// (to set up what T-SQL cannot say).
void execInTdsSchema(const std::vector<std::string>& statements);

// The PostgreSQL server's login that has to give its password, and that password.
inline constexpr const char* kClerkLogin = "storemaint_clerk";
inline constexpr const char* kClerkPassword = "clerk-pw";
// A connection string to the PostgreSQL test database with the given login.
std::string postgresAs(const std::string& login, const std::string& password);

// Column type names that differ between them.
const char* timestampType(Kind k);
const char* floatType(Kind k);
// A date-time literal of "YYYY-MM-DD hh:mm:ss[.fff]" as each keeps it: SQL
// Server reads 'YYYY-MM-DD' by the session's DATEFORMAT, 'YYYYMMDD' alike
// under every setting; the SQLite store keeps the text as it stands.
std::string timestampLiteral(Kind k, const std::string& iso);
// A fixture statement written for SQLite and PostgreSQL as the server behind
// the connection string needs it: for SQL Server (TDS), a timestamp column is
// a datetime one (timestamp is a row version there) and a literal
// 'YYYY-MM-DD hh:mm:ss[.fff]' is written 'YYYYMMDD hh:mm:ss[.fff]'.
std::string fixtureStatement(const std::string& connectionString, const std::string& sql);

// A TCP listener on 127.0.0.1 that accepts connections and holds each one
// until the gate is opened (then the bytes flow to the target port) or
// dropped (then the connection is closed). Without a target it only holds and
// drops: a server that never answers.
class GateProxy {
 public:
  explicit GateProxy(int targetPort = 0);
  ~GateProxy();
  GateProxy(const GateProxy&) = delete;
  GateProxy& operator=(const GateProxy&) = delete;

  int port() const { return port_; }
  // Holds the connections that arrive from now on.
  void close();
  // Lets held and new connections through.
  void open();
  // Closes held connections (and new ones while dropping).
  void drop();
  // Stops moving bytes on the connections let through, without closing
  // them: a network path gone silent. open() lets them flow again.
  void stall();
  // Closes the connections let through, from both ends, and drops new
  // ones: the server gone in the middle of a session.
  void cut();
  // Lets connections through as open() does, holding every request (what
  // the client sends after the server last spoke) for `roundTrip` before
  // passing it on: a link with that round trip. open() ends the delay.
  void delay(std::chrono::milliseconds roundTrip);
  // Lets the client's next `writes` sends through (and every answer), then
  // stalls: the path goes silent in the middle of an exchange, at a step
  // the test cannot reach between two calls.
  void stallAfter(int writes);
  // Number of connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  void serve();
  void relay(int client);

  int targetPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> mode_{0};  // 0 hold, 1 open, 2 drop, 3 stall, 4 cut
  std::atomic<int> writesLeft_{-1};  // sends let through before stalling; -1: no count
  std::atomic<int> delayMs_{0};      // each request held this long
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex relaysMutex_;
  std::vector<std::thread> relays_;
};

// The proxy in front of the PostgreSQL server (null without the server).
GateProxy* gate();
// The proxy in front of the TDS test server (null without it).
GateProxy* tdsGate();

}  // namespace testdb
