// Record sets over real SQLite files: opening, moves and their notices,
// calculated fields, bookmarks, deletion and the failure messages.
#include <gtest/gtest.h>

#include "data/ADODB.h"
#include "data/errors.h"
#include "fixture.h"
#include "platform/datetime.h"

using namespace data;
using testutil::errorOf;
using testutil::RecordingLink;

namespace {

// Every test starts from table T with three rows (002 has a NULL N, 003 a NULL D) and an empty
// table E. The query q is wired to conn and to src, and links attach to src.
class RecordSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::useTestFormats();
    db.exec({
        "create table T (K varchar(9), N float, D timestamp)",
        "insert into T values ('001', 1.5, '2005-02-01 00:00:00.000')",
        "insert into T values ('002', NULL, '2005-02-01 13:05:09.000')",
        "insert into T values ('003', 3, NULL)",
        "create table E (K varchar(9))",
    });
    conn.SetConnectionString(db.connectionString());
    // With this false, the connection closes once no record set needs it; tests that need it to
    // stay open set it back to true.
    conn.KeepConnection = false;
    q.SetConnection(&conn);
    // Links attach to src rather than to q, so q's notices reach them only through this wiring.
    src.SetDataSet(&q);
  }

  // Replaces the whole statement with one line. The SQL list can be changed only while q is
  // closed, as FailuresNameTheRecordSet checks.
  void setSql(const std::string& text) { q.SQL().Assign({text}); }

  testutil::SqliteDb db;
  TADOConnection conn;
  // "qry" is the prefix of every error message expected from q below.
  TADOQuery q{"qry"};
  TDataSource src{"src"};
};

TEST_F(RecordSetTest, OpensFetchesAndWalksToTheEndWithOneNoticePerMove) {
  std::vector<std::string> log;
  RecordingLink grid("grid", log);
  grid.SetDataSource(&src);
  setSql("select * from T order by K");
  q.Open();

  // Opening sends each attached link exactly one "active" notice and no scroll notice, though the
  // cursor now sits on the first row.
  EXPECT_EQ(log, std::vector<std::string>{"grid:active"});
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RecNo(), 1);
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("k").AsString(), "001");  // lookup ignores case

  log.clear();
  // Each real step returns 1 and logs "scroll -1". The trace below is 1, 1, then 0 with a single
  // "scroll 0".
  EXPECT_EQ(q.MoveBy(1), 1);
  EXPECT_EQ(q.MoveBy(1), 1);
  EXPECT_EQ(q.FieldByName("K").AsString(), "003");
  EXPECT_FALSE(q.Eof());
  // The step past the last row sets the end flag, stays put and still notifies once.
  EXPECT_EQ(q.MoveBy(1), 0);
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("K").AsString(), "003");
  // The next one does nothing at all.
  EXPECT_EQ(q.MoveBy(1), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"grid:scroll -1", "grid:scroll -1", "grid:scroll 0"}));

  log.clear();
  // First and Last jump rather than step, so each logs "change" instead of a scroll. MoveBy(-1) at
  // the start logs nothing, which leaves exactly two entries.
  q.First();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");
  EXPECT_EQ(q.MoveBy(-1), 0);  // at the start already: nothing
  q.Last();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"grid:change", "grid:change"}));
}

TEST_F(RecordSetTest, WindowFollowsTheLargestLinkAndTheLinkSeesItsRows) {
  std::vector<std::string> log;
  RecordingLink small("small", log), big("big", log);
  small.SetDataSource(&src);
  big.SetDataSource(&src);
  // Only big asks for two buffered rows. The window takes the largest count, so q holds 2 rows
  // while small still sees 1.
  big.SetBufferCount(2);
  setSql("select * from T order by K");
  q.Open();
  EXPECT_EQ(q.WindowRowCount(), 2);
  EXPECT_EQ(big.RecordCount(), 2);
  EXPECT_EQ(small.RecordCount(), 1);

  // Reading the second visible row through the link, then back: no notice, no move.
  log.clear();
  // SetActiveRecord picks which buffered row the fields read without moving the cursor, so nothing
  // is logged.
  big.SetActiveRecord(1);
  EXPECT_EQ(q.FieldByName("K").AsString(), "002");
  big.SetActiveRecord(0);
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");
  EXPECT_TRUE(log.empty());

  q.Next();  // within the window: nothing slides
  q.Next();  // past it: the window slides one row towards the end
  // Every link gets each notice, in the order they attached. The second Next slides the window,
  // and the current row ends at index 1 of big's two rows.
  EXPECT_EQ(log, (std::vector<std::string>{"big:scroll 0", "small:scroll 0", "big:scroll -1", "small:scroll -1"}));
  EXPECT_EQ(big.ActiveRecord(), 1);
  EXPECT_EQ(q.FieldByName("K").AsString(), "003");
}

