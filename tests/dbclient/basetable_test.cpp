// Which table a result's rows are deleted from.
#include <gtest/gtest.h>

#include "data/client/recordsetimpl.h"

namespace {

using dbclient::ColumnOrigin;
using dbclient::FetchedResult;
using dbclient::connstr::Target;

// Builds a result with one column per origin, named col0, col1 and so on, so a test can tell a
// column name taken from the result from one taken from an origin.
FetchedResult result(std::vector<ColumnOrigin> origins) {
  FetchedResult r;
  for (std::size_t i = 0; i < origins.size(); ++i) r.columns.push_back({"col" + std::to_string(i), {}, 0, true});
  r.origins = std::move(origins);
  return r;
}

struct TextCase {
  const char* name;
  const char* sql;
  const char* sqlName;  // empty: no base table
  const char* schema;
  const char* table;
};

class FromStatementText : public ::testing::TestWithParam<TextCase> {};

// FreeTDS does not describe base tables: only a plain single-table select may
// be deleted from, and anything that could mix rows of other tables may not.
TEST_P(FromStatementText, AcceptsOnlyAPlainSingleTableSelect) {
  const TextCase& c = GetParam();
  // Both origins are empty, so only the statement text can name a base table.
  const auto base = dbclient::findBaseTable(result({{}, {}}), c.sql, Target::SqlServer);
  EXPECT_EQ(base.sqlName, c.sqlName);
  // When a table is found, its columns are the result's own names, because the origins name none.
  if (*c.sqlName) {
    EXPECT_EQ(base.schema, c.schema);
    EXPECT_EQ(base.table, c.table);
    EXPECT_EQ(base.columns, (std::vector<std::string>{"col0", "col1"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BaseTable, FromStatementText,
    ::testing::Values(
        TextCase{"detail_query", "select * from ChgItem where ChgNo = ?", "ChgItem", "", "ChgItem"},
        TextCase{"lines_and_schema", "SELECT ChgNo, ChgDate\r\nFROM dbo.Changes\r\nWHERE ChgNo >= ? ORDER BY ChgNo\r\n",
                 "dbo.Changes", "dbo", "Changes"},
        TextCase{"bracketed_name", "select * from [Sale Item] where TrNo = ?", "[Sale Item]", "", "Sale Item"},
        TextCase{"subquery_in_select_list", "select a, (select max(b) from Other) from T", "T", "", "T"},
        TextCase{"trailing_semicolon", "select * from A;", "A", "", "A"},
        TextCase{"comma_join", "select * from A, B where A.k = B.k", "", "", ""},
        TextCase{"join", "select * from A join B on A.k = B.k", "", "", ""},
        TextCase{"alias", "select * from A a where a.k = 1", "", "", ""},
        TextCase{"grouped", "select k, count(*) from A group by k", "", "", ""},
        TextCase{"union_after_where", "select * from A where k in (select k from B) union select * from C", "", "",
                 ""},
        TextCase{"not_a_select", "exec ListChanges ?", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromDriver, OneTableIsQuotedForTheServerAndExpressionsAreLeftOut) {
  const auto base = dbclient::findBaseTable(
      result({{"", "dbo", "Changes", "ChgNo", 0}, {"", "", "", "", 0}, {"", "dbo", "Changes", "", 0}}),
      "select ChgNo, 1 + 1, Notes from Changes c", Target::SqlServer);
  // The one table among the origins is quoted in brackets for SQL Server, schema and table
  // separately. The alias in the text does not block it, because the origins decide.
  EXPECT_EQ(base.sqlName, "[dbo].[Changes]");
  // A column with an origin keeps its name, the expression 1 + 1 has no table and gets "", and
  // Notes has a table but no column name, so it falls back to its result name col2.
  EXPECT_EQ(base.columns, (std::vector<std::string>{"ChgNo", "", "col2"}));
}

TEST(FromDriver, QuotesAreDoubledInsideNames) {
  // For SQL Server a closing bracket inside a name is doubled; the Dsn target quotes with double
  // quotes and doubles those instead.
  EXPECT_EQ(dbclient::findBaseTable(result({{"", "", "we]ird", "k", 0}}), "", Target::SqlServer).sqlName,
            "[we]]ird]");
  EXPECT_EQ(dbclient::findBaseTable(result({{"", "", "we\"ird", "k", 0}}), "", Target::Dsn).sqlName,
            "\"we\"\"ird\"");
}

TEST(FromDriver, TwoTablesMeanNoBaseTableWhateverTheText) {
  // Origins from two tables, A and B, give no base table, even though the text names only A.
  const auto base = dbclient::findBaseTable(result({{"", "", "A", "k", 0}, {"", "", "B", "k", 0}}),
                                            "select * from A", Target::Dsn);
  EXPECT_EQ(base.sqlName, "");
}

}  // namespace
