// Reading the program's connection strings and what reaches the ODBC driver.
#include <gtest/gtest.h>

#include "data/client/connstring.h"
#include "data/client/error.h"

namespace {

using dbclient::connstr::Target;
using dbclient::connstr::toOdbc;

const std::string kBase = "/opt/storemaint/";

struct MappingCase {
  const char* name;
  const char* input;
  Target target;
  const char* odbc;
  const char* password;
};

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, GivesTheOdbcConnectionString) {
  const MappingCase& c = GetParam();
  const auto t = toOdbc(c.input, kBase);
  EXPECT_EQ(t.target, c.target);
  EXPECT_EQ(t.connectionString, c.odbc);
  EXPECT_EQ(t.password, c.password);
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionStrings, Mapping,
    ::testing::Values(
        MappingCase{"program_defaults",
                    "Provider=SQLOLEDB.1;Password=pelk;Persist Security Info=True;User ID=SA;Initial "
                    "Catalog=ZELPO;Data Source=(local)",
                    Target::SqlServer,
                    "Driver=FreeTDS;Server=127.0.0.1;Database=ZELPO;UID=SA;PWD=pelk;TDS_Version=7.4;ClientCharset=UTF-8;",
                    "pelk"},
        MappingCase{"dot_is_this_machine", "Data Source=.;User ID=sa", Target::SqlServer,
                    "Driver=FreeTDS;Server=127.0.0.1;UID=sa;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        // The instance's port is looked up when connecting.
        MappingCase{"named_instance", "Data Source=shop01\\SQLEXPRESS", Target::SqlServer,
                    "Driver=FreeTDS;Server=shop01;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"local_named_instance", "Data Source=(LOCAL)\\POS", Target::SqlServer,
                    "Driver=FreeTDS;Server=127.0.0.1;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"instance_with_port_goes_to_the_port", "Data Source=shop01\\POS_2, 1444", Target::SqlServer,
                    "Driver=FreeTDS;Server=shop01;Port=1444;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"encryption_passed_to_freetds", "Data Source=h;Encryption= Require ", Target::SqlServer,
                    "Driver=FreeTDS;Server=h;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;", ""},
        MappingCase{"host_and_port", "Data Source=10.0.0.5, 1444", Target::SqlServer,
                    "Driver=FreeTDS;Server=10.0.0.5;Port=1444;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"keys_without_case_and_blanks", " password = x1 ; data SOURCE =srv;user id= Clerk ",
                    Target::SqlServer, "Driver=FreeTDS;Server=srv;UID=Clerk;PWD=x1;TDS_Version=7.4;ClientCharset=UTF-8;",
                    "x1"},
        MappingCase{"quoted_value_with_semicolon_and_equals", "Password=\"a;b=c\";Data Source=h", Target::SqlServer,
                    "Driver=FreeTDS;Server=h;PWD={a;b=c};TDS_Version=7.4;ClientCharset=UTF-8;", "a;b=c"},
        MappingCase{"doubled_quotes_stand_for_one", "Password=\"say \"\"hi\"\"\";Data Source=h", Target::SqlServer,
                    "Driver=FreeTDS;Server=h;PWD=say \"hi\";TDS_Version=7.4;ClientCharset=UTF-8;", "say \"hi\""},
        MappingCase{"empty_password_is_passed", "Password=;User ID=SA;Data Source=h", Target::SqlServer,
                    "Driver=FreeTDS;Server=h;UID=SA;PWD=;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"foreign_keys_never_reach_the_driver", "Password=x;Driver=/tmp/evil.so;Port=1;Data Source=h",
                    Target::SqlServer, "Driver=FreeTDS;Server=h;PWD=x;TDS_Version=7.4;ClientCharset=UTF-8;", "x"},
        MappingCase{"last_of_a_repeated_key_counts", "Data Source=a;Data Source=b", Target::SqlServer,
                    "Driver=FreeTDS;Server=b;TDS_Version=7.4;ClientCharset=UTF-8;", ""},
        MappingCase{"sqlite_relative_to_executable", "Provider=MSDASQL.1;Data Source=sqlite:demo/store.db",
                    Target::SQLite, "Driver=SQLite3;Database=/opt/storemaint/demo/store.db;", ""},
        MappingCase{"sqlite_absolute", "Data Source=SQLite:/var/lib/x.db;Password=p", Target::SQLite,
                    "Driver=SQLite3;Database=/var/lib/x.db;", "p"},
        MappingCase{"dsn_passes_login_and_catalog",
                    "Password=;User ID=postgres;Initial Catalog=storemaint;Data Source=dsn:pgtest", Target::Dsn,
                    "DSN=pgtest;UID=postgres;PWD=;DATABASE=storemaint;", ""},
        MappingCase{"dsn_quotes_a_semicolon", "Password=\"p;DSN=other\";Data Source=dsn:pgtest", Target::Dsn,
                    "DSN=pgtest;PWD={p;DSN=other};", "p;DSN=other"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  const char* input;
  const char* secretPart;  // must not appear in the message
  const char* message;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, RaisesWithoutRepeatingTheValue) {
  const RefusedCase& c = GetParam();
  try {
    toOdbc(c.input, kBase);
    FAIL() << "no error for " << c.input;
  } catch (const dbclient::Error& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(std::string(e.what()).find(c.secretPart), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionStrings, Refused,
    ::testing::Values(
        RefusedCase{"pair_without_equals", "Password=se;cret;Data Source=h", "cret",
                    "Invalid connection string attribute"},
        RefusedCase{"unclosed_quote", "Data Source=h;Password=\"secret", "secret",
                    "Invalid connection string attribute"},
        RefusedCase{"text_after_closing_quote", "Password=\"sec\"ret;Data Source=h", "ret",
                    "Invalid connection string attribute"},
        // FreeTDS takes {braces} but reads a doubled closing brace as the end
        // of the value, so such a value could smuggle in keywords.
        RefusedCase{"brace_in_value_that_needs_quoting", "Password=\"x};Port=2;\";Data Source=h", "Port=2",
                    "The value of Password cannot be passed to the ODBC driver"},
        RefusedCase{"leading_brace", "Password={secret};Data Source=h", "secret",
                    "The value of Password cannot be passed to the ODBC driver"},
        // The SQLite driver has no quoting at all.
        RefusedCase{"semicolon_in_sqlite_path", "Data Source=\"sqlite:/tmp/a;b.db\"", "a;b",
                    "The value of Data Source cannot be passed to the ODBC driver"},
        RefusedCase{"unknown_encryption", "Data Source=h;Encryption=strict", "strict",
                    "The value of Encryption must be off, request or require"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionStringParse, KeepsOrderAndQuotedText) {
  const auto a = dbclient::connstr::parse("A=1;;B=\" x;y \" ; C = z z ;");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].key, "A");
  EXPECT_EQ(a[1].value, " x;y ");
  EXPECT_EQ(a[2].key, "C");
  EXPECT_EQ(a[2].value, "z z");
  EXPECT_EQ(dbclient::connstr::find(a, "c"), "z z");
  EXPECT_EQ(dbclient::connstr::find(a, "D"), std::nullopt);
}

// A Host is a server name, "name\\instance" or "name,port": anything after
// them would be dropped without a word (FreeTDS reads a port up to its first
// non-digit), so the connect would go somewhere the user did not write.
TEST(ConnectionStringHost, AnythingButNameInstanceAndPortIsRefused) {
  for (const char* host : {"127.0.0.1,1433}", "127.0.0.1,1433=1", "127.0.0.1,1433;Database=other", "h,", "h,0",
                           "h,65536", "h,14 33", "h\\", "h\\SQL EXPRESS", "h\\A;B", "h}", "h name", "h\\I\\J"}) {
    SCOPED_TRACE(host);
    try {
      toOdbc("Data Source=\"" + std::string(host) + "\"", kBase);
      ADD_FAILURE() << "accepted";
    } catch (const dbclient::Error& e) {
      EXPECT_EQ(e.cause(), dbclient::Cause::HostInvalid) << e.what();
    }
  }
  for (const char* host : {"STORE-PC", "store_pc.shop.local", "10.0.0.5 , 1433", "(local)\\SQLEXPRESS", "h\\POS$2#"}) {
    SCOPED_TRACE(host);
    EXPECT_NO_THROW(toOdbc("Data Source=\"" + std::string(host) + "\"", kBase));
  }
}

}  // namespace
