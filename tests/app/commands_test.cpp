// The connect, disconnect and query commands of the main window, driven as a
// user would: the buttons clicked, the query range dialog filled in and
// confirmed or cancelled, the error box read and closed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAccessible>
#include <QDate>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "app/DBGridView.h"
#include "app/LongWork.h"
#include "app/ErrorBox.h"
#include "app/Startup.h"
#include "app/Main.h"
#include "app/SpeedButton.h"
#include "data/Defaults.h"
#include "data/client/connstring.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "dialogs/InQuery.h"
#include "dialogs/Validat.h"
#include "grid/Wwdbgrid.h"
#include "helpers.h"
#include "platform/system.h"
#include "testdb.h"
#include "long_work_peer.h"

namespace {

// Owner of the watches below while a test runs, so that a watch whose window
// never opened is destroyed with the test instead of leaking.
QObject* gWatches = nullptr;

// Calls `action` with the first modal window of type T that opens (nullptr
// after five seconds, so that a test fails instead of hanging). Setting
// `*stop` ends the watch without a call.
template <class T>
void whenModalOf(std::function<void(T*)> action, std::shared_ptr<bool> stop = std::make_shared<bool>(false)) {
  auto* timer = new QTimer(gWatches);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action, stop] {
    if (*stop) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (modal && !modal->isVisible()) modal = nullptr;
    if (!modal && clock->elapsed() < 5000) return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start(10);
}

// The hooks the program installs at start-up (the event loop runs during
// waits, and the end of a connect reaches it), for the tests that need them.
struct PlatformHooks {
  PlatformHooks() { installPlatformHooks(); }
  ~PlatformHooks() {
    platform::setEventPump(nullptr);
    platform::setUiThreadPoster(nullptr);
    platform::setBeepHandler(nullptr);
  }
};

// Reads and closes every error box that opens while it lives.
struct BoxCollector {
  BoxCollector() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts << box->text();
      box->button(QMessageBox::Ok)->click();
    });
    timer.start(10);
  }
  QTimer timer;
  QStringList texts;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    gWatches = &watches;
    testutil::useTestFormats();
    window.ini = (std::filesystem::path(db.path()).parent_path() / "Database.ini").string();
    InQueryDlg = &dlg;
    window.bindDataModule(dm);
    window.show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    window.sbDisconnect->setEnabled(true);
    window.sbDisconnect->click();
    InQueryDlg = nullptr;
    gWatches = nullptr;
  }

  void writeIni(const std::string& text) {
    std::ofstream out(window.ini, std::ios::binary | std::ios::trunc);
    out << text;
  }
  void useFixtureDatabase() {
    db.exec(testutil::storeFixture());
    writeIni("[Database]\nHost=sqlite:" + db.path() + "\n");
  }

  // Clicks 查詢資料 and lets `fill` act in the dialog; returns the text of the
  // error box if one shows (and closes it), else empty.
  std::string query(std::function<void(TInQueryDlg&)> fill) {
    auto error = std::make_shared<std::string>();
    // An error box can only open inside the click; the watches end with it.
    auto done = std::make_shared<bool>(false);
    whenModalOf<TInQueryDlg>(
        [error, done, fill](TInQueryDlg* d) {
          ASSERT_NE(d, nullptr) << "the query range dialog did not open";
          whenModalOf<QMessageBox>(
              [error](QMessageBox* box) {
                if (!box) return;
                *error = box->text().toStdString();
                box->button(QMessageBox::Ok)->click();
              },
              done);
          fill(*d);
        },
        done);
    window.sbQuery->click();
    *done = true;
    return *error;
  }

  static void confirmRange(TInQueryDlg& d, const char* bgnNo, const char* endNo, QDate from, QDate to) {
    d.edtBgnNo->setFocus();
    QTest::keyClicks(d.edtBgnNo, bgnNo);
    QTest::keyClick(d.edtBgnNo, Qt::Key_Tab);
    if (*endNo) {
      d.edtEndNo->selectAll();
      QTest::keyClicks(d.edtEndNo, endNo);
    }
    d.setBgnDate(from);
    d.setEndDate(to);
    QTest::mouseClick(d.BitBtnOk, Qt::LeftButton);
  }

  static std::string param(data::TADOQuery& q, const char* name) {
    const data::TParameter& p = q.Parameters().ParamByName(name);
    return p.isNull() ? "(null)" : std::get<std::string>(p.value());
  }

  static TCommandStates states(bool connect, bool disconnect, bool query, bool del, bool all, bool select,
                               bool cancel) {
    return TCommandStates{connect, disconnect, query, del, all, select, cancel};
  }

  // Clicks the button; returns the text of the error box if one shows (and
  // closes it), else empty.
  std::string clickShowingError(QAbstractButton* button) {
    auto error = std::make_shared<std::string>();
    auto done = std::make_shared<bool>(false);
    whenModalOf<QMessageBox>(
        [error](QMessageBox* box) {
          if (!box) return;
          *error = box->text().toStdString();
          box->button(QMessageBox::Ok)->click();
        },
        done);
    button->click();
    *done = true;
    return *error;
  }

  QObject watches;
  LogoBoxWatcher watcher;
  testutil::SqliteDb db;
  data::TDm dm;
  TInQueryDlg dlg;
  TestWindow window;
};

