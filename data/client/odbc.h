#pragma once
// Thin RAII layer over the unixODBC handles. Internal to the database client.
//
// Every SQL* call whose failure matters goes through check(), which turns a
// failing return code into an Error carrying all diagnostic records. The
// password of the connection (the "secret") is scrubbed from every text that
// leaves this layer.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

#include "data/client/error.h"

namespace dbclient::odbc {

struct DiagRecord {
  std::string sqlState;
  long native = 0;
  std::string text;
};

// All diagnostic records of a handle (the ones of the last call on it).
std::vector<DiagRecord> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Builds the Error for a failed call: the records' texts, each cleaned, without
// duplicates, joined with "\n"; without any, the text for the return code;
// failing that, "OLE error %.8x". The texts are scrubbed (see scrub).
// Every record's SQLSTATE and native number travel with the Error, which
// tells the common cause from them as `dialect` numbers them.
Error makeError(SQLRETURN rc, const std::vector<DiagRecord>& records, std::string_view secret,
                std::string_view login = {}, Dialect dialect = Dialect::Unknown);

// The user-facing form of a driver text: trailing blanks, control characters
// and full stops removed.
std::string cleanMessage(std::string_view text);

// Hides the password where a driver echoes it, and nowhere else, so the
// message keeps its own words: the value of every password attribute
// ("PWD=...", "Password={...}", key without regard to case) becomes "***", and
// so does the secret where it stands as a whole token (the whole text, or in
// quotation marks, parentheses, braces or angle brackets) unless it equals the
// login, which drivers name in their messages. Nothing when secret is empty.
std::string scrub(std::string text, std::string_view secret, std::string_view login = {});

// Raises the Error for rc unless it is SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or
// SQL_NO_DATA; returns rc otherwise.
SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view secret,
                std::string_view login = {}, Dialect dialect = Dialect::Unknown);

class Env {
 public:
  Env();  // allocates and sets ODBC version 3; raises on failure
  ~Env() noexcept;
  Env(Env&& o) noexcept : h_(o.h_) { o.h_ = SQL_NULL_HENV; }
  Env& operator=(Env&& o) noexcept;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  SQLHENV get() const { return h_; }

 private:
  SQLHENV h_ = SQL_NULL_HENV;
};

// A connection handle. Disconnects (rolling back an open transaction first)
// and frees in its destructor.
class Dbc {
 public:
  Dbc() = default;
  // `secret` (the password) and `login` serve to scrub the messages; `dialect`
  // to read the native error numbers of the product behind the driver.
  Dbc(const Env& env, std::string secret, std::string login = {}, Dialect dialect = Dialect::Unknown);
  ~Dbc() noexcept { reset(); }
  Dbc(Dbc&& o) noexcept;
  Dbc& operator=(Dbc&& o) noexcept;
  Dbc(const Dbc&) = delete;
  Dbc& operator=(const Dbc&) = delete;

  SQLHDBC get() const { return h_; }
  explicit operator bool() const { return h_ != SQL_NULL_HDBC; }
  const std::string& secret() const { return secret_; }
  const std::string& login() const { return login_; }
  Dialect dialect() const { return dialect_; }
  SQLRETURN check(SQLRETURN rc) const { return odbc::check(rc, SQL_HANDLE_DBC, h_, secret_, login_, dialect_); }

  // Runs SQLDriverConnect without prompting. Does not raise: returns the Error
  // text on failure, so it can run on a thread of its own.
  bool driverConnect(const std::string& connectionString, Error* failure) noexcept;
  void setLoginTimeout(int seconds) noexcept;
  bool connected() const { return connected_; }

  // Disconnects and keeps the handle for another connect; safe in every state.
  void disconnect() noexcept;
  // Disconnects and frees the handle; safe in every state.
  void reset() noexcept;

 private:
  SQLHDBC h_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string secret_;
  std::string login_;
  Dialect dialect_ = Dialect::Unknown;
};

class Stmt {
 public:
  explicit Stmt(const Dbc& dbc);
  ~Stmt() noexcept;
  Stmt(Stmt&& o) noexcept
      : h_(o.h_), secret_(std::move(o.secret_)), login_(std::move(o.login_)), dialect_(o.dialect_) {
    o.h_ = SQL_NULL_HSTMT;
  }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  SQLHSTMT get() const { return h_; }
  const std::string& secret() const { return secret_; }
  const std::string& login() const { return login_; }
  Dialect dialect() const { return dialect_; }
  SQLRETURN check(SQLRETURN rc) const { return odbc::check(rc, SQL_HANDLE_STMT, h_, secret_, login_, dialect_); }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
  std::string secret_;
  std::string login_;
  Dialect dialect_ = Dialect::Unknown;
};

}  // namespace dbclient::odbc
