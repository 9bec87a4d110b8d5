// The common causes of failures, told by SQLSTATE and by the native error
// numbers of each product; never by a driver's wording, which changes with
// the driver's version and language. SQLite alone says some causes only in
// words, its own (it has no translations), after a generic number.
//
// PostgreSQL's refusals (28P01 password, 3D000 database, 28000 no pg_hba
// entry) never reach the program: psqlODBC reports every refused connect as
// 08001 with the server's text, and the connect's line names all there is to
// check.
#include <algorithm>
#include <string_view>

#include "data/client/error.h"

namespace dbclient {
namespace {

// SQL Server's numbers (FreeTDS passes them through as native numbers; its own
// client errors are numbered from 20000).
constexpr long kSqlLoginFailed = 18456;
constexpr long kSqlCannotOpenDatabase = 4060;
constexpr long kSqlInvalidObjectName = 208;
constexpr long kSqlLockTimeout = 1222;
constexpr long kSqlDeadlockVictim = 1205;
constexpr long kTdsUnableToConnect = 20009;
constexpr long kTdsUnknownHost = 20013;
// "Adaptive Server connection failed": FreeTDS's only record when the server
// took the connection but the PRELOGIN exchange or the TLS handshake of the
// login failed (a server's refusal of the login comes with its own number).
constexpr long kTdsConnectionFailed = 20002;

// SQLite's result codes; the low byte is the primary code of an extended one.
constexpr long kSqliteError = 1;
constexpr long kSqliteBusy = 5;
constexpr long kSqliteLocked = 6;

// Lower ranks win.
int rank(Cause c) {
  switch (c) {
    case Cause::DatabaseFileMissing: return 0;
    case Cause::DataSourceMissing: return 0;
    case Cause::ConnectionStringRefused: return 0;
    case Cause::DatabaseMissing: return 1;
    case Cause::LoginRefused: return 2;
    case Cause::ConnectionLost: return 3;
    case Cause::ServerUnreachable: return 4;
    case Cause::TablesMissing: return 5;
    case Cause::RowsLocked: return 6;
    case Cause::LockedInConnection: return 6;
    case Cause::LoginTimeout: return 7;
    case Cause::Timeout: return 7;
    case Cause::EncryptionFailed: return 8;  // tells more than a bare "unable to connect"
    case Cause::ConnectRefused: return 9;
    case Cause::HostInvalid:
    case Cause::InstanceNotFound:
    case Cause::Unknown: break;
  }
  return 10;
}

bool connectFailed(std::string_view s) { return s == "08001" || s == "08004"; }

// `connecting`: the records are those of a failed connect.
Cause causeOfState(std::string_view s, bool connecting) {
  if (s == "28000") return Cause::LoginRefused;  // invalid authorization
  if (s == "IM002") return Cause::DataSourceMissing;
  // Data source name too long, driver name too long, keyword syntax error.
  if (s == "IM010" || s == "IM011" || s == "IM012") return Cause::ConnectionStringRefused;
  if (s == "42S02" || s == "42P01") return Cause::TablesMissing;  // no such table
  if (s == "55P03" || s == "40P01" || s == "40001") return Cause::RowsLocked;  // lock not available, deadlock
  // 57014: statement cancelled by its timeout.
  if (s == "HYT00" || s == "HYT01" || s == "57014") return connecting ? Cause::LoginTimeout : Cause::Timeout;
  // 57P03: the server is starting up or shutting down.
  if (s == "57P03") return Cause::ServerUnreachable;
  // Link failure, connection gone, the server ending the session.
  if (s == "08S01" || s == "08006" || s == "08003" || s == "57P01" || s == "57P02")
    return connecting ? Cause::ServerUnreachable : Cause::ConnectionLost;
  if (connectFailed(s)) return Cause::ConnectRefused;
  return Cause::Unknown;
}

Cause causeOfNative(Dialect dialect, long n, std::string_view message) {
  switch (dialect) {
    case Dialect::SqlServer:
      if (n == kSqlCannotOpenDatabase) return Cause::DatabaseMissing;
      if (n == kSqlLoginFailed) return Cause::LoginRefused;
      if (n == kSqlInvalidObjectName) return Cause::TablesMissing;
      if (n == kSqlLockTimeout || n == kSqlDeadlockVictim) return Cause::RowsLocked;
      if (n == kTdsUnableToConnect || n == kTdsUnknownHost) return Cause::ServerUnreachable;
      if (n == kTdsConnectionFailed) return Cause::EncryptionFailed;
      break;
    case Dialect::SQLite:
      if ((n & 0xff) == kSqliteBusy) return Cause::RowsLocked;
      // Locked by another statement of the same connection, never by
      // another program (that is busy).
      if ((n & 0xff) == kSqliteLocked) return Cause::LockedInConnection;
      if (n == kSqliteError && message.find("no such table") != std::string_view::npos) return Cause::TablesMissing;
      break;
    case Dialect::PostgreSQL:
    case Dialect::Unknown:
      break;
  }
  return Cause::Unknown;
}

}  // namespace

Cause causeOf(Dialect dialect, const std::vector<Diagnostic>& records, std::string_view message) {
  const bool connecting =
      std::any_of(records.begin(), records.end(), [](const Diagnostic& r) { return connectFailed(r.sqlState); });
  Cause best = Cause::Unknown;
  for (const Diagnostic& r : records) {
    for (Cause c : {causeOfState(r.sqlState, connecting), causeOfNative(dialect, r.native, message)}) {
      if (rank(c) < rank(best)) best = c;
    }
  }
  return best;
}

bool isDeadlock(const std::vector<Diagnostic>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const Diagnostic& r) { return r.sqlState == "40P01" || r.sqlState == "40001"; });
}

bool isDeadlock(const Error& e) {
  if (isDeadlock(e.records())) return true;
  return e.dialect() == Dialect::SqlServer &&
         std::any_of(e.records().begin(), e.records().end(),
                     [](const Diagnostic& r) { return r.native == kSqlDeadlockVictim; });
}

}  // namespace dbclient
