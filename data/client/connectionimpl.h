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

namespace dbclient {

inline constexpr const char* kClosedMessage = "Operation is not allowed when the object is closed";

// A statement that has run, with the parameter buffers it may still read.
struct Executed {
  odbc::Stmt stmt;
  BoundParameters params;
  SQLRETURN rc = SQL_SUCCESS;
};

struct ConnectionImpl {
  ~ConnectionImpl();

  std::optional<odbc::Env> env;
  odbc::Dbc dbc;
  ConnectionState state = ConnectionState::Closed;
  connstr::Target target = connstr::Target::SqlServer;
  DriverInfo driver;
  int loginTimeout = 15;
  bool inTransaction = false;

  // The asynchronous connect: the thread writes connectFailure (when it fails)
  // and then sets connectDone; the user-interface thread reads them only after
  // seeing connectDone, and joins.
  std::thread connectThread;
  std::atomic<bool> connectDone{false};
  bool connectFailed = false;
  Error connectFailure{""};
  std::optional<Error> lastConnectError;

  std::vector<std::pair<int, std::function<void()>>> disconnectListeners;
  std::vector<std::pair<int, std::function<void(const std::string&)>>> statementListeners;
  int nextListenerId = 1;

  // Ends an asynchronous connect that has finished (settle) or waits for it
  // (waitForConnect); either way the state is then Closed or Open.
  void settle();
  void waitForConnect();
  void finishConnect();
  void afterConnect();

  // The open connection's handle; raises the last connect error or the closed
  // message when there is none. Waits for a connect in progress.
  const odbc::Dbc& requireOpen();

  // Binds, tells the statement listeners and runs a statement.
  Executed run(const std::string& sql, const Parameters& params);

  void setAutocommit(bool on);
  void endTransaction(SQLSMALLINT completion);

  // Closes an open connection and tells the listeners (when notify).
  void closeNow(bool notify);
};

}  // namespace dbclient
