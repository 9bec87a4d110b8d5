// The record grid driven by real Qt events: presses, double clicks, the space
// bar, the key table, the wheel, the scroll bars, resizing and moving columns.
#include <QScrollBar>
#include <QWheelEvent>

#include "grid_peer.h"
#include "view_fixture.h"

namespace {

using testutil::GridView;

class GridInput : public GridView {
 protected:
  // Middle of the cell of data column `dataCol` in data row `row` (0-based).
  QPoint cell(int dataCol, int row) {
    return grid.Geometry().cellRect(dataCol + 1, row + 1).center();
  }
  void click(QPoint p, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, mods, p);
  }
  void doubleClick(QPoint p) {
    // As the platform delivers it: press, release, double-click press, release.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, p);
  }
  // A mouse move that arrives without the left button held: its release went
  // to another window.
  void moveWithoutButton(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, grid.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &e);
  }
  // Right edge (the gap column) of data column `dataCol`.
  int rightEdge(int dataCol) {
    const TwwGridGeometry g = grid.Geometry();
    return g.colLeft(dataCol + 1) + g.colWidths[size_t(dataCol + 1)];
  }
  int selectedCount() const { return grid.SelectedList().Count(); }
};

TEST_F(GridInput, SingleClickMakesTheRowCurrentAndNeverTicks) {
  start(5);  // rows 1 to 5; light blue below y = 129
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier},
                                     Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
    dm.qryChanges.First();
    click(cell(0, 2), mods);  // the box of the third row
    EXPECT_EQ(recNo(), 3);
    click(cell(4, 1), mods);
    EXPECT_EQ(recNo(), 2);
  }
  EXPECT_EQ(selectedCount(), 0);
  EXPECT_TRUE(grid.hasFocus());
  // The light-blue area below the rows: focus, no move.
  click(QPoint(300, 190));
  EXPECT_EQ(recNo(), 2);
  // The indicator cell of a row makes it current too.
  click(grid.Geometry().cellRect(0, 4).center());
  EXPECT_EQ(recNo(), 4);
}

TEST_F(GridInput, DoubleClickTogglesOnlyInTheSelectionColumn) {
  start(10);
  int dblClicks = 0;
  grid.OnDblClick = [&] { ++dblClicks; };
  doubleClick(cell(0, 3));
  EXPECT_EQ(recNo(), 4);
  EXPECT_EQ(selectedCount(), 1);
  EXPECT_TRUE(grid.IsRecordSelected());
  EXPECT_EQ(dblClicks, 1);

  doubleClick(cell(1, 5));  // the document number of the sixth row
  EXPECT_EQ(recNo(), 6);
  EXPECT_EQ(selectedCount(), 1);
  EXPECT_FALSE(grid.IsRecordSelected());
  EXPECT_EQ(dblClicks, 2);

  doubleClick(cell(0, 3));  // the fourth row's box again: unticked
  EXPECT_EQ(recNo(), 4);
  EXPECT_EQ(selectedCount(), 0);
}

TEST_F(GridInput, SpaceTogglesInAnyColumn) {
  start(10);
  focusGrid();
  click(cell(5, 2));
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_TRUE(grid.IsRecordSelected());
  QTest::keyClick(&grid, Qt::Key_Space);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_TRUE(grid.IsRecordSelected()) << "three presses before a repaint end selected";
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(selectedCount(), 0);
  EXPECT_EQ(recNo(), 3);
}

