/*
 * Wraps the ODBC C interface: owners of environment, connection and statement handles, and the
 * conversion of failing return codes into Error. check passes success, success with info and no
 * data through, and throws on any other code. makeError collects the handle's diagnostic records
 * and masks the password in each text with scrub. It then trims the texts, drops duplicates and
 * joins them into one message. Each Stmt takes its connection's secret, login and dialect, so
 * errors raised on it are scrubbed the same way.
 */
#include "data/client/odbc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "data/client/text.h"

namespace dbclient::odbc {

// Reads records 1, 2 and so on until SQLGetDiagRec fails, which ends the list after the last
// record; a null handle yields no records.
std::vector<DiagRecord> diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagRecord> records;
  if (handle == SQL_NULL_HANDLE) return records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string text(512, '\0');
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native,
                                 reinterpret_cast<SQLCHAR*>(text.data()),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
    // A message longer than 512 bytes is fetched again into a buffer of its reported length plus
    // one.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, '\0');
      rc = SQLGetDiagRec(handleType, handle, i, state, &native, reinterpret_cast<SQLCHAR*>(text.data()),
                         static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    // length may be negative or larger than the buffer, so it is clamped; the text is then cut at
    // its first terminator.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size()));
    text.resize(std::char_traits<char>::length(text.c_str()));
    records.push_back({reinterpret_cast<const char*>(state), static_cast<long>(native), std::move(text)});
  }
  return records;
}

// Drops trailing spaces, periods and control bytes, so records that differ only in a final period
// or line break compare equal in makeError: "Login failed.\r\n" becomes "Login failed".
std::string cleanMessage(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c == ' ' || c == '.' || c < 0x20 || c == 0x7f) {
      --end;
    } else {
      break;
    }
  }
  return std::string(text.substr(0, end));
}

namespace {

constexpr std::string_view kMask = "***";

// Bytes from 0x80 up count as word bytes, so a key inside a non-ASCII word is not taken as its
// start.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Where the value of a password attribute ("PWD=...", "Password = {...}")
// starting at `key` lies: [first, last) of the value without its quotes, or
// nothing when `key` does not start such an attribute.
bool passwordValueAt(std::string_view text, std::size_t key, std::size_t& first, std::size_t& last) {
  // A key that follows a word byte is part of a longer word such as "NewPWD", not an attribute.
  if (key > 0 && isWordByte(static_cast<unsigned char>(text[key - 1]))) return false;
  std::size_t i = key;
  bool found = false;
  for (std::string_view name : {std::string_view("Password"), std::string_view("PWD")}) {
    if (text.size() - key >= name.size() && equalsNoCase(text.substr(key, name.size()), name)) {
      i = key + name.size();
      found = true;
      break;
    }
  }
  if (!found) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '=') return false;
  ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size()) return false;
  const char open = text[i];
  // A quoted value runs to its matching closing mark; an unterminated one runs to the end of the
  // text.
  if (open == '{' || open == '"' || open == '\'') {
    const char close = open == '{' ? '}' : open;
    std::size_t j = i + 1;
    // A doubled closing mark stands for itself inside the value.
    while (j < text.size() && !(text[j] == close && (j + 1 >= text.size() || text[j + 1] != close))) {
      // In "PWD={a}}b}" the doubled "}}" is stepped over, so the value is a}}b.
      j += text[j] == close ? 2 : 1;
    }
    first = i + 1;
    last = std::min(j, text.size());
  } else {
    // An unquoted value ends at ";" or a line break, with trailing blanks dropped: in "PWD= abc ;"
    // only abc is masked.
    std::size_t j = i;
    while (j < text.size() && text[j] != ';' && text[j] != '\n' && text[j] != '\r') ++j;
    while (j > i && (text[j - 1] == ' ' || text[j - 1] == '\t')) --j;
    first = i;
    last = j;
  }
  // An empty value is left as it is.
  return last > first;
}

