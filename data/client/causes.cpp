// The common causes of failures, told by SQLSTATE and by the native error
// numbers of each product; never by a message's wording, which changes with
// the driver's version and language.
#include <algorithm>
#include <string_view>

#include "data/client/error.h"

namespace dbclient {
namespace {

// SQL Server's numbers (FreeTDS passes them through as native numbers; its own
// client errors are numbered from 20000).
constexpr long kSqlLoginFailed = 18456;
constexpr long kSqlCannotOpenDatabase = 4060;
constexpr long kSqlLockTimeout = 1222;
constexpr long kSqlDeadlockVictim = 1205;
constexpr long kTdsUnableToConnect = 20009;
constexpr long kTdsUnknownHost = 20013;
// "Adaptive Server connection failed": FreeTDS's only record when the server
// took the connection but the PRELOGIN exchange or the TLS handshake of the
// login failed (a server's refusal of the login comes with its own number).
constexpr long kTdsConnectionFailed = 20002;

// SQLite's result codes; the low byte is the primary code of an extended one.
constexpr long kSqliteBusy = 5;
constexpr long kSqliteLocked = 6;

// Lower ranks win.
int rank(Cause c) {
  switch (c) {
    case Cause::DatabaseMissing: return 0;
    case Cause::LoginRefused: return 1;
    case Cause::RowsLocked: return 2;
    case Cause::Timeout: return 3;
    case Cause::ServerUnreachable: return 4;
    case Cause::EncryptionFailed: return 5;  // tells more than a bare "unable to connect"
    case Cause::ConnectRefused: return 6;
    case Cause::HostInvalid:
    case Cause::InstanceNotFound:
    case Cause::Unknown: break;
  }
  return 7;
}

Cause causeOfState(std::string_view s) {
  if (s == "3D000") return Cause::DatabaseMissing;  // invalid catalog name
  if (s == "28000" || s == "28P01") return Cause::LoginRefused;
  if (s == "55P03" || s == "40P01") return Cause::RowsLocked;  // lock not available, deadlock
  if (s == "HYT00" || s == "HYT01" || s == "57014") return Cause::Timeout;  // 57014: statement cancelled by its timeout
  // Link failure, connection gone, server shutting down or starting up.
  if (s == "08S01" || s == "08006" || s == "08003" || s == "57P01" || s == "57P02" || s == "57P03")
    return Cause::ServerUnreachable;
  if (s == "08001" || s == "08004") return Cause::ConnectRefused;
  return Cause::Unknown;
}

Cause causeOfNative(Dialect dialect, long n) {
  switch (dialect) {
    case Dialect::SqlServer:
      if (n == kSqlCannotOpenDatabase) return Cause::DatabaseMissing;
      if (n == kSqlLoginFailed) return Cause::LoginRefused;
      if (n == kSqlLockTimeout || n == kSqlDeadlockVictim) return Cause::RowsLocked;
      if (n == kTdsUnableToConnect || n == kTdsUnknownHost) return Cause::ServerUnreachable;
      if (n == kTdsConnectionFailed) return Cause::EncryptionFailed;
      break;
    case Dialect::SQLite:
      if ((n & 0xff) == kSqliteBusy || (n & 0xff) == kSqliteLocked) return Cause::RowsLocked;
      break;
    case Dialect::PostgreSQL:
    case Dialect::Unknown:
      break;
  }
  return Cause::Unknown;
}

}  // namespace

Cause causeOf(Dialect dialect, const std::vector<Diagnostic>& records) {
  Cause best = Cause::Unknown;
  for (const Diagnostic& r : records) {
    for (Cause c : {causeOfState(r.sqlState), causeOfNative(dialect, r.native)}) {
      if (rank(c) < rank(best)) best = c;
    }
  }
  return best;
}

}  // namespace dbclient