const QDate kFeb1(2005, 2, 1), kFeb28(2005, 2, 28);

TEST_F(Commands, ConnectBuildsTheConnectionStringFromTheSettingsFile) {
  const std::string x2047(2047, 'x');
  struct Case {
    const char* name;
    std::string ini;  // empty: no file at all
    std::string expected;
  } cases[] = {
      {"no file: the defaults", "",
       "Provider=SQLOLEDB.1;Password=pelk;Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;"
       "Data Source=(local)"},
      {"empty password stays empty", "[Database]\nPassword=\n",
       "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=SA;Initial Catalog=ZELPO;"
       "Data Source=(local)"},
      {"keys and section in any case, quoted host", "[DATABASE]\nlogin=clerk\nHOST=\"store-pc\\SQL2000\"\n",
       "Provider=SQLOLEDB.1;Password=pelk;Persist Security Info=True;User ID=clerk;Initial Catalog=ZELPO;"
       "Data Source=store-pc\\SQL2000"},
      {"a 3000-character value is cut to 2047", "[Database]\nDatabaseName=" + std::string(3000, 'x') + "\n",
       "Provider=SQLOLEDB.1;Password=pelk;Persist Security Info=True;User ID=SA;Initial Catalog=" + x2047 +
           ";Data Source=(local)"},
      {"a value that would add a key is quoted", "[Database]\nPassword=a;Data Source=evil\n",
       "Provider=SQLOLEDB.1;Password=\"a;Data Source=evil\";Persist Security Info=True;User ID=SA;"
       "Initial Catalog=ZELPO;Data Source=(local)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(window.ini);
    if (!c.ini.empty()) writeIni(c.ini);
    window.sbConnect->click();
    EXPECT_EQ(dm.ADOConnection.ConnectionString(), c.expected);
    EXPECT_EQ(window.commandStates(), states(false, true, true, false, false, false, false));
    window.sbDisconnect->click();
    EXPECT_EQ(dm.ADOConnection.ConnectionString(), "");
    EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));
  }
}

