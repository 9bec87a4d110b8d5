// The texts of client errors built from ODBC diagnostics.
#include <gtest/gtest.h>

#include "data/client/odbc.h"

namespace {

using dbclient::odbc::DiagRecord;
using dbclient::odbc::makeError;

struct ErrorCase {
  const char* name;
  SQLRETURN rc;
  std::vector<DiagRecord> records;
  const char* secret;
  const char* message;
  long code;
};

class ErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorText, FollowsTheMessageRule) {
  const ErrorCase& c = GetParam();
  const dbclient::Error e = makeError(c.rc, c.records, c.secret);
  EXPECT_EQ(std::string(e.what()), c.message);
  EXPECT_EQ(e.code(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, ErrorText,
    ::testing::Values(
        ErrorCase{"trailing_blanks_controls_and_stops_go",
                  SQL_ERROR, {{"42S02", 208, "[FreeTDS][SQL Server]Invalid object name 'Chg'. \r\n.."}}, "",
                  "[FreeTDS][SQL Server]Invalid object name 'Chg'", 208},
        ErrorCase{"inner_stops_stay", SQL_ERROR, {{"HY000", 1, "a.b. c."}}, "", "a.b. c", 1},
        ErrorCase{"records_joined_duplicates_dropped",
                  SQL_ERROR,
                  {{"08S01", 20009, "Unable to connect: server unavailable."},
                   {"08001", 0, "Unable to connect to data source"},
                   {"08001", 0, "Unable to connect: server unavailable"}},
                  "", "Unable to connect: server unavailable\nUnable to connect to data source", 20009},
        ErrorCase{"password_scrubbed", SQL_ERROR, {{"28000", 18456, "Login failed: pw hunter2 (hunter2)"}},
                  "hunter2", "Login failed: pw *** (***)", 18456},
        ErrorCase{"empty_description_uses_return_code_text", SQL_ERROR, {{"HY000", 7, "  \n"}}, "",
                  "Unspecified error", 7},
        ErrorCase{"no_record_error", SQL_ERROR, {}, "", "Unspecified error", SQL_ERROR},
        ErrorCase{"no_record_invalid_handle", SQL_INVALID_HANDLE, {}, "", "Invalid handle", SQL_INVALID_HANDLE},
        ErrorCase{"no_text_for_the_code", SQL_NEED_DATA, {}, "", "OLE error 00000063", SQL_NEED_DATA},
        ErrorCase{"negative_code_in_hex", -7, {}, "", "OLE error fffffff9", -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, KeepsTheFirstSqlState) {
  const dbclient::Error e = makeError(SQL_ERROR, {{"23000", 2627, "Violation of PRIMARY KEY"}}, "");
  EXPECT_EQ(e.sqlState(), "23000");
}

}  // namespace