TEST_F(GridInput, KeyTable) {
  start(30);
  focusGrid();
  ASSERT_EQ(grid.VisibleDataRows(), 8);
  const struct {
    const char* name;
    int from;  // reached from the first record by moving down: the window ends at it
    int key;
    Qt::KeyboardModifiers mods;
    int expected;
  } cases[] = {
      {"Down", 1, Qt::Key_Down, {}, 2},
      {"Right acts as Down", 1, Qt::Key_Right, {}, 2},
      {"Shift+Down", 1, Qt::Key_Down, Qt::ShiftModifier, 2},
      {"Up", 5, Qt::Key_Up, {}, 4},
      {"Left acts as Up", 5, Qt::Key_Left, {}, 4},
      {"Up at the first record", 1, Qt::Key_Up, {}, 1},
      {"Page Down by the visible rows", 1, Qt::Key_PageDown, {}, 9},
      {"Page Down near the end", 27, Qt::Key_PageDown, {}, 30},
      {"Page Up", 20, Qt::Key_PageUp, {}, 12},
      {"Home", 10, Qt::Key_Home, {}, 1},
      {"End", 10, Qt::Key_End, {}, 30},
      {"Ctrl+Home", 10, Qt::Key_Home, Qt::ControlModifier, 1},
      {"Ctrl+End", 10, Qt::Key_End, Qt::ControlModifier, 30},
      {"Ctrl+Up: top visible row", 12, Qt::Key_Up, Qt::ControlModifier, 5},
      {"Ctrl+Page Up: top visible row", 12, Qt::Key_PageUp, Qt::ControlModifier, 5},
      {"Ctrl+Down: bottom visible row", 4, Qt::Key_Down, Qt::ControlModifier, 8},
      {"Ctrl+Page Down: bottom visible row", 4, Qt::Key_PageDown, Qt::ControlModifier, 8},
      {"Ctrl+Left", 4, Qt::Key_Left, Qt::ControlModifier, 4},
      {"Enter", 4, Qt::Key_Return, {}, 4},
      {"Escape", 4, Qt::Key_Escape, {}, 4},
      {"F2", 4, Qt::Key_F2, {}, 4},
      {"Insert", 4, Qt::Key_Insert, {}, 4},
      {"Delete", 4, Qt::Key_Delete, {}, 4},
      {"Ctrl+Delete", 4, Qt::Key_Delete, Qt::ControlModifier, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dm.qryChanges.First();
    dm.qryChanges.MoveBy(c.from - 1);
    QTest::keyClick(&grid, Qt::Key(c.key), c.mods);
    EXPECT_EQ(recNo(), c.expected);
    EXPECT_EQ(dm.qryChanges.RecordCount(), 30) << "nothing deleted or inserted";
  }
  EXPECT_EQ(selectedCount(), 0);
}

TEST_F(GridInput, TabLeavesTheGridAndKeysOfAClosedGridDoNothing) {
  start(10);
  focusGrid();
  dm.qryChanges.MoveBy(2);
  QTest::keyClick(&grid, Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(recNo(), 3);
  QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(grid.hasFocus());

  dm.qryChanges.Close();
  int keyDowns = 0;
  grid.OnKeyDown = [&](QKeyEvent*) { ++keyDowns; };
  for (int key : {Qt::Key_Down, Qt::Key_Space, Qt::Key_End}) QTest::keyClick(&grid, Qt::Key(key));
  EXPECT_EQ(keyDowns, 3);
  EXPECT_EQ(selectedCount(), 0);

  // The wheel neither fails on the closed record set nor keeps its rotation
  // for later: after opening, one notch moves one record.
  EXPECT_NO_THROW(wheel(-360));
  EXPECT_NO_THROW(wheel(-60));
  openAll();
  EXPECT_EQ(recNo(), 1);
  wheel(-60);
  EXPECT_EQ(recNo(), 1);
  wheel(-60);
  EXPECT_EQ(recNo(), 2);
}

TEST_F(GridInput, CtrlRightBringsTheFirstColumnBack) {
  start(10, 400, 200);
  focusGrid();
  grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  ASSERT_GT(grid.LeftCol(), 1);
  QTest::keyClick(&grid, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(grid.LeftCol(), 1);
  EXPECT_EQ(recNo(), 1);
}

TEST_F(GridInput, WheelNotchesMoveOneRecordEach) {
  start(30);
  wheel(-360);  // three notches towards the user
  EXPECT_EQ(recNo(), 4);
  wheel(120);
  EXPECT_EQ(recNo(), 3);
  wheel(-60);  // half a notch: nothing yet
  EXPECT_EQ(recNo(), 3);
  wheel(-60);
  EXPECT_EQ(recNo(), 4);
}

// The wheel over either scroll bar moves the record as it does over the
// cells, and the vertical bar then shows the record's number.
TEST_F(GridInput, WheelOverTheScrollBarsMovesTheRecord) {
  start(30, 400, 200);
  QScrollBar* vertical = grid.verticalScrollBar();
  QScrollBar* horizontal = grid.horizontalScrollBar();
  ASSERT_TRUE(vertical->isVisible());
  ASSERT_TRUE(horizontal->isVisible());
  const struct {
    const char* name;
    QWidget* widget;
  } places[] = {{"cells", grid.viewport()}, {"vertical bar", vertical}, {"horizontal bar", horizontal}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    dm.qryChanges.First();
    const QPoint middle = place.widget->rect().center();
    wheel(-360, place.widget, middle);
    EXPECT_EQ(recNo(), 4);
    EXPECT_EQ(vertical->value(), 4);
    wheel(120, place.widget, middle);
    EXPECT_EQ(recNo(), 3);
    EXPECT_EQ(vertical->value(), 3);
    EXPECT_EQ(grid.LeftCol(), 1) << "the columns stay";
  }
}

TEST_F(GridInput, VerticalScrollBarCommands) {
  start(30);
  QScrollBar* bar = grid.verticalScrollBar();
  const struct {
    const char* name;
    std::function<void()> command;
    int expected;
  } cases[] = {
      {"line down", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 2},
      {"page down", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }, 10},
      {"line up", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 9},
      {"page up", [&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); }, 1},
      {"bottom", [&] { bar->triggerAction(QAbstractSlider::SliderToMaximum); }, 30},
      {"top", [&] { bar->triggerAction(QAbstractSlider::SliderToMinimum); }, 1},
      {"thumb released at 15",
       [&] {
         bar->setSliderDown(true);
         bar->setSliderPosition(15);
         EXPECT_EQ(recNo(), 1) << "nothing while the thumb is dragged";
         bar->setSliderDown(false);
       },
       15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.command();
    EXPECT_EQ(recNo(), c.expected);
    EXPECT_EQ(bar->value(), c.expected) << "the bar shows the record number";
  }
}

TEST_F(GridInput, HorizontalScrollBarMovesTheLeftColumn) {
  start(10, 400, 200);
  QScrollBar* bar = grid.horizontalScrollBar();
  const int lmax = grid.Geometry().maxLeftCol();
  ASSERT_GT(lmax, 2);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid.LeftCol(), 2);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(grid.LeftCol(), 1) << "never left of the first data column";
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(grid.LeftCol(), lmax);
  EXPECT_EQ(bar->value(), 127);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(grid.LeftCol(), lmax) << "never right of Lmax";
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  const int lastFull = grid.Geometry().lastFullyVisibleCol();
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(grid.LeftCol(), std::min(lastFull, lmax));
  next->setFocus();
  ASSERT_FALSE(grid.hasFocus());
  // The thumb dragged to the end and released, as the bar reports a mouse
  // drag: the grid takes the focus.
  bar->setSliderDown(true);
  bar->setSliderPosition(127);
  bar->setSliderDown(false);
  EXPECT_EQ(grid.LeftCol(), lmax);
  EXPECT_TRUE(grid.hasFocus());
}

TEST_F(GridInput, ResizeSnapsToWholeCharacters) {
  start(10);
  const int edge = rightEdge(2);  // data column 2, "Types": 10 characters, 74 pixels
  ASSERT_EQ(grid.ColWidths(3), 74);
  const int left = grid.Geometry().colLeft(3);
  int changed = -1;
  grid.OnColWidthChanged = [&](int col) { changed = col; };
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(edge + 2, 8));
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Resizing);
  EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::SplitHCursor);
  QTest::mouseMove(grid.viewport(), QPoint(edge + 2 + 13, 30));
  QTest::mouseMove(grid.viewport(), QPoint(left + 100 + 2, 30));
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(left + 100 + 2, 30));
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Normal);
  EXPECT_EQ(grid.ColWidths(3), 95) << "100 pixels snap to 13 characters of 7 pixels";
  EXPECT_TRUE(grid.Selected()[2].startsWith(QStringLiteral("Types\t13\t")));
  EXPECT_EQ(changed, 3);

  // A resize to one pixel or less is ignored.
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(rightEdge(2), 8));
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(left, 8));
  EXPECT_EQ(grid.ColWidths(3), 95);
}