// Whether the occurrence of the secret at [pos, end) stands as a whole token
// of its own: the whole text, or enclosed in quotation marks, parentheses,
// braces or angle brackets. Words of the driver's own sentences are never
// such tokens; neither are the bracketed names of the "[vendor][component]"
// prefixes.
bool isEnclosedToken(std::string_view text, std::size_t pos, std::size_t end) {
  // For the secret s3cr, "'s3cr'" qualifies, while "(s3cr]" and "xs3cr" do not.
  if (pos == 0 && end == text.size()) return true;
  if (pos == 0 || end >= text.size()) return false;
  const char before = text[pos - 1];
  const char after = text[end];
  switch (before) {
    case '\'': case '"': case '`': return after == before;
    case '(': return after == ')';
    case '{': return after == '}';
    case '<': return after == '>';
    default: return false;
  }
}

}  // namespace

// An empty secret leaves the text unchanged. Otherwise every password attribute value is masked
// first, then every occurrence of the secret that stands as its own token.
std::string scrub(std::string text, std::string_view secret, std::string_view login) {
  if (secret.empty()) return text;
  // Password attributes first: their whole value goes, whatever it holds.
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t first = 0, last = 0;
    if (!passwordValueAt(text, i, first, last)) continue;
    text.replace(first, last - first, kMask);
    // Continues just after the mask so "***" is not scanned again; the loop's ++i lands on the
    // next byte.
    i = first + kMask.size() - 1;
  }
  // A password that is also the login is left where it stands as a token: the
  // driver names the login there, and stars would tell what the password is.
  if (secret == login) return text;
  for (std::size_t pos = text.find(secret); pos != std::string::npos;) {
    if (isEnclosedToken(text, pos, pos + secret.size())) {
      text.replace(pos, secret.size(), kMask);
      // Searching continues after the mask. An occurrence that is not a token moves on by one
      // byte, so overlapping occurrences are still found.
      pos = text.find(secret, pos + kMask.size());
    } else {
      pos = text.find(secret, pos + 1);
    }
  }
  return text;
}

namespace {

// The system texts of the two return codes that have one.
const char* returnCodeText(SQLRETURN rc) {
  switch (rc) {
    case SQL_ERROR: return "Unspecified error";
    case SQL_INVALID_HANDLE: return "Invalid handle";
    default: return nullptr;
  }
}

}  // namespace

// codes keeps every record, while texts skips empty and duplicate texts after cleaning. The native
// code of the first record goes with the message.
Error makeError(SQLRETURN rc, const std::vector<DiagRecord>& records, std::string_view secret,
                std::string_view login, Dialect dialect) {
  std::vector<Diagnostic> codes;
  codes.reserve(records.size());
  for (const DiagRecord& r : records) codes.push_back({r.sqlState, r.native});
  std::vector<std::string> texts;
  for (const DiagRecord& r : records) {
    std::string t = cleanMessage(scrub(r.text, secret, login));
    if (t.empty() || std::find(texts.begin(), texts.end(), t) != texts.end()) continue;
    texts.push_back(std::move(t));
  }
  std::string message;
  for (const std::string& t : texts) {
    if (!message.empty()) message += '\n';
    message += t;
  }
  if (!message.empty()) {
    return Error(message, records.front().native, std::move(codes), dialect);
  }
  // With no usable text, the code is the return code itself when there are no records, and
  // otherwise the first record's native code.
  const long code = records.empty() ? rc : records.front().native;
  if (const char* t = returnCodeText(rc)) return Error(t, code, std::move(codes), dialect);
  char buf[32];
  // Any other return code is shown as eight hex digits; -2 becomes fffffffe.
  std::snprintf(buf, sizeof buf, "OLE error %.8x", static_cast<unsigned>(rc));
  return Error(buf, code, std::move(codes), dialect);
}

SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view secret,
                std::string_view login, Dialect dialect) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
  throw makeError(rc, diagnostics(handleType, handle), secret, login, dialect);
}

// h_ is set to null before throwing, so nothing refers to a handle that was not allocated. The
// ODBC 3 version attribute is set at once, because connection handles are allocated from this
// environment.
Env::Env() {
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h_);
  if (!SQL_SUCCEEDED(rc)) {
    h_ = SQL_NULL_HENV;
    throw makeError(rc, {}, {});
  }
  check(SQLSetEnvAttr(h_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, h_,
        {});
}

