/*
 * Keeps the user's marks as bookmarks of the data link's record set, plus a cache holding one flag
 * per row of the link's window. Each change to the marks emits `changed` with zero-based result
 * rows, which are RecNo minus one. rowMarked reads only the cache, so it reflects new marks only
 * after refreshRows or clear has run. markAll and refreshRows both move the record set or the link
 * for a while and put the position back on every path.
 */
#include "grid/GridMarks.h"

#include "data/DataSet.h"
#include "grid/GridDataLink.h"

TwwGridMarks::TwwGridMarks(TwwGridDataLink& link, QObject* parent) : QObject(parent), link_(link) {}

bool TwwGridMarks::currentMarked() const {
  data::TDataSet* ds = link_.DataSet();
  if (!ds || ds->State() == data::dsEdit || ds->State() == data::dsInsert) return false;
  const data::TBookmark current = ds->GetBookmark();
  return current && list_.Designates(*current);
}

bool TwwGridMarks::markedAt(long long row) const {
  data::TDataSet* ds = link_.DataSet();
  if (!ds || list_.IsEmpty()) return false;
  const data::TBookmark b = ds->BookmarkAt(row);
  return b && list_.Designates(*b);
}

bool TwwGridMarks::markCurrent() {
  data::TDataSet* ds = link_.DataSet();
  if (!ds || currentMarked()) return false;
  const data::TBookmark b = ds->GetBookmark();
  if (!b) return false;
  list_.Append(*b);
  // RecNo is 1-based, so marking record 5 reports result row 4 with a count of one.
  emit changed(ds->RecNo() - 1, 1);
  return true;
}

bool TwwGridMarks::unmarkCurrent() {
  data::TDataSet* ds = link_.DataSet();
  if (!ds || !currentMarked()) return false;
  const data::TBookmark b = ds->GetBookmark();
  if (!b || !list_.Remove(*b)) return false;
  emit changed(ds->RecNo() - 1, 1);
  return true;
}

void TwwGridMarks::markAll() {
  data::TDataSet* ds = link_.DataSet();
  if (!ds) return;
  list_.Clear();
  // The saved bookmark is freed on both paths. GotoBookmark sits inside the try, so a failure
  // there still releases the bookmark and re-enables the controls before the exception goes on.
  data::TBookmark saved = ds->GetBookmark();
  ds->DisableControls();
  try {
    ds->First();
    // RecordCount is used only as a capacity hint; the walk itself stops at Eof.
    list_.Reserve(static_cast<std::size_t>(ds->RecordCount()));
    while (!ds->Eof()) {
      if (const data::TBookmark b = ds->GetBookmark()) list_.Append(*b);
      ds->Next();
    }
    ds->GotoBookmark(saved);
  } catch (...) {
    ds->FreeBookmark(saved);
    ds->EnableControls();
    throw;
  }
  ds->FreeBookmark(saved);
  ds->EnableControls();
  announceRowsOnScreen();
}

void TwwGridMarks::clear() {
  list_.Clear();
  // One false flag per row of the window, so rowMarked answers false for every row on screen
  // without asking the record set.
  rows_.assign(static_cast<std::size_t>(link_.RecordCount()), false);
  announceRowsOnScreen();
}

long long TwwGridMarks::firstRowOnScreen() const {
  data::TDataSet* ds = link_.DataSet();
  if (!link_.Active() || !ds || !ds->Active() || ds->RecNo() < 1) return -1;
  // ActiveRecord is the current record's index within the window. For example, with RecNo 12 and
  // active record 3, the top row is result row 8.
  return ds->RecNo() - 1 - link_.ActiveRecord();
}

void TwwGridMarks::announceRowsOnScreen() {
  const long long first = firstRowOnScreen();
  if (first >= 0) emit changed(first, link_.RecordCount());
}

void TwwGridMarks::refreshRows() {
  rows_.clear();
  const int rows = link_.RecordCount();
  if (list_.IsEmpty()) {
    rows_.assign(static_cast<std::size_t>(rows), false);
    return;
  }
  const int saved = link_.ActiveRecord();
  try {
    for (int row = 0; row < rows; ++row) {
      // Moving the link's active record makes currentMarked read that row's record, which is why
      // the active record is restored at the end.
      link_.SetActiveRecord(row);
      rows_.push_back(currentMarked());
    }
  } catch (...) {
    // Rows not asked count as unmarked.
  }
  link_.SetActiveRecord(saved);
}

bool TwwGridMarks::rowMarked(int row) const {
  // Rows past the end of a cache cut short by a failure fall through the size check and read as
  // unmarked.
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(row)];
}
