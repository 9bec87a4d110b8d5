#include "data/client/connection.h"

#include <algorithm>

#include "data/client/connectionimpl.h"
#include "data/client/preflight.h"
#include "data/client/recordset.h"
#include "data/client/recordsetimpl.h"
#include "platform/system.h"

namespace dbclient {

ConnectionImpl::~ConnectionImpl() {
  if (connectThread.joinable()) connectThread.join();
}

void ConnectionImpl::settle() {
  if (state == ConnectionState::Connecting && connectDone.load(std::memory_order_acquire)) finishConnect();
}

void ConnectionImpl::waitForConnect() {
  if (state == ConnectionState::Connecting) finishConnect();
}

void ConnectionImpl::finishConnect() {
  if (connectThread.joinable()) connectThread.join();
  if (connectFailed) {
    dbc.reset();
    state = ConnectionState::Closed;
    lastConnectError = connectFailure;
  } else {
    state = ConnectionState::Open;
    afterConnect();
  }
}

void ConnectionImpl::afterConnect() {
  driver = DriverInfo{};
  SQLGetInfo(dbc.get(), SQL_GETDATA_EXTENSIONS, &driver.getDataExtensions, sizeof driver.getDataExtensions, nullptr);
}

const odbc::Dbc& ConnectionImpl::requireOpen() {
  waitForConnect();
  if (state != ConnectionState::Open) {
    if (lastConnectError) throw *lastConnectError;
    throw Error(kClosedMessage);
  }
  return dbc;
}

Executed ConnectionImpl::run(const std::string& sql, const Parameters& params) {
  const odbc::Dbc& d = requireOpen();
  Executed e{odbc::Stmt(d), {}, SQL_SUCCESS};
  e.params.bind(e.stmt, params);
  // Copies: a listener may remove itself.
  const auto listeners = statementListeners;
  for (const auto& l : listeners) l.second(sql);
  e.rc = e.stmt.check(
      SQLExecDirect(e.stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
  return e;
}

void ConnectionImpl::setAutocommit(bool on) {
  dbc.check(SQLSetConnectAttr(dbc.get(), SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                              0));
}

void ConnectionImpl::endTransaction(SQLSMALLINT completion) {
  requireOpen();
  if (!inTransaction) throw Error("No transaction is open");
  dbc.check(SQLEndTran(SQL_HANDLE_DBC, dbc.get(), completion));
  inTransaction = false;
  setAutocommit(true);
}

void ConnectionImpl::closeNow(bool notify) {
  waitForConnect();
  if (state != ConnectionState::Open) return;
  if (inTransaction) {
    SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
    inTransaction = false;
  }
  dbc.reset();
  state = ConnectionState::Closed;
  if (!notify) return;
  const auto listeners = disconnectListeners;
  for (const auto& l : listeners) l.second();
}

Connection::Connection() : impl_(std::make_shared<ConnectionImpl>()) {}

Connection::~Connection() { impl_->closeNow(false); }

void Connection::setLoginTimeout(int seconds) { impl_->loginTimeout = seconds; }

void Connection::open(const std::string& connectionString, bool async) {
  ConnectionImpl& c = *impl_;
  c.settle();
  if (c.state == ConnectionState::Open) throw Error("Operation is not allowed when the object is open");
  if (c.state == ConnectionState::Connecting) throw Error("Operation is not allowed when the object is connecting");

  c.lastConnectError.reset();
  try {
    const connstr::OdbcTarget t = connstr::toOdbc(connectionString, platform::executableDir());
    if (!c.env) c.env.emplace();
    checkTarget(*c.env, connectionString, t);
    c.target = t.target;
    c.dbc = odbc::Dbc(*c.env, t.password, t.login);
    c.dbc.setLoginTimeout(c.loginTimeout);
    if (async) {
      c.connectDone.store(false, std::memory_order_relaxed);
      c.connectFailed = false;
      c.state = ConnectionState::Connecting;
      c.connectThread = std::thread([&c, s = t.connectionString] {
        Error failure("");
        const bool ok = c.dbc.driverConnect(s, &failure);
        if (!ok) {
          c.connectFailure = std::move(failure);
          c.connectFailed = true;
        }
        c.connectDone.store(true, std::memory_order_release);
      });
      return;
    }
    Error failure("");
    if (!c.dbc.driverConnect(t.connectionString, &failure)) throw failure;
    c.state = ConnectionState::Open;
    c.afterConnect();
  } catch (const Error& e) {
    c.dbc.reset();
    c.state = ConnectionState::Closed;
    c.lastConnectError = e;
    throw;
  }
}

void Connection::close() { impl_->closeNow(true); }

ConnectionState Connection::state() const {
  impl_->settle();
  return impl_->state;
}

std::string Connection::lastConnectError() const {
  impl_->settle();
  return impl_->lastConnectError ? impl_->lastConnectError->what() : std::string();
}

int Connection::addDisconnectListener(std::function<void()> listener) {
  const int id = impl_->nextListenerId++;
  impl_->disconnectListeners.emplace_back(id, std::move(listener));
  return id;
}

void Connection::removeDisconnectListener(int id) {
  auto& v = impl_->disconnectListeners;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& l) { return l.first == id; }), v.end());
}

int Connection::addStatementListener(std::function<void(const std::string& sql)> listener) {
  const int id = impl_->nextListenerId++;
  impl_->statementListeners.emplace_back(id, std::move(listener));
  return id;
}

void Connection::removeStatementListener(int id) {
  auto& v = impl_->statementListeners;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& l) { return l.first == id; }), v.end());
}

long long Connection::execute(const std::string& sql, const Parameters& params) {
  Executed e = impl_->run(sql, params);
  const SQLHSTMT h = e.stmt.get();
  long long affected = 0;
  if (e.rc != SQL_NO_DATA) {
    SQLLEN n = -1;
    e.stmt.check(SQLRowCount(h, &n));
    affected = n;
  }
  // Later results of a batch are discarded, but their errors are not.
  while (e.stmt.check(SQLMoreResults(h)) != SQL_NO_DATA) {
  }
  return affected;
}

std::unique_ptr<Recordset> Connection::openRecordset(const std::string& sql, const Parameters& params) {
  std::optional<FetchedResult> fetched = runQuery(*impl_, sql, params);
  if (!fetched) return nullptr;
  auto impl = std::make_unique<Recordset::Impl>(impl_, sql, params);
  impl->load(std::move(*fetched));
  return std::unique_ptr<Recordset>(new Recordset(std::move(impl)));
}

void Connection::beginTransaction() {
  ConnectionImpl& c = *impl_;
  c.requireOpen();
  if (c.inTransaction) throw Error("A transaction is already open");
  c.setAutocommit(false);
  c.inTransaction = true;
}

void Connection::commit() { impl_->endTransaction(SQL_COMMIT); }

void Connection::rollback() { impl_->endTransaction(SQL_ROLLBACK); }

bool Connection::inTransaction() const { return impl_->inTransaction; }

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.beginTransaction(); }

Transaction::~Transaction() {
  if (!active_) return;
  try {
    connection_.rollback();
  } catch (...) {
    // Nothing to do: a connection that cannot roll back is gone, and its
    // server undoes the open transaction itself.
  }
}

void Transaction::commit() {
  connection_.commit();
  active_ = false;
}

}  // namespace dbclient
