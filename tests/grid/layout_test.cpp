// The master grids' columns: field map, widths, tab stops, control types,
// check-box states, cell texts, width write-back and moving a column.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "model_fixture.h"

namespace {

using gridtest::MasterGrid;

// Separator between the parts of a definition line.
const QChar kTab(u'\t');

// Builds "field\twidth\ttitle" and appends rest verbatim, so rest must bring its own leading tab.
// For example, def("ChgNo", "10", "a", "\tF") gives "ChgNo\t10\ta\tF".
QString def(const char* field, const QString& width, const QString& title, const char* rest = nullptr) {
  QString line = QLatin1String(field) + kTab + width + kTab + title;
  if (rest) line += QString::fromUtf8(rest);
  return line;
}

TEST_F(MasterGrid, ChangesGridShowsItsNineFieldsWithTheDocumentNumberInColumnOne) {
  load(testutil::storeFixture());
  // The width expectations below are multiples of the 7 asserted here, plus 4.
  ASSERT_EQ(w0(changes), 7) << "Liberation Sans stands in for Arial";
  // Closed: one titled column per definition line, no data.
  EXPECT_EQ(changes.ColCount(), 10);
  EXPECT_EQ(changes.GetColumnDisplayText(1), QString());
  EXPECT_EQ(changes.ColWidths(1), 39);  // 5 x 7 + 4, wider than the title 選取

  openChanges();
  EXPECT_EQ(changes.ColCount(), 10);
  // Column 0 is the 11-pixel indicator. Column 2 is 10 x 7 + 4 = 74.
  EXPECT_EQ(changes.ColWidths(0), 11);
  EXPECT_EQ(changes.ColWidths(1), 39);
  EXPECT_EQ(changes.ColWidths(2), 74);
  EXPECT_TRUE(changes.IsSelectionColumn(0));
  EXPECT_FALSE(changes.IsSelectionColumn(1));
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("100000001"));
  dm.qryChanges.Next();
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("100000002"));
  // GetColumnDisplayText counts data columns: 0 is the selection column and 1 is ChgNo. An index
  // past the last column, such as 99, gives an empty text.
  EXPECT_EQ(changes.GetColumnDisplayText(0), QString()) << "the selection column's field is null";
  EXPECT_EQ(changes.GetColumnDisplayText(99), QString());
  // Every column takes the keyboard except the calculated ChgTotal; the
  // calculated selection column does.
  for (int col = 1; col < changes.ColCount(); ++col) {
    SCOPED_TRACE(col);
    // TabStops counts grid columns, so column 9 here is ChgTotal and column 0 is the indicator.
    EXPECT_EQ(changes.TabStops(col), col != 9);
  }
  EXPECT_FALSE(changes.TabStops(0));
  EXPECT_EQ(changes.ControlCache(1)->ControlType, QStringLiteral("CheckBox"));
  EXPECT_EQ(changes.ControlCache(1)->Parameters, QStringLiteral("True;False"));
  EXPECT_EQ(changes.ControlCache(2)->ControlType, QString());
  EXPECT_EQ(changes.Columns(1)->DisplayLabel(), QStringLiteral("傳票號碼"));
  // ColumnByName ignores case and returns the same object as Columns. An unknown name yields a
  // column with an empty field name, not a null pointer.
  EXPECT_EQ(changes.ColumnByName(QStringLiteral("chgno")), changes.Columns(1));
  EXPECT_EQ(changes.ColumnByName(QStringLiteral("Nothing"))->FieldName(), QString());

  dm.qryChanges.Close();
  // After Close the layout keeps its ten columns, but texts are empty and no column has a field.
  EXPECT_EQ(changes.GetColumnDisplayText(1), QString());
  EXPECT_EQ(changes.ColCount(), 10);
  EXPECT_EQ(changes.ColumnField(1), nullptr);
}

