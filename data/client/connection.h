#pragma once
// The database client: a connection over unixODBC, statements with positional
// parameters, and static results held at the client.
//
// All calls are made on one thread (the user-interface thread); only the
// asynchronous connect runs its driver call on a thread of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/client/error.h"
#include "data/client/types.h"

namespace dbclient {

class Recordset;
struct ConnectionImpl;
struct KeptStatement;

// One positional parameter ("?" marker) of a statement.
struct Parameter {
  DataType type = DataType::adVarChar;  // adVarChar, adDate / adDBTimeStamp, adInteger, ...
  int size = 0;                         // for texts: the column size to bind (0: the value's length)
  bool nullable = true;
  // Null, text, number, date-time or Boolean. A date parameter (adDate,
  // adDBDate, adDBTimeStamp) given as text is parsed in the user's short date
  // format; a text that does not parse raises an Error naming the text.
  Value value;
};
using Parameters = std::vector<Parameter>;

enum class ConnectionState { Closed, Connecting, Open };

class Connection {
 public:
  Connection();
  // Closes the connection (waiting for a connect in progress) without telling
  // the disconnect listeners, whose owners may be going away too; results
  // stay readable.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with a connection string of "key=value;" pairs (keys without regard to
  // case, values optionally in double quotes). "Data Source" chooses the driver:
  // "sqlite:PATH" (SQLite3 driver; a relative PATH is taken from the
  // executable's folder), "dsn:NAME" (an ODBC data source), anything else SQL
  // Server through FreeTDS ("(local)" and "." mean 127.0.0.1; "host\instance"
  // and "host,port" are honoured). With async the call returns at once and
  // state() reads Connecting until the driver's connect has ended; a refusal
  // then leaves the state Closed and surfaces at the next operation, and the
  // end of the connect is announced to the connect-ended handler.
  // Without async a refusal raises Error here. Either way a target that can be
  // seen to be wrong before connecting raises here and creates nothing: an
  // empty connection string, a SQLite file that does not exist, an undefined
  // data source, a driver that is not installed. Opening an open connection raises.
  void open(const std::string& connectionString, bool async);

  // Closes (nothing when closed; waits for a connect in progress) and tells the
  // disconnect listeners.
  void close();

  ConnectionState state() const;

  // Seconds a connect may take before the driver gives up (default 15); used
  // by the next open.
  void setLoginTimeout(int seconds);

  // Seconds a statement, a fetch, a switch of autocommit (beginning or
  // ending a transaction), a commit or a rollback may wait for the server
  // (default 30; 0: no bound); used by the next open. Past it (and a
  // short grace for the driver's own timeout) the connection is given up: the
  // call raises "Query timeout expired ...", the state reads Closed (the
  // disconnect listeners are not told), a transaction that was open is gone
  // (the server rolls it back when the connection goes; a rollback asked for
  // then does nothing), every call until the next open or close raises
  // that error again, and the next open connects afresh.
  void setCommandTimeout(int seconds);

  // The error of the last failed connect, empty when the last connect succeeded.
  std::string lastConnectError() const;
  // The same with its diagnostic records; none when the last connect succeeded.
  std::optional<Error> lastConnectFailure() const;

  // Called on the user-interface thread (through platform::postToUiThread)
  // after an asynchronous connect has ended, whether it succeeded or not, so
  // that a refusal can be told at once: state() then reads Open or Closed.
  // Not called when another open came first, nor after the destruction.
  void setConnectEndedHandler(std::function<void()> handler);
  // The number of asynchronous connects started so far.
  std::uint64_t asyncConnects() const;

  // Milliseconds the SQLite driver waits for another connection's lock before
  // the statement fails as busy: half the command timeout, as the driver may
  // wait twice in one statement (no bound for 0). It holds for every
  // connection served by the SQLite driver, through a data source too.
  int sqliteBusyTimeout() const;

  // Called after every close of an open connection.
  int addDisconnectListener(std::function<void()> listener);
  void removeDisconnectListener(int id);

