// The record grid as a holder of its settings: defaults, the rules its setters
// apply, definition lines and colour values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <stdexcept>

#include "grid/Colors.h"
#include "grid/Wwdbgrid.h"

namespace {

TEST(GridSettings, DefaultsOfAFreshGrid) {
  TwwDBGrid grid;
  EXPECT_EQ(grid.Options(), dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit | dgWordWrap);
  EXPECT_EQ(grid.KeyOptions(), dgAllowDelete | dgAllowInsert);
  EXPECT_TRUE(grid.UseTFields());
  EXPECT_TRUE(grid.ControlInfoInDataset());
  EXPECT_FALSE(grid.EditCalculated());
  EXPECT_FALSE(grid.ReadOnly());
  EXPECT_EQ(grid.FixedCols(), 0);
  EXPECT_EQ(grid.RowHeightPercent(), 100);
  EXPECT_EQ(grid.TitleLines(), 1);
  EXPECT_EQ(grid.TitleAlignment(), taLeftJustify);
  EXPECT_EQ(grid.TitleColor(), clBtnFace);
  EXPECT_EQ(grid.Color(), clWindow);
  EXPECT_EQ(grid.MemoAttributes(), mSizeable | mWordWrap);
  EXPECT_EQ(grid.LineStyle(), glsDynamic);
  EXPECT_EQ(grid.LineColors().DataColor, clSilver);
  EXPECT_EQ(grid.LineColors().ShadowColor, clBtnShadow);
  EXPECT_EQ(grid.LineColors().HighlightColor, clBtnHighlight);
  EXPECT_EQ(grid.LineColors().FixedColor, clBlack);
  EXPECT_EQ(grid.PadColumnStyle(), pcsPadHeaderAndData);
  EXPECT_TRUE(grid.ShowHorzScrollBar());
  EXPECT_TRUE(grid.ShowVertScrollBar());
  EXPECT_TRUE(grid.Selected().isEmpty());
  EXPECT_TRUE(grid.ControlType().isEmpty());

  const TwwIniAttributes& ini = grid.IniAttributes();
  EXPECT_FALSE(ini.Enabled);
  EXPECT_FALSE(ini.SaveToRegistry);
  EXPECT_TRUE(ini.FileName.isEmpty());
  EXPECT_TRUE(ini.SectionName.isEmpty());
  EXPECT_EQ(ini.Delimiter, QStringLiteral(";;"));
  EXPECT_FALSE(ini.CheckNewFields);
}

// The rules of the setters, seen in the heights they give: with Arial of 13
// pixels (text height 15) a data row is (18 x percent) div 100 high, and a
// title row of 新細明體 15 pixels 15 x lines + 4.
TEST(GridSettings, RowHeightPercentAndTitleLinesGiveTheRowHeights) {
  const struct {
    const char* name;
    int percent;
    int titleLines;
    int rowHeight;
    int titleHeight;
  } cases[] = {
      {"the master grids", 120, 1, 21, 19},
      {"percent 100", 100, 1, 18, 19},
      {"percent 0 is stored as 100", 0, 1, 18, 19},
      {"negative percent is stored as 100", -5, 1, 18, 19},
      {"three title lines", 120, 3, 21, 49},
      {"title lines 0 are ignored", 120, 0, 21, 19},
      {"negative title lines are ignored", 120, -1, 21, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwwDBGrid grid;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    grid.setFont(font);
    QFont title(QStringLiteral("新細明體"));
    title.setPixelSize(15);
    grid.setTitleFont(title);
    // Setting 50 first means each case starts from a stored percent other than the default. With
    // 50 left in place the data row would be (18 x 50) div 100 = 9 high. The 0 and -5 cases expect
    // 18, so an invalid percent is stored as 100 and does not keep the earlier value.
    grid.setRowHeightPercent(50);
    grid.setRowHeightPercent(c.percent);
    // The title lines start at 1, so ignoring 0 or -1 keeps 15 x 1 + 4 = 19. Three lines give 15 x
    // 3 + 4 = 49. A percent of 120 gives (18 x 120) div 100 = 2160 div 100 = 21.
    grid.setTitleLines(c.titleLines);
    EXPECT_EQ(grid.DataRowHeight(), c.rowHeight);
    EXPECT_EQ(grid.TitleRowHeight(), c.titleHeight);
  }
}

// Assigned lines replace the old ones as a whole and take effect at the next
// layout rebuild.
TEST(GridSettings, AssignedDefinitionLinesTakeEffectAtTheNextRebuild) {
  TwwDBGrid grid;
  // With UseTFields off, the columns come from the definition lines.
  grid.setUseTFields(false);
  grid.setSelected({QStringLiteral("A\t5\tx\tF"), QStringLiteral("B\t6\ty\tF")});
  grid.RebuildColumnLayout();
  // Two lines give three columns because the indicator column, on by default through dgIndicator,
  // counts as column 0.
  ASSERT_EQ(grid.ColCount(), 3);
  grid.setSelected({QStringLiteral("Selected\t5\t選取\tF")});
  EXPECT_EQ(grid.ColCount(), 3) << "nothing changes before the rebuild";
  grid.RebuildColumnLayout();
  EXPECT_EQ(grid.ColCount(), 2);
  // ColumnTitle counts data columns only, so index 0 is the first definition line.
  EXPECT_EQ(grid.ColumnTitle(0), QStringLiteral("選取"));
}

// One lookup per parameter: the field asked for, whether DefinitionOf should report a match, and
// the title expected when it does.
struct DefinitionCase {
  const char* name;
  QString field;
  bool found;
  QString title;
};

class DefinitionLookup : public ::testing::TestWithParam<DefinitionCase> {};

// The lookup ignores the case of ASCII letters only, and takes the first line.
TEST_P(DefinitionLookup, FindsTheFirstLineOfTheField) {
  // TrNo appears twice in different case, so the first line must win. The "Ａmount" line starts
  // with a full-width letter, and "NoTab" has only a field part.
  TwwDBGrid grid;
  grid.setSelected({
      QStringLiteral("Selected\t4\t選取\tF"),
      QStringLiteral("TrNo\t10\t傳票編號\tF"),
      QStringLiteral("trno\t3\tsecond\tF"),
      QStringLiteral("Ａmount\t10\t全形\tF"),
      QStringLiteral("NoTab"),
  });
  const DefinitionCase& c = GetParam();
  TwwColumnDefinition d;
  // DefinitionOf reports the match through its return value and fills d. Title is compared only
  // when a line was found.
  ASSERT_EQ(grid.DefinitionOf(c.field, d), c.found);
  if (c.found) {
    EXPECT_EQ(d.Title, c.title);
  }
}

// The lambda turns each case name into the test name suffix, and gtest accepts only letters,
// digits and underscores there. "prefix_only" shows that "Select" does not match "Selected", so
// the whole field part must match. "full_width_letter_other_case" fails because Ａ and ａ differ in
// case outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Grid, DefinitionLookup,
    ::testing::Values(
        DefinitionCase{"exact", QStringLiteral("Selected"), true, QStringLiteral("選取")},
        DefinitionCase{"lower_case", QStringLiteral("selected"), true, QStringLiteral("選取")},
        DefinitionCase{"first_of_two", QStringLiteral("TRNO"), true, QStringLiteral("傳票編號")},
        DefinitionCase{"full_width_letter_exact", QStringLiteral("Ａmount"), true, QStringLiteral("全形")},
        DefinitionCase{"full_width_letter_other_case", QStringLiteral("ａmount"), false, QString()},
        DefinitionCase{"line_without_tab", QStringLiteral("notab"), true, QString()},
        DefinitionCase{"prefix_only", QStringLiteral("Select"), false, QString()},
        DefinitionCase{"unknown", QStringLiteral("Invoice"), false, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnDefinition, PartsOfALine) {
  // The line is split on tabs. PartCount counts every part, including the sixth "extra", but only
  // the first five are kept as named fields. The width stays text, and the tilde in the title is
  // kept as written.
  const TwwColumnDefinition full =
      TwwColumnDefinition::parse(QStringLiteral("ChgNo\t10\t傳票~號碼\tT\tgroup\textra"));
  EXPECT_EQ(full.FieldName, QStringLiteral("ChgNo"));
  EXPECT_EQ(full.Width, QStringLiteral("10"));
  EXPECT_EQ(full.Title, QStringLiteral("傳票~號碼"));
  EXPECT_EQ(full.ReadOnlyFlag, QStringLiteral("T"));
  EXPECT_EQ(full.GroupName, QStringLiteral("group"));
  EXPECT_EQ(full.PartCount, 6);

  // Parts missing from a short line come back empty, and PartCount reports only the parts present.
  const TwwColumnDefinition shortLine = TwwColumnDefinition::parse(QStringLiteral("ChgNo\t10"));
  EXPECT_EQ(shortLine.PartCount, 2);
  EXPECT_TRUE(shortLine.Title.isEmpty());
  EXPECT_TRUE(shortLine.ReadOnlyFlag.isEmpty());
}

// A TwwColumn keeps only the grid and a field name, and looks its line up again on each getter
// call. The same objects therefore report the new width, label and read-only flag after
// setSelected. "chgno" finds ChgNo through the case-insensitive lookup. A field without a line
// gives width 0 and an empty label.
TEST(ColumnDefinition, ColumnObjectsReadTheirLineOnEveryRequest) {
  TwwDBGrid grid;
  grid.setSelected({QStringLiteral("ChgNo\t10\t傳票號碼\tF"), QStringLiteral("Duty\t6\t稅額")});
  TwwColumn chgNo(&grid, QStringLiteral("chgno"));
  TwwColumn duty(&grid, QStringLiteral("Duty"));
  TwwColumn missing(&grid, QStringLiteral("Invoice"));
  EXPECT_EQ(chgNo.DisplayWidth(), 10);
  EXPECT_EQ(chgNo.DisplayLabel(), QStringLiteral("傳票號碼"));
  EXPECT_FALSE(chgNo.ReadOnly());
  EXPECT_FALSE(duty.ReadOnly());  // a missing part reads as "F"
  EXPECT_EQ(missing.DisplayWidth(), 0);
  EXPECT_TRUE(missing.DisplayLabel().isEmpty());

  grid.setSelected({QStringLiteral("ChgNo\t13\t單號\tT\tG1")});
  EXPECT_EQ(chgNo.DisplayWidth(), 13);
  EXPECT_EQ(chgNo.DisplayLabel(), QStringLiteral("單號"));
  EXPECT_TRUE(chgNo.ReadOnly());
  EXPECT_EQ(chgNo.GroupName(), QStringLiteral("G1"));

  // Read-only is tested against an upper-case T only, so a lower-case t reads as writable.
  grid.setSelected({QStringLiteral("ChgNo\t13\t單號\tt")});
  EXPECT_FALSE(chgNo.ReadOnly()) << "only an upper-case T marks a read-only column";
}

// definitionWidth accepts an optional sign and leading zeros: "012" gives 12 and "+7" gives 7. It
// rejects letters, an inner space, full-width digits and a lone sign. It also rejects 99999999999,
// which is beyond the range of int. Each rejection throws std::invalid_argument.
TEST(ColumnDefinition, WidthsThatAreNotIntegersFailWithTheConversionMessage) {
  const struct {
    QString text;
    bool valid;
    int value;
  } cases[] = {
      {QStringLiteral("5"), true, 5},       {QStringLiteral("012"), true, 12},
      {QStringLiteral("+7"), true, 7},      {QStringLiteral("-3"), true, -3},
      {QString(), false, 0},                {QStringLiteral("abc"), false, 0},
      {QStringLiteral("1 0"), false, 0},    {QStringLiteral("１０"), false, 0},
      {QStringLiteral("-"), false, 0},      {QStringLiteral("99999999999"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    if (c.valid) {
      EXPECT_EQ(definitionWidth(c.text), c.value);
      continue;
    }
    try {
      definitionWidth(c.text);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      // The message wraps the offending text in single quotes, exactly as given.
      EXPECT_EQ(QString::fromUtf8(e.what()), "'" + c.text + "' is not a valid integer value");
    }
  }
}

TEST(ColourValues, PartsAndSystemColours) {
  // Only the Active group is set, for four roles. The system-colour cases expect those four
  // colours, so resolveColor reads the Active colours of the palette it is given.
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::Button, QColor(4, 5, 6));
  palette.setColor(QPalette::Active, QPalette::Highlight, QColor(7, 8, 9));
  palette.setColor(QPalette::Active, QPalette::Text, QColor(10, 11, 12));
  const struct {
    const char* name;
    TColor color;
    QColor expected;
  } cases[] = {
      {"title colour of the master grids", TColor(16744576u), QColor(128, 128, 255)},
      {"navy", TColor(8388608u), QColor(0, 0, 128)},
      {"from parts", TColor::fromRgb(1, 200, 30), QColor(1, 200, 30)},
      {"white", clWhite, QColor(255, 255, 255)},
      {"window", clWindow, QColor(1, 2, 3)},
      {"button face", clBtnFace, QColor(4, 5, 6)},
      {"highlight", clHighlight, QColor(7, 8, 9)},
      {"window text", clWindowText, QColor(10, 11, 12)},
      {"none", clNone, QColor()},
      {"unknown system index", TColor(0x80000099u), QColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveColor(c.color, palette), c.expected);
  }
  // The packing runs the other way: 128 + 128 x 256 + 255 x 65536 = 16744576.
  EXPECT_EQ(TColor::fromRgb(128, 128, 255).value(), 16744576u);
}

}  // namespace
