#pragma once
// The connection, statements with named parameters, and the record sets over
// the database client's results.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Params.h"
#include "data/client/connection.h"
#include "data/errors.h"

namespace data {

class TADOCommand;
class TCustomADODataSet;

enum TConnectOption { coConnectUnspecified, coAsyncConnect };
enum TCursorLocation { clUseServer, clUseClient };
enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TADOLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };

// A connection with the list of record sets and commands registered on it.
class TCustomConnection {
 public:
  explicit TCustomConnection(std::string name) : name_(std::move(name)) {}
  virtual ~TCustomConnection() = default;
  const std::string& Name() const { return name_; }

  void RegisterDataSet(TCustomADODataSet* ds);
  void UnregisterDataSet(TCustomADODataSet* ds);
  void RegisterCommand(TADOCommand* c);
  void UnregisterCommand(TADOCommand* c);
  const std::vector<TCustomADODataSet*>& DataSets() const { return dataSets_; }
  const std::vector<TADOCommand*>& Commands() const { return commands_; }

 protected:
  std::string name_;
  std::vector<TCustomADODataSet*> dataSets_;
  std::vector<TADOCommand*> commands_;
};

class TADOConnection : public TCustomConnection {
 public:
  explicit TADOConnection(std::string name = "ADOConnection");
  ~TADOConnection() override;

  const std::string& ConnectionString() const { return connectionString_; }
  // Only while closed: the client is handed the text unchanged at the next connect.
  void SetConnectionString(std::string s) { connectionString_ = std::move(s); }
  TConnectOption ConnectOptions = coConnectUnspecified;
  bool KeepConnection = true;
  bool LoginPrompt = true;
  std::string Provider;
  TCursorLocation CursorLocation = clUseClient;
  // Seconds a connect may take, and a statement, fetch, commit or rollback may
  // wait for the server; used by the next connect. A statement past its
  // timeout fails, and the connection is given up: the next use connects again.
  int ConnectionTimeout = 15;
  int CommandTimeout = 30;

  // Reading waits, letting the event loop run, while the client is still
  // connecting; then tells whether the client reports the connection open.
  bool Connected();
  // True: connect (asynchronously with coAsyncConnect). False: every command
  // drops its binding, any transaction is rolled back, the client closes and
  // every record set of this connection that is open is closed.
  void SetConnected(bool on);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // One transaction at a time.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // Commits and opens the next transaction at once (ADO's commit-retaining),
  // without leaving manual-commit mode.
  void CommitRetaining();
  bool InTransaction() const { return transactionDepth_ > 0; }

  dbclient::Connection& Client() { return *client_; }

  // Binds a command to the client connection, connecting first when needed.
  void MakeUsable(TADOCommand& command);
  // Closes the connection when nothing needs it any longer and KeepConnection is false.
  void CheckAutoClose();

  std::function<void(TADOConnection&)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  // Called once for every asynchronous connect, on the user-interface thread,
  // when it has ended: `error` is null when the connection is open, and
  // otherwise the refusal as an operation would raise it. `awaited` is true
  // when an operation was waiting for the connect; that operation then raises
  // the refusal as its own error (it does not try again).
  // Otherwise the connect ended while nothing waited: the refusal reaches the
  // user only through this call.
  std::function<void(TADOConnection&, const EOleException* error, bool awaited)> OnConnectComplete;

 private:
  void WaitWhileConnecting();
  // Connects when not connected (waiting for a connect on its way first);
  // a refusal of the connect that was awaited is raised instead.
  void ConnectOrMeetTheAwaitedRefusal();
  void ClientDisconnected();
  // Tells OnConnectComplete about a connect that has ended and was not told yet.
  void ConnectEnded(bool awaited);

  std::unique_ptr<dbclient::Connection> client_;
  std::string connectionString_;
  int transactionDepth_ = 0;
  bool disconnecting_ = false;
  int waiting_ = 0;  // nested waits for a connect in progress
  std::uint64_t toldConnects_ = 0;
};