// Settings that can be seen to be wrong fail the connect at once: the error
// box says what is wrong, the command states stay as they were, and nothing
// is created.
TEST_F(Commands, MistakenSettingsFailTheConnectAndLeaveTheCommandStates) {
  const std::filesystem::path dir = std::filesystem::path(db.path()).parent_path();
  const std::string missingDb = (dir / "missing.db").string();
  const std::string missingDefaults = (dir / "nowhere" / "storemaint-defaults.ini").string();
  const struct {
    const char* name;
    std::string ini;
    std::string defaults;
    std::string error;  // the last line of the box
    const char* says;   // in the line above it, which sends the clerk the right way
  } cases[] = {
      {"SQLite file that does not exist", "[Database]\nHost=sqlite:" + missingDb + "\n", window.defaults,
       "The database file " + missingDb + " does not exist.", "資料庫檔案"},
      {"data source that is not defined", "[Database]\nHost=dsn:storemaint_no_such_dsn\n", window.defaults,
       "The ODBC data source storemaint_no_such_dsn is not defined.", "ODBC 資料來源"},
      {"defaults file missing", "[Database]\nHost=sqlite:" + db.path() + "\n", missingDefaults,
       "找不到連線預設值檔案，應放在 " + missingDefaults + " !", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(c.ini);
    window.defaults = c.defaults;
    const std::string shown = clickShowingError(window.sbConnect);
    const std::size_t lineEnd = shown.find('\n');
    EXPECT_EQ(lineEnd == std::string::npos ? shown : shown.substr(lineEnd + 1), c.error);
    if (c.says) {
      EXPECT_NE(shown.substr(0, lineEnd).find(c.says), std::string::npos) << shown;
    }
    EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));
  }
  EXPECT_FALSE(std::filesystem::exists(missingDb)) << "the connect created a database";
}

// A settings file that is there but cannot be read is reported by its name
// instead of being taken for a missing one (which would try the defaults).
TEST_F(Commands, UnreadableSettingsFileIsReportedByName) {
  const struct {
    const char* name;
    std::function<bool()> make;  // false: cannot be made meaningful here
  } cases[] = {
      {"a folder of that name",
       [&] {
         std::filesystem::remove_all(window.ini);
         return std::filesystem::create_directory(window.ini);
       }},
      {"a file without read permission",
       [&] {
         std::filesystem::remove_all(window.ini);
         writeIni("[Database]\nHost=sqlite:" + db.path() + "\n");
         std::filesystem::permissions(window.ini, std::filesystem::perms::none);
         return ::geteuid() != 0;  // root reads it all the same
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make()) continue;
    const std::string before = dm.ADOConnection.ConnectionString();
    const std::string error = clickShowingError(window.sbConnect);
    EXPECT_EQ(error.rfind("無法讀取連線設定檔 " + window.ini + " (", 0), 0u) << error;
    EXPECT_EQ(error.substr(error.size() - 2), " !") << error;
    EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));
    EXPECT_EQ(dm.ADOConnection.ConnectionString(), before) << "a connect was tried";
  }
  std::filesystem::remove_all(window.ini);
}

TEST_F(Commands, EveryConnectReadsTheFileAgain) {
  writeIni("[Database]\nHost=first\n");
  window.sbConnect->click();
  window.sbDisconnect->click();
  writeIni("[Database]\nHost=second\n");
  window.sbConnect->click();
  EXPECT_NE(dm.ADOConnection.ConnectionString().find("Data Source=second"), std::string::npos);
  EXPECT_EQ(window.commandStates(), states(false, true, true, false, false, false, false));
}

