#pragma once
// The records the user marked in one grid, as Qt's selection model keeps what
// is selected in a view: the list of marks, the mark of each row on screen,
// and one notice whenever marks change. Painting, the accessible table, the
// commands and the deletion all ask this one object.
//
// The marks are bookmarks of the record set behind the grid's data link; the
// link's window of records is what "the rows on screen" means here. A record
// set in edit or insert mode has no marked current record.
//
// User-interface thread only.
#include <QObject>
#include <vector>

#include "grid/SelectedList.h"

class TwwGridDataLink;

class TwwGridMarks : public QObject {
  Q_OBJECT

 public:
  // `link` outlives the marks.
  explicit TwwGridMarks(TwwGridDataLink& link, QObject* parent = nullptr);

  // Every mark, in the order it was set.
  const TwwSelectedList& list() const { return list_; }
  bool isEmpty() const { return list_.IsEmpty(); }

  // Whether the record set's current record is marked; false without an open
  // record set or while a record is edited or inserted.
  bool currentMarked() const;
  // Whether the record at result row `row` (0-based) is marked.
  bool markedAt(long long row) const;

  // Marks the current record; false when it was marked already or has no
  // bookmark (the record set is closed or empty).
  bool markCurrent();
  // Unmarks the current record; false when it was not marked.
  bool unmarkCurrent();
  // Marks every record of the record set in its order, and puts the current
  // record back. The record set's controls (this grid and any detail) do not
  // follow the walk; its resumption sends one data-change notice.
  void markAll();
  // Removes every mark; the rows on screen count as unmarked at once.
  void clear();

  // Rebuilds the mark of each row on screen, asking the record set once per
  // row (nothing at all when there are no marks). A failing question leaves
  // that row and the ones after it unmarked; the link's current row is put
  // back whatever happens.
  void refreshRows();
  // The mark of row `row` of the link's window at the last refreshRows or
  // clear; a row outside the window is unmarked.
  bool rowMarked(int row) const;

 signals:
  // Marks of `count` records from result row `firstRow` (0-based) on may
  // have changed.
  void changed(long long firstRow, int count);

 private:
  // The result row of the first record on screen; -1 without one.
  long long firstRowOnScreen() const;
  void announceRowsOnScreen();

  TwwGridDataLink& link_;
  TwwSelectedList list_;
  std::vector<bool> rows_;
};