TEST_F(MasterGrid, TransferGridMatchesDefinitionsIgnoringCaseAndControlLinesExactly) {
  load(testutil::storeFixture());
  openTransfers();
  ASSERT_EQ(transfer.ColCount(), 14);
  ASSERT_NE(transfer.ColumnField(0), nullptr);
  // The field is spelled "selected" while its definition line reads "Selected", so line matching
  // ignores case. FindControlType does not, which is why "SELECTED" finds nothing.
  EXPECT_EQ(transfer.ColumnField(0)->FieldName(), "selected");
  EXPECT_TRUE(transfer.IsSelectionColumn(0));
  EXPECT_EQ(transfer.GetColumnDisplayText(1), QStringLiteral("20000001"));
  EXPECT_EQ(transfer.FindControlType(QStringLiteral("selected")).Kind, QStringLiteral("CheckBox"));
  EXPECT_EQ(transfer.FindControlType(QStringLiteral("SELECTED")).Kind, QString());

  // With only the "Selected" control line the column is plain text.
  dm.qryTransM.Close();
  transfer.setControlType({QStringLiteral("Selected;CheckBox;True;False")});
  dm.qryTransM.Open();
  EXPECT_FALSE(transfer.IsSelectionColumn(0));
  EXPECT_EQ(transfer.ControlCache(1)->ControlType, QString());
}

TEST_F(MasterGrid, LinesOfMissingFieldsAreDroppedWhenTheRecordSetOpens) {
  load(testutil::storeFixture());
  QStringList lines = changesGridDefinitions();
  // The inserted line names a field the record set lacks. Before opening it still yields a column:
  // 11 instead of 10.
  lines.insert(1, def("NoSuchField", QStringLiteral("10"), QStringLiteral("x"), "\tF"));
  changes.setSelected(lines);
  changes.RebuildColumnLayout();
  EXPECT_EQ(changes.ColCount(), 11);
  openChanges();
  // Opening removes the line from Selected itself, not just from the layout, so it is still gone
  // after Close.
  EXPECT_EQ(changes.Selected(), changesGridDefinitions());
  EXPECT_EQ(changes.ColCount(), 10);
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("100000001"));
  dm.qryChanges.Close();
  EXPECT_EQ(changes.Selected(), changesGridDefinitions()) << "the line stays gone";
}