// A refused connect is told at once, in the error box, without a click: the
// driver's words under a line that says what to check, never the password;
// and the commands go back to those of a program that is not connected.
TEST_F(Commands, RefusedConnectIsToldAtOnceAndTheCommandStatesGoBack) {
  const PlatformHooks hooks;
  // The SQL Server look-alike's settings, as Database.ini would give them.
  std::string tdsSettings;
  if (testdb::tdsAvailable()) {
    testdb::freshDatabase(testdb::Kind::Tds, "refused");
    for (const auto& a : dbclient::connstr::parse(testdb::tdsConnectionString())) {
      if (a.key == "User ID") tdsSettings += "Login=" + a.value + "\n";
      if (a.key == "Initial Catalog") tdsSettings += "DatabaseName=" + a.value + "\n";
      if (a.key == "Data Source") tdsSettings += "Host=" + a.value + "\n";
    }
  }
  struct Case {
    const char* name;
    std::string ini;
    const char* password;
    dbclient::Cause cause;
    testdb::Kind needs;
  } cases[] = {
      // SQL Server through FreeTDS at a local port where nothing listens.
      {"server that is off", "[Database]\nPassword=Secret-PW-4711\nHost=127.0.0.1,1\n", "Secret-PW-4711",
       dbclient::Cause::ServerUnreachable, testdb::Kind::SQLite},
      {"wrong password for SQL Server", "[Database]\nPassword=Wrong-PW-0815\n" + tdsSettings, "Wrong-PW-0815",
       dbclient::Cause::LoginRefused, testdb::Kind::Tds},
      {"wrong password for PostgreSQL",
       std::string("[Database]\nPassword=Wrong-PW-0815\nLogin=") + testdb::kClerkLogin +
           "\nDatabaseName=storemaint\nHost=dsn:storemaint_pg\n",
       "Wrong-PW-0815", dbclient::Cause::ConnectRefused, testdb::Kind::Postgres},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testdb::available(c.needs)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << testdb::skipReason(c.needs) << "\n";
      continue;
    }
    writeIni(c.ini);
    BoxCollector boxes;
    window.sbConnect->click();
    EXPECT_EQ(window.commandStates(), states(false, true, true, false, false, false, false))
        << "the connect goes on after the command";
    // Nothing is clicked: the box comes by itself.
    QElapsedTimer clock;
    clock.start();
    while (boxes.texts.isEmpty() && clock.elapsed() < 20000) QTest::qWait(20);
    ASSERT_EQ(boxes.texts.size(), 1);
    const QString text = boxes.texts.front();
    EXPECT_TRUE(text.startsWith(causeLine(c.cause) + "\n")) << text.toStdString();
    EXPECT_GT(text.size(), causeLine(c.cause).size() + 1) << "the driver's words follow";
    EXPECT_FALSE(text.contains(QString::fromUtf8(c.password))) << text.toStdString();
    EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));
    QTest::qWait(100);
    EXPECT_EQ(boxes.texts.size(), 1) << "told twice";
  }
}

TEST_F(Commands, QueryListsTheRangeAndTheItemsOfTheFirstDocument) {
  useFixtureDatabase();
  window.sbConnect->click();
  EXPECT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }), "");
  EXPECT_EQ(param(dm.qryChanges, "bgn_no"), "000000000");
  EXPECT_EQ(param(dm.qryChanges, "end_no"), "999999999");
  EXPECT_EQ(param(dm.qryChanges, "bgn_date"), "2005/2/1");
  EXPECT_EQ(param(dm.qryChanges, "end_date"), "2005/2/28");
  EXPECT_EQ(dm.qryChanges.RecordCount(), 3);
  EXPECT_EQ(window.dbgChgItem->model()->rowCount(), 2);
  EXPECT_EQ(window.commandStates(), states(false, true, true, true, true, true, true));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("進(退)貨單資料查詢"));
  EXPECT_EQ(dlg.edtBgnNo->maxLength(), 9);

  window.setActivePageIndex(1);
  EXPECT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb1); }), "");
  EXPECT_EQ(param(dm.qryTransM, "bgn_no"), "00000000");
  EXPECT_EQ(param(dm.qryTransM, "end_no"), "99999999");
  EXPECT_EQ(dm.qryTransM.RecordCount(), 2);
  EXPECT_EQ(window.DBGrid2->model()->rowCount(), 6);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("銷售作業資料查詢"));
  EXPECT_EQ(dlg.edtBgnNo->maxLength(), 8);
  // The purchase page keeps its rows.
  EXPECT_EQ(dm.qryChanges.RecordCount(), 3);
}

