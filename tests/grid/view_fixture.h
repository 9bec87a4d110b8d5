#pragma once
// A master grid configured as the main window's ChangesGrid, in a window of
// its own with a second control after it, over a real SQLite database with as
// many purchase documents as a test asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/MainGrids.h"
#include "data/Dms.h"
#include "data/fixture.h"
#include "grid/Wwdbgrid.h"

namespace testutil {

// Records the regions a widget is painted in.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

// Purchase documents 100000001 .. 100000000 + count, one a day from 2005/1/1.
inline std::vector<std::string> purchaseDocuments(int count) {
  std::vector<std::string> sql = demodb::schemaStatements();
  for (int i = 1; i <= count; ++i) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "insert into Changes values ('%09d','S001','V001','2005-01-01 00:00:00.000',%d,0,"
                  "'P0001','INV',1,1,0,NULL,NULL,NULL,0,NULL,0)",
                  100000000 + i, 100 * i);
    sql.emplace_back(line);
  }
  return sql;
}

// Opens the purchase list over every document number and the years 2000 to 2030.
inline void openAllChanges(data::TDm& dm) {
  data::TADOQuery& q = dm.qryChanges;
  q.Parameters().ParamByName("bgn_no", q.Name()).setAsString("0");
  q.Parameters().ParamByName("end_no", q.Name()).setAsString("999999999");
  q.Parameters().ParamByName("bgn_date", q.Name()).setAsString("2000/1/1");
  q.Parameters().ParamByName("end_date", q.Name()).setAsString("2030/12/31");
  q.Open();
}

class GridView : public ::testing::Test {
 protected:
  void SetUp() override { testutil::useTestFormats(); }

  // Builds the database, shows the grid with a client area of `clientW` x
  // `clientH` pixels and opens qryChanges over all documents when `open`.
  void start(int documents, int clientW = 700, int clientH = 200, bool open = true) {
    db.exec(purchaseDocuments(documents));
    dm.ADOConnection.SetConnectionString(db.connectionString());
    configureMasterGrid(grid, changesGridDefinitions());
    grid.setDataSource(&dm.dsChanges);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&grid);
    layout->addWidget(next = new QLineEdit);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The grid starts without the keyboard focus, as behind another control.
    next->setFocus();
    if (open) openAll();
    setClientSize(clientW, clientH);
    QCoreApplication::processEvents();
  }

  void setClientSize(int w, int h) {
    for (int i = 0; i < 3; ++i) {
      const QSize v = grid.viewport()->size();
      grid.setFixedSize(grid.width() + w - v.width(), grid.height() + h - v.height());
      window.adjustSize();
      QCoreApplication::processEvents();
    }
  }

  void openAll() { openAllChanges(dm); }

  void focusGrid() {
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    grid.setFocus();
    QCoreApplication::processEvents();
  }

  // The client area as the window shows it, painted whole.
  QImage shot() {
    QImage img = grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* dir = std::getenv("GRID_SHOTS")) {
      static int n = 0;
      img.save(QString::fromUtf8(dir) + QStringLiteral("/shot%1.png").arg(++n));
    }
    return img;
  }

  // Runs `action`, paints what it made invalid and returns how many cells
  // the paints covered (a cell owns the gaps after it); `paints` receives the
  // number of paints.
  int cellsDrawnBy(const std::function<void()>& action, int* paints = nullptr) {
    QCoreApplication::processEvents();
    PaintRecorder recorder(grid.viewport());
    action();
    QCoreApplication::processEvents();
    if (paints) *paints = int(recorder.regions.size());
    const TwwGridGeometry g = grid.Geometry();
    const int rows = std::clamp(grid.DataLink()->RecordCount(), 1, g.visibleDataRows());
    int cells = 0;
    for (const QRegion& region : recorder.regions)
      for (int r = 0; r < g.fixedRows() + rows; ++r)
        for (int c = 0; c <= g.lastVisibleCol(); ++c) {
          const QRect cell = g.cellRect(c, r);
          if (cell.isValid() && region.intersects(cell.adjusted(0, 0, 1, 1))) ++cells;
        }
    return cells;
  }

  // A wheel rotation of `delta` units (120 a notch, negative towards the
  // user) with the pointer at `at` of `widget` (the grid's client area by
  // default), delivered as the window system delivers it.
  void wheel(int delta, QWidget* widget = nullptr, QPoint at = QPoint(20, 20)) {
    if (!widget) widget = grid.viewport();
    QWheelEvent e(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &e);
  }

  long long recNo() const { return dm.qryChanges.RecNo(); }
  std::string docNo() { return grid.GetColumnDisplayText(1).toStdString(); }

  testutil::SqliteDb db;
  data::TDm dm;
  QWidget window;
  TwwDBGrid grid;
  QLineEdit* next = nullptr;
};

}  // namespace testutil
