// The texts of client errors built from ODBC diagnostics.
#include <gtest/gtest.h>

#include "data/client/odbc.h"

namespace {

using dbclient::odbc::DiagRecord;
using dbclient::odbc::makeError;

// One table row for ErrorText: the return code and diagnostic records given to makeError, the
// password to hide, and the text and code the resulting error must carry.
struct ErrorCase {
  // Becomes the generated test's name through the lambda at the end of the suite, so it may only
  // hold letters, digits and underscores.
  const char* name;
  SQLRETURN rc;
  std::vector<DiagRecord> records;
  // Passed as the password that makeError hides from the joined text.
  const char* secret;
  const char* message;
  // The test rows expect the first record's native number here, as 20009 in the joined case, and
  // the return code itself when there is no record.
  long code;
};

class ErrorText : public ::testing::TestWithParam<ErrorCase> {};

// Each row checks only the joined text and the code, not the SQLSTATE.
TEST_P(ErrorText, FollowsTheMessageRule) {
  const ErrorCase& c = GetParam();
  const dbclient::Error e = makeError(c.rc, c.records, c.secret);
  // The test rows pin the text rules: trailing blanks, control characters and full stops go, so
  // "...'Chg'. \r\n.." ends at "'Chg'", while the inner stops of "a.b. c." stay. A description
  // that is blank after trimming falls back to the return code's text.
  EXPECT_EQ(std::string(e.what()), c.message);
  // With no record, SQL_NEED_DATA (99) has no text of its own and is shown as eight hex digits,
  // "00000063". A negative code such as -7 prints as its 32-bit two's complement, "fffffff9".
  EXPECT_EQ(e.code(), c.code);
}

// In the joined case the third record equals the first once its stop is trimmed, so only two lines
// remain, joined by '\n' in record order.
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
  // Becomes the generated test's name, so it keeps to identifier characters.
  const char* name;
  const char* text;
  const char* password;
  // The login goes to scrub and makeError alongside the password. In the "sa" rows it decides
  // whether "'sa'" is the user the server names or an echoed password.
  const char* login;
  // The text expected once the password is replaced by "***".
  const char* shown;
};

class Scrub : public ::testing::TestWithParam<ScrubCase> {};

// The expected texts show that scrub only hides the password when it is the whole text, a token
// enclosed by quotes or parentheses, or the value of a PWD or Password attribute. It leaves it
// alone inside words, inside bracketed prefixes, and where it is the login the server names.
TEST_P(Scrub, HidesOnlyTheEchoedPassword) {
  const ScrubCase& c = GetParam();
  // Called directly first, so a mismatch shows whether scrub itself or its use inside makeError
  // differs.
  EXPECT_EQ(dbclient::odbc::scrub(c.text, c.password, c.login), c.shown);
  // The same through the error a failed call raises.
  const dbclient::Error e = makeError(SQL_ERROR, {{"08001", 0, c.text}}, c.password, c.login);
  EXPECT_EQ(std::string(e.what()), c.shown);
}

// In the braced case, "{hun;ter}}2}" is read as one value with "}}" standing for "}", giving
// "hun;ter}2". The whole braces are then replaced, leaving "{***}". Keys that only end in Password
// or PWD, such as OldPassword or UserPWD, are not treated as attributes.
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

// Only the first record's SQLSTATE is kept as sqlState, while records() keeps the state and native
// number of every record, in order.
TEST(ErrorText, KeepsTheFirstSqlStateAndEveryRecordsCodes) {
  const dbclient::Error e = makeError(
      SQL_ERROR, {{"23000", 2627, "Violation of PRIMARY KEY"}, {"01000", 3621, "The statement has been terminated"}}, "");
  EXPECT_EQ(e.sqlState(), "23000");
  EXPECT_EQ(e.records(), (std::vector<dbclient::Diagnostic>{{"23000", 2627}, {"01000", 3621}}));
}