TEST_F(Commands, NumbersAreSentAsTypedAndComparedAsText) {
  useFixtureDatabase();
  window.sbConnect->click();
  query([](TInQueryDlg& d) { confirmRange(d, "5", "999999999", QDate(2005, 1, 1), QDate(2005, 12, 31)); });
  EXPECT_EQ(param(dm.qryChanges, "bgn_no"), "5");
  EXPECT_EQ(dm.qryChanges.RecordCount(), 1);
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgNo").AsString(), "500000001");

  // Only the begin number typed, confirmed while its field has the focus: both bounds are the copy.
  query([](TInQueryDlg& d) {
    d.edtBgnNo->setFocus();
    QTest::keyClicks(d.edtBgnNo, "100000002");
    d.setBgnDate(QDate(2005, 1, 1));
    d.setEndDate(QDate(2005, 12, 31));
    QTest::mouseClick(d.BitBtnOk, Qt::LeftButton);
  });
  EXPECT_EQ(param(dm.qryChanges, "bgn_no"), "100000002");
  EXPECT_EQ(param(dm.qryChanges, "end_no"), "100000002");
  EXPECT_EQ(dm.qryChanges.RecordCount(), 1);
}

TEST_F(Commands, CancelledDialogChangesNothing) {
  useFixtureDatabase();
  window.sbConnect->click();
  query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  const TCommandStates before = window.commandStates();
  const data::TBookmark where = (dm.qryChanges.Next(), dm.qryChanges.GetBookmark());
  for (auto cancel : {+[](TInQueryDlg& d) { QTest::mouseClick(d.BitBtnCancel, Qt::LeftButton); },
                      +[](TInQueryDlg& d) { QTest::keyClick(d.edtBgnNo, Qt::Key_Escape); },
                      +[](TInQueryDlg& d) { d.close(); }}) {
    query([cancel](TInQueryDlg& d) {
      QTest::keyClicks(d.edtBgnNo, "123");
      cancel(d);
    });
    EXPECT_EQ(window.commandStates(), before);
    EXPECT_TRUE(dm.qryChanges.Active());
    EXPECT_EQ(dm.qryChanges.CompareBookmarks(dm.qryChanges.GetBookmark(), where), 0);
    EXPECT_EQ(param(dm.qryChanges, "bgn_no"), "000000000");
  }
}

TEST_F(Commands, FailingOpenTurnsDeleteOffAndLeavesTheMarkingButtons) {
  useFixtureDatabase();
  window.sbConnect->click();
  query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  ASSERT_EQ(window.commandStates(), states(false, true, true, true, true, true, true));
  // The server no longer has the sales table.
  db.exec({"drop table Transation"});
  window.setActivePageIndex(1);
  std::string error = query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  EXPECT_NE(error.find("Transation"), std::string::npos) << error;
  EXPECT_EQ(window.commandStates(), states(false, true, true, false, true, true, true));
  EXPECT_FALSE(dm.qryTransM.Active());
}

// A query clicked while the connect is still going on waits for it: it lists
// the documents once the server answers; when the server refuses, the query
// reports the refusal in one box, and the commands go back to those of a
// program that is not connected.
TEST_F(Commands, QueryClickedWhileConnectingWaitsForTheConnect) {
  if (!testdb::postgresAvailable()) GTEST_SKIP() << testdb::postgresSkipReason();
  const PlatformHooks hooks;
  const std::string cs = testdb::freshDatabase(testdb::Kind::Postgres, "commands");
  {
    dbclient::Connection setup;
    setup.open(cs, false);
    for (std::string sql : testutil::storeFixture()) {
      // PostgreSQL knows no nvarchar; its varchar holds Unicode.
      if (auto at = sql.find("nvarchar("); at != std::string::npos) sql.erase(at, 1);
      setup.execute(sql);
    }
  }
  testdb::GateProxy* gate = testdb::gate();
  writeIni("[Database]\nPassword=\nLogin=postgres\nDatabaseName=storemaint\nHost=dsn:storemaint_gate\n");

  // The server answers while the query waits.
  gate->close();
  window.sbConnect->click();
  QTimer::singleShot(300, [gate] { gate->open(); });
  EXPECT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }), "");
  EXPECT_EQ(dm.qryChanges.RecordCount(), 3);
  EXPECT_EQ(window.commandStates(), states(false, true, true, true, true, true, true));

  // The server refuses while the query waits.
  window.sbDisconnect->click();
  gate->close();
  window.sbConnect->click();
  QTimer::singleShot(300, [gate] { gate->drop(); });
  BoxCollector boxes;
  window.setActivePageIndex(1);
  whenModalOf<TInQueryDlg>([](TInQueryDlg* d) {
    ASSERT_NE(d, nullptr) << "the query range dialog did not open";
    confirmRange(*d, "", "", kFeb1, kFeb28);
  });
  window.sbQuery->click();
  QTest::qWait(100);
  gate->open();
  ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
  EXPECT_FALSE(dm.qryTransM.Active());
  EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));

  // The server is back: connect, and the query works.
  window.sbConnect->click();
  EXPECT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb1); }), "");
  EXPECT_EQ(dm.qryTransM.RecordCount(), 2);
}

