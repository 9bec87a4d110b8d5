// The application error box: its text rule, and what it shows when an error
// leaves a command handler.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/CommandGate.h"
#include "app/ErrorBox.h"
#include "data/client/connection.h"
#include "data/client/recordset.h"
#include "data/errors.h"
#include "helpers.h"
#include "testdb.h"

namespace {

struct TextCase {
  const char* name;
  QString message;
  QString shown;
};

class ErrorBoxText : public ::testing::TestWithParam<TextCase> {};

// Each case is traced against one rule: a full stop is appended only when the last UTF-16 unit
// sorts after '.' (0x2E). For example, ':' (0x3A) and '/' (0x2F) get one, while ',' (0x2C), '-'
// (0x2D), ')' and ' ' do not. A message already ending in '.' is left alone, as is an empty one. A
// character outside the basic plane ends in a low surrogate, which sorts after '.', so it gets one
// too.
TEST_P(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

// The lambda turns each case's name into the test's name suffix, so the names must be unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    App, ErrorBoxText,
    ::testing::Values(
        TextCase{"letter", QStringLiteral("abc"), QStringLiteral("abc.")},
        TextCase{"own_message_ending_in_space_bang", QStringLiteral("x !"), QStringLiteral("x !")},
        TextCase{"chinese_message_ending_in_space_bang", QStringLiteral("請先連線資料庫 !"),
                 QStringLiteral("請先連線資料庫 !")},
        TextCase{"full_stop", QStringLiteral("a."), QStringLiteral("a.")},
        TextCase{"empty", QString(), QString()},
        TextCase{"digit", QStringLiteral("12"), QStringLiteral("12.")},
        TextCase{"colon_sorts_after_full_stop", QStringLiteral("a:"), QStringLiteral("a:.")},
        TextCase{"slash_sorts_after_full_stop", QStringLiteral("a/"), QStringLiteral("a/.")},
        TextCase{"comma_sorts_before", QStringLiteral("a,"), QStringLiteral("a,")},
        TextCase{"hyphen_sorts_before", QStringLiteral("a-"), QStringLiteral("a-")},
        TextCase{"closing_parenthesis", QStringLiteral("(x)"), QStringLiteral("(x)")},
        TextCase{"space", QStringLiteral("a "), QStringLiteral("a ")},
        TextCase{"cjk_character", QStringLiteral("錯誤"), QStringLiteral("錯誤.")},
        TextCase{"full_width_bang", QStringLiteral("錯誤！"), QStringLiteral("錯誤！.")},
        TextCase{"ideographic_full_stop", QStringLiteral("錯誤。"), QStringLiteral("錯誤。.")},
        TextCase{"outside_the_basic_plane", QStringLiteral("x\U0001F600"),
                 QStringLiteral("x\U0001F600.")},
        TextCase{"newline_inside", QStringLiteral("line1\nline2"), QStringLiteral("line1\nline2.")}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds what readAndAccept copied from the box before it closed it. `seen` stays false when no
// QMessageBox appeared, so ASSERT_TRUE(shown.seen) catches a missing box before the other fields
// are compared.
struct Shown {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  bool modal = false;
};

// Reads the box that is open and presses its OK button.
void readAndAccept(Shown& shown) {
  // This runs from inside the modal loop that the command under test starts. When the active modal
  // widget is not a QMessageBox, or is nullptr after whenModal's time limit, nothing is recorded
  // and `seen` stays false.
  whenModal([&shown](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    shown.seen = true;
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.icon = box->icon();
    shown.buttons = box->standardButtons();
    shown.format = box->textFormat();
    shown.modal = box->windowModality() == Qt::ApplicationModal;
    // Clicking OK ends the box's modal loop, so the blocked runCommand call returns and the test
    // goes on.
    box->button(QMessageBox::Ok)->click();
  });
}

TEST(ErrorBox, ShowsTheMessageOfAnErrorThatLeavesAHandler) {
  Shown shown;
  // This must be armed before runCommand, because runCommand does not return while the box is
  // open; the polling timer fires from within that box's loop.
  readAndAccept(shown);
  bool after = false;
  runCommand([&] {
    throw std::runtime_error("qryChanges: Cannot perform this operation on a closed dataset");
    after = true;  // never reached: the handler is left where the error is raised
  });
  ASSERT_TRUE(shown.seen);
  EXPECT_FALSE(after);
  EXPECT_EQ(shown.title, QStringLiteral("資料維護－工具程式"));
  // 't' sorts after '.', so the box adds a full stop to the thrown text.
  EXPECT_EQ(shown.text,
            QStringLiteral("qryChanges: Cannot perform this operation on a closed dataset."));
  EXPECT_EQ(shown.icon, QMessageBox::Critical);
  EXPECT_EQ(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(shown.modal);
}

TEST(ErrorBox, MessagesAreUtf8AndNeverMarkup) {
  Shown shown;
  readAndAccept(shown);
  // The message ends in " !" (0x21 sorts before '.'), so it gets no full stop. With Qt::PlainText,
  // the tags are shown as typed instead of making the text bold.
  runCommand([] { throw std::runtime_error("<b>無法連線</b> !"); });
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.text, QStringLiteral("<b>無法連線</b> !"));
  EXPECT_EQ(shown.format, Qt::PlainText);
}

// A database failure of a common cause reaches the box with a line that says
// what to check before the driver's own words, which stay whole; the layer's
// name prefix stays too, and every other error is shown as it is.
TEST(ErrorBox, CommonDatabaseFailuresGetALineBeforeTheDriversWords) {
  dbclient::Connection c;
  // A fresh SQLite database does not have the table, so the delete fails with the real driver's
  // words. These are captured once and reused by every case below.
  c.open(testdb::freshDatabase(testdb::Kind::SQLite, "box"), false);
  std::optional<dbclient::Error> missing;
  try {
    c.execute("delete from ChgItem where ChgNo = '1'");
  } catch (const dbclient::Error& e) {
    missing = e;
  }
  ASSERT_TRUE(missing);
  const std::string driver = missing->what();
  // The same failure leaves the handler in three forms: wrapped as a client failure, as the
  // layer's error with a name prefix plus the client diagnostics, or as a plain runtime_error that
  // gets no cause line.
  const struct {
    const char* name;
    std::function<void()> raise;
    QString lastLine;  // the driver's words, whole (or the program's own)
    bool withLine;
  } cases[] = {
      {"client failure", [&] { throw data::EOleException(*missing); }, QString::fromStdString(driver), true},
      {"in the layer's named form",
       [&] { throw data::EDatabaseError("qryChgItem: " + driver, data::TClientDiagnostics::of(*missing)); },
       QString::fromStdString("qryChgItem: " + driver), true},
      {"the program's own message", [] { throw std::runtime_error("執行刪除資料錯誤 !"); },
       QStringLiteral("執行刪除資料錯誤 !"), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Shown shown;
    readAndAccept(shown);
    runCommand(k.raise);
    ASSERT_TRUE(shown.seen);
    // With a cause line there are two lines, the cause first and the driver's text second. The
    // last line is compared through errorBoxText, because the full-stop rule also applies to the
    // driver's words.
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), k.withLine ? 2 : 1) << shown.text.toStdString();
    EXPECT_EQ(lines.back(), errorBoxText(k.lastLine));
  }
}

// Real failures of the real drivers, each read for what its line sends the
// clerk to: the words that must be there, and those that would send them the
// wrong way.
struct RealFailure {
  const char* name;
  testdb::Kind needs;
  std::function<void()> fail;  // raises the client's error
  // Words that the first line of the box must contain.
  std::vector<QString> says;
  // Words that must not appear in the first line.
  std::vector<QString> neverSays;
};

// The static pointer keeps the connection alive after the failing lambda returns, so the returned
// reference stays valid. Each call destroys the previous connection. The timeout is set before
// open; the PostgreSQL case passes 1 second against a 5-second sleep.
dbclient::Connection& freshConnection(testdb::Kind kind, int timeout = 30) {
  static std::unique_ptr<dbclient::Connection> c;
  c = std::make_unique<dbclient::Connection>();
  c->setCommandTimeout(timeout);
  c->open(testdb::freshDatabase(kind, "lines"), false);
  return *c;
}

// The settings key name. Only the wrong-password line for PostgreSQL must name it; the
// lost-session and out-of-time lines must not.
const QString kHost = QStringLiteral("Host");

std::vector<RealFailure> realFailures() {
  return {
      {"SQLite file without the store's tables", testdb::Kind::SQLite,
       [] { freshConnection(testdb::Kind::SQLite).openRecordset("select * from Chg"); },
       {QStringLiteral("資料表"), QStringLiteral("DatabaseName")}, {QStringLiteral("其他使用者")}},
      {"sqlite: file that does not exist", testdb::Kind::SQLite,
       [] { dbclient::Connection().open("Data Source=sqlite:/nonexistent/store.db", false); },
       {QStringLiteral("資料庫檔案"), QStringLiteral("sqlite:")}, {}},
      {"data source that is not defined", testdb::Kind::SQLite,
       [] { dbclient::Connection().open("Data Source=dsn:storemaint_nowhere", false); },
       {QStringLiteral("ODBC 資料來源"), QStringLiteral("dsn:")}, {}},
      {"SQLite write lock of another program", testdb::Kind::SQLite,
       [] {
         // `holder` keeps a transaction open after its insert, so it holds the file's write lock.
         // `waiter` has a 1-second command timeout, so its insert fails instead of waiting. Both
         // connections are destroyed as the error leaves the scope.
         const std::string cs = testdb::freshDatabase(testdb::Kind::SQLite, "held");
         dbclient::Connection holder, waiter;
         holder.open(cs, false);
         holder.execute("create table L (k integer)");
         holder.beginTransaction();
         holder.execute("insert into L values (1)");
         waiter.setCommandTimeout(1);
         waiter.open(cs, false);
         waiter.execute("insert into L values (2)");
       },
       {QStringLiteral("其他使用者")}, {QStringLiteral("本程式")}},
      {"PostgreSQL statement out of time", testdb::Kind::Postgres,
       [] { freshConnection(testdb::Kind::Postgres, 1).execute("select pg_sleep(5)"); },
       {QStringLiteral("門市電腦作業管理系統"), QStringLiteral("伺服器")}, {kHost}},
      {"PostgreSQL session ended after it worked", testdb::Kind::Postgres,
       [] {
         dbclient::Connection& c = freshConnection(testdb::Kind::Postgres);
         // The session's own backend pid is passed to a second connection, which ends that
         // session. The 200 ms pause gives the server time to drop it before `c` sends its next
         // statement.
         const auto pid = std::get<std::int64_t>(c.openRecordset("select pg_backend_pid()")->value(0));
         dbclient::Connection admin;
         admin.open(testdb::freshDatabase(testdb::Kind::Postgres, "admin"), false);
         admin.execute("select pg_terminate_backend(" + std::to_string(pid) + ")");
         QThread::msleep(200);
         c.execute("select 1");
       },
       {QStringLiteral("連線已中斷"), QStringLiteral("重新連線")}, {kHost}},
      {"PostgreSQL refusal of a wrong password", testdb::Kind::Postgres,
       [] { dbclient::Connection().open(testdb::postgresAs(testdb::kClerkLogin, "Wrong-PW-0815"), false); },
       {QStringLiteral("密碼"), kHost}, {}},
      {"SQL Server refusal of a wrong password", testdb::Kind::Tds,
       [] {
         const std::string wrong = "Wrong-PW-0815";
         // The returned connection string is not used; the connect below builds its own string
         // with the wrong password.
         testdb::freshDatabase(testdb::Kind::Tds, "refused");
         dbclient::Connection().open(testdb::tdsConnectionString("7.4", nullptr, &wrong), false);
       },
       {QStringLiteral("登入名稱"), QStringLiteral("密碼")}, {}},
      {"SQL Server database the login may not open", testdb::Kind::Tds,
       [] {
         const std::string nowhere = "no_such_database";
         dbclient::Connection().open(testdb::tdsConnectionString("7.4", nullptr, nullptr, &nowhere), false);
       },
       {QStringLiteral("找不到資料庫"), QStringLiteral("無權")}, {}},
      {"SQL Server gone in the middle of a deletion", testdb::Kind::Tds,
       [] {
         dbclient::Connection setup;
         setup.open(testdb::freshDatabase(testdb::Kind::Tds, "gone"), false);
         setup.execute("create table W (k int)");
         // The deletion runs through the gate, and the gate is cut before commit, so the commit
         // fails mid-transaction. The catch reopens the gate before rethrowing so it is not left
         // cut for later connections through it.
         testdb::tdsGate()->open();
         dbclient::Connection c;
         c.open(testdb::gatedTds(), false);
         c.beginTransaction();
         c.execute("delete from W where k = 1");
         testdb::tdsGate()->cut();
         QThread::msleep(200);
         try {
           c.commit();
         } catch (...) {
           testdb::tdsGate()->open();
           throw;
         }
       },
       {QStringLiteral("連線已中斷"), QStringLiteral("重新連線")}, {kHost}},
  };
}

TEST(ErrorBox, RealFailuresGetALineThatSendsTheClerkTheRightWay) {
  // With an empty path, no settings file is checked, so each line names the failure's cause rather
  // than a missing file.
  noteSettingsFile("");
  for (const RealFailure& f : realFailures()) {
    SCOPED_TRACE(f.name);
    // Cases whose server is not available are skipped; the others still run.
    if (!testdb::available(f.needs)) continue;
    QString shown;
    try {
      f.fail();
      // This is reached only when fail() returned without raising.
      ADD_FAILURE() << "no failure";
    } catch (const dbclient::Error& e) {
      // Only the box text is built here, not the box itself. Just its first line, the cause line,
      // is checked below.
      shown = errorMessage(data::EOleException(e));
    }
    const QString line = shown.section(QLatin1Char('\n'), 0, 0);
    for (const QString& word : f.says) EXPECT_TRUE(line.contains(word)) << line.toStdString();
    for (const QString& word : f.neverSays) EXPECT_FALSE(line.contains(word)) << line.toStdString();
  }
}

// A statement out of time names the store's own system before the server.
TEST(ErrorBox, AStatementOutOfTimeNamesTheStoresSystemFirst) {
  // indexOf returns -1 for a missing word, which would pass EXPECT_LT on its own, so the EXPECT_GE
  // below is needed as well.
  const QString line = causeLine(dbclient::Cause::Timeout);
  EXPECT_LT(line.indexOf(QStringLiteral("門市電腦作業管理系統")), line.indexOf(QStringLiteral("伺服器")));
  EXPECT_GE(line.indexOf(QStringLiteral("門市電腦作業管理系統")), 0);
}

// A connect that fails with the settings file missing says it is missing,
// and where it belongs, instead of sending the clerk to its values.
TEST(ErrorBox, AMissingSettingsFileIsSaidToBeMissing) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "storemaint-box-settings";
  std::filesystem::create_directories(folder);
  const std::string ini = (folder / "Database.ini").string();
  std::optional<dbclient::Error> refused;
  try {
    // The refusal is captured once and then shown under two states of the settings file.
    dbclient::Connection().open("Data Source=sqlite:/nonexistent/store.db", false);
  } catch (const dbclient::Error& e) {
    refused = e;
  }
  ASSERT_TRUE(refused);
  const data::EOleException error(*refused);

  // The file is removed before its path is noted, so the first message finds it missing. The line
  // must give the file name and its folder.
  std::filesystem::remove(ini);
  noteSettingsFile(ini);
  QString line = errorMessage(error).section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(line.contains(QStringLiteral("找不到連線設定檔 Database.ini"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QString::fromStdString(folder.string()))) << line.toStdString();
  // A failure of another kind is no reason to look at the file.
  EXPECT_FALSE(errorMessage(data::EOleException(dbclient::Error("x", 0, {{"08S01", 0}}, dbclient::Dialect::Unknown)))
                   .contains(QStringLiteral("Database.ini")));

  // A file with only a section header is enough to exist. Once it does, the line no longer says
  // the file is missing and again names the data source kind ("sqlite:").
  std::ofstream(ini) << "[Database]\n";
  line = errorMessage(error).section(QLatin1Char('\n'), 0, 0);
  EXPECT_FALSE(line.contains(QStringLiteral("找不到連線設定檔"))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("sqlite:"))) << line.toStdString();
  // Clears the noted path and the folder so later tests see no settings file.
  noteSettingsFile("");
  std::filesystem::remove_all(folder);
}

TEST(ErrorBox, AHandlerWithoutErrorShowsNothing) {
  bool ran = false;
  runCommand([&] { ran = true; });
  EXPECT_TRUE(ran);
  // No active modal widget means no box was opened.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ErrorBox, TheProgramGoesOnAfterTheBox) {
  int shownCount = 0;
  for (int i = 0; i < 2; ++i) {
    Shown shown;
    readAndAccept(shown);
    runCommand([] { throw std::logic_error("again"); });
    // `seen` adds 0 or 1. A count of 2 shows that the second error after a first one still reaches
    // a box.
    shownCount += shown.seen;
  }
  EXPECT_EQ(shownCount, 2);
}

}  // namespace