// The title rule checked below: a column is max(width x 7 + 4, widest title segment + 4). Segments
// are split at "~", and the scan stops at the first empty segment. For "A~~BBBBBBBBBBBB" only "A"
// counts.
TEST_F(MasterGrid, TitleRuleWidensColumnsToTheWidestTitleSegment) {
  load(testutil::storeFixture());
  const QFontMetrics title(changes.TitleFont());
  const int a = title.horizontalAdvance(QStringLiteral("A"));
  const int bb = title.horizontalAdvance(QStringLiteral("BB"));
  const int wide = title.horizontalAdvance(QStringLiteral("總金額總金額總金額"));
  struct Case {
    const char* name;
    QString width, title;
    int expected;
  } cases[] = {
      {"width wins", QStringLiteral("5"), QStringLiteral("選取"), 39},
      {"title wins", QStringLiteral("1"), QStringLiteral("總金額總金額總金額"), wide + 4},
      {"widest segment, not the whole title", QStringLiteral("0"), QStringLiteral("A~BB"), std::max(a, bb) + 4},
      {"stops at the first empty segment", QStringLiteral("0"), QStringLiteral("A~~BBBBBBBBBBBB"), a + 4},
      {"empty title", QStringLiteral("0"), QString(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes.setSelected({def("ChgNo", c.width, c.title, "\tF")});
    changes.RebuildColumnLayout();
    EXPECT_EQ(changes.ColWidths(1), c.expected);
    openChanges();
    // The same width is expected before and after opening, so the rule does not depend on the
    // record set.
    EXPECT_EQ(changes.ColWidths(1), c.expected);
    dm.qryChanges.Close();
  }
  // Without titles only the width counts.
  changes.setSelected({def("ChgNo", QStringLiteral("1"), QStringLiteral("總金額總金額總金額"), "\tF")});
  // setOptions relays the columns out itself. Without titles the width is 1 x 7 + 4 = 11.
  changes.setOptions(changes.Options() & ~TwwDBGridOptions(dgTitles));
  EXPECT_EQ(changes.ColWidths(1), 11);
}

TEST_F(MasterGrid, ReadOnlyLinesAndCalculatedFieldsAreNoTabStops) {
  load(testutil::storeFixture());
  changes.setSelected({def("ChgNo", QStringLiteral("10"), QStringLiteral("a"), "\tT"),
                       def("States", QStringLiteral("10"), QStringLiteral("b"), "\tF"),
                       def("ChgTotal", QStringLiteral("10"), QStringLiteral("c")),
                       def("Selected", QStringLiteral("10"), QStringLiteral("d"), "\tF")});
  openChanges();
  // A "T" line (ChgNo) and the calculated ChgTotal are not tab stops. The selection column is one
  // even though it is calculated.
  EXPECT_FALSE(changes.TabStops(1));
  EXPECT_TRUE(changes.TabStops(2));
  EXPECT_FALSE(changes.TabStops(3));
  EXPECT_TRUE(changes.TabStops(4));
  // EditCalculated takes effect only after the rebuild that follows it.
  changes.setEditCalculated(true);
  changes.RebuildColumnLayout();
  EXPECT_TRUE(changes.TabStops(3));
}

TEST_F(MasterGrid, WidthThatIsNoIntegerStopsTheRebuildAtItsLine) {
  load(testutil::storeFixture());
  changes.setSelected({def("ChgNo", QStringLiteral("3"), QString()), def("States", QStringLiteral("x1"), QString()),
                       def("Types", QStringLiteral("3"), QString())});
  // The rebuild throws at the States line. ChgNo has already been laid out at 3 x 7 + 4 = 25.
  try {
    changes.RebuildColumnLayout();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_EQ(changes.ColWidths(1), 25);
  // Types, after the failing line, gets 64 rather than the 25 its own width of 3 would give.
  EXPECT_EQ(changes.ColWidths(3), 64) << "later columns keep no width of their own";
  // The next rebuild runs again.
  changes.setSelected({def("ChgNo", QStringLiteral("3"), QString())});
  // A later rebuild runs normally: a failed one does not block the next.
  changes.RebuildColumnLayout();
  EXPECT_EQ(changes.ColCount(), 2);
}

TEST_F(MasterGrid, DraggedWidthIsWrittenBackInWholeCharacters) {
  load(testutil::storeFixture());
  changes.setSelected({def("ChgNo", QStringLiteral("10"), QStringLiteral("a"), "\tF\tgroup\textra"),
                       def("States", QStringLiteral("6"), QStringLiteral("b")),
                       QStringLiteral("Types\t10")});
  // Closed: the width changes, nothing is written back.
  changes.setColWidth(1, 100);
  EXPECT_EQ(changes.ColWidths(1), 100);
  EXPECT_EQ(changes.Selected()[0], def("ChgNo", QStringLiteral("10"), QStringLiteral("a"), "\tF\tgroup\textra"));

  openChanges();
  ASSERT_EQ(w0(changes), 7);
  struct Case {
    int dragged, part, laidOut;
  } cases[] = {{100, 13, 95}, {39, 5, 39}, {45, 5, 39}, {46, 6, 46}, {5, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dragged);
    changes.setColWidth(2, c.dragged);
    EXPECT_EQ(changes.Selected()[1], def("States", QString::number(c.part), QStringLiteral("b")));
    // The laid-out width still obeys the title rule, so it never drops below the width of "b" + 4.
    EXPECT_EQ(changes.ColWidths(2), std::max(c.laidOut, QFontMetrics(changes.TitleFont()).horizontalAdvance("b") + 4));
  }
  // Every line is rewritten: a fifth part is kept, anything after it dropped,
  // a missing title becomes an empty third part.
  EXPECT_EQ(changes.Selected()[0], def("ChgNo", QStringLiteral("10"), QStringLiteral("a"), "\tF\tgroup"));
  EXPECT_EQ(changes.Selected()[2], def("Types", QStringLiteral("10"), QString()));
}

TEST_F(MasterGrid, MovingAColumnMovesItsDefinitionLine) {
  load(testutil::storeFixture());
  openChanges();
  std::vector<std::pair<int, int>> moved;
  changes.OnColumnMoved = [&](TwwCustomDBGrid*, int from, int to) { moved.emplace_back(from, to); };
  // MoveColumn and OnColumnMoved use data-column indexes. The definition line moves the same way a
  // QStringList::move(3, 1) would.
  changes.MoveColumn(3, 1);
  EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{{3, 1}}));
  QStringList expected = changesGridDefinitions();
  expected.move(3, 1);
  EXPECT_EQ(changes.Selected(), expected);
  EXPECT_EQ(changes.ColumnField(1)->FieldName(), "States");
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("1"));
  // ChgNo was shifted one place right to data column 2. States, now in grid column 2, keeps 6 x 7
  // + 4 = 46.
  EXPECT_EQ(changes.DataColumnOfField(QStringLiteral("ChgNo")), 2);
  EXPECT_EQ(changes.ColWidths(2), 46) << "States keeps its width of 6";
}

