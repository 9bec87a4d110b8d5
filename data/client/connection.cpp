#include "data/client/connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <ctime>
#include <limits>

#include "data/client/connectionimpl.h"
#include "data/client/instance.h"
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

void ConnectionImpl::connectEnded(std::uint64_t attempt) {
  if (attempt != asyncConnects) return;
  settle();
  if (state == ConnectionState::Connecting || !connectEndedHandler) return;
  // A copy: the handler may replace itself.
  const auto handler = connectEndedHandler;
  handler();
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

namespace {

// Milliseconds the SQLite driver may wait for another connection's lock.
int busyTimeoutFor(int commandTimeout) {
  // The driver may wait twice for one statement (it tries a busy step once
  // more): half the command timeout each keeps the statement within it, and
  // out of the watchdog's way.
  if (commandTimeout <= 0 || commandTimeout > std::numeric_limits<int>::max() / 500)
    return std::numeric_limits<int>::max();
  return commandTimeout * 500;
}

bool isSqliteDriver(const odbc::Dbc& dbc) {
  char name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length))) return false;
  std::string lower(name);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("sqlite") != std::string::npos;
}

}  // namespace

bool ConnectionImpl::connect(const std::string& odbcString, const std::string& sqliteWait, Error* failure) {
  const std::vector<SocketId> before = openSockets();
  bool ok = dbc.driverConnect(odbcString, failure);
  // A SQLite file reached through a data source waits for another program's
  // lock as long as the data source says (the driver's default: 100 s).
  // Which driver serves a data source shows only once connected; the
  // driver's wait can be set only by connecting, so it connects again.
  if (ok && !sqliteWait.empty() && isSqliteDriver(dbc)) {
    dbc.disconnect();
    ok = dbc.driverConnect(odbcString + ";" + sqliteWait, failure);
  }
  sockets = socketsOpenedBetween(before, openSockets());
  return ok;
}

void ConnectionImpl::afterConnect() {
  driver = DriverInfo{};
  SQLGetInfo(dbc.get(), SQL_GETDATA_EXTENSIONS, &driver.getDataExtensions, sizeof driver.getDataExtensions, nullptr);
  ++generation;
  transactionLost = false;
  // The driver's own timeout ends a slow statement cleanly (the server cancels
  // it); ours comes a little later, for a server that does not answer at all.
  const int grace = std::max(1, commandTimeout / 10);
  watchdog.start(commandTimeout > 0 ? std::chrono::seconds(commandTimeout + grace) : std::chrono::seconds(0), sockets);
  // A SQL Server whose user options turn NOCOUNT on tells no row counts, and
  // every delete is checked by its count. A failure here shows again at the
  // first statement.
  if (dbc.dialect() == Dialect::SqlServer) {
    try {
      odbc::Stmt s(dbc);
      prepareHandle(s);
      {
        Armed armed(watchdog);
        SQLExecDirect(s.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("SET NOCOUNT OFF")), SQL_NTS);
      }
      afterWait(false, &s);
    } catch (const Error&) {
    }
  }
}

void KeptStatement::release() noexcept {
  if (stmt) {
    unbind(*stmt, plan);
    stmt.reset();
  }
  plan = FetchPlan{};
  params = BoundParameters{};
  prepared = false;
  described = false;
}

void ConnectionImpl::prepareHandle(const odbc::Stmt& stmt) {
  if (commandTimeout > 0) {
    // Not every driver knows it; the watchdog bounds the call either way.
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(commandTimeout)), 0);
  }
}

Error ConnectionImpl::timeoutError(bool committing) const {
  std::string text = "Query timeout expired: the server did not answer within " + std::to_string(commandTimeout) +
                     " seconds, and the connection was closed";
  // The request has left: the server may still carry it out when it resumes.
  if (committing) text += "; whether the commit took effect is not known";
  // Out of time, and the link closed by the client: the next call needs a
  // new connection.
  return Error(text, 0, {{"HYT00", 0}, {"08S01", 0}}, Dialect::Unknown);
}

void ConnectionImpl::afterWait(bool failed, odbc::Stmt* statement, bool committing) {
  if (!watchdog.fired()) return;
  // Freed while its connection is still there.
  if (statement) odbc::Stmt gone = std::move(*statement);
  giveUp(timeoutError(committing));
  if (failed) throw timeoutError(committing);
}

