/*
 * Implements the connection, the command and the record sets on top of the database client
 * connection. A TADOConnection owns the client and keeps lists of registered record sets and
 * commands, which it unbinds or closes when it disconnects or is destroyed. Commands and record
 * sets reach the client through MakeUsable, which connects on demand (waiting out an asynchronous
 * connect while pumping events) and marks the command bound. After use, CheckAutoClose drops the
 * connection once nothing is active, in use or in a transaction and KeepConnection is false. A
 * detail record set copies its master's fields into matching parameters and requeries when the
 * master changes.
 */
#include "data/ADODB.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "data/client/error.h"
#include "data/client/progress.h"
#include "data/client/recordset.h"
#include "data/errors.h"
#include "platform/system.h"

namespace data {

namespace {

// Every client error leaves as EOleException, except a cancellation, which becomes EAbort.
[[noreturn]] void raiseClientError(const dbclient::Error& e) {
  if (dynamic_cast<const dbclient::Cancelled*>(&e)) throw EAbort();
  throw EOleException(e);
}

template <class T>
void eraseValue(std::vector<T*>& v, T* x) {
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

}  // namespace

// --- TCustomConnection

void TCustomConnection::RegisterDataSet(TCustomADODataSet* ds) {
  // Registering twice keeps a single entry, so eraseValue, which removes every match, leaves none
  // behind.
  if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
}
void TCustomConnection::UnregisterDataSet(TCustomADODataSet* ds) { eraseValue(dataSets_, ds); }
void TCustomConnection::RegisterCommand(TADOCommand* c) {
  if (std::find(commands_.begin(), commands_.end(), c) == commands_.end()) commands_.push_back(c);
}
void TCustomConnection::UnregisterCommand(TADOCommand* c) { eraseValue(commands_, c); }

// --- TADOConnection

TADOConnection::TADOConnection(std::string name)
    : TCustomConnection(std::move(name)), client_(std::make_unique<dbclient::Connection>()) {
  // A close seen by the client reaches ClientDisconnected; the end of an asynchronous connect is
  // reported as awaited only while some WaitWhileConnecting is counting in waiting_.
  client_->addDisconnectListener([this] { ClientDisconnected(); });
  client_->setConnectEndedHandler([this] { ConnectEnded(waiting_ > 0); });
}

TADOConnection::~TADOConnection() {
  // With disconnecting_ set, ClientDisconnected and CheckAutoClose return at once, so closing each
  // record set below starts no automatic disconnect.
  disconnecting_ = true;
  // A copy is walked because SetConnection(nullptr) unregisters the record set from dataSets_
  // during the loop.
  for (TCustomADODataSet* ds : std::vector<TCustomADODataSet*>(dataSets_)) {
    try {
      ds->Close();
    } catch (...) {
    }
    ds->SetConnection(nullptr);
  }
  for (TADOCommand* c : std::vector<TADOCommand*>(commands_)) c->SetConnection(nullptr);
  client_.reset();
}

void TADOConnection::WaitWhileConnecting() {
  if (client_->state() == dbclient::ConnectionState::Connecting) {
    ++waiting_;
    try {
      while (client_->state() == dbclient::ConnectionState::Connecting) {
        platform::pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } catch (...) {
      --waiting_;
      throw;
    }
    --waiting_;
  }
  // The waiting operation meets the outcome itself.
  ConnectEnded(true);
}

void TADOConnection::ConnectEnded(bool awaited) {
  const std::uint64_t attempt = client_->asyncConnects();
  // asyncConnects counts the client's asynchronous attempts. Example: with toldConnects_ at 1 and
  // the count at 2, the second attempt, no longer connecting, is reported and toldConnects_
  // becomes 2; a repeat call then returns here.
  if (attempt <= toldConnects_ || client_->state() == dbclient::ConnectionState::Connecting) return;
  toldConnects_ = attempt;
  // toldConnects_ was advanced before this check, so an attempt that ends while no handler is set
  // is never reported later.
  if (!OnConnectComplete) return;
  if (const std::optional<dbclient::Error> failure = client_->lastConnectFailure()) {
    const EOleException error(*failure);
    OnConnectComplete(*this, &error, awaited);
  } else {
    OnConnectComplete(*this, nullptr, awaited);
  }
}

void TADOConnection::ConnectOrMeetTheAwaitedRefusal() {
  // Read before Connected(), which waits the connect out, so it tells whether a connect was on its
  // way when the operation began.
  const bool awaiting = client_->state() == dbclient::ConnectionState::Connecting;
  if (Connected()) return;
  // A connect this operation waited for was refused: that refusal is the
  // operation's error. Trying once more would make the user wait the whole
  // login timeout again (a named instance whose lookup nobody answers) for
  // the same answer.
  if (awaiting) {
    if (const std::optional<dbclient::Error> failure = client_->lastConnectFailure()) raiseClientError(*failure);
  }
  SetConnected(true);
  WaitWhileConnecting();
}

bool TADOConnection::Connected() {
  WaitWhileConnecting();
  return client_->state() == dbclient::ConnectionState::Open;
}

void TADOConnection::SetConnected(bool on) {
  // Connected() first waits out a connect in progress, so a call made while connecting acts on
  // that connect's outcome.
  if (on == Connected()) return;
  if (on) {
    if (BeforeConnect) BeforeConnect(*this);
    try {
      client_->setLoginTimeout(ConnectionTimeout);
      client_->setCommandTimeout(CommandTimeout);
      client_->open(connectionString_, ConnectOptions == coAsyncConnect);
    } catch (const dbclient::Error& e) {
      raiseClientError(e);
    }
    if (AfterConnect) AfterConnect(*this);
    return;
  }
  if (BeforeDisconnect) BeforeDisconnect(*this);
  // With every binding dropped, the next use of any command goes through MakeUsable and connects
  // again.
  for (TADOCommand* c : commands_) c->SetBound(false);
  for (TCustomADODataSet* ds : dataSets_) ds->Command().SetBound(false);
  // The depth is cleared before the rollback, so even a failed rollback leaves no transaction
  // recorded.
  if (transactionDepth_ > 0) {
    transactionDepth_ = 0;
    try {
      client_->rollback();
    } catch (const dbclient::Error&) {
      // The connection is going away; the server drops the transaction with it.
    }
  }
  try {
    client_->close();  // tells ClientDisconnected, which closes the record sets
  } catch (const dbclient::Error& e) {
    raiseClientError(e);
  }
  if (AfterDisconnect) AfterDisconnect(*this);
}

void TADOConnection::ClientDisconnected() {
  // Re-entry guard while the record sets close; the flag is cleared again on every exit, exception
  // included.
  if (disconnecting_) return;
  disconnecting_ = true;
  try {
    for (TCustomADODataSet* ds : std::vector<TCustomADODataSet*>(dataSets_)) {
      if (ds->Active()) ds->Close();
    }
  } catch (...) {
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
}

void TADOConnection::MakeUsable(TADOCommand& command) {
  // A command still marked bound after the client dropped fails this test and is bound afresh.
  if (command.Bound() && client_->state() == dbclient::ConnectionState::Open) return;
  ConnectOrMeetTheAwaitedRefusal();
  // A connection that was refused binds nothing, so that the next use tries
  // again; the statement itself then fails with the client's message.
  command.SetBound(client_->state() == dbclient::ConnectionState::Open);
}

void TADOConnection::CheckAutoClose() {
  // Stays open with KeepConnection, inside a transaction or during a disconnect already running;
  // only an Open client is closed.
  if (disconnecting_ || KeepConnection || InTransaction()) return;
  if (client_->state() != dbclient::ConnectionState::Open) return;
  for (TCustomADODataSet* ds : dataSets_) {
    if (ds->Active() || ds->Command().InUse()) return;
  }
  for (TADOCommand* c : commands_) {
    if (c->InUse()) return;
  }
  SetConnected(false);
}

void TADOConnection::BeginTrans() {
  ConnectOrMeetTheAwaitedRefusal();
  try {
    client_->beginTransaction();
  } catch (const dbclient::Error& e) {
    raiseClientError(e);
  }
  transactionDepth_ = 1;
}

void TADOConnection::CommitTrans() {
  try {
    client_->commit();
  } catch (const dbclient::Error& e) {
    // After a failed commit the client's own state decides whether the transaction is still open,
    // so InTransaction matches it.
    transactionDepth_ = client_->inTransaction() ? 1 : 0;
    raiseClientError(e);
  }
  transactionDepth_ = 0;
  CheckAutoClose();
}

void TADOConnection::CommitRetaining() {
  try {
    client_->commitAndContinue();
  } catch (const dbclient::Error& e) {
    transactionDepth_ = client_->inTransaction() ? 1 : 0;
    raiseClientError(e);
  }
}

void TADOConnection::RollbackTrans() {
  // Cleared before the rollback, so a failed rollback still leaves InTransaction false; the throw
  // then skips CheckAutoClose.
  transactionDepth_ = 0;
  try {
    client_->rollback();
  } catch (const dbclient::Error& e) {
    raiseClientError(e);
  }
  CheckAutoClose();
}

// --- TStrings

std::string TStrings::Text() const {
  std::string s;
  for (const auto& l : lines_) {
    s += l;
    // The last line also ends in CR LF; an empty list gives an empty text.
    s += "\r\n";
  }
  return s;
}

void TStrings::Clear() {
  // OnChanging may throw, which leaves the lines untouched; OnChange runs only after the change is
  // made.
  if (OnChanging) OnChanging();
  lines_.clear();
  if (OnChange) OnChange();
}

void TStrings::Add(std::string line) {
  if (OnChanging) OnChanging();
  lines_.push_back(std::move(line));
  if (OnChange) OnChange();
}

void TStrings::Assign(std::vector<std::string> lines) {
  if (OnChanging) OnChanging();
  lines_ = std::move(lines);
  if (OnChange) OnChange();
}

// --- TADOCommand

TADOCommand::TADOCommand(std::string name) : name_(std::move(name)) {}

TADOCommand::~TADOCommand() {
  if (connection_) connection_->UnregisterCommand(this);
}

void TADOCommand::SetConnection(TADOConnection* c) {
  // Setting the same connection keeps the binding; any other change unbinds, so the next use
  // reconnects through MakeUsable.
  if (c == connection_) return;
  if (connection_) connection_->UnregisterCommand(this);
  connection_ = c;
  bound_ = false;
  if (connection_) connection_->RegisterCommand(this);
}

void TADOCommand::SetCommandText(std::string text) {
  commandText_ = std::move(text);
  if (ParamCheck) {
    clientText_ = parameters_.assignFromSql(commandText_);
  } else {
    clientText_ = commandText_;
  }
}

// Connecting and binding happen before the empty-text check; on every exit path after that, inUse_
// is cleared and CheckAutoClose runs.
long long TADOCommand::Execute(std::string_view ownerName) {
  if (!connection_) throw EDatabaseError(msg::MissingConnection);
  connection_->MakeUsable(*this);
  inUse_ = true;
  long long rows = 0;
  try {
    if (commandText_.empty()) throw EDatabaseError(ownerName, format(msg::MissingProperty, {"SQL"}));
    rows = connection_->Client().execute(clientText_, parameters_.toClient());
  } catch (const dbclient::Error& e) {
    inUse_ = false;
    connection_->CheckAutoClose();
    raiseClientError(e);
  } catch (...) {
    inUse_ = false;
    connection_->CheckAutoClose();
    throw;
  }
  inUse_ = false;
  connection_->CheckAutoClose();
  return rows;
}

// --- TCustomADODataSet

TCustomADODataSet::TCustomADODataSet(std::string name)
    : TDataSet(std::move(name)), command_(Name()), masterLink_(this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
}

TCustomADODataSet::~TCustomADODataSet() {
  try {
    Close();
  } catch (...) {
  }
  SetConnection(nullptr);
}

void TCustomADODataSet::SetConnection(TADOConnection* c) {
  if (c == command_.Connection()) return;
  if (Active()) Fail(msg::DataSetOpen);
  if (TADOConnection* old = command_.Connection()) {
    old->UnregisterDataSet(this);
    old->UnregisterCommand(&command_);
  }
  command_.SetConnection(c);
  // The record set's own command is reached through the record set.
  if (c) {
    // command_.SetConnection has just put the command among commands_; it is taken out again so
    // the connection reaches it only through dataSets_.
    c->UnregisterCommand(&command_);
    c->RegisterDataSet(this);
  }
}

void TCustomADODataSet::SetupMasterDetail() {
  if (Parameters().Count() == 0) return;
  TDataSource* src = DataSource();
  TDataSet* master = src ? src->DataSet() : nullptr;
  if (!master) return;
  std::string names;
  // Only input and input-output parameters named like a master field join the link, joined by ';'.
  // Example: parameters TrNo and X against a master having TrNo alone give "TrNo".
  for (const TParameter& p : Parameters()) {
    if (p.Direction != pdInput && p.Direction != pdInputOutput) continue;
    if (!master->FindField(p.Name)) continue;
    if (!names.empty()) names += ';';
    names += p.Name;
  }
  masterLink_.SetFieldNames(names);
  CopyMasterValues();
}

void TCustomADODataSet::CopyMasterValues() {
  TDataSet* master = masterLink_.DataSet();
  // While the master is closed or in key-entry state, the parameters keep their values.
  if (!master || !master->Active() || master->State() == dsSetKey) return;
  // A master without rows gives null values, so the detail lists nothing.
  for (TField* f : masterLink_.Fields()) {
    TParameter* p = Parameters().FindParam(f->FieldName());
    if (!p) continue;
    p->DataType = f->DataType();
    p->Size = f->DataSize();
    p->setValue(f->AsVariant());
  }
}

// Marked in use before the text check and master set-up, so CheckAutoClose keeps the connection
// meanwhile.
std::unique_ptr<dbclient::Recordset> TCustomADODataSet::OpenCursor() {
  TADOConnection* c = Connection();
  if (!c) throw EDatabaseError(msg::MissingConnection);
  c->MakeUsable(command_);
  command_.SetInUse(true);
  if (!HasCommandText()) Fail(format(msg::MissingProperty, {MissingPropertyName()}));
  SetupMasterDetail();
  try {
    auto rs = c->Client().openRecordset(command_.ClientText(), Parameters().toClient());
    openedOn_ = c;
    return rs;
  } catch (const dbclient::Error& e) {
    raiseClientError(e);
  }
}

void TCustomADODataSet::CloseCursor() {
  command_.SetInUse(false);
  openedOn_ = nullptr;
  if (TADOConnection* c = Connection()) c->CheckAutoClose();
}

void TCustomADODataSet::Requery() {
  CheckActive();
  if (Connection() != openedOn_) throw EDatabaseError(msg::RequeryConnectionChanged);
  try {
    // A connection given up after a timeout is connected afresh.
    openedOn_->MakeUsable(command_);
  } catch (...) {
    Close();
    throw;
  }
  // Connecting lets the event loop run, and what ran meanwhile may have
  // closed this record set or moved it to another connection.
  CheckActive();
  if (Connection() != openedOn_) throw EDatabaseError(msg::RequeryConnectionChanged);
  try {
    Cursor()->requery(Parameters().toClient());
  } catch (const dbclient::Error& e) {
    // The record set is closed only when the failure closed the cursor; a cursor still open keeps
    // its rows.
    if (!Cursor()->isOpen()) Close();
    raiseClientError(e);
  }
  CursorRefreshed();
}

namespace {

bool sameValues(const dbclient::Parameters& a, const dbclient::Parameters& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].value != b[i].value) return false;
  }
  return true;
}

}  // namespace

void TCustomADODataSet::MasterChanged() {
  if (!Active() || Parameters().Count() == 0 || masterLink_.Fields().empty()) return;
  // A connection given up (a statement past its timeout) is not connected
  // again for rows the detail holds already: with the master back on the same
  // key, nothing reaches for the server until the user moves elsewhere.
  TADOConnection* c = Connection();
  // The parameters the rows were fetched with are saved before the master's values are copied over
  // them.
  const bool offline = c && c->Client().state() != dbclient::ConnectionState::Open;
  dbclient::Parameters ranWith;
  if (offline) ranWith = Parameters().toClient();
  DisableControls();
  try {
    CopyMasterValues();
    if (offline && sameValues(ranWith, Parameters().toClient())) {
      EnableControls();
      return;
    }
    Requery();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// --- TADOQuery

TADOQuery::TADOQuery(std::string name) : TCustomADODataSet(std::move(name)) {
  // Raising here keeps TStrings from touching its lines, so an open query's text does not change.
  sql_.OnChanging = [this] {
    if (Active()) Fail(msg::DataSetOpen);
  };
  // Each change rebuilds the command text from all lines, which scans the parameters again when
  // ParamCheck is on.
  sql_.OnChange = [this] { command_.SetCommandText(sql_.Text()); };
}

long long TADOQuery::ExecSQL() {
  SetupMasterDetail();
  rowsAffected_ = command_.Execute(Name());
  return rowsAffected_;
}

// --- TADOTable

TADOTable::TADOTable(std::string name) : TCustomADODataSet(std::move(name)) {}

void TADOTable::SetTableName(std::string t) {
  if (Active()) Fail(msg::DataSetOpen);
  tableName_ = std::move(t);
  // An empty table name leaves an empty text, which OpenCursor reports as missing TableName.
  command_.SetCommandText(tableName_.empty() ? std::string() : "select * from " + tableName_);
}

}  // namespace data