TEST_F(MasterGrid, WithTFieldsTheColumnsAreTheVisibleFields) {
  load(testutil::storeFixture());
  // With UseTFields on, the columns are the record set's visible fields in field order, and the
  // definition lines are left untouched.
  changes.setUseTFields(true);
  for (const char* hidden : {"StNo", "SupplierNo", "PersonNo", "InvoiceNo", "Flags", "CheckNum", "MTDate",
                             "OrderDate", "PaidMoney", "Notes", "Selected", "Duty", "ChgTotal"})
    dm.qryChanges.FieldByName(hidden).SetVisible(false);
  dm.qryChanges.FieldByName("ChgPrice").SetDisplayWidth(3);
  openChanges();
  // ChgNo, ChgDate, ChgPrice, ChgDiscamt, States, Types in field order.
  ASSERT_EQ(changes.ColCount(), 7);
  EXPECT_EQ(changes.ColumnField(1)->FieldName(), "ChgDate");
  // ChgPrice is data column 2, which is grid column 3. Its display width of 3 gives 3 x 7 + 4 = 25
  // unless its title, the field name, is wider.
  EXPECT_EQ(changes.ColWidths(3), std::max(3 * 7 + 4, QFontMetrics(changes.TitleFont()).horizontalAdvance("ChgPrice") + 4));
  EXPECT_EQ(changes.ColumnTitle(0), QStringLiteral("ChgNo"));
  EXPECT_EQ(changes.Selected(), changesGridDefinitions()) << "the lines are not touched";

  // In this mode a move also reorders the fields of the record set.
  changes.MoveColumn(4, 0);
  EXPECT_EQ(changes.ColumnField(0)->FieldName(), "States");
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("100000001"));
  EXPECT_EQ(dm.qryChanges.Field(0).FieldName(), "States") << "the field moved in the record set";

  // After the move, grid column 2 is ChgNo. The dragged 100 is written to the field's DisplayWidth
  // as (100 - 4) div 7 = 13.
  changes.setColWidth(2, 100);  // ChgNo, dragged
  EXPECT_EQ(dm.qryChanges.FieldByName("ChgNo").DisplayWidth(), 13);
}