TEST_F(RecordSetTest, CalculatedFieldsAreComputedForEveryFetchAndUnassignedOnesStayNull) {
  auto& k = q.AddField<TStringField>("K");
  auto& n = q.AddField<TFloatField>("N");
  // Calculated fields have no column in the statement; only OnCalcFields fills them for each
  // fetched row.
  auto& twice = q.AddField<TFloatField>("Twice", fkCalculated);
  auto& flag = q.AddField<TBooleanField>("Selected", fkCalculated);
  int calls = 0;
  // The handler runs in state dsCalcFields, and afterwards the state is back to dsBrowse.
  q.OnCalcFields = [&](TDataSet& ds) {
    ++calls;
    EXPECT_EQ(ds.State(), dsCalcFields);
    twice.SetAsFloat(n.AsFloat() * 2);
  };
  setSql("select K, N from T order by K");
  q.Open();
  EXPECT_EQ(calls, 1);  // the first window only
  EXPECT_EQ(q.State(), dsBrowse);
  EXPECT_EQ(twice.DisplayText(), "3");
  q.Next();
  EXPECT_EQ(k.AsString(), "002");
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(n.DisplayText(), "");
  // On row 002 N is null, so n.AsFloat() reads 0 and twice becomes 0 * 2 = 0, a value and not a
  // null.
  EXPECT_EQ(twice.AsFloat(), 0);
  EXPECT_FALSE(twice.IsNull());
  q.First();
  // Next fetched 002 (call 2) and First fetched 001 again (call 3): the handler runs once per
  // fetch, not once per row.
  EXPECT_EQ(calls, 3);
  // The handler never assigns Selected, so on all three rows it stays null, reads false and
  // displays empty.
  for (int i = 0; i < 3; ++i, q.Next()) {
    EXPECT_TRUE(flag.IsNull());
    EXPECT_FALSE(flag.AsBoolean());
    EXPECT_EQ(flag.DisplayText(), "");
  }
  // Outside the computation a calculated field cannot be written.
  EXPECT_NE(errorOf([&] { twice.SetAsFloat(1); }), "(no error)");
}