Env::~Env() noexcept {
  if (h_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, h_);
  h_ = SQL_NULL_HENV;
}

// Frees this handle before taking the other's, and leaves the source null so its destructor frees
// nothing.
Env& Env::operator=(Env&& o) noexcept {
  if (this != &o) {
    if (h_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, h_);
    h_ = o.h_;
    o.h_ = SQL_NULL_HENV;
  }
  return *this;
}

Dbc::Dbc(const Env& env, std::string secret, std::string login, Dialect dialect)
    : secret_(std::move(secret)), login_(std::move(login)), dialect_(dialect) {
  // A failed allocation is checked against the environment handle, which holds its diagnostics.
  odbc::check(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &h_), SQL_HANDLE_ENV, env.get(), secret_, login_);
}

Dbc::Dbc(Dbc&& o) noexcept
    : h_(o.h_),
      connected_(o.connected_),
      secret_(std::move(o.secret_)),
      login_(std::move(o.login_)),
      dialect_(o.dialect_) {
  o.h_ = SQL_NULL_HDBC;
  o.connected_ = false;
}

Dbc& Dbc::operator=(Dbc&& o) noexcept {
  if (this != &o) {
    // reset disconnects and frees the current handle before this object takes over the other one.
    reset();
    h_ = o.h_;
    connected_ = o.connected_;
    secret_ = std::move(o.secret_);
    login_ = std::move(o.login_);
    dialect_ = o.dialect_;
    o.h_ = SQL_NULL_HDBC;
    o.connected_ = false;
  }
  return *this;
}

void Dbc::setLoginTimeout(int seconds) noexcept {
  if (h_ == SQL_NULL_HDBC) return;
  // Failures to set the timeout are ignored.
  SQLSetConnectAttr(h_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

// Reports failure through the return value and *failure instead of throwing. Any exception,
// including one from building the Error, becomes a generic Error.
bool Dbc::driverConnect(const std::string& connectionString, Error* failure) noexcept {
  try {
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc =
        SQLDriverConnect(h_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                         SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    // The completed connection string holds the password: wipe it at once.
    std::fill(std::begin(out), std::end(out), SQLCHAR{0});
    if (SQL_SUCCEEDED(rc)) {
      connected_ = true;
      return true;
    }
    if (failure) *failure = makeError(rc, diagnostics(SQL_HANDLE_DBC, h_), secret_, login_, dialect_);
  } catch (...) {
    if (failure) *failure = Error("Unspecified error");
  }
  return false;
}

void Dbc::disconnect() noexcept {
  // Does nothing unless a driverConnect succeeded.
  if (h_ == SQL_NULL_HDBC || !connected_) return;
  SQLRETURN rc = SQLDisconnect(h_);
  if (!SQL_SUCCEEDED(rc)) {
    // A transaction still open in manual-commit mode blocks the disconnect.
    SQLEndTran(SQL_HANDLE_DBC, h_, SQL_ROLLBACK);
    SQLDisconnect(h_);
  }
  connected_ = false;
}

void Dbc::reset() noexcept {
  if (h_ == SQL_NULL_HDBC) return;
  disconnect();
  SQLFreeHandle(SQL_HANDLE_DBC, h_);
  h_ = SQL_NULL_HDBC;
}

// The statement keeps its connection's secret, login and dialect for its own errors.
Stmt::Stmt(const Dbc& dbc) : secret_(dbc.secret()), login_(dbc.login()), dialect_(dbc.dialect()) {
  dbc.check(SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &h_));
}

Stmt::~Stmt() noexcept {
  if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  h_ = SQL_NULL_HSTMT;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // Frees this statement before taking the other's handle, and leaves the source null so its
    // destructor frees nothing.
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    h_ = o.h_;
    secret_ = std::move(o.secret_);
    login_ = std::move(o.login_);
    dialect_ = o.dialect_;
    o.h_ = SQL_NULL_HSTMT;
  }
  return *this;
}

}  // namespace dbclient::odbc