// A list of text lines that tells its owner before and after every change.
class TStrings {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
  const std::string& operator[](int i) const { return Strings(i); }
  // Every line followed by CR LF.
  std::string Text() const;
  void Clear();
  void Add(std::string line);
  void Assign(std::vector<std::string> lines);

  std::function<void()> OnChanging;  // may raise to refuse the change
  std::function<void()> OnChange;

 private:
  std::vector<std::string> lines_;
};

// A statement text with its parameters, bound to a connection.
class TADOCommand {
 public:
  explicit TADOCommand(std::string name = {});
  ~TADOCommand();

  const std::string& Name() const { return name_; }
  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* c);
  bool ParamCheck = true;

  // The text as written, and the text for the client (markers replaced).
  const std::string& CommandText() const { return commandText_; }
  const std::string& ClientText() const { return clientText_; }
  void SetCommandText(std::string text);
  TParameters& Parameters() { return parameters_; }
  const TParameters& Parameters() const { return parameters_; }

  bool Bound() const { return bound_; }
  void SetBound(bool b) { bound_ = b; }
  bool InUse() const { return inUse_; }
  void SetInUse(bool u) { inUse_ = u; }

  // Executes the text; returns the number of affected rows.
  long long Execute(std::string_view ownerName);

 private:
  std::string name_;
  TADOConnection* connection_ = nullptr;
  std::string commandText_;
  std::string clientText_;
  TParameters parameters_;
  bool bound_ = false;
  bool inUse_ = false;
};

class TCustomADODataSet : public TDataSet {
 public:
  explicit TCustomADODataSet(std::string name = {});
  ~TCustomADODataSet() override;

  TADOConnection* Connection() const { return command_.Connection(); }
  void SetConnection(TADOConnection* c);
  TParameters& Parameters() { return command_.Parameters(); }
  TADOCommand& Command() { return command_; }

  TCursorType CursorType = ctKeyset;
  TADOLockType LockType = ltOptimistic;
  TCursorLocation CursorLocation = clUseClient;
  int CacheSize = 1;
  int MaxRecords = 0;
  bool AutoCalcFields = true;

  // The master's data source, for a detail record set.
  TDataSource* DataSource() const { return masterLink_.DataSource(); }
  void SetDataSource(TDataSource* ds) { masterLink_.SetDataSource(ds); }
  const TMasterDataLink& MasterLink() const { return masterLink_; }

  // Runs the statement again with the parameters' current values and moves to the first row.
  void Requery();

 protected:
  std::unique_ptr<dbclient::Recordset> OpenCursor() override;
  void CloseCursor() override;
  // The text whose emptiness raises "Missing SQL property".
  virtual bool HasCommandText() const { return !command_.CommandText().empty(); }
  virtual std::string MissingPropertyName() const { return "SQL"; }
  // Copies master fields into parameters (set-up of a detail before it runs).
  void SetupMasterDetail();
  void CopyMasterValues();
  void MasterChanged();

  TADOCommand command_;

 private:
  friend class TADOConnection;
  TMasterDataLink masterLink_;
  TADOConnection* openedOn_ = nullptr;
};

class TADOQuery : public TCustomADODataSet {
 public:
  explicit TADOQuery(std::string name = {});

  // Changing the lines of an open query raises; every change scans the text again.
  TStrings& SQL() { return sql_; }
  const TStrings& SQL() const { return sql_; }

  // Executes the text as a statement that returns no rows; returns the number
  // of affected rows. The record set's own state does not change.
  long long ExecSQL();
  long long RowsAffected() const { return rowsAffected_; }

 private:
  TStrings sql_;
  long long rowsAffected_ = -1;
};

class TADOTable : public TCustomADODataSet {
 public:
  explicit TADOTable(std::string name = {});
  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string t);

 protected:
  std::string MissingPropertyName() const override { return "TableName"; }

 private:
  std::string tableName_;
};

}  // namespace data