void ConnectionImpl::giveUp(const Error& why) {
  if (state != ConnectionState::Open) return;
  lostError = why;
  for (KeptStatement* k : kept) k->release();
  watchdog.stop();
  // The watchdog has shut the socket down, so the driver's goodbye cannot
  // wait; a write to the dead socket must not end the program either.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  dbc.reset();
  const timespec none{0, 0};
  while (sigtimedwait(&pipe, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  transactionLost = inTransaction;
  inTransaction = false;
  state = ConnectionState::Closed;
  ++generation;
}

namespace {

// A link failure, or the server ending the session (an administrator, a
// shutdown): the session and any transaction in it are gone.
bool linkLost(const Error& e) {
  for (const Diagnostic& r : e.records()) {
    const std::string& s = r.sqlState;
    if (s == "08S01" || s == "08006" || s == "08003" || s == "57P01" || s == "57P02") return true;
  }
  return false;
}

// The driver's connect, within `loginTimeout` seconds (0: the driver's own
// bound) with the lookup of a named instance's port included: the driver's
// own lookup tries sixteen times a second whatever the login timeout is.
bool connectDriver(ConnectionImpl& c, const std::string& server, const std::string& instance, int loginTimeout,
                   std::string odbcString, const std::string& sqliteWait, Error* failure) {
  if (!instance.empty()) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(loginTimeout > 0 ? loginTimeout : 16);
    try {
      odbcString += "Port=" + std::to_string(lookupInstancePort(server, instance, deadline)) + ";";
    } catch (const Error& e) {
      *failure = e;
      return false;
    }
    if (loginTimeout > 0) {
      const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
      c.dbc.setLoginTimeout(static_cast<int>(std::max<long long>(1, left)));
    }
  }
  return c.connect(odbcString, sqliteWait, failure);
}

}  // namespace

bool ConnectionImpl::driverSaysDead() const {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return state == ConnectionState::Open &&
         SQL_SUCCEEDED(SQLGetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

std::optional<Error> ConnectionImpl::afterFailure(const Error& e) {
  if (state != ConnectionState::Open) return std::nullopt;
  if (linkLost(e)) {
    giveUp(e);
    return std::nullopt;
  }
  // FreeTDS tells a server gone in the middle of a session only in words
  // ("Unknown error", "Could not change transaction status", or none), but
  // knows its connection dead.
  if (!driverSaysDead()) return std::nullopt;
  const Error lost = e.withLinkLost();
  giveUp(lost);
  return lost;
}

const odbc::Dbc& ConnectionImpl::requireOpen() {
  waitForConnect();
  if (state != ConnectionState::Open) {
    if (lostError) throw *lostError;
    if (lastConnectError) throw *lastConnectError;
    throw Error(kClosedMessage);
  }
  return dbc;
}

Executed ConnectionImpl::run(const std::string& sql, const Parameters& params) {
  const odbc::Dbc& d = requireOpen();
  Executed e{odbc::Stmt(d), {}, SQL_SUCCESS};
  prepareHandle(e.stmt);
  e.params.bind(e.stmt, params);
  if (!statementListeners.empty()) {
    // Copies: a listener may remove itself.
    const auto listeners = statementListeners;
    for (const auto& l : listeners) l.second(sql);
  }
  SQLRETURN rc;
  {
    Armed armed(watchdog);
    rc = SQLExecDirect(e.stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }
  // Past the deadline even when it ended well: the connection is broken now.
  afterWait(true, &e.stmt);
  e.rc = e.stmt.check(rc);
  return e;
}

SQLRETURN ConnectionImpl::runKept(KeptStatement& k, const std::string& sql, const Parameters& params) {
  const odbc::Dbc& d = requireOpen();
  if (k.stmt && k.generation != generation) k.release();
  if (!k.stmt) {
    k.stmt.emplace(d);
    k.generation = generation;
    k.runs = 0;
    prepareHandle(*k.stmt);
  }
  // The cursor of the run before was closed when its fetch ended or failed.
  const odbc::Stmt& st = *k.stmt;
  if (k.params.bind(st, params)) k.described = false;
  if (!statementListeners.empty()) {
    const auto listeners = statementListeners;
    for (const auto& l : listeners) l.second(sql);
  }
  SQLCHAR* text = reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
  // Run once directly, as most statements are; prepared when it runs again.
  if (!k.prepared && k.runs > 0) {
    SQLRETURN rc;
    {
      Armed armed(watchdog);
      rc = SQLPrepare(st.get(), text, SQL_NTS);
    }
    afterWait(!SQL_SUCCEEDED(rc));
    st.check(rc);
    k.prepared = true;
  }
  SQLRETURN rc;
  {
    Armed armed(watchdog);
    rc = k.prepared ? SQLExecute(st.get()) : SQLExecDirect(st.get(), text, SQL_NTS);
  }
  ++k.runs;
  afterWait(!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA);
  return st.check(rc);
}

void ConnectionImpl::setAutocommit(bool on) {
  // FreeTDS sends the switch to the server and waits for its answer; a
  // driver that switches with the next statement returns at once.
  SQLRETURN rc;
  {
    Armed armed(watchdog);
    rc = SQLSetConnectAttr(dbc.get(), SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                           0);
  }
  // Past the deadline the connection is broken, whatever the call returned.
  afterWait(true);
  dbc.check(rc);
}

namespace {

// SQL Server's refusal of a rollback because no transaction is open (3903):
// the server has rolled the transaction back already.
constexpr long kSqlNoTransactionToRollBack = 3903;

}  // namespace

bool ConnectionImpl::rolledBackByServer(SQLRETURN rc) {
  if (SQL_SUCCEEDED(rc) || state != ConnectionState::Open) return false;
  const Error e = makeRollbackError(rc);
  if (e.dialect() != Dialect::SqlServer ||
      std::none_of(e.records().begin(), e.records().end(),
                   [](const Diagnostic& r) { return r.native == kSqlNoTransactionToRollBack; }))
    return false;
  // FreeTDS turns autocommit back on with a rollback too, which the server
  // refuses the same way while no transaction is open: it gets one to end.
  inTransaction = false;
  try {
    run("BEGIN TRANSACTION", {});
    setAutocommit(true);
  } catch (const Error& failure) {
    if (state == ConnectionState::Open) giveUp(failure);
  }
  return true;
}

void ConnectionImpl::endTransaction(SQLSMALLINT completion, bool continuing) {
  if (completion == SQL_ROLLBACK && transactionLost) {
    // Given up inside the transaction: the server has rolled it back.
    transactionLost = false;
    return;
  }
  requireOpen();
  if (!inTransaction) throw Error("No transaction is open");
  SQLRETURN rc;
  {
    Armed armed(watchdog);
    rc = SQLEndTran(SQL_HANDLE_DBC, dbc.get(), completion);
  }
  // A commit that went through before the deadline stands.
  afterWait(!SQL_SUCCEEDED(rc), nullptr, completion == SQL_COMMIT);
  if (state != ConnectionState::Open) return;
  // A rollback refused because the server has rolled back already is the
  // rollback asked for: the connection stays.
  if (completion == SQL_ROLLBACK && rolledBackByServer(rc)) return;
  if (completion == SQL_ROLLBACK && !SQL_SUCCEEDED(rc)) {
    // Whether the server still holds the transaction is not known, and
    // switching autocommit back on would commit it: the connection goes, and
    // with it the transaction. The next open connects afresh.
    Error refusal = makeRollbackError(rc);
    if (driverSaysDead()) refusal = refusal.withLinkLost();
    giveUp(refusal);
    transactionLost = false;
    throw refusal;
  }
  if (!SQL_SUCCEEDED(rc)) {
    const Error failure = makeRollbackError(rc);
    throw afterFailure(failure).value_or(failure);
  }
  if (continuing) return;
  inTransaction = false;
  try {
    setAutocommit(true);
  } catch (const Error& e) {
    // The transaction has ended as asked. A session left in manual-commit
    // mode (or in doubt) would hold the next statements open: it goes, and
    // the next call tells why.
    if (state == ConnectionState::Open) giveUp(e);
  }
}

Error ConnectionImpl::makeRollbackError(SQLRETURN rc) const {
  return odbc::makeError(rc, odbc::diagnostics(SQL_HANDLE_DBC, dbc.get()), dbc.secret(), dbc.login(), dbc.dialect());
}

void ConnectionImpl::closeNow(bool notify) {
  waitForConnect();
  transactionLost = false;
  lostError.reset();
  if (state != ConnectionState::Open) return;
  for (KeptStatement* k : kept) k->release();
  if (inTransaction) {
    {
      Armed armed(watchdog);
      SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
    }
    inTransaction = false;
    if (watchdog.fired()) {
      giveUp(timeoutError());
      if (notify) {
        const auto listeners = disconnectListeners;
        for (const auto& l : listeners) l.second();
      }
      return;
    }
  }
  watchdog.stop();
  ++generation;
  dbc.reset();
  state = ConnectionState::Closed;
  if (!notify) return;
  const auto listeners = disconnectListeners;
  for (const auto& l : listeners) l.second();
}

Connection::Connection() : impl_(std::make_shared<ConnectionImpl>()) { keepFreedHeap(); }

Connection::~Connection() {
  impl_->connectEndedHandler = nullptr;
  impl_->closeNow(false);
}

void Connection::setLoginTimeout(int seconds) { impl_->loginTimeout = seconds; }

void Connection::setCommandTimeout(int seconds) { impl_->commandTimeout = std::max(0, seconds); }

void Connection::open(const std::string& connectionString, bool async) {
  ConnectionImpl& c = *impl_;
  c.settle();
  if (c.state == ConnectionState::Open) throw Error("Operation is not allowed when the object is open");
  if (c.state == ConnectionState::Connecting) throw Error("Operation is not allowed when the object is connecting");

  c.lastConnectError.reset();
  c.lostError.reset();
  try {
    const connstr::OdbcTarget t = connstr::toOdbc(connectionString, platform::executableDir());
    if (!c.env) c.env.emplace();
    const Dialect dialect = checkTarget(*c.env, connectionString, t);
    c.target = t.target;
    c.dbc = odbc::Dbc(*c.env, t.password, t.login, dialect);
    c.dbc.setLoginTimeout(c.loginTimeout);
    std::string odbcString = t.connectionString;
    // The driver's own wait for a lock held by another connection, bounded
    // like every other wait for the database.
    const std::string wait = "Timeout=" + std::to_string(sqliteBusyTimeout()) + ";";
    if (t.target == connstr::Target::SQLite) odbcString += wait;
    // Other targets get the wait only if their driver turns out to be SQLite's.
    const std::string sqliteWait = t.target == connstr::Target::SQLite ? std::string() : wait;
    if (async) {
      c.connectDone.store(false, std::memory_order_relaxed);
      c.connectFailed = false;
      c.state = ConnectionState::Connecting;
      const std::uint64_t attempt = ++c.asyncConnects;
      c.connectThread = std::thread([&c, weak = std::weak_ptr<ConnectionImpl>(impl_), attempt, sqliteWait,
                                     s = std::move(odbcString), server = t.server, instance = t.instance,
                                     timeout = c.loginTimeout] {
        Error failure("");
        const bool ok = connectDriver(c, server, instance, timeout, s, sqliteWait, &failure);
        if (!ok) {
          c.connectFailure = std::move(failure);
          c.connectFailed = true;
        }
        c.connectDone.store(true, std::memory_order_release);
        // Nothing of the connection is touched here after this point: it
        // may be gone by the time the task runs.
        platform::postToUiThread([weak, attempt] {
          if (const auto impl = weak.lock()) impl->connectEnded(attempt);
        });
      });
      return;
    }
    Error failure("");
    if (!connectDriver(c, t.server, t.instance, c.loginTimeout, odbcString, sqliteWait, &failure)) throw failure;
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

std::optional<Error> Connection::lastConnectFailure() const {
  impl_->settle();
  return impl_->lastConnectError;
}

void Connection::setConnectEndedHandler(std::function<void()> handler) {
  impl_->connectEndedHandler = std::move(handler);
}

std::uint64_t Connection::asyncConnects() const { return impl_->asyncConnects; }

int Connection::sqliteBusyTimeout() const { return busyTimeoutFor(impl_->commandTimeout); }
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
  try {
    return executeOnce(sql, params);
  } catch (const Error& e) {
    if (auto lost = impl_->afterFailure(e)) throw *lost;
    throw;
  }
}

long long Connection::executeOnce(const std::string& sql, const Parameters& params) {
  Executed e = impl_->run(sql, params);
  const SQLHSTMT h = e.stmt.get();
  long long affected = 0;
  if (e.rc != SQL_NO_DATA) {
    SQLLEN n = -1;
    e.stmt.check(SQLRowCount(h, &n));
    affected = n;
  }
  // Later results of a batch are discarded, but their errors are not.
  for (;;) {
    SQLRETURN rc;
    {
      Armed armed(impl_->watchdog);
      rc = SQLMoreResults(h);
    }
    impl_->afterWait(true, &e.stmt);
    if (e.stmt.check(rc) == SQL_NO_DATA) break;
  }
  return affected;
}

std::unique_ptr<Recordset> Connection::openRecordset(const std::string& sql, const Parameters& params) {
  try {
    return openRecordsetOnce(sql, params);
  } catch (const Error& e) {
    if (auto lost = impl_->afterFailure(e)) throw *lost;
    throw;
  }
}

std::unique_ptr<Recordset> Connection::openRecordsetOnce(const std::string& sql, const Parameters& params) {
  auto impl = std::make_unique<Recordset::Impl>(impl_, sql, params);
  std::optional<FetchedResult> fetched = impl->runKept(params);
  if (!fetched) return nullptr;
  impl->load(std::move(*fetched));
  return std::unique_ptr<Recordset>(new Recordset(std::move(impl)));
}

void Connection::beginTransaction() {
  ConnectionImpl& c = *impl_;
  c.requireOpen();
  if (c.inTransaction) throw Error("A transaction is already open");
  try {
    c.setAutocommit(false);
  } catch (const Error& e) {
    if (auto lost = c.afterFailure(e)) throw *lost;
    throw;
  }
  c.inTransaction = true;
}

void Connection::commit() { impl_->endTransaction(SQL_COMMIT); }

void Connection::rollback() { impl_->endTransaction(SQL_ROLLBACK); }

bool Connection::inTransaction() const { return impl_->inTransaction; }

void Connection::commitAndContinue() { impl_->endTransaction(SQL_COMMIT, true); }

Dialect Connection::dialect() const {
  impl_->settle();
  return impl_->state == ConnectionState::Open ? impl_->dbc.dialect() : Dialect::Unknown;
}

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
