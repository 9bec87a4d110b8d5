#pragma once
#include <stdexcept>
#include <string>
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
  LoginRefused,       // the login or its password was refused
  DatabaseMissing,    // the database named does not exist (or the login may not open it)
  ServerUnreachable,  // the server cannot be reached, or the connection to it was lost
  ConnectRefused,     // the connect failed, and the driver does not tell why
  Timeout,            // the server did not answer in time
  RowsLocked,         // another session holds the rows (lock wait ended, deadlock)
  EncryptionFailed,   // the server was reached, but the encryption of the login (TLS) failed
  HostInvalid,        // the Host setting is not a server name, an instance or a port
  InstanceNotFound,   // no port for the named instance: its host's SQL Server Browser did not answer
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
// failed login after it), those over locks, timeouts and lost connections,
// and a bare "unable to connect" counts last.
Cause causeOf(Dialect dialect, const std::vector<Diagnostic>& records);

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
  // An error of the client's own whose cause is known without records.
  Error(const std::string& message, Cause cause) : std::runtime_error(message), code_(0), cause_(cause) {}
  // An error of the driver, with all its records (the first gives code and SQLSTATE).
  Error(const std::string& message, long code, std::vector<Diagnostic> records, Dialect dialect)
      : std::runtime_error(message), code_(code), records_(std::move(records)), cause_(causeOf(dialect, records_)) {}

  long code() const { return code_; }
  // The first record's SQLSTATE (empty without records).
  const std::string& sqlState() const {
    static const std::string none;
    return records_.empty() ? none : records_.front().sqlState;
  }
  const std::vector<Diagnostic>& records() const { return records_; }
  Cause cause() const { return cause_; }

 private:
  long code_;
  std::vector<Diagnostic> records_;
  Cause cause_ = Cause::Unknown;
};

}  // namespace dbclient
