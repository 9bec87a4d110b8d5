// Deleting the current row of a result from its base table.
#include <algorithm>
#include <cctype>
#include <numeric>
#include <regex>
#include <set>
#include <tuple>

#include "data/client/recordsetimpl.h"
#include "data/client/text.h"

namespace dbclient {
namespace {

// Raised when findBaseTable found no single table for this result, so there is nothing to delete
// from.
constexpr const char* kNotUpdatable =
    "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
    "locktype";
constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record";
constexpr const char* kRowNotFound =
    "Row cannot be located for updating. Some values may have been changed since it was last read";
constexpr const char* kTooManyRows =
    "Key column information is insufficient or incorrect. Too many rows were affected by update";

// SQL Server names go in brackets and other targets in double quotes; a closing character inside
// the name is doubled, so a]b becomes [a]]b] and a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name, connstr::Target target) {
  const char open = target == connstr::Target::SqlServer ? '[' : '"';
  const char close = target == connstr::Target::SqlServer ? ']' : '"';
  std::string out(1, open);
  for (char c : name) {
    out += c;
    if (c == close) out += close;
  }
  out += close;
  return out;
}

// Splits "a.[b c]" or "a.\"b\"" into its unquoted parts.
std::vector<std::string> identifierParts(std::string_view text) {
  // Starts with one empty part so that text before any dot has a place to go. A quoted section is
  // copied whole, so a dot inside it does not split: dbo.[my.table] gives "dbo" and "my.table".
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      const auto end = text.find(close, i + 1);
      parts.back().append(text.substr(i + 1, end - i - 1));
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Columns whose values can be compared for equality exactly: not floating
// point (a value read back may differ in the last digit), not long texts or
// binaries (SQL Server cannot compare them with "=").
bool comparable(const Column& c) {
  // Besides the floating-point types, adCurrency, adDecimal, adNumeric, adGUID and every binary or
  // long type fall to the default, so they are never used as criteria.
  switch (c.type) {
    case DataType::adTinyInt: case DataType::adSmallInt: case DataType::adInteger: case DataType::adBigInt:
    case DataType::adBoolean: case DataType::adChar: case DataType::adVarChar: case DataType::adWChar:
    case DataType::adVarWChar: case DataType::adDBDate: case DataType::adDBTime: case DataType::adDBTimeStamp:
      return true;
    default:
      return false;
  }
}

// Picks the parameter type from the variant's alternative: index 2 is the integer, 3 the double, 4
// the DateTime and 5 the bool. Text takes the default. Nulls never get here, because deleteCurrent
// writes IS NULL for them.
Parameter criterionParameter(const Value& v) {
  Parameter p;
  p.value = v;
  switch (v.index()) {
    case 2: p.type = DataType::adBigInt; break;
    case 3: p.type = DataType::adDouble; break;
    case 4: p.type = DataType::adDBTimeStamp; break;
    case 5: p.type = DataType::adBoolean; break;
    default: p.type = DataType::adVarChar; break;
  }
  return p;
}

}  // namespace

BaseTable findBaseTable(const FetchedResult& r, const std::string& sql, connstr::Target target) {
  BaseTable base;
  // A set of (schema, table) pairs, so the many columns of one table collapse to one entry.
  // Computed columns, which have an empty origin table, are not counted.
  std::set<std::tuple<std::string, std::string>> tables;
  for (const ColumnOrigin& o : r.origins) {
    if (!o.table.empty()) tables.emplace(o.schema, o.table);
  }
  if (tables.size() > 1) return base;  // a join: no single table to delete from
  if (tables.size() == 1) {
    const auto& [schema, table] = *tables.begin();
    base.schema = schema;
    base.table = table;
    base.sqlName = (schema.empty() ? std::string() : quoteIdentifier(schema, target) + ".") + quoteIdentifier(table, target);
    // Holds one entry per result column: the origin's column name, or the result's name when the
    // driver gives none. The entry stays empty for a column with no origin table, so that column
    // is never used as a criterion.
    for (std::size_t i = 0; i < r.columns.size(); ++i) {
      const ColumnOrigin& o = r.origins[i];
      base.columns.push_back(o.table.empty() ? std::string() : (o.column.empty() ? r.columns[i].name : o.column));
    }
    return base;
  }

  // The driver does not say (FreeTDS): accept only the plainest statement.
  if (sql.size() > 4000) return base;
  static const std::regex kSetOperation(R"(\b(union|intersect|except)\b)", std::regex::icase);
  // Captures the dotted name after FROM, where each part is bracketed, double-quoted or plain.
  // Only WHERE or ORDER BY, plus an optional semicolon, may follow it, so joins, GROUP BY and the
  // like do not match.
  static const std::regex kPlainSelect(
      R"(^\s*select\s+[\s\S]+?\s+from\s+((?:\[[^\]]+\]|"[^"]+"|[A-Za-z_#@][\w$#@]*)(?:\.(?:\[[^\]]+\]|"[^"]+"|[A-Za-z_#@][\w$#@]*))*)\s*(?:(?:where|order\s+by)\b[\s\S]*)?;?\s*$)",
      std::regex::icase);
  std::smatch m;
  if (std::regex_search(sql, kSetOperation) || !std::regex_match(sql, m, kPlainSelect)) return base;
  base.sqlName = m[1].str();
  const std::vector<std::string> parts = identifierParts(base.sqlName);
  // The last part is the table and the one before it the schema: db.dbo.t gives table t and schema
  // dbo.
  base.table = parts.back();
  if (parts.size() > 1) base.schema = parts[parts.size() - 2];
  // Here each result column name is taken to be its column name in the table.
  for (const Column& c : r.columns) base.columns.push_back(c.name);
  return base;
}

std::vector<int> Recordset::Impl::criteriaColumns() {
  // The catalog lookup runs once per Impl. keyColumns is set before the lookup, so a failing
  // lookup leaves it empty and the all-columns fallback applies.
  if (!keyColumns) {
    keyColumns.emplace();
    try {
      odbc::Stmt s(connection->dbc);
      Armed armed(connection->watchdog);
      // The copies exist because SQLPrimaryKeys takes non-const SQLCHAR pointers.
      std::string schema = base.schema, table = base.table;
      const SQLRETURN rc = SQLPrimaryKeys(
          s.get(), nullptr, 0, schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(schema.data()),
          schema.empty() ? 0 : SQL_NTS, reinterpret_cast<SQLCHAR*>(table.data()), SQL_NTS);
      std::vector<std::string> names;
      if (SQL_SUCCEEDED(rc)) {
        while (SQL_SUCCEEDED(SQLFetch(s.get()))) {
          char name[256] = {};
          SQLLEN indicator = 0;
          // Column 4 of the SQLPrimaryKeys result is the key column's name. An indicator of 0 or
          // below, meaning null or empty, is skipped.
          if (SQL_SUCCEEDED(SQLGetData(s.get(), 4, SQL_C_CHAR, name, sizeof name, &indicator)) &&
              indicator > 0) {
            names.emplace_back(name);
          }
        }
      }
      std::vector<int> found;
      for (const std::string& n : names) {
        const auto it = std::find_if(base.columns.begin(), base.columns.end(),
                                     [&](const std::string& c) { return equalsNoCase(c, n); });
        // If any key column is missing from the result, a partial key could match several rows, so
        // the lookup drops the whole key.
        if (it == base.columns.end()) {
          found.clear();
          break;
        }
        found.push_back(static_cast<int>(it - base.columns.begin()));
      }
      *keyColumns = std::move(found);
    } catch (const Error&) {
      // No catalog information: fall back to comparing every column.
    }
    // On a timeout the cache is reset so that a later call looks again, and the connection is
    // given up before the throw.
    if (connection->watchdog.fired()) {
      keyColumns.reset();
      connection->giveUp(connection->timeoutError());
      throw connection->timeoutError();
    }
  }
  if (!keyColumns->empty()) return *keyColumns;
  std::vector<int> all;
  // Example: for a table without a key whose result holds id (integer), price (double) and a
  // computed total, only id becomes a criterion.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!base.columns[i].empty() && comparable(columns[i])) all.push_back(static_cast<int>(i));
  }
  return all;
}

bool Recordset::supportsUpdates() const {
  impl_->connection->settle();
  return !impl_->base.sqlName.empty() && impl_->connection->state == ConnectionState::Open;
}

void Recordset::deleteCurrent() {
  Impl& r = *impl_;
  // The check for a current row comes before the connection check, so a bad cursor reports no
  // current record even on a closed connection.
  if (r.cursor < 0 || r.cursor >= r.count()) throw Error(kNoCurrentRecord);
  ConnectionImpl& c = *r.connection;
  c.requireOpen();
  if (r.base.sqlName.empty()) throw Error(kNotUpdatable);

  const std::vector<int> criteria = r.criteriaColumns();
  // With no criteria the statement could not single out one row.
  if (criteria.empty()) throw Error(kTooManyRows);
  // Positions shift after deletions, so values are read at the physical row.
  const std::size_t row = r.physical(r.cursor);
  std::string sql = "DELETE FROM " + r.base.sqlName + " WHERE ";
  Parameters params;
  for (std::size_t i = 0; i < criteria.size(); ++i) {
    const auto col = static_cast<std::size_t>(criteria[i]);
    if (i > 0) sql += " AND ";
    sql += quoteIdentifier(r.base.columns[col], c.target);
    const Value v = r.values[col].value(row);
    // A null never matches "=", so it is tested with IS NULL and adds no parameter; the markers
    // stay in step with params.
    if (dbclient::isNull(v)) {
      sql += " IS NULL";
    } else {
      sql += " = ?";
      params.push_back(criterionParameter(v));
    }
  }

  // The statement must remove exactly this row: anything else is undone. Inside
  // a transaction of the caller's, undoing is the caller's (its guard rolls back
  // when the error passes).
  const bool own = !c.inTransaction;
  if (own) {
    try {
      // afterFailure may turn the error into one telling that the connection was lost.
      c.setAutocommit(false);
    } catch (const Error& e) {
      if (auto lost = c.afterFailure(e)) throw *lost;
      throw;
    }
    c.inTransaction = true;
  }
  try {
    Executed e = c.run(sql, params);
    SQLLEN affected = 0;
    // SQL_NO_DATA from execution means no row was touched, so affected stays 0.
    if (e.rc != SQL_NO_DATA) e.stmt.check(SQLRowCount(e.stmt.get(), &affected));
    // Every further result is drained under the watchdog, so the handle is free before the
    // transaction ends.
    for (;;) {
      SQLRETURN rc;
      {
        Armed armed(c.watchdog);
        rc = SQLMoreResults(e.stmt.get());
      }
      c.afterWait(true, &e.stmt);
      if (e.stmt.check(rc) == SQL_NO_DATA) break;
    }
    // This is thrown inside the try block, so a count other than 1 rolls back the statement when
    // the transaction is this call's own.
    if (affected != 1) throw Error(affected == 0 ? kRowNotFound : kTooManyRows);
    if (own) c.endTransaction(SQL_COMMIT);
  } catch (...) {
    // A connection given up inside our own transaction leaves no transaction
    // of the caller's to roll back.
    if (own) c.transactionLost = false;
    // Rollback and the return to autocommit happen only for this call's own transaction; a
    // caller's transaction is left as it is.
    if (own && c.inTransaction) {
      if (c.state == ConnectionState::Open) {
        {
          Armed armed(c.watchdog);
          SQLEndTran(SQL_HANDLE_DBC, c.dbc.get(), SQL_ROLLBACK);
        }
        // A silent server: give the connection up; it undoes the statement.
        if (c.watchdog.fired()) {
          c.giveUp(c.timeoutError());
          c.transactionLost = false;
        }
      }
      if (c.state == ConnectionState::Open) {
        try {
          c.setAutocommit(true);
        } catch (const Error& e) {
          // Left in manual-commit mode or in doubt: the session goes.
          if (c.state == ConnectionState::Open) c.giveUp(e);
        }
      }
      // The flag is cleared on every path, so the next call starts its own transaction.
      c.inTransaction = false;
    }
    throw;
  }

  // The first deletion builds an identity map. With 5 rows, live is [0,1,2,3,4]; deleting at
  // cursor 2 leaves [0,1,3,4], so position 2 is now physical row 3.
  if (!r.compacted) {
    r.live.resize(r.rows);
    std::iota(r.live.begin(), r.live.end(), std::uint32_t{0});
    r.compacted = true;
  }
  r.live.erase(r.live.begin() + r.cursor);
}

}  // namespace dbclient