// The common causes, from the records the drivers give (taken from real
// failures), never from their wording: every text here is a placeholder,
// but SQLite's, which says a missing table only in words.
struct CauseCase {
  // Becomes the generated test's name.
  const char* name;
  // Selects which product's native numbers apply. The same number gives Unknown under another
  // dialect, as 5 does under PostgreSQL and 18456 does under SQLite.
  dbclient::Dialect dialect;
  // Only the states and numbers count here. The exception is the SQLite missing-table row, whose
  // message text decides the cause.
  std::vector<DiagRecord> records;
  dbclient::Cause cause;
};

class CauseOfFailure : public ::testing::TestWithParam<CauseCase> {};

// The cause is not simply taken from the first record. In sqlserver_database_then_login, the 4060
// in the second record outranks the 18456 before it and gives DatabaseMissing. A lone HYT00 gives
// Timeout, but followed by 08001 it gives LoginTimeout.
TEST_P(CauseOfFailure, IsToldByStatesAndNativeNumbers) {
  const CauseCase& c = GetParam();
  // The empty password and login leave the texts as they are, so only the records and the dialect
  // decide the cause.
  EXPECT_EQ(makeError(SQL_ERROR, c.records, "", "", c.dialect).cause(), c.cause);
}

using dbclient::Cause;
using dbclient::Dialect;