TEST_F(MasterGrid, ControlTypeLines) {
  // FindControlType matches the field name exactly, so the "chgno" line is skipped. The last
  // matching line wins, here "Ja;Nein". Parameters are everything after the second ";".
  changes.setControlType({QStringLiteral("ChgNo;CheckBox;Yes;No"), QStringLiteral("chgno;URL-Link;x"),
                          QStringLiteral("ChgNo;CheckBox;Y;N;extra"), QStringLiteral("States;Combo"),
                          QStringLiteral("ChgNo;CheckBox;Ja;Nein")});
  const TwwControlType later = changes.FindControlType(QStringLiteral("ChgNo"));
  EXPECT_EQ(later.Kind, QStringLiteral("CheckBox"));
  EXPECT_EQ(later.Parameters, QStringLiteral("Ja;Nein"));
  EXPECT_EQ(changes.FindControlType(QStringLiteral("States")).Kind, QStringLiteral("Combo"));
  EXPECT_EQ(changes.FindControlType(QStringLiteral("States")).Parameters, QString());
  EXPECT_EQ(changes.FindControlType(QStringLiteral("Types")).Kind, QString());
  // The parameters of a control line are cut to 255 characters.
  changes.setControlType({QStringLiteral("ChgNo;CheckBox;") + QString(300, u'x')});
  EXPECT_EQ(changes.FindControlType(QStringLiteral("ChgNo")).Parameters.size(), 255);

  // The check-box values come from the first line that qualifies, for data cells only.
  load(testutil::storeFixture());
  changes.setSelected({def("ChgNo", QStringLiteral("10"), QString())});
  // GetCheckBoxValues takes the first line that qualifies. "Yes" alone has no unchecked value, so
  // "Yes;No" is chosen over the later "Ja;Nein". This is the reverse of FindControlType's
  // last-wins rule.
  changes.setControlType({QStringLiteral("ChgNo;CheckBox;Yes"), QStringLiteral("ChgNo;CheckBox;Yes;No"),
                          QStringLiteral("ChgNo;CheckBox;Ja;Nein")});
  EXPECT_FALSE(changes.GetCheckBoxValues(1, 1).Found) << "closed record set";
  openChanges();
  const TwwCheckBoxValues v = changes.GetCheckBoxValues(1, 1);
  EXPECT_TRUE(v.Found);
  EXPECT_EQ(v.Checked, QStringLiteral("Yes"));
  EXPECT_EQ(v.Unchecked, QStringLiteral("No"));
  // Row 0 is the title row. Grid column 2 has no field, since only one definition line is set.
  EXPECT_FALSE(changes.GetCheckBoxValues(1, 0).Found) << "title row";
  EXPECT_FALSE(changes.GetCheckBoxValues(2, 1).Found) << "outside the field map";
}

TEST_F(MasterGrid, CheckBoxOfAnOrdinaryFieldFollowsItsText) {
  std::vector<std::string> sql = demodb::schemaStatements();
  // Notes values for the five inserted records, one per row in insert order.
  const char* notes[] = {"'TRUE'", "'true'", "NULL", "'False'", "'Truex'"};
  for (int i = 0; i < 5; ++i)
    sql.push_back("insert into Changes values ('10000000" + std::to_string(i + 1) +
                  "','S','V','2005-02-01 00:00:00.000',1,0,'P','I',1,1,0,NULL,NULL,NULL,0," + notes[i] + ",0)");
  load(sql);
  changes.setSelected({def("Notes", QStringLiteral("10"), QString())});
  changes.setControlType({QStringLiteral("Notes;CheckBox;True;False")});
  // A buffer of five rows holds every record. CheckBoxChecked can then read each row from the
  // buffer without moving the current record.
  changes.DataLink()->SetBufferCount(5);
  openChanges();
  ASSERT_EQ(changes.DataLink()->RecordCount(), 5);
  dm.qryChanges.Next();
  // A row is checked when its Notes text equals the checked value "True", ignoring case. "TRUE"
  // and "true" match; NULL, "False" and "Truex" do not.
  const bool expected[] = {true, true, false, false, false};
  for (int row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(changes.CheckBoxChecked(0, row), expected[row]);
  }
  EXPECT_EQ(currentNo(), "100000002") << "the current record stays";
}

}  // namespace