// A named instance whose lookup nobody answers (a browser port that takes
// the request and stays silent): the connect gives up at the login timeout,
// and a query clicked while it waits ends with it, in one box, without
// trying again: the whole wait is one login timeout, not two.
TEST_F(Commands, QueryClickedWhileAnUnansweredInstanceLookupWaitsAddsNothing) {
  const PlatformHooks hooks;
  // UDP 1434 of an address of 127.66.0.0/16 that no other run has taken.
  const int silentBrowser = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silentBrowser, 0);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{silentBrowser};
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(1434);
  bool bound = false;
  for (unsigned n = static_cast<unsigned>(::getpid()) % 60000; !bound && n < 60000 + 64; ++n) {
    at.sin_addr.s_addr = htonl(0x7f420000u + 1 + n % 65000);
    bound = ::bind(silentBrowser, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ASSERT_TRUE(bound) << "no free UDP 1434 in 127.66.0.0/16";
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &at.sin_addr, host, sizeof host);
  dm.ADOConnection.ConnectionTimeout = 2;  // LoginTimeout=2 in the defaults file
  writeIni("[Database]\nPassword=pw\nLogin=clerk\nDatabaseName=store\nHost=" + std::string(host) + "\\SQLEXPRESS\n");
  BoxCollector boxes;
  QElapsedTimer clock;
  clock.start();
  window.sbConnect->click();
  whenModalOf<TInQueryDlg>([](TInQueryDlg* d) {
    ASSERT_NE(d, nullptr) << "the query range dialog did not open";
    confirmRange(*d, "", "", kFeb1, kFeb28);
  });
  window.sbQuery->click();
  while (boxes.texts.isEmpty() && clock.elapsed() < 20000) QTest::qWait(20);
  QTest::qWait(300);
  EXPECT_GE(clock.elapsed(), 2000) << "the lookup was not waited for";
  EXPECT_LT(clock.elapsed(), 3500) << "the query's wait added to the connect's";
  ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
  EXPECT_TRUE(boxes.texts.front().startsWith(causeLine(dbclient::Cause::InstanceNotFound)))
      << boxes.texts.front().toStdString();
  EXPECT_FALSE(dm.qryChanges.Active());
  EXPECT_EQ(window.commandStates(), states(true, false, false, false, false, false, false));
}

// A query of a large range that the user stops as soon as its progress window
// shows: the rows stop coming, the page's lists stay closed as after a failed
// query, no error box shows, and the next query works.
TEST_F(Commands, StoppedQueryLeavesTheListsClosedWithoutAnErrorAndTheNextQueryWorks) {
  useFixtureDatabase();
  db.exec({"with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
           "insert into Changes select 300000000 + i,'S001','V001','2005-02-10 00:00:00.000',100,0,'P0001','INV',"
           "1,1,0,NULL,NULL,NULL,0,NULL,5 from n"});
  window.sbConnect->click();
  const TLongWorkPeer progressAtOnce;
  struct StopWhenShown : QObject {
    int shows = 0;
    QString text;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (auto* w = qobject_cast<TProgressWindow*>(o); w && e->type() == QEvent::Show) {
        ++shows;
        text = w->Count->text();
        QTimer::singleShot(0, w, [w] { QTest::mouseClick(w->btnCancel, Qt::LeftButton); });
      }
      return false;
    }
  } stopper;
  qApp->installEventFilter(&stopper);
  const std::string error = query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  qApp->removeEventFilter(&stopper);
  EXPECT_EQ(error, "");
  EXPECT_EQ(stopper.shows, 1);
  EXPECT_TRUE(stopper.text.startsWith(QStringLiteral("已讀取 "))) << stopper.text.toStdString();
  EXPECT_FALSE(dm.qryChanges.Active());
  EXPECT_FALSE(dm.qryChgItem.Active());
  EXPECT_EQ(window.commandStates(), states(false, true, true, false, false, false, false));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer is given back";

  EXPECT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }), "");
  EXPECT_EQ(dm.qryChanges.RecordCount(), 603);
  EXPECT_EQ(window.commandStates(), states(false, true, true, true, true, true, true));
}

