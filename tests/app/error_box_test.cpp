// The application error box: its text rule, and what it shows when an error
// leaves a command handler.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <stdexcept>

#include "app/ErrorBox.h"
#include "data/errors.h"
#include "helpers.h"

namespace {

struct TextCase {
  const char* name;
  QString message;
  QString shown;
};

class ErrorBoxText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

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
    box->button(QMessageBox::Ok)->click();
  });
}

TEST(ErrorBox, ShowsTheMessageOfAnErrorThatLeavesAHandler) {
  Shown shown;
  readAndAccept(shown);
  bool after = false;
  runCommand([&] {
    throw std::runtime_error("qryChanges: Cannot perform this operation on a closed dataset");
    after = true;  // never reached: the handler is left where the error is raised
  });
  ASSERT_TRUE(shown.seen);
  EXPECT_FALSE(after);
  EXPECT_EQ(shown.title, QStringLiteral("資料維護－工具程式"));
  EXPECT_EQ(shown.text,
            QStringLiteral("qryChanges: Cannot perform this operation on a closed dataset."));
  EXPECT_EQ(shown.icon, QMessageBox::Critical);
  EXPECT_EQ(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(shown.modal);
}

TEST(ErrorBox, MessagesAreUtf8AndNeverMarkup) {
  Shown shown;
  readAndAccept(shown);
  runCommand([] { throw std::runtime_error("<b>無法連線</b> !"); });
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(shown.text, QStringLiteral("<b>無法連線</b> !"));
  EXPECT_EQ(shown.format, Qt::PlainText);
}

// A database failure of a common cause reaches the box with a line that says
// what to check before the driver's own words, which stay whole; the layer's
// name prefix stays too, and every other error is shown as it is.
TEST(ErrorBox, CommonDatabaseFailuresGetALineAClerkCanRead) {
  const std::string driver = "[FreeTDS][SQL Server]Login failed for user 'SA'";
  const dbclient::Error loginFailed(driver, 18456, {{"28000", 18456}, {"08001", 0}}, dbclient::Dialect::SqlServer);
  const dbclient::Error missingTable("[FreeTDS][SQL Server]Invalid object name 'Chg'", 208, {{"42S02", 208}},
                                     dbclient::Dialect::SqlServer);
  const dbclient::Error busy("[SQLite]database is locked (5)", 5, {{"HY000", 5}}, dbclient::Dialect::SQLite);
  const QString login = causeLine(dbclient::Cause::LoginRefused);
  const struct {
    const char* name;
    std::function<void()> raise;
    QString shown;
  } cases[] = {
      {"refused login", [&] { throw data::EOleException(loginFailed); },
       login + "\n[FreeTDS][SQL Server]Login failed for user 'SA'"},
      {"rows held, in the layer's named form",
       [&] { throw data::EDatabaseError("qryChgItem: " + std::string(busy.what()), data::TClientDiagnostics::of(busy)); },
       causeLine(dbclient::Cause::RowsLocked) + "\nqryChgItem: [SQLite]database is locked (5)"},
      {"other database failure", [&] { throw data::EOleException(missingTable); },
       QStringLiteral("[FreeTDS][SQL Server]Invalid object name 'Chg'")},
      {"the program's own message", [] { throw std::runtime_error("執行刪除資料錯誤 !"); },
       QStringLiteral("執行刪除資料錯誤 !")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    readAndAccept(shown);
    runCommand(c.raise);
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.text, c.shown);
  }
  // One line of its own for each cause, in the user's language.
  QStringList lines;
  for (auto cause : {dbclient::Cause::LoginRefused, dbclient::Cause::DatabaseMissing,
                     dbclient::Cause::ServerUnreachable, dbclient::Cause::ConnectRefused, dbclient::Cause::Timeout,
                     dbclient::Cause::RowsLocked}) {
    const QString line = causeLine(cause);
    EXPECT_FALSE(line.isEmpty());
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_FALSE(lines.contains(line));
    lines << line;
  }
  EXPECT_TRUE(causeLine(dbclient::Cause::Unknown).isEmpty());
}

TEST(ErrorBox, AHandlerWithoutErrorShowsNothing) {
  bool ran = false;
  runCommand([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ErrorBox, TheProgramGoesOnAfterTheBox) {
  int shownCount = 0;
  for (int i = 0; i < 2; ++i) {
    Shown shown;
    readAndAccept(shown);
    runCommand([] { throw std::logic_error("again"); });
    shownCount += shown.seen;
  }
  EXPECT_EQ(shownCount, 2);
}

}  // namespace
