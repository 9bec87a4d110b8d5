#include <algorithm>
#include <optional>

#include "data/client/connection.h"
#include "data/client/connectionimpl.h"

namespace dbclient {

StatementBatch::StatementBatch(Connection& connection)
    : impl_(connection.impl_), kept_(std::make_unique<KeptStatement>()) {
  impl_->kept.push_back(kept_.get());
}

StatementBatch::~StatementBatch() {
  auto& kept = impl_->kept;
  kept.erase(std::remove(kept.begin(), kept.end(), kept_.get()), kept.end());
  // A handle of a connection that is gone was released with it.
  kept_->release();
}

bool StatementBatch::joined() const {
  impl_->settle();
  if (impl_->state != ConnectionState::Open) return false;
  const Dialect d = impl_->dbc.dialect();
  return d == Dialect::SqlServer || d == Dialect::PostgreSQL;
}

std::string StatementBatch::join(const std::vector<std::string>& texts) {
  std::string out;
  std::size_t size = texts.size();
  for (const std::string& t : texts) size += t.size();
  out.reserve(size);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ';';
    out += texts[i];
  }
  return out;
}

void StatementBatch::run(const std::vector<std::string>& texts, std::size_t* ran, std::vector<long long>* counts) {
  if (ran) *ran = 0;
  if (counts) counts->clear();
  if (texts.empty()) return;
  try {
    if (joined()) {
      runText(join(texts), texts.size(), ran, counts);
      return;
    }
    for (const std::string& t : texts) {
      runText(t, 1, nullptr, counts);
      if (ran) ++*ran;
    }
  } catch (const Error& e) {
    if (auto lost = impl_->afterFailure(e)) throw *lost;
    throw;
  }
}

void StatementBatch::runText(const std::string& sql, std::size_t statements, std::size_t* ran,
                             std::vector<long long>* counts) {
  ConnectionImpl& c = *impl_;
  KeptStatement& k = *kept_;
  const odbc::Dbc& d = c.requireOpen();
  if (k.stmt && k.generation != c.generation) k.release();
  if (!k.stmt) {
    k.stmt.emplace(d);
    k.generation = c.generation;
    c.prepareHandle(*k.stmt);
  }
  const odbc::Stmt& st = *k.stmt;
  if (!c.statementListeners.empty()) {
    // Copies: a listener may remove itself.
    const auto listeners = c.statementListeners;
    for (const auto& l : listeners) l.second(sql);
  }
  SQLRETURN rc;
  {
    Armed armed(c.watchdog);
    rc = SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }
  // Past the deadline the connection is given up, with this handle.
  c.afterWait(true);

  // Every outcome is read, so that the handle is free for the next text and
  // statements after a failing one (SQL Server goes on) are seen through.
  std::optional<Error> failure;
  std::size_t good = 0;
  // Whether the walk can go on after an outcome: not past a lost link, nor
  // on a handle the driver says is in no state for it.
  const auto note = [&](SQLRETURN r) {
    try {
      st.check(r);
      if (!failure) ++good;
      if (counts) {
        SQLLEN n = -1;
        if (!SQL_SUCCEEDED(SQLRowCount(st.get(), &n))) n = -1;
        counts->push_back(n);
      }
      return true;
    } catch (const Error& e) {
      if (!failure) failure = e;
      for (const Diagnostic& d : e.records()) {
        const std::string& s = d.sqlState;
        if (s == "HY010" || s == "08S01" || s == "08006" || s == "08003" || s == "57P01" || s == "57P02") return false;
      }
      return true;
    }
  };
  bool more = note(rc);
  // A driver that kept telling the same error would never end the walk.
  for (std::size_t left = 4 * statements + 64; more; --left) {
    if (left == 0) {
      SQLFreeStmt(st.get(), SQL_CLOSE);
      break;
    }
    {
      Armed armed(c.watchdog);
      rc = SQLMoreResults(st.get());
    }
    c.afterWait(true);
    if (rc == SQL_NO_DATA) break;
    more = note(rc);
  }
  if (!more) SQLFreeStmt(st.get(), SQL_CLOSE);
  if (ran) *ran = good;
  if (failure) throw *failure;
}

}  // namespace dbclient