TEST_F(Commands, CtrlDeleteInADetailTableDeletesTheItemRowAfterConfirmation) {
  useFixtureDatabase();
  window.sbConnect->click();
  query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  TDBGridView& table = *window.dbgChgItem;
  ASSERT_EQ(table.model()->rowCount(), 2);
  struct Seen {
    QString title, text, defaultButton;
    QStringList buttons;
  };
  auto answer = [&](const QString& button) {
    auto seen = std::make_shared<Seen>();
    whenModalOf<QMessageBox>([seen, button](QMessageBox* box) {
      ASSERT_NE(box, nullptr) << "no confirmation box";
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
      for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == button) b->click();
    });
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Delete, Qt::ControlModifier);
    return seen;
  };
  auto seen = answer(QStringLiteral("Cancel"));
  EXPECT_EQ(seen->title, QStringLiteral("Confirm"));
  EXPECT_EQ(seen->text, QStringLiteral("Delete record?"));
  EXPECT_EQ(seen->buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
  EXPECT_EQ(seen->defaultButton, QStringLiteral("OK"));
  EXPECT_EQ(table.model()->rowCount(), 2);

  answer(QStringLiteral("OK"));
  EXPECT_EQ(table.model()->rowCount(), 1);
  // Gone from the database too: the next query finds one item for the document.
  query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); });
  EXPECT_EQ(table.model()->rowCount(), 1);
  EXPECT_EQ(table.model()->index(0, table.sectionOf("ItemNo")).data().toString(), QStringLiteral("00000002"));

  // Other keys change nothing.
  QTest::keyClick(&table, Qt::Key_Insert);
  QTest::keyClicks(&table, "7");
  QTest::keyClick(&table, Qt::Key_Down);
  EXPECT_EQ(table.model()->rowCount(), 1);
}

TEST_F(Commands, SettingsFileLivesBesideTheExecutable) {
  TfrmMain plain;
  EXPECT_EQ(plain.settingsFilePath(), platform::executableDir() + "Database.ini");
}

