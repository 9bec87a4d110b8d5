/*
 * Tests platform::readIniString against INI files written into a fresh temporary directory for
 * each test. The cases cover section and key matching, blanks, quotes, comments, duplicates, text
 * encodings, unreadable paths, the 2047-byte cut, binary and very large input, and rereading after
 * a change. The IniFile fixture makes the directory in SetUp and removes it in TearDown. write()
 * puts raw bytes into it and returns the path handed to readIniString. IniRead runs a table of
 * ReadCase rows through one call whose default is "DEF", so an expected "DEF" marks a case where
 * no value is found.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/cp950.h"

namespace fs = std::filesystem;
using platform::readIniString;

namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer. The finished
    // name is copied into dir_ only after the assertion passes.
    std::string tmpl = (fs::temp_directory_path() / "ini_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights are given back to the directory before removal, and the error_code overloads
    // keep teardown from throwing when something is already gone.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& bytes, const std::string& name = "Database.ini") {
    const fs::path p = dir_ / name;
    // Binary mode keeps "\r\n" and embedded NUL bytes unchanged. The temporary stream closes at
    // the end of the statement, so the file is complete before the path is returned. Repeated
    // calls with the default name overwrite the same file.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

// content is a std::string rather than a char pointer so that a case can hold embedded NUL bytes,
// as the UTF-16 case does.
struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

class IniRead : public IniFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniRead, FollowsTheReadingRules) {
  const auto& c = GetParam();
  EXPECT_EQ(readIniString(write(c.content), c.section, c.key, "DEF"), c.expected);
}

// Each case name becomes the test name through the lambda below, so names must be unique
// identifiers. The table sets empty values apart from absent keys: "Password=" yields "" and not
// "DEF". Only the first [Database] section and the first matching key are consulted. Exactly one
// matching outer quote pair is stripped. The utf16le case gives its length of 16 explicitly so
// that the string keeps its NUL bytes.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[Database]\nHost=srv1\n", "Database", "Host", "srv1"},
        ReadCase{"case_of_section_and_key", "[dataBASE]\nhOSt=srv1\n", "Database", "Host", "srv1"},
        ReadCase{"crlf_lines", "[Database]\r\nLogin=SA\r\nHost=srv\r\n", "Database", "Host", "srv"},
        ReadCase{"no_final_newline", "[Database]\nHost=srv", "Database", "Host", "srv"},
        ReadCase{"missing_key", "[Database]\nLogin=SA\n", "Database", "Host", "DEF"},
        ReadCase{"missing_section", "[Other]\nHost=srv\n", "Database", "Host", "DEF"},
        ReadCase{"key_of_other_section", "[Other]\nHost=a\n[Database]\nLogin=b\n", "Database",
                 "Host", "DEF"},
        ReadCase{"key_after_other_section", "[Database]\nLogin=b\n[Other]\nHost=a\n", "Database",
                 "Host", "DEF"},
        ReadCase{"empty_value_is_not_default", "[Database]\nPassword=\n", "Database", "Password",
                 ""},
        ReadCase{"blank_value_is_empty", "[Database]\nPassword=   \t\n", "Database", "Password",
                 ""},
        ReadCase{"blanks_around", "[ Database ]\n  Host  =  my server \t\n", "Database", "Host",
                 "my server"},
        ReadCase{"double_quotes", "[Database]\nHost=\"(local)\"\n", "Database", "Host", "(local)"},
        ReadCase{"single_quotes", "[Database]\nHost='a b'\n", "Database", "Host", "a b"},
        ReadCase{"quotes_keep_inner_blanks", "[Database]\nHost=\" x \"\n", "Database", "Host",
                 " x "},
        ReadCase{"only_one_pair_removed", "[Database]\nHost=\"\"x\"\"\n", "Database", "Host",
                 "\"x\""},
        ReadCase{"mismatched_quotes_kept", "[Database]\nHost=\"x'\n", "Database", "Host",
                 "\"x'"},
        ReadCase{"lone_quote_kept", "[Database]\nHost=\"\n", "Database", "Host", "\""},
        ReadCase{"empty_quotes", "[Database]\nHost=\"\"\n", "Database", "Host", ""},
        ReadCase{"equals_in_value", "[Database]\nPassword=a=b;c\n", "Database", "Password",
                 "a=b;c"},
        ReadCase{"comment_line", "[Database]\n;Host=commented\nHost=real\n", "Database", "Host",
                 "real"},
        ReadCase{"line_without_equals", "[Database]\nHost\n", "Database", "Host", "DEF"},
        ReadCase{"first_key_wins", "[Database]\nHost=a\nHost=b\n", "Database", "Host", "a"},
        ReadCase{"first_section_wins", "[Database]\nLogin=x\n[Database]\nHost=b\n", "Database",
                 "Host", "DEF"},
        ReadCase{"utf8", "[Database]\nDatabaseName=門市資料\n", "Database", "DatabaseName",
                 "門市資料"},
        ReadCase{"utf8_bom", "\xEF\xBB\xBF[Database]\nHost=srv\n", "Database", "Host", "srv"},
        ReadCase{"cp950", "[Database]\nDatabaseName=\xAA\xF9\xA5\xAB\n", "Database",
                 "DatabaseName", "門市"},
        ReadCase{"utf16le_bom", std::string("\xFF\xFE[\0D\0]\0\n\0H\0=\0x\0", 16), "D", "H", "x"},
        ReadCase{"empty_file", "", "Database", "Host", "DEF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three paths with nothing readable in them all yield the caller's default: a file that does not
// exist, a directory with an .ini name, and an empty path.
TEST_F(IniFile, MissingOrUnreadableFileGivesTheDefault) {
  EXPECT_EQ(readIniString((dir_ / "absent.ini").string(), "Database", "Host", "(local)"),
            "(local)");
  fs::create_directory(dir_ / "folder.ini");
  EXPECT_EQ(readIniString((dir_ / "folder.ini").string(), "Database", "Host", "(local)"),
            "(local)");
  EXPECT_EQ(readIniString("", "Database", "Host", "(local)"), "(local)");
}

TEST_F(IniFile, FileWithoutPermissionGivesTheDefault) {
  // Root ignores permission bits and would read the file anyway, so the test could not observe the
  // default.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = write("[Database]\nHost=srv\n");
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(readIniString(path, "Database", "Host", "(local)"), "(local)");
}

// The limit is counted in code page 950 bytes, as the check on cp950::byteLength below shows. A
// value is cut on a character boundary and never mid-character.
TEST_F(IniFile, LongValuesAreCutTo2047Bytes) {
  const struct {
    const char* name;
    std::string value;
    std::string expected;
  } cases[] = {
      {"ascii_3000", std::string(3000, 'x'), std::string(2047, 'x')},
      {"ascii_2047", std::string(2047, 'y'), std::string(2047, 'y')},
      // 2047 bytes end in the middle of the 1024th Chinese character: it goes.
      {"chinese_never_half", [] {
         std::string s;
         // With two bytes per character, 1023 characters take 2046 bytes. The 1024th character
         // would need bytes 2047 and 2048, so it is dropped whole.
         for (int i = 0; i < 1500; ++i) s += "碼";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 1023; ++i) s += "碼";
         return s;
       }()},
      {"quoted_cut_after_unquoting", "\"" + std::string(3000, 'q') + "\"",
       std::string(2047, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the quoted case the quotes are removed before the cut, so the result is 2047 q's and not
    // a quote followed by 2046 q's.
    const std::string path = write("[Database]\nPassword=" + c.value + "\n");
    const std::string got = readIniString(path, "Database", "Password", "DEF");
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(platform::cp950::byteLength(got), 2047u);
  }
}

TEST_F(IniFile, BinaryAndHugeFilesDoNotBreakReading) {
  // A fixed seed makes the 256 KiB of random bytes the same on every run.
  std::mt19937 rng(7);
  std::string noise(256 * 1024, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  EXPECT_EQ(readIniString(write(noise), "Database", "Host", "DEF"), "DEF");

  // A key at the head of a file far larger than any settings file is found; a
  // key far past the head is not looked for.
  std::string huge = "[Database]\nHost=head\n" + std::string(8 * 1024 * 1024, 'z') +
                     "\nLogin=tail\n";
  // About 8 MiB of 'z' separates the first key from the last one.
  const std::string path = write(huge);
  EXPECT_EQ(readIniString(path, "Database", "Host", "DEF"), "head");
  EXPECT_EQ(readIniString(path, "Database", "Login", "DEF"), "DEF");
}

TEST_F(IniFile, ReadsTheFileAfreshEachTime) {
  const std::string path = write("[Database]\nHost=first\n");
  EXPECT_EQ(readIniString(path, "Database", "Host", "DEF"), "first");
  // The rewrite goes to the same default file name. Reading "second" shows that results are not
  // kept from one call to the next.
  write("[Database]\nHost=second\n");
  EXPECT_EQ(readIniString(path, "Database", "Host", "DEF"), "second");
}

}  // namespace
