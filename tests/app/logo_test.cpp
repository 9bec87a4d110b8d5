// The start-up notice box.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "app/Logo.h"
#include "helpers.h"

namespace {

// The box has a fixed size, as equal minimum and maximum sizes show, and only a close button in
// its title bar. The memo takes the top 73 pixels and the panel the remaining 50, adding up to the
// box height of 123.
TEST(LogoBox, Layout) {
  TLogoBox box;
  EXPECT_EQ(box.objectName(), QStringLiteral("LogoBox"));
  EXPECT_EQ(box.windowTitle(), QStringLiteral("注意事項"));
  EXPECT_EQ(box.size(), QSize(387, 123));
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed border: not resizable";
  const Qt::WindowFlags flags = box.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);

  EXPECT_EQ(box.Memo->geometry(), QRect(0, 0, 387, 73));
  EXPECT_EQ(box.Panel->geometry(), QRect(0, 73, 387, 50));
  // The button's geometry is relative to its parent, the panel, so it sits at y 73 + 10 = 83 in
  // the box.
  EXPECT_EQ(box.BitBtnOk->geometry(), QRect(150, 10, 95, 30));
  EXPECT_EQ(box.BitBtnOk->parentWidget(), box.Panel);
}

// Split on newline characters, the memo holds exactly three lines, and it stays editable.
TEST(LogoBox, Texts) {
  TLogoBox box;
  const QStringList lines = box.Memo->toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("使用本軟體須注意事項："));
  EXPECT_EQ(lines[1], QStringLiteral("●用本程式時，請把門市電腦作業管理系統關閉，"));
  EXPECT_EQ(lines[2], QStringLiteral("\u3000再執行。"));
  // Checking the code point proves the third line starts with the ideographic space U+3000 and not
  // an ordinary space.
  EXPECT_EQ(lines[2].at(0).unicode(), 0x3000);
  EXPECT_FALSE(box.Memo->isReadOnly());
  EXPECT_EQ(box.BitBtnOk->text(), QStringLiteral("確定"));
  EXPECT_FALSE(box.BitBtnOk->icon().isNull());
}

TEST(LogoBox, FontsAndColours) {
  TLogoBox box;
  EXPECT_EQ(box.font().pixelSize(), 11);
  EXPECT_EQ(box.font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(box.Memo->font().family(), QStringLiteral("細明體"));
  EXPECT_EQ(box.Memo->font().pixelSize(), 15);
  // QFontInfo reports the family actually matched, so this check depends on the fonts installed
  // where the tests run; it differs from the requested family checked above.
  EXPECT_EQ(QFontInfo(box.Memo->font()).family(), QStringLiteral("AR PL UMing TW"));
  EXPECT_EQ(box.Memo->palette().color(QPalette::Text), QColor(0, 0, 128));
  EXPECT_EQ(box.Memo->palette().color(QPalette::Base), box.palette().color(QPalette::Button));
  EXPECT_EQ(box.BitBtnOk->font().family(), QStringLiteral("新細明體"));
  EXPECT_EQ(box.BitBtnOk->font().pixelSize(), 13);
  EXPECT_EQ(box.BitBtnOk->palette().color(QPalette::ButtonText), QColor(0, 0, 128));
}

// One way of ending the box: name becomes the generated test name, and close ends the open box.
struct Ending {
  const char* name;
  std::function<void(TLogoBox&)> close;
};

class LogoBoxEnding : public ::testing::TestWithParam<Ending> {};

// However the user ends it, the box closes with the result OK, and the OK
// button had the focus while it was open.
TEST_P(LogoBoxEnding, ClosesWithResultOk) {
  TLogoBox box;
  QWidget* focused = nullptr;
  bool isDefault = false;
  // The callback acts only for this box, and records focus and default state before ending it,
  // since once exec returns they no longer describe the open box.
  whenModal([&](QWidget* modal) {
    if (modal != &box) return;
    // The window system may hand the box the focus a little after showing it
    // (slow under a sanitizer build on a busy machine).
    QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000);
    focused = QApplication::focusWidget();
    isDefault = box.BitBtnOk->isDefault();
    GetParam().close(box);
  });
  EXPECT_EQ(box.exec(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(focused, box.BitBtnOk);
  EXPECT_TRUE(isDefault);
}

INSTANTIATE_TEST_SUITE_P(
    App, LogoBoxEnding,
    ::testing::Values(
        Ending{"ok_button", [](TLogoBox& b) { QTest::mouseClick(b.BitBtnOk, Qt::LeftButton); }},
        Ending{"close_box", [](TLogoBox& b) { b.close(); }},
        Ending{"enter_key", [](TLogoBox& b) { QTest::keyClick(&b, Qt::Key_Return); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape is pressed while the box runs modally and its visibility recorded at once; the OK click
// then ends exec so the test cannot hang.
TEST(LogoBox, EscapeDoesNotCloseIt) {
  TLogoBox box;
  bool stillOpen = false;
  whenModal([&](QWidget*) {
    QTest::keyClick(&box, Qt::Key_Escape);
    stillOpen = box.isVisible();
    box.BitBtnOk->click();
  });
  box.exec();
  EXPECT_TRUE(stillOpen);
}

}  // namespace
