// The master grid's selected list: marking, unmarking, marking all, the events
// that may stop them, the row states painting reads, and what the list does
// when its record set closes, opens and is queried anew.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace {

using gridtest::MasterGrid;

// Loads the ten documents after the grids are bound. The record sets stay closed until each test
// opens them.
class Selection : public MasterGrid {
 protected:
  void SetUp() override {
    MasterGrid::SetUp();
    load(gridtest::tenDocuments());
  }
  // The document numbers of the list's entries, in list order (each entry
  // visited with the record set moved to it).
  std::vector<std::string> marked() {
    std::vector<std::string> out;
    // Saves the current position and restores it at the end, so calling marked() never moves the
    // record that later asserts read.
    const data::TBookmark here = dm.qryChanges.GetBookmark();
    for (int i = 0; i < changes.SelectedList().Count(); ++i) {
      dm.qryChanges.GotoBookmark(changes.SelectedList().Items(i));
      out.push_back(currentNo());
    }
    dm.qryChanges.GotoBookmark(here);
    return out;
  }
};

TEST_F(Selection, SelectUnselectAndToggle) {
  openChanges();
  int events = 0;
  // Leaves accept untouched, so every request goes through, and the counter shows how many
  // operations fired the event.
  changes.OnMultiSelectRecord = [&](TwwCustomDBGrid* g, bool, bool&) {
    EXPECT_EQ(g, &changes);
    ++events;
  };
  moveTo(4);
  changes.SelectRecord();
  // Marking an already marked record adds no entry and fires no event.
  changes.SelectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 1) << "the second call adds nothing";
  EXPECT_EQ(events, 1) << "and fires nothing";
  moveTo(2);
  EXPECT_FALSE(changes.IsRecordSelected());
  // The list keeps marking order, not record order: 4 was marked first, then 2, then 9.
  changes.ToggleRecordSelection();
  moveTo(9);
  changes.SelectRecord();
  EXPECT_EQ(marked(), (std::vector<std::string>{"100000004", "100000002", "100000009"}));

  moveTo(2);
  changes.UnselectRecord();
  EXPECT_FALSE(changes.IsRecordSelected());
  EXPECT_EQ(marked(), (std::vector<std::string>{"100000004", "100000009"})) << "the others keep their order";
  // Document 2 was just unmarked, so this second unmark changes nothing and the count stays 2.
  changes.UnselectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 2);
  moveTo(4);
  changes.ToggleRecordSelection();
  // Two toggles cancel out, so document 4 stays marked.
  changes.ToggleRecordSelection();
  EXPECT_TRUE(changes.IsRecordSelected());
}

TEST_F(Selection, HandlerThatRefusesStopsEveryOperation) {
  openChanges();
  moveTo(3);
  changes.SelectRecord();
  std::vector<std::pair<std::string, bool>> calls;
  // Each handler asserts that accept arrives true and then refuses. The expected log shows that
  // all four operations ask first and then change nothing, so only document 3 stays marked.
  changes.OnMultiSelectRecord = [&](TwwCustomDBGrid*, bool selecting, bool& accept) {
    EXPECT_TRUE(accept);
    calls.emplace_back("one", selecting);
    accept = false;
  };
  changes.OnMultiSelectAllRecords = [&](TwwCustomDBGrid*, bool selecting, bool& accept) {
    EXPECT_TRUE(accept);
    calls.emplace_back("all", selecting);
    accept = false;
  };
  changes.UnselectRecord();
  moveTo(5);
  changes.SelectRecord();
  changes.SelectAllRecords();
  changes.UnselectAllRecords();
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"one", false}, {"one", true}, {"all", true}, {"all", false}}));
  EXPECT_EQ(marked(), std::vector<std::string>{"100000003"});
}

TEST_F(Selection, SelectAllKeepsRecordOrderAndTheCurrentRecordWithOneNotice) {
  openChanges();
  moveTo(7);
  changes.SelectRecord();
  moveTo(3);
  std::vector<std::string> log;
  // A second link on the same source records the notices; clearing the log drops the entries made
  // while attaching it.
  testutil::RecordingLink link("grid", log);
  link.SetDataSource(&dm.dsChanges);
  log.clear();
  // The counter lives inside the lambda, so counting stops before the asserts. The detail query
  // was never opened, so zero runs are expected.
  const int detailRuns = [&] {
    testutil::StatementCounter detail(dm.ADOConnection, "select * from ChgItem");
    changes.SelectAllRecords();
    return detail.count();
  }();
  // Marking all records sends one change notice in total, not one per record.
  EXPECT_EQ(log, std::vector<std::string>{"grid:change"});
  EXPECT_EQ(detailRuns, 0) << "the detail is closed here";
  EXPECT_EQ(currentNo(), "100000003");
  // Document 7, marked earlier, appears once and in its record position, not at the front of the
  // list.
  EXPECT_EQ(marked(), (std::vector<std::string>{"100000001", "100000002", "100000003", "100000004", "100000005",
                                                "100000006", "100000007", "100000008", "100000009", "100000010"}));
  for (int i = 1; i <= 10; ++i) {
    moveTo(i);
    EXPECT_TRUE(changes.IsRecordSelected()) << i;
  }
}

