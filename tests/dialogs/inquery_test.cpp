/*
 * Drives TInQueryDlg through QTest key and mouse events and the Qt accessibility interfaces, then
 * checks what the dialog shows and returns. Covered are layout, Tab and Enter navigation, copying
 * the begin number into the end number on leaving, the result of each way of closing, date
 * display, calendar language, accessible names, stored widget settings, rendered pictures and the
 * qtDateFormat translation. InQueryDlgTest builds and shows a fresh dialog for each test, and
 * testutil::BeepCounter counts alerts from the moment it is shown. The parameterized suites reuse
 * that fixture and take their case tables through ValuesIn, naming each instance after the case's
 * name field. The InQueryDlgForm, QtDateFormat and InQueryDlgRun tests construct their own dialog
 * or need none.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QToolButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "beep_counter.h"
#include "dialogs/InQuery.h"
#include "dialogs/Validat.h"
#include "platform/datetime.h"
#include "platform/system.h"

namespace {

// Navy expected for label text, date text and button text; LabelsAreDrawnWithoutSmoothing repeats
// the same value as a literal.
const QColor kNavy(0, 0, 128);

// The dialog prepared as the query command prepares it, shown and active,
// with the focus in the begin number.
class InQueryDlgTest : public ::testing::Test {
 public:
  // Empty numbers, a maximum length of 9 and today's date in both pickers.
  // MaxLengthOfTheQueryCommandHolds relies on the 9: ten typed digits keep nine.
  void SetUp() override {
    dlg = std::make_unique<TInQueryDlg>();
    dlg->setCaption(QStringLiteral("進(退)貨單資料查詢"));
    dlg->setBgnNo(QString());
    dlg->setEndNo(QString());
    dlg->setNoMaxLength(9);
    dlg->setBgnDate(QDate::currentDate());
    dlg->setEndDate(QDate::currentDate());
    showDialog();
  }

  // Waiting for activation makes focus and key events reach the dialog. Beeps are reset afterwards
  // so alerts raised while showing never count. A failed ASSERT here returns only from this
  // helper, not from the calling test.
  void showDialog() {
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    beeps.reset();
  }

  // The named control that has the focus (a date picker's inner edit counts
  // as the picker).
  QString focused() const {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
      if (w->parentWidget() == dlg->Panel) return w->objectName();
    return QStringLiteral("<none>");
  }

  // Sends the key to whatever currently has focus, as a user's key press would go.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }

  // Searches every descendant by object name and returns null when none matches; the placement
  // test asserts on that.
  QWidget* control(const char* name) const { return dlg->findChild<QWidget*>(QLatin1String(name)); }

  testutil::BeepCounter beeps;
  std::unique_ptr<TInQueryDlg> dlg;
};

// Expected geometry of a named control, in its parent's coordinates.
struct Placement {
  const char* name;
  QRect geometry;
};

TEST_F(InQueryDlgTest, ControlsSitWhereTheFormPutsThem) {
  // Minimum and maximum equal to the size mean the dialog cannot be resized.
  EXPECT_EQ(dlg->size(), QSize(342, 135));
  EXPECT_EQ(dlg->minimumSize(), QSize(342, 135));
  EXPECT_EQ(dlg->maximumSize(), QSize(342, 135));
  // Centred on the screen; the off-screen platform's 2-pixel frame may shift
  // the client area by that much.
  const QPoint screenCentre = dlg->screen()->geometry().center();
  EXPECT_NEAR(dlg->geometry().center().x(), screenCentre.x(), 2);
  EXPECT_NEAR(dlg->geometry().center().y(), screenCentre.y(), 2);
  // Panel fills the whole 342x135 client area; the other rectangles are positions within it.
  const Placement placements[] = {
      {"Panel", {0, 0, 342, 135}},       {"edtBgnNo", {90, 15, 100, 21}},
      {"edtEndNo", {220, 15, 100, 21}},  {"dtpBgn", {90, 45, 100, 21}},
      {"dtpEnd", {220, 45, 100, 21}},    {"BitBtnOk", {64, 80, 90, 28}},
      {"BitBtnCancel", {210, 88, 90, 28}}, {"LabelNo", {20, 15, 70, 21}},
      {"LabelDate", {20, 45, 70, 21}},   {"bvlNo", {195, 15, 20, 12}},
      {"bvlDate", {195, 45, 20, 12}},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    QWidget* w = control(p.name);
    // ASSERT stops at the first missing control instead of dereferencing null.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), p.geometry);
    EXPECT_TRUE(w->isVisible());
  }
}

TEST_F(InQueryDlgTest, TabWalksTheControlsInOrderAndWraps) {
  ASSERT_EQ(focused(), QStringLiteral("edtBgnNo"));
  // Expected Tab order after the begin number; the last entry checks that it wraps back to the
  // start. The Shift+Tab that follows goes from the begin number back to Cancel.
  const char* order[] = {"edtEndNo", "dtpBgn", "dtpEnd", "BitBtnOk", "BitBtnCancel", "edtBgnNo"};
  for (const char* next : order) {
    press(Qt::Key_Tab);
    // Converted to std::string so that the comparison with a const char* works and failures print
    // readably.
    EXPECT_EQ(focused().toStdString(), next);
  }
  press(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), QStringLiteral("BitBtnCancel"));
  EXPECT_EQ(beeps.count(), 0);
}

// Control that starts with focus, modifiers held with Enter, control expected to have focus
// afterwards, and alerts expected.
struct EnterCase {
  const char* name;
  const char* from;
  Qt::KeyboardModifiers modifiers;
  const char* to;
  int beeps;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterKeyTest : public InQueryDlgTest, public ::testing::WithParamInterface<EnterCase> {};

// Enter moves on but never confirms; the number fields still see the Enter
// character afterwards and reject it audibly.
TEST_P(EnterKeyTest, EnterMovesToTheNextControl) {
  const EnterCase& c = GetParam();
  // Focused with the Tab reason, as if reached by Tab; the ASSERT confirms it landed there before
  // the key is sent.
  control(c.from)->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(focused().toStdString(), c.from);
  // Counts only the alerts caused by the Enter key itself.
  beeps.reset();

  press(Qt::Key_Return, c.modifiers);

  EXPECT_EQ(focused().toStdString(), c.to);
  EXPECT_EQ(beeps.count(), c.beeps);
  // Enter from these controls never closes the dialog.
  EXPECT_TRUE(dlg->isVisible());
}

// The number fields beep once on Enter with no modifier, Shift or Ctrl, but Alt+Enter moves on
// silently. The date pickers move silently, and Enter in the end date only reaches OK.
const EnterCase kEnterCases[] = {
    {"begin_number", "edtBgnNo", Qt::NoModifier, "edtEndNo", 1},
    {"begin_number_shift", "edtBgnNo", Qt::ShiftModifier, "edtEndNo", 1},
    {"begin_number_ctrl", "edtBgnNo", Qt::ControlModifier, "edtEndNo", 1},
    {"begin_number_alt", "edtBgnNo", Qt::AltModifier, "edtEndNo", 0},
    {"end_number", "edtEndNo", Qt::NoModifier, "dtpBgn", 1},
    {"begin_date", "dtpBgn", Qt::NoModifier, "dtpEnd", 0},
    {"end_date", "dtpEnd", Qt::NoModifier, "BitBtnOk", 0},
    {"end_date_shift", "dtpEnd", Qt::ShiftModifier, "BitBtnOk", 0},
};

// The name lambda gives test names such as
// Inputs/EnterKeyTest.EnterMovesToTheNextControl/begin_number.
INSTANTIATE_TEST_SUITE_P(Inputs, EnterKeyTest, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Typing "123" and pressing Enter leaves "123" in both fields, with the single alert coming from
// the Enter character.
TEST_F(InQueryDlgTest, TypingTheBeginNumberAndEnterCopiesItWithOneAlert) {
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("123"));
  press(Qt::Key_Return);
  EXPECT_EQ(focused(), QStringLiteral("edtEndNo"));
  EXPECT_EQ(dlg->bgnNo(), QStringLiteral("123"));
  EXPECT_EQ(dlg->endNo(), QStringLiteral("123"));
  EXPECT_EQ(beeps.count(), 1);
}

// The copy happens on leaving, not on entering. Coming back with Shift+Tab keeps "456", and
// leaving again with Tab replaces it with "123".
TEST_F(InQueryDlgTest, LeavingTheBeginNumberAgainOverwritesTheEndNumber) {
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("123"));
  press(Qt::Key_Tab);
  QTest::keyClicks(dlg->edtEndNo, QStringLiteral("456"));
  ASSERT_EQ(dlg->endNo(), QStringLiteral("456"));
  press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), QStringLiteral("edtBgnNo"));
  EXPECT_EQ(dlg->endNo(), QStringLiteral("456")) << "entering does not copy";
  press(Qt::Key_Tab);
  EXPECT_EQ(dlg->endNo(), QStringLiteral("123"));
}

struct LeaveCase {
  const char* name;
  // Moves the focus out of the begin number in one particular way.
  std::function<void(InQueryDlgTest&, TInQueryDlg&)> leave;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveBeginTest : public InQueryDlgTest, public ::testing::WithParamInterface<LeaveCase> {};

// The end field is preset to "77" each time. After leaving, it equals the begin text even when
// that is empty, so the empty case clears "77".
TEST_P(LeaveBeginTest, EveryWayOfLeavingCopiesEvenAnEmptyText) {
  for (const char* begin : {"", "5"}) {
    SCOPED_TRACE(begin);
    // Focus is placed first and the text is set without typing, so the copy must use the text
    // present at the moment of leaving.
    dlg->edtBgnNo->setFocus(Qt::TabFocusReason);
    dlg->setBgnNo(QString::fromLatin1(begin));
    dlg->setEndNo(QStringLiteral("77"));
    GetParam().leave(*this, *dlg);
    EXPECT_NE(focused(), QStringLiteral("edtBgnNo"));
    EXPECT_EQ(dlg->endNo(), QString::fromLatin1(begin));
  }
}

// Tab, Enter, a click in the end number, and a click at (10, 10) inside the end date picker.
const LeaveCase kLeaveCases[] = {
    {"tab", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Tab); }},
    {"enter", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Return); }},
    {"click_end_number", [](InQueryDlgTest&, TInQueryDlg& d) { QTest::mouseClick(d.edtEndNo, Qt::LeftButton); }},
    {"click_date", [](InQueryDlgTest&, TInQueryDlg& d) { QTest::mouseClick(d.dtpEnd, Qt::LeftButton, {}, QPoint(10, 10)); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, LeaveBeginTest, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Activating another top-level window takes the focus away but does not count as leaving, so the
// end stays "456". Reactivating returns the focus to the begin number.
TEST_F(InQueryDlgTest, SwitchingToAnotherWindowDoesNotCopy) {
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("123"));
  dlg->setEndNo(QStringLiteral("456"));
  // Destroyed when the test ends, after the dialog has been reactivated.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(dlg->endNo(), QStringLiteral("456"));
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  EXPECT_EQ(focused(), QStringLiteral("edtBgnNo"));
}

// Control focused before acting, the action, and the expected result: 1 for the confirming cases,
// 2 for the cancelling ones.
struct CloseCase {
  const char* name;
  const char* focus;
  std::function<void(InQueryDlgTest&, TInQueryDlg&)> act;
  int result;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public InQueryDlgTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, DialogEndsWithItsResult) {
  const CloseCase& c = GetParam();
  // "42" is typed first so that the dialog is no longer in its initial state when it ends.
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("42"));
  control(c.focus)->setFocus(Qt::TabFocusReason);
  c.act(*this, *dlg);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), c.result);
}

// OK by click, Space or Enter; Cancel by click or Enter; Esc from any control cancels, even with
// focus on OK; close(), as from the close box, also gives 2.
const CloseCase kCloseCases[] = {
    {"click_ok", "edtEndNo", [](InQueryDlgTest&, TInQueryDlg& d) { QTest::mouseClick(d.BitBtnOk, Qt::LeftButton); }, 1},
    {"space_on_ok", "BitBtnOk", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Space); }, 1},
    {"enter_on_ok", "BitBtnOk", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Return); }, 1},
    {"click_cancel", "edtEndNo", [](InQueryDlgTest&, TInQueryDlg& d) { QTest::mouseClick(d.BitBtnCancel, Qt::LeftButton); }, 2},
    {"enter_on_cancel", "BitBtnCancel", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Return); }, 2},
    {"esc_in_begin_number", "edtBgnNo", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Escape); }, 2},
    {"esc_in_end_number", "edtEndNo", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Escape); }, 2},
    {"esc_in_date", "dtpBgn", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Escape); }, 2},
    {"esc_on_ok", "BitBtnOk", [](InQueryDlgTest& t, TInQueryDlg&) { t.press(Qt::Key_Escape); }, 2},
    {"close_box", "edtEndNo", [](InQueryDlgTest&, TInQueryDlg& d) { d.close(); }, 2},
};

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first Enter only moves to OK with the dialog still visible; the second confirms with mrOk.
TEST_F(InQueryDlgTest, EnterInTheEndDateThenEnterAgainConfirms) {
  dlg->dtpEnd->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  ASSERT_EQ(focused(), QStringLiteral("BitBtnOk"));
  ASSERT_TRUE(dlg->isVisible());
  press(Qt::Key_Return);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), TInQueryDlg::mrOk);
}

struct ConfirmCase {
  const char* name;
  // Confirms while the focus is still in the begin number.
  std::function<void(TInQueryDlg&)> confirm;
};
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class ConfirmFromBeginTest : public InQueryDlgTest, public ::testing::WithParamInterface<ConfirmCase> {};

// The query reads the end number after the dialog has closed: it must already
// hold the copy.
TEST_P(ConfirmFromBeginTest, ConfirmingFromTheBeginNumberCopiesFirst) {
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("123"));
  // The end is preset to "9" and must read "123" at close. The mouse case moves the focus to OK,
  // but click() does not move it at all.
  dlg->setEndNo(QStringLiteral("9"));
  QString endWhenClosing;
  // Samples the end number at the moment finished is emitted, which is what the query reads.
  QObject::connect(dlg.get(), &QDialog::finished, [&] { endWhenClosing = dlg->endNo(); });
  ASSERT_EQ(focused(), QStringLiteral("edtBgnNo"));

  GetParam().confirm(*dlg);

  EXPECT_EQ(dlg->result(), TInQueryDlg::mrOk);
  EXPECT_EQ(endWhenClosing, QStringLiteral("123"));
}

// A real mouse click, and a programmatic click that never moves the focus.
const ConfirmCase kConfirmCases[] = {
    {"mouse_click", [](TInQueryDlg& d) { QTest::mouseClick(d.BitBtnOk, Qt::LeftButton); }},
    {"click_without_focus", [](TInQueryDlg& d) { d.BitBtnOk->click(); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, ConfirmFromBeginTest, ::testing::ValuesIn(kConfirmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen reader gives the end number a text without moving the focus out
// of the begin number (through the field's value, or by editing its text),
// and presses 查詢 or the program clicks it: the end number the field shows is
// the one the query gets; the copy of the begin number does not replace it.
struct AccessibleEntry {
  const char* name;
  // Gives text to the end number field through its accessible interface, without moving the focus.
  std::function<void(QAccessibleInterface*, const QString&)> enter;
};
void PrintTo(const AccessibleEntry& e, std::ostream* os) { *os << e.name; }

class AccessibleEndNumberTest : public InQueryDlgTest, public ::testing::WithParamInterface<AccessibleEntry> {};

// Each case shows the dialog again with empty numbers, types the begin text, and gives the end
// field its text. It then checks the filtered text and that the focus stayed in the begin number,
// before confirming. "5000-0001" shows as "50000001" because the field keeps only its keys. In the
// second case the begin "5" must not replace "50000001".
TEST_P(AccessibleEndNumberTest, IsWhatTheQueryGets) {
  const struct {
    const char* name;
    const char* begin;  // typed by keys first
    const char* given;
    const char* shown;
    std::function<void(TInQueryDlg&)> confirm;
  } cases[] = {
      {"pressed by the screen reader", "", "50000001", "50000001",
       [](TInQueryDlg& d) {
         // Presses the button through its accessibility action, not through a mouse event.
         QAccessible::queryAccessibleInterface(d.BitBtnOk)->actionInterface()->doAction(
             QAccessibleActionInterface::pressAction());
       }},
      {"clicked by the program", "5", "50000001", "50000001", [](TInQueryDlg& d) { d.BitBtnOk->click(); }},
      {"with characters the field drops", "", "5000-0001", "50000001", [](TInQueryDlg& d) { d.BitBtnOk->click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg->setBgnNo(QString());
    dlg->setEndNo(QString());
    // Re-shows the dialog that the previous case closed; focus returns to the begin number.
    showDialog();
    ASSERT_EQ(focused(), QStringLiteral("edtBgnNo"));
    QTest::keyClicks(dlg->edtBgnNo, QString::fromLatin1(c.begin));
    GetParam().enter(QAccessible::queryAccessibleInterface(dlg->edtEndNo), QString::fromLatin1(c.given));
    ASSERT_EQ(dlg->edtEndNo->text(), QString::fromLatin1(c.shown)) << "shown in the field";
    ASSERT_EQ(focused(), QStringLiteral("edtBgnNo"));

    QString endWhenClosing;
    const auto connection =
        QObject::connect(dlg.get(), &QDialog::finished, [&] { endWhenClosing = dlg->endNo(); });
    c.confirm(*dlg);
    // Processes events until the dialog is hidden, or until 2000 ms have passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 2000));
    QObject::disconnect(connection);
    EXPECT_EQ(dlg->result(), TInQueryDlg::mrOk);
    EXPECT_EQ(endWhenClosing, QString::fromLatin1(c.shown));
    EXPECT_EQ(dlg->bgnNo(), QString::fromLatin1(c.begin));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AccessibleEndNumberTest,
    ::testing::Values(
        AccessibleEntry{"value",
                        [](QAccessibleInterface* field, const QString& text) { field->setText(QAccessible::Value, text); }},
        AccessibleEntry{"inserted_text",
                        [](QAccessibleInterface* field, const QString& text) {
                          ASSERT_NE(field->editableTextInterface(), nullptr);
                          field->editableTextInterface()->insertText(0, text);
                        }},
        AccessibleEntry{"replaced_text",
                        [](QAccessibleInterface* field, const QString& text) {
                          ASSERT_NE(field->editableTextInterface(), nullptr);
                          field->editableTextInterface()->replaceText(0, 0, text);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// Esc from the end date closes the dialog; the next showing must start in the begin number.
TEST_F(InQueryDlgTest, EveryShowingStartsInTheBeginNumber) {
  dlg->dtpEnd->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Escape);
  ASSERT_FALSE(dlg->isVisible());
  showDialog();
  EXPECT_EQ(focused(), QStringLiteral("edtBgnNo"));
}

TEST_F(InQueryDlgTest, MaxLengthOfTheQueryCommandHolds) {
  // The limit of 9 from SetUp cuts ten digits to "123456789"; the extra digit raises no alert.
  QTest::keyClicks(dlg->edtBgnNo, QStringLiteral("1234567890"));
  EXPECT_EQ(dlg->bgnNo(), QStringLiteral("123456789"));
  // The new limit of 8 applies to the end field as well, giving "12345678".
  dlg->setNoMaxLength(8);
  dlg->edtEndNo->setFocus(Qt::TabFocusReason);
  // Clears whatever the end field held, so that the result shows only the effect of the limit.
  dlg->setEndNo(QString());
  QTest::keyClicks(dlg->edtEndNo, QStringLiteral("1234567890"));
  EXPECT_EQ(dlg->endNo(), QStringLiteral("12345678"));
  EXPECT_EQ(beeps.count(), 0);
}

// Clicking 6 pixels from the right edge opens the calendar. It must appear at the field's
// bottom-left corner, and Esc must close only the popup.
TEST_F(InQueryDlgTest, CalendarDropsDownFromTheLeftEdgeAndEscClosesOnlyIt) {
  dlg->dtpBgn->setFocus(Qt::TabFocusReason);
  QTest::mouseClick(dlg->dtpBgn, Qt::LeftButton, {}, QPoint(dlg->dtpBgn->width() - 6, 10));
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  // The active popup may be the calendar itself or a container holding it.
  ASSERT_TRUE(popup->isAncestorOf(dlg->dtpBgn->calendarWidget()) || popup == dlg->dtpBgn->calendarWidget());
  // The off-screen platform shifts every top-level window by its 2-pixel
  // frame margin, popups included; a calendar aligned to the right edge would
  // start 100 pixels further left.
  const QPoint below = dlg->dtpBgn->mapToGlobal(QPoint(0, dlg->dtpBgn->height()));
  EXPECT_NEAR(popup->geometry().left(), below.x(), 2);
  EXPECT_NEAR(popup->geometry().top(), below.y(), 2);
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(InQueryDlgTest, DatesShowInTheRegionalShortFormat) {
  // Display format yyyy/M/d prints no leading zeros: 1 February 2005 shows as 2005/2/1.
  dlg->setBgnDate(QDate(2005, 2, 1));
  dlg->setEndDate(QDate(2005, 12, 31));
  EXPECT_EQ(dlg->dtpBgn->text(), QStringLiteral("2005/2/1"));
  EXPECT_EQ(dlg->dtpEnd->text(), QStringLiteral("2005/12/31"));
  EXPECT_EQ(dlg->bgnDate(), QDate(2005, 2, 1));
  EXPECT_EQ(dlg->endDate(), QDate(2005, 12, 31));

  // A change of the regional settings shows at the next showing.
  const platform::RegionalFormats saved = platform::regionalFormats();
  platform::RegionalFormats dashes = saved;
  dashes.shortDate = "dd/MM/yyyy";
  dashes.dateSeparator = "-";
  platform::setRegionalFormats(dashes);
  dlg->hide();
  showDialog();
  // Restored before the check, so the text shown must have been fixed when the dialog was shown.
  platform::setRegionalFormats(saved);
  EXPECT_EQ(dlg->dtpBgn->text(), QStringLiteral("01-02-2005"));
  EXPECT_EQ(dlg->bgnDate(), QDate(2005, 2, 1));
}

// The default locale is US English only while the dialog is built, then restored. The calendar's
// language must therefore be fixed at construction.
TEST(InQueryDlgForm, CalendarSpeaksChineseWhateverTheSystemsLanguage) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TInQueryDlg dlg;
  QLocale::setDefault(saved);
  dlg.setBgnDate(QDate(2005, 2, 1));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTest::mouseClick(dlg.dtpBgn, Qt::LeftButton, {}, QPoint(dlg.dtpBgn->width() - 6, 10));
  QCalendarWidget* calendar = dlg.dtpBgn->calendarWidget();
  ASSERT_TRUE(calendar->isVisible());

  // Everything the calendar shows or tells a screen reader, Latin letters nowhere.
  QStringList texts;
  // Gathers the texts, tooltips and accessible names of the buttons, the action texts, and the
  // first row of the day view.
  for (QAbstractButton* b : calendar->findChildren<QAbstractButton*>())
    texts << b->text() << b->toolTip() << b->accessibleName();
  for (QAction* a : calendar->findChildren<QAction*>()) texts << a->text();
  auto* days = calendar->findChild<QAbstractItemView*>();
  ASSERT_NE(days, nullptr);
  // Row 0 of the calendar model is where the weekday names checked below must appear.
  for (int column = 0; column < days->model()->columnCount(); ++column)
    texts << days->model()->index(0, column).data().toString();
  for (const char* word : {"2月", "12月", "週日", "週六", "上個月", "下個月"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(word))) << word << ": " << texts.join(u' ').toStdString();
  // Any ASCII letter anywhere in the gathered texts fails.
  for (const QString& t : texts)
    EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << t.toStdString();

  // The field itself keeps the regional short date.
  EXPECT_EQ(dlg.dtpBgn->text(), QStringLiteral("2005/2/1"));
  // Closes the popup before the dialog is destroyed.
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
}

// Both number inputs share LabelNo and both dates share LabelDate, yet each input needs its own
// accessible name.
TEST(InQueryDlgForm, InputsAreNamedByTheirLabels) {
  TInQueryDlg dlg;
  const struct {
    QWidget* input;
    QLabel* label;
    const char* name;
  } inputs[] = {
      {dlg.edtBgnNo, dlg.LabelNo, "起始單號"},
      {dlg.edtEndNo, dlg.LabelNo, "截止單號"},
      {dlg.dtpBgn, dlg.LabelDate, "起始日期"},
      {dlg.dtpEnd, dlg.LabelDate, "截止日期"},
  };
  for (const auto& i : inputs) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(i.input);
    ASSERT_NE(iface, nullptr) << i.name;
    const QString name = iface->text(QAccessible::Name);
    EXPECT_EQ(name, QString::fromUtf8(i.name));
    // The name carries the label's word ("單　號" reads 單號).
    EXPECT_TRUE(name.contains(i.label->text().remove(QChar(0x3000)))) << i.name;
  }
  // The label is the first input's own, as assistive technology follows it.
  for (const auto& i : {inputs[0], inputs[2]}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(i.input);
    const auto relations = iface->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1) << i.name;
    EXPECT_EQ(relations.front().first->object(), i.label) << i.name;
  }
}

// Checks the settings the dialog holds straight after construction, before any setter has run.
TEST(InQueryDlgForm, StoredSettings) {
  TInQueryDlg dlg;
  EXPECT_EQ(dlg.objectName(), QStringLiteral("InQueryDlg"));
  // The expected title is a single space; the fixture later replaces it through setCaption.
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral(" "));
  EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
  EXPECT_EQ(dlg.font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(dlg.font().pixelSize(), 11);
  EXPECT_EQ(dlg.palette().color(QPalette::Window), dlg.palette().color(QPalette::Button));
  EXPECT_EQ(dlg.Panel->frameShape(), QFrame::NoFrame);

  for (TValidatorEdit* e : {dlg.edtBgnNo, dlg.edtEndNo}) {
    SCOPED_TRACE(e->objectName().toStdString());
    EXPECT_EQ(e->keys(), QStringLiteral("1234567890"));
    EXPECT_EQ(e->useKeys(), veUseKeysAllowed);
    // 5 right after construction; SetUp's setNoMaxLength(9) overrides it.
    EXPECT_EQ(e->maxLength(), 5);
    EXPECT_EQ(e->palette().color(QPalette::Text), QColor(Qt::black));
  }
  EXPECT_EQ(dlg.LabelNo->text(), QStringLiteral("單\u3000號"));
  EXPECT_EQ(dlg.LabelDate->text(), QStringLiteral("日\u3000期"));
  for (QLabel* l : {dlg.LabelNo, dlg.LabelDate}) {
    EXPECT_TRUE(l->alignment().testFlag(Qt::AlignVCenter));
    EXPECT_EQ(l->palette().color(QPalette::WindowText), kNavy);
  }
  for (QDateEdit* d : {dlg.dtpBgn, dlg.dtpEnd}) {
    SCOPED_TRACE(d->objectName().toStdString());
    EXPECT_TRUE(d->calendarPopup());
    // Masking with TimeSections_Mask must give zero, so the pickers show no time part.
    EXPECT_EQ(d->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
    EXPECT_EQ(d->displayFormat(), QStringLiteral("yyyy/M/d"));
    EXPECT_EQ(d->palette().color(QPalette::Text), kNavy);
  }
  EXPECT_EQ(dlg.BitBtnOk->text(), QStringLiteral("查詢"));
  EXPECT_EQ(dlg.BitBtnCancel->text(), QStringLiteral("取消"));
  EXPECT_EQ(dlg.BitBtnOk->iconSize(), QSize(16, 16));
  EXPECT_EQ(dlg.BitBtnCancel->iconSize(), QSize(18, 18));
  for (QPushButton* b : {dlg.BitBtnOk, dlg.BitBtnCancel}) {
    SCOPED_TRACE(b->objectName().toStdString());
    // With neither button default nor autoDefault, QDialog presses no button on Enter. The Enter
    // behaviour of EnterKeyTest comes from the dialog itself.
    EXPECT_FALSE(b->autoDefault());
    EXPECT_FALSE(b->isDefault());
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), kNavy);
  }
  // Every input, button and label must use 13-pixel glyphs drawn without antialiasing.
  for (QWidget* w : std::initializer_list<QWidget*>{dlg.edtBgnNo, dlg.edtEndNo, dlg.dtpBgn, dlg.dtpEnd,
                                                    dlg.BitBtnOk, dlg.BitBtnCancel, dlg.LabelNo, dlg.LabelDate}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_EQ(w->font().family(), QStringLiteral("細明體"));
    EXPECT_EQ(w->font().pixelSize(), 13);
    EXPECT_TRUE(w->font().styleStrategy() & QFont::NoAntialias);
  }
}

// Drawn without smoothing, a label holds its navy strokes on the background
// and nothing in between.
TEST(InQueryDlgForm, LabelsAreDrawnWithoutSmoothing) {
  TInQueryDlg dlg;
  // Counts the distinct colours in the grabbed label image: exactly two, the background and navy.
  for (QLabel* label : {dlg.LabelNo, dlg.LabelDate}) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QImage img = label->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    EXPECT_TRUE(colours.contains(QColor(0, 0, 128).rgb())) << "the caption is drawn";
    EXPECT_EQ(colours.size(), 2) << "only the background and the navy strokes";
  }
}

// The bevel is 20x12 pixels. Rows 10 and 11 must be Dark over Light at x 0, 10 and 19, while row 5
// is not Dark, giving a line along the bottom rather than a box.
TEST(InQueryDlgForm, SeparatorIsALineAlongTheBottom) {
  TInQueryDlg dlg;
  for (QWidget* bevel : {dlg.bvlNo, dlg.bvlDate}) {
    SCOPED_TRACE(bevel->objectName().toStdString());
    const QImage img = bevel->grab().toImage();
    ASSERT_EQ(img.size(), QSize(20, 12));
    const QPalette& pal = bevel->palette();
    for (int x : {0, 10, 19}) {
      EXPECT_EQ(img.pixel(x, 10), pal.color(QPalette::Dark).rgb());
      EXPECT_EQ(img.pixel(x, 11), pal.color(QPalette::Light).rgb());
      EXPECT_NE(img.pixel(x, 5), pal.color(QPalette::Dark).rgb());
    }
  }
}

// Static picture function taking the enabled flag, its side length, and whether blue must appear.
struct PictureCase {
  const char* name;
  QPixmap (*picture)(bool);
  int size;
  bool hasBlue;
};

// Counts the opaque red, blue and grey pixels of each picture in both states. The enabled pictures
// need red and no grey, and blue only in the left half of the OK picture. The disabled pictures
// need grey and no red or blue.
TEST(InQueryDlgForm, ButtonPictures) {
  const PictureCase cases[] = {
      {"ok", &TInQueryDlg::okPicture, 16, true},
      {"cancel", &TInQueryDlg::cancelPicture, 18, false},
  };
  for (const PictureCase& c : cases) {
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
      const QImage img = c.picture(enabled).toImage();
      ASSERT_EQ(img.size(), QSize(c.size, c.size));
      int red = 0, blueLeft = 0, blueRight = 0, grey = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QColor px = img.pixelColor(x, y);
          if (px.alpha() == 0) continue;
          if (px.red() > 200 && px.green() < 60 && px.blue() < 60) ++red;
          // The left half is x below size / 2, so x < 8 for the 16-pixel picture.
          if (px.blue() > 200 && px.red() < 60 && px.green() < 60) ++(x < c.size / 2 ? blueLeft : blueRight);
          // Grey means all three channels exactly equal, which includes black and white.
          if (px.red() == px.green() && px.green() == px.blue()) ++grey;
        }
      EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "the corner shows the button through";
      if (enabled) {
        EXPECT_GT(red, 10);
        EXPECT_EQ(grey, 0);
        EXPECT_EQ(blueLeft > 0, c.hasBlue) << "the brace stands left of the question mark";
        EXPECT_EQ(blueRight, 0);
      } else {
        EXPECT_EQ(red + blueLeft + blueRight, 0);
        EXPECT_GT(grey, 10);
      }
    }
  }
}

// Asks each button's icon for its pixmap at scale factors 1, 2 and 3. The result must be exactly
// factor times the picture size, and each pixel must copy the picture pixel at (x / factor, y /
// factor). At factor 2, pixel (5, 3) must equal picture pixel (2, 1).
TEST(InQueryDlgForm, ButtonPicturesStaySharpOnAScaledScreen) {
  TInQueryDlg dlg;
  const struct {
    QPushButton* button;
    QPixmap (*picture)(bool);
  } buttons[] = {{dlg.BitBtnOk, &TInQueryDlg::okPicture}, {dlg.BitBtnCancel, &TInQueryDlg::cancelPicture}};
  for (const auto& b : buttons) {
    for (bool enabled : {true, false}) {
      const QImage picture = b.picture(enabled).toImage().convertToFormat(QImage::Format_ARGB32);
      for (qreal factor : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(b.button->objectName().toStdString() + (enabled ? " enabled x" : " disabled x") +
                     std::to_string(factor));
        const QImage shown = b.button->icon()
                                 .pixmap(picture.size(), factor, enabled ? QIcon::Normal : QIcon::Disabled)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), picture.size() * factor);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
          for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != picture.pixel(int(x / factor), int(y / factor))) ++differing;
        EXPECT_EQ(differing, 0) << "every picture pixel a square of screen pixels";
      }
    }
  }
}

// A regional date format, its date separator, and the Qt display format expected from them.
struct FormatCase {
  const char* regional;
  const char* separator;
  const char* qt;
};

TEST(QtDateFormat, TranslatesRegionalLetters) {
  // Expected translations: '/' becomes the separator; a single y becomes yy and five become yyyy;
  // quoted literals are merged with the separator that follows into one quoted run; single-quoted
  // ideographs end up unquoted; "gg" is dropped, leaving its trailing space.
  const FormatCase cases[] = {
      {"yyyy/M/d", "/", "yyyy/M/d"},
      {"yyyy/MM/dd", "-", "yyyy-MM-dd"},
      {"d/M/yy", ".", "d.M.yy"},
      {"d/M/y", "/", "d/M/yy"},
      {"dd-MMM-yyyyy", "/", "dd-MMM-yyyy"},
      {"yyyy'年'M'月'd'日'", "/", "yyyy年M月d日"},
      {"dddd, MMMM dd \"de\" yyyy", "/", "dddd, MMMM dd' de 'yyyy"},
      {"'it''s' d", "/", "'it''s 'd"},
      {"\"a/b\"/d", "-", "'a/b-'d"},
      {"gg yyyy/M/d", "/", " yyyy/M/d"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.regional);
    EXPECT_EQ(qtDateFormat(c.regional, c.separator).toStdString(), c.qt);
  }
}

// exec runs a modal loop, and the zero-delay timer fires inside it. The timer types "5" into the
// begin number and sends the key; for Space it first moves the focus to OK.
TEST(InQueryDlgRun, ExecReturnsTheResultOfTheWayItEnded) {
  struct Case {
    const char* name;
    Qt::Key key;
    int result;
  } cases[] = {{"space_on_ok", Qt::Key_Space, TInQueryDlg::mrOk}, {"esc", Qt::Key_Escape, TInQueryDlg::mrCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInQueryDlg dlg;
    QTimer::singleShot(0, &dlg, [&] {
      // An ASSERT here returns only from the lambda, so no keys are sent.
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
      QTest::keyClicks(dlg.edtBgnNo, QStringLiteral("5"));
      if (c.key == Qt::Key_Space) dlg.BitBtnOk->setFocus(Qt::TabFocusReason);
      QTest::keyClick(QApplication::focusWidget(), c.key);
    });
    EXPECT_EQ(dlg.exec(), c.result);
    // The begin text stays readable after exec returns.
    EXPECT_EQ(dlg.bgnNo(), QStringLiteral("5"));
  }
}

}  // namespace