// A text read as a number takes the user's decimal separator, whatever its
// length; without one the point counts.
TEST_F(RecordSetTest, TextsReadAsNumbersTakeTheRegionalDecimalSeparator) {
  // The regional formats are shared by the whole process, so they are saved here and put back
  // after the loop.
  const platform::RegionalFormats saved = platform::regionalFormats();
  const struct {
    const char* separator;
    const char* text;
    double value;
  } cases[] = {
      {",", " -1,25", -1.25},
      {"\u066B", "2\u066B5", 2.5},  // two bytes in UTF-8
      {"", "3.5", 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    platform::RegionalFormats f = saved;
    f.decimalSeparator = c.separator;
    platform::setRegionalFormats(f);
    // The literal comes back as a text column S, so AsFloat must parse it with the current
    // separator. The first case shows that a leading space and a sign are accepted: " -1,25" with
    // "," gives -1.25.
    setSql(std::string("select '") + c.text + "' as S");
    q.Open();
    EXPECT_EQ(q.FieldByName("S").AsFloat(), c.value);
    q.Close();
  }
  // A failed EXPECT_EQ does not leave the test, so this restore still runs after such failures.
  platform::setRegionalFormats(saved);
}

TEST_F(RecordSetTest, DisplayTextsOfDateTimesAndNumbers) {
  setSql("select * from T order by K");
  q.Open();
  // A timestamp at midnight shows only the date, while row 002's 13:05:09 adds the time.
  EXPECT_EQ(q.FieldByName("D").DisplayText(), "2005/2/1");
  EXPECT_EQ(q.FieldByName("N").DisplayText(), "1.5");
  // Numeric fields are right-justified without being told.
  EXPECT_EQ(q.FieldByName("N").Alignment(), taRightJustify);
  q.Next();
  EXPECT_EQ(q.FieldByName("D").DisplayText(), "2005/2/1 13:05:09");
}

TEST_F(RecordSetTest, BookmarksCompareAndNeverOutliveTheirResult) {
  setSql("select * from E");
  q.Open();
  // An empty result has no current row, so there is no bookmark, and two empty bookmarks compare
  // equal.
  EXPECT_FALSE(q.GetBookmark().has_value());
  EXPECT_EQ(q.CompareBookmarks(std::nullopt, std::nullopt), 0);
  q.Close();

  setSql("select * from T order by K");
  q.Open();
  TBookmark first = q.GetBookmark();
  q.Next();
  TBookmark second = q.GetBookmark();
  ASSERT_TRUE(first && second);
  // Bookmarks of one result compare by row order: first against second gives -1, reversed gives 1,
  // and a new bookmark of the same row gives 0.
  EXPECT_EQ(q.CompareBookmarks(first, second), -1);
  EXPECT_EQ(q.CompareBookmarks(second, first), 1);
  EXPECT_EQ(q.CompareBookmarks(second, q.GetBookmark()), 0);
  // An empty bookmark sorts after any real one, whichever side it is on.
  EXPECT_EQ(q.CompareBookmarks(first, std::nullopt), -1);
  EXPECT_EQ(q.CompareBookmarks(std::nullopt, first), 1);

  q.GotoBookmark(first);
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");
  q.GotoBookmark(std::nullopt);  // does nothing
  EXPECT_EQ(q.FieldByName("K").AsString(), "001");

  q.Close();
  // Reopening makes a new result, so a bookmark from before matches no row, even one at the same
  // position.
  q.Open();
  q.Next();
  // The same row of a new result is not the row of the old bookmark.
  EXPECT_NE(q.CompareBookmarks(second, q.GetBookmark()), 0);
  EXPECT_NE(q.CompareBookmarks(q.GetBookmark(), second), 0);
  EXPECT_EQ(errorOf([&] { q.GotoBookmark(second); }), "qry: Record not found");
}

TEST_F(RecordSetTest, FailuresNameTheRecordSet) {
  setSql("select * from T");
  // Each call below runs while q is closed, and each must fail with the same message naming q.
  struct Case {
    const char* name;
    std::function<void()> call;
  } closed[] = {
      {"record count", [&] { q.RecordCount(); }},
      {"next", [&] { q.Next(); }},
      {"first", [&] { q.First(); }},
      {"last", [&] { q.Last(); }},
      {"delete", [&] { q.Delete(); }},
      {"goto bookmark", [&] { q.GotoBookmark(dbclient::Bookmark{1, 0}); }},
  };
  for (auto& c : closed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.call), "qry: Cannot perform this operation on a closed dataset");
  }

  setSql("delete from T where 1 = 0");
  // A statement that returns no rows cannot be opened: Open fails and q stays closed.
  EXPECT_EQ(errorOf([&] { q.Open(); }), "qry: CommandText does not return a result set");
  EXPECT_FALSE(q.Active());

  q.SQL().Clear();
  EXPECT_EQ(errorOf([&] { q.Open(); }), "qry: Missing SQL property");
  EXPECT_FALSE(q.Active());

  setSql("select * from E");
  q.Open();
  EXPECT_EQ(errorOf([&] { q.Delete(); }), "qry: Cannot perform this operation on an empty dataset");
  // Editing the statement of an open query is refused, so the text cannot change under a live
  // result.
  EXPECT_EQ(errorOf([&] { q.SQL().Add("where 1 = 1"); }), "qry: Cannot perform this operation on an open dataset");
  EXPECT_EQ(errorOf([&] { q.FieldByName("Nope"); }), "qry: Field 'Nope' not found");
  q.Close();

  EXPECT_EQ(errorOf([&] { q.Parameters().ParamByName("x", q.Name()); }), "qry: Parameter 'x' not found");
  // The statement fails at the server: the client's message, and nothing stays open.
  setSql("select * from NoSuchTable");
  EXPECT_NE(errorOf([&] { q.Open(); }).find("NoSuchTable"), std::string::npos);
  EXPECT_FALSE(q.Active());
  // Since KeepConnection is false and the failed open left nothing open, the connection is closed
  // too.
  EXPECT_FALSE(conn.Connected());
}

