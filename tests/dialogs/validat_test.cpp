/*
 * Tests for TValidatorEdit, a line edit that filters text through a key list used either as the
 * only allowed characters or as forbidden ones. The fixture shows and focuses one edit and counts
 * beeps through testutil::BeepCounter. Tables of typed keys and of setText inputs drive
 * parameterized tests. Further tests cover hand-built key events carrying control characters, keys
 * that deliver several characters, input method commits, paste, the max length and the changed
 * signal. Each case states its expected text, caret and beep count.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>

#include "beep_counter.h"
#include "dialogs/Validat.h"

namespace {

// A shown, focused field with the filter of the document-number fields.
class ValidatorEditTest : public ::testing::Test {
 protected:
  // The edit is shown, made active and focused before any key is sent; ASSERT stops the test if
  // the window never becomes active.
  void SetUp() override {
    edit = std::make_unique<TValidatorEdit>();
    edit->resize(120, 21);
    edit->show();
    edit->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(edit.get()));
    edit->setFocus();
    // Reset last so that nothing done while showing the window counts as a beep.
    beeps.reset();
  }

  // Keys are set before the mode: switching to allowed while the list is still empty strips the
  // whole field, as AllowingNothingEmptiesTheFieldAndRejectsEveryKey shows.
  void useDigits() {
    edit->setKeys(QStringLiteral("1234567890"));
    edit->setUseKeys(veUseKeysAllowed);
  }

  testutil::BeepCounter beeps;
  std::unique_ptr<TValidatorEdit> edit;
};

// One typed key on the text "45": where the caret starts, the key and modifiers, and the text,
// caret and beep count expected after it.
struct KeyCase {
  const char* name;
  int cursorBefore;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* textAfter;
  int cursorAfter;
  int beeps;
};
// Makes gtest print a failing case by its name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DigitsKeyTest : public ValidatorEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DigitsKeyTest, TypedKeyIsFilteredOrActsAsUsual) {
  const KeyCase& c = GetParam();
  useDigits();
  edit->setText(QStringLiteral("45"));
  edit->setCursorPosition(c.cursorBefore);
  // Reset again so that only the click below is counted.
  beeps.reset();

  QTest::keyClick(edit.get(), c.key, c.modifiers);

  EXPECT_EQ(edit->text().toStdString(), c.textAfter);
  EXPECT_EQ(edit->cursorPosition(), c.cursorAfter);
  EXPECT_EQ(beeps.count(), c.beeps);
}

// Example: "digit_in_the_middle" puts the caret between 4 and 5, so 7 gives "475" with the caret
// at 2. Backspace and every Enter variant are refused with a beep like letters. Delete and the
// caret keys work as usual without one.
const KeyCase kDigitKeys[] = {
    {"letter", 2, Qt::Key_A, Qt::NoModifier, "45", 2, 1},
    {"capital", 2, Qt::Key_A, Qt::ShiftModifier, "45", 2, 1},
    {"hyphen", 2, Qt::Key_Minus, Qt::NoModifier, "45", 2, 1},
    {"space", 2, Qt::Key_Space, Qt::NoModifier, "45", 2, 1},
    {"backspace_erases_nothing", 2, Qt::Key_Backspace, Qt::NoModifier, "45", 2, 1},
    {"enter", 2, Qt::Key_Return, Qt::NoModifier, "45", 2, 1},
    {"keypad_enter", 2, Qt::Key_Enter, Qt::KeypadModifier, "45", 2, 1},
    {"shift_enter", 2, Qt::Key_Return, Qt::ShiftModifier, "45", 2, 1},
    {"digit", 2, Qt::Key_7, Qt::NoModifier, "457", 3, 0},
    {"digit_in_the_middle", 1, Qt::Key_7, Qt::NoModifier, "475", 2, 0},
    {"delete", 0, Qt::Key_Delete, Qt::NoModifier, "5", 0, 0},
    {"left", 2, Qt::Key_Left, Qt::NoModifier, "45", 1, 0},
    {"right", 0, Qt::Key_Right, Qt::NoModifier, "45", 1, 0},
    {"home", 2, Qt::Key_Home, Qt::NoModifier, "45", 0, 0},
    {"end", 0, Qt::Key_End, Qt::NoModifier, "45", 2, 0},
};

// The case name becomes the test name's suffix, so names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Keys, DigitsKeyTest, ::testing::ValuesIn(kDigitKeys),
                         [](const auto& info) { return std::string(info.param.name); });

struct RawKeyCase {
  const char* name;
  Qt::Key key;
  const char* text;
  const char* textAfter;
  bool accepted;
};

// An X11 keyboard attaches a control character to Delete, Tab and Esc; they
// still are no typed characters: Delete deletes, and Tab and Esc are left
// (ignored) for the dialog around the field.
TEST_F(ValidatorEditTest, KeysThatTypeNothingIgnoreTheirControlCharacter) {
  // Delete must be taken (accepted), while Escape and Tab stay unaccepted so the surrounding
  // dialog can act on them.
  const RawKeyCase cases[] = {
      {"delete", Qt::Key_Delete, "\x7f", "5", true},
      {"escape", Qt::Key_Escape, "\x1b", "45", false},
      {"tab", Qt::Key_Tab, "\t", "45", false},
  };
  for (const RawKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    useDigits();
    edit->setText(QStringLiteral("45"));
    edit->setCursorPosition(0);
    beeps.reset();
    // Built by hand so the event carries the control character as its text; the flag is cleared
    // first so isAccepted afterwards shows only what the edit decided.
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    press.setAccepted(false);
    edit->event(&press);
    EXPECT_EQ(edit->text().toStdString(), c.textAfter);
    EXPECT_EQ(press.isAccepted(), c.accepted);
    EXPECT_EQ(beeps.count(), 0);
  }
}

// An empty list used as forbidden forbids nothing: "a-Z 7" is typed, Backspace removes the 7, and
// the inserted text is kept whole.
TEST_F(ValidatorEditTest, InitialFilterLetsEverythingThrough) {
  EXPECT_TRUE(edit->keys().isEmpty());
  EXPECT_EQ(edit->useKeys(), veUseKeysForbidden);
  QTest::keyClicks(edit.get(), QStringLiteral("a-Z 7"));
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  edit->insert(QStringLiteral("單號"));
  EXPECT_EQ(edit->text(), QStringLiteral("a-Z 單號"));
  EXPECT_EQ(beeps.count(), 0);
}

// Trace: a, b and c pass; A, B and C each beep once, giving 3.
TEST_F(ValidatorEditTest, KeysAreCaseSensitive) {
  edit->setKeys(QStringLiteral("abc"));
  edit->setUseKeys(veUseKeysAllowed);
  QTest::keyClicks(edit.get(), QStringLiteral("aAbBcC"));
  EXPECT_EQ(edit->text(), QStringLiteral("abc"));
  EXPECT_EQ(beeps.count(), 3);
}

// Only the mode changes here; the empty key list then allows nothing. Afterwards "1", "a", " " and
// Backspace are four refused keys, four beeps.
TEST_F(ValidatorEditTest, AllowingNothingEmptiesTheFieldAndRejectsEveryKey) {
  edit->setText(QStringLiteral("ab12"));
  QSignalSpy changed(edit.get(), &TValidatorEdit::changed);

  edit->setUseKeys(veUseKeysAllowed);
  EXPECT_EQ(edit->text(), QString());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), QString());
  EXPECT_EQ(beeps.count(), 0) << "the strip pass is silent";

  QTest::keyClicks(edit.get(), QStringLiteral("1a "));
  QTest::keyClick(edit.get(), Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(beeps.count(), 4);
}

// The mode stays forbidden: forbidding "ab" turns "a1b2" into "12", and then forbidding "12"
// empties it.
TEST_F(ValidatorEditTest, ChangingKeysStripsAtOnce) {
  edit->setText(QStringLiteral("a1b2"));
  edit->setKeys(QStringLiteral("ab"));
  EXPECT_EQ(edit->text(), QStringLiteral("12"));
  edit->setKeys(QStringLiteral("12"));
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(beeps.count(), 0);
}

// Keys refused for length make no beep; only the filter beeps.
TEST_F(ValidatorEditTest, MaxLengthStillLimitsTypedDigits) {
  useDigits();
  edit->setMaxLength(3);
  QTest::keyClicks(edit.get(), QStringLiteral("12345"));
  EXPECT_EQ(edit->text(), QStringLiteral("123"));
  EXPECT_EQ(beeps.count(), 0) << "refused by the length, not by the filter";
}

// Key_unknown with the text "1a2": 1 and 2 are inserted and the single refused "a" beeps once.
TEST_F(ValidatorEditTest, KeyDeliveringSeveralCharactersKeepsThoseThatPass) {
  useDigits();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("1a2"));
  QApplication::sendEvent(edit.get(), &press);
  EXPECT_EQ(edit->text(), QStringLiteral("12"));
  EXPECT_EQ(beeps.count(), 1);
}

// Chinese users type through an input method, which commits its text in one
// event: every committed character that does not pass is an alert of its own.
TEST_F(ValidatorEditTest, InputMethodCommitsAreFilteredWithAnAlertEach) {
  // The cases run in order on one text, each starting from where the last one left the text and
  // caret. Example: "12" at caret 1 gives "4125" with the caret at 3. From there "一２3" keeps only
  // 3 ("41235") and beeps twice.
  useDigits();
  edit->setText(QStringLiteral("45"));
  edit->setCursorPosition(1);
  const struct {
    const char* name;
    QString commit;
    QString textAfter;
    int beeps;
  } cases[] = {
      {"digits pass", QStringLiteral("12"), QStringLiteral("4125"), 0},
      {"chinese and full-width digits rejected", QStringLiteral("一２3"), QStringLiteral("41235"), 2},
      {"nothing passes", QStringLiteral("中文"), QStringLiteral("41235"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    beeps.reset();
    QInputMethodEvent commit;
    commit.setCommitString(c.commit);
    QApplication::sendEvent(edit.get(), &commit);
    EXPECT_EQ(edit->text(), c.textAfter);
    EXPECT_EQ(beeps.count(), c.beeps);
  }
  // A composition still being edited is not typed yet: no alert.
  beeps.reset();
  // A preedit string without a commit only shows the composition in progress; nothing is inserted
  // yet.
  QInputMethodEvent composing(QStringLiteral("ㄓㄨㄥ"), {});
  QApplication::sendEvent(edit.get(), &composing);
  EXPECT_EQ(beeps.count(), 0);
  // An empty event ends the composition without committing, so the text must stay as it was.
  QInputMethodEvent done;
  QApplication::sendEvent(edit.get(), &done);
  EXPECT_EQ(edit->text(), QStringLiteral("41235"));
}

// Strip first: "A1B2C3D4" becomes "1234", then the cut gives "123". Cutting first would have left
// "A1B" and only "1".
TEST_F(ValidatorEditTest, SetTextStripsBeforeCuttingToMaxLength) {
  useDigits();
  edit->setMaxLength(3);
  edit->setText(QStringLiteral("A1B2C3D4"));
  EXPECT_EQ(edit->text(), QStringLiteral("123"));
  EXPECT_EQ(beeps.count(), 0);
}

struct StripCase {
  const char* name;
  const char* keys;
  TUseKeys useKeys;
  const char* input;
  const char* expected;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripTest : public ValidatorEditTest, public ::testing::WithParamInterface<StripCase> {};

// Setting the text from the program runs the strip pass; listeners of the
// change event see only the result, and nothing beeps.
TEST_P(StripTest, SetTextKeepsOnlyCharactersThatPass) {
  const StripCase& c = GetParam();
  edit->setKeys(QString::fromUtf8(c.keys));
  edit->setUseKeys(c.useKeys);
  QSignalSpy changed(edit.get(), &TValidatorEdit::changed);

  // The strip runs inside setText, so listeners get a single changed signal carrying the stripped
  // result.
  edit->setText(QString::fromUtf8(c.input));

  EXPECT_EQ(edit->text().toStdString(), c.expected);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString().toStdString(), c.expected);
  EXPECT_EQ(beeps.count(), 0);
}

// 一 is A4 40 in code page 950 and 40 is "@"; 中 is A4 A4.
const StripCase kStripCases[] = {
    {"letters_among_digits", "1234567890", veUseKeysAllowed, "A1B2", "12"},
    {"pasted_text", "1234567890", veUseKeysAllowed, "12a3", "123"},
    {"clean_text_unchanged", "1234567890", veUseKeysAllowed, "007", "007"},
    {"no_range_notation", "0-9", veUseKeysAllowed, "5-09x", "-09"},
    {"forbidden_list", "-/ ", veUseKeysForbidden, "12-34 5/6", "123456"},
    {"chinese_with_both_bytes_allowed", "中", veUseKeysAllowed, "中一中", "中中"},
    {"chinese_with_one_byte_forbidden", "@", veUseKeysForbidden, "a一b@中", "ab中"},
    {"character_outside_code_page_removed_whole", "12", veUseKeysAllowed, "1\U0001F600\U0001F6002", "12"},
    {"empty_forbidden_list_keeps_all", "", veUseKeysForbidden, "a一\U0001F600", "a一\U0001F600"},
};

// In the cases, "0-9" is three literal characters, not a range. A character whose bytes do not all
// pass, or that is outside the code page, is removed whole.
INSTANTIATE_TEST_SUITE_P(Texts, StripTest, ::testing::ValuesIn(kStripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "12a3" is stripped to "123" and inserted at caret 1 of "45". That gives "41235" with the caret
// at 4, just after the pasted digits, and a single changed signal.
TEST_F(ValidatorEditTest, PasteIsStrippedAndTheCaretStaysAfterIt) {
  useDigits();
  edit->setText(QStringLiteral("45"));
  edit->setCursorPosition(1);
  QApplication::clipboard()->setText(QStringLiteral("12a3"));
  QSignalSpy changed(edit.get(), &TValidatorEdit::changed);

  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);

  EXPECT_EQ(edit->text(), QStringLiteral("41235"));
  EXPECT_EQ(edit->cursorPosition(), 4);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("41235"));
  EXPECT_EQ(beeps.count(), 0);
}

// The paste is first cut to the three free places, "1a2", and then stripped to "12". Stripping
// first would have given "123".
TEST_F(ValidatorEditTest, PasteIsCutToMaxLengthBeforeTheStrip) {
  useDigits();
  edit->setMaxLength(3);
  QApplication::clipboard()->setText(QStringLiteral("1a234"));
  QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("12"));
}

}  // namespace