TEST_F(GridInput, TitlePressNearABorderResizesFurtherOnDrags) {
  start(10);
  const QStringList before = grid.Selected();
  const int widthOfColumn3 = grid.ColWidths(4);
  // Two pixels right of the border between data columns 2 and 3: data column
  // 2 ("Types", 74 pixels) is resized, 14 pixels wider.
  int edge = rightEdge(2);
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(edge + 2, 8));
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Resizing);
  QTest::mouseMove(grid.viewport(), QPoint(edge + 16, 8));
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(edge + 16, 8));
  EXPECT_EQ(grid.ColWidths(3), 88);
  EXPECT_EQ(grid.ColWidths(4), widthOfColumn3);
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Normal);

  // Five pixels right of it: data column 3 ("States") is dragged, here onto
  // data column 1.
  edge = rightEdge(2);
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, QPoint(edge + 5, 8));
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Dragging);
  const QPoint title1 = grid.Geometry().cellRect(2, 0).center();
  QTest::mouseMove(grid.viewport(), QPoint(edge - 10, 8));
  QTest::mouseMove(grid.viewport(), title1);
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, title1);
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Normal);
  EXPECT_EQ(grid.Selected()[1], before[3]);
  EXPECT_EQ(grid.ColWidths(4), 88) << "the resized Types column moved one place right";
}