TEST_F(RecordSetTest, BindingChecksNamesAndTypes) {
  struct Case {
    const char* name;
    std::function<void(TADOQuery&)> declare;
    const char* message;
  } cases[] = {
      {"missing column", [](TADOQuery& x) { x.AddField<TStringField>("Nope"); }, "qry: Field 'Nope' not found"},
      {"text as integer", [](TADOQuery& x) { x.AddField<TIntegerField>("K"); },
       "qry: Type mismatch for field 'K', expecting: Integer actual: String"},
      {"number as text", [](TADOQuery& x) { x.AddField<TStringField>("N"); },
       "qry: Type mismatch for field 'N', expecting: String actual: Float"},
      {"date as float", [](TADOQuery& x) { x.AddField<TFloatField>("D"); },
       "qry: Type mismatch for field 'D', expecting: Float actual: DateTime"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own query, so its declared field does not carry into the next case or
    // into q.
    TADOQuery x("qry");
    x.SetConnection(&conn);
    c.declare(x);
    x.SQL().Assign({"select * from T"});
    // Open binds declared fields to columns by name and type. Any missing column or mismatch fails
    // the open and leaves the query closed.
    EXPECT_EQ(errorOf([&] { x.Open(); }), c.message);
    EXPECT_FALSE(x.Active());
  }
  // A text column wider than its field is accepted and cut when read.
  auto& k = q.AddField<TStringField>("K");
  // With size 2, the stored "001" is read back cut to its first two characters, "00".
  k.SetSize(2);
  setSql("select K from T order by K");
  q.Open();
  EXPECT_EQ(k.AsString(), "00");
}

TEST_F(RecordSetTest, DeletingTheCurrentRowRemovesItFromTheTable) {
  setSql("select * from T order by K");
  q.Open();
  ASSERT_TRUE(q.CanModify());
  q.Next();
  std::vector<std::string> log;
  // The link attaches after the move. Attaching to an open set logs "active", and then Delete logs
  // one "change".
  RecordingLink grid("grid", log);
  grid.SetDataSource(&src);
  q.Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"grid:active", "grid:change"}));
  EXPECT_EQ(q.RecordCount(), 2);
  // Deleting 002 leaves the cursor on the row that followed it, 003.
  EXPECT_EQ(q.FieldByName("K").AsString(), "003");
  q.Close();
  // Reopening reads the table again and still finds two rows, so the row is gone from the table
  // itself.
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2);
}

TEST_F(RecordSetTest, ClosingTheOnlyOpenRecordSetClosesTheConnection) {
  setSql("select * from T");
  q.Open();
  EXPECT_TRUE(conn.Connected());
  q.Close();
  EXPECT_FALSE(conn.Connected());
  q.Open();  // connects again with the same string
  EXPECT_TRUE(conn.Connected());
  // With KeepConnection true, closing the last open set leaves the connection up.
  conn.KeepConnection = true;
  q.Close();
  EXPECT_TRUE(conn.Connected());
}

TEST_F(RecordSetTest, DisconnectClosesEveryOpenRecordSet) {
  conn.KeepConnection = true;
  TADOQuery other("other");
  other.SetConnection(&conn);
  other.SQL().Assign({"select * from E"});
  setSql("select * from T");
  q.Open();
  other.Open();
  // Disconnecting closes every set using the connection, here both q and other.
  conn.SetConnected(false);
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(other.Active());
}

TEST_F(RecordSetTest, ExecutingStatementsReturnsAffectedRowsAndLeavesStateAlone) {
  TADOQuery temp("TempQuery");
  temp.SetConnection(&conn);
  temp.SQL().Clear();
  // One row has K '002', so ExecSQL reports 1 affected row, and the query never becomes active.
  temp.SQL().Add("delete from T where K ='002' ");
  EXPECT_EQ(temp.ExecSQL(), 1);
  EXPECT_FALSE(temp.Active());
  EXPECT_FALSE(conn.Connected());  // nothing keeps it open
  temp.SQL().Clear();
  EXPECT_EQ(errorOf([&] { temp.ExecSQL(); }), "TempQuery: Missing SQL property");
}

TEST_F(RecordSetTest, SuspendedNoticesArriveOnceAtTheResumption) {
  std::vector<std::string> log;
  RecordingLink grid("grid", log);
  grid.SetDataSource(&src);
  setSql("select * from T order by K");
  q.Open();
  log.clear();
  q.DisableControls();
  // Suspensions nest: the first EnableControls still holds notices back, and the second sends one
  // "change" covering every move made meanwhile.
  q.DisableControls();
  while (!q.Eof()) q.Next();
  q.EnableControls();
  EXPECT_TRUE(log.empty());
  q.EnableControls();
  EXPECT_EQ(log, std::vector<std::string>{"grid:change"});

  // Closing while suspended: the state change comes at the resumption, nothing more.
  log.clear();
  q.DisableControls();
  q.Close();
  q.EnableControls();
  // The close made while suspended arrives only as "inactive" at the resumption, with no "change"
  // added.
  EXPECT_EQ(log, std::vector<std::string>{"grid:inactive"});
}

}  // namespace