// Over SQL Server's protocol (FreeTDS and the TDS test server), with the
// connection string the connect command builds from Database.ini.
class TdsCommands : public Commands {
 protected:
  void SetUp() override {
    if (!testdb::tdsAvailable()) GTEST_SKIP() << testdb::tdsSkipReason();
    Commands::SetUp();
    cs = testdb::freshDatabase(testdb::Kind::Tds, "commands");
    database = "tds_" + std::to_string(::getpid());
    const char* port = std::getenv("STOREMAINT_TDS_PORT");
    host = std::string("127.0.0.1,") + port;
  }
  void TearDown() override {
    // Skipped before the window was bound: nothing to disconnect.
    if (!cs.empty()) Commands::TearDown();
  }
  std::string ini(const std::string& login, const std::string& password) const {
    return "[Database]\nPassword=\"" + password + "\"\nLogin=" + login + "\nDatabaseName=" + database +
           "\nHost=" + host + "\n";
  }
  std::string cs, database, host;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

QString accessibleCell(QWidget* grid, const QString& title, int row) {
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(grid)->tableInterface();
  for (int c = 0; c < t->columnCount(); ++c) {
    if (t->columnDescription(c) == title) return t->cellAt(row, c)->text(QAccessible::Name);
  }
  return QStringLiteral("<no column ") + title + QStringLiteral(">");
}

// The store's Big5 texts show as typed in the master grids and the detail
// tables: one conversion each way, none lost, none twice.
TEST_F(TdsCommands, Big5TextsShowInTheGridsAndDetailTables) {
  {
    dbclient::Connection setup;
    setup.open(cs, false);
    for (const std::string& sql : testutil::storeFixture()) setup.execute(testdb::fixtureStatement(cs, sql));
    setup.execute("update Transation set StNo = '台北' where TrNo = '20000001'");
    setup.execute("update SaleItem set SupplierNo = '中和', ShelfNo = '甲1' where ItemNo = '4710000000001'");
    setup.execute("update ChgItem set ItemNo = '進貨一二' where ItemNo = '00000001'");
  }
  writeIni(ini(env("STOREMAINT_TDS_LOGIN"), env("STOREMAINT_TDS_PASSWORD")));
  window.sbConnect->click();
  ASSERT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }), "");
  ASSERT_EQ(dm.qryChanges.RecordCount(), 3);
  TDBGridView& items = *window.dbgChgItem;
  ASSERT_EQ(items.model()->rowCount(), 2);
  QStringList itemNos;
  for (int r = 0; r < 2; ++r) itemNos << items.model()->index(r, items.sectionOf("ItemNo")).data().toString();
  itemNos.sort();
  EXPECT_EQ(itemNos, (QStringList{QStringLiteral("00000002"), QStringLiteral("進貨一二")}));

  window.setActivePageIndex(1);
  ASSERT_EQ(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }), "");
  EXPECT_EQ(accessibleCell(window.TransferGrid, QStringLiteral("店別"), 0), QStringLiteral("台北"));
  EXPECT_EQ(accessibleCell(window.TransferGrid, QStringLiteral("店別"), 1), QStringLiteral("S001"));
  TDBGridView& sales = *window.DBGrid2;
  ASSERT_EQ(sales.model()->rowCount(), 6);
  int found = 0;
  for (int r = 0; r < 6; ++r) {
    if (sales.model()->index(r, sales.sectionOf("SupplierNo")).data().toString() != QStringLiteral("中和")) continue;
    ++found;
    EXPECT_EQ(sales.model()->index(r, sales.sectionOf("ShelfNo")).data().toString(), QStringLiteral("甲1"));
  }
  EXPECT_EQ(found, 1);
}

// A refused login reaches the error box in the server's words (18456 for the
// password, 4060 for the database; each line without its closing stop, as
// the client gives every message), and the password shows nowhere.
TEST_F(TdsCommands, RefusedLoginShowsTheServersMessageWithoutThePassword) {
  struct Case {
    const char* name;
    std::string ini;
    QString wanted;
  } cases[] = {
      {"password", ini(env("STOREMAINT_TDS_LOGIN"), "Wrong;Secret1"),
       QStringLiteral("Login failed for user '") + QString::fromStdString(env("STOREMAINT_TDS_LOGIN")) +
           QStringLiteral("'")},
      {"database",
       "[Database]\nPassword=\"" + env("STOREMAINT_TDS_PASSWORD") + "\"\nLogin=" + env("STOREMAINT_TDS_LOGIN") +
           "\nDatabaseName=NoSuchStore\nHost=" + host + "\n",
       QStringLiteral("Cannot open database \"NoSuchStore\" requested by the login. The login failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(c.ini);
    window.sbConnect->click();
    const QString error = QString::fromStdString(query([](TInQueryDlg& d) { confirmRange(d, "", "", kFeb1, kFeb28); }));
    EXPECT_TRUE(error.contains(c.wanted)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Secret1"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QString::fromStdString(env("STOREMAINT_TDS_PASSWORD")))) << error.toStdString();
    window.sbDisconnect->setEnabled(true);
    window.sbDisconnect->click();
  }
}

}  // namespace