TEST_F(Selection, SelectAllWithTheDetailOpenReReadsItOnce) {
  openChanges();
  // With the detail open, marking all re-reads it exactly once, and it ends on the items of the
  // current document (2).
  dm.qryChgItem.Open();
  moveTo(2);
  testutil::StatementCounter detail(dm.ADOConnection, "select * from ChgItem");
  changes.SelectAllRecords();
  EXPECT_EQ(detail.count(), 1);
  EXPECT_EQ(dm.qryChgItem.FieldByName("ChgNo").AsString(), "100000002");
}

TEST_F(Selection, EmptyResult) {
  // No document number lies in the range "7".."7", so the result is empty and neither call adds an
  // entry.
  setRange(dm.qryChanges, "7", "7");
  dm.qryChanges.Open();
  changes.SelectAllRecords();
  changes.SelectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 0);
  EXPECT_FALSE(changes.IsRecordSelected());
}

TEST_F(Selection, ClosedRecordSet) {
  openChanges();
  moveTo(2);
  changes.SelectRecord();
  // Once the set is closed, no record reads as selected, unmarking is a no-op that keeps the
  // entry, and marking raises the closed-dataset error.
  dm.qryChanges.Close();
  EXPECT_FALSE(changes.IsRecordSelected());
  changes.UnselectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 1);
  EXPECT_EQ(testutil::errorOf([&] { changes.SelectRecord(); }),
            "qryChanges: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(changes.SelectedList().Count(), 1);
  // Unmarking all needs no open record set: the entry goes, without an error.
  EXPECT_EQ(testutil::errorOf([&] { changes.UnselectAllRecords(); }), "(no error)");
  EXPECT_EQ(changes.SelectedList().Count(), 0);

  openChanges();
  moveTo(3);
  changes.SelectRecord();
  dm.qryChanges.Close();
  int allEvents = 0;
  // On a closed set, marking all still fires its event once and empties the list before the error.
  // ControlsDisabled then reads false, so notices are not left switched off.
  changes.OnMultiSelectAllRecords = [&](TwwCustomDBGrid*, bool, bool&) { ++allEvents; };
  EXPECT_EQ(testutil::errorOf([&] { changes.SelectAllRecords(); }),
            "qryChanges: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(allEvents, 1);
  EXPECT_EQ(changes.SelectedList().Count(), 0) << "emptied before the error";
  EXPECT_FALSE(dm.qryChanges.ControlsDisabled());

  // Notices reach the grid again once the record set opens.
  openChanges();
  // The grid showing document 1 proves it reads the reopened data.
  EXPECT_EQ(changes.GetColumnDisplayText(1), QStringLiteral("100000001"));
  changes.SelectAllRecords();
  EXPECT_EQ(changes.SelectedList().Count(), 10);
}

TEST_F(Selection, MarksOfAnEarlierResultDesignateNoRowOfANewOne) {
  openChanges();
  // The bookmarks taken before Close and Open stay in the list, but none matches a row of the new
  // result.
  changes.SelectAllRecords();
  dm.qryChanges.Close();
  dm.qryChanges.Open();
  EXPECT_EQ(changes.SelectedList().Count(), 10) << "the list is neither validated nor translated";
  for (int i = 1; i <= 10; ++i) {
    moveTo(i);
    EXPECT_FALSE(changes.IsRecordSelected()) << i;
  }
  // Marking again adds fresh entries beside the old ones.
  moveTo(5);
  // The new mark is appended beside the ten old ones, and unmarking removes only that new entry.
  changes.SelectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 11);
  EXPECT_TRUE(changes.IsRecordSelected());
  changes.UnselectRecord();
  EXPECT_EQ(changes.SelectedList().Count(), 10);
}

