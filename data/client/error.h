#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbclient {

// The database products whose error numbers the client knows. A native error
// number means something only together with the product that gave it.
enum class Dialect { Unknown, SqlServer, PostgreSQL, SQLite };

// What a failed call's diagnostics show, for the common failures a user can
// do something about; Unknown for every other failure.
enum class Cause {
  Unknown,
  LoginRefused,         // the login or its password was refused
  DatabaseMissing,      // the database named does not exist, or the login may not open it
  ServerUnreachable,    // the server cannot be reached to connect
  ConnectRefused,       // the connect failed, and the driver does not tell why
  LoginTimeout,         // the server did not answer the connect in time
  Timeout,              // a statement ran out of time (the server cancelled it)
  ConnectionLost,       // the link to the server went after the session had worked, or the client gave it up
  RowsLocked,           // another session holds the rows (lock wait ended, deadlock)
  LockedInConnection,   // SQLite: a table is busy with another statement of the same connection
  TablesMissing,        // the database has not got the store's tables
  DataSourceMissing,    // the ODBC data source named is not defined
  ConnectionStringRefused,  // the driver manager refused the connection string
  DatabaseFileMissing,  // the SQLite file named does not exist
  EncryptionFailed,     // the server was reached, but the encryption of the login (TLS) failed
  HostInvalid,          // the Host setting is not a server name, an instance or a port
  InstanceNotFound,     // no port for the named instance: its host's SQL Server Browser did not answer
};

// One diagnostic record of a failed call: its SQLSTATE and the native error
// number of the product behind the driver.
struct Diagnostic {
  std::string sqlState;
  long native = 0;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The common cause the records show. A record naming the database wins over
// one naming the login (SQL Server reports a database it cannot open with a
// failed login), those over lost connections, locks and timeouts, and a bare
// "unable to connect" counts last. Records of a failed connect (08001) tell
// an unreachable server and a login timeout from a link lost and a statement
// timeout later on. `message` serves only for SQLite, which says some causes
// in words alone (untranslated, the same in every version).
Cause causeOf(Dialect dialect, const std::vector<Diagnostic>& records, std::string_view message = {});

// Whether the server chose this call's transaction as the victim of a
// deadlock, or undid it as a serialization failure (PostgreSQL 40P01, SQL
// Server 1205, SQLSTATE 40001): a passing conflict, which the same work may
// well get past when tried again.
// The records' form reads the SQLSTATEs alone (the client reports SQL
// Server's 1205 as 40001).
class Error;
bool isDeadlock(const Error& e);
bool isDeadlock(const std::vector<Diagnostic>& records);

// A failing client call. what() is the text the user reads: the driver's
// description less trailing blanks, control characters and full stops; without
// one, the text for the return code; failing that, "OLE error %.8x" with the code.
// It never holds the connection's password. Besides the text it carries every
// diagnostic record and the cause they show.
class Error : public std::runtime_error {
 public:
  // An error of the client's own: one record when a SQLSTATE is given.
  Error(const std::string& message, long code = 0, std::string sqlState = {})
      : std::runtime_error(message), code_(code) {
    if (!sqlState.empty()) records_.push_back({std::move(sqlState), code});
    cause_ = causeOf(Dialect::Unknown, records_);
  }
  // An error of the client's own whose cause no SQLSTATE names.
  Error(const std::string& message, Cause cause) : std::runtime_error(message), code_(0), cause_(cause) {}
  // An error of the driver, with all its records (the first gives code and SQLSTATE).
  Error(const std::string& message, long code, std::vector<Diagnostic> records, Dialect dialect)
      : std::runtime_error(message),
        code_(code),
        records_(std::move(records)),
        dialect_(dialect),
        cause_(causeOf(dialect, records_, message)) {}

  // The same error with a record of a lost link added (SQLSTATE 08S01): for a
  // failure after which the driver reports its connection dead, whatever it
  // said about it.
  Error withLinkLost() const {
    std::vector<Diagnostic> records = records_;
    records.push_back({"08S01", 0});
    Error e(what(), code_, std::move(records), dialect_);
    return e;
  }

  long code() const { return code_; }
  // The first record's SQLSTATE (empty without records).
  const std::string& sqlState() const {
    static const std::string none;
    return records_.empty() ? none : records_.front().sqlState;
  }
  const std::vector<Diagnostic>& records() const { return records_; }
  Cause cause() const { return cause_; }
  // The product whose native numbers the records carry.
  Dialect dialect() const { return dialect_; }

 private:
  long code_;
  std::vector<Diagnostic> records_;
  Dialect dialect_ = Dialect::Unknown;
  Cause cause_ = Cause::Unknown;
};

}  // namespace dbclient
