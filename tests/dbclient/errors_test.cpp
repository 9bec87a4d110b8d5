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
        ErrorCase{"password_as_enclosed_token_scrubbed", SQL_ERROR,
                  {{"28000", 18456, "Login failed: password 'hunter2' (hunter2)"}}, "hunter2",
                  "Login failed: password '***' (***)", 18456},
        ErrorCase{"empty_description_uses_return_code_text", SQL_ERROR, {{"HY000", 7, "  \n"}}, "",
                  "Unspecified error", 7},
        ErrorCase{"no_record_error", SQL_ERROR, {}, "", "Unspecified error", SQL_ERROR},
        ErrorCase{"no_record_invalid_handle", SQL_INVALID_HANDLE, {}, "", "Invalid handle", SQL_INVALID_HANDLE},
        ErrorCase{"no_text_for_the_code", SQL_NEED_DATA, {}, "", "OLE error 00000063", SQL_NEED_DATA},
        ErrorCase{"negative_code_in_hex", -7, {}, "", "OLE error fffffff9", -7}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver's message in its own words, whatever the password is; the
// password hidden only where a driver echoes it.
struct ScrubCase {
  const char* name;
  const char* text;
  const char* password;
  const char* login;
  const char* shown;
};

class Scrub : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(Scrub, HidesOnlyTheEchoedPassword) {
  const ScrubCase& c = GetParam();
  EXPECT_EQ(dbclient::odbc::scrub(c.text, c.password, c.login), c.shown);
  // The same through the error a failed call raises.
  const dbclient::Error e = makeError(SQL_ERROR, {{"08001", 0, c.text}}, c.password, c.login);
  EXPECT_EQ(std::string(e.what()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, Scrub,
    ::testing::Values(
        ScrubCase{"e_inside_words", "[FreeTDS][SQL Server]Unable to connect to data source", "e", "SA",
                  "[FreeTDS][SQL Server]Unable to connect to data source"},
        ScrubCase{"x_inside_a_word", "[FreeTDS][SQL Server]Timeout expired", "x", "SA",
                  "[FreeTDS][SQL Server]Timeout expired"},
        ScrubCase{"sa_the_login_named_by_the_server", "[FreeTDS][SQL Server]Login failed for user 'sa'", "sa",
                  "sa", "[FreeTDS][SQL Server]Login failed for user 'sa'"},
        ScrubCase{"sa_echoed_as_password_of_another_login", "Login failed for user 'clerk' with password 'sa'", "sa",
                  "clerk", "Login failed for user 'clerk' with password '***'"},
        ScrubCase{"Driver_in_the_manager_prefix",
                  "[unixODBC][Driver Manager]Data source name not found and no default driver specified", "Driver",
                  "SA", "[unixODBC][Driver Manager]Data source name not found and no default driver specified"},
        ScrubCase{"connect_a_word_of_the_sentence",
                  "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist",
                  "connect", "SA",
                  "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"},
        ScrubCase{"echoed_connection_string", "Invalid attribute in DSN=store;UID=sa;PWD=hunter2;Port=1", "hunter2",
                  "sa", "Invalid attribute in DSN=store;UID=sa;PWD=***;Port=1"},
        ScrubCase{"echoed_braced_value_with_semicolon", "connect string: Server=h;pwd = {hun;ter}}2};UID=sa",
                  "hun;ter}2", "sa", "connect string: Server=h;pwd = {***};UID=sa"},
        ScrubCase{"password_attribute_hidden_even_when_it_is_the_login", "UID=sa;Password=sa", "sa", "sa",
                  "UID=sa;Password=***"},
        ScrubCase{"key_inside_a_longer_name_is_no_attribute", "OldPassword=kept; UserPWD=kept", "secret", "",
                  "OldPassword=kept; UserPWD=kept"},
        ScrubCase{"whole_text", "hunter2", "hunter2", "", "***"},
        ScrubCase{"double_quoted_token", "database \"hunter2\" does not exist", "hunter2", "postgres",
                  "database \"***\" does not exist"},
        ScrubCase{"no_password_nothing_hidden", "PWD=x", "", "", "PWD=x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, KeepsTheFirstSqlState) {
  const dbclient::Error e = makeError(SQL_ERROR, {{"23000", 2627, "Violation of PRIMARY KEY"}}, "");
  EXPECT_EQ(e.sqlState(), "23000");
}

}  // namespace