// The list answers as a scan comparing every entry with the record set's
// bookmark comparison would, also for marks of deleted rows and of an earlier
// result.
TEST_F(Selection, AnswersAgreeWithTheRecordSetsBookmarkComparison) {
  openChanges();
  changes.SelectAllRecords();
  dm.qryChanges.Close();
  dm.qryChanges.Open();
  moveTo(2);
  changes.SelectRecord();
  moveTo(3);
  changes.SelectRecord();
  // After the delete, records shift. moveTo(5) below lands on document 6, which is why the
  // expected list is {2, 6} rather than {2, 5}.
  dm.qryChanges.Delete();  // the row of document 3 goes; document 4 is current
  ASSERT_EQ(currentNo(), "100000004");
  moveTo(5);
  changes.SelectRecord();
  // This is the reference answer: a linear check of every entry using CompareBookmarks.
  auto scan = [&] {
    const data::TBookmark current = dm.qryChanges.GetBookmark();
    for (int i = 0; i < changes.SelectedList().Count(); ++i)
      if (dm.qryChanges.CompareBookmarks(changes.SelectedList().Items(i), current) == 0) return true;
    return false;
  };
  std::vector<std::string> selected;
  // Nine records remain after the delete.
  for (int i = 1; i <= 9; ++i) {
    moveTo(i);
    EXPECT_EQ(changes.IsRecordSelected(), scan()) << currentNo();
    if (changes.IsRecordSelected()) selected.push_back(currentNo());
  }
  EXPECT_EQ(selected, (std::vector<std::string>{"100000002", "100000006"}));
}

TEST_F(Selection, RowStatesOfTheVisibleRows) {
  // A buffer of four: the grid holds four visible rows.
  changes.DataLink()->SetBufferCount(4);
  openChanges();
  moveTo(2);
  changes.SelectRecord();
  moveTo(4);
  changes.SelectRecord();
  moveTo(9);  // the window slides: rows 6 .. 9 show
  changes.SelectRecord();
  moveTo(3);
  changes.RefreshRowStates();
  std::vector<bool> states;
  for (int row = 0; row < 5; ++row) states.push_back(changes.RowSelected(row));
  // The expected pattern fits documents 1 to 4 in rows 0 to 3 (2 and 4 marked, 9 off screen). Row
  // 4 lies outside the buffer and reads false.
  EXPECT_EQ(states, (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(currentNo(), "100000003") << "the current record is put back";
  // The selection column's box reads the row state.
  EXPECT_TRUE(changes.CheckBoxChecked(0, 1));
  EXPECT_FALSE(changes.CheckBoxChecked(0, 2));

  changes.UnselectAllRecords();
  EXPECT_EQ(changes.SelectedList().Count(), 0);
  // Unmarking all clears the cached row states at once, without waiting for RefreshRowStates.
  EXPECT_FALSE(changes.RowSelected(1)) << "unmarked at once, before the next paint";
  EXPECT_FALSE(changes.RowSelected(3));
}


// Every operation that changes marks sends one notice naming the records it
// may have changed (for the operations on all records, those on screen when
// it ends); one that changes nothing sends none.
TEST_F(Selection, EachChangeOfMarksIsOneNoticeOfTheRecordsItTouched) {
  changes.DataLink()->SetBufferCount(4);
  openChanges();
  moveTo(6);
  using Notice = std::pair<long long, int>;
  std::vector<Notice> notices;
  QObject::connect(&changes.Marks(), &TwwGridMarks::changed,
                   [&](long long first, int count) { notices.emplace_back(first, count); });
  bool refuse = false;
  changes.OnMultiSelectRecord = [&](TwwCustomDBGrid*, bool, bool& accept) { accept = !refuse; };
  // moveTo(6) gives RecNo 6, so the zero-based first record is 5 and the count is 1.
  const Notice current{5, 1};
  const Notice onScreen{-1, 4};  // the first record on screen, found after the step
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<Notice> expected;
  } steps[] = {
      {"mark the current record", [&] { changes.SelectRecord(); }, {current}},
      {"mark it again", [&] { changes.SelectRecord(); }, {}},
      {"unmark a record not marked", [&] { moveTo(4); changes.UnselectRecord(); }, {}},
      {"unmark a marked one", [&] { moveTo(6); changes.UnselectRecord(); }, {current}},
      {"refused by its event", [&] { refuse = true; changes.SelectRecord(); refuse = false; }, {}},
      {"mark all", [&] { changes.SelectAllRecords(); }, {onScreen}},
      {"unmark all", [&] { changes.UnselectAllRecords(); }, {onScreen}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    notices.clear();
    step.act();
    std::vector<Notice> expected = step.expected;
    for (Notice& n : expected)
      if (n.first < 0) n.first = dm.qryChanges.RecNo() - 1 - changes.DataLink()->ActiveRecord();
    EXPECT_EQ(notices, expected);
  }
}
}  // namespace