// The rows with no records and with an unlisted SQLite error both expect Unknown. Unknown is
// therefore the result whenever no state or number rule matches.
INSTANTIATE_TEST_SUITE_P(
    Drivers, CauseOfFailure,
    ::testing::Values(
        CauseCase{"sqlserver_login_failed", Dialect::SqlServer, {{"42000", 18456, "x"}, {"08001", 0, "y"}},
                  Cause::LoginRefused},
        CauseCase{"invalid_authorization_of_any_driver", Dialect::Unknown, {{"28000", 0, "x"}}, Cause::LoginRefused},
        CauseCase{"sqlserver_database_then_login", Dialect::SqlServer,
                  {{"42000", 18456, "x"}, {"42000", 4060, "y"}, {"08001", 0, "z"}}, Cause::DatabaseMissing},
        CauseCase{"freetds_server_off", Dialect::SqlServer, {{"08S01", 20009, "x"}, {"08001", 0, "y"}},
                  Cause::ServerUnreachable},
        CauseCase{"freetds_unknown_host", Dialect::SqlServer, {{"08001", 0, "x"}, {"01000", 20013, "y"}},
                  Cause::ServerUnreachable},
        CauseCase{"freetds_login_timeout", Dialect::SqlServer, {{"HYT00", 0, "x"}, {"08001", 0, "y"}},
                  Cause::LoginTimeout},
        CauseCase{"statement_timeout", Dialect::SqlServer, {{"HYT00", 0, "x"}}, Cause::Timeout},
        CauseCase{"attention_timeout", Dialect::SqlServer, {{"HYT01", 0, "x"}}, Cause::Timeout},
        CauseCase{"postgres_statement_timeout", Dialect::PostgreSQL, {{"57014", 1, "x"}}, Cause::Timeout},
        CauseCase{"sqlserver_lock_request_timeout", Dialect::SqlServer, {{"HY000", 1222, "x"}}, Cause::RowsLocked},
        CauseCase{"sqlserver_deadlock_victim", Dialect::SqlServer, {{"40001", 1205, "x"}}, Cause::RowsLocked},
        CauseCase{"postgres_lock_timeout", Dialect::PostgreSQL, {{"55P03", 1, "x"}}, Cause::RowsLocked},
        CauseCase{"postgres_deadlock", Dialect::PostgreSQL, {{"40P01", 1, "x"}}, Cause::RowsLocked},
        // psqlODBC reports every refusal so: wrong password, unknown database or login.
        CauseCase{"postgres_refusal", Dialect::PostgreSQL, {{"08001", 101, "x"}}, Cause::ConnectRefused},
        CauseCase{"postgres_session_ended", Dialect::PostgreSQL, {{"57P01", 35, "x"}}, Cause::ConnectionLost},
        CauseCase{"postgres_link_lost", Dialect::PostgreSQL, {{"08S01", 35, "x"}}, Cause::ConnectionLost},
        CauseCase{"postgres_starting_up", Dialect::PostgreSQL, {{"57P03", 1, "x"}, {"08001", 101, "y"}},
                  Cause::ServerUnreachable},
        CauseCase{"freetds_server_gone", Dialect::SqlServer, {{"HY000", 0, "x"}, {"08S01", 0, ""}},
                  Cause::ConnectionLost},
        CauseCase{"sqlserver_missing_table", Dialect::SqlServer, {{"42S02", 208, "x"}}, Cause::TablesMissing},
        CauseCase{"postgres_missing_table", Dialect::PostgreSQL, {{"42P01", 1, "x"}}, Cause::TablesMissing},
        CauseCase{"sqlite_missing_table", Dialect::SQLite, {{"HY000", 1, "[SQLite]no such table: Chg (1)"}},
                  Cause::TablesMissing},
        CauseCase{"sqlite_other_error", Dialect::SQLite, {{"HY000", 1, "[SQLite]near \"x\": syntax error (1)"}},
                  Cause::Unknown},
        CauseCase{"undefined_data_source", Dialect::Unknown, {{"IM002", 0, "x"}}, Cause::DataSourceMissing},
        CauseCase{"refused_connection_string", Dialect::Unknown, {{"IM012", 0, "x"}},
                  Cause::ConnectionStringRefused},
        CauseCase{"sqlite_busy", Dialect::SQLite, {{"HY000", 5, "x"}}, Cause::RowsLocked},
        CauseCase{"sqlite_extended_busy", Dialect::SQLite, {{"HY000", 517, "x"}}, Cause::RowsLocked},
        CauseCase{"sqlite_locked_inside_the_connection", Dialect::SQLite, {{"HY000", 6, "x"}},
                  Cause::LockedInConnection},
        // Native numbers mean something only with their product.
        CauseCase{"sqlite_number_from_another_driver", Dialect::PostgreSQL, {{"HY000", 5, "x"}}, Cause::Unknown},
        CauseCase{"sqlserver_number_from_sqlite", Dialect::SQLite, {{"HY000", 18456, "x"}}, Cause::Unknown},
        CauseCase{"no_records", Dialect::SqlServer, {}, Cause::Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// A deadlock victim by its SQLSTATE, or by SQL Server's number; nothing else.
TEST(CauseOfFailure, DeadlocksAreToldApart) {
  // A deadlock SQLSTATE counts under any dialect: 40P01 here, and 40001 on the next line even with
  // Dialect::Unknown.
  EXPECT_TRUE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"40P01", 1, "x"}}, "", "", Dialect::PostgreSQL)));
  EXPECT_TRUE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"40001", 0, "x"}}, "", "", Dialect::Unknown)));
  // The native 1205 only counts with Dialect::SqlServer. The same number under SQLite on the next
  // line is no deadlock.
  EXPECT_TRUE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"HY000", 1205, "x"}}, "", "", Dialect::SqlServer)));
  EXPECT_FALSE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"HY000", 1205, "x"}}, "", "", Dialect::SQLite)));
  // 1222 and 55P03 give Cause::RowsLocked in the table above, yet isDeadlock rejects them, so a
  // lock cause alone does not make a deadlock.
  EXPECT_FALSE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"HY000", 1222, "x"}}, "", "", Dialect::SqlServer)));
  EXPECT_FALSE(dbclient::isDeadlock(makeError(SQL_ERROR, {{"55P03", 1, "x"}}, "", "", Dialect::PostgreSQL)));
}

}  // namespace