// A resize or a title drag whose mouse is taken away (another window comes to
// the front, or the button is released over another window) ends without a
// result, and the release that follows changes nothing.
TEST_F(GridInput, LostMouseEndsAResizeOrATitleDrag) {
  start(10);
  focusGrid();
  QWidget other;
  other.resize(100, 100);
  const QStringList before = grid.Selected();
  const int edge = rightEdge(2);
  const QPoint title3 = grid.Geometry().cellRect(4, 0).center();
  const QPoint title1 = grid.Geometry().cellRect(2, 0).center();
  const struct {
    const char* name;
    QPoint press;
    TwwGridState state;
  } gestures[] = {{"resize", QPoint(edge + 2, 8), TwwGridState::Resizing},
                  {"title drag", title3, TwwGridState::Dragging}};
  const struct {
    const char* name;
    std::function<void()> lose;
  } losses[] = {
      {"another window in front",
       [&] {
         other.show();
         other.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
       }},
      {"a move without the button", [&] { moveWithoutButton(title1 + QPoint(3, 0)); }},
  };
  for (const auto& gesture : gestures) {
    for (const auto& loss : losses) {
      SCOPED_TRACE(std::string(gesture.name) + ", " + loss.name);
      focusGrid();
      QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, gesture.press);
      QTest::mouseMove(grid.viewport(), gesture.press - QPoint(10, 0));
      QTest::mouseMove(grid.viewport(), title1);
      ASSERT_EQ(TwwGridPeer::gesture(grid), gesture.state);
      loss.lose();
      EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Normal);
      QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, title1);
      EXPECT_EQ(grid.Selected(), before);
      EXPECT_EQ(grid.ColWidths(3), 74);
      other.hide();
    }
  }
}

TEST_F(GridInput, DraggingATitleMovesItsColumn) {
  start(10);
  dm.qryChanges.MoveBy(1);  // document 100000002, price 200
  const QStringList before = grid.Selected();
  const QPoint title3 = grid.Geometry().cellRect(4, 0).center();  // data column 3, "States"

  // Two pixels and back: no drag.
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, title3);
  QTest::mouseMove(grid.viewport(), title3 + QPoint(2, 0));
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, title3 + QPoint(2, 0));
  EXPECT_EQ(grid.Selected(), before);

  // Onto the title of data column 1.
  const QPoint title1 = grid.Geometry().cellRect(2, 0).center();
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, title3);
  QTest::mouseMove(grid.viewport(), title3 - QPoint(10, 0));
  QTest::mouseMove(grid.viewport(), title1);
  QCoreApplication::processEvents();
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, title1);
  EXPECT_EQ(grid.Selected()[1], before[3]);
  EXPECT_EQ(grid.Selected()[2], before[1]);
  EXPECT_EQ(grid.Selected()[3], before[2]);
  EXPECT_EQ(grid.GetColumnDisplayText(1), QStringLiteral("1")) << "data column 1 now shows States";
  EXPECT_EQ(grid.GetColumnDisplayText(2), QStringLiteral("100000002"));
}

TEST_F(GridInput, DragNearTheRightSideScrollsEvery100Milliseconds) {
  start(10, 400, 200);
  ASSERT_FALSE(grid.Geometry().lastColFullyVisible());
  const QPoint title = grid.Geometry().cellRect(3, 0).center();
  QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, title);
  QTest::mouseMove(grid.viewport(), title + QPoint(20, 0));
  const QPoint edge(grid.viewport()->width() - 3, title.y());
  QTest::mouseMove(grid.viewport(), edge);
  EXPECT_EQ(grid.LeftCol(), 1) << "nothing before the timer";
  QTest::qWait(250);
  EXPECT_GE(grid.LeftCol(), 2);
  QTest::qWait(1000);
  EXPECT_TRUE(grid.Geometry().lastColFullyVisible()) << "it stops at the last column";
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, edge);
  EXPECT_EQ(TwwGridPeer::gesture(grid), TwwGridState::Normal);
  EXPECT_TRUE(grid.Selected().last().startsWith(QStringLiteral("Types\t"))) << "dropped on the last column";
}

TEST_F(GridInput, ReadOnlyDefinitionLineKeepsTheBoxFromToggling) {
  start(10);
  QStringList lines = grid.Selected();
  lines[0] = QStringLiteral("Selected\t5\t選取\tT");
  grid.setSelected(lines);
  grid.RebuildColumnLayout();
  focusGrid();
  doubleClick(cell(0, 1));
  EXPECT_EQ(recNo(), 2);
  EXPECT_EQ(selectedCount(), 0);
}

}  // namespace
