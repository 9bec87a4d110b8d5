#pragma once
// The state behind a Connection, shared with the results opened on it so they
// can re-run their statement and delete rows. Internal to the client.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/client/connection.h"
#include "data/client/connstring.h"
#include "data/client/fetch.h"
#include "data/client/odbc.h"
#include "data/client/params.h"
#include "data/client/watchdog.h"

namespace dbclient {

inline constexpr const char* kClosedMessage = "Operation is not allowed when the object is closed";

// A statement that has run, with the parameter buffers it may still read.
struct Executed {
  odbc::Stmt stmt;
  BoundParameters params;
  SQLRETURN rc = SQL_SUCCESS;
};

// A statement kept with a result so that it can run again (requery) without a
// new handle: prepared at its second run, its parameters bound again only where
// their shape changed, its columns described once and its fetch buffers kept.
// Released when its connection closes or is given up.
struct KeptStatement {
  std::optional<odbc::Stmt> stmt;
  BoundParameters params;
  FetchPlan plan;
  bool prepared = false;
  bool described = false;
  int runs = 0;  // on this handle
  std::uint64_t generation = 0;  // of the connection the handle belongs to

  void release() noexcept;
};

struct ConnectionImpl {
  ~ConnectionImpl();

  std::optional<odbc::Env> env;
  odbc::Dbc dbc;
  ConnectionState state = ConnectionState::Closed;
  connstr::Target target = connstr::Target::SqlServer;
  DriverInfo driver;
  int loginTimeout = 15;
  int commandTimeout = 30;  // seconds; 0: no bound
  bool inTransaction = false;
  // Counts connects and closes: a kept statement of another generation
  // belongs to a connection that is gone.
  std::uint64_t generation = 1;
  // Bounds every call that waits for the server while the connection is open.
  Watchdog watchdog;
  // The sockets the connect opened: the only ones the watchdog may shut.
  std::vector<SocketId> sockets;
  // Set when the connection was given up with a transaction open: the server
  // has rolled it back, so a rollback asked for afterwards has nothing to do.
  bool transactionLost = false;
  // Why the connection was given up: raised by every call until the next
  // open or close, so that what follows a lost connection says so.
  std::optional<Error> lostError;
  std::vector<KeptStatement*> kept;

  // The asynchronous connect: the thread writes connectFailure (when it fails)
  // and then sets connectDone; the user-interface thread reads them only after
  // seeing connectDone, and joins.
  std::thread connectThread;
  std::atomic<bool> connectDone{false};
  bool connectFailed = false;
  Error connectFailure{""};
  std::optional<Error> lastConnectError;
  std::uint64_t asyncConnects = 0;
  std::function<void()> connectEndedHandler;

  std::vector<std::pair<int, std::function<void()>>> disconnectListeners;
  std::vector<std::pair<int, std::function<void(const std::string&)>>> statementListeners;
  int nextListenerId = 1;

  // Ends an asynchronous connect that has finished (settle) or waits for it
  // (waitForConnect); either way the state is then Closed or Open.
  void settle();
  void waitForConnect();
  // The user-interface thread's side of the end of asynchronous connect
  // number `attempt`: settles it and tells the handler.
  void connectEnded(std::uint64_t attempt);
  void finishConnect();
  void afterConnect();
  // The driver's connect, on the thread that connects: records the sockets
  // it opens, and connects again with `sqliteWait` ("Timeout=N;") added
  // when the driver turns out to be SQLite's (nothing when empty). Fills
  // failure when it fails. Reads nothing the user-interface thread writes.
  bool connect(const std::string& odbcString, const std::string& sqliteWait, Error* failure);

  // The open connection's handle; raises the last connect error or the closed
  // message when there is none. Waits for a connect in progress.
  const odbc::Dbc& requireOpen();

  // Binds, tells the statement listeners and runs a statement.
  Executed run(const std::string& sql, const Parameters& params);
  // The same for a kept statement: a new handle on its first run, prepared on
  // its second, executed again after that.
  SQLRETURN runKept(KeptStatement& k, const std::string& sql, const Parameters& params);

  // Applies the timeout to a new statement handle.
  void prepareHandle(const odbc::Stmt& stmt);
  // After a call that waited for the server: when the watchdog fired, gives the
  // connection up and raises the timeout error (when failed) or returns.
  // A statement handle given is freed first.
  void afterWait(bool failed, odbc::Stmt* statement = nullptr, bool committing = false);
  // Gives the connection up (after a timeout, a lost link, a transaction
  // call whose outcome leaves the session in doubt): never waited on again.
  // `why` is what the calls that follow raise.
  void giveUp(const Error& why);
  // After a call that failed with `e` (its statement handle already freed):
  // when the diagnostics show that the link to the server is gone, gives the
  // connection up as a timeout does. The server has undone an open
  // transaction with the session, and nothing is sent on the dead session.
  // Returns the error to raise instead of `e` when there is one: `e` with a
  // record of the lost link added, when only the driver's own view of the
  // connection showed it dead. Otherwise `e` passes on as it is (it may be
  // of a kind of its own, such as Cancelled).
  std::optional<Error> afterFailure(const Error& e);
  // Whether the driver holds its connection to the server for dead.
  bool driverSaysDead() const;
  Error timeoutError(bool committing = false) const;

  // Switches autocommit, bounded like a statement (a driver may ask the
  // server). Raises the timeout error when the server did not answer in time,
  // the connection given up.
  void setAutocommit(bool on);
  // A commit `continuing` stays in manual-commit mode with the next
  // transaction open.
  void endTransaction(SQLSMALLINT completion, bool continuing = false);
  Error makeRollbackError(SQLRETURN rc) const;
  // After a rollback that failed with `rc`: when SQL Server refused it because
  // it had rolled the transaction back itself (a deadlock, a conversion error,
  // a trigger's rollback, XACT_ABORT), ends the transaction on the client's
  // side, autocommit on again, keeping the connection, and returns true.
  bool rolledBackByServer(SQLRETURN rc);

  // Closes an open connection and tells the listeners (when notify).
  void closeNow(bool notify);
};

}  // namespace dbclient