  // Called with every statement text sent to the server (after the marker
  // substitution), before it runs. For tests and diagnostics.
  int addStatementListener(std::function<void(const std::string& sql)> listener);
  void removeStatementListener(int id);

  // Runs a statement; returns the number of affected rows (-1 when the driver
  // does not say). A result the statement may give is discarded. Raises Error;
  // a failure that shows the link to the server gone (or the server ending
  // the session) gives the connection up as a timeout does (see below);
  // on a connection that is not open, the last connect error or
  // "Operation is not allowed when the object is closed".
  long long execute(const std::string& sql, const Parameters& params = {});

  // Runs a statement and fetches its whole result. When the statement gives no
  // result set (after trying further results), returns null.
  std::unique_ptr<Recordset> openRecordset(const std::string& sql, const Parameters& params = {});

  // Transactions (manual-commit mode while one is open). One at a time:
  // beginTransaction raises when one is open, commit and rollback when none is.
  // A commit or rollback the server has carried out stands even when the
  // switch back to autocommit that follows fails: the connection is given
  // up then, and the next call raises why.
  // Closing the connection rolls an open transaction back. A rollback the
  // server refuses gives the connection up, as a timeout does (the server
  // undoes the transaction when the connection goes), and raises: no
  // transaction is open afterwards, and the next open connects afresh.
  void beginTransaction();
  void commit();
  void rollback();
  bool inTransaction() const;
  // Commits the open transaction and opens the next one at once, staying in
  // manual-commit mode: a switch of the mode is a round trip of its own on
  // SQL Server. Raises as commit() does.
  void commitAndContinue();

  // The kind of server behind the open connection (Unknown when closed).
  Dialect dialect() const;

 private:
  long long executeOnce(const std::string& sql, const Parameters& params);
  std::unique_ptr<Recordset> openRecordsetOnce(const std::string& sql, const Parameters& params);

  std::shared_ptr<ConnectionImpl> impl_;
  friend class Recordset;
  friend class StatementBatch;
};

// Statements that give no result set, run in order on one statement handle
// kept for them (released when the connection closes or is given up). On a
// server (SQL Server, PostgreSQL) the statements of one run go joined into
// one text, one round trip, and the outcome of each is read in order; on
// SQLite, in the same process, they run one at a time.
class StatementBatch {
 public:
  explicit StatementBatch(Connection& connection);
  ~StatementBatch();
  StatementBatch(const StatementBatch&) = delete;
  StatementBatch& operator=(const StatementBatch&) = delete;

  // Whether run() sends its statements together.
  bool joined() const;

  // The text sent for `texts` when they go together: each as it stands,
  // followed by ";" but the last.
  static std::string join(const std::vector<std::string>& texts);

  // Runs `texts` (each one statement without a closing ";"), telling the
  // statement listeners every text sent. After a failure the first error is
  // raised once every outcome has been read (SQL Server goes on after a
  // statement's error, PostgreSQL runs nothing after it), and `*ran` (when
  // given) is the number of outcomes read without error before it. That
  // singles the failing statement out only where they run one at a time: a
  // server may tell outcomes of its own (a trigger's counts), and psqlODBC
  // tells the error first. A lost link gives the connection up as execute()
  // does. `*counts` (when given) gets the row count of every outcome read
  // without error, in order: one per statement, unless the server told
  // outcomes of its own.
  void run(const std::vector<std::string>& texts, std::size_t* ran = nullptr,
           std::vector<long long>* counts = nullptr);

 private:
  void runText(const std::string& sql, std::size_t statements, std::size_t* ran, std::vector<long long>* counts);

  std::shared_ptr<ConnectionImpl> impl_;
  std::unique_ptr<KeptStatement> kept_;
};

// Opens a transaction on construction and rolls it back in its destructor
// unless commit() was called. Raises like beginTransaction() when one cannot
// be opened.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool active_ = true;
};

}  // namespace dbclient
